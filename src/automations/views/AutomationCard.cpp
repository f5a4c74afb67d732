/*
 * Shows one automation as a card: a header with the switch and the menu and, while it is on, its
 * trigger, its chain and its recent runs. The card keeps a copy of the automation and builds its
 * whole body anew in refresh, which the stores' signals, a changed automation and the live chains
 * of its runs all lead to. What the user does goes the other way, into the automations store or
 * through the environment's callbacks. No widget inside the body may therefore be kept across a
 * refresh.
 */
#include "automations/views/AutomationCard.h"

#include "agents/AgentConversation.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "automations/AutomationsStore.h"
#include "automations/views/AutomationParts.h"
#include "automations/views/AutomationSheet.h"
#include "connections/ConnectionsStore.h"
#include "shell/Popover.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketSession.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/BoardChoices.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "ui/WrapLayout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A label that takes its colour by role, as a pointer to a member of the chrome colours, so that
// it is looked up in the current theme and not fixed here.
ThemedLabel *text(const QString &words, qreal size, ChromeRole colour, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    return new ThemedLabel(words, MireloFont::ui(size, weight), colour, false, parent);
}

// Tells the two kinds of trigger apart for the card's wording, and for whether switching on reads
// the list at once.
bool isEnters(const Automation &automation)
{
    return std::holds_alternative<Automation::Enters>(automation.trigger);
}

// The card's ground: the raised colour inside a hairline border with rounded corners.
void paintCard(QWidget *card)
{
    QPainter painter(card);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, QRectF(card->rect()), 10, {currentChrome().raised, currentChrome().hairline});
}

class CardGround : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintCard(this); }
};

} // namespace

AutomationCard::AutomationCard(AutomationEnvironment environment, Automation automation, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_automation(std::move(automation))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("automationCard"));
    m_column->setContentsMargins(0, 0, 0, 0);
    // The card grows no taller than its content, so spare height in the list goes elsewhere.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    AgentsStore &agents = m_environment.workflow.agents();
    // Each of these can change a word on the card without the automation itself changing: a
    // reading that begins or ends, a renamed chain, another default agent, a tab that opens. They
    // all lead to the same rebuild.
    connect(&m_environment.automations, &AutomationsStore::activityChanged, this, &AutomationCard::refresh);
    connect(&m_environment.workflow, &TicketWorkflow::savedChainsChanged, this, &AutomationCard::refresh);
    connect(&agents, &AgentsStore::discoveryChanged, this, &AutomationCard::refresh);
    connect(&agents, &AgentsStore::remotesChanged, this, &AutomationCard::refresh);
    connect(&agents, &AgentsStore::settingsChanged, this, &AutomationCard::refresh);
    connect(&m_environment.workflow.tabs(), &TicketTabs::ticketSessionsChanged, this, &AutomationCard::refresh);
    // The environment may come without connections; details then shows the connection as removed.
    if (m_environment.connections)
        connect(m_environment.connections, &ConnectionsStore::workChanged, this, &AutomationCard::refresh);
    followTheme(this);
    refresh();
}

AutomationCard::~AutomationCard() = default;

// An equal automation is dropped, so that an owner can pass its list on after every change without
// each card being rebuilt. This is the only place where the card's copy changes; setOn writes to
// the store and not to it.
void AutomationCard::setAutomation(Automation automation)
{
    if (automation == m_automation)
        return;
    m_automation = std::move(automation);
    refresh();
}

bool AutomationCard::checking() const
{
    return m_environment.automations.checks().contains(m_automation.id);
}

// Reads the clock at each call, so the text is as old as the last refresh.
AutomationTexts::Status AutomationCard::status() const
{
    return AutomationTexts::cardStatus(m_automation, checking(), m_environment.now());
}

QString AutomationCard::runsLine() const
{
    return AutomationTexts::runsLine(m_environment.savedChain(m_automation.chain),
                                     AutomationTexts::agentText(m_automation.agent, m_environment.defaultAgentName()));
}

// Searches only the present body, so rows of a replaced body that still wait for deletion are not
// found.
QList<RunRow *> AutomationCard::runRows() const
{
    return m_body ? m_body->findChildren<RunRow *>() : QList<RunRow *>{};
}

