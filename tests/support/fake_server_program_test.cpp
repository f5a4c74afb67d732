// The standalone fake server, run as a person trying Mirelo or an end-to-end test would run it.

#include "support/DemoPhone.h"
#include "support/DemoWorld.h"
#include "support/FakeConnectServer.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/devices.pb.h"
#include "mirelo/v1/members.pb.h"
#include "mirelo/v1/knowledge.pb.h"
#include "mirelo/v1/reviews.pb.h"
#include "mirelo/v1/slack.pb.h"
#include "mirelo/v1/tickets.pb.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <sys/prctl.h>

namespace {

namespace v1 = mirelo::v1;

// What is left of an HTTP reply once the reply object is gone. The status stays 0 when no HTTP
// answer arrived at all, for example when the connection was refused; that sets "no answer" apart
// from an error answered by the server.
struct ServerAnswer
{
    int status = 0;
    QUrl location;
    QByteArray body;
};

// Sends one request and waits for its end without blocking the event loop. The request, method and
// body are taken by value because the coroutine suspends: references to a caller's temporaries
// could be gone by the time it resumes. The network manager is only pointed to, so it has to
// outlive the task.
QCoro::Task<ServerAnswer> fetch(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method, QByteArray body)
{
    // The sign-in and connect pages answer with a redirect to a mirelo: address whose query holds
    // the code or the result. Redirects must therefore be handed back, not followed: the tests
    // read the Location header themselves.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network->sendCustomRequest(request, method, body));
    co_await qCoro(reply.get()).waitForFinished();
    // The answer is built, with the body read out, before the reply's owner goes out of scope and
    // deletes it.
    co_return ServerAnswer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     reply->header(QNetworkRequest::LocationHeader).toUrl(), reply->readAll()};
}

// Runs the real server program as a child process, a new one for each test, so what one test
// changes in the demo world does not reach the next. The address the server prints becomes the
// base of the requests that at() builds. A test that needs other arguments calls TearDown() and
// then start() again; the process object, the base address and the network manager are reused.
class FakeServerProgram : public testing::Test
{
protected:
    // Starts the server with its input already closed, as a script starting it in the background does.
    void SetUp() override { start({}); }

    // Expects no server to be running, since a QProcess cannot start a second program while its
    // first one runs. A failed ASSERT here only leaves this function: from SetUp() that skips the
    // test's body, but a test that calls start() itself carries on with its next line.
    void start(const QStringList &arguments)
    {
        server.setProgram(QStringLiteral(MIRELO_FAKE_SERVER));
        server.setArguments(arguments);
        // The server's messages go straight to the test's error output, while its standard output
        // stays with the test, which has to read the address from it.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardInputFile(QProcess::nullDevice());
        // The server no longer ends with its input: should this test crash, the kernel stops it.
        server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server.start();
        ASSERT_TRUE(server.waitForStarted(int(eventLimit.count()))) << server.errorString().toStdString();
        // Output can arrive in pieces, so one ready signal does not mean a whole line. The loop
        // waits until a line end is there, and each round may take up to the full limit. Reading
        // sooner could cut the address short.
        while (!server.canReadLine())
            ASSERT_TRUE(server.waitForReadyRead(int(eventLimit.count()))) << "no address printed";
        // The line comes with its newline, which must go before the text is parsed as an address.
        base = QUrl(QString::fromUtf8(server.readLine().trimmed()));
    }

    // Asks the server to end and waits until it has, so that a restart can follow at once and a
    // file the old server kept is no longer in use. If the test already stopped the server, both
    // calls do nothing and the result of the wait is ignored.
    void TearDown() override
    {
        server.terminate();
        server.waitForFinished(int(eventLimit.count()));
    }

    // Works on a copy, so the base keeps its bare scheme, host and port. The base is read at each
    // call: after a restart the same lambda or helper reaches the new server on its new port.
    QUrl at(const QString &path, const QUrlQuery &query = {}) const
    {
        QUrl url = base;
        url.setPath(path);
        url.setQuery(query);
        return url;
    }

    // One call of the server API, in the Connect protocol's binary form.
    template<class Response>
    Response call(const char *service, const char *method, const google::protobuf::MessageLite &request)
    {
        // Empty claims mean that no Authorization header is sent, and the server then answers for
        // the demo's own workspace.
        return callAs<Response>({}, service, method, request);
    }

    // A call with an API token that carries `claims`; none when they are empty.
    template<class Response>
    Response callAs(const QJsonObject &claims, const char *service, const char *method,
                    const google::protobuf::MessageLite &request)
    {
        // The path is built from both names: "TicketService" and "SearchTickets" give
        // /rpc/mirelo.v1.TicketService/SearchTickets.
        QNetworkRequest http(at(QStringLiteral("/rpc/mirelo.v1.%1/%2").arg(QLatin1StringView(service), QLatin1StringView(method))));
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/proto"));
        if (!claims.isEmpty())
            http.setRawHeader("Authorization", "Bearer " + FakeConnectServer::makeJwt(claims).toLatin1());
        const ServerAnswer answer = runTask(fetch(&network, http, "POST", QByteArray::fromStdString(request.SerializeAsString())));
        // A failed call is recorded with the server's own words but does not stop the test. The
        // caller then gets whatever could be parsed, possibly an empty message, which is why tests
        // assert a list's size before they index into it.
        EXPECT_EQ(answer.status, 200) << service << "/" << method << ": " << answer.body.toStdString();
        Response response;
        EXPECT_TRUE(response.ParseFromArray(answer.body.constData(), int(answer.body.size())));
        return response;
    }

    // Goes through a whole connect flow in one step, for tests that care about the connection it
    // makes and not about the redirect on the way.
    v1::GetFlowResultResponse connectThroughThePage(const v1::StartConnectionRequest &start);

    QProcess server;
    QUrl base;
    QNetworkAccessManager network;
};

// Follows the sign-in as the desktop client goes through it: the authorize page redirects with a
// one-time code, the code is exchanged for a session token and the account, and the token then
// opens a protected address. Each step uses what the one before returned, so the ASSERTs stop the
// test where the chain breaks.
TEST_F(FakeServerProgram, SignsAdaInThroughTheBrowserRouteIntoTheDemoWorkspace)
{
    EXPECT_EQ(base.scheme(), "http");
    EXPECT_EQ(base.host(), "127.0.0.1");
    // An address without a port reads as -1, so this also shows that the server printed the port
    // it listens on.
    EXPECT_GT(base.port(), 0);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("mirelo://auth/callback"));
    // The state has to come back unchanged in the callback; by it a client matches the answer to
    // the request it made.
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("s-1"));
    const ServerAnswer page = runTask(fetch(&network, QNetworkRequest(at(QStringLiteral("/web/app/authorize"), query)), "GET", {}));
    const QUrl callback = page.location;
    EXPECT_EQ(callback.scheme(), "mirelo");
    EXPECT_EQ(callback.host(), "auth");
    EXPECT_EQ(QUrlQuery(callback).queryItemValue(QStringLiteral("state")), "s-1");
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(code.isEmpty());

    QNetworkRequest exchange(at(QStringLiteral("/web/api/app/token")));
    exchange.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const ServerAnswer signedIn = runTask(fetch(&network, exchange, "POST", QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson()));
    ASSERT_EQ(signedIn.status, 200) << signedIn.body.toStdString();
    const QJsonObject account = QJsonDocument::fromJson(signedIn.body).object();
    EXPECT_EQ(account[QStringLiteral("user")][QStringLiteral("email")].toString(), DemoWorld::personEmail);
    EXPECT_EQ(account[QStringLiteral("workspace")][QStringLiteral("name")].toString(), DemoWorld::workspaceName);

    // Ada signs in to the web site with her password or her linked GitHub account.
    QNetworkRequest methods(at(QStringLiteral("/web/api/auth/list-accounts")));
    methods.setRawHeader("Authorization", "Bearer " + account[QStringLiteral("token")].toString().toUtf8());
    const ServerAnswer listed = runTask(fetch(&network, methods, "GET", {}));
    ASSERT_EQ(listed.status, 200) << listed.body.toStdString();
    QStringList providers;
    for (const QJsonValue &row : QJsonDocument::fromJson(listed.body).array())
        providers.append(row[QStringLiteral("providerId")].toString());
    // Compared as a list: the order counts, and a third sign-in method would fail the test as
    // well.
    EXPECT_EQ(providers, QStringList({"credential", "github"}));
}

// The demo keeps its sessions in a file between runs, so that a person signed in stays signed in.
TEST_F(FakeServerProgram, KnowsASessionOfAnEarlierServerThatKeptItInAFile)
{
    const ScratchDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString sessions = folder.filePath(QStringLiteral("sessions"));
    // TearDown() waits for the old process to end before the new one starts, so the two never use
    // the sessions file at the same time.
    const auto restart = [&](const QStringList &arguments) {
        TearDown();
        start(arguments);
    };
    // Signs Ada in through the browser route; returns the session token.
    const auto signIn = [&] {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("mirelo://auth/callback"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("s-1"));
        const ServerAnswer page = runTask(fetch(&network, QNetworkRequest(at(QStringLiteral("/web/app/authorize"), query)), "GET", {}));
        const QString code = QUrlQuery(page.location).queryItemValue(QStringLiteral("code"));
        QNetworkRequest exchange(at(QStringLiteral("/web/api/app/token")));
        exchange.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const ServerAnswer signedIn = runTask(fetch(&network, exchange, "POST", QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson()));
        EXPECT_EQ(signedIn.status, 200) << signedIn.body.toStdString();
        return QJsonDocument::fromJson(signedIn.body).object()[QStringLiteral("token")].toString();
    };
    // Tells whether the running server knows a session: the token address answers 200 to a known
    // one and 401 to an unknown one.
    const auto apiTokenStatus = [&](const QString &session) {
        QNetworkRequest request(at(QStringLiteral("/web/api/auth/token")));
        request.setRawHeader("Authorization", "Bearer " + session.toUtf8());
        return runTask(fetch(&network, request, "GET", {})).status;
    };

    // The server that SetUp() started keeps no file, so it is replaced before the first sign-in.
    restart({QStringLiteral("--sessions"), sessions});
    const QString first = signIn();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_EQ(apiTokenStatus(first), 200);

    restart({QStringLiteral("--sessions"), sessions});
    EXPECT_EQ(apiTokenStatus(first), 200) << "the later server forgot the session";
    const QString second = signIn();
    // A server that numbered its tokens from the start again would hand the kept token to the new
    // session. The next line checks that the first session still works after the second one was
    // made.
    EXPECT_NE(second, first) << "a later session took the token of a kept one";
    EXPECT_EQ(apiTokenStatus(first), 200);

    // The counter-check: without the file the same token is refused, so it was the file that
    // carried the session over, and not a server that accepts any token.
    restart({});
    EXPECT_EQ(apiTokenStatus(first), 401) << "a server without the file knows the session";
}

