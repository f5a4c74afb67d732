/*
 * Shows the chain and the action bar of a ticket and rebuilds the action bar when what it displays
 * has changed. Signals from the steps, the runs, the page, the tabs and the chain lead to
 * schedule(), which gathers them into one rebuild() on the next pass of the event loop. rebuild()
 * compares the new look with the shown one and either swaps only the steps behind the existing bar
 * or puts a new bar in its place. Digit keys arrive through an event filter and go to the runs,
 * whose request for a confirmation comes back to followConfirmation() and opens a sheet.
 */
#include "tickets/views/TicketStepsBar.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Error.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketStepGates.h"
#include "tickets/views/TicketActionBar.h"
#include "tickets/views/TicketChainHost.h"
#include "tickets/views/TicketCommitPush.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketStepRuns.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/ConfirmSheet.h"
#include "ui/Rules.h"
#include "tickets/views/ActionSettingsSheet.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <expected>

namespace {

// What of the steps and the page the bar shows.
struct Look {
    QList<TicketSlot> stepSlots;
    std::optional<TicketStep> working;
    std::optional<QString> paused;
    bool fromClassifier = false;
    bool chainOpen = false;
    bool chainRunning = false;
    std::optional<QString> commitBlocked;

    // Compares all members, so a field added above takes part by itself. It must also be filled in
    // rebuild(), where the values are given in the order of declaration.
    bool operator==(const Look &) const = default;
};

} // namespace

struct TicketStepsBar::Shown {
    Look look;
    // Shared with the run callback of the bar on show, so replacing the value changes what the
    // next click runs with without a new bar.
    std::shared_ptr<TicketPageSteps::Steps> builtWith;
};

TicketStepsBar::TicketStepsBar(TicketPageState &page, TicketPageSteps &steps, TicketStepRuns &runs,
                               TicketCommitPush &commitPush, QWidget *keys, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_steps(steps)
    , m_runs(runs)
    , m_commitPush(commitPush)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ticketStepsBar"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(new Rule(Qt::Horizontal, this));
    // The callbacks below are handed to the chain host, so they hold guarded pointers and find
    // null once the runs or the steps are gone.
    const QPointer<TicketStepRuns> pageRuns(&runs);
    const QPointer<TicketPageSteps> pageSteps(&steps);
    const TicketRef ref = page.ref();
    TicketTabs *tabs = &page.tabs();
    TicketChainHost::Page chainPage;
    // Steps that are not known yet and a chain that does not exist yet both give the same waiting
    // text, as chainBlockReason() needs the two of them.
    chainPage.blocked = [pageRuns, pageSteps, tabs, ref]() -> std::optional<QString> {
        const std::optional<TicketPageSteps::Steps> now = pageSteps ? pageSteps->steps() : std::nullopt;
        const TicketChain *chain = tabs->existingChain(ref);
        if (!pageRuns || !now || !chain)
            return QStringLiteral("Mirelo reads the ticket first.");
        return pageRuns->chainBlockReason(*chain, now->inputs);
    };
    chainPage.start = [pageRuns, pageSteps](TicketChain &chain) {
        const std::optional<TicketPageSteps::Steps> now = pageSteps ? pageSteps->steps() : std::nullopt;
        if (pageRuns && now)
            pageRuns->startChain(chain, now->inputs);
    };
    m_chain = new TicketChainHost(page.workflow(), ref, std::move(chainPage), this);
    m_column->addWidget(m_chain);

    connect(&steps, &TicketPageSteps::stepsChanged, this, &TicketStepsBar::schedule);
    connect(&runs, &TicketStepRuns::changed, this, &TicketStepsBar::schedule);
    connect(&runs, &TicketStepRuns::confirmsWriteChanged, this, &TicketStepsBar::followConfirmation);
    connect(&page, &TicketPageState::selectionChanged, this, &TicketStepsBar::schedule);
    connect(tabs, &TicketTabs::ticketSessionsChanged, this, &TicketStepsBar::schedule);
    connect(&page.workflow(), &TicketWorkflow::pushesChanged, this, &TicketStepsBar::schedule);
    if (TicketChain *chain = tabs->existingChain(ref)) {
        for (const auto signal : {&TicketChain::openChanged, &TicketChain::runningChanged, &TicketChain::slotsChanged})
            connect(chain, signal, this, &TicketStepsBar::schedule);
    }
    if (keys)
        keys->installEventFilter(this);
    rebuild();
}

// Several signals in one pass of the event loop cost one rebuild: the first sets the flag, the
// others return. The delay also keeps the bar from being replaced in the middle of the signal that
// reported the change.
void TicketStepsBar::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change raised during it is scheduled again and not
        // lost.
        m_scheduled = false;
        rebuild();
    });
}

