// The demo's roads from a ticket to its pull request, walked with the demo's own parts: the demo server
// program and its `gh`, the stand-in agents found through the demo's login shell, and a clone whose
// origin reads as the demo's GitHub repository while its pushes go to a bare repository here. And the
// road of a local review, from the folder's change through the analysis to a saved correction.
#include "e2e/DemoLocalRuns.h"
#include "e2e/DemoStandIns.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "agents/AgentCommand.h"
#include "agents/AgentDiscovery.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/sessions/RemoteAgentSession.h"
#include "core/UserDefaults.h"
#include "git/WorktreeSetupStore.h"
#include "review/FolderReview.h"
#include "review/ReviewSession.h"
#include "tickets/TicketPullRequests.h"
#include "tickets/views/TicketBrief.h"
#include "tickets/TicketPushPlan.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStepPrompts.h"
#include "tickets/TicketWorktreeFacts.h"
#include "tickets/workflow/WorktreePreparations.h"

#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/LoopbackHttpServer.h"
#include "support/MemorySecretStore.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

namespace {

using Check = TicketPullRequest::Check;

const TicketRef ticket{QStringLiteral("c-jira"), QStringLiteral("ACME-7")};
const QString branch = QStringLiteral("feature/ACME-7");

// Trimmed, so a one-line answer such as a hash compares directly with another. Status output is
// only tested for being empty, so losing its outer spaces does no harm.
QString git(const QString &folder, const QStringList &arguments)
{
    return GitRepoBuilder::runGit(folder, arguments).trimmed();
}

// A file that cannot be opened reads as an empty text, so a caller can compare before and after
// even when the file does not exist yet.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sends a GET when the body is null and a POST otherwise; an empty body that is not null still
// posts. The request and the body are taken by value, so the coroutine keeps its own copies while
// it is suspended, but the network manager must outlive the task. The callers take ownership of
// the reply.
QCoro::Task<QNetworkReply *> fetched(QNetworkAccessManager &network, QNetworkRequest request, QByteArray body = {})
{
    // A redirect is handed back instead of followed, because signIn() needs the Location header,
    // whose mirelo: address could not be fetched anyway.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = body.isNull() ? network.get(request) : network.post(request, body);
    co_await qCoro(reply).waitForFinished();
    co_return reply;
}

class DemoRoadsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        server.setProgram(QStringLiteral(MIRELO_FAKE_SERVER));
        // Only the error channel goes to the test's own output; standard output stays readable
        // here, as the address arrives on it.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardInputFile(QProcess::nullDevice());
        // Runs in the child before the server program starts, so it must stay as small as this one
        // call. Linux then sends the server SIGTERM when its parent dies, which covers a test run
        // that crashes before TearDown.
        server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server.start();
        ASSERT_TRUE(server.waitForStarted(int(eventLimit.count()))) << server.errorString().toStdString();
        // Data can arrive before the whole line has, so the wait repeats until there is a full
        // line to read.
        while (!server.canReadLine())
            ASSERT_TRUE(server.waitForReadyRead(int(eventLimit.count()))) << "no address printed";
        const QString address = QString::fromUtf8(server.readLine().trimmed());
        base = QUrl(address);

        const std::expected<QString, QString> written =
            writeDemoStandIns(root.filePath(QStringLiteral("stand-ins")), QStringLiteral(MIRELO_DEMO_STAND_INS), address,
                              QStringLiteral("/bin/sh"));
        ASSERT_TRUE(written) << written.error().toStdString();
        shell = *written;