// Everything the signed-in window asks for first has an answer, and the answers agree with each other.
TEST_F(FakeServerProgram, ServesABelievableWorldOfConnectionsTicketsRepositoriesAndReviews)
{
    const auto work = call<v1::ListWorkConnectionsResponse>("ConnectionService", "ListWorkConnections", v1::ListWorkConnectionsRequest());
    std::set<v1::Provider> trackers;
    for (const v1::Connection &connection : work.connections()) {
        trackers.insert(connection.provider());
        EXPECT_EQ(connection.state(), v1::CONNECTION_STATE_CONNECTED);
        // Each tracker's own tickets, and only those.
        v1::SearchTicketsRequest search;
        // The connection's id is the only thing that narrows this search, so a ticket with the
        // other tracker's prefix would mean that the server mixes its connections.
        search.set_connection_id(connection.id());
        const auto found = call<v1::SearchTicketsResponse>("TicketService", "SearchTickets", search);
        EXPECT_GE(found.tickets_size(), 2) << connection.id();
        const std::string prefix = connection.provider() == v1::PROVIDER_JIRA ? "ACME-" : "ENG-";
        for (const v1::Ticket &ticket : found.tickets())
            EXPECT_TRUE(ticket.key().starts_with(prefix) && !ticket.summary().empty()) << ticket.key();
    }
    // Comparing sets leaves the order of the connections open but demands both trackers. It also
    // keeps the loop above from passing unnoticed over an empty list.
    EXPECT_EQ(trackers, (std::set<v1::Provider>{v1::PROVIDER_JIRA, v1::PROVIDER_LINEAR}));

    const auto codeHosts = call<v1::ListConnectionsResponse>("ConnectionService", "ListConnections", v1::ListConnectionsRequest());
    // The count is asserted because the checks below index the list at 0 and 1. They also rely on
    // the order, GitHub first and GitLab second, as the connect flow's test does.
    ASSERT_EQ(codeHosts.connections_size(), 2);
    // GitHub, which holds the tracked repositories, is connected and linked as the members page says
    // Ada is; GitLab waits to be connected, so the demo has a provider to connect from scratch.
    EXPECT_TRUE(codeHosts.can_manage());
    EXPECT_EQ(codeHosts.connections(0).provider(), v1::PROVIDER_GITHUB);
    EXPECT_EQ(codeHosts.connections(0).state(), v1::CONNECTION_STATE_CONNECTED);
    EXPECT_EQ(codeHosts.connections(0).linked_login(), "ada-lovelace");
    EXPECT_EQ(codeHosts.connections(0).connected_by(), "Ada Lovelace");
    EXPECT_EQ(codeHosts.connections(1).provider(), v1::PROVIDER_GITLAB);
    EXPECT_EQ(codeHosts.connections(1).state(), v1::CONNECTION_STATE_NOT_CONNECTED);
    // A linked Slack account names its person.
    const auto slack = call<v1::ListSlackConnectionsResponse>("SlackService", "ListSlackConnections", v1::ListSlackConnectionsRequest());
    ASSERT_EQ(slack.connections_size(), 1);
    EXPECT_EQ(slack.connections(0).link_state(), v1::LINK_STATE_LINKED);
    EXPECT_FALSE(slack.connections(0).linked_login().empty());

    const auto tracked = call<v1::ListTrackedResponse>("ConnectionService", "ListTracked", v1::ListTrackedRequest());
    ASSERT_GE(tracked.repositories_size(), 2);
    for (const v1::TrackedRepository &entry : tracked.repositories()) {
        v1::ListPullRequestsRequest asked;
        asked.set_provider(entry.repository().provider());
        asked.set_repository_id(entry.repository().id());
        const auto open = call<v1::ListPullRequestsResponse>("ConnectionService", "ListPullRequests", asked);
        // The count in the tracked list and the list of pull requests come from two different
        // calls. A client shows them side by side, so they must match for each repository.
        EXPECT_EQ(open.pull_requests_size(), entry.open_pull_requests()) << entry.repository().full_name();
        for (const v1::PullRequest &pr : open.pull_requests())
            EXPECT_EQ(pr.repository(), entry.repository().full_name());
    }
    const auto fresh = call<v1::ListNewRepositoriesResponse>("ConnectionService", "ListNewRepositories", v1::ListNewRepositoriesRequest());
    // The new repository is one the person does not track yet; listed as tracked, it would
    // contradict the tracked list above.
    ASSERT_EQ(fresh.repositories_size(), 1);
    EXPECT_FALSE(fresh.repositories(0).tracked());

    // The reviews answer the filters the review list sends.
    const auto all = call<v1::ListReviewsResponse>("ReviewService", "ListReviews", v1::ListReviewsRequest());
    EXPECT_GE(all.reviews_size(), 3);
    v1::ListReviewsRequest analysing;
    analysing.set_analysis_state(v1::JOB_STATE_ANALYZING);
    const auto running = call<v1::ListReviewsResponse>("ReviewService", "ListReviews", analysing);
    // Exactly one review is being analysed when the demo starts. Polls move a job forward, so a
    // GetJob call added above this point could change the count.
    ASSERT_EQ(running.reviews_size(), 1);
    EXPECT_EQ(running.reviews(0).latest_job().state(), v1::JOB_STATE_ANALYZING);
    v1::ListReviewsRequest reading;
    reading.set_reading_started(true);
    const auto started = call<v1::ListReviewsResponse>("ReviewService", "ListReviews", reading);
    EXPECT_GE(started.reviews_size(), 1);
    for (const v1::Review &review : started.reviews())
        EXPECT_GT(review.summary().files_read(), 0) << review.id();
}

// The demo workspace has members with links, and a matrix of read access to the workspace's
// repositories under the same logins, which a check stamps anew, row by row.
TEST_F(FakeServerProgram, ServesTheMembersLinksAndAReadAccessMatrixThatACheckRenews)
{
    const auto links = call<v1::ListMemberLinksResponse>("MemberService", "ListMemberLinks", v1::ListMemberLinksRequest());
    EXPECT_EQ(links.members_size(), 4);
    // Maps a user's id to the linked login. A member without a linked account gets no entry, and
    // the missing entry is used below: it stands for an empty login.
    std::map<std::string, std::string> loginOf;
    for (const v1::MemberLinks &member : links.members()) {
        for (const v1::ProviderLink &link : member.links()) {
            if (link.state() == v1::LINK_STATE_LINKED)
                loginOf[member.user_id()] = link.login();
        }
    }
    EXPECT_EQ(loginOf.size(), 3u) << "three of four members linked GitHub";
    std::set<std::string> readable;
    v1::ListRepositoriesRequest github;
    github.set_provider(v1::PROVIDER_GITHUB);
    const auto repositories = call<v1::ListRepositoriesResponse>("ConnectionService", "ListRepositories", github);
    for (const v1::Repository &repository : repositories.repositories())
        readable.insert(repository.full_name());

    const auto access = call<v1::ListAccessResponse>("MemberService", "ListAccess", v1::ListAccessRequest());
    // The matrix has one row per repository and member, whether or not the member can read the
    // repository. Seven repositories and four members make 28 rows.
    EXPECT_EQ(access.rows_size(), int(readable.size() * links.members_size()));
    // Asserted because this time is the mark that the later check must pass.
    ASSERT_TRUE(access.has_checked_at());
    EXPECT_EQ(access.hidden_size(), 0) << "Ada is in no other workspace";
    bool lost = false;
    for (const v1::AccessRow &row : access.rows()) {
        // A lost row counts only together with the time of its change, since a recent loss is
        // shown with its date. One such row is enough.
        lost = lost || (row.lost() && row.has_changed_at());
        EXPECT_TRUE(readable.contains(row.full_name())) << row.full_name();
        const auto linked = loginOf.find(row.user_id());
        // A member who linked no account still has rows, with an empty login; the other rows must
        // carry the login that the member links name.
        EXPECT_EQ(row.login(), linked == loginOf.end() ? std::string() : linked->second) << row.user_id();
    }
    EXPECT_TRUE(lost) << "a recent loss to show";
    call<v1::CheckAccessNowResponse>("MemberService", "CheckAccessNow", v1::CheckAccessNowRequest());
    const auto checked = call<v1::ListAccessResponse>("MemberService", "ListAccess", v1::ListAccessRequest());
    // The comparison is in whole seconds and strict, though both calls can fall within one second
    // of real time. The server has to move its check time on by at least a second with every check
    // for this to hold.
    EXPECT_GT(checked.checked_at().seconds(), access.checked_at().seconds());
    // One check renews the whole matrix: a row that kept its former time would show up here.
    for (const v1::AccessRow &row : checked.rows())
        EXPECT_EQ(row.checked_at().seconds(), checked.checked_at().seconds()) << row.full_name();

    // A workspace made in the demo has no repositories, and so no rows yet.
    const QJsonObject other{{"workspaceId", "ws-made-in-the-demo"}};
    // The workspace is chosen by a claim in the API token, which is why this call goes through
    // callAs(). It gets an empty list and not an error.
    EXPECT_EQ(callAs<v1::ListAccessResponse>(other, "MemberService", "ListAccess", v1::ListAccessRequest()).rows_size(), 0);
}

