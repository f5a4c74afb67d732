/*
 * Builds the page of one agent session and keeps it in step with that session. The signals the
 * page listens to, from the session and from its conversation, all run follow(), which sets the
 * header, the content and the banners from the session's present state, so no handler has to work
 * out what changed. The content widget is replaced only when wanted() describes something other
 * than what was last built. Clicks and typed text go the other way, to the session or the store,
 * through guarded pointers that turn null when their object goes.
 */
#include "agents/views/AgentView.h"

#include "agents/sessions/AgentStream.h"
#include "agents/store/AgentsStore.h"
#include "terminal/views/TerminalHost.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"
#include "agents/widgets/ConversationView.h"
#include "agents/widgets/StreamView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int headerHeight = 40;
constexpr int stateInset = 24;
constexpr int streamMinimumWidth = 420;
constexpr int conversationWidth = 340;

// `content` in the middle of the room it is given, 24 points in from every side.
QWidget *centredState(QWidget *content)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(stateInset, stateInset, stateInset, stateInset);
    // Equal stretches above and below share the spare height, which keeps the content in the
    // middle.
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// A sentence beside one button, in an information box with 6 points below it.
QWidget *bannerRow(QLabel *text, StyledButton *button)
{
    // The layouts reparent the text and the button, so the holder owns them while the page keeps
    // its pointers to set their text and connect them.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text, 1);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    // The 6 points belong to the outer holder. It is what the caller hides, so the gap goes away
    // together with the box.
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 6);
    holderLayout->addWidget(new ToneBox(Tone::info, row));
    return holder;
}

} // namespace

// The labels and buttons start without a parent and are adopted by the layouts below. They must
// all be in place before the closing call of follow(), which tests just m_mode and m_conversation
// for null among the widgets it writes to.
AgentView::AgentView(AgentsStore &agents, AgentSession &session, QWidget *parent)
    : QWidget(parent)
    , m_agents(&agents)
    , m_session(&session)
    , m_name(new ElidedLabel(QString(), MireloFont::semibold13(), &ChromeColors<QColor>::ink, Qt::ElideRight))
    , m_folder(new ElidedLabel(session.folderName(), MireloFont::mono(12), &ChromeColors<QColor>::muted, Qt::ElideMiddle))
    , m_sessionButton(new StyledButton(QString(), ButtonKind::secondary))
    , m_terminalBannerText(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2, true))
    , m_openTerminal(new StyledButton(QStringLiteral("Open Terminal Again"), ButtonKind::secondary))
    , m_endedBannerText(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2, true))
    , m_closeSession(new StyledButton(QStringLiteral("Close Session"), ButtonKind::secondary))
{
    setObjectName(QStringLiteral("agentView"));
    const AgentKind kind = session.kind();

    auto *header = new QWidget;
    header->setFixedHeight(headerHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(agentMark(agentKindRawValue(kind), 16), 0, Qt::AlignVCenter);
    headerRow->addWidget(m_name, 0, Qt::AlignVCenter);
    headerRow->addWidget(m_folder, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addSpacing(8);
    // Kinds without a server get no switch: m_mode stays null, and follow() tests it before use.
    if (agentKindHasServer(kind)) {
        // The option ids are the integer values of ViewMode, so the handler below and follow()
        // convert with a plain cast. An id that is no ViewMode value would reach the session as an
        // invalid mode.
        m_mode = new CapsuleSegments(QStringLiteral("View"),
                                     {SegmentOption{int(AgentSession::ViewMode::terminal), QStringLiteral("Terminal"), {}},
                                      SegmentOption{int(AgentSession::ViewMode::stream), QStringLiteral("Stream"), {}}});
        // Chosen once, from whether the session has a stream at this moment; follow() does not
        // revise it.
        m_mode->setToolTip(session.stream() ? QStringLiteral("Show the agent's terminal, or the changes it made")
                                            : QStringLiteral("Show the agent's terminal, or its messages"));
        connect(m_mode, &CapsuleSegments::selectionChanged, this, [this](const QVariant &value) {
            if (m_session)
                m_session->setMode(AgentSession::ViewMode(value.toInt()));
        });
        headerRow->addWidget(m_mode, 0, Qt::AlignVCenter);
    }
    headerRow->addWidget(m_sessionButton, 0, Qt::AlignVCenter);
    // One button serves both wordings: "End Session" and "Leave Session" both call stop(), and the
    // session knows which of the two applies.
    connect(m_sessionButton, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->stop();
    });

    auto *contentHolder = new QWidget;
    m_contentLayout = new QVBoxLayout(contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);

    m_terminalBanner = bannerRow(m_terminalBannerText, m_openTerminal);
    m_terminalBanner->setObjectName(QStringLiteral("terminalBanner"));
    connect(m_openTerminal, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->openTerminal();
    });
    m_endedBanner = bannerRow(m_endedBannerText, m_closeSession);
    m_endedBanner->setObjectName(QStringLiteral("endedBanner"));
    connect(m_closeSession, &QAbstractButton::clicked, this, [this] {
        if (m_agents && m_session)
            m_agents->closeSession(m_session);
    });

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header);
    stack->addWidget(new Rule(Qt::Horizontal));
    // The stretch gives the content the height that is left. A visible banner takes its own height
    // below it, and a hidden one takes none.
    stack->addWidget(contentHolder, 1);
    stack->addWidget(m_terminalBanner);
    stack->addWidget(m_endedBanner);

    // The loop deduces one type for the whole list, so these signals must share one signature. A
    // signal with other arguments needs a connect of its own.
    for (const auto changed : {&AgentSession::stateChanged, &AgentSession::titleChanged, &AgentSession::modeChanged,
                               &AgentSession::terminalChanged})
        connect(&session, changed, this, &AgentView::follow);
    // wanted() reads the conversation's error to tell a failed start from one still under way, so
    // a change of that error has to run follow() as well.
    connect(&session.conversation(), &AgentConversation::errorChanged, this, &AgentView::follow);
    followTheme(this);
    // The name, button and banner texts were created empty; this first run fills them and builds
    // the first content.
    follow();
}

