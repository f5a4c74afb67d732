// The connect and link flows against a small world of the server's: the first steps, the start and the
// browser, the guards against late answers, and the callback's outcome.
#include "ConnectionsFixture.h"

#include "support/Errors.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::GetFlowResult;
using Rpc::ConnectionService::ListConnections;
using Rpc::ConnectionService::StartConnection;
using Rpc::ConnectionService::StartLink;

namespace {

// Gives the tests short ways to read the store's current step and to run a start to its end. Every
// test gets a fresh fixture, so the last start, a declined link or a remembered workspace never
// carries over from one test to the next. The store is signed in before the test body begins, and
// the clock stands still unless a test changes `now`.
class ConnectFlowTest : public ConnectionsWorldFixture
{
protected:
    // Null means either that no flow is open or that another step is. The pointer leads into the
    // store's own value, so a test that needs the step after its next action must copy it first,
    // as the browser test does with its waiting step.
    template<class Step>
    const Step *stepAs() const
    {
        return store.flow() ? std::get_if<Step>(&*store.flow()) : nullptr;
    }

    // Null unless the flow has reached its outcome, so tests assert on it before reading fields.
    // Like `stepAs`, it points into the store and lasts only until the flow changes.
    const FlowOutcome *outcome() const
    {
        const auto *step = stepAs<FlowSteps::Outcome>();
        return step ? &step->outcome : nullptr;
    }

    // Waits for the refresh that a cancel starts behind it, which holds `loading` from its start.
    void settle()
    {
        // A failed assertion here leaves only this helper; the calling test goes on and reports
        // its own failures after it.
        ASSERT_TRUE(eventually([&] { return !store.loading(); }));
    }

    void connect(v1::Provider provider, const char *label = "", const char *id = "")
    {
        // Returns when the whole start is over, including the opening of the browser, so callers
        // can look at the flow and the requests at once. An empty `id` means a new connection
        // rather than an existing one.
        runTask(store.connectProvider(provider, QString::fromUtf8(label), QString::fromUtf8(id)));
    }
};

// Permission comes from two answers of the server, one for the connection lists and one for
// knowledge sources. They are made to disagree here, so a step chosen by the wrong one shows up as
// a failure.
TEST_F(ConnectFlowTest, TheFirstStepDependsOnWhetherTheUserMayManage)
{
    v1::ListKnowledgeConnectionsResponse knowledge;
    knowledge.set_can_manage(true);
    server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, knowledge);
    world.canManage = false;
    // The store knows a permission only from the last answers it read, so changing the server's
    // side has no effect until a refresh.
    refresh();
    ASSERT_FALSE(store.canManage());

    // `add` picks which of the two entry points is called. Jira with `add` gives NotConnected and
    // not AddWork, because the missing permission is looked at first; Confluence with `add` passes
    // that check and gives AddWork.
    struct Case {
        const char *name;
        v1::Provider provider;
        bool add;
        FlowStep want;
    };
    const Case cases[] = {
        {"code host, not a manager", v1::PROVIDER_GITHUB, false, FlowSteps::NotConnected{v1::PROVIDER_GITHUB}},
        {"work tracker, not a manager", v1::PROVIDER_JIRA, true, FlowSteps::NotConnected{v1::PROVIDER_JIRA}},
        // Knowledge sources follow the knowledge answer's permission, not the connection lists'.
        {"knowledge source", v1::PROVIDER_NOTION, false, FlowSteps::Explain{v1::PROVIDER_NOTION}},
        {"another knowledge source", v1::PROVIDER_CONFLUENCE, true, FlowSteps::AddWork{v1::PROVIDER_CONFLUENCE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from an unrelated step and with a banner showing. Otherwise a call
        // that left the flow or the message alone could pass on what the round before had left.
        store.setFlow(FlowSteps::Track{});
        ASSERT_EQ(failureOf(runTask(store.disconnectProvider(v1::PROVIDER_SLACK, {}))), std::nullopt); // leaves a banner
        ASSERT_TRUE(store.message().has_value());
        if (c.add)
            store.beginAddConnection(c.provider);
        else
            store.beginConnect(c.provider);
        EXPECT_EQ(store.flow(), c.want);
        EXPECT_EQ(store.message(), std::nullopt);
    }

    // GitLab is a code host, so it follows the lists' permission: with that granted, the same
    // entry point now leads to Explain instead of NotConnected.
    world.canManage = true;
    refresh();
    store.beginConnect(v1::PROVIDER_GITLAB);
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::Explain{v1::PROVIDER_GITLAB}));
}

