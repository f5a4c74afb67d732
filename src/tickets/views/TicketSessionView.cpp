/*
 * Builds one agent tab as a fixed stack of header, preparation panel, notices and content, and
 * brings it up to date by reading the session, the page and the stores again on their signals.
 * follow() works out the header controls and the notices and asks wanted() what should fill the
 * space below; buildContent() runs when that answer differs from the last one. followRunner() and
 * followOtherTabs() first renew their connections to objects that come and go, then call follow().
 * Session and runner are held by QPointer and can be null, so a method that may run late checks
 * them first.
 */
#include "tickets/views/TicketSessionView.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Paths.h"
#include "terminal/views/TerminalHost.h"
#include "tickets/TicketPushPlan.h"
#include "tickets/TicketSession.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketTabStrip.h"
#include "tickets/views/WorktreePreparationViews.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"
#include "agents/widgets/ConversationView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int sessionHeaderHeight = 40;
constexpr int startingInset = 24;
constexpr int noticeLines = 3;

// A sentence of the tab, and a link-styled button beside it when one is given, in an information box.
QWidget *sessionNotice(ThemedLabel *text, LinkButton *button)
{
    // Row and holder start without a parent; the caller owns the returned holder until it puts it
    // in a layout. The text and the button become children of the row here.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Notices carry error messages and agent names, so a text that happens to look like markup
    // must appear as written.
    text->setTextFormat(Qt::PlainText);
    // The cap is three lines plus 2 pixels: with a line spacing of 17 that is 53. A very long
    // error can't push the conversation off the tab.
    text->setMaximumHeight(noticeLines * text->fontMetrics().lineSpacing() + 2);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    layout->addSpacing(8);
    if (button)
        layout->addWidget(button, 0, Qt::AlignVCenter);
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 6);
    holderLayout->addWidget(new ToneBox(Tone::info, row));
    return holder;
}

// Starts empty and without a parent: sessionNotice() gives it a row, and the constructor or
// follow() gives it its words.
ThemedLabel *sessionNoticeText()
{
    return new ThemedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::ink2, true);
}

// The header's hairline, laid over its bottom edge.
class SessionHeader : public QWidget
{
public:
    SessionHeader()
    {
        setMinimumHeight(sessionHeaderHeight);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // At a height of 40 this fills y 39 to 40. The line is painted inside the header, so it
        // takes no room in the layout.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), currentChrome().hairlineSoft);
    }
};

} // namespace