// The Notion workspace of the demo: its spaces list their pages, a search finds pages by title, and
// each page reads as Markdown with the trail down from its space.
TEST_F(FakeServerProgram, ServesAKnowledgeWorkspaceToBrowseSearchAndRead)
{
    const auto listed = call<v1::ListKnowledgeConnectionsResponse>("KnowledgeService", "ListKnowledgeConnections",
                                                                   v1::ListKnowledgeConnectionsRequest());
    ASSERT_EQ(listed.connections_size(), 1);
    EXPECT_EQ(listed.connections(0).provider(), v1::PROVIDER_NOTION);
    v1::ListSpacesRequest spacesRequest;
    spacesRequest.set_connection_id(listed.connections(0).id());
    const auto spaces = call<v1::ListSpacesResponse>("KnowledgeService", "ListSpaces", spacesRequest);
    ASSERT_GE(spaces.entries_size(), 2);
    // A space and a page come back as the same kind of entry; is_page is what tells them apart.
    // The space's id then serves as the parent whose pages are listed.
    EXPECT_FALSE(spaces.entries(0).is_page());
    v1::ListPagesRequest pagesRequest;
    pagesRequest.set_connection_id(listed.connections(0).id());
    pagesRequest.set_parent_id(spaces.entries(0).id());
    const auto pages = call<v1::ListPagesResponse>("KnowledgeService", "ListPages", pagesRequest);
    ASSERT_GE(pages.entries_size(), 1);
    EXPECT_TRUE(pages.entries(0).is_page());

    v1::SearchPagesRequest search;
    // Upper case on purpose: the page is called "On-call guide", so the search has to ignore case
    // to find it.
    search.set_query("ON-CALL");
    const auto found = call<v1::SearchPagesResponse>("KnowledgeService", "SearchPages", search);
    ASSERT_EQ(found.entries_size(), 1);
    EXPECT_EQ(found.entries(0).title(), "On-call guide");

    v1::GetPageRequest read;
    read.set_page_id(found.entries(0).id());
    const auto page = call<v1::GetPageResponse>("KnowledgeService", "GetPage", read);
    EXPECT_EQ(page.page().entry().title(), "On-call guide");
    EXPECT_TRUE(page.page().markdown().starts_with("# On-call guide"));
    // The trail holds the way down to the page without the page itself: here just its space.
    ASSERT_EQ(page.page().breadcrumb_size(), 1);
    EXPECT_EQ(page.page().breadcrumb(0).title(), "Operations");

    // An agent names a page by its address, which ends with the page's Notion id: asked for as
    // "page:" and that id, it is the same page.
    const QString address = QString::fromStdString(found.entries(0).web_url());
    EXPECT_TRUE(address.startsWith(QStringLiteral("https://www.notion.so/On-call-guide-"))) << address.toStdString();
    // A Notion address ends with the page's id as 32 hex digits without dashes. The check of the
    // address's beginning above matters here, because an empty id would pass the digit check.
    const QString id = address.right(32);
    EXPECT_TRUE(std::ranges::all_of(id, [](QChar c) { return QStringLiteral("0123456789abcdef").contains(c); }))
        << address.toStdString();
    v1::GetPageRequest byAddress;
    // The prefix marks the id as taken from an address, as opposed to the id the search returned,
    // which is sent without one.
    byAddress.set_page_id("page:" + id.toStdString());
    EXPECT_EQ(call<v1::GetPageResponse>("KnowledgeService", "GetPage", byAddress).page().entry().title(), "On-call guide");
}

// A review created from a local folder is analysed by the demo: the polls move its job to the end, and
// then every hunk of the sent diff comes back as a classified block; it can be cancelled, retried and
// analysed again as a new revision.
TEST_F(FakeServerProgram, AnalysesAReviewOfALocalFolderAndLetsItBeCancelledRetriedAndReanalysed)
{
    v1::CreateReviewRequest create;
    create.set_title("Round each line");
    create.set_repository("acme/billing");
    create.set_source(v1::REVIEW_SOURCE_LOCAL_FOLDER);
    create.set_base_sha(std::string(40, 'a'));
    create.set_head_sha(std::string(40, 'b'));
    // Three hunks in two files, each made for one result below: a tab replaced by spaces, a
    // changed return value, and a changed text line. The second path is written as Git quotes
    // names outside ASCII, with octal escapes: \303\251 are the two UTF-8 bytes of the letter é.
    create.set_unified_diff("diff --git a/totals.go b/totals.go\n"
                            "--- a/totals.go\n+++ b/totals.go\n"
                            "@@ -1,2 +1,2 @@\n-\tsum := 0.0\n+    sum := 0.0\n \n"
                            "@@ -10 +10 @@ func Total\n-\treturn sum\n+\treturn sum + tax\n"
                            "diff --git \"a/caf\\303\\251.txt\" \"b/caf\\303\\251.txt\"\n"
                            "--- \"a/caf\\303\\251.txt\"\n+++ \"b/caf\\303\\251.txt\"\n"
                            "@@ -3 +3 @@\n-hello\n+goodbye\n\\ No newline at end of file\n");
    const auto created = call<v1::CreateReviewResponse>("ReviewService", "CreateReview", create);
    ASSERT_FALSE(created.review_id().empty());

    v1::GetJobRequest poll;
    poll.set_job_id(created.job_id());
    v1::Job job;
    // A new job has no state set, so the loop polls at least once. The limit of ten turns a job
    // that never ends into a failed ASSERT below, and not into a test that hangs.
    for (int polls = 0; polls < 10 && job.state() != v1::JOB_STATE_COMPLETE; ++polls)
        job = call<v1::GetJobResponse>("ReviewService", "GetJob", poll).job();
    ASSERT_EQ(job.state(), v1::JOB_STATE_COMPLETE);
    // One block per hunk: two in the Go file and one in the text file.
    EXPECT_EQ(job.blocks_done(), 3);

    v1::GetReviewRequest get;
    get.set_review_id(created.review_id());
    const v1::Review review = call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
    EXPECT_EQ(review.source(), v1::REVIEW_SOURCE_LOCAL_FOLDER);
    EXPECT_EQ(review.revision_id(), job.revision_id());
    ASSERT_EQ(review.files_size(), 2);
    const v1::ReviewFile &totals = review.files(0);
    ASSERT_EQ(totals.blocks_size(), 2);
    EXPECT_EQ(totals.blocks(0).hunk_header(), "@@ -1,2 +1,2 @@");
    // Counts the lines of the hunk's body: one removed, one added and one blank context line.
    EXPECT_EQ(totals.blocks(0).line_count(), 3);
    EXPECT_EQ(totals.blocks(0).judgment().category(), v1::CATEGORY_MECHANICAL_ONLY);
    // Only whitespace changed, so the block counts as mechanical and may be folded away; the
    // changed return value in the next block is a change of behaviour.
    EXPECT_TRUE(totals.blocks(0).collapsible());
    EXPECT_EQ(totals.blocks(1).judgment().category(), v1::CATEGORY_BUSINESS_BEHAVIOR);
    EXPECT_EQ(totals.blocks(1).new_start(), 10);
    // The header "@@ -10 +10 @@" gives no line counts. In a unified diff a missing count means 1,
    // so the block covers one new line, starting at 10.
    EXPECT_EQ(totals.blocks(1).new_lines(), 1);
    EXPECT_EQ(review.files(1).path(), "caf\u00e9.txt");
    ASSERT_EQ(review.files(1).blocks_size(), 1);
    EXPECT_EQ(review.files(1).blocks(0).line_count(), 2) << "the no-newline marker is not a line";
    EXPECT_EQ(review.files(1).blocks(0).judgment().category(), v1::CATEGORY_OTHER_BEHAVIOR);

    // Analysed again: a new revision with a job of its own, the newest listed first.
    v1::ReanalyzeReviewRequest again;
    again.set_review_id(created.review_id());
    const auto reanalysed = call<v1::ReanalyzeReviewResponse>("ReviewService", "ReanalyzeReview", again);
    EXPECT_NE(reanalysed.revision_id(), review.revision_id());
    v1::CancelJobRequest cancel;
    // Cancelled before any poll, so the job cannot have reached its end by then.
    cancel.set_job_id(reanalysed.job_id());
    const v1::Job canceled = call<v1::CancelJobResponse>("ReviewService", "CancelJob", cancel).job();
    EXPECT_EQ(canceled.state(), v1::JOB_STATE_CANCELED);
    EXPECT_FALSE(canceled.canceled_by().empty());
    const v1::Review newest = call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
    ASSERT_EQ(newest.revisions_size(), 2);
    // The cancelled analysis leaves its revision in place, now first of two, and asking for the
    // review without naming a revision shows that one.
    EXPECT_EQ(newest.revisions(0).id(), reanalysed.revision_id());
    // Judgments belong to a revision. The blocks of the new one carry none, although the same
    // hunks were judged in the revision before it.
    EXPECT_EQ(newest.files(0).blocks(0).judgment().category(), v1::CATEGORY_UNSPECIFIED) << "not analysed at this revision";

    v1::RetryJobRequest retry;
    retry.set_job_id(reanalysed.job_id());
    // A retry takes the cancelled job back to the start of the queue.
    EXPECT_EQ(call<v1::RetryJobResponse>("ReviewService", "RetryJob", retry).job().state(), v1::JOB_STATE_QUEUED);

    // The local review is listed beside the pull requests' reviews.
    const auto all = call<v1::ListReviewsResponse>("ReviewService", "ListReviews", v1::ListReviewsRequest());
    EXPECT_TRUE(std::ranges::any_of(all.reviews(), [&](const v1::Review &r) { return r.id() == created.review_id(); }));
}

