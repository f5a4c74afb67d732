// The page of one remote agent: its connection over SSH in a terminal, whether that runs, has
// ended or could not start, and the buttons that end and restart it. The connection belongs to
// the run's remote sessions, a model that knows no page, so leaving the page leaves it as it is.
#pragma once

#include "agents/RemoteAgent.h"
#include "ui/PageHeading.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class RemoteAgentSession;
class RemoteAgentSessions;
class StyledButton;
class TerminalView;

class RemoteAgentView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    RemoteAgentView(RemoteAgentSessions &sessions, RemoteAgent agent, QWidget *parent = nullptr);
    // Hands the terminal view back to its session, which keeps it.
    ~RemoteAgentView() override;

    PageHeading *pageHeading() override { return &m_heading; }
    RemoteAgentSession *session() const { return m_session; }
    // "Claude Code · host · folder".
    static QString placeText(const RemoteAgent &agent);
    // "Disconnected" or "Disconnected (status n)"; empty while the connection runs.
    QString statusText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    // The header and the body for the session as it is now.
    void fill(QWidget *content);

    QPointer<RemoteAgentSessions> m_sessions;
    RemoteAgent m_agent;
    PageHeading m_heading;
    QPointer<RemoteAgentSession> m_session;
    QVBoxLayout *m_stack;
    QWidget *m_content = nullptr;
    // The view of the session's terminal while this page shows it.
    QPointer<TerminalView> m_shownTerminal;
};