        // The web app as the demo makes it: its origin names the demo's GitHub, its pushes stay here.
        seed.write(QStringLiteral("checkout.js"), "export const total = (items) => items.length;\n")
            .write(QStringLiteral("AGENTS.md"), demoWebAppInstructions())
            .commit(QStringLiteral("Checkout page"));
        // Two clones in a row: the bare one receives the pushes, and the working one is cloned
        // from it while origin still points there. That leaves origin/main in place locally, so
        // later steps can start from it without fetching.
        bare = root.filePath(QStringLiteral("origin/web-app.git"));
        git(root.path(), {QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--bare"), seed.path(), bare});
        // git runs inside this folder, so the folder has to exist first.
        QDir().mkpath(root.filePath(QStringLiteral("clones")));
        git(root.filePath(QStringLiteral("clones")), {QStringLiteral("clone"), QStringLiteral("--quiet"), bare, QStringLiteral("web-app")});
        clone = root.filePath(QStringLiteral("clones/web-app"));
        // This changes the address that origin shows and fetches from. Without the separate push
        // address set next, pushes would go to GitHub as well.
        git(clone, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                    QStringLiteral("https://github.com/acme/web-app.git")});
        git(clone, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("--push"), QStringLiteral("origin"), bare});
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped at a failed assertion. The wait lets
        // the server finish before the scratch folder is removed.
        server.terminate();
        server.waitForFinished(int(eventLimit.count()));
    }

    // The agents lie in "last" and gh in "first", matching the place each takes in the shell's
    // search path: behind or ahead of the person's own programs.
    QString standIn(const QString &name) const { return root.filePath(QStringLiteral("stand-ins/last/") + name); }

    // One headless turn of a stand-in agent, as Mirelo runs one.
    QString turn(AgentKind kind, const QString &prompt, const QString &folder)
    {
        AgentCommand::Request request;
        request.kind = kind;
        // Named by its full path, so a real agent installed on this computer is not picked up
        // instead.
        request.program = standIn(agentKindRawValue(kind));
        request.shell = shell;
        request.prompt = prompt;
        request.directories = {folder};
        const std::expected<QString, AgentServerError> answer = runTask(AgentCommand::run(std::move(request)));
        // ASSERT cannot be used in a function that returns a value. A failed run is therefore
        // recorded here and the caller goes on with an empty answer.
        EXPECT_TRUE(answer) << (answer ? std::string() : answer.error().message.toStdString());
        return answer.value_or(QString());
    }

    // The stand-in commits the worktree's changes for the target and answers with its item.
    PushItem commit(const QString &worktree, TicketPushTarget target = TicketPushTarget::pullRequest)
    {
        // What the commit prompt tells the agent about the worktree; origin/main is the base that
        // the branch was started from.
        TicketWorktreeFacts facts;
        facts.repository = QStringLiteral("web-app");
        facts.path = worktree;
        facts.base = QStringLiteral("origin/main");
        const std::optional<QList<PushItem>> items =
            PushItem::parse(turn(AgentKind::claude, TicketSteps::commitPrompt(ticket.key, {facts}, target), worktree));
        // One worktree was described, so the answer must hold exactly one item. If it does not,
        // the failure is recorded and an empty item returned, which the tests' own checks then
        // meet.
        EXPECT_TRUE(items && items->size() == 1);
        return items && !items->isEmpty() ? items->first() : PushItem{};
    }

    // Ada signs in through the browser route, as the demo's sign-in button does; none when that fails.
    std::unique_ptr<AccountStore> signIn()
    {
        // Three steps: the authorize page answers with a redirect that carries a code, the code is
        // exchanged for a session token, and an AccountStore is built on that token. This manager
        // serves only the first two and goes away with the call.
        QNetworkAccessManager network;
        QUrl authorize = base;
        authorize.setPath(QStringLiteral("/web/app/authorize"));
        authorize.setQuery(QStringLiteral("redirect_uri=mirelo://auth/callback&state=s-1"));
        std::unique_ptr<QNetworkReply> page(runTask(fetched(network, QNetworkRequest(authorize))));
        const QString code =
            QUrlQuery(page->header(QNetworkRequest::LocationHeader).toUrl()).queryItemValue(QStringLiteral("code"));
        if (code.isEmpty())
            return nullptr;
        QUrl exchange = base;
        exchange.setPath(QStringLiteral("/web/api/app/token"));
        QNetworkRequest asking(exchange);
        asking.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> token(
            runTask(fetched(network, asking, QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson())));
        // A body that is not JSON becomes an empty object, so the check for an empty token covers
        // that case too.
        const QJsonObject signedIn = QJsonDocument::fromJson(token->readAll()).object();
        if (signedIn.value(u"token").toString().isEmpty())
            return nullptr;
        // Stored under the same name as in the app's keyring, and before the account is built on
        // it. The keyring and the defaults belong to the fixture, so the returned account may
        // outlive this call but not the test.
        keyring.items.insert(QStringLiteral("mirelo-session"), signedIn.value(u"token").toString().toUtf8());
        // One server plays both parts: calls go to /rpc and the web side lies below /web/.
        QUrl api = base;
        api.setPath(QStringLiteral("/rpc"));
        QUrl web = base;
        web.setPath(QStringLiteral("/web/"));
        auto account = std::make_unique<AccountStore>(ServerURLs{api, web}, keyring, defaults);
        // The state is set directly, with the workspace id that the server gave. An answer without
        // one would leave the id empty.
        account->setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
                                                  signedIn.value(u"workspace").toObject().value(u"id").toString(),
                                                  QStringLiteral("Acme")}});
        return account;
    }

    // Declared first and so destroyed last: the other members' files and processes live in this
    // folder.
    ScratchDir root;
    QProcess server;
    QUrl base;
    QString shell;
    GitRepoBuilder seed;
    QString bare;
    QString clone;
    MemorySecretStore keyring;
    UserDefaults defaults;
};

} // namespace