// The road of one connection: the server's start, the provider's page in the browser, the callback, the
// outcome, and the lists that now hold the new connection.
TEST_F(ConnectFlowTest, AConnectOpensTheProvidersPageAndTheCallbackShowsTheOutcome)
{
    store.beginConnect(v1::PROVIDER_GITHUB);
    // Watching begins before the start, so the single activation counted at the end covers both
    // halves: the start asks for none and the callback for one.
    QSignalSpy activated(&store, &ConnectionsStore::activationRequested);

    connect(v1::PROVIDER_GITHUB);

    ASSERT_EQ(server.requestsTo(StartConnection).size(), 1);
    const v1::StartConnectionRequest sent = server.requestsTo(StartConnection).front();
    EXPECT_EQ(sent.provider(), v1::PROVIDER_GITHUB);
    EXPECT_EQ(sent.return_uri(), "mirelo://connections/callback");
    EXPECT_FALSE(sent.add());
    ASSERT_EQ(opened().size(), 1);
    const auto *waiting = stepAs<FlowSteps::Waiting>();
    ASSERT_NE(waiting, nullptr);
    // The clock does not move, so the time in the waiting step can be compared exactly, and the
    // step must carry the very address the browser was given.
    EXPECT_EQ(*waiting, (FlowSteps::Waiting{v1::PROVIDER_GITHUB, now, false, opened().front()}));
    EXPECT_FALSE(store.starting());
    // The workspace is noted when the flow starts. It stays with the store until an outcome takes
    // it over, which is why it is empty further down.
    EXPECT_EQ(store.flowWorkspace(), (Workspace{QStringLiteral("ws-1"), QStringLiteral("Acme")}));

    // Stands for the user agreeing on the provider's page: it takes the address that was opened
    // and gives back the callback address the browser would hand to the program.
    const QUrl callback = world.approve(opened().front());
    runTask(store.handleCallback(callback));

    ASSERT_NE(outcome(), nullptr);
    EXPECT_EQ(outcome()->provider, v1::PROVIDER_GITHUB);
    EXPECT_EQ(outcome()->kind, QStringLiteral("connect"));
    EXPECT_EQ(outcome()->status, QStringLiteral("connected"));
    EXPECT_EQ(outcome()->login, QStringLiteral("ada"));
    EXPECT_EQ(outcome()->connectionID, QStringLiteral("github-1"));
    EXPECT_EQ(outcome()->workspace, (Workspace{QStringLiteral("ws-1"), QStringLiteral("Acme")}));
    EXPECT_EQ(store.flowWorkspace(), std::nullopt) << "the outcome took it";
    ASSERT_EQ(store.connections().size(), 1u) << "the lists were refreshed";
    EXPECT_EQ(store.connections().front().id(), "github-1");
    EXPECT_EQ(activated.size(), 1);
}

// The `add` flag is derived from the provider and the id together. Jira with no id sends true,
// Jira with "jira-1" sends false because an existing connection is named, and GitHub and Slack
// send false even without an id.
TEST_F(ConnectFlowTest, OnlyTrackersAndKnowledgeSourcesWithoutAnIdAreAdded)
{
    struct Case {
        v1::Provider provider;
        const char *id;
        bool add;
    } cases[] = {
        {v1::PROVIDER_JIRA, "", true},      {v1::PROVIDER_JIRA, "jira-1", false}, {v1::PROVIDER_NOTION, "", true},
        {v1::PROVIDER_GITHUB, "", false},   {v1::PROVIDER_SLACK, "", false},
    };
    for (const Case &c : cases) {
        connect(c.provider, "Ops", c.id);
        // Requests pile up over the rounds, so the last one is this round's.
        const v1::StartConnectionRequest sent = server.requestsTo(StartConnection).back();
        EXPECT_EQ(sent.add(), c.add) << int(c.provider) << " " << c.id;
        EXPECT_EQ(sent.label(), "Ops");
        EXPECT_EQ(sent.connection_id(), c.id);
    }
}

