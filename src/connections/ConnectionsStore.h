// The workspace's connections to outside services as the server last reported them: code hosts, work
// trackers, knowledge sources, Slack and the tracked repositories, and the connect and link flows that
// change them. One store for the whole run, on the main thread; each group of fields signals its own
// change, and only a real change signals. The flows' bookkeeping (`flowAttempt`, `lastStart`,
// `flowWorkspace`) is read when needed and signals nothing: no view shows it. The repositories' pull
// requests and commits are kept by the pull-requests store that this one owns.
#pragma once

#include "account/Account.h"
#include "api/ServerError.h"
#include "api/schema/RepoKey.h"
#include "connections/FlowStep.h"
#include "connections/PullRequestsStore.h"
#include "core/Async.h"
#include "core/Error.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/knowledge.pb.h"
#include "mirelo/v1/members.pb.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class AccountStore;

class ConnectionsStore : public QObject
{
    Q_OBJECT

public:
    // The banner of the connections pages.
    struct Message
    {
        QString text;
        bool isError = false;
        bool operator==(const Message &) const = default;
    };

    // The server's new repositories and the workspace they were loaded for.
    struct NewRepositories
    {
        QString workspace;
        std::vector<mirelo::v1::Repository> repositories;
    };

    // When the walk over the linked code hosts last started, and for which workspace.
    struct Discovery
    {
        QString workspace;
        QDateTime at;
    };

    // The walk over the linked code hosts, one server call each, runs at most this often per workspace.
    static constexpr qint64 discoveryIntervalSeconds = 600;

    explicit ConnectionsStore(AccountStore &account, QObject *parent = nullptr);

    // The code-host connections (GitHub, GitLab, Bitbucket), in the server's order.
    const std::vector<mirelo::v1::Connection> &connections() const { return m_connections; }
    bool canManage() const { return m_canManage; }
    // The list of the last successful read, for `workWorkspace`; empty with no workspace. A failed read
    // keeps both, and `workListRead` says when a read succeeded.
    const std::vector<mirelo::v1::Connection> &work() const { return m_work; }
    const std::vector<mirelo::v1::Provider> &workAvailable() const { return m_workAvailable; }
    // The workspace's Slack connection, a placeholder when it has none, or nothing when it could not be read.
    const std::optional<mirelo::v1::Connection> &slack() const { return m_slack; }
    // The workspace is connected to Slack and the developer has linked their own Slack account.
    bool slackLinked() const
    {
        return m_slack && m_slack->state() == mirelo::v1::CONNECTION_STATE_CONNECTED
               && m_slack->link_state() == mirelo::v1::LINK_STATE_LINKED;
    }
    const std::optional<QString> &workWorkspace() const { return m_workWorkspace; }
    const std::optional<QString> &workError() const { return m_workError; }
    const std::optional<Account> &knowledgeAccount() const { return m_knowledgeAccount; }
    const std::optional<mirelo::v1::ListKnowledgeConnectionsResponse> &knowledgeResponse() const
    {
        return m_knowledgeResponse;
    }
    const std::optional<QString> &knowledgeFailure() const { return m_knowledgeFailure; }
    const std::vector<mirelo::v1::TrackedRepository> &tracked() const { return m_tracked; }
    const std::optional<NewRepositories> &newRepositories() const { return m_newRepositories; }
    const std::optional<Discovery> &lastDiscovery() const { return m_lastDiscovery; }
    bool loading() const { return m_loading; }
    const std::optional<Message> &message() const { return m_message; }
    // The open pull requests and recent commits of the repositories, and the reviews started from them.
    PullRequestsStore &pullRequestsStore() const { return *m_pullRequests; }

    // The step the connect-flow sheet shows; the sheet is open while there is one.
    const std::optional<FlowStep> &flow() const { return m_flow; }
    // The sheet was closed, or moved on to a step of its own: the step changes without cancelling anything.
    void setFlow(std::optional<FlowStep> step);
    // A start is waiting for the server; the steps hold their continue buttons meanwhile.
    bool starting() const { return m_starting; }
    // Raised by every start and cancel: an answer to an older attempt changes nothing.
    quint64 flowAttempt() const { return m_flowAttempt; }
    const std::set<mirelo::v1::Provider> &linkDeclined() const { return m_linkDeclined; }
    const std::optional<FlowStart> &lastStart() const { return m_lastStart; }
    // The workspace of the last flow that reached the browser, until a callback takes it into its outcome.
    const std::optional<Workspace> &flowWorkspace() const { return m_flowWorkspace; }
    // Clears the banner, as the pages do when the user dismisses it.
    void clearMessage();