TEST_F(DemoRoadsTest, TheDemoShellFindsTheStandInGhFirstAndTheStandInAgentsWhereThePersonHasNone)
{
    // Only the shell is given, so gh has to be found through the search path that the demo's shell
    // sets up.
    TicketPullRequests pullRequests(shell, {});
    const std::optional<QString> gh = runTask(pullRequests.githubCLI());
    ASSERT_TRUE(gh);
    EXPECT_EQ(*gh, root.filePath(QStringLiteral("stand-ins/first/gh")));

    const std::expected<AgentPaths, AgentServerError> found = runTask(discoverLocalAgents(shell));
    ASSERT_TRUE(found) << found.error().message.toStdString();
    // The folders where a person's own agent would usually be. They decide below which of two
    // results to expect.
    const QStringList usual{QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/local/bin"),
                            QDir::home().filePath(QStringLiteral(".local/bin"))};
    for (const AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::opencode}) {
        const QString name = agentKindRawValue(kind);
        ASSERT_TRUE(found->contains(kind)) << name.toStdString();
        // A person's own agent of that name comes first; only where there is none does the stand-in serve.
        if (QStandardPaths::findExecutable(name, usual).isEmpty()) {
            // With an own agent installed the exact path depends on the computer, so then only its
            // presence is checked.
            EXPECT_EQ(found->value(kind), standIn(name)) << name.toStdString();
        }
    }
}

// The demo's remote agent, as its page connects to it: through the demo's ssh it shows as connected,
// answers a line typed on its terminal and ends when the page hangs up.
TEST_F(DemoRoadsTest, TheDemosRemoteAgentConnectsThroughTheDemosSsh)
{
    const std::expected<QString, QString> ssh = writeDemoSsh(root.filePath(QStringLiteral("stand-ins")));
    ASSERT_TRUE(ssh) << ssh.error().toStdString();
    RemoteAgentSessions sessions(shell, *ssh);
    RemoteAgentSession *session = sessions.open(demoRemoteAgent());
    ASSERT_NE(session, nullptr);
    // Gives the terminal's whole text, or an empty text while there is no terminal or nothing to
    // select, so it can be polled from the first moment.
    const auto screen = [session] {
        AgentTerminal *terminal = session->terminal();
        if (!terminal)
            return QString();
        const auto all = terminal->emulator().selectAll();
        return all ? terminal->emulator().copyText(*all) : QString();
    };
    // Connecting goes on in the event loop, which eventually() keeps turning. On failure the
    // message shows what the terminal held.
    ASSERT_TRUE(eventually([&] { return screen().contains(QStringLiteral("Connected to build-box.acme.example")); }))
        << screen().toStdString();
    EXPECT_TRUE(session->running());
    EXPECT_EQ(session->error(), std::nullopt);
    // A carriage return is what the Enter key sends to a terminal, so the line is submitted as if
    // typed.
    session->terminal()->write("Run the tests\r");
    EXPECT_TRUE(eventually([&] { return screen().contains(QStringLiteral("noted 'Run the tests'")); })) << screen().toStdString();
    session->stop();
    // Stopping is only a request; the session stops running once the loop has seen its process
    // end.
    EXPECT_TRUE(eventually([&] { return !session->running(); }));
}

// Prepare Worktrees: each stand-in chooses the listed repository, then makes the ticket's branch and
// worktree from origin/main and reports that base.
TEST_F(DemoRoadsTest, EveryStandInAgentPreparesTheTicketsWorktree)
{
    for (const AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::opencode}) {
        SCOPED_TRACE(agentKindRawValue(kind).toStdString());
        // Each agent gets its own ticket, as all three work in the same clone and a second branch
        // or worktree of one name would clash. A kind whose value is 1 gets ACME-11.
        const TicketRef each{ticket.connection, QStringLiteral("ACME-%1").arg(10 + int(kind))};
        // Hides the fixture's defaults. The three objects are built in the order in which they
        // depend on each other, and the setups hold a pointer to the first.
        UserDefaults defaults;
        WorktreeSetupStore setups{&defaults};
        WorktreePreparations preparations{defaults, setups};
        TicketSession session{each, kind, std::nullopt};
        // The clone is the only repository on the list and this kind the only agent with a path,
        // so neither choice can fall on anything else. The request also points to the session,
        // which therefore has to live until the task has run.
        std::optional<QCoro::Task<>> running = preparations.prepare(
            {each, QStringLiteral("Round the invoice totals."), {clone}, kind, std::nullopt, &session},
            {AgentPaths{{kind, standIn(agentKindRawValue(kind))}}, shell, std::nullopt});
        // No task would mean that the preparation did not start, and there would be nothing to
        // run.
        ASSERT_TRUE(running);
        runTask(std::move(*running));

        const WorktreePreparation prepared = preparations.preparation(each).value_or(WorktreePreparation{});
        EXPECT_EQ(prepared.step, WorktreePreparation::Step::finished) << prepared.failure.toStdString();
        EXPECT_EQ(prepared.chosen, QStringList{clone});
        const QString worktree = TicketWorktrees::folder(clone, each.key);
        // symbolic-ref names the branch that HEAD is attached to, so a worktree with a detached
        // HEAD would not pass.
        EXPECT_EQ(git(worktree, {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")}),
                  QStringLiteral("feature/") + each.key);
        // Equal hashes show that the branch starts at origin/main and that the agent has added no
        // commit of its own.
        EXPECT_EQ(git(worktree, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}),
                  git(clone, {QStringLiteral("rev-parse"), QStringLiteral("origin/main")}));
    }
}