// The second press comes from inside the first start, while its request is out. It must send
// nothing and open nothing, yet replace the remembered start, so that a later retry uses the label
// "Second".
TEST_F(ConnectFlowTest, PressingContinueTwiceSendsOneStartButRemembersTheSecond)
{
    world.whileStarting = [this] { runTask(store.connectProvider(v1::PROVIDER_JIRA, QStringLiteral("Second"), {})); };

    connect(v1::PROVIDER_JIRA, "First");

    EXPECT_EQ(server.requestsTo(StartConnection).size(), 1);
    EXPECT_EQ(opened().size(), 1);
    EXPECT_EQ(store.lastStart(), (FlowStart{v1::PROVIDER_JIRA, false, QStringLiteral("Second"), QString()}));
}

// The user acts while the start is on its way; its answer then opens nothing.
TEST_F(ConnectFlowTest, AStartAnsweredAfterACancelOrAWorkspaceSwitchOpensNothing)
{
    // A cancel and a workspace switch both make the pending answer void, but they differ in what
    // stays on screen: the cancel closes the step, the switch keeps it. Neither shows a banner,
    // since nothing failed.
    store.beginConnect(v1::PROVIDER_GITHUB);
    world.whileStarting = [this] { store.cancelFlow(); };
    connect(v1::PROVIDER_GITHUB);
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_EQ(store.flow(), std::nullopt);
    EXPECT_FALSE(store.starting());
    EXPECT_EQ(store.message(), std::nullopt);
    // The cancel's refresh must be over before the second half, or it would still be running when
    // the workspace changes.
    settle();

    store.beginConnect(v1::PROVIDER_GITHUB);
    world.whileStarting = [this] { switchToWorkspace("ws-2"); };
    connect(v1::PROVIDER_GITHUB);
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::Explain{v1::PROVIDER_GITHUB})) << "the step stays";
    EXPECT_FALSE(store.starting());
    EXPECT_EQ(store.message(), std::nullopt);
}

// A cancelled attempt's failure must not close the flow the user started after it.
TEST_F(ConnectFlowTest, OnlyTheNewestStartIsHeard)
{
    // Two attempts overlap: the connect is cancelled while its request is out, and a link for the
    // same provider begins before the connect is answered.
    world.whileStarting = [this] {
        world.whileStarting = nullptr;
        store.cancelFlow();
        // Sent now and answered after the connect's answer, which by then belongs to an older attempt.
        store.link(v1::PROVIDER_GITHUB, {});
    };
    connect(v1::PROVIDER_GITHUB);
    // The link's answer may come before or after the cancelled connect's: either way only it is heard.
    ASSERT_TRUE(eventually([&] { return !opened().isEmpty() && !store.starting(); }));
    // Two pages would mean that the cancelled connect's answer was still acted on.
    EXPECT_EQ(opened().size(), 1) << "only the link's page";
    EXPECT_NE(stepAs<FlowSteps::Waiting>(), nullptr);
    // Both attempts are for GitHub, so the provider cannot tell them apart; the link flag shows
    // whose waiting step this is.
    EXPECT_TRUE(stepAs<FlowSteps::Waiting>()->link);
    EXPECT_EQ(store.message(), std::nullopt);
}

