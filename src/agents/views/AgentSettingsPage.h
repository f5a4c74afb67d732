// The page of the main window that manages the coding agents: the agents found on this computer,
// the remote agents, and the three ways to add one. It keeps nothing of its own: it shows the
// agents store and changes it, and asks the window for the pages and sheets beyond it.
#pragma once

#include "agents/AgentKind.h"
#include "ui/PageHeading.h"
#include "agents/widgets/JoinAgentForm.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class AgentsStore;
class QScrollArea;
class QVBoxLayout;
class StyledButton;

class AgentSettingsPage : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // `focusAdd`: the page was opened to add an agent, so the add box stands out and comes into view.
    AgentSettingsPage(AgentsStore &agents, bool focusAdd, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }

    // The kinds discovery did not find, in their usual order; none before a discovery succeeded.
    QList<AgentKind> missingKinds() const;
    bool canJoin() const;

    // The "Join a Session…" button of the add box, and the form it opened while that is open.
    StyledButton *joinButton() const { return m_join; }
    JoinAgentForm *joinForm() const { return m_joinForm; }
    QWidget *addBox() const { return m_addBox; }
    QScrollArea *scrollArea() const { return m_scroll; }

signals:
    void startSessionRequested(AgentKind kind);
    void openRemoteRequested(const QUuid &id);
    void connectRemoteRequested();
    // A running session was joined; the window shows its page.
    void sessionJoined(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void addOnThisComputer(QVBoxLayout *column, QWidget *parent);
    void addRemotes(QVBoxLayout *column, QWidget *parent);
    void addAddBox(QVBoxLayout *column, QWidget *parent);
    QWidget *installedRow(AgentKind kind, QWidget *parent);
    QWidget *findAgainButton(QWidget *parent);
    void openJoinForm();

    AgentsStore &m_agents;
    bool m_focusAdd;
    PageHeading m_heading;
    QScrollArea *m_scroll;
    QWidget *m_column = nullptr;
    QWidget *m_addBox = nullptr;
    StyledButton *m_join = nullptr;
    QPointer<JoinAgentForm> m_joinForm;
    bool m_scrolledToAdd = false;
};