// Implement, Commit & Push, the pull request through the demo's gh, its failed check and open thread,
// Fix, and the next push that turns the checks green.
TEST_F(DemoRoadsTest, ATicketTravelsFromImplementThroughItsPullRequestAndAFixToPassingChecks)
{
    const QString worktree = TicketWorktrees::folder(clone, ticket.key);
    // Only the parent is made, because git worktree add creates the last folder itself.
    QDir().mkpath(QFileInfo(worktree).path());
    // Without --no-track git would set origin/main as the new branch's upstream, since it starts
    // from a remote branch.
    git(clone, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"), QStringLiteral("--no-track"),
                QStringLiteral("-b"), branch, worktree, QStringLiteral("origin/main")});
    const QList<TicketWorktree> worktrees{{clone, worktree}};

    turn(AgentKind::claude, TicketSteps::implementPrompt(ticket.key, worktrees, false), worktree);
    // Implementing leaves its changes uncommitted. The commit step then has to take them all,
    // which the empty status further down shows.
    EXPECT_FALSE(git(worktree, {QStringLiteral("status"), QStringLiteral("--porcelain")}).isEmpty());
    const PushItem first = commit(worktree);
    // rev-parse prints the full hash, so the agent must report the full one too and not a short
    // form.
    EXPECT_EQ(first.commit, git(worktree, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
    EXPECT_TRUE(git(worktree, {QStringLiteral("status"), QStringLiteral("--porcelain")}).isEmpty());
    // Both texts are dereferenced for the draft below, so the test stops here if either is
    // missing.
    ASSERT_TRUE(first.title && first.body);
    EXPECT_TRUE(first.title->contains(ticket.key));
    git(worktree, {QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), branch});

    QList<QUrl> pages;
    // Notes any page that would open in a browser. The list must stay empty, which shows that the
    // pull request was opened through gh.
    TicketPullRequests pullRequests(shell, {.openPage = [&pages](const QUrl &url) {
                                                pages.append(url);
                                                return true;
                                            }});
    const std::optional<QString> gh = runTask(pullRequests.githubCLI());
    ASSERT_TRUE(gh);
    const PullRequestDraft draft{QStringLiteral("main"), *first.title, *first.body};
    const QString name = QFileInfo(worktree).fileName();
    EXPECT_EQ(runTask(pullRequests.open(draft, branch, worktree, gh)),
              name + QStringLiteral(": opened the pull request https://github.com/acme/web-app/pull/1201"));
    // The same call again finds the pull request that the branch already has: the number stays
    // 1201 and the message speaks of an update.
    EXPECT_EQ(runTask(pullRequests.open(draft, branch, worktree, gh)),
              name + QStringLiteral(": the push updated the pull request https://github.com/acme/web-app/pull/1201"));
    EXPECT_TRUE(pages.isEmpty());

    runTask(pullRequests.refresh(ticket, worktrees));
    ASSERT_EQ(pullRequests.pullRequests(ticket).size(), 1);
    // A copy, so it still holds the first state after the second refresh.
    const TicketPullRequest opened = pullRequests.pullRequests(ticket).first();
    EXPECT_EQ(opened.number, 1201);
    EXPECT_EQ(opened.base, QStringLiteral("main"));
    EXPECT_EQ(opened.head, *first.commit);
    // One check passed, one failed and one thread is open, which together call for a fix.
    EXPECT_EQ(opened.checksInState(Check::State::passed).size(), 1);
    ASSERT_EQ(opened.checksInState(Check::State::failed).size(), 1);
    EXPECT_TRUE(opened.checksInState(Check::State::failed).first().job);
    ASSERT_EQ(opened.threads.size(), 1);
    EXPECT_TRUE(opened.needsFix());

    const std::optional<QString> fix = runTask(pullRequests.fixPromptFor(ticket, worktrees));
    ASSERT_TRUE(fix);
    // The prompt must carry the log itself in a fenced block, so the agent can work from it
    // without asking GitHub.
    EXPECT_TRUE(fix->contains(QStringLiteral("### Failed check: test\n```\nRun npm test\t")));
    EXPECT_TRUE(fix->contains(QStringLiteral("FAIL checkout.test.js")));
    EXPECT_TRUE(fix->contains(QStringLiteral("### Review thread on checkout.js line 2\ngrace-hopper: ")));

    // Read before the fix, as the implement step may have written this file already; only a
    // difference shows that the fix did something.
    const QString before = readFile(QDir(worktree).filePath(QStringLiteral("CHANGES.md")));
    turn(AgentKind::claude, *fix, worktree);
    EXPECT_NE(readFile(QDir(worktree).filePath(QStringLiteral("CHANGES.md"))), before);
    const PushItem second = commit(worktree);
    ASSERT_TRUE(second.commit);
    // The same branch is pushed again, so the pull request stays the same one and only its head
    // moves.
    git(worktree, {QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), branch});

    runTask(pullRequests.refresh(ticket, worktrees));
    ASSERT_EQ(pullRequests.pullRequests(ticket).size(), 1);
    const TicketPullRequest fixed = pullRequests.pullRequests(ticket).first();
    EXPECT_EQ(fixed.head, *second.commit);
    // Both checks pass now, where one of the two had failed, and the thread is gone, so nothing is
    // left to fix.
    EXPECT_EQ(fixed.checksInState(Check::State::passed).size(), 2);
    EXPECT_TRUE(fixed.threads.isEmpty());
    EXPECT_FALSE(fixed.needsFix());
}