    // Reloads every list of the current workspace, then looks for new repositories. With no workspace it
    // empties the store instead. Failures are kept in `message`, `workError` and `knowledgeFailure`.
    QCoro::Task<> refresh();
    // Reloads the tracked repositories alone, with their states and counts of open pull requests; a failure
    // is kept in `message`.
    QCoro::Task<> refreshTracked();
    // Reloads the knowledge sources. Only the newest load writes, and only for the account it started with.
    QCoro::Task<> refreshKnowledge(CancellationToken cancel = {});

    // The flows. Each begins with a first step (or a refusal when the user may not manage connections),
    // continues in the browser and ends with the callback's outcome.
    void beginConnect(mirelo::v1::Provider provider);
    void beginAddConnection(mirelo::v1::Provider provider);
    // Offers the link of the user's own account, unless a step is open, the user declined it before, or the
    // provider is not connected.
    void promptLink(mirelo::v1::Provider provider);
    void declineLink(mirelo::v1::Provider provider);
    // Closes the flow; an answer still on its way is then ignored. The lists refresh behind it.
    void cancelFlow();
    // Asks the server for the provider's sign-in page and opens it in the browser. An empty label or id
    // lets the server choose; a work tracker or knowledge source without an id is added as a new one.
    QCoro::Task<> connectProvider(mirelo::v1::Provider provider, QString label, QString connectionID);
    QCoro::Task<> link(mirelo::v1::Provider provider, QString connectionID);
    // Starts the same kind of flow for the provider again, with the label and id of the last start when
    // it was of that provider and kind.
    QCoro::Task<> retry(mirelo::v1::Provider provider, bool link);
    // Opens the waiting flow's page in the browser once more, for a user who closed its tab; a browser
    // that cannot open says so in `message`, and the flow keeps waiting.
    void openAgain(const QUrl &page);
    // The end of a flow: "mirelo://connections/callback" with the provider and the server's result. Any
    // program of the user can hand such addresses over, so a run of them costs one read at a time and one
    // outcome on screen: while one is read, only the newest of those that come meanwhile waits (the
    // others end at once), and its outcome replaces the one read before. A callback handled already,
    // and any while signed out, changes nothing.
    QCoro::Task<> handleCallback(QUrl url);
    // The same, for the application's router of incoming addresses.
    void handleURL(const QUrl &url);

    // Renames a work or knowledge connection; none on success, otherwise the sentence to show.
    QCoro::Task<std::expected<void, Error>> setLabel(QString connectionID, QString label);
    // Removes the connection from the workspace, or the user's own link to it; both set the banner and
    // refresh. None on success, otherwise the sentence to show.
    QCoro::Task<std::expected<void, Error>> disconnectProvider(mirelo::v1::Provider provider, QString connectionID);
    QCoro::Task<std::expected<void, Error>> unlink(mirelo::v1::Provider provider, QString connectionID);

    // One connection with its repositories, for its detail page; changes nothing in the store.
    QCoro::Task<std::expected<mirelo::v1::GetConnectionResponse, ServerError>>
    loadConnection(mirelo::v1::Provider provider);
    // The repositories the user's account at `provider` can read, in the server's order.
    QCoro::Task<std::expected<std::vector<mirelo::v1::Repository>, ServerError>>
    readableRepositories(mirelo::v1::Provider provider);
    // Tracks or stops tracking one repository; the lists are not refreshed.
    QCoro::Task<std::expected<void, ServerError>> setTracked(mirelo::v1::Repository repository, bool tracked);
    // Stops tracking and returns once the lists have refreshed; none on success, else the sentence to show.
    QCoro::Task<std::expected<void, Error>> untrack(RepoKey key);

    // Slack's connection for Slack; for any other provider the first code-host connection of that provider.
    std::optional<mirelo::v1::Connection> connection(mirelo::v1::Provider provider) const;
    std::optional<mirelo::v1::Connection> workConnection(const QString &id) const;

    // Whether the knowledge answer belongs to the account signed in now; otherwise the knowledge
    // lists read empty until an answer for it arrives.
    bool knowledgeIsCurrent() const;
    std::vector<mirelo::v1::Connection> knowledgeConnections() const;
    std::vector<mirelo::v1::Provider> knowledgeAvailable() const;
    std::optional<QString> knowledgeWorkspaceID() const;
    std::optional<mirelo::v1::Connection> knowledgeConnection(const QString &id) const;

