// The application's wiring of the connections store: a connect flow from end to end (the server's start,
// the provider's page in the browser, the desktop starting Mirelo again with the callback, that launch
// handing it to the running instance, the outcome), and pull-request reviews opened with its source.
#include "account/AccountStore.h"
#include "account/BrowserOpener.h"
#include "api/RemoteMethods.h"
#include "app/AppStore.h"
#include "app/IncomingLinks.h"
#include "app/InstanceChannel.h"
#include "entry/MireloApp.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "review/ReviewSession.h"
#include "support/Eventually.h"
#include "support/FakeConnectServer.h"
#include "support/FakeConnectionsWorld.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace v1 = mirelo::v1;

// Takes the browser's place in the sign-in flow: it notes each address and opens nothing.
struct PageRecorder final : BrowserOpener
{
    // Shared, because the recorder itself is moved into the app while the fixture goes on reading
    // the list.
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();

    bool open(const QUrl &url, std::function<void()> = {}) override
    {
        opened->append(url);
        return true;
    }
};

// A whole MireloApp against a fake server, with its secrets in memory and its settings in a
// scratch folder, already signed in when a test begins.
class ConnectionsWiring : public testing::Test
{
protected:
    ConnectionsWiring()
    {
        // The member initialisers have built the app by now. The session goes into the keyring
        // before the state says signed in, so the two agree from then on.
        keyring.items.insert(QStringLiteral("mirelo-session"), QByteArrayLiteral("session-1"));
        // The token names the same workspace as the account below and expires an hour after the
        // test starts.
        server.issueApiTokens({{QStringLiteral("workspaceId"), QStringLiteral("ws-1")},
                               {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}});
        auto browser = std::make_unique<PageRecorder>();
        // Taken before the move, after which browser is null.
        opened = browser->opened;
        app.account().signInFlow().setBrowserOpener(std::move(browser));
        app.account().setState(AccountStore::SignedIn{
            {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
    }

    ~ConnectionsWiring() override
    {
        // A failed ASSERT returns from the test at once, perhaps with the launch still running, so
        // it is ended here.
        if (later.state() != QProcess::NotRunning) {
            later.kill();
            later.waitForFinished(int(eventLimit.count()));
        }
    }

    // The order of the members matters: they are built from the top and destroyed from the bottom.
    // The world and the app use the server, the settings file lies in the scratch folder, and the
    // app also takes the keyring and the defaults, so the app comes after all of these.
    FakeConnectServer server;
    FakeConnectionsWorld world{server};
    ScratchDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("mirelo.conf"))};
    MemorySecretStore keyring;
    // No bus was ever opened under this name, so the app gets a D-Bus connection that is not
    // connected.
    MireloApp app{server.urls(), keyring, defaults, QDBusConnection(QStringLiteral("no-bus")), UpdateSettings{}};
    std::shared_ptr<QList<QUrl>> opened;
    QProcess later;
};

TEST_F(ConnectionsWiring, TheCallbackReachesTheRunningInstanceThroughALaterLaunch)
{
    // The launched program is told no socket path, so the test has to claim the default one for
    // the two to meet.
    const std::expected<QString, QString> socketPath = InstanceChannel::defaultSocketPath();
    ASSERT_TRUE(socketPath.has_value()) << socketPath.error().toStdString();
    InstanceChannel channel(*socketPath);
    ASSERT_EQ(channel.claim(), InstanceChannel::Claim::ours);
    IncomingLinks incoming;
    // Connected before the channel serves, so an address cannot arrive with nobody listening.
    QObject::connect(&channel, &InstanceChannel::urlReceived, &incoming, &IncomingLinks::deliver);
    channel.serve();
    app.routeLinks(incoming);
    QSignalSpy activated(&app, &MireloApp::activationRequested);

    ConnectionsStore &store = app.connections();
    runTask(store.refresh());
    store.beginConnect(v1::PROVIDER_GITHUB);
    // Beginning only explains the step; the page opens with connectProvider, which leaves the flow
    // waiting for the browser.
    ASSERT_EQ(store.flow(), FlowStep(FlowSteps::Explain{v1::PROVIDER_GITHUB}));
    runTask(store.connectProvider(v1::PROVIDER_GITHUB, {}, {}));
    ASSERT_EQ(opened->size(), 1);
    ASSERT_TRUE(store.flow() && std::holds_alternative<FlowSteps::Waiting>(*store.flow()));

    // The provider sends the browser to the callback; the desktop starts Mirelo with it, without a display.
    const QUrl callback = world.approve(opened->front());
    ASSERT_FALSE(callback.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, so the launch cannot borrow an offscreen platform from the test's
    // environment.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    later.setProcessEnvironment(environment);
    // Fully encoded, the address keeps its escapes on its way through the command line.
    later.start(QStringLiteral(MIRELO_EXECUTABLE), {callback.toString(QUrl::FullyEncoded)});
    // The launch waits for this instance to take the address, so the event loop must turn meanwhile.
    ASSERT_TRUE(eventually([&] { return later.state() == QProcess::NotRunning; }));
    // Checked first because an exit code means something only after a normal exit.
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();

    // The launch can end before this process has acted on the address, so the outcome is read only
    // after the activation signal.
    ASSERT_TRUE(eventually([&] { return !activated.isEmpty(); }));
    ASSERT_TRUE(store.flow() && std::holds_alternative<FlowSteps::Outcome>(*store.flow()));
    const FlowOutcome &outcome = std::get<FlowSteps::Outcome>(*store.flow()).outcome;
    EXPECT_EQ(outcome.provider, v1::PROVIDER_GITHUB);
    EXPECT_EQ(outcome.status, QStringLiteral("connected"));
    EXPECT_EQ(outcome.workspace, (Workspace{QStringLiteral("ws-1"), QStringLiteral("Acme")}));
    ASSERT_EQ(store.connections().size(), 1u) << "the lists were refreshed before the window came forward";
    EXPECT_EQ(store.connections().front().id(), "github-1");
}

TEST_F(ConnectionsWiring, APullRequestReviewOpensWithTheSourceThatThePullRequestsStoreReads)
{
    // The description carries no files. The file and the block expected below can come only from
    // the diff of the second answer, which has one file with one hunk.
    v1::GetReviewResponse described;
    v1::Review &message = *described.mutable_review();
    message.set_id("r1");
    message.set_workspace_id("ws-1");
    message.set_title("Retry uploads");
    message.set_repository("acme/uploader");
    message.set_source(v1::REVIEW_SOURCE_PULL_REQUEST);
    message.set_provider(v1::PROVIDER_GITHUB);
    message.set_pull_request_number(12);
    server.respond(Rpc::ReviewService::GetReview, described);
    v1::GetReviewSourceResponse source;
    source.set_unified_diff("diff --git a/a.ts b/a.ts\n--- a/a.ts\n+++ b/a.ts\n@@ -1 +1 @@\n-x\n+y\n");
    server.respond(Rpc::ReviewService::GetReviewSource, source);

    EXPECT_TRUE(runTask(app.store().reviewStore().openReview(QStringLiteral("r1"), v1::PROVIDER_GITHUB)));

    ASSERT_EQ(app.store().reviewStore().sessions().size(), 1);
    // This name hides the fixture's list of opened pages for the rest of the test.
    const Review &opened = app.store().reviewStore().sessions().front()->review();
    EXPECT_EQ(opened.number, QStringLiteral("#12"));
    ASSERT_EQ(opened.files.size(), 1);
    EXPECT_EQ(opened.files.front().blocks.size(), 1);
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::GetReviewSource).size(), 1);
}

} // namespace