// The Jira list comes in the order the client asks for, holding the tickets of the chosen board and sprint.
TEST_F(FakeServerProgram, ListsTheJiraTicketsOfTheChosenSprintInTheAskedOrder)
{
    // One search with the keys it must return, in order. A sprint of 0 sets no limit: the cases
    // for board 1 then list its four tickets, of which three belong to sprint 11 and one to sprint
    // 12.
    struct Case
    {
        qint64 board;
        qint64 sprint;
        v1::TicketOrder order;
        std::vector<std::string> keys;
    };
    // The orders differ enough to be told apart, except that the unspecified order gives the same
    // list as the one by creation. Descending status is the exact reverse of ascending status.
    // Board 2 has no tickets and must give an empty list, not an error.
    const Case cases[] = {
        {1, 0, v1::TICKET_ORDER_UNSPECIFIED, {"ACME-142", "ACME-139", "ACME-131", "ACME-120"}},
        {1, 0, v1::TICKET_ORDER_UPDATED, {"ACME-142", "ACME-131", "ACME-120", "ACME-139"}},
        {1, 0, v1::TICKET_ORDER_CREATED, {"ACME-142", "ACME-139", "ACME-131", "ACME-120"}},
        {1, 0, v1::TICKET_ORDER_PRIORITY, {"ACME-131", "ACME-142", "ACME-139", "ACME-120"}},
        {1, 0, v1::TICKET_ORDER_KEY, {"ACME-120", "ACME-131", "ACME-139", "ACME-142"}},
        {1, 0, v1::TICKET_ORDER_STATUS, {"ACME-139", "ACME-142", "ACME-131", "ACME-120"}},
        {1, 0, v1::TICKET_ORDER_STATUS_DESC, {"ACME-120", "ACME-131", "ACME-142", "ACME-139"}},
        {1, 11, v1::TICKET_ORDER_UPDATED, {"ACME-142", "ACME-131", "ACME-120"}},
        {1, 12, v1::TICKET_ORDER_UNSPECIFIED, {"ACME-139"}},
        {2, 0, v1::TICKET_ORDER_UNSPECIFIED, {}},
    };
    // The cases share one server and run in turn. Sprint 11 is read only once here:
    // AJiraListGainsATicketAtEachLaterReading shows that a second reading of that sprint brings
    // another ticket, so a further case for it could see different keys.
    for (const Case &test : cases) {
        v1::SearchTicketsRequest search;
        search.set_connection_id("c-jira");
        search.mutable_filter()->set_board_id(test.board);
        search.mutable_filter()->set_sprint_id(test.sprint);
        search.mutable_filter()->set_order(test.order);
        std::vector<std::string> keys;
        const auto found = call<v1::SearchTicketsResponse>("TicketService", "SearchTickets", search);
        for (const v1::Ticket &ticket : found.tickets())
            keys.push_back(ticket.key());
        // Comparing the whole lists catches a wrong order, a missing ticket and one too many at
        // once.
        EXPECT_EQ(keys, test.keys) << "board " << test.board << ", sprint " << test.sprint << ", order " << test.order;
    }
}

// A saved correction is kept: every later reading of the review shows it, until it is removed.
TEST_F(FakeServerProgram, KeepsACorrectionOfABlockUntilItIsRemoved)
{
    v1::GetReviewRequest get;
    get.set_review_id("rv-1");
    const v1::Review before = call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
    ASSERT_GE(before.files_size(), 1);
    ASSERT_GE(before.files(0).blocks_size(), 1);
    // A copy of the block as it was before the correction; its id and header go into the requests
    // below.
    const v1::Block original = before.files(0).blocks(0);
    // The starting point has to be a block that may be folded. With any other category, the later
    // checks that the correction unfolds it and its removal folds it again would prove nothing.
    ASSERT_EQ(original.judgment().category(), v1::CATEGORY_MECHANICAL_ONLY);
    ASSERT_TRUE(original.collapsible());

    v1::CorrectBlockRequest correct;
    correct.set_block_id(original.id());
    correct.set_category(v1::CATEGORY_BUSINESS_BEHAVIOR);
    correct.set_block_source(original.hunk_header() + "\n-import (\"math\"; \"sort\")\n+import (\n");
    const v1::Block corrected = call<v1::CorrectBlockResponse>("ReviewService", "CorrectBlock", correct).block();
    EXPECT_EQ(corrected.id(), original.id());
    EXPECT_EQ(corrected.correction().category(), v1::CATEGORY_BUSINESS_BEHAVIOR);
    EXPECT_FALSE(corrected.correction().corrected_by().empty());
    EXPECT_EQ(corrected.display(), v1::DISPLAY_CORRECTED);
    // Whether a block may be folded follows the person's correction and no longer the judgment,
    // which said mechanical.
    EXPECT_FALSE(corrected.collapsible()) << "a block corrected to a behaviour change stays visible";

    const v1::Review after = call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
    // Read again with a call of its own: the reply to the correction could show it without the
    // server having kept it.
    EXPECT_EQ(after.files(0).blocks(0).correction().category(), v1::CATEGORY_BUSINESS_BEHAVIOR);
    EXPECT_EQ(after.files(0).blocks(0).display(), v1::DISPLAY_CORRECTED);
    EXPECT_FALSE(after.files(0).blocks(1).has_correction()) << "only the corrected block changes";

    v1::RemoveCorrectionRequest remove;
    remove.set_block_id(original.id());
    // Removing the correction does not need the old category: the judgment was kept beside the
    // correction, so the block falls back to it and may be folded again.
    const v1::Block restored = call<v1::RemoveCorrectionResponse>("ReviewService", "RemoveCorrection", remove).block();
    EXPECT_FALSE(restored.has_correction());
    EXPECT_EQ(restored.display(), v1::DISPLAY_CATEGORY);
    EXPECT_TRUE(restored.collapsible());
    EXPECT_FALSE(call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review().files(0).blocks(0).has_correction());
}

// The next ticket step follows the usual road and offers only what the client allows.
TEST_F(FakeServerProgram, ClassifiesTheBlocksOfASentChange)
{
    // Unlike a created review, this has no job to poll: the reply to the one call already holds
    // the judged blocks. The two hunks are those of the local folder's test, and they have to be
    // judged the same way here.
    v1::ClassifyChangesRequest request;
    request.set_unified_diff("diff --git a/totals.go b/totals.go\n"
                             "--- a/totals.go\n+++ b/totals.go\n"
                             "@@ -1,2 +1,2 @@\n-\tsum := 0.0\n+    sum := 0.0\n \n"
                             "@@ -10 +10 @@ func Total\n-\treturn sum\n+\treturn sum + tax\n");
    const auto classified = call<v1::ClassifyChangesResponse>("ReviewService", "ClassifyChanges", request);
    ASSERT_EQ(classified.files_size(), 1);
    ASSERT_EQ(classified.files(0).blocks_size(), 2);
    EXPECT_EQ(classified.files(0).blocks(0).judgment().category(), v1::CATEGORY_MECHANICAL_ONLY);
    EXPECT_EQ(classified.files(0).blocks(1).judgment().category(), v1::CATEGORY_BUSINESS_BEHAVIOR);
    // The summary has to agree with the blocks: the mechanical one is collapsed, the change of
    // behaviour stays visible.
    EXPECT_EQ(classified.summary().collapsed_blocks(), 1);
    EXPECT_EQ(classified.summary().visible_blocks(), 1);
    EXPECT_TRUE(classified.message().empty());
}

// The files the client counts as analysable are the ones classified: a binary, a file over the size
// limit, a language the classifier does not read and a file whose texts were left out come back
// unclassified with their reason, and the summary counts them apart.
TEST_F(FakeServerProgram, ClassifiesOnlyTheFilesTheClientSentForAnalysis)
{
    // Makes the same one-line change for any path, so that the files differ only in their name and
    // in what the request says about them. A different result then comes from those alone.
    const auto hunk = [](const std::string &path) {
        return "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path
               + "\n@@ -1 +1 @@\n-const total = 1;\n+const total = 2;\n";
    };
    // One file as the client sends it, and the reason expected back. An unspecified reason means
    // that the file was analysed.
    struct Sent
    {
        std::string path;
        bool binary;
        qint64 size;
        bool texts;
        v1::NotAnalyzedReason reason;
    };
    // Three of the files each miss the analysis for a reason of their own: one is too large, one
    // is in a language the classifier does not read, and the last is small and readable but came
    // without its texts. No texts are sent for these three; the reason is told by the size, then
    // the name.
    const std::vector<Sent> sent = {
        {"src/total.ts", false, 40, true, v1::NOT_ANALYZED_REASON_UNSPECIFIED},
        {"src/view.jsx", false, 40, true, v1::NOT_ANALYZED_REASON_UNSPECIFIED},
        {"src/huge.ts", false, 2'000'000, false, v1::NOT_ANALYZED_REASON_TOO_LARGE},
        {"server/total.go", false, 40, false, v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE},
        {"src/late.ts", false, 40, false, v1::NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT},
    };
    v1::ClassifyChangesRequest request;
    std::string diff;
    for (const Sent &file : sent) {
        diff += hunk(file.path);
        v1::EnvelopeFile *envelope = request.add_files();
        envelope->set_path(file.path);
        envelope->set_binary(file.binary);
        envelope->set_size_bytes(file.size);
        if (file.texts) {
            envelope->set_old_text("const total = 1;\n");
            envelope->set_new_text("const total = 2;\n");
        }
    }
    // The image is in the diff and in the list of files but has no hunk. It does not come back as
    // a file: six are sent and five are expected below, the ones in the table.
    diff += "diff --git a/logo.png b/logo.png\nBinary files a/logo.png and b/logo.png differ\n";
    request.add_files()->set_path("logo.png");
    request.mutable_files(request.files_size() - 1)->set_binary(true);
    request.set_unified_diff(diff);

    const auto classified = call<v1::ClassifyChangesResponse>("ReviewService", "ClassifyChanges", request);
    ASSERT_EQ(classified.files_size(), int(sent.size()));
    for (int i = 0; i < classified.files_size(); ++i) {
        const v1::ReviewFile &file = classified.files(i);
        // The answer is matched to the table by position, so the files have to come back in the
        // order of the diff.
        EXPECT_EQ(file.path(), sent[size_t(i)].path);
        EXPECT_EQ(file.not_analyzed(), sent[size_t(i)].reason) << file.path();
        ASSERT_EQ(file.blocks_size(), 1) << file.path();
        // A file left out of the analysis still returns its block, so the change can be shown;
        // only the judgment is missing.
        EXPECT_EQ(file.blocks(0).has_judgment(), sent[size_t(i)].reason == v1::NOT_ANALYZED_REASON_UNSPECIFIED) << file.path();
    }
    // Two analysed and three not make the five returned files; the image is in neither number.
    EXPECT_EQ(classified.summary().analyzed_files(), 2);
    EXPECT_EQ(classified.summary().not_analyzed_files(), 3);
}

