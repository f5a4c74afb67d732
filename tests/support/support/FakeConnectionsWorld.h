// One workspace's connections as the server keeps them, answering the connection service on a fake
// server: the lists, the connect and link flows with a provider page that redirects to the callback,
// labels, disconnects and unlinks, the repositories with their tracking, pull requests and commits.
// Each test builds its own small world, changes its fields, and reads what the calls did to it.
#pragma once

#include "support/FakeConnectServer.h"

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/slack.pb.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class FakeConnectionsWorld
{
public:
    // A flow the server started and the provider has not yet sent back.
    struct Flow
    {
        mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
        bool link = false;
        QString label;
        QString connectionID;
        bool add = false;
        QString returnURI;
    };

    // Answers every call of the connection, knowledge and Slack services on `server` from this world.
    explicit FakeConnectionsWorld(FakeConnectServer &server);

    // ListConnections answers every entry, of any provider, as a server listing all the workspace's would.
    std::vector<mirelo::v1::Connection> connections;
    std::vector<mirelo::v1::Connection> work;
    std::vector<mirelo::v1::Provider> workAvailable{mirelo::v1::PROVIDER_JIRA, mirelo::v1::PROVIDER_LINEAR};
    std::vector<mirelo::v1::Connection> knowledge;
    std::vector<mirelo::v1::Provider> knowledgeAvailable{mirelo::v1::PROVIDER_CONFLUENCE, mirelo::v1::PROVIDER_NOTION};
    std::vector<mirelo::v1::Connection> slack;
    bool slackAvailable = true;
    // ListSlackDestinations answers these whatever the query; SendSlackMessage keeps each request and
    // answers `slackPermalink`, or "not_found" for a destination id not in the list.
    std::vector<mirelo::v1::SlackDestination> slackDestinations;
    std::vector<mirelo::v1::SendSlackMessageRequest> slackMessages;
    QString slackPermalink;
    bool canManage = true;
    // Disconnect removes a connection from its list; with this set, a code host's stays listed as not
    // connected instead, as a server with credentials for it lists it, so that it can be connected again.
    bool codeHostsStayAvailable = false;
    // The person whose flows these are: the provider login that a flow links, the name a connection
    // gives as who connected it (the login when empty) and the user id.
    QString connectorLogin = QStringLiteral("ada");
    QString connectorName;
    QString connectorUserId;
    // The account that a provider's page connects for a new connection, by provider; "account-" and
    // the connection's id for a provider not named.
    QHash<int, QString> newAccounts;
    // Readable repositories of every provider; `tracked` says which ListTracked answers.
    std::vector<mirelo::v1::Repository> repositories;
    // SetTracked refuses these repositories with the sentence given, by "<provider>/<id>".
    QHash<QString, QString> refuseTracking;
    // How many other members track each repository, by "<provider>/<id>"; GetConnection counts the
    // user too when `tracked` is set.
    QHash<QString, int> otherTrackers;
    QHash<QString, std::vector<mirelo::v1::PullRequest>> pullRequests; // by "<provider>/<id>"
    QHash<QString, std::vector<mirelo::v1::Commit>> commits;            // by "<provider>/<id>"
    QHash<QString, QString> branches;                                   // by "<provider>/<id>"
    QHash<QString, QString> diffs;                                      // by commit SHA
    // The flows started so far, by the `flow` item of their page's address.
    QHash<QString, Flow> flows;
    // Called inside the start's answer, before it is sent: a test acts here as a user would while the
    // request is on its way.
    std::function<void()> whileStarting;

    static QString keyOf(mirelo::v1::Provider provider, const QString &id);

    // What the provider's page does when the user approves: the address it sends the browser back to,
    // naming the provider and a result the server can read once. Empty for a page this world did not hand out.
    QUrl approve(const QUrl &page);
    // The user refused at the provider: the same address without a result.
    QUrl refuse(const QUrl &page);

    static mirelo::v1::Connection connection(mirelo::v1::Provider provider, const QString &id,
                                             mirelo::v1::ConnectionState state = mirelo::v1::CONNECTION_STATE_CONNECTED,
                                             mirelo::v1::LinkState link = mirelo::v1::LINK_STATE_LINKED);
    static mirelo::v1::SlackDestination slackDestination(const QString &id, mirelo::v1::SlackDestinationKind kind,
                                                         const QString &name, const QString &text = {});
    static mirelo::v1::Repository repository(mirelo::v1::Provider provider, const QString &id, bool tracked = false);

private:
    // The connection a flow's result makes or changes, as the server stores it.
    mirelo::v1::GetFlowResultResponse finish(const Flow &flow);
    std::vector<mirelo::v1::Connection> *listFor(mirelo::v1::Provider provider);

    FakeConnectServer &m_server;
    int m_nextFlow = 0;
    // Results the provider handed out and the server has not read yet.
    QHash<QString, QString> m_results; // result -> flow
};
