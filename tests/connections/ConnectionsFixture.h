// A connections store over a signed-in account and the fake server, with builders of the server's answers.
#pragma once

#include "account/AccountFixture.h"
#include "account/BrowserOpener.h"
#include "api/RemoteMethods.h"
#include "connections/ConnectionsStore.h"
#include "support/FakeConnectionsWorld.h"

#include <initializer_list>
#include <ostream>
#include <memory>

// For the failure messages of the tests: the banner as the user reads it.
inline void PrintTo(const ConnectionsStore::Message &message, std::ostream *out)
{
    *out << (message.isError ? "error: " : "notice: ") << message.text.toStdString();
}

namespace ConnectionsTesting {

namespace v1 = mirelo::v1;

inline v1::Connection connectionOf(v1::Provider provider, const char *id,
                                   v1::ConnectionState state = v1::CONNECTION_STATE_CONNECTED,
                                   v1::LinkState link = v1::LINK_STATE_LINKED)
{
    v1::Connection connection;
    connection.set_provider(provider);
    connection.set_id(id);
    connection.set_state(state);
    connection.set_link_state(link);
    connection.set_account(std::string("account-") + id);
    return connection;
}

template<class Response>
Response listing(std::initializer_list<v1::Connection> connections)
{
    Response response;
    for (const v1::Connection &connection : connections)
        *response.add_connections() = connection;
    return response;
}

inline v1::Repository repositoryOf(const char *id)
{
    v1::Repository repository;
    repository.set_provider(v1::PROVIDER_GITHUB);
    repository.set_id(id);
    return repository;
}

inline v1::ListTrackedResponse trackedOf(std::initializer_list<const char *> ids)
{
    v1::ListTrackedResponse response;
    for (const char *id : ids)
        *response.add_repositories()->mutable_repository() = repositoryOf(id);
    return response;
}

} // namespace ConnectionsTesting

class ConnectionsFixture : public AccountFixture
{
protected:
    ConnectionsFixture()
    {
        signIn();
        // Every list empty and every call answered, unless a test says otherwise.
        server.respond(Rpc::ConnectionService::ListConnections, {});
        server.respond(Rpc::ConnectionService::ListWorkConnections, {});
        server.respond(Rpc::SlackService::ListSlackConnections, {});
        server.respond(Rpc::ConnectionService::ListTracked, {});
        server.respond(Rpc::ConnectionService::ListRepositories, {});
        server.respond(Rpc::ConnectionService::ListNewRepositories, {});
        server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
    }

    void refresh() { runTask(store.refresh()); }

    void switchToWorkspace(const char *workspace)
    {
        account.setState(AccountStore::SignedIn{
            {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QString::fromLatin1(workspace), QStringLiteral("Acme")}});
    }

    // How many calls of `method` reached the server so far.
    template<RemoteMethodDescriptor Method>
    qsizetype callsTo(Method method) const
    {
        return server.requestsTo(method).size();
    }

    ConnectionsStore store{account};
};

// The user's browser in a test: it keeps the pages it was asked to open, and can refuse them all.
struct ConnectBrowser final : BrowserOpener
{
    struct Seen
    {
        QList<QUrl> opened;
        bool refuse = false;
        // What the store asked to hear when the browser's command fails after taking the last page.
        std::function<void()> failedLater;
    };
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();

    bool open(const QUrl &url, std::function<void()> failedLater = {}) override
    {
        seen->opened.append(url);
        seen->failedLater = std::move(failedLater);
        return !seen->refuse;
    }
};

// The store over a small world of the server's, a browser that shows the provider's pages, and a clock
// that moves only when the test moves it.
class ConnectionsWorldFixture : public ConnectionsFixture
{
protected:
    ConnectionsWorldFixture()
    {
        auto opener = std::make_unique<ConnectBrowser>();
        browser = opener->seen;
        account.signInFlow().setBrowserOpener(std::move(opener));
        account.setClock([this] { return now; });
    }

    QList<QUrl> opened() const { return browser->opened; }

    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T09:00:00Z"), Qt::ISODate);
    FakeConnectionsWorld world{server};
    std::shared_ptr<ConnectBrowser::Seen> browser;
};