// Explain and LinkPrompt stay because the user can press on from them again. A waiting step has no
// page to wait for once its new start has failed, so it closes, and so does NotConnected. In each
// case the server's own words become the error banner.
TEST_F(ConnectFlowTest, AFailedStartKeepsAFirstStepAndClosesAnyOther)
{
    server.fail(StartConnection, {QStringLiteral("permission_denied"), QStringLiteral("Only admins connect."), {}, 403});
    struct Case {
        const char *name;
        std::optional<FlowStep> before;
        std::optional<FlowStep> after;
    };
    const FlowStep explain = FlowSteps::Explain{v1::PROVIDER_GITHUB};
    const FlowStep prompt = FlowSteps::LinkPrompt{v1::PROVIDER_GITHUB};
    // A retry begins from a step like this one, left by an earlier start; its address is never
    // opened here.
    const FlowStep waiting = FlowSteps::Waiting{v1::PROVIDER_GITHUB, now, false, QUrl(QStringLiteral("https://x.test"))};
    const Case cases[] = {
        {"explain", explain, explain},
        {"link prompt", prompt, prompt},
        {"waiting, after a retry", waiting, std::nullopt},
        {"not connected", FlowSteps::NotConnected{v1::PROVIDER_GITHUB}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.setFlow(c.before);
        // Calls add up over the cases, so the count is taken just before the start. One more
        // afterwards means exactly one refresh per failure, already sent when `connect` returns.
        const qsizetype refreshes = callsTo(ListConnections);
        connect(v1::PROVIDER_GITHUB);
        EXPECT_EQ(store.flow(), c.after);
        EXPECT_EQ(store.message(), (ConnectionsStore::Message{QStringLiteral("Only admins connect."), true}));
        EXPECT_EQ(callsTo(ListConnections), refreshes + 1) << "the lists were refreshed";
        EXPECT_FALSE(store.starting());
    }
}

// The authorisation address comes from the server: only a web page reaches the browser.
TEST_F(ConnectFlowTest, AnAddressThatIsNotAWebPageOpensNothing)
{
    for (const char *address : {"file:///etc/passwd", "javascript:alert(1)", "https://", "not a url", "mirelo://x"}) {
        v1::StartLinkResponse answer;
        answer.set_authorize_url(address);
        server.respond(StartLink, answer);
        store.setFlow(FlowSteps::LinkPrompt{v1::PROVIDER_GITHUB});

        runTask(store.link(v1::PROVIDER_GITHUB, {}));

        // The browser's list is never emptied between rounds, so one opened page would fail this
        // round and all later ones.
        EXPECT_TRUE(opened().isEmpty()) << address;
        EXPECT_EQ(store.flow(), FlowStep(FlowSteps::LinkPrompt{v1::PROVIDER_GITHUB})) << address;
        EXPECT_FALSE(store.starting());
    }
}

// The start itself succeeded, so the flow keeps waiting with its address and only the opening has
// to be repeated. The test goes through a refusal, a success, a second refusal and a failure
// reported late.
TEST_F(ConnectFlowTest, ABrowserThatCannotOpenLeavesTheWaitingStepWithABanner)
{
    browser->refuse = true;
    connect(v1::PROVIDER_GITLAB);

    EXPECT_NE(stepAs<FlowSteps::Waiting>(), nullptr);
    EXPECT_EQ(store.message(),
              (ConnectionsStore::Message{QStringLiteral("The browser could not open. Try opening the page again."),
                                         true}));

    // Opening the page again, once the browser answers, clears the failure and keeps the flow waiting.
    const FlowSteps::Waiting waiting = *stepAs<FlowSteps::Waiting>();
    browser->refuse = false;
    store.openAgain(waiting.url);
    // Both tries are listed, because ConnectBrowser notes the address before it refuses.
    EXPECT_EQ(opened(), (QList<QUrl>{waiting.url, waiting.url}));
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_EQ(store.flow(), FlowStep(waiting));

    browser->refuse = true;
    store.openAgain(waiting.url);
    EXPECT_TRUE(store.message() && store.message()->isError);
    EXPECT_EQ(store.flow(), FlowStep(waiting));

    // A browser command that takes the page and fails afterwards is reported the same way.
    browser->refuse = false;
    store.openAgain(waiting.url);
    // The browser accepted the page, so there is no banner until the callback it was given runs.
    EXPECT_EQ(store.message(), std::nullopt);
    // Calling an empty std::function throws, so the test first makes sure that the store passed
    // one along.
    ASSERT_TRUE(browser->failedLater);
    browser->failedLater();
    EXPECT_TRUE(store.message() && store.message()->isError);
    EXPECT_EQ(store.flow(), FlowStep(waiting));
}

// No flow is started here, so the provider in the address is all the store has to go on. It fills
// in the status itself: "expired" when there is no result or the server no longer has it,
// "load_failed" when reading it fails for another reason.
TEST_F(ConnectFlowTest, TheCallbackGivesAnOutcomeEvenWithoutAResultToRead)
{
    const QString base = QStringLiteral("mirelo://connections/callback?");
    struct Case {
        const char *name;
        QString query;
        std::optional<ConnectErrorReply> failure;
        v1::Provider provider;
        const char *status;
    };
    const Case cases[] = {
        {"no result", QStringLiteral("provider=github"), {}, v1::PROVIDER_GITHUB, "expired"},
        {"a result the server no longer has", QStringLiteral("provider=jira&result=gone"), {}, v1::PROVIDER_JIRA, "expired"},
        {"the result cannot be read", QStringLiteral("provider=slack&result=r"),
         ConnectErrorReply{QStringLiteral("internal"), QStringLiteral("Broken."), {}, 500}, v1::PROVIDER_SLACK, "load_failed"},
        {"the first provider item counts", QStringLiteral("provider=notion&provider=github"), {}, v1::PROVIDER_NOTION, "expired"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case after the failing one carries no result, so it does not ask the server and a
        // failure still in force cannot change it.
        if (c.failure)
            server.fail(GetFlowResult, *c.failure);
        runTask(store.handleCallback(QUrl(base + c.query)));
        ASSERT_NE(outcome(), nullptr);
        EXPECT_EQ(outcome()->provider, c.provider);
        EXPECT_EQ(outcome()->status, QString::fromLatin1(c.status));
        EXPECT_TRUE(outcome()->kind.isEmpty() && outcome()->login.isEmpty() && outcome()->account.isEmpty());
        EXPECT_EQ(outcome()->workspace, std::nullopt) << "no flow reached the browser";
    }
}

// The provider is named exactly as Mirelo names it in lower case; anything else is not a flow's end.
TEST_F(ConnectFlowTest, ACallbackWithoutAKnownProviderClosesOnlyAWaitingFlow)
{
    // The address does carry a result, so the capitals in the provider's name are the only reason
    // to turn it away.
    const QUrl capitals(QStringLiteral("mirelo://connections/callback?provider=GitHub&result=r"));
    store.setFlow(FlowSteps::Explain{v1::PROVIDER_GITHUB});
    runTask(store.handleCallback(capitals));
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::Explain{v1::PROVIDER_GITHUB}));

    connect(v1::PROVIDER_GITHUB);
    ASSERT_NE(stepAs<FlowSteps::Waiting>(), nullptr);
    runTask(store.handleCallback(capitals));
    EXPECT_EQ(store.flow(), std::nullopt);
    // The callback is turned away before its result is looked at, so the server is never asked.
    EXPECT_TRUE(server.requestsTo(GetFlowResult).isEmpty());
    settle();
}

