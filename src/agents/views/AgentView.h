// The page of one agent session: a header with the agent, its folder, the view switch and the
// session's button; below it the agent's terminal, or its messages beside the changes it made; and
// the banners that tell when the terminal ended while the agent runs and when the session ended.
// The page keeps nothing of its own: it shows the session as it is now, and every control asks the
// session or the agents store. The terminal belongs to the session, so leaving the page leaves the
// agent and its screen running.
#pragma once

#include "agents/sessions/AgentSession.h"
#include "ui/PageHeading.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AgentsStore;
class CapsuleSegments;
class ConversationView;
class ElidedLabel;
class QLabel;
class QVBoxLayout;
class StreamView;
class StyledButton;
class TerminalHost;

class AgentView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // What fills the space under the header.
    enum class Content { terminal, didNotStart, starting, conversation, streamAndConversation };

    AgentView(AgentsStore &agents, AgentSession &session, QWidget *parent = nullptr);
    ~AgentView() override;

    PageHeading *pageHeading() override { return &m_heading; }

    // The session's title, else the agent's name.
    static QString sessionName(const AgentSession &session);
    // The ended banner's sentence for a session in `state`, joined or not.
    static QString endedText(AgentKind kind, const AgentSession::State &state, bool joined);
    // What the Stream view says while the agent changed nothing.
    static QString streamEmptyMessage(const AgentSession &session);

    Content content() const { return m_content; }
    // The header's "End Session" or "Leave Session", while the session runs.
    StyledButton *sessionButton() const { return m_sessionButton; }
    // Present only for agents with a driver.
    CapsuleSegments *modeControl() const { return m_mode; }
    // The banners' sentences, or none while a banner is hidden.
    std::optional<QString> terminalBannerText() const;
    std::optional<QString> endedBannerText() const;
    StyledButton *closeSessionButton() const { return m_closeSession; }
    TerminalHost *terminalHost() const;
    ConversationView *conversationView() const;
    StreamView *streamView() const;
    QString headerTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Shown {
        Content content = Content::starting;
        // What the content was built from: a new terminal or another failure builds it anew.
        const AgentTerminal *terminal = nullptr;
        QString error;
        bool operator==(const Shown &) const = default;
    };

    void follow();
    void followContent();
    Shown wanted() const;
    void buildContent(const Shown &shown);
    ConversationView *makeConversation();

    QPointer<AgentsStore> m_agents;
    QPointer<AgentSession> m_session;
    PageHeading m_heading;
    ElidedLabel *m_name;
    ElidedLabel *m_folder;
    CapsuleSegments *m_mode = nullptr;
    StyledButton *m_sessionButton;
    QVBoxLayout *m_contentLayout;
    QWidget *m_contentWidget = nullptr;
    std::optional<Shown> m_shown;
    Content m_content = Content::starting;
    QPointer<TerminalHost> m_host;
    QPointer<ConversationView> m_conversation;
    QPointer<StreamView> m_stream;
    QWidget *m_terminalBanner;
    QLabel *m_terminalBannerText;
    StyledButton *m_openTerminal;
    QWidget *m_endedBanner;
    QLabel *m_endedBannerText;
    StyledButton *m_closeSession;
};