// The advice depends on what the request tells: without a worktree the first step is to prepare
// one, with commits in a worktree it is the review, and after a review it is the fix. The same
// request grows from call to call, since the client sends the ticket's whole state each time.
TEST_F(FakeServerProgram, AdvisesTheNextTicketStepAlongTheUsualRoad)
{
    v1::SuggestTicketActionsRequest fresh;
    fresh.set_ticket("ACME-101: Checkout fails");
    for (const v1::TicketAction action : {v1::TICKET_ACTION_PREPARE_WORKTREES, v1::TICKET_ACTION_INVESTIGATE,
                                          v1::TICKET_ACTION_IMPLEMENT, v1::TICKET_ACTION_COMMENT})
        fresh.add_allowed(action);
    const auto start = call<v1::SuggestTicketActionsResponse>("ReviewService", "SuggestTicketActions", fresh);
    EXPECT_EQ(start.next(), v1::TICKET_ACTION_PREPARE_WORKTREES);
    EXPECT_EQ(start.comment_kind(), v1::TICKET_COMMENT_KIND_QUESTION);

    // Keeps the ticket's text from the first request and replaces just the list of allowed steps.
    v1::SuggestTicketActionsRequest changed = fresh;
    changed.clear_allowed();
    for (const v1::TicketAction action : {v1::TICKET_ACTION_IMPLEMENT, v1::TICKET_ACTION_REVIEW, v1::TICKET_ACTION_FIX})
        changed.add_allowed(action);
    v1::TicketWorktreeState *worktree = changed.add_worktrees();
    worktree->set_repository("checkout");
    // Commits ahead stand for work already done, so the advice moves past implementing, though
    // that step is still allowed.
    worktree->set_commits_ahead(2);
    const auto implemented = call<v1::SuggestTicketActionsResponse>("ReviewService", "SuggestTicketActions", changed);
    EXPECT_EQ(implemented.next(), v1::TICKET_ACTION_REVIEW);
    changed.add_ran(v1::TICKET_ACTION_REVIEW);
    const auto reviewed = call<v1::SuggestTicketActionsResponse>("ReviewService", "SuggestTicketActions", changed);
    EXPECT_EQ(reviewed.next(), v1::TICKET_ACTION_FIX);
    // The answer may rate several steps, but none outside the three that the client allowed in
    // this request.
    for (const v1::TicketActionAnswer &answer : reviewed.actions())
        EXPECT_TRUE(answer.action() == v1::TICKET_ACTION_FIX || answer.action() == v1::TICKET_ACTION_REVIEW
                    || answer.action() == v1::TICKET_ACTION_IMPLEMENT)
            << answer.action();
}

// A server started in the background has its input closed from the start; it serves until it is stopped.
TEST_F(FakeServerProgram, KeepsServingWithItsInputClosedUntilItIsStopped)
{
    // The request leaves out the parameters of a sign-in, so its status may well be an error. Any
    // status but 0 proves that the server answers.
    const ServerAnswer answer = runTask(fetch(&network, QNetworkRequest(at(QStringLiteral("/web/app/authorize"))), "GET", {}));
    EXPECT_NE(answer.status, 0) << "no answer";
    EXPECT_EQ(server.state(), QProcess::Running);
    // The test has to see the server end within the limit when asked to, which TearDown() does not
    // check. The later TearDown() finds it stopped already.
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(int(eventLimit.count())));
}

// The provider's page of a connect flow sends the browser straight back to Mirelo with a result that the
// server reads once, and the connection it made is listed from then on.
TEST_F(FakeServerProgram, TheProvidersPageSendsTheBrowserBackWithTheFlowsResult)
{
    v1::StartConnectionRequest start;
    start.set_provider(v1::PROVIDER_GITLAB);
    // Names the entry the demo lists as not connected, so the flow connects that one and does not
    // add another.
    start.set_connection_id("c-gitlab");
    start.set_return_uri("mirelo://connections/callback");
    const auto started = call<v1::StartConnectionResponse>("ConnectionService", "StartConnection", start);
    const QUrl page(QString::fromStdString(started.authorize_url()));
    ASSERT_TRUE(page.isValid());

    const ServerAnswer answer = runTask(fetch(&network, QNetworkRequest(page), "GET", {}));
    // The redirect shows up as a 302 only because fetch() does not follow it; the mirelo: address
    // could not be fetched over HTTP anyway.
    EXPECT_EQ(answer.status, 302);
    const QUrl back = answer.location;
    EXPECT_EQ(back.scheme(), "mirelo");
    EXPECT_EQ(back.host(), "connections");
    EXPECT_EQ(QUrlQuery(back).queryItemValue(QStringLiteral("provider")), "gitlab");
    const QString result = QUrlQuery(back).queryItemValue(QStringLiteral("result"));
    ASSERT_FALSE(result.isEmpty());

    v1::GetFlowResultRequest read;
    // The browser brings back only a key. What the flow ended with, the status, account and login,
    // is read from the server under that key.
    read.set_result(result.toStdString());
    const auto outcome = call<v1::GetFlowResultResponse>("ConnectionService", "GetFlowResult", read);
    EXPECT_EQ(outcome.status(), "connected");
    EXPECT_EQ(outcome.provider(), v1::PROVIDER_GITLAB);
    const auto codeHosts = call<v1::ListConnectionsResponse>("ConnectionService", "ListConnections", v1::ListConnectionsRequest());
    // Still two entries, GitLab still second: connecting changes the entry in place.
    ASSERT_EQ(codeHosts.connections_size(), 2);
    EXPECT_EQ(codeHosts.connections(1).state(), v1::CONNECTION_STATE_CONNECTED);
    // The person who connected is linked by the same authorization, as the outcome says.
    EXPECT_EQ(codeHosts.connections(1).link_state(), v1::LINK_STATE_LINKED);
    EXPECT_EQ(codeHosts.connections(1).linked_login(), outcome.login());
    EXPECT_EQ(outcome.login(), "ada-lovelace") << "the login the members page shows";
    EXPECT_EQ(codeHosts.connections(1).connected_by(), "Ada Lovelace");
    EXPECT_EQ(codeHosts.connections(1).account(), "acme-platform");

    // Its repositories count the members who track them, the person among them.
    v1::GetConnectionRequest details;
    details.set_provider(v1::PROVIDER_GITHUB);
    details.set_connection_id("c-github");
    const auto readable = call<v1::GetConnectionResponse>("ConnectionService", "GetConnection", details);
    // Counted so that the loop cannot pass without meeting a tracked repository, for which the
    // check of the members' count is the stricter one. For a tracked repository the number must be
    // at least 1, the person's own; otherwise 0 will do.
    int tracked = 0;
    for (const v1::ConnectionRepository &entry : readable.repositories()) {
        tracked += entry.repository().tracked() ? 1 : 0;
        EXPECT_GE(entry.tracked_by(), entry.repository().tracked() ? 1 : 0) << entry.repository().full_name();
    }
    EXPECT_GT(tracked, 0);

    // Disconnected, a code host is available to connect again.
    v1::DisconnectRequest disconnect;
    disconnect.set_provider(v1::PROVIDER_GITLAB);
    // The id comes from the list read after the flow, so this works whichever id the connection
    // has by then.
    disconnect.set_connection_id(codeHosts.connections(1).id());
    call<v1::DisconnectResponse>("ConnectionService", "Disconnect", disconnect);
    const auto after = call<v1::ListConnectionsResponse>("ConnectionService", "ListConnections", v1::ListConnectionsRequest());
    // Disconnecting does not remove the entry. It returns to the state it had before the flow, and
    // the person's link goes with it.
    ASSERT_EQ(after.connections_size(), 2);
    EXPECT_EQ(after.connections(1).provider(), v1::PROVIDER_GITLAB);
    EXPECT_EQ(after.connections(1).state(), v1::CONNECTION_STATE_NOT_CONNECTED);
    EXPECT_EQ(after.connections(1).link_state(), v1::LINK_STATE_NOT_LINKED);
}