// The user closed the sheet while the browser was still open: the provider's answer still shows, for
// the workspace the flow was started in.
TEST_F(ConnectFlowTest, AnOutcomeArrivesAfterTheUserClosedTheFlow)
{
    connect(v1::PROVIDER_LINEAR, "Product");
    const QUrl page = opened().front();
    store.cancelFlow();
    settle();
    // With the account now in "ws-2", the "ws-1" in the outcome can only come from what was noted
    // at the start. Closing the flow must not erase that note.
    switchToWorkspace("ws-2");

    runTask(store.handleCallback(world.approve(page)));

    ASSERT_NE(outcome(), nullptr);
    EXPECT_EQ(outcome()->status, QStringLiteral("connected"));
    EXPECT_EQ(outcome()->workspace, (Workspace{QStringLiteral("ws-1"), QStringLiteral("Acme")}));
    ASSERT_EQ(world.work.size(), 1u);
    EXPECT_EQ(world.work.front().label(), "Product");
}

// The second argument says whether a link is retried. After a link with "gh-1", retrying a connect
// does not match the last start and sends a bare one, with neither label nor id; retrying a link
// matches and sends "gh-1" again.
TEST_F(ConnectFlowTest, ARetryRepeatsTheLastStartOnlyForTheSameProviderAndKind)
{
    connect(v1::PROVIDER_JIRA, "Ops");
    runTask(store.retry(v1::PROVIDER_JIRA, false));
    v1::StartConnectionRequest again = server.requestsTo(StartConnection).back();
    EXPECT_EQ(again.label(), "Ops");
    EXPECT_TRUE(again.add());

    runTask(store.link(v1::PROVIDER_GITHUB, QStringLiteral("gh-1")));
    runTask(store.retry(v1::PROVIDER_GITHUB, false));
    again = server.requestsTo(StartConnection).back();
    EXPECT_EQ(again.provider(), v1::PROVIDER_GITHUB);
    EXPECT_EQ(again.label(), "");
    EXPECT_EQ(again.connection_id(), "") << "the link's id is not a connection's";

    // Linked once more so that the last start is surely a link again, whatever the connect before
    // it left behind.
    runTask(store.link(v1::PROVIDER_GITHUB, QStringLiteral("gh-1")));
    runTask(store.retry(v1::PROVIDER_GITHUB, true));
    EXPECT_EQ(server.requestsTo(StartLink).back().connection_id(), "gh-1");
}