// Replaces the whole body with one built from the current state. m_showsAll belongs to the card
// and not to the body, so an opened list of runs stays open.
void AutomationCard::refresh()
{
    if (m_body) {
        m_body->hide();
        // Deletion waits for the event loop because refresh can run inside a signal of a widget in
        // this very body, such as the switch. Deleting it here would destroy the sender during its
        // own signal. Hiding it first keeps the old body from showing beside the new one.
        m_body->deleteLater();
    }
    // These three are built only in some states, so they must not keep pointing into the old body.
    // The header sets the switch and the menu button every time.
    m_chip = nullptr;
    m_read = nullptr;
    m_showAll = nullptr;
    m_body = new CardGround(this);
    m_body->setObjectName(QStringLiteral("cardBody"));
    auto *column = new QVBoxLayout(m_body);
    // One pixel on each side keeps the strips and rows off the border that the ground paints.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(header());
    // An automation that is off shows its header alone, which then carries a summary.
    if (m_automation.isOn) {
        column->addWidget(details());
        column->addWidget(runsBar());
        if (m_automation.runs.empty()) {
            auto *empty = new RuledStrip(std::nullopt, m_body);
            empty->setObjectName(QStringLiteral("noRuns"));
            empty->setMinimumHeight(38);
            auto *line = new QHBoxLayout(empty);
            line->setContentsMargins(16, 0, 16, 0);
            line->addWidget(text(isEnters(m_automation) ? QStringLiteral("No run yet. A ticket that enters the list starts the chain.")
                                                        : QStringLiteral("No run yet. The chain runs at the time of the schedule."),
                                 12, &ChromeColors<QColor>::muted, empty));
            column->addWidget(empty);
        }
        // One reading of the clock for all rows, so that their relative times agree.
        const QDateTime now = m_environment.now();
        // The number of rows depends on the count of runs and on whether the user opened the full
        // list. The rows are taken from the front, where the newest runs are.
        const qsizetype shown = AutomationTexts::shownRuns(qsizetype(m_automation.runs.size()), m_showsAll);
        for (qsizetype i = 0; i < shown; ++i) {
            const Automation::Run &run = m_automation.runs[size_t(i)];
            auto *row = new RunRow(run, AutomationTexts::runStatus(run.outcome, liveChain(run)), relativeTime(run.at, now), m_body);
            // The key is captured by value, since the run belongs to m_automation, which a later
            // setAutomation replaces while the row may still exist.
            connect(row, &QAbstractButton::clicked, this, [this, key = run.key] {
                if (m_environment.select)
                    m_environment.select(SidebarItem{SidebarItem::Ticket{m_automation.list.connection, key}});
            });
            column->addWidget(row);
        }
        // Six runs show no button, seven show one. It stays while the list is open, as it also
        // closes it.
        if (m_automation.runs.size() >= 7) {
            m_showAll = new LinkButton(AutomationTexts::showRunsTitle(qsizetype(m_automation.runs.size()), m_showsAll), m_body);
            m_showAll->setObjectName(QStringLiteral("showAllRuns"));
            m_showAll->setFont(MireloFont::ui(12));
            auto *holder = new QWidget(m_body);
            holder->setFixedHeight(32);
            auto *line = new QHBoxLayout(holder);
            line->setContentsMargins(16, 0, 16, 0);
            line->addWidget(m_showAll);
            line->addStretch(1);
            connect(m_showAll, &QAbstractButton::clicked, this, [this] {
                m_showsAll = !m_showsAll;
                // Queued, so that the rebuild begins after the click has been handled; refresh
                // replaces the button that sent it.
                QMetaObject::invokeMethod(this, &AutomationCard::refresh, Qt::QueuedConnection);
            });
            column->addWidget(holder);
        }
    }
    m_column->addWidget(m_body);
    updateGeometry();
}