// A flow through the provider's page, as the demo's browser follows it: the outcome it ends with.
v1::GetFlowResultResponse FakeServerProgram::connectThroughThePage(const v1::StartConnectionRequest &start)
{
    // Starts the flow, opens the provider's page as a browser would and reads the outcome under
    // the key in the redirect's query. The outcome is read once here, so a caller works with the
    // returned message and does not ask for it again.
    const auto started = call<v1::StartConnectionResponse>("ConnectionService", "StartConnection", start);
    const ServerAnswer answer =
        runTask(fetch(&network, QNetworkRequest(QUrl(QString::fromStdString(started.authorize_url()))), "GET", {}));
    v1::GetFlowResultRequest read;
    read.set_result(QUrlQuery(answer.location).queryItemValue(QStringLiteral("result")).toStdString());
    return call<v1::GetFlowResultResponse>("ConnectionService", "GetFlowResult", read);
}

// A connection added in the demo names the account the provider's page connected, as the provider
// names it, and the person who connected it by name.
TEST_F(FakeServerProgram, AConnectionAddedInTheDemoNamesItsAccountAndItsPerson)
{
    v1::StartConnectionRequest start;
    start.set_provider(v1::PROVIDER_NOTION);
    // Asks for a further connection and names no existing one. The demo starts with one Notion
    // connection, so the list below holds two, the new one last.
    start.set_add(true);
    start.set_return_uri("mirelo://connections/callback");
    const v1::GetFlowResultResponse outcome = connectThroughThePage(start);
    EXPECT_EQ(outcome.status(), "connected");
    EXPECT_EQ(outcome.account(), "Acme Design");
    const auto knowledge = call<v1::ListKnowledgeConnectionsResponse>("KnowledgeService", "ListKnowledgeConnections",
                                                                      v1::ListKnowledgeConnectionsRequest());
    ASSERT_EQ(knowledge.connections_size(), 2);
    EXPECT_EQ(knowledge.connections(1).account(), "Acme Design");
    EXPECT_EQ(knowledge.connections(1).connected_by(), "Ada Lovelace");
    EXPECT_EQ(knowledge.connections(1).linked_login(), "ada-lovelace");
}

// A pull request that the stand-in `gh` opens is GitHub's: the repository's list shows it, and its count.
TEST_F(FakeServerProgram, APullRequestOpenedThroughGhIsListedWithItsRepository)
{
    const QJsonObject create{
        {"arguments", QJsonArray{"pr", "create", "--repo", "acme/web-app", "--head", "acme-131", "--base", "main",
                                 "--title", "ACME-131: Round invoice totals"}},
        {"head", "4f1c0de"},
        {"body", "Rounds each line."},
    };
    QNetworkRequest gh(at(QStringLiteral("/demo/gh")));
    gh.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const ServerAnswer answer = runTask(fetch(&network, gh, "POST", QJsonDocument(create).toJson()));
    // Success is told by the exit code in the answer, as for a command line tool. A body that is
    // not JSON has no such value and fails here too, with its text in the message.
    ASSERT_EQ(QJsonDocument::fromJson(answer.body).object().value("exit"), 0) << answer.body.toStdString();

    v1::ListPullRequestsRequest asked;
    asked.set_provider(v1::PROVIDER_GITHUB);
    asked.set_repository_id("r-web");
    const auto open = call<v1::ListPullRequestsResponse>("ConnectionService", "ListPullRequests", asked);
    std::vector<int> numbers;
    for (const v1::PullRequest &pr : open.pull_requests())
        numbers.push_back(pr.number());
    // The repository starts with 1187 and 1190, and the opened pull request follows as 1201. The
    // preview further down asks for it by this number.
    EXPECT_EQ(numbers, (std::vector<int>{1187, 1190, 1201}));
    EXPECT_EQ(open.pull_requests(2).author(), "ada-lovelace");
    const auto tracked = call<v1::ListTrackedResponse>("ConnectionService", "ListTracked", v1::ListTrackedRequest());
    for (const v1::TrackedRepository &entry : tracked.repositories()) {
        if (entry.repository().id() == "r-web") {
            // The count in the tracked list has to follow the opened pull request: two before,
            // three now.
            EXPECT_EQ(entry.open_pull_requests(), 3);
        }
    }

    // It can be reviewed as GitHub's own are: its preview names it.
    v1::PreviewPullRequestReviewRequest preview;
    preview.set_provider(v1::PROVIDER_GITHUB);
    preview.set_repository_id("r-web");
    preview.set_number(1201);
    const auto previewed = call<v1::PreviewPullRequestReviewResponse>("ReviewService", "PreviewPullRequestReview", preview);
    EXPECT_EQ(previewed.title(), "ACME-131: Round invoice totals");
    EXPECT_EQ(previewed.repository(), "acme/web-app");
    EXPECT_EQ(previewed.head_ref(), "acme-131");
    EXPECT_EQ(previewed.base_ref(), "main");
    EXPECT_GT(previewed.files_size(), 0);
}

// The files read in a review are the same in the lists and on its page, and a file marked on the page
// counts in the lists.
TEST_F(FakeServerProgram, AReviewsReadFilesAgreeBetweenItsListsAndItsPage)
{
    // Reads the number from the review list, afresh at each call. A review that is not listed
    // gives -1, which cannot be mistaken for one with no file read.
    const auto filesReadInTheList = [this](const std::string &id) {
        const auto listed = call<v1::ListReviewsResponse>("ReviewService", "ListReviews", v1::ListReviewsRequest());
        for (const v1::Review &review : listed.reviews()) {
            if (review.id() == id)
                return review.summary().files_read();
        }
        return -1;
    };
    v1::GetReviewRequest get;
    get.set_review_id("rv-1");
    const v1::Review review = call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
    // Three files are needed because the third is marked below. It has to be one that is still
    // unread: marking the file already read would leave the count at 1 and not bring it to 2.
    ASSERT_EQ(review.files_size(), 3);
    v1::GetReadingStateRequest reading;
    reading.set_review_id("rv-1");
    // The reading state is kept per revision, so both the question and the mark name the revision
    // that the page shows.
    reading.set_revision_id(review.revision_id());
    const auto state = call<v1::GetReadingStateResponse>("ReviewService", "GetReadingState", reading);
    EXPECT_EQ(state.read_files_size(), 1);
    EXPECT_EQ(filesReadInTheList("rv-1"), state.read_files_size());

    v1::UpdateReadingStateRequest mark;
    mark.set_review_id("rv-1");
    mark.set_revision_id(review.revision_id());
    v1::FileRead *file = mark.add_files();
    file->set_path(review.files(2).path());
    file->set_read(true);
    call<v1::UpdateReadingStateResponse>("ReviewService", "UpdateReadingState", mark);
    EXPECT_EQ(call<v1::GetReadingStateResponse>("ReviewService", "GetReadingState", reading).read_files_size(), 2);
    // Only the page's call marked the file; the list has to count it without a call of its own.
    EXPECT_EQ(filesReadInTheList("rv-1"), 2);
}