AgentView::~AgentView() = default;

QString AgentView::sessionName(const AgentSession &session)
{
    return session.title().isEmpty() ? agentKindDisplayName(session.kind()) : session.title();
}

QString AgentView::endedText(AgentKind kind, const AgentSession::State &state, bool joined)
{
    const QString name = agentKindDisplayName(kind);
    QString sentence;
    // A joined session is tested first, so its sentence is used even when an exit status is set.
    // The status is tested for presence, not value, so 0 is reported too. For a name N, not
    // joined, with status 1 and a last message, the result is "N ended with status 1." and the
    // message on the next line.
    if (joined)
        sentence = QStringLiteral("Mirelo no longer follows this session. %1 can still run in your terminal.").arg(name);
    else if (state.exitStatus)
        sentence = QStringLiteral("%1 ended with status %2.").arg(name).arg(*state.exitStatus);
    else
        sentence = QStringLiteral("%1 ended.").arg(name);
    // What the program or its pipe said as it went, such as the Codex proxy's last lines of error output.
    if (state.endedWith)
        sentence += QLatin1Char('\n') + *state.endedWith;
    return sentence;
}

QString AgentView::streamEmptyMessage(const AgentSession &session)
{
    const QString repository = session.repository() ? folderDisplayName(*session.repository()) : session.folderName();
    // Both values go into a single arg() call, which fills %1 and %2 in one pass. A folder name
    // that itself contains "%2" is therefore shown unchanged.
    return QStringLiteral("This view shows what the agent changes in %1 since %2.")
        .arg(repository, session.joined() ? QStringLiteral("Mirelo joined the session")
                                          : QStringLiteral("the session started"));
}

TerminalHost *AgentView::terminalHost() const
{
    return m_host;
}

// Set in both stream layouts, alone or beside the changes, and null while a terminal, the spinner
// or a failure is shown.
ConversationView *AgentView::conversationView() const
{
    return m_conversation;
}

StreamView *AgentView::streamView() const
{
    return m_stream;
}

QString AgentView::headerTitle() const
{
    return m_name->text();
}

std::optional<QString> AgentView::terminalBannerText() const
{
    // isHidden() tells whether the banner itself was hidden, so the answer also holds while the
    // whole page is off screen, when isVisible() would be false for every banner.
    return m_terminalBanner->isHidden() ? std::nullopt : std::optional(m_terminalBannerText->text());
}

std::optional<QString> AgentView::endedBannerText() const
{
    return m_endedBanner->isHidden() ? std::nullopt : std::optional(m_endedBannerText->text());
}

void AgentView::follow()
{
    // Once the session is destroyed the page keeps what it last showed.
    if (!m_session)
        return;
    AgentSession &session = *m_session;
    const QString name = sessionName(session);
    m_name->setText(name);
    m_heading.setTitle(PageTitle{session.folderName(), name});
    if (m_mode)
        m_mode->setSelection(int(session.mode()));
    const bool running = session.isRunning();
    m_sessionButton->setVisible(running);
    m_sessionButton->setText(session.joined() ? QStringLiteral("Leave Session") : QStringLiteral("End Session"));
    // "Leave Session" and "End Session" differ in width, so the header's layout is told to ask for
    // the button's size again.
    m_sessionButton->updateGeometry();

    // Runs before the input is switched at the end, because it can replace m_conversation.
    followContent();

    // The terminal must exist and have stopped while the session itself runs. Without the test for
    // a terminal, a session that is still starting would be reported as ended. As this needs a
    // running session and the other banner needs a stopped one, the two never show together.
    const bool terminalEnded = session.mode() == AgentSession::ViewMode::terminal && session.terminal()
                               && !session.terminalRunning() && running;
    m_terminalBannerText->setText(
        QStringLiteral("The terminal interface ended. %1 still runs, and the Stream view still works.")
            .arg(agentKindDisplayName(session.kind())));
    m_terminalBanner->setVisible(terminalEnded);
    m_endedBannerText->setText(endedText(session.kind(), session.state(), session.joined().has_value()));
    m_endedBanner->setVisible(!running);
    // The end of a session does not by itself rebuild the conversation view, so an existing one
    // has its input switched here.
    if (m_conversation)
        m_conversation->setInputEnabled(running);
}