// Commit & Push to an environment: the stand-in names the branch that the repository's instructions
// give for it, the plan checks it, and the push moves that branch on origin to the worktree's commit.
TEST_F(DemoRoadsTest, CommitAndPushToStageOrProductionPushesTheBranchThatTheRepositoryNames)
{
    const QString worktree = TicketWorktrees::folder(clone, ticket.key);
    QDir().mkpath(QFileInfo(worktree).path());
    git(clone, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"), QStringLiteral("--no-track"),
                QStringLiteral("-b"), branch, worktree, QStringLiteral("origin/main")});
    const QList<TicketWorktree> worktrees{{clone, worktree}};
    // The plan's messages start with the name of the worktree's folder.
    const QString folder = QFileInfo(worktree).fileName();

    // Both rounds use one worktree, so the production round adds its commit on top of the one for
    // stage.
    for (const auto &[target, environment] : {std::pair{TicketPushTarget::stage, QStringLiteral("stage")},
                                              std::pair{TicketPushTarget::production, QStringLiteral("production")}}) {
        SCOPED_TRACE(environment.toStdString());
        // Each round needs a fresh change, or there would be nothing to commit.
        turn(AgentKind::claude, TicketSteps::implementPrompt(ticket.key, worktrees, false), worktree);
        const PushItem item = commit(worktree, target);
        // The branch name comes from the AGENTS.md that SetUp committed; the last part of this
        // test removes that file to show it.
        EXPECT_EQ(item.branch, environment);
        const PushPlan plan = runTask(PushPlan::make({item}, {worktree}, target));
        ASSERT_EQ(plan.targets.size(), 1);
        // A target with a problem is one that the plan will not push, so none may be noted here.
        EXPECT_EQ(plan.targets.first().problem, std::nullopt);
        EXPECT_EQ(plan.targets.first().branch, environment);

        TicketSession session{ticket, AgentKind::claude, std::nullopt};
        runTask(PushPlan::push(plan, &session, nullptr, std::nullopt));
        // Read in the bare repository, so this proves that the push arrived. A branch that does
        // not exist there gives no hash and cannot equal the worktree's.
        EXPECT_EQ(git(bare, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                             QStringLiteral("refs/heads/") + environment}),
                  git(worktree, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
        // Guards the call to last() below, which must not be made on an empty list.
        ASSERT_FALSE(session.conversation().messages().isEmpty());
        EXPECT_EQ(session.conversation().messages().last().text,
                  QStringLiteral("Pushed ") + folder + QStringLiteral(" to ") + environment);
    }

    // Without instructions the stand-in names no branch and says so; the plan pushes nothing there.
    QFile::remove(QDir(worktree).filePath(QStringLiteral("AGENTS.md")));
    // Gives the agent something to commit, so a missing branch name is the only thing that can
    // hold the push back.
    turn(AgentKind::claude, TicketSteps::implementPrompt(ticket.key, worktrees, false), worktree);
    const PushItem unnamed = commit(worktree, TicketPushTarget::stage);
    EXPECT_EQ(unnamed.branch, std::nullopt);
    const PushPlan plan = runTask(PushPlan::make({unnamed}, {worktree}, TicketPushTarget::stage));
    ASSERT_EQ(plan.targets.size(), 1);
    // The target stays in the plan with its reason instead of vanishing, so the person learns that
    // the commit was made and what is still needed.
    EXPECT_EQ(plan.targets.first().line(),
              folder + QStringLiteral(": nothing to push. Committed, but the repository's instructions name no branch "
                                      "for Stage: which branch is it?"));
}