// The ledger's pull request moved on since its newest revision: asking for its analysis again makes a new
// revision at the pull request's head, whose job the polls carry through its steps to the end, and the
// head check then names that revision, from whichever revision the client shows.
TEST_F(FakeServerProgram, AnalysingAMovedPullRequestAgainMakesARevisionAtItsHead)
{
    // An empty revision asks for the newest one, which is how the test learns where the review
    // stands at the start.
    const auto reviewAt = [this](const std::string &revision) {
        v1::GetReviewRequest get;
        get.set_review_id("rv-3");
        get.set_revision_id(revision);
        return call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
    };
    // Asks where the pull request is now, as seen from the revision the client shows: the distance
    // in commits depends on that revision, the head does not.
    const auto headFrom = [this](const std::string &revision) {
        v1::GetPullRequestHeadRequest check;
        check.set_review_id("rv-3");
        check.set_revision_id(revision);
        return call<v1::GetPullRequestHeadResponse>("ReviewService", "GetPullRequestHead", check);
    };
    // Counts the blocks judged at the revision shown: none while its job waits, and as many as the
    // job's total once it is complete.
    const auto judged = [](const v1::Review &review) {
        int blocks = 0;
        for (const v1::ReviewFile &file : review.files())
            blocks += int(std::ranges::count_if(file.blocks(), [](const v1::Block &block) { return block.has_judgment(); }));
        return blocks;
    };
    const v1::Review before = reviewAt({});
    ASSERT_EQ(before.revisions_size(), 2);
    const std::string newest = before.revision_id();
    // Revisions are listed newest first, so of two the second is the original one.
    const std::string first = before.revisions(1).id();
    struct Check
    {
        std::string revision;
        int commitsAhead;
    };
    // The head lies two commits past the newest revision and three past the first, so the server
    // has to measure from the revision named and not from the newest.
    for (const Check &check : {Check{newest, 2}, Check{first, 3}}) {
        SCOPED_TRACE(check.revision);
        const auto head = headFrom(check.revision);
        EXPECT_TRUE(head.open());
        EXPECT_EQ(head.head_sha().substr(0, 7), "5a6b7c8");
        EXPECT_EQ(head.commits_ahead(), check.commitsAhead);
        // No revision is at that head yet: the client offers to analyse it.
        EXPECT_EQ(head.head_revision_id(), "");
    }
    // GitHub's list stands the pull request at that head too.
    v1::ListPullRequestsRequest asked;
    asked.set_provider(v1::PROVIDER_GITHUB);
    asked.set_repository_id("r-ledger");
    const auto open = call<v1::ListPullRequestsResponse>("ConnectionService", "ListPullRequests", asked);
    ASSERT_EQ(open.pull_requests_size(), 1);
    EXPECT_EQ(open.pull_requests(0).head_sha(), headFrom(newest).head_sha());

    v1::ReanalyzeReviewRequest reanalyze;
    reanalyze.set_review_id("rv-3");
    const auto again = call<v1::ReanalyzeReviewResponse>("ReviewService", "ReanalyzeReview", reanalyze);
    // A new revision with a job of its own: the finished analysis of the earlier revision is kept,
    // not overwritten.
    EXPECT_NE(again.revision_id(), newest);
    EXPECT_NE(again.job_id(), before.latest_job().id());
    // Asked twice while it runs, the server keeps the one analysis.
    const auto twice = call<v1::ReanalyzeReviewResponse>("ReviewService", "ReanalyzeReview", reanalyze);
    EXPECT_EQ(twice.revision_id(), again.revision_id());
    EXPECT_EQ(twice.job_id(), again.job_id());

    const v1::Review running = reviewAt(again.revision_id());
    EXPECT_EQ(running.revision_id(), again.revision_id());
    EXPECT_EQ(running.head_sha(), headFrom(newest).head_sha());
    ASSERT_EQ(running.revisions_size(), 3);
    EXPECT_EQ(running.revisions(0).id(), again.revision_id());
    EXPECT_EQ(running.latest_job().id(), again.job_id());
    // These checks have to come before the polls, since it is polling that moves the job on: after
    // one poll it is no longer queued.
    EXPECT_EQ(running.latest_job().state(), v1::JOB_STATE_QUEUED);
    EXPECT_EQ(judged(running), 0);
    const auto listed = call<v1::ListReviewsResponse>("ReviewService", "ListReviews", v1::ListReviewsRequest());
    // The list has to name the new job as well, so that it and the review's page do not disagree
    // while the analysis runs.
    const auto entry = std::ranges::find(listed.reviews(), std::string("rv-3"), [](const v1::Review &r) { return r.id(); });
    ASSERT_NE(entry, listed.reviews().end());
    EXPECT_EQ(entry->latest_job().id(), again.job_id());

    v1::GetJobRequest poll;
    poll.set_job_id(again.job_id());
    std::vector<v1::JobState> states;
    int done = 0;
    v1::Job job;
    for (int polls = 0; polls < 20 && job.state() != v1::JOB_STATE_COMPLETE; ++polls) {
        job = call<v1::GetJobResponse>("ReviewService", "GetJob", poll).job();
        // The number of finished blocks may stand still between two polls but must not fall, or a
        // progress bar would run backwards.
        EXPECT_GE(job.blocks_done(), done);
        done = job.blocks_done();
        // Notes a state only when it changes, so the number of polls spent in one state does not
        // matter: preparing, analysing, analysing, complete gives three entries.
        if (states.empty() || states.back() != job.state())
            states.push_back(job.state());
    }
    // Queued is missing because the first poll already reports the job as preparing.
    EXPECT_EQ(states, (std::vector<v1::JobState>{v1::JOB_STATE_PREPARING, v1::JOB_STATE_ANALYZING, v1::JOB_STATE_COMPLETE}));
    EXPECT_EQ(job.blocks_done(), job.blocks_total());
    // Without this, an analysis of nothing would pass as complete with 0 of 0 blocks.
    EXPECT_GT(job.blocks_total(), 0);
    const v1::Review analysed = reviewAt(again.revision_id());
    EXPECT_EQ(analysed.revisions(0).job().state(), v1::JOB_STATE_COMPLETE);
    EXPECT_EQ(judged(analysed), job.blocks_total());

    // The head itself did not move: the older revisions are as far behind as before and the new
    // one is level with it. What has changed is that each answer now names the revision at the
    // head, so a client can open that one and need not offer an analysis.
    for (const Check &check : {Check{again.revision_id(), 0}, Check{newest, 2}, Check{first, 3}}) {
        SCOPED_TRACE(check.revision);
        const auto head = headFrom(check.revision);
        EXPECT_EQ(head.head_sha(), analysed.head_sha());
        EXPECT_EQ(head.commits_ahead(), check.commitsAhead);
        EXPECT_EQ(head.head_revision_id(), again.revision_id());
    }
}

// A revision's analysis ended when the revision was made, so that the review's date and its revisions'
// agree; two revisions compared list just the files whose code differs between their heads.
TEST_F(FakeServerProgram, AReviewsRevisionsAgreeWithItsDateAndTheirComparison)
{
    // The review still analysing finishes first.
    v1::GetJobRequest poll;
    poll.set_job_id("job-rv-2");
    v1::JobState state = v1::JOB_STATE_ANALYZING;
    // Polling is what brings the demo's running job to its end; the loop below expects a complete
    // job on every revision. The starting value only lets the loop begin, and the limit ends it if
    // the job stays unfinished.
    for (int polls = 0; polls < 20 && state != v1::JOB_STATE_COMPLETE; ++polls)
        state = call<v1::GetJobResponse>("ReviewService", "GetJob", poll).job().state();
    ASSERT_EQ(state, v1::JOB_STATE_COMPLETE);
    for (const char *id : {"rv-1", "rv-2", "rv-3"}) {
        SCOPED_TRACE(id);
        v1::GetReviewRequest get;
        // The request is made anew for each review. The inner loop sets a revision on it, and a
        // request carried over would ask the next review for a revision of the last one.
        get.set_review_id(id);
        const v1::Review newest = call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
        ASSERT_EQ(newest.revisions_size(), 2);
        for (const v1::Revision &revision : newest.revisions()) {
            SCOPED_TRACE(revision.id());
            get.set_revision_id(revision.id());
            const v1::Review shown = call<v1::GetReviewResponse>("ReviewService", "GetReview", get).review();
            // Asserted first: if the server answered with another revision, comparing the heads
            // would say nothing about this one.
            ASSERT_EQ(shown.revision_id(), revision.id());
            EXPECT_EQ(shown.head_sha(), revision.head_sha());
            EXPECT_EQ(revision.job().state(), v1::JOB_STATE_COMPLETE);
            EXPECT_TRUE(revision.job().has_updated_at());
            EXPECT_EQ(revision.job().updated_at().seconds(), revision.created_at().seconds());
            EXPECT_GE(revision.created_at().seconds(), newest.created_at().seconds());
        }
        // The review's latest job is the one of its first listed revision, so the date shown for
        // the review is that revision's.
        EXPECT_EQ(newest.latest_job().updated_at().seconds(), newest.revisions(0).created_at().seconds());

        v1::CompareRevisionsRequest compare;
        compare.set_review_id(id);
        // From the older to the newer: the list starts with the newest, so index 1 is the start of
        // the comparison and index 0 its end.
        compare.set_from_revision_id(newest.revisions(1).id());
        compare.set_to_revision_id(newest.revisions(0).id());
        const auto compared = call<v1::CompareRevisionsResponse>("ReviewService", "CompareRevisions", compare);
        EXPECT_EQ(compared.from().revision().id(), compare.from_revision_id());
        EXPECT_EQ(compared.to().revision().id(), compare.to_revision_id());
        std::vector<std::string> inTheDiff;
        for (const QString &line : QString::fromStdString(compared.unified_diff()).split(u'\n')) {
            // Takes the paths from the diff's own headers. The prefix "+++ b/" is six characters
            // long, and what follows it is the path.
            if (line.startsWith(QStringLiteral("+++ b/")))
                inTheDiff.push_back(line.mid(6).toStdString());
        }
        std::vector<std::string> listed;
        for (const v1::CompareFile &file : compared.files())
            listed.push_back(file.path());
        // The list of files and the diff have to name the same files in the same order. The size
        // is checked as well, since two empty lists would also be equal.
        EXPECT_EQ(listed, inTheDiff);
        EXPECT_EQ(listed.size(), 1U);
    }
}