// Creates each widget before the first connection to the session, because follow() touches them
// all without null checks. Notice texts that never change are set here; the others are filled in
// by follow().
TicketSessionView::TicketSessionView(TicketPageState &page, TicketSession &session, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_session(&session)
    , m_access(new Chip(accessText(0), [] { return currentChrome().chips.context; }, false))
    , m_mode(new CapsuleSegments(QStringLiteral("View"),
                                 {SegmentOption{int(AgentSession::ViewMode::terminal), QStringLiteral("Terminal"), {}},
                                  SegmentOption{int(AgentSession::ViewMode::stream), QStringLiteral("Stream"), {}}}))
    , m_button(new StyledButton(QString(), ButtonKind::secondary))
    , m_waitText(sessionNoticeText())
    , m_holderText(sessionNoticeText())
    , m_keptText(sessionNoticeText())
    , m_errorText(sessionNoticeText())
    , m_terminalText(sessionNoticeText())
    , m_endedText(sessionNoticeText())
{
    setObjectName(QStringLiteral("ticketSessionView"));
    const QString agent = session.agentName();

    auto *header = new SessionHeader;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    headerRow->setSpacing(10);
    m_access->setObjectName(QStringLiteral("accessChip"));
    headerRow->addWidget(m_access, 0, Qt::AlignVCenter);
    // Kept because follow() replaces the access chip and has to find its place in this row again.
    m_accessRow = headerRow;
    headerRow->addStretch(1);
    headerRow->addSpacing(8 - headerRow->spacing());
    m_mode->setObjectName(QStringLiteral("viewMode"));
    m_mode->setToolTip(QStringLiteral("Show the conversation, or the agent's terminal on the same session"));
    // follow() sets this control from the runner's mode. The comparison ends that round trip: a
    // value that merely echoes the mode does not reach setMode() again.
    connect(m_mode, &CapsuleSegments::selectionChanged, this, [this](const QVariant &value) {
        if (m_runner && m_runner->mode() != AgentSession::ViewMode(value.toInt()))
            m_runner->setMode(AgentSession::ViewMode(value.toInt()));
    });
    headerRow->addWidget(m_mode, 0, Qt::AlignVCenter);
    m_button->setObjectName(QStringLiteral("sessionButton"));
    headerRow->addWidget(m_button, 0, Qt::AlignVCenter);
    // One button serves both roles, so the role is read at the moment of the click. With
    // Button::none the button is hidden and a click does nothing.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (!m_session)
            return;
        if (m_buttonRole == Button::end)
            m_session->stop();
        else if (m_buttonRole == Button::resume)
            continueSession();
    });

    m_waitText->setText(QStringLiteral("%1 prepares the worktrees first. Implement starts when they exist.").arg(agent));
    m_waitNotice = sessionNotice(m_waitText, nullptr);
    m_holderNotice = sessionNotice(m_holderText, nullptr);
    m_keptNotice = sessionNotice(m_keptText, nullptr);
    m_keptNotice->setObjectName(QStringLiteral("keptNotice"));
    m_keptText->setObjectName(QStringLiteral("draftReason"));
    m_errorNotice = sessionNotice(m_errorText, nullptr);

    // The content has a layout of its own, so buildContent() can swap the widget without knowing
    // its place among the notices. The stretch of 1 below gives it the height that the other parts
    // leave over.
    auto *contentHolder = new QWidget;
    m_contentLayout = new QVBoxLayout(contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);

    auto *openAgain = new LinkButton(QStringLiteral("Open Terminal Again"));
    openAgain->setObjectName(QStringLiteral("openTerminalAgain"));
    m_openTerminal = openAgain;
    // Reads m_runner when clicked, so this one connection also serves a runner that arrives later.
    connect(openAgain, &QAbstractButton::clicked, this, [this] {
        if (m_runner)
            m_runner->openTerminal();
    });
    m_terminalText->setText(
        QStringLiteral("The terminal interface ended. %1 still runs, and the conversation still works.").arg(agent));
    m_terminalNotice = sessionNotice(m_terminalText, openAgain);
    m_endedNotice = sessionNotice(m_endedText, nullptr);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header);
    // A slot between header and notices that followPreparation() fills with one panel or leaves
    // empty.
    m_preparation = new QVBoxLayout;
    m_preparation->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_preparation);
    stack->addWidget(m_waitNotice);
    stack->addWidget(m_holderNotice);
    stack->addWidget(m_keptNotice);
    stack->addWidget(m_errorNotice);
    stack->addWidget(contentHolder, 1);
    stack->addWidget(m_terminalNotice);
    stack->addWidget(m_endedNotice);

    // The loop needs member pointers of one type, so a signal with other parameters can't simply
    // be added to the list; it needs its own connect.
    for (const auto changed : {&TicketSession::launchChanged, &TicketSession::startingChanged,
                               &TicketSession::waitsForPreparationChanged})
        connect(&session, changed, this, &TicketSessionView::follow);
    connect(&session, &TicketSession::runnerChanged, this, &TicketSessionView::followRunner);
    connect(&session, &TicketSession::draftChanged, this, &TicketSessionView::followDraft);
    connect(&session.conversation(), &AgentConversation::errorChanged, this, &TicketSessionView::follow);
    connect(&page, &TicketPageState::draftsChanged, this, &TicketSessionView::follow);
    connect(&page.tabs(), &TicketTabs::ticketSessionsChanged, this, &TicketSessionView::followOtherTabs);
    connect(&page.agents(), &AgentsStore::discoveryChanged, this, &TicketSessionView::follow);
    connect(&page.workflow(), &TicketWorkflow::preparationsChanged, this, &TicketSessionView::followPreparation);
    followTheme(this);
    // Sets the first state, since no signal has come yet. followOtherTabs() calls follow() while
    // m_runner is still null, which builds the conversation; followRunner() then takes up a runner
    // the session may already have, and follow() replaces the content if that runner calls for a
    // terminal.
    followPreparation();
    followOtherTabs();
    followRunner();
}

