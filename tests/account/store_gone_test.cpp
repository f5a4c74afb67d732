/*
 * Destroys an account store while one of its operations waits for a server reply, and checks that
 * the operation still comes to an end. Each case gets a fresh store from storeFor, starts its
 * operation, and goes on only once the request has reached a server that never answers. Then the
 * store goes first and the task is run to its end, so the order of those steps is the test itself.
 */
#include "WebAccountFixture.h"

#include <functional>

namespace {

// Drops the result, so that operations with different result types fit the one signature of
// Case::start. The task is taken by value because this coroutine must own it for as long as it
// waits.
template<typename T>
QCoro::Task<> ended(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The store goes while one of its parts waits for the server: the part's operation ends with it and
// touches neither (the sanitizer build reports any use of the freed store or part).
class StoreGone : public WebAccountFixture
{
protected:
    struct Case
    {
        const char *name;
        QByteArray method;
        QByteArray path;
        // Signed in, with the workspaces loaded, when false: the sign-in case starts signed out.
        bool signedIn;
        std::function<QCoro::Task<>(AccountStore &)> start;
    };

    std::unique_ptr<AccountStore> storeFor(const Case &c)
    {
        auto store = std::make_unique<AccountStore>(server.urls(), keyring, defaults);
        auto opener = std::make_unique<RecordingBrowser>();
        // Ownership moves away on the next line, so this plain pointer is taken first. It may be
        // used only while the store of the current case lives.
        doomedBrowser = opener.get();
        store->signInFlow().setBrowserOpener(std::move(opener));
        if (c.signedIn) {
            keyring.items.insert(QStringLiteral("mirelo-session"), web.openSession(ada).toUtf8());
            store->setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, acme, QStringLiteral("Acme")}});
            runTask(store->workspaces().loadWorkspaces());
        }
        return store;
    }

    RecordingBrowser *doomedBrowser = nullptr;
};

TEST_F(StoreGone, APartWaitingForTheServerEndsWithTheStore)
{
    web.addNotice(ada, {1, QStringLiteral("Acme"), QStringLiteral("removed"), QStringLiteral("Bob")});
    const Case cases[] = {
        {"switching workspace", "POST", "api/auth/organization/set-active", true,
         [this](AccountStore &store) {
             return ended(store.workspaces().switchWorkspace({globex, QStringLiteral("Globex")}));
         }},
        {"dismissing a notice", "POST", "api/app/notices/seen", true,
         [](AccountStore &store) {
             runTask(store.notices().loadNotices());
             return ended(store.notices().markNoticeSeen());
         }},
        {"handing back a sign-in", "POST", "api/app/token", false,
         [this](AccountStore &store) {
             store.signInFlow().signIn(false);
             const std::optional<QUrl> callback = FakeWebApi::followToCallback(doomedBrowser->opened->last());
             return ended(store.signInFlow().handleCallback(callback.value_or(QUrl())));
         }},
    };
    for (const Case &c : cases) {
        std::unique_ptr<AccountStore> store = storeFor(c);
        HttpResponse silent;
        silent.neverAnswer = true;
        server.http().handle(c.method, "/web/" + c.path, [silent](const HttpRequest &) { return silent; });
        // Counted before the start, because the setup or an earlier case may already have sent the
        // same request.
        const qsizetype before = web.requestsTo(c.method, c.path).size();

        QCoro::Task<> waiting = c.start(*store);
        // Without this wait the store could go before the request is out, and the case would not
        // test a waiting operation.
        ASSERT_TRUE(eventually([&] { return web.requestsTo(c.method, c.path).size() > before; })) << c.name;
        store.reset();
        // Returns only if the task ends, since no answer will ever come to wake it.
        runTask(std::move(waiting));
    }
}

} // namespace