QWidget *AutomationCard::header()
{
    auto *bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("cardHeader"));
    auto *row = new QHBoxLayout(bar);
    // The details below bring a small margin of their own, so the header's bottom is 10 when they
    // follow. Alone it is 14, equal to its top.
    row->setContentsMargins(16, 14, 16, m_automation.isOn ? 10 : 14);
    row->setSpacing(10);
    auto *name = new ElidedLabel(m_automation.name, MireloFont::ui(14, QFont::DemiBold),
                                 m_automation.isOn ? &ChromeColors<QColor>::ink : &ChromeColors<QColor>::muted, Qt::ElideRight, bar);
    name->setObjectName(QStringLiteral("automationName"));
    row->addWidget(name);
    if (m_automation.isOn) {
        const AutomationTexts::Status shown = status();
        // The tone is captured and the style worked out by the function, so the chip can ask for
        // it again when the theme changes.
        m_chip = new Chip(shown.text, [tone = shown.tone] { return chipStyleOf(tone); }, false, bar);
        m_chip->setObjectName(QStringLiteral("automationStatus"));
        row->addWidget(m_chip);
        row->addStretch(1);
    } else {
        auto *summary = new ElidedLabel(AutomationTexts::summary(m_automation, m_environment.savedChain(m_automation.chain)),
                                        MireloFont::ui(12), &ChromeColors<QColor>::muted, Qt::ElideRight, bar);
        summary->setObjectName(QStringLiteral("automationSummary"));
        // The summary's own width is ignored and it takes the space that is left, so a long one is
        // elided and does not widen the card.
        summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(summary, 1);
    }
    row->addSpacing(8);
    // The value is given before the signal is connected, so building the header does not call
    // setOn.
    m_switch = new OnSwitch(m_automation.isOn, bar);
    m_switch->setAccessibleName(m_automation.name);
    m_switch->setToolTip(m_automation.isOn ? QStringLiteral("Turn the automation off: Mirelo stops reading the list. A chain that runs goes on.")
                                           : QStringLiteral("Turn the automation on: it counts from now."));
    connect(m_switch, &QAbstractButton::toggled, this, &AutomationCard::setOn);
    row->addWidget(m_switch);
    m_more = new StyledButton(QStringLiteral("…"), ButtonKind::secondary, 28, bar);
    m_more->setObjectName(QStringLiteral("moreButton"));
    m_more->setAccessibleName(QStringLiteral("More"));
    m_more->setToolTip(QStringLiteral("More"));
    connect(m_more, &QAbstractButton::clicked, this, &AutomationCard::openMenu);
    row->addWidget(m_more);
    return bar;
}