// Each person sees only the repositories they read at GitHub, as their access rows say, with their
// pull requests' reviews, and their own reading of those: Alan lost the billing service, Katherine has
// not linked GitHub and reads none.
TEST_F(FakeServerProgram, EachPersonSeesTheRepositoriesAndReviewsTheyReadWithTheirOwnReading)
{
    using Names = std::set<std::string>;
    // What one person is expected to see. In the map of files read, a review with 0 is visible but
    // unread, while a review that is not in the map must not be listed for that person at all.
    struct Case {
        QString person;
        Names readable;
        Names tracked;
        std::map<std::string, int> filesRead; // by review
        Names ticketRepositories;
    };
    const Names everything{"acme/billing-service", "acme/web-app",         "acme/ledger",        "acme/infrastructure",
                           "acme/docs-site",       "acme/mobile-app",      "acme/legacy-monolith"};
    Names allButBilling = everything;
    allButBilling.erase("acme/billing-service");
    // The first two people read the same repositories but differ in the files they have read,
    // which shows that the reading is kept per person. The third lost one repository, and with it
    // go its entry in the tracked list, the review rv-1 and its part in the ticket's work. The
    // last sees nothing, and gets empty lists rather than errors.
    const Case cases[] = {
        {QStringLiteral("ada@example.com"), everything, {"acme/billing-service", "acme/web-app", "acme/ledger"},
         {{"rv-1", 1}, {"rv-2", 0}, {"rv-3", 2}}, {"acme/billing-service", "acme/web-app"}},
        {QStringLiteral("grace@example.com"), everything, {"acme/billing-service", "acme/web-app", "acme/ledger"},
         {{"rv-1", 3}, {"rv-2", 0}, {"rv-3", 0}}, {"acme/billing-service", "acme/web-app"}},
        {QStringLiteral("alan@example.com"), allButBilling, {"acme/web-app", "acme/ledger"}, {{"rv-2", 0}, {"rv-3", 1}},
         {"acme/web-app"}},
        {QStringLiteral("katherine@example.com"), {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.person.toStdString());
        TearDown();
        // The person is chosen when the server starts, so every case needs a server of its own.
        start({QStringLiteral("--person"), c.person});
        v1::ListRepositoriesRequest github;
        github.set_provider(v1::PROVIDER_GITHUB);
        const auto listed = call<v1::ListRepositoriesResponse>("ConnectionService", "ListRepositories", github);
        Names readable;
        for (const v1::Repository &repository : listed.repositories())
            readable.insert(repository.full_name());
        EXPECT_EQ(readable, c.readable);
        const auto trackList = call<v1::ListTrackedResponse>("ConnectionService", "ListTracked", v1::ListTrackedRequest());
        Names tracked;
        for (const v1::TrackedRepository &entry : trackList.repositories())
            tracked.insert(entry.repository().full_name());
        EXPECT_EQ(tracked, c.tracked);
        const auto reviews = call<v1::ListReviewsResponse>("ReviewService", "ListReviews", v1::ListReviewsRequest());
        std::map<std::string, int> filesRead;
        for (const v1::Review &review : reviews.reviews())
            filesRead[review.id()] = review.summary().files_read();
        EXPECT_EQ(filesRead, c.filesRead);
        v1::ListTicketRepositoriesRequest ticket;
        ticket.set_key("ACME-142");
        const auto ticketWork = call<v1::ListTicketRepositoriesResponse>("TicketService", "ListTicketRepositories", ticket);
        Names ticketRepositories;
        for (const v1::TicketRepository &found : ticketWork.repositories())
            ticketRepositories.insert(found.repository().full_name());
        EXPECT_EQ(ticketRepositories, c.ticketRepositories);
    }
}

// The demo can be tried as each of its people: a member may not connect providers and sees their own
// links; someone outside the demo is refused at the start.
TEST_F(FakeServerProgram, ServesTheWorldAsTheMemberItSignsIn)
{
    TearDown();
    start({QStringLiteral("--person"), QStringLiteral("alan@example.com")});
    const auto codeHosts = call<v1::ListConnectionsResponse>("ConnectionService", "ListConnections", v1::ListConnectionsRequest());
    // The default person may manage connections, as the list test shows; a plain member may not,
    // though the same connections are listed.
    EXPECT_FALSE(codeHosts.can_manage());
    ASSERT_GE(codeHosts.connections_size(), 1);
    // The link is the member's own, while the connection still names the person who made it: the
    // two must not be mixed up.
    EXPECT_EQ(codeHosts.connections(0).linked_login(), "alan-turing");
    EXPECT_EQ(codeHosts.connections(0).connected_by(), "Ada Lovelace");

    TearDown();
    start({QStringLiteral("--person"), QStringLiteral("katherine@example.com")});
    const auto unlinked = call<v1::ListConnectionsResponse>("ConnectionService", "ListConnections", v1::ListConnectionsRequest());
    ASSERT_GE(unlinked.connections_size(), 1);
    EXPECT_EQ(unlinked.connections(0).link_state(), v1::LINK_STATE_NOT_LINKED);

    TearDown();
    // A process of its own, because start() waits for a printed address and this server is to end
    // without one.
    QProcess outsider;
    // The opposite of start(): here the error output is kept for the test to read, and the
    // standard output is passed through.
    outsider.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    outsider.start(QStringLiteral(MIRELO_FAKE_SERVER), {QStringLiteral("--person"), QStringLiteral("eve@example.com")});
    ASSERT_TRUE(outsider.waitForFinished(int(eventLimit.count())));
    EXPECT_EQ(outsider.exitCode(), 2);
    EXPECT_TRUE(outsider.readAllStandardError().contains("eve@example.com is none of the demo's people"));
    // Ends as SetUp() left things, with a server running for TearDown() to stop.
    start({});
}

} // namespace

// The Jira list gains a ticket with every reading after its first, and the newcomer's page reads.
TEST_F(FakeServerProgram, AJiraListGainsATicketAtEachLaterReading)
{
    v1::SearchTicketsRequest search;
    search.set_connection_id("c-jira");
    search.mutable_filter()->set_board_id(1);
    search.mutable_filter()->set_sprint_id(11);
    // Each call counts as a reading and so can change what the next one returns. The results are
    // kept in variables for that reason; an extra call, even in a message, would shift the test.
    const auto keys = [&] {
        std::vector<std::string> read;
        const auto found = call<v1::SearchTicketsResponse>("TicketService", "SearchTickets", search);
        for (const v1::Ticket &ticket : found.tickets())
            read.push_back(ticket.key());
        return read;
    };
    const std::vector<std::string> first = keys();
    EXPECT_EQ(first, (std::vector<std::string>{"ACME-142", "ACME-131", "ACME-120"}));
    std::vector<std::string> second = first;
    // The newcomer comes after the tickets already shown, whose order does not change.
    second.push_back("ACME-150");
    EXPECT_EQ(keys(), second);

    v1::GetTicketRequest get;
    get.set_connection_id("c-jira");
    get.set_key("ACME-150");
    // Found through a search, the ticket must also open by its key: a client follows the list to
    // the page.
    EXPECT_EQ(call<v1::GetTicketResponse>("TicketService", "GetTicket", get).ticket().ticket().summary(),
              "Refunds to expired cards bounce");
}

// The demo's other device: it paces the computer so that a person sees each sync, follows the session
// whose chain runs, and stops that chain when its page's button is pressed, until the computer answers.
TEST_F(FakeServerProgram, AdasPhoneFollowsTheRunningChainAndStopsItFromItsPage)
{
    // The computer's side of the talk, kept in one message that grows during the test. Each sync
    // sends it whole, so what is added once, such as the transcript, goes along with every later
    // sync.
    v1::SyncDeviceRequest sync;
    v1::Device *device = sync.mutable_device();
    device->set_name("Ada's laptop");
    device->set_remote_control(true);
    v1::DeviceSession *idle = device->add_sessions();
    idle->set_id("a-1");
    // The angle brackets are there for the page: they must appear as text and not act as markup.
    idle->set_title("Tidy <the> API");
    // Points into the request itself and is used again near the end. The message keeps its
    // sessions at fixed places, so the pointer stays good as long as none of them is removed.
    v1::DeviceSession *chained = device->add_sessions();
    chained->set_id("t-2");
    chained->set_ticket_key("ACME-154");
    chained->set_title("Refunds bounce");
    chained->set_step("Investigate");
    chained->mutable_chain()->set_name("Look twice");
    chained->mutable_chain()->set_running(true);
    v1::DeviceChainStep *step = chained->mutable_chain()->add_steps();
    step->set_name("Investigate");
    step->set_state(v1::DEVICE_STEP_STATE_RUNNING);
    const auto syncDevice = [&] { return call<v1::SyncDeviceResponse>("DeviceService", "SyncDevice", sync); };

    const v1::SyncDeviceResponse first = syncDevice();
    EXPECT_EQ(first.next_sync_seconds(), DemoPhone::syncSeconds);
    // Of the two sessions only the one with a running chain is watched; the idle one has none.
    ASSERT_EQ(first.watched_size(), 1);
    EXPECT_EQ(first.watched(0).session_id(), "t-2");
    EXPECT_EQ(first.watched(0).version(), "") << "it holds no transcript yet";
    EXPECT_EQ(first.commands_size(), 0);

    const auto screen = [&] {
        const ServerAnswer page = runTask(fetch(&network, QNetworkRequest(at(QString::fromLatin1(DemoPhone::pagePath))), "GET", {}));
        EXPECT_EQ(page.status, 200);
        return QString::fromUtf8(page.body);
    };
    const QString shown = screen();
    EXPECT_TRUE(shown.contains(QStringLiteral("Refunds bounce")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Step: Investigate")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Chain Look twice")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Tidy &lt;the&gt; API"))) << "the computer's texts are shown as text";
    EXPECT_TRUE(shown.contains(QStringLiteral("Stop After This Step")));

    QNetworkRequest press(at(QString::fromLatin1(DemoPhone::stopPath)));
    press.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // What the page's button sends when pressed: a form that names the session whose chain is to
    // stop.
    const ServerAnswer pressed = runTask(fetch(&network, press, "POST", "session=t-2"));
    // With 303 the browser fetches the page anew with GET, so that reloading it does not press the
    // button again.
    EXPECT_EQ(pressed.status, 303);
    EXPECT_EQ(pressed.location.path(), QString::fromLatin1(DemoPhone::pagePath));

    // Listed until the computer's result comes back, as the device service does; then shown.
    v1::DeviceTranscript *transcript = sync.add_transcripts();
    transcript->set_session_id("t-2");
    transcript->set_version("v1");
    std::string stopID;
    // Two syncs without a result in between: the command must be there both times, because a
    // computer that missed the first answer still has to get it. The same answers now name the
    // transcript's version, so the computer can tell that it has arrived.
    for (int listed = 0; listed < 2; ++listed) {
        const v1::SyncDeviceResponse answer = syncDevice();
        ASSERT_EQ(answer.commands_size(), 1);
        stopID = answer.commands(0).id();
        EXPECT_EQ(answer.commands(0).session_id(), "t-2");
        EXPECT_EQ(answer.commands(0).kind(), v1::DEVICE_COMMAND_KIND_STOP_CHAIN);
        EXPECT_EQ(answer.watched(0).version(), "v1");
    }
    v1::DeviceCommandResult *result = sync.add_results();
    // The result is matched to its command by the id from the sync's answer. Together with the
    // chain now reported as stopping, it is what takes the command off the list.
    result->set_command_id(stopID);
    result->set_ok(true);
    chained->mutable_chain()->set_stops_after_current(true);
    EXPECT_EQ(syncDevice().commands_size(), 0);
    const QString after = screen();
    EXPECT_TRUE(after.contains(QStringLiteral("The chain stops after this step.")));
    // Once the chain is set to stop, the page offers no button for it any more; the check above
    // found the button under the same words.
    EXPECT_FALSE(after.contains(QStringLiteral("Stop After This Step")));
    EXPECT_TRUE(after.contains(QStringLiteral(": done")));
}