    // A code host, a current knowledge source or Slack needs the user; work trackers do not count.
    bool anyActionRequired() const;
    // The user's own accounts at the connected (or action-needing) code hosts, in the list's order.
    std::vector<mirelo::v1::ProviderLink> connectedProviders() const;
    // The first connected code host that the user has not linked.
    std::optional<mirelo::v1::Provider> unlinkedProvider() const;

signals:
    void connectionsChanged();
    void canManageChanged();
    // work, workAvailable, workWorkspace and workError
    void workChanged();
    // A read of the work connections succeeded for `workspace`, also when its list equals the last one.
    // State kept per work connection (pins, chosen boards) is reconciled here and nowhere else: an empty
    // list after a failure or before the first answer says nothing about which connections exist.
    void workListRead(const QString &workspace);
    void slackChanged();
    // knowledgeAccount, knowledgeResponse and knowledgeFailure, and the lists derived from them, which
    // also follow the signed-in account
    void knowledgeChanged();
    void trackedChanged();
    void newRepositoriesChanged();
    void loadingChanged();
    void messageChanged();
    void flowChanged();
    void startingChanged();
    void linkDeclinedChanged();
    // A flow ended: the application should come in front of the browser.
    void activationRequested();

private:
    // The workspace of the signed-in account, or none.
    std::optional<QString> currentWorkspace() const;
    bool signedInWith(const QString &workspace) const;

    // The lists after the knowledge load has started, one call after another. False when the workspace
    // changed under them, which stops the refresh.
    QCoro::Task<bool> loadLists(QString workspace);
    // True when the answer was read into `tracked` for `workspace`, still the signed-in one.
    QCoro::Task<bool> loadTracked(QString workspace);
    QCoro::Task<> refreshWork();
    QCoro::Task<> refreshSlack();
    QCoro::Task<> discoverNewRepositories(QString workspace);
    void reset();
    // The outcome that the server tells for a callback, or the one to show without an answer.
    QCoro::Task<FlowOutcome> readOutcome(QUrl url);

    // The shared body of connect and link.
    template<class Method>
    QCoro::Task<> startFlow(mirelo::v1::Provider provider, bool link, Method method, typename Method::Request request);
    void finishStart(quint64 attempt);
    // Whether the user may connect `provider` to the workspace.
    bool mayManage(mirelo::v1::Provider provider) const;
    // Whether `step` is a first step, which stays on screen to show a failed start.
    static bool keepsFailedStart(const std::optional<FlowStep> &step);
    // Changes the knowledge list in place after a call changed it on the server; `edit` says whether it did.
    void editKnowledge(const std::function<bool(mirelo::v1::ListKnowledgeConnectionsResponse &)> &edit);
    // Reports a browser command that took the page but failed afterwards, while this store lives.
    std::function<void()> browserFailedLater();
    // Starts a refresh that nobody waits for; it reports through the store's own fields.
    void refreshLater();
    void setStarting(bool starting);

    void setConnections(std::vector<mirelo::v1::Connection> connections);
    void setCanManage(bool canManage);
    void setWork(std::vector<mirelo::v1::Connection> work, std::vector<mirelo::v1::Provider> available,
                 std::optional<QString> workspace, std::optional<QString> error);
    void setSlack(std::optional<mirelo::v1::Connection> slack);
    void setKnowledge(std::optional<Account> account,
                      std::optional<mirelo::v1::ListKnowledgeConnectionsResponse> response,
                      std::optional<QString> failure);
    void setTracked(std::vector<mirelo::v1::TrackedRepository> tracked);
    void setNewRepositories(std::optional<NewRepositories> repositories);
    void setLoading(bool loading);
    void setMessage(std::optional<Message> message);

    AccountStore &m_account;

    std::vector<mirelo::v1::Connection> m_connections;
    bool m_canManage = false;
    std::vector<mirelo::v1::Connection> m_work;
    std::vector<mirelo::v1::Provider> m_workAvailable;
    std::optional<mirelo::v1::Connection> m_slack;
    std::optional<QString> m_workWorkspace;
    std::optional<QString> m_workError;
    std::optional<Account> m_knowledgeAccount;
    std::optional<mirelo::v1::ListKnowledgeConnectionsResponse> m_knowledgeResponse;
    std::optional<QString> m_knowledgeFailure;
    quint64 m_knowledgeRequests = 0;
    // Each list's asks, numbered: of two asks on their way at once, only the later one's answer is
    // shown, whichever arrives last, since it read the server after the other did.
    quint64 m_codeHostRequests = 0;
    quint64 m_workRequests = 0;
    quint64 m_slackRequests = 0;
    quint64 m_trackedRequests = 0;
    quint64 m_newRepositoryRequests = 0;
    std::vector<mirelo::v1::TrackedRepository> m_tracked;
    std::optional<NewRepositories> m_newRepositories;
    std::optional<Discovery> m_lastDiscovery;
    bool m_loading = false;
    std::optional<Message> m_message;
    PullRequestsStore *m_pullRequests;
    std::optional<FlowStep> m_flow;
    bool m_starting = false;
    quint64 m_flowAttempt = 0;
    std::set<mirelo::v1::Provider> m_linkDeclined;
    std::optional<FlowStart> m_lastStart;
    std::optional<Workspace> m_flowWorkspace;
    // The callback being read, the newest that came meanwhile, and the last one shown.
    std::optional<QUrl> m_callbackInHand;
    std::optional<QUrl> m_nextCallback;
    std::optional<QUrl> m_lastCallback;
};