// The demo's Notion pages as an agent meets them: ACME-142 links one, the brief lists it, and every
// page's address names a page that read_knowledge_page can ask the demo for.
TEST_F(DemoRoadsTest, EveryKnowledgePageOfTheDemoIsReadByItsAddress)
{
    namespace v1 = mirelo::v1;
    const std::unique_ptr<AccountStore> account = signIn();
    ASSERT_TRUE(account);
    const auto connections =
        runTask(account->call(Rpc::KnowledgeService::ListKnowledgeConnections, v1::ListKnowledgeConnectionsRequest()));
    ASSERT_TRUE(connections);
    // Copied from the message's repeated field into a vector, the form in which the page lookups
    // take the connections.
    const std::vector<v1::Connection> knowledge(connections->connections().begin(), connections->connections().end());
    ASSERT_FALSE(knowledge.empty());

    // What an agent does with an address: the pages it names, asked for in turn; the title read.
    const auto readByAddress = [&](const QString &address) -> std::optional<std::string> {
        // One address can yield more than one candidate page. They are tried in order, a call that
        // fails is passed over, and the first page the server returns wins; with none left the
        // result is empty.
        for (const TicketBrief::PageRef &ref : TicketBrief::pageRefs(QUrl(address), knowledge)) {
            v1::GetPageRequest request;
            request.set_connection_id(ref.connectionID.toStdString());
            request.set_page_id(ref.pageID.toStdString());
            const auto page = runTask(account->call(Rpc::KnowledgeService::GetPage, std::move(request)));
            if (page)
                return page->page().entry().title();
        }
        return std::nullopt;
    };

    v1::GetTicketRequest asking;
    asking.set_key("ACME-142");
    asking.set_connection_id("c-jira");
    const auto details = runTask(account->call(Rpc::TicketService::GetTicket, std::move(asking)));
    ASSERT_TRUE(details) << details.error().message.toStdString();
    const QList<TicketBrief::Page> linked = TicketBrief::pages(details->ticket(), knowledge);
    // The ticket links exactly one page, and reading it through the link must give the same title
    // as the brief shows.
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked.first().title, QStringLiteral("Payments overview"));
    EXPECT_EQ(readByAddress(linked.first().url.toString()), "Payments overview");

    int read = 0;
    // Entries still to visit, used as a stack: the spaces first, then whatever lies below each
    // entry taken off. The walk ends when an entry brings no more children and the stack is empty.
    // It covers the first connection only.
    std::vector<v1::KnowledgeEntry> pending;
    v1::ListSpacesRequest spaces;
    spaces.set_connection_id(knowledge.front().id());
    const auto listed = runTask(account->call(Rpc::KnowledgeService::ListSpaces, std::move(spaces)));
    ASSERT_TRUE(listed);
    pending.assign(listed->entries().begin(), listed->entries().end());
    while (!pending.empty()) {
        // Copied before pop_back(), which destroys the element that a reference would point to.
        const v1::KnowledgeEntry entry = pending.back();
        pending.pop_back();
        // Spaces can be among the entries too. They are not read as pages, but their children are
        // still asked for.
        if (entry.is_page()) {
            EXPECT_EQ(readByAddress(QString::fromStdString(entry.web_url())), entry.title()) << entry.web_url();
            ++read;
        }
        v1::ListPagesRequest children;
        children.set_connection_id(knowledge.front().id());
        children.set_parent_id(entry.id());
        const auto below = runTask(account->call(Rpc::KnowledgeService::ListPages, std::move(children)));
        ASSERT_TRUE(below);
        pending.insert(pending.end(), below->entries().begin(), below->entries().end());
    }
    // Without a lower bound an empty listing would pass, as the loop would have checked nothing.
    EXPECT_GE(read, 4);
}

