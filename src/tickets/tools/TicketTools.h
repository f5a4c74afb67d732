// The tools that the agent of a ticket tab can call back into Mirelo with, through the tab's loopback
// MCP server: read the ticket and the knowledge pages it links, move its status, create and classify
// its worktrees, draft a ticket comment and a Slack message, start and read local runs. Their names,
// descriptions and input schemas are what agents read, so they are fixed texts.
//
// Every handler works on the tab's own ticket, never on one the agent names; a tool that changes
// something outside the agent's worktree waits for the developer's approval in the tab first, and
// checks after the approval whether its call was abandoned before it acts. Failures come back as
// text with the error flag, and text from outside (the ticket, a page, a command's output) comes
// framed as data that cannot close its own frame.
#pragma once

#include "agents/servers/MireloMCPServer.h"
#include "tickets/workflow/WorktreePreparations.h"
#include "app/AppRecords.h"
#include "core/Async.h"
#include "knowledge/VaultReader.h"

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class AccountStore;
class TicketWorkflow;
class AppStore;
class SlackStore;
class TicketSession;
class UserDefaults;
class VaultListings;
class WorkStore;

class TicketTools : public QObject
{
    Q_OBJECT
public:
    using Tool = MireloMCPServer::Tool;
    using Result = MireloMCPServer::ToolResult;

    struct Stores {
        WorkStore &work;
        // The classifier's server calls.
        AccountStore &account;
        // Where the preparation recorded each worktree's base.
        UserDefaults &defaults;
        AppStore &store;
        SlackStore &slack;
        WorktreePreparations &preparations;
        // Held weakly: the agents store holds the tools. It keeps the local runs.
        QPointer<TicketWorkflow> workflow;
        // What a preparation needs from the agents store when it starts: the installed agents, the
        // shell and the classifier of the agents' activity.
        std::function<WorktreePreparations::Environment()> preparationEnvironment;
        // The developer's local vaults, in their order.
        std::function<QList<KnowledgeVault>()> vaults;
        // The listings kept of the vaults, which the notes are read from; each read walks its vault
        // without them.
        QPointer<VaultListings> listings;
        // The workspace's Confluence and Notion connections, whose pages an agent may read.
        std::function<std::vector<mirelo::v1::Connection>()> knowledgeConnections;
        // The ticket as the plain text of the brief.
        std::function<QString(const mirelo::v1::TicketDetails &)> ticketText;
    };

    static inline const QString endedText = QStringLiteral("The ticket session ended.");

    explicit TicketTools(Stores stores, QObject *parent = nullptr);

    // The ten tools of the tab, their descriptions naming its ticket.
    QList<Tool> tools(TicketSession *session);

    // The vault that holds the note an address names, and the note's path inside it: an
    // obsidian://open?path= address, a file URL or an absolute path. None for anything else.
    struct VaultNoteAddress {
        KnowledgeVault vault;
        QString path;
    };
    static std::optional<VaultNoteAddress> vaultNote(const QString &address, const QList<KnowledgeVault> &vaults);
    // The folders of the current workspace, then those of every other workspace, each once, as paths.
    static QStringList localRepositories(const QList<LocalFolder> &current,
                                         const QMap<QString, QList<LocalFolder>> &workspaces);

private:
    using Session = QPointer<TicketSession>;
    using Self = QPointer<TicketTools>;

    static QCoro::Task<Result> readTicket(Self self, Session session, CancellationToken cancellation);
    static QCoro::Task<Result> readKnowledgePage(Self self, QString address, CancellationToken cancellation);
    static QCoro::Task<Result> setTicketStatus(Self self, Session session, QString status, CancellationToken cancellation);
    static QCoro::Task<Result> createWorktrees(Self self, Session session, QStringList repositories,
                                               CancellationToken cancellation);
    static QCoro::Task<Result> classifyChanges(Self self, Session session, QString worktree,
                                               CancellationToken cancellation);
    static QCoro::Task<Result> draftTicketComment(Self self, Session session, QString body,
                                                  CancellationToken cancellation);
    static QCoro::Task<Result> listSlackDestinations(Self self, QString key, CancellationToken cancellation);
    static QCoro::Task<Result> draftSlackMessage(Self self, Session session, QString text, QString destination,
                                                 CancellationToken cancellation);
    static QCoro::Task<Result> startLocalRun(Self self, Session session, QJsonValue runs, CancellationToken cancellation);
    static QCoro::Task<Result> readLocalRun(Self self, Session session, QString worktree);

    Stores m_stores;
};