TicketSessionView::~TicketSessionView() = default;

// A count of 1 gives "Writes in 1 worktree", and 0 or less gives "Reads only". follow() also
// compares this text with the chip's to decide whether the chip must be replaced.
QString TicketSessionView::accessText(qsizetype worktrees)
{
    if (worktrees <= 0)
        return QStringLiteral("Reads only");
    return QStringLiteral("Writes in %1 %2").arg(worktrees).arg(worktrees == 1 ? QStringLiteral("worktree") : QStringLiteral("worktrees"));
}

QString TicketSessionView::accessTip(const QString &agent, const QList<QByteArray> &worktrees)
{
    if (worktrees.isEmpty())
        return QStringLiteral("%1 reads the repositories and changes no file until Implement.").arg(agent);
    QStringList paths;
    // The launch keeps paths as bytes; decodeName() reads them in the file system's encoding. Each
    // path gets its own line in the tooltip.
    for (const QByteArray &worktree : worktrees)
        paths.append(Paths::abbreviatedPath(QFile::decodeName(worktree)));
    return paths.join(QLatin1Char('\n'));
}

// Tests whether a status is known, not its value: status 0 still reads "ended with status 0", and
// the shorter sentence is for an end without any status.
QString TicketSessionView::endedText(const QString &agent, std::optional<int> exitStatus)
{
    if (exitStatus)
        return QStringLiteral("%1 ended with status %2. Close its tab to start a new one.").arg(agent).arg(*exitStatus);
    return QStringLiteral("%1 ended. Close its tab to start a new one.").arg(agent);
}

ConversationView *TicketSessionView::conversationView() const
{
    return m_conversation;
}

TerminalHost *TicketSessionView::terminalHost() const
{
    return m_host;
}

QStringList TicketSessionView::notices() const
{
    QStringList shown;
    for (const auto &[notice, text] : {std::pair{m_waitNotice, m_waitText}, std::pair{m_holderNotice, m_holderText},
                                       std::pair{m_keptNotice, m_keptText}, std::pair{m_errorNotice, m_errorText},
                                       std::pair{m_terminalNotice, m_terminalText}, std::pair{m_endedNotice, m_endedText}}) {
        // isHidden() asks whether this notice itself was hidden. isVisible() would also be false
        // while the whole tab is off screen, and the list would come out empty. The pairs above
        // stand in the same order as in the layout.
        if (!notice->isHidden())
            shown.append(text->text());
    }
    return shown;
}

// A session that is gone counts as not driven.
bool TicketSessionView::drivenLocally() const
{
    return m_session && TicketTab::isDrivenLocally(*m_session);
}

// The session of another tab that blocks this one, or null. A session launched without worktrees
// has none to contend for, so it is never blocked. The result locks the input, shows the holder
// notice and keeps wanted() from choosing the terminal.
TicketSession *TicketSessionView::holder() const
{
    if (!m_session || m_session->launch().worktrees.isEmpty())
        return nullptr;
    return m_page.tabs().blockingTicketSession(m_session);
}