// A session with the stand-in Claude Code asks for one approval by itself at its first message, and
// takes a step's prompt behind the ticket's brief as that step.
TEST_F(DemoRoadsTest, TheStandInClaudeCodeAsksForOneApprovalAndThenWorksOnTheStep)
{
    // Plays Mirelo's part: the agent posts its request for permission here and acts on the answer.
    LoopbackHttpServer hooks;
    QString error;
    // Port 0 lets the system pick a free one; the hook's address below takes it from hooks.url().
    ASSERT_TRUE(hooks.listenOn(0, &error)) << error.toStdString();
    hooks.handle("POST", "/hooks", [](const HttpRequest &) {
        HttpResponse allow =
            HttpResponse::json(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
        // As the request asked: the stand-in reads the answer to its end.
        allow.closeAfterAnswer = true;
        return allow;
    });
    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("http")},
                           {QStringLiteral("url"), hooks.url().toString() + QStringLiteral("/hooks")}};
    // The nesting follows Claude Code's settings: an event name, a list of groups, and in each
    // group the list of hooks to call.
    const QJsonObject settings{
        {QStringLiteral("hooks"),
         QJsonObject{{QStringLiteral("PermissionRequest"), QJsonArray{QJsonObject{{QStringLiteral("hooks"), QJsonArray{hook}}}}}}}};

    // A plain folder is enough here, without a branch, because this test only looks at the file
    // that the step writes.
    const QString worktree = TicketWorktrees::folder(clone, ticket.key);
    QDir().mkpath(worktree);
    QProcess claude;
    claude.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With stream-json both ways the process takes one message per line on its input and can
    // handle several in one run, unlike the single turns of turn().
    claude.start(standIn(QStringLiteral("claude")),
                 {QStringLiteral("-p"), QStringLiteral("--input-format"), QStringLiteral("stream-json"), QStringLiteral("--output-format"),
                  QStringLiteral("stream-json"), QStringLiteral("--verbose"), QStringLiteral("--settings"),
                  QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))});
    ASSERT_TRUE(claude.waitForStarted(int(eventLimit.count())));
    const auto send = [&claude](const QString &text) {
        const QJsonObject message{{QStringLiteral("type"), QStringLiteral("user")},
                                  {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                          {QStringLiteral("content"), text}}}};
        // Compact JSON contains no line breaks, so the added one marks the end of the message.
        claude.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    };
    // Three kinds of message in turn: a first one that brings the approval, a step's prompt with
    // the ticket's text before it, and plain talk that must not be taken for a step.
    send(QStringLiteral("Look at the rounding."));
    send(QStringLiteral("The ticket ACME-7.\n\n")
         + TicketSteps::implementPrompt(ticket.key, {{clone, worktree}}, false));
    send(QStringLiteral("Thanks."));
    // The end of input tells the agent that no more messages follow. Without it the process would
    // wait on and the check for its end would run out of time.
    claude.closeWriteChannel();
    // The loop keeps running while the stand-in waits for the hook's answer.
    ASSERT_TRUE(eventually([&claude] { return claude.state() == QProcess::NotRunning; }));
    const QString output = QString::fromUtf8(claude.readAllStandardOutput());

    // Three messages but one request: only the first message asks.
    ASSERT_EQ(hooks.requestCount(), 1);
    const QJsonObject asked = QJsonDocument::fromJson(hooks.requests().first().body).object();
    EXPECT_EQ(asked.value(QStringLiteral("tool_name")).toString(), QStringLiteral("Bash"));
    EXPECT_EQ(asked.value(QStringLiteral("tool_input")).toObject().value(QStringLiteral("command")).toString(),
              QStringLiteral("npm test"));
    // Shows that the agent read the hook's answer and did not merely send the request.
    EXPECT_TRUE(output.contains(QStringLiteral("You allowed npm test")));
    // The whole file is compared. Its single line shows that the step ran once and that the other
    // two messages wrote nothing.
    EXPECT_EQ(readFile(QDir(worktree).filePath(QStringLiteral("CHANGES.md"))),
              QStringLiteral("- ACME-7: round the converted total to whole cents\n"));
    EXPECT_TRUE(output.contains(QStringLiteral("You said: Thanks.")));
}

