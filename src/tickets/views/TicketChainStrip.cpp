/*
 * Builds a panel of title, buttons, status sentence and slot row over one TicketChain, and carries
 * the user's clicks to the chain, the workflow or the callbacks in Inputs. The panel holds no copy
 * of the chain: signals of the chain, the workflow and its agents lead to refresh(), which reads
 * the state again and sets texts, colours, visibility and enabling. Approvals and the reason that
 * blocks a run come through callbacks, so refresh() has to ask for them. The chain and the
 * workflow are held by reference, so no method may run once either is gone.
 */
#include "tickets/views/TicketChainStrip.h"

#include "agents/store/AgentsStore.h"
#include "tickets/TicketSession.h"
#include "tickets/views/ChainSlotRow.h"
#include "tickets/views/ChainTexts.h"
#include "tickets/views/ChainsMenu.h"
#include "tickets/views/SaveChainSheet.h"
#include "tickets/views/SavedChainsSheet.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/StackingRow.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Kind = TicketChain::Status::Kind;
using Colors = ChromeColors<QColor>;

// A button of the header is never narrower than its title.
void keepWhole(StyledButton *button)
{
    // sizeHint() follows the present text, so a button whose text changes needs this call again.
    // refresh() makes it for m_run, since "Run Chain Again" is wider than "Run Chain".
    button->setMinimumWidth(button->sizeHint().width());
}

} // namespace

TicketChainStrip::TicketChainStrip(TicketWorkflow &workflow, TicketChain &chain, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_workflow(workflow)
    , m_chain(chain)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("chainStrip"));
    setAccessibleName(QStringLiteral("Chain"));
    setMaximumWidth(880);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    // The title and the controls share a row while it holds both; in a narrow page column the controls
    // move to a row of their own under the title, each button keeping its whole title.
    auto *title = new QWidget(this);
    auto *header = new QHBoxLayout(title);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addWidget(new SymbolMark(QStringLiteral("link"), 13, &Colors::muted, title));
    QFont heading = MireloFont::ui(10.5, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header->addWidget(chainText(QStringLiteral("CHAIN"), heading, &Colors::muted, false, title));
    m_savedName = chainText(QString(), MireloFont::semibold13(), &Colors::ink, false, title);
    m_savedName->setObjectName(QStringLiteral("chainSavedName"));
    header->addWidget(m_savedName);
    m_edited = new Chip(QStringLiteral("Edited"), [] { return currentChrome().chips.mechanical; }, false, title);
    header->addWidget(m_edited);
    m_automation = chainText(QString(), MireloFont::regular12(), &Colors::muted, false, title);
    header->addWidget(m_automation);
    header->addStretch(1);
    auto *controls = new QWidget(this);
    auto *buttons = new QHBoxLayout(controls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_stopAfter = new StyledButton(QStringLiteral("Stop After This Step"), ButtonKind::secondary, 28, controls);
    m_stop = new StyledButton(QStringLiteral("Stop Chain"), ButtonKind::destructive, 28, controls);
    m_chains = new StyledButton(QStringLiteral("Chains \u25BE"), ButtonKind::secondary, 28, controls);
    m_chains->setObjectName(QStringLiteral("chainsButton"));
    m_chains->setToolTip(QStringLiteral("Load a saved chain, or save this one with a name"));
    m_clear = new StyledButton(QStringLiteral("Clear"), ButtonKind::quiet, 28, controls);
    m_run = new StyledButton(QStringLiteral("Run Chain"), ButtonKind::primary, 28, controls);
    m_run->setObjectName(QStringLiteral("runChain"));
    // The five buttons stay in the row for good. refresh() shows the first two during a run and
    // the other three at rest, so the two sets share one place.
    for (StyledButton *button : {m_stopAfter, m_stop, m_chains, m_clear, m_run}) {
        keepWhole(button);
        buttons->addWidget(button);
    }
    column->addWidget(new StackingRow(title, controls, 18, this));
    m_status = chainText(QString(), MireloFont::regular13(), &Colors::muted, true, this);
    m_status->setObjectName(QStringLiteral("chainStatusLine"));
    // Room for two lines of the sentence plus 2 points. A long failure text ends there instead of
    // pushing the slots down.
    m_status->setMaximumHeight(QFontMetrics(MireloFont::regular13()).lineSpacing() * 2 + 2);
    // The status line has a row of its own under the controls, so that a narrow page column
    // neither squeezes the buttons nor cuts the sentence.
    column->addWidget(m_status);

    m_row = new ChainSlotRow(chain, [this] { return awaitsApproval(); }, this);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_row);
    // The row keeps its own size inside the scroll area, so the resize() below and the one on
    // slotsChanged have to give it its width.
    scroll->setWidgetResizable(false);
    scroll->setFixedHeight(ChainSlotRow::cellSize + 6);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_row->resize(m_row->sizeHint());
    column->addWidget(scroll);

    m_hint = chainText(QString(), MireloFont::regular12(), &Colors::muted, true, this);
    column->addWidget(m_hint);

    connect(m_stopAfter, &QAbstractButton::clicked, this, [this] { m_chain.stopAfterCurrent(); });
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_chain.cancel(); });
    connect(m_chains, &QAbstractButton::clicked, this, &TicketChainStrip::toggleMenu);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_chain.clear(); });
    connect(m_run, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.run)
            m_inputs.run();
    });
    // One list can hold these signals because they share one signature; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&TicketChain::slotsChanged, &TicketChain::statusesChanged, &TicketChain::runningChanged,
                        &TicketChain::stopsAfterCurrentChanged, &TicketChain::savedIDChanged})
        connect(&chain, signal, this, &TicketChainStrip::refresh);
    connect(&workflow, &TicketWorkflow::savedChainsChanged, this, &TicketChainStrip::refresh);
    // Approvals and the blocked reason come from callbacks, which send no signal, so the agents'
    // activity sets off the refresh for them.
    connect(&workflow.agents(), &AgentsStore::activityChanged, this, &TicketChainStrip::refresh);
    // Four slots need five cells and five slots need six. Without this resize the new cell would
    // lie outside the row's old width.
    connect(&chain, &TicketChain::slotsChanged, m_row, [this] { m_row->resize(m_row->sizeHint()); });
    followTheme(this);
    // Last, because it writes to the labels, the buttons and the row, which must exist by now. It
    // also hides what does not fit the chain's present state, such as the stop buttons of a chain
    // at rest.
    refresh();
}