void TicketStepsBar::rebuild()
{
    const std::optional<TicketPageSteps::Steps> steps = m_steps.steps();
    const bool shown = steps && m_page.current().is<TicketSelection::Session>();
    setVisible(shown);
    // Done before the early return, so the chain's blocked state stays up to date while the bar is
    // hidden.
    m_chain->followBlocked();
    if (!shown)
        return;
    const TicketChain *chain = m_page.tabs().existingChain(m_page.ref());
    TicketActionBar::Fields fields;
    fields.stepSlots = steps->stepSlots;
    fields.working = m_runs.runningStep();
    fields.paused = m_runs.waitReason();
    fields.fromClassifier = steps->suggestion.fromClassifier;
    // A running chain counts as open even if the user has closed it.
    fields.chainOpen = chain && (chain->isOpen() || chain->isRunning());
    fields.chainRunning = chain && chain->isRunning();
    fields.toggleChain = [this] { toggleChain(); };
    fields.addToChain = [this](TicketStep step) { addToChain(step); };
    fields.commitBlocked = m_commitPush.blockReason();
    fields.commit = [this] { m_commitPush.askCommit(); };
    fields.openSettings = [this] {
        if (m_settings)
            return;
        auto *sheet = new ActionSettingsSheet(m_page.agents(), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_settings = sheet;
        sheet->open();
    };
    Look look{fields.stepSlots, fields.working,     fields.paused,       fields.fromClassifier,
              fields.chainOpen, fields.chainRunning, fields.commitBlocked};
    // With an equal look the bar stays, with its scroll position, and only its steps are replaced.
    // They can differ in things the look leaves out, such as the comment kind of the suggestion,
    // and the next click has to use the new ones.
    if (m_bar && m_shown && m_shown->look == look) {
        *m_shown->builtWith = *steps;
        return;
    }
    const QPointer<TicketStepRuns> runs(&m_runs);
    const auto builtWith = std::make_shared<TicketPageSteps::Steps>(*steps);
    fields.run = [runs, builtWith](TicketStep step) {
        if (runs)
            runs->run(step, *builtWith);
    };
    m_shown = std::make_shared<Shown>(Shown{std::move(look), builtWith});
    auto *bar = new TicketActionBar(std::move(fields), this);
    if (m_bar) {
        // The new bar shows the slots where the user had scrolled the old one.
        const auto *before = m_bar->findChild<QScrollArea *>(QStringLiteral("slotRow"));
        auto *after = bar->findChild<QScrollArea *>(QStringLiteral("slotRow"));
        if (before && after) {
            const int at = before->horizontalScrollBar()->value();
            // Put off until the event loop runs again, because the new row has no scroll range
            // before it is laid out and would cut the value down. If the row is deleted first, the
            // timer does nothing.
            QTimer::singleShot(0, after, [after, at] { after->horizontalScrollBar()->setValue(at); });
        }
        // replaceWidget() returns the layout item of the old bar, which the caller owns and
        // deletes. The old widget itself survives this and is retired separately.
        delete m_column->replaceWidget(m_bar, bar);
        bar->show();
        // The click that brought the change may still run inside the old bar.
        retireWidget(m_bar);
    } else {
        m_column->addWidget(bar);
    }
    m_bar = bar;
}

void TicketStepsBar::toggleChain()
{
    // Unlike existingChain(), this call makes the chain if the ticket has none yet, so the first
    // click already has something to open.
    TicketChain *chain = m_page.tabs().chain(m_page.ref());
    chain->setOpen(!chain->isOpen());
}

void TicketStepsBar::addToChain(TicketStep step)
{
    TicketChain *chain = m_page.tabs().chain(m_page.ref());
    chain->setOpen(true);
    // A chain takes eight steps at most: with seven the new one goes to the end, with eight the
    // chain is merely opened.
    if (chain->steps().size() < 8)
        chain->insertSlot(step, chain->chainSlots().size());
}

// A key press the runs take stops here. Other events, and keys they refuse, go on to the watched
// widget.
bool TicketStepsBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_runs.pressKey(*static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Keeps the sheet in step with the pending confirmation: a step opens it, none closes it. A sheet
// that is busy with its action is left to finish by itself.
void TicketStepsBar::followConfirmation()
{
    const std::optional<TicketStep> step = m_runs.confirmsWrite();
    if (!step) {
        if (m_writeSheet && !m_writeSheet->busy())
            m_writeSheet->close();
        return;
    }
    if (m_writeSheet)
        return;
    ConfirmRequest request;
    request.title = ticketStepTitle(*step) + QLatin1Char(' ') + m_page.key() + QLatin1Char('?');
    request.message = m_runs.writeMessage();
    request.confirm = ticketStepTitle(*step);
    const QPointer<TicketStepRuns> runs(&m_runs);
    const QPointer<TicketPageSteps> steps(&m_steps);
    // Copied, because the pending step can be cleared before the action runs.
    const TicketStep confirmed = *step;
    request.perform = [runs, steps, confirmed]() -> QCoro::Task<std::expected<void, Error>> {
        if (runs && steps) {
            // The steps are read again on confirmation, since they may have changed while the
            // sheet was open. If they are gone or run() refuses, the sheet still ends as a
            // success.
            if (const std::optional<TicketPageSteps::Steps> now = steps->steps())
                runs->run(confirmed, *now);
        }
        co_return {};
    };
    m_writeSheet = new ConfirmSheet(std::move(request), this);
    m_writeSheet->setObjectName(QStringLiteral("writeStepSheet"));
    m_writeSheet->setAttribute(Qt::WA_DeleteOnClose);
    // Clears the pending step however the sheet ends. Otherwise the same digit would set an equal
    // value the next time, raise no signal and open no sheet.
    connect(m_writeSheet, &QDialog::finished, this, [this] { m_runs.setConfirmsWrite(std::nullopt); });
    m_writeSheet->open();
}

#include "moc_TicketStepsBar.cpp"