TEST_F(ConnectFlowTest, TheLinkPromptIsOfferedOnlyForAConnectedProviderNotDeclined)
{
    // GitHub is the one provider that meets the conditions, connected but not linked. GitLab has a
    // connection that needs action and Bitbucket has none, so each refusal below has a single
    // cause.
    world.connections = {FakeConnectionsWorld::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"),
                                                          v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED),
                         FakeConnectionsWorld::connection(v1::PROVIDER_GITLAB, QStringLiteral("gl"),
                                                          v1::CONNECTION_STATE_ACTION_REQUIRED)};
    refresh();

    store.promptLink(v1::PROVIDER_GITLAB);
    EXPECT_EQ(store.flow(), std::nullopt) << "not connected";
    store.promptLink(v1::PROVIDER_BITBUCKET);
    EXPECT_EQ(store.flow(), std::nullopt) << "no connection";
    store.setFlow(FlowSteps::Track{});
    store.promptLink(v1::PROVIDER_GITHUB);
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::Track{})) << "another step is open";
    // Closing the other step is the only change before the next call, which shows that the open
    // step alone had held the prompt back.
    store.setFlow(std::nullopt);

    store.promptLink(v1::PROVIDER_GITHUB);
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::LinkPrompt{v1::PROVIDER_GITHUB}));
    store.declineLink(v1::PROVIDER_GITHUB);
    EXPECT_EQ(store.flow(), std::nullopt);
    // Declining also starts a refresh. Waiting for it shows that the refreshed lists do not bring
    // the prompt back either.
    settle();
    store.promptLink(v1::PROVIDER_GITHUB);
    EXPECT_EQ(store.flow(), std::nullopt) << "declined for the life of the store";

    // An explicit link still works, and its outcome marks the account linked.
    runTask(store.link(v1::PROVIDER_GITHUB, QStringLiteral("gh")));
    runTask(store.handleCallback(world.approve(opened().back())));
    ASSERT_NE(outcome(), nullptr);
    EXPECT_EQ(outcome()->kind, QStringLiteral("link"));
    // The store's lists are read again as part of the callback, so the new link state is there
    // without another refresh.
    EXPECT_EQ(store.connection(v1::PROVIDER_GITHUB)->link_state(), v1::LINK_STATE_LINKED);
    EXPECT_EQ(store.unlinkedProvider(), std::nullopt);
}

