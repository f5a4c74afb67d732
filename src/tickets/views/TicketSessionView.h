// The content of one agent tab on the ticket page: a header with where the agent may write, the
// view switch of a Codex or opencode agent and the End Session or Continue button; notices that say
// why the tab waits or why a message was kept back; then the agent's conversation or its terminal.
// The view keeps nothing of its own: the draft is the session's, every control asks the session,
// the page or the agents store, and the view shows again whatever they change.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class AgentSession;
class QAbstractButton;
class CapsuleSegments;
class Chip;
class ConversationView;
class QHBoxLayout;
class QVBoxLayout;
class StyledButton;
class TerminalHost;
class ThemedLabel;
class TicketPageState;
class TicketSession;

class TicketSessionView : public QWidget
{
    Q_OBJECT
public:
    // What fills the space under the header and the notices.
    enum class Content { conversation, terminal, terminalOnly };

    TicketSessionView(TicketPageState &page, TicketSession &session, QWidget *parent = nullptr);
    ~TicketSessionView() override;

    // "Writes in 3 worktrees", "Reads only".
    static QString accessText(qsizetype worktrees);
    static QString accessTip(const QString &agent, const QList<QByteArray> &worktrees);
    static QString endedText(const QString &agent, std::optional<int> exitStatus);

    Content content() const { return m_content; }
    Chip *accessChip() const { return m_access; }
    // Shown only while a Codex or opencode agent runs.
    CapsuleSegments *modeControl() const { return m_mode; }
    // "End Session" or "Continue"; hidden when neither applies.
    StyledButton *sessionButton() const { return m_button; }
    // The notices shown now, top to bottom.
    QStringList notices() const;
    ConversationView *conversationView() const;
    TerminalHost *terminalHost() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Button { none, end, resume };
    struct Shown {
        Content content = Content::conversation;
        // The terminal shown: a new terminal object builds the content anew.
        const QObject *terminal = nullptr;
        // Without a terminal, a driverless agent shows its start or nothing.
        bool starting = false;
        bool operator==(const Shown &) const = default;
    };

    void follow();
    void followRunner();
    void followOtherTabs();
    void followDraft();
    void followPreparation();
    Shown wanted() const;
    void buildContent(const Shown &shown);
    ConversationView *makeConversation();
    bool drivenLocally() const;
    TicketSession *holder() const;
    void continueSession();

    TicketPageState &m_page;
    QPointer<TicketSession> m_session;
    // Holds the preparation panel while the ticket has a preparation.
    QVBoxLayout *m_preparation;
    QPointer<AgentSession> m_runner;
    // Holds the connections to the runner and to the ticket's other tabs, dropped when they change.
    QObject *m_runnerWatch = nullptr;
    QObject *m_tabsWatch = nullptr;
    Chip *m_access;
    QHBoxLayout *m_accessRow = nullptr;
    CapsuleSegments *m_mode;
    StyledButton *m_button;
    Button m_buttonRole = Button::none;
    QWidget *m_waitNotice;
    ThemedLabel *m_waitText;
    QWidget *m_holderNotice;
    ThemedLabel *m_holderText;
    QWidget *m_keptNotice;
    ThemedLabel *m_keptText;
    QWidget *m_errorNotice;
    ThemedLabel *m_errorText;
    QVBoxLayout *m_contentLayout;
    QWidget *m_contentWidget = nullptr;
    std::optional<Shown> m_shown;
    Content m_content = Content::conversation;
    QPointer<ConversationView> m_conversation;
    QPointer<TerminalHost> m_host;
    QWidget *m_terminalNotice;
    ThemedLabel *m_terminalText;
    QAbstractButton *m_openTerminal = nullptr;
    QWidget *m_endedNotice;
    ThemedLabel *m_endedText;
};