// A local review: the folder's change since origin/main, sent for analysis to the demo server, whose
// job ends with every hunk classified; a block corrected there keeps its correction in every later
// reading of the review.
TEST_F(DemoRoadsTest, ALocalReviewIsAnalysedAndKeepsACorrectionThatTheServerShowsAgain)
{
    // Kept in the owning pointer for the whole test, as the review session below holds the
    // account's address.
    const std::unique_ptr<AccountStore> signedIn = signIn();
    ASSERT_TRUE(signedIn);
    AccountStore &account = *signedIn;

    // The clone's branch changes the checkout: one hunk of behaviour.
    git(clone, {QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), branch});
    QFile changed(QDir(clone).filePath(QStringLiteral("checkout.js")));
    // Opening for writing empties the file, so its one line is replaced by another. That gives the
    // single block expected further down.
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("export const total = (items) => items.reduce((sum, item) => sum + item.price, 0);\n");
    // Closing writes the buffered text to disk; git would otherwise commit the file without it.
    changed.close();
    git(clone, {QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-am"), QStringLiteral("Sum the prices")});

    // The callback supplies no comparison, so the folder's own default applies.
    FolderReview folder(QFile::encodeName(clone), [] { return std::optional<FolderComparison>(); });
    folder.load();
    // Loading runs in the event loop. All three conditions are needed: the folder's facts are
    // there, the preview is finished and the review can be opened.
    ASSERT_TRUE(eventually([&] { return folder.info() && !folder.loadingPreview() && folder.canOpen(); }))
        << (folder.error() ? folder.error()->message().toStdString() : std::string());
    // Building gives no task when there is nothing to build, so this is checked before the task is
    // moved out and run.
    std::optional<QCoro::Task<std::expected<Review, GitError>>> building = folder.buildReview();
    ASSERT_TRUE(building);
    std::expected<Review, GitError> built = runTask(std::move(*building));
    ASSERT_TRUE(built) << built.error().message().toStdString();

    // No real seconds between the polls: the demo's job ends after a few of them.
    ReviewSession review(std::move(*built), &account, nullptr,
                         [](std::chrono::milliseconds, CancellationToken cancel) -> QCoro::Task<bool> {
                             co_return !cancel.isCancelled();
                         });
    // analyze() hands the review to the server, which gives it the remote id checked below; poll()
    // then asks until the job has ended.
    runTask(review.analysisJob().analyze());
    ASSERT_EQ(review.serverMessage(), std::nullopt);
    ASSERT_TRUE(review.review().remoteID);
    runTask(review.analysisJob().poll({}));
    ASSERT_TRUE(review.review().analysis.is<AnalysisStatus::Complete>()) << review.serverMessage().value_or(QString()).toStdString();
    ASSERT_EQ(review.review().files.size(), 1);
    ASSERT_EQ(review.review().files.first().blocks.size(), 1);
    // A copy, so it does not follow later changes to the review; after the correction it has to be
    // read again.
    Block block = review.review().files.first().blocks.first();
    // The server's id for the block shows that the analysis was matched to it.
    ASSERT_TRUE(block.remoteID);

    // Corrected to a mechanical change: the server keeps it and the block shows it at once, still in
    // view, as a correction never hides a block that the classifier kept visible.
    ASSERT_FALSE(review.isCollapsible(block));
    const std::expected<void, Error> saved = runTask(review.corrections().save(block, ChangeCategory::mechanicalOnly));
    ASSERT_TRUE(saved) << saved.error().message.toStdString();
    // Read from the session without asking the server, which shows that saving updated the review
    // here as well.
    block = review.review().files.first().blocks.first();
    EXPECT_EQ(review.display(block), (DisplayCategory{DisplayCategory::Corrected{ChangeCategory::mechanicalOnly}}));
    EXPECT_FALSE(review.isCollapsible(block));
    // Asks the server afresh, so the correction found below is the one it stored and not the local
    // copy. The result has two layers, a failure and an absent review, and both are ruled out
    // before the message is used.
    const std::expected<std::optional<mirelo::v1::Review>, ServerError> again = runTask(review.analysisJob().reload());
    ASSERT_TRUE(again && *again);
    ASSERT_EQ((*again)->files_size(), 1);
    ASSERT_EQ((*again)->files(0).blocks_size(), 1);
    EXPECT_EQ((*again)->files(0).blocks(0).correction().category(), mirelo::v1::CATEGORY_MECHANICAL_ONLY);
    // The server names the corrector by user id, and the web side gives that id its name.
    EXPECT_EQ((*again)->files(0).blocks(0).correction().corrected_by(), "user-ada@example.com");
    // The names are fetched in a step of their own, and the explanation can name the corrector
    // only after it.
    runTask(review.corrections().loadCorrectorNames());
    // Only the beginning is compared, up to the space after the name, so the rest of the sentence
    // may vary.
    EXPECT_TRUE(review.corrections().explanation(block).value_or(QString()).startsWith(QStringLiteral("Corrected by Ada Lovelace ")))
        << review.corrections().explanation(block).value_or(QString()).toStdString();
}