// Any program of the person's can hand over connect-flow ends, hundreds at once. Each used to read its
// result, put its outcome on screen and refresh every list, so that a run cost more than its length.
TEST_F(ConnectFlowTest, ARunOfCallbacksReadsOneAtATimeAndShowsOnlyTheNewest)
{
    connect(v1::PROVIDER_GITHUB);
    const QUrl real = world.approve(opened().front());
    QSignalSpy activated(&store, &ConnectionsStore::activationRequested);
    QSignalSpy flows(&store, &ConnectionsStore::flowChanged);
    // The stale ends name Jira while the real one names GitHub, so an outcome taken from the wrong
    // end is seen at once.
    const auto stale = [](int i) {
        return QUrl(QStringLiteral("mirelo://connections/callback?provider=jira&result=stale-%1").arg(i));
    };

    // With the real one, 401 ends are handed over. The first is read at once; those that come
    // while that read is out only replace one another, so just the last remains to be read.
    for (int i = 0; i < 200; ++i) {
        store.handleURL(stale(i));
        // Each handed over twice, as a desktop that delivers on two roads would.
        store.handleURL(stale(i));
    }
    store.handleURL(real);
    ASSERT_TRUE(caught(activated));
    settle();

    const auto reads = server.requestsTo(Rpc::ConnectionService::GetFlowResult);
    ASSERT_EQ(reads.size(), 2) << "the first, read when it came, and the newest";
    EXPECT_EQ(reads.front().result(), "stale-0");
    EXPECT_EQ(QString::fromStdString(reads.back().result()), QUrlQuery(real).queryItemValue(QStringLiteral("result")));
    ASSERT_NE(outcome(), nullptr);
    EXPECT_EQ(outcome()->provider, v1::PROVIDER_GITHUB);
    EXPECT_EQ(outcome()->status, QStringLiteral("connected"));
    // The end read first shows nothing, because a newer one was waiting by the time its answer
    // came.
    EXPECT_EQ(flows.size(), 1) << "one outcome on screen for the run";
    EXPECT_EQ(activated.size(), 1);

    // The same end handed over again once shown changes nothing; the result was taken already.
    store.handleURL(real);
    settle();
    // The repeat is recognised before the server is asked. Another read would find the result
    // gone, which counts as "expired" and would spoil the outcome on screen.
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::GetFlowResult).size(), 2);
    EXPECT_EQ(outcome()->status, QStringLiteral("connected"));
}

// Signed out, no account can read a result and the lists' reset would take an outcome down at once.
TEST_F(ConnectFlowTest, SignedOutACallbackReadsNothingAndShowsNothing)
{
    account.setState(AccountStore::SignedOut{});
    // Lets the store take in the sign-out first, so the reset of its lists is not counted as a
    // change caused by the callbacks.
    refresh();
    QSignalSpy flows(&store, &ConnectionsStore::flowChanged);
    // Signing in may have read the keyring already, so only the difference counts.
    const int keyringReads = keyring.reads;

    // Each result has its own name, so none of these can be dropped merely as a repeat of the one
    // before.
    for (int i = 0; i < 64; ++i)
        runTask(store.handleCallback(QUrl(QStringLiteral("mirelo://connections/callback?provider=github&result=r%1").arg(i))));

    EXPECT_EQ(keyring.reads, keyringReads);
    EXPECT_TRUE(server.requestsTo(Rpc::ConnectionService::GetFlowResult).isEmpty());
    EXPECT_TRUE(flows.isEmpty());
    EXPECT_EQ(store.flow(), std::nullopt);
}

// A waiting flow belongs to the account that started it, so once the store has refreshed signed
// out, no step may remain.
TEST_F(ConnectFlowTest, SigningOutClosesTheFlow)
{
    connect(v1::PROVIDER_GITHUB);
    ASSERT_TRUE(store.flow().has_value());
    account.setState(AccountStore::SignedOut{});
    refresh();
    EXPECT_EQ(store.flow(), std::nullopt);
}

} // namespace