// A grid of two rows, "When" and "Runs", whose second column takes the spare width. It is built
// only for an automation that is on.
QWidget *AutomationCard::details()
{
    auto *panel = new QWidget(m_body);
    panel->setObjectName(QStringLiteral("cardDetails"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 2, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    grid->addWidget(text(QStringLiteral("When"), 12, &ChromeColors<QColor>::faint, panel), 0, 0, Qt::AlignLeft | Qt::AlignTop);
    auto *when = new QWidget(panel);
    // The trigger, the connection and the labels flow onto further lines when the card is narrow.
    auto *flow = new WrapLayout(6, when);
    auto *trigger = text(AutomationTexts::triggerText(m_automation.trigger), 13, &ChromeColors<QColor>::ink, when);
    trigger->setObjectName(QStringLiteral("triggerText"));
    trigger->setFixedHeight(20);
    trigger->setContentsMargins(0, 0, 4, 0);
    flow->addWidget(trigger);
    std::optional<mirelo::v1::Connection> connection;
    if (m_environment.connections)
        connection = m_environment.connections->workConnection(m_automation.list.connection);
    // connectionTitle is dereferenced only when workConnection found the connection, so it has to
    // give a title for each of those. A connection that is not found gets a chip without a
    // provider.
    auto *site = connection ? new ListChip(*m_environment.connectionTitle(m_automation.list.connection), int(connection->provider()), when)
                            : new ListChip(QStringLiteral("A removed connection"), std::nullopt, when);
    site->setObjectName(QStringLiteral("connectionChip"));
    flow->addWidget(site);
    for (const QString &label : m_automation.list.labels)
        flow->addWidget(new ListChip(label, std::nullopt, when));
    grid->addWidget(when, 0, 1);
    grid->addWidget(text(QStringLiteral("Runs"), 12, &ChromeColors<QColor>::faint, panel), 1, 0, Qt::AlignLeft | Qt::AlignTop);
    // A chain that is no longer saved turns the line red; runsLine makes the same lookup for its
    // words.
    const bool chainGone = !m_environment.savedChain(m_automation.chain);
    auto *runs = new ThemedLabel(runsLine(), MireloFont::ui(13), chainGone ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink2,
                                 true, panel);
    runs->setObjectName(QStringLiteral("runsLine"));
    grid->addWidget(runs, 1, 1);
    return panel;
}

// The strip above the runs tells how the last reading went and offers a new one. A failure takes
// the place of the reading time, and both labels bear the same object name, so one lookup finds
// whichever is there.
QWidget *AutomationCard::runsBar()
{
    auto *bar = new RuledStrip(&ChromeColors<QColor>::blockHeader, m_body);
    bar->setObjectName(QStringLiteral("runsBar"));
    bar->setFixedHeight(34);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(text(QStringLiteral("Recent runs"), 12, &ChromeColors<QColor>::ink2, bar, QFont::DemiBold));
    row->addStretch(1);
    if (m_automation.failure) {
        QString oneLine = *m_automation.failure;
        // The strip has room for one line, so line breaks become spaces. The tooltip keeps the
        // text as it came.
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto *failure = new ElidedLabel(QStringLiteral("Mirelo could not read the list: ") + oneLine, MireloFont::ui(12),
                                        &ChromeColors<QColor>::danger, Qt::ElideRight, bar);
        failure->setObjectName(QStringLiteral("readText"));
        failure->setToolTip(*m_automation.failure);
        failure->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(failure, 1);
    } else {
        auto *read = text(AutomationTexts::readText(m_automation, m_environment.now()), 12, &ChromeColors<QColor>::muted, bar);
        read->setObjectName(QStringLiteral("readText"));
        row->addWidget(read);
    }
    if (checking()) {
        auto *spinner = new BusySpinner(bar);
        spinner->setObjectName(QStringLiteral("readSpinner"));
        row->addWidget(spinner);
    }
    const bool enters = isEnters(m_automation);
    m_read = new LinkButton(enters ? QStringLiteral("Check Now") : QStringLiteral("Run Now"), bar);
    m_read->setObjectName(QStringLiteral("readNow"));
    m_read->setFont(MireloFont::ui(12));
    m_read->setToolTip(enters ? QStringLiteral("Read the list now") : QStringLiteral("Run the chain on each ticket of the list now"));
    // Off while a reading is under way, since the runner ignores a second reading of the same
    // automation. The store's activityChanged rebuilds the bar when that ends.
    m_read->setEnabled(!checking());
    connect(m_read, &QAbstractButton::clicked, this, &AutomationCard::readNow);
    row->addWidget(m_read);
    return bar;
}

// Finds the step that a running run has reached, for its row's status. The result stays at its
// defaults when the run is not running, its ticket has no chain, or no step runs at the moment. It
// also subscribes the card to what it read, so that the row follows the chain.
AutomationTexts::LiveChain AutomationCard::liveChain(const Automation::Run &run)
{
    AutomationTexts::LiveChain live;
    if (run.outcome.kind != Automation::Run::Outcome::Kind::running)
        return live;
    // The run knows only its key; the connection comes from the automation's list.
    const TicketRef ticket{m_automation.list.connection, run.key};
    TicketTabs &tabs = m_environment.workflow.tabs();
    TicketChain *chain = tabs.existingChain(ticket);
    if (!chain)
        return live;
    // Every refresh comes through here again. Without UniqueConnection each pass would add another
    // connection, and one change of the chain would then rebuild the card many times. The
    // connections are made before the step is looked up, so a chain that is between steps still
    // reports its next one.
    connect(chain, &TicketChain::statusesChanged, this, &AutomationCard::refresh, Qt::UniqueConnection);
    connect(chain, &TicketChain::slotsChanged, this, &AutomationCard::refresh, Qt::UniqueConnection);
    const std::optional<int> running = chain->runningIndex();
    const QList<TicketStep> steps = chain->steps();
    // The index must lie within the steps just read, since it is used to take one of them.
    if (!running || *running >= steps.size())
        return live;
    live.step = steps.at(*running);
    // The place counts from one: running index 1 in a chain of four steps gives step 2 of 4.
    live.place = *running + 1;
    live.steps = int(steps.size());
    // Only the ticket's first session is asked. An open request in its conversation means that the
    // agent waits for the user.
    if (const QList<TicketSession *> sessions = tabs.ticketSessions(ticket); !sessions.isEmpty()) {
        AgentConversation &conversation = sessions.front()->conversation();
        connect(&conversation, &AgentConversation::requestsChanged, this, &AutomationCard::refresh, Qt::UniqueConnection);
        live.waitsForUser = !conversation.requests().isEmpty();
    }
    return live;
}

// Writes the switch's value to the store and, for an automation that watches a list, reads that
// list at once when it goes on. A scheduled one is not read here, because reading it now would run
// its chain ahead of time.
void AutomationCard::setOn(bool on)
{
    const QDateTime now = m_environment.now();
    m_environment.automations.updateAutomation(m_automation.id, [&](Automation &stored) {
        // A value that is already stored changes nothing, so a repeated signal does not move the
        // start of the schedule.
        if (stored.isOn == on)
            return;
        stored.isOn = on;
        // Only switching on sets these two, so that the automation counts from now and not from
        // when it was last on. Switching off leaves them as they are.
        if (on) {
            stored.quietRead = true;
            stored.scheduledAt = now;
        }
    });
    // After the update, so that the reading finds the automation on and marked as quiet.
    if (on && isEnters(m_automation))
        readNow();
    // A switch of an automation that is gone shows its value again.
    if (m_switch && m_switch->isChecked() != m_automation.isOn)
        refresh();
}

void AutomationCard::readNow()
{
    if (m_environment.readNow)
        m_environment.readNow(m_automation.id);
}

// A second click on the button closes the open menu and does not open another.
void AutomationCard::openMenu()
{
    if (m_menu) {
        m_menu->close();
        return;
    }
    m_menu = new Popover(180, this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setObjectName(QStringLiteral("automationMenu"));
    auto *editRow = new MenuRow(QStringLiteral("Edit…"), std::nullopt, false, false, m_menu);
    auto *deleteRow = new MenuRow(QStringLiteral("Delete…"), std::nullopt, false, true, m_menu);
    m_menu->content()->addWidget(editRow);
    m_menu->content()->addWidget(deleteRow);
    connect(editRow, &QAbstractButton::clicked, this, [this] {
        // The menu closes before the sheet opens, so the two are not on screen together.
        m_menu->close();
        edit();
    });
    connect(deleteRow, &QAbstractButton::clicked, this, [this] {
        m_menu->close();
        confirmDelete();
    });
    m_menu->openBelow(m_more);
    // Under the button, its trailing edge at the button's, so that it stays over the card.
    m_menu->move(m_more->mapToGlobal(QPoint(m_more->width() - m_menu->width(), m_more->height() + 4)));
}

AutomationSheet *AutomationCard::edit()
{
    return openAutomationSheet(m_environment, m_automation, window());
}

// Asks before deleting; nothing is removed until the user confirms. The sheet belongs to the
// window and not to the card, so it does not depend on the card staying alive.
ConfirmSheet *AutomationCard::confirmDelete()
{
    ConfirmRequest request;
    request.title = QStringLiteral("Delete “%1”?").arg(m_automation.name);
    request.message = QStringLiteral("A chain that it runs now goes on in its ticket.");
    request.confirm = QStringLiteral("Delete");
    request.destructive = true;
    // Captures the store, guarded, and the id but not the card, which may be gone by the time the
    // user confirms. If the store is gone too, there is nothing to delete and the request still
    // ends as a success.
    request.perform = [automations = QPointer<AutomationsStore>(&m_environment.automations),
                       id = m_automation.id]() -> QCoro::Task<std::expected<void, Error>> {
        if (automations)
            automations->deleteAutomation(id);
        co_return {};
    };
    auto *sheet = new ConfirmSheet(std::move(request), window());
    sheet->setObjectName(QStringLiteral("deleteAutomation"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

#include "moc_AutomationCard.cpp"