void TicketSessionView::followPreparation()
{
    // The panel's own button may be what changed the preparation.
    while (QLayoutItem *item = m_preparation->takeAt(0)) {
        // takeAt() only takes the item out of the layout. The widget would stay on screen and the
        // item would leak, so each is disposed of on its own.
        retireWidget(item->widget());
        delete item;
    }
    if (!m_session)
        return;
    // Without a preparation the slot stays empty: the old panel is already gone by now.
    const std::optional<WorktreePreparation> preparation = m_page.workflow().preparation(m_session->ref());
    if (!preparation)
        return;
    // The panel keeps its callbacks for as long as it lives, and the session may go before it
    // does. The guarded pointer makes a late click do nothing.
    const QPointer<TicketSession> session = m_session;
    auto *panel = new PreparationView(
        *preparation, m_session->ref().key, [this] { m_page.cancelPreparation(); },
        [this, session] {
            if (session)
                m_page.prepareWorktrees(session);
        },
        this);
    m_preparation->addWidget(panel);
    // A widget added to a parent that is already on screen does not appear at once by itself.
    panel->show();
}

void TicketSessionView::followRunner()
{
    if (!m_session)
        return;
    AgentSession *runner = m_session->runner();
    if (runner != m_runner) {
        // The watch object is the context of the connections to the runner, so deleting it cuts
        // them together and an old runner can no longer call follow(). On the first call it is
        // null, which delete allows. If the runner was destroyed, m_runner is already null and its
        // connections ended with it.
        delete m_runnerWatch;
        m_runnerWatch = new QObject(this);
        m_runner = runner;
        if (runner) {
            for (const auto changed : {&AgentSession::stateChanged, &AgentSession::modeChanged, &AgentSession::terminalChanged})
                connect(runner, changed, m_runnerWatch, [this] { follow(); });
        }
    }
    // Runs even when the runner is the same, so a caller can rely on the view being current
    // afterwards.
    follow();
}

void TicketSessionView::followOtherTabs()
{
    // Whether another tab holds the worktrees changes with what that tab does.
    delete m_tabsWatch;
    // The watch is made anew on each change of the tab list. Keeping the old one would connect a
    // remaining tab a second time and run follow() twice for each of its signals.
    m_tabsWatch = new QObject(this);
    if (m_session) {
        for (TicketSession *other : m_page.tabs().ticketSessions(m_session->ref())) {
            // The constructor already connects this view's own session.
            if (other == m_session)
                continue;
            for (const auto changed : {&TicketSession::runnerChanged, &TicketSession::startingChanged,
                                       &TicketSession::sendingChanged, &TicketSession::launchChanged,
                                       &TicketSession::waitsForPreparationChanged})
                connect(other, changed, m_tabsWatch, [this] { follow(); });
            connect(&other->conversation(), &AgentConversation::activityChanged, m_tabsWatch, [this] { follow(); });
        }
    }
    follow();
}

