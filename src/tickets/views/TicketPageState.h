// The view state of one ticket page and the operations its columns call: the ticket's details, the
// repositories the server tracks for it, its worktrees on this computer, the sidebar selection, the
// agent picked for a new tab and the tab waiting to close. Everything is read and changed through
// the stores; the page itself keeps nothing beyond the page's life. Holds no widget, so the rules
// test without a window. Main thread only.
#pragma once

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "core/Async.h"
#include "mirelo/v1/tickets.pb.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketWorktrees.h"
#include "tickets/views/TicketBrief.h"
#include "tickets/views/TicketSelection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AccountStore;
class WorkPinsStore;
class WorkStore;

bool operator==(const TicketAgent &a, const TicketAgent &b);

class TicketPageState : public QObject
{
    Q_OBJECT
public:
    struct Stores {
        WorkStore &work;
        WorkPinsStore &pins;
        // The ticket workflow, and through it the ticket tabs and the agents store it builds on.
        TicketWorkflow &workflow;
        AccountStore &account;
        // The workspace's local repositories that exist on disk, in their order.
        std::function<QStringList()> folders;
        // The workspace's Confluence and Notion connections, whose pages the brief names.
        std::function<std::vector<mirelo::v1::Connection>()> knowledge = {};
        // The workspace is connected to Slack and the developer's account is linked; false when not given.
        std::function<bool()> slackConnected = {};
    };

    TicketPageState(Stores stores, QString connectionID, QString key, QObject *parent = nullptr);
    ~TicketPageState() override;

    const QString &connectionID() const { return m_connectionID; }
    const QString &key() const { return m_key; }
    TicketRef ref() const { return {m_connectionID, m_key}; }
    AgentsStore &agents() const { return m_stores.workflow.agents(); }
    TicketTabs &tabs() const { return m_stores.workflow.tabs(); }
    TicketWorkflow &workflow() const { return m_stores.workflow; }
    WorkPinsStore &pins() const { return m_stores.pins; }
    WorkStore &work() const { return m_stores.work; }
    AccountStore &account() const { return m_stores.account; }
    bool slackConnected() const { return m_stores.slackConnected && m_stores.slackConnected(); }

    const std::optional<mirelo::v1::TicketDetails> &details() const { return m_details; }
    const std::optional<QString> &detailsError() const { return m_detailsError; }
    const std::optional<mirelo::v1::ListTicketRepositoriesResponse> &found() const { return m_found; }
    const std::optional<QString> &foundError() const { return m_foundError; }
    const std::optional<TicketSelection> &selection() const { return m_selection; }
    TicketSelection current() const { return currentSelection(m_selection); }
    void setSelection(std::optional<TicketSelection> selection);
    const std::optional<QList<TicketWorktree>> &worktrees() const { return m_worktrees; }

    // The ticket's details: from the store's cache unless `refresh`. A failure keeps the details
    // that were shown and sets the error; an answer for an account that changed meanwhile is dropped.
    QCoro::Task<> load(bool refresh);
    QCoro::Task<> loadRepositories(bool refresh);
    QCoro::Task<> findWorktrees();
    // The first load: details, tracked repositories and worktrees side by side.
    QCoro::Task<> loadAll();
    // "Look for repositories again": the tracked repositories from the server, and the worktrees.
    QCoro::Task<> lookAgain();
    // The ticket is in another status than the page shows: shown at once, then read again. The store
    // reports every move; the details panel reports a move it found elsewhere.
    void ticketMoved(std::optional<mirelo::v1::Ticket> ticket);

    // Agent tabs.
    QList<TicketSession *> sessions() const;
    // The ticket waits for one more agent and already has a tab.
    bool adding() const;
    // The open tab, or none while adding.
    TicketSession *currentSession() const;
    // The agents that can work a ticket: installed local kinds that take a brief, then the remote agents.
    QList<TicketAgent> availableAgents() const;
    QString displayName(const TicketAgent &agent) const;
    // Who works the ticket in the page's texts: the open tab's title, else the agent a new tab would
    // start, else "The agent".
    QString agentName() const;
    // The program's kind: the local kind, or the kind of a remote agent that is still configured.
    std::optional<AgentKind> kindOf(const TicketAgent &agent) const;
    // The host of a remote agent that is still configured; empty otherwise.
    QString remoteHost(const TicketAgent &agent) const;
    // The agents of the ticket's tabs.
    QList<TicketAgent> agentsInTabs() const;
    // The workspace's local repositories that exist on disk, in their order.
    QStringList localRepositories() const;
    // The brief a new tab of `agent` starts with, from what the page knows now; empty before the
    // ticket is read.
    QString briefFor(const TicketAgent &agent) const;
    // The knowledge pages that the ticket links to; none before the ticket is read.
    QList<TicketBrief::Page> knowledgePages() const;
    const std::optional<TicketAgent> &picked() const { return m_picked; }
    void setPicked(std::optional<TicketAgent> agent);
    // The agent of the open tab, else the picked one while it is available, else the first available.
    std::optional<TicketAgent> agent() const;
    void addAgentTab();
    void cancelAdd();
    void selectSession(TicketSession *session);
    // Closes a tab whose agent does not run at once; a working or starting one waits in `closing`
    // for the user's answer.
    void closeTab(TicketSession *session);
    TicketSession *closing() const { return m_closing; }
    void confirmClose();
    void cancelClose();
    QString closeTitle() const;
    QString closeMessage() const;

    // Prepare Worktrees for the ticket, reporting into the tab; the sessions show. Nothing before
    // the ticket is read or for a tab whose agent runs on another computer.
    void prepareWorktrees(TicketSession *session);
    void cancelPreparation();

    // A message for a tab, as the user's. When another tab is busy in the worktrees, or the agent
    // cannot take it, the text stays as the tab's draft with the reason, never lost.
    QCoro::Task<> send(QString text, TicketSession *session);
    // The start panel's question: in the open tab, or in a new tab of the page's agent.
    QCoro::Task<> ask(QString question);
    // The tab's own draft, so that it outlives the page.
    QString draft(const QUuid &session) const;
    void setDraft(const QUuid &session, QString text);
    std::optional<QString> draftReason(const QUuid &session) const;
    // The reason a question of the start panel was kept, when it was not sent.
    const std::optional<QString> &askReason() const { return m_askReason; }

signals:
    void detailsChanged();
    void foundChanged();
    void selectionChanged();
    void worktreesChanged();
    void pickedChanged();
    void closingChanged();
    void draftsChanged();
    // Emitted by the page's owner when the Slack connection may have changed.
    void slackChanged();

private:
    void refreshPin(const mirelo::v1::Ticket &ticket);
    void setDetailsError(std::optional<QString> error);
    void keep(TicketSession *session, QString text, QString reason);

    Stores m_stores;
    QString m_connectionID;
    QString m_key;
    std::optional<mirelo::v1::TicketDetails> m_details;
    std::optional<QString> m_detailsError;
    std::optional<mirelo::v1::ListTicketRepositoriesResponse> m_found;
    std::optional<QString> m_foundError;
    std::optional<TicketSelection> m_selection;
    std::optional<QList<TicketWorktree>> m_worktrees;
    // Whether the ticket's preparation was running when the page last heard of it.
    bool m_preparing = false;
    std::optional<TicketAgent> m_picked;
    QPointer<TicketSession> m_closing;
    QHash<QUuid, QString> m_draftReasons;
    std::optional<QString> m_askReason;
    // Cancelled when the page goes, so that no answer lands on a page that is gone.
    CancellationToken m_lifetime;
};