// Decides what should fill the page without changing anything. It dereferences m_session unchecked
// and relies on the test in follow().
AgentView::Shown AgentView::wanted() const
{
    const AgentSession &session = *m_session;
    if (session.mode() == AgentSession::ViewMode::stream) {
        // The changes are shown only with both a stream and a repository; with either missing, the
        // messages get the full width.
        const bool both = session.stream() && session.repository();
        return Shown{both ? Content::streamAndConversation : Content::conversation, nullptr, QString()};
    }
    // A terminal is preferred to an error, and one that has stopped still counts, so its last
    // screen stays above the terminal banner.
    if (AgentTerminal *terminal = session.terminal())
        return Shown{Content::terminal, terminal, QString()};
    if (const std::optional<QString> &error = session.conversation().error())
        return Shown{Content::didNotStart, nullptr, *error};
    return Shown{Content::starting, nullptr, QString()};
}

void AgentView::followContent()
{
    // m_shown is empty at first, so the first call builds. After that an equal answer leaves the
    // widget alone, and with it its focus and scroll position; a terminal at another address or a
    // different error text counts as a change.
    const Shown shown = wanted();
    if (m_shown == shown)
        return;
    m_shown = shown;
    m_content = shown.content;
    buildContent(shown);
}

void AgentView::buildContent(const Shown &shown)
{
    if (m_contentWidget) {
        // The draft is the session's, so the conversation view takes it back when it is built again.
        m_contentWidget->hide();
        // Deletion waits for the event loop, because the signal that led here may have come from
        // this very widget. Hiding it first keeps it from showing beside its successor.
        m_contentWidget->deleteLater();
    }
    // The old views live until the event loop deletes them, so the guarded pointers would still
    // point at them if they were not cleared here.
    m_host = nullptr;
    m_conversation = nullptr;
    m_stream = nullptr;
    AgentSession &session = *m_session;
    const QString kindName = agentKindDisplayName(session.kind());
    QWidget *content = nullptr;
    switch (shown.content) {
    case Content::terminal: {
        // A host of its own for each terminal: a terminal opened again is shown, coloured and focused afresh.
        m_host = new TerminalHost(*session.terminal());
        content = m_host;
        break;
    }
    case Content::didNotStart:
        content = centredState(new EmptyStateView(QStringLiteral("%1 did not start").arg(kindName), shown.error));
        break;
    case Content::starting: {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new BusySpinner, 0, Qt::AlignVCenter);
        layout->addWidget(new ThemedLabel(QStringLiteral("Starting %1…").arg(kindName), MireloFont::regular13(),
                                          &ChromeColors<QColor>::ink2, false),
                          0, Qt::AlignVCenter);
        content = centredState(row);
        break;
    }
    case Content::conversation:
        content = makeConversation();
        break;
    case Content::streamAndConversation: {
        content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_stream = new StreamView(*session.stream(), streamEmptyMessage(session));
        m_stream->setMinimumWidth(streamMinimumWidth);
        // The stream takes the spare width and the conversation keeps its 340, so this row needs
        // 420 + 340 = 760 points plus the rule between them.
        row->addWidget(m_stream, 1);
        row->addWidget(new Rule(Qt::Vertical));
        ConversationView *conversation = makeConversation();
        conversation->setFixedWidth(conversationWidth);
        row->addWidget(conversation);
        break;
    }
    }
    m_contentWidget = content;
    m_contentLayout->addWidget(content, 1);
}

// Builds the view for both stream layouts and records it in m_conversation, so the caller has only
// to place it.
ConversationView *AgentView::makeConversation()
{
    AgentSession &session = *m_session;
    m_conversation = new ConversationView(session.conversation(), agentKindDisplayName(session.kind()), session.draft());
    m_conversation->setInputEnabled(session.isRunning());
    // The handlers hold their own guarded pointer to the session. If the session goes before the
    // view does, typing and sending do nothing.
    const QPointer<AgentSession> target(m_session);
    connect(m_conversation, &ConversationView::draftChanged, this, [target](const QString &text) {
        if (target)
            target->setDraft(text);
    });
    // Sending and answering run on; the page neither waits for them nor reads their results.
    connect(m_conversation, &ConversationView::sendRequested, this, [target](const QString &text) {
        if (target)
            target->send(text);
    });
    connect(m_conversation, &ConversationView::answerRequested, this,
            [target](const AgentConversation::Request &request, bool accept) {
                if (target)
                    target->answer(request, accept);
            });
    return m_conversation;
}

void AgentView::paintEvent(QPaintEvent *)
{
    // The colour is read at each paint, so a repaint is enough to pick up a changed theme.
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

#include "moc_AgentView.cpp"