// Derives everything from the present state and keeps no record of which signal came, so it may
// run at any time and any number of times. Without a session it leaves the view as it is.
void TicketSessionView::follow()
{
    if (!m_session)
        return;
    TicketSession &session = *m_session;
    const QString agent = session.agentName();
    const bool running = m_runner && m_runner->isRunning();
    const bool driven = drivenLocally();
    const TicketSession *holding = holder();

    const QList<QByteArray> &worktrees = session.launch().worktrees;
    if (m_access->shownText() != accessText(worktrees.size())) {
        // A chip shows the text it was made with.
        auto *chip = new Chip(accessText(worktrees.size()), [] { return currentChrome().chips.context; }, false);
        chip->setObjectName(m_access->objectName());
        // The new chip goes in at the old one's index while the old one is still in the row.
        // Deletion waits for the event loop, and a hidden widget takes no room until then.
        m_accessRow->insertWidget(m_accessRow->indexOf(m_access), chip, 0, Qt::AlignVCenter);
        m_access->hide();
        m_access->deleteLater();
        m_access = chip;
    }
    // Set outside the branch above: a change from two worktrees to two others leaves the chip's
    // text the same but not its paths.
    m_access->setToolTip(accessTip(agent, worktrees));

    // The kind may be read here because running is true only with a runner.
    const bool picker = driven && running
                        && (m_runner->kind() == AgentKind::codex || m_runner->kind() == AgentKind::opencode);
    m_mode->setVisible(picker);
    if (picker)
        m_mode->setSelection(int(m_runner->mode()));

    // Running comes first, so a live agent can be ended whether driven or not. Continue needs a
    // driven agent that is neither waiting for worktrees nor starting, and a conversation id to
    // resume. A driverless agent that has ended gets no button; its notice says to close the tab.
    if (running) {
        m_buttonRole = Button::end;
        m_button->setText(QStringLiteral("End Session"));
        m_button->setToolTip(driven ? QStringLiteral("Stop %1. Continue starts it again on the same conversation.").arg(agent)
                                    : QStringLiteral("Stop %1.").arg(agent));
    } else if (!session.waitsForPreparation() && driven && session.resumeID() && !session.isStarting()) {
        m_buttonRole = Button::resume;
        m_button->setText(QStringLiteral("Continue"));
        m_button->setToolTip(QStringLiteral("Start %1 again on this conversation").arg(agent));
    } else {
        m_buttonRole = Button::none;
    }
    m_button->setVisible(m_buttonRole != Button::none);
    // "End Session" and "Continue" differ in width, so the row has to measure the button again.
    m_button->updateGeometry();

    m_waitNotice->setVisible(session.waitsForPreparation());
    // The sentence needs the other session's title, so it is written only when there is one;
    // otherwise the old words stay in the hidden label.
    if (holding && driven)
        m_holderText->setText(
            QStringLiteral("%1 works in its tab. %2 can write in the worktrees, so your next message waits until that turn ends.")
                .arg(m_page.tabs().ticketSessionTitle(holding), agent));
    m_holderNotice->setVisible(holding && driven);
    const std::optional<QString> kept = m_page.draftReason(session.id());
    m_keptText->setText(kept.value_or(QString()));
    m_keptNotice->setVisible(kept.has_value());

    // Must come before the notices below, which read m_content, and before the input state, which
    // reads m_conversation.
    const Shown shown = wanted();
    // m_shown is empty at first, so the first call builds content even if the answer is the
    // default. Later an equal answer keeps the widget, and with it what the reader has scrolled to
    // or selected.
    if (m_shown != shown) {
        m_shown = shown;
        m_content = shown.content;
        buildContent(shown);
    }
    // A driverless agent's failure shows over its terminal; a driven one's in its conversation.
    const std::optional<QString> &error = session.conversation().error();
    m_errorText->setText(error.value_or(QString()));
    m_errorNotice->setVisible(m_content == Content::terminalOnly && error.has_value());
    m_terminalNotice->setVisible(m_content == Content::terminal && running && !m_runner->terminalRunning());
    // The runner may be null here; the text is then the one without a status, and the notice stays
    // hidden.
    m_endedText->setText(endedText(agent, m_runner ? m_runner->state().exitStatus : std::nullopt));
    m_endedNotice->setVisible(m_content == Content::terminalOnly && m_runner && !running);
    if (m_conversation)
        m_conversation->setInputEnabled(!session.waitsForPreparation() && !holding);
}

// Without a runner the conversation shows, also for a tab whose agent has not started. A
// driverless agent has just its terminal, and counts as starting while it runs without one.
TicketSessionView::Shown TicketSessionView::wanted() const
{
    if (!m_runner)
        return Shown{};
    if (!drivenLocally())
        return Shown{Content::terminalOnly, m_runner->terminal(), m_runner->isRunning() && !m_runner->terminal()};
    // A blocked session falls back to the conversation although its mode is still terminal, since
    // typing in the terminal would get round the locked input. The mode is not changed, so the
    // terminal returns once the other tab lets go.
    if (m_runner->mode() == AgentSession::ViewMode::terminal && !holder() && m_runner->terminal())
        return Shown{Content::terminal, m_runner->terminal(), false};
    return Shown{};
}