QWidget *TicketChainStrip::chainsButton() const
{
    return m_chains;
}

std::optional<SavedChain> TicketChainStrip::savedChain() const
{
    if (!m_chain.savedID())
        return std::nullopt;
    for (const SavedChain &saved : m_workflow.savedChains()) {
        if (saved.id == *m_chain.savedID())
            return saved;
    }
    // The chain has an id that no saved chain bears. The strip then shows neither a name nor the
    // Edited chip, and the chain's steps stay as they are.
    return std::nullopt;
}

bool TicketChainStrip::edited() const
{
    // Without a saved chain there is nothing to differ from, so the answer is false even when the
    // chain has steps.
    const std::optional<SavedChain> saved = savedChain();
    return saved && saved->chainSlots != m_chain.chainSlots();
}

bool TicketChainStrip::awaitsApproval() const
{
    // A missing callback and a ticket without a tab both count as no approval.
    TicketSession *session = m_inputs.session ? m_inputs.session() : nullptr;
    return session && !session->conversation().requests().isEmpty();
}

void TicketChainStrip::refresh()
{
    const bool running = m_chain.isRunning();
    const std::optional<SavedChain> saved = savedChain();
    m_savedName->setText(saved ? saved->name : QString());
    m_savedName->setVisible(saved.has_value());
    m_edited->setVisible(edited() && !running);
    m_automation->setText(m_inputs.automation ? QStringLiteral("from the automation %1").arg(*m_inputs.automation) : QString());
    m_automation->setVisible(m_inputs.automation.has_value());
    const std::optional<int> runningStep = m_chain.runningIndex();
    // The optional is tested for presence and not for its number, so a running step 0 counts too.
    m_status->setText(ChainTexts::statusLine(m_chain, runningStep && awaitsApproval()));
    const bool failed = std::ranges::any_of(m_chain.statuses(), [](const auto &status) { return status.kind == Kind::failed; });
    m_status->setColourRole(failed ? &Colors::danger : &Colors::muted);
    m_stopAfter->setVisible(running);
    m_stopAfter->setEnabled(!m_chain.stopsAfterCurrent());
    m_stop->setVisible(running);
    for (StyledButton *button : {m_chains, m_clear, m_run})
        button->setVisible(!running);
    m_clear->setEnabled(!m_chain.steps().isEmpty());
    const std::optional<QString> blocked = m_inputs.blocked ? m_inputs.blocked() : std::nullopt;
    m_run->setText(m_chain.statuses().isEmpty() ? QStringLiteral("Run Chain") : QStringLiteral("Run Chain Again"));
    keepWhole(m_run);
    m_run->setEnabled(!blocked);
    // A disabled button still shows its tooltip, so the user can read there why the chain cannot
    // run.
    m_run->setToolTip(blocked.value_or(QStringLiteral("Run the steps one after the other")));
    m_hint->setText(running ? QStringLiteral("Stop After This Step lets the slot that runs end. Stop Chain stops the chain "
                                             "now: a step in the session goes on there, and a step in its own agent ends.")
                            : QStringLiteral("Click a step in the bar to add it, or drag it into a slot. Drag a slot to change "
                                             "the order. A step that cannot run now can follow a step that makes it possible. "
                                             "The chain stops at a step that fails, and waits at a step that needs your approval."));
    // The row repaints by itself on signals of the chain, but an approval changes the word in a
    // running cell without such a signal.
    m_row->update();
}

void TicketChainStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors &chrome = currentChrome();
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -6);
    QColor shadow(0, 0, 0, 15);
    paintBox(painter, box.translated(0, 3), 16, BoxLook{.fill = shadow});
    paintBox(painter, box, 16, BoxLook{.fill = chrome.raised, .border = chrome.hairline});
}

void TicketChainStrip::toggleMenu()
{
    // The QPointer empties itself once the closed menu is deleted, so a later click opens a fresh
    // one.
    if (m_menu) {
        m_menu->close();
        return;
    }
    const QPointer<TicketChainStrip> self(this);
    auto *menu = new ChainsMenu(m_workflow, m_chain, [self](ChainsMenu::Choice choice) {
        if (!self)
            return;
        // close() leaves the deletion to the event loop, so the row whose click is being handled
        // here stays alive until the callback returns. The popup goes first because it holds the
        // mouse and the keys, which a sheet needs.
        if (self->m_menu)
            self->m_menu->close();
        switch (choice.kind) {
        case ChainsMenu::Choice::Kind::load:
            self->m_chain.load(choice.chain.chainSlots, choice.chain.id);
            break;
        case ChainsMenu::Choice::Kind::saveChanges:
            self->m_workflow.updateSavedChain(choice.chain.id, self->m_chain.chainSlots());
            break;
        case ChainsMenu::Choice::Kind::saveAsNew:
            self->openSaveSheet();
            break;
        case ChainsMenu::Choice::Kind::manage:
            self->openSavedChains();
            break;
        }
    }, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->adjustSize();
    menu->move(m_chains->mapToGlobal(QPoint(0, m_chains->height() + 4)));
    menu->show();
}

void TicketChainStrip::openSaveSheet()
{
    auto *sheet = new SaveChainSheet(m_workflow, m_chain, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    // open() returns at once, so the sheet lives on the heap and WA_DeleteOnClose frees it.
    // m_sheet turns null by itself then.
    sheet->open();
}

void TicketChainStrip::openSavedChains()
{
    auto *sheet = new SavedChainsSheet(m_workflow, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

#include "moc_TicketChainStrip.cpp"