void TicketSessionView::buildContent(const Shown &shown)
{
    // This call can come from a signal that began inside the old content, such as a sent message,
    // so that content is hidden now and deleted later.
    if (m_contentWidget) {
        m_contentWidget->hide();
        m_contentWidget->deleteLater();
    }
    // Cleared by hand because a QPointer empties only when its object is destroyed, which is still
    // to come. Until then follow() and followDraft() would talk to the old view.
    m_conversation = nullptr;
    m_host = nullptr;
    QWidget *content = nullptr;
    if (shown.content == Content::conversation) {
        content = makeConversation();
    } else if (m_runner && m_runner->terminal()) {
        // A host of its own for each terminal: one opened again is shown and focused afresh.
        content = new QWidget;
        auto *inset = new QHBoxLayout(content);
        inset->setContentsMargins(8, 0, 0, 0);
        inset->setSpacing(0);
        m_host = new TerminalHost(*m_runner->terminal());
        inset->addWidget(m_host, 1);
    } else if (shown.starting) {
        content = new QWidget;
        auto *centre = new QVBoxLayout(content);
        centre->setContentsMargins(startingInset, startingInset, startingInset, startingInset);
        centre->addStretch(1);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(new BusySpinner, 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(QStringLiteral("Starting %1\u2026").arg(m_session->agentName()), MireloFont::regular13(),
                                       &ChromeColors<QColor>::ink2, false),
                       0, Qt::AlignVCenter);
        row->addStretch(1);
        centre->addLayout(row);
        centre->addStretch(1);
    } else {
        // A driverless agent that neither runs nor has a terminal still gets a widget, so
        // m_contentWidget is set after each build.
        content = new QWidget;
    }
    m_contentWidget = content;
    m_contentLayout->addWidget(content, 1);
}

ConversationView *TicketSessionView::makeConversation()
{
    TicketSession &session = *m_session;
    m_conversation = new ConversationView(session.conversation(), session.agentName(), session.draft());
    // The commit turn's answer line is for Mirelo; the person reads each commit in words.
    m_conversation->setReadable(&PushItem::readableReply);
    // The old view lives on until the event loop deletes it and the session may end sooner, so
    // each handler checks this pointer before use.
    const QPointer<TicketSession> target(m_session);
    connect(m_conversation, &ConversationView::draftChanged, this, [target](const QString &text) {
        if (target)
            target->setDraft(text);
    });
    // The page sends: a message the agent cannot take comes back as the draft, with the reason.
    connect(m_conversation, &ConversationView::sendRequested, this, [this, target](const QString &text) {
        if (target)
            m_page.send(text, target);
    });
    connect(m_conversation, &ConversationView::answerRequested, this,
            [target](const AgentConversation::Request &request, bool accept) {
                if (target)
                    target->answer(request, accept);
            });
    return m_conversation;
}

void TicketSessionView::followDraft()
{
    // Typing sets the session's draft, whose signal leads back here. The texts are equal by then
    // and the editor is left alone; rewriting it could move the cursor in the middle of a word.
    if (m_session && m_conversation && m_conversation->draft() != m_session->draft())
        m_conversation->setDraft(m_session->draft());
}

// Needs a session, which the click handler has checked. The launch repeats the worktrees of the
// last one, so the agent comes back with the same places to write in, and names the conversation
// to take up.
void TicketSessionView::continueSession()
{
    TicketSession &session = *m_session;
    const TicketLaunch launch{.worktrees = session.launch().worktrees, .resume = session.resumeID(), .commitFolders = {}};
    // The store finds the program, or says in the conversation that it is missing, and saves the
    // tabs once the agent started.
    m_page.tabs().startTicketAgent(&session, launch, std::nullopt, false, 0, true);
}

void TicketSessionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

#include "moc_TicketSessionView.cpp"
