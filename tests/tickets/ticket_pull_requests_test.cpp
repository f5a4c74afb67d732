// The pull requests of a ticket's worktrees: reading origins, decoding gh's answers, opening new
// pull requests, the fix prompt, and the refreshes and watches that announce ended checks. `gh` is
// a script that records its arguments and plays the answer each test writes.
#include "tickets/TicketPullRequests.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Check = TicketPullRequest::Check;
using State = TicketPullRequest::Check::State;

// On Unix QDir::homePath() follows the HOME variable, so a file written here is the one the fake
// gh's script reaches as $HOME. The answer, the call records and the copies the scripts keep all
// meet in this folder.
QString home()
{
    return QDir::homePath();
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and returns only from this helper. If the file cannot be
// opened the test is marked as failed, yet the calling test goes on with its next line.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Records every call in $HOME/gh-calls/<n> (arguments separated by NUL bytes) with the environment
// beside it, then runs $HOME/gh-reply with the same arguments.
const QByteArray fakeGh = R"(mkdir -p "$HOME/gh-calls"
n=$(ls "$HOME/gh-calls" | grep -c args)
n=$((n + 1))
printf '%s\0' "$@" > "$HOME/gh-calls/args-$n"
env > "$HOME/gh-calls/env-$n"
. "$HOME/gh-reply"
)";

// The path is taken by value, so the coroutine's frame holds its own copy. The search lambda in
// Fixture is a plain function that calls this one, so nothing the coroutine reads depends on the
// lambda's captures.
QCoro::Task<std::optional<QString>> foundAt(std::optional<QString> path)
{
    co_return path;
}

struct GhCall {
    QStringList arguments;
    // The raw output of env, one NAME=value pair on each line.
    QByteArray environment;
};

// The fake gh numbers a call by counting the args files already there and adding one, so the
// numbers run from 1 without a gap and the first missing file ends the list. With no calls
// recorded the list is empty.
QList<GhCall> ghCalls()
{
    QList<GhCall> calls;
    for (int n = 1;; ++n) {
        const QString args = home() + QStringLiteral("/gh-calls/args-%1").arg(n);
        if (!QFileInfo::exists(args))
            return calls;
        QStringList arguments;
        for (const QByteArray &argument : readFile(args).split('\0'))
            arguments.append(QString::fromUtf8(argument));
        // The script ends each argument with a NUL instead of putting one between two arguments,
        // so "pr\0list\0" splits into "pr", "list" and an empty piece. That last piece is no
        // argument.
        arguments.removeLast();
        calls.append({arguments, readFile(home() + QStringLiteral("/gh-calls/env-%1").arg(n))});
    }
}

// The fake gh sources this text with a dot, so it sees the call's own arguments as $1, $2 and so
// on, and an exit in it sets the status of gh itself. A new reply replaces the old one and holds
// for each call until the next.
void reply(const QByteArray &script)
{
    writeFile(home() + QStringLiteral("/gh-reply"), script);
}

// The conclusion is a QJsonValue so that a test can pass JSON null, which a run without a result
// has. The id is sent whatever the details page is, which lets a test show that a page outside
// actions yields no job although an id is there.
QJsonObject checkRun(const char *name, const char *status, const QJsonValue &conclusion,
                     const char *details = "https://github.com/acme/widgets/actions/runs/7/job/70", qint64 id = 70)
{
    return QJsonObject{{"__typename", "CheckRun"}, {"name", name},       {"status", status},
                       {"conclusion", conclusion}, {"detailsUrl", details}, {"databaseId", id}};
}

// Builds the answer of a lookup that finds exactly one pull request, number 42. Contexts hang
// below the pull request's commit while review threads hang directly below the pull request, so
// the two lists can be filled independently.
QByteArray answer(const QJsonArray &contexts, const QJsonArray &threads = {}, const char *state = "OPEN",
                  const char *head = "abc123", const char *url = "https://github.com/acme/widgets/pull/42")
{
    const QJsonObject commit{{"commit", QJsonObject{{"statusCheckRollup", QJsonObject{{"contexts", QJsonObject{{"nodes", contexts}}}}}}}};
    const QJsonObject pull{{"number", 42},
                           {"url", url},
                           {"state", state},
                           {"isDraft", false},
                           {"baseRefName", "main"},
                           {"headRefOid", head},
                           {"commits", QJsonObject{{"nodes", QJsonArray{commit}}}},
                           {"reviewThreads", QJsonObject{{"nodes", threads}}}};
    const QJsonObject data{{"repository", QJsonObject{{"pullRequests", QJsonObject{{"nodes", QJsonArray{pull}}}}}}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

// A clone whose origin is on GitHub, on the ticket's branch.
struct GitHubClone {
    GitRepoBuilder repo;
    TicketWorktree worktree;

    // Git only records the origin's address here and does not contact it, so any text can stand
    // for a host. The commit comes first because a branch needs one before a worktree can be added
    // on it, as a later test does.
    explicit GitHubClone(const QString &origin = QStringLiteral("git@github.com:acme/widgets.git"))
    {
        repo.write(QStringLiteral("README.md"), "hello\n");
        repo.commit(QStringLiteral("First"));
        repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin});
        repo.git({QStringLiteral("checkout"), QStringLiteral("-b"), QStringLiteral("feature/MIR-7")});
        // The clone itself serves as the worktree, so both paths are the same folder.
        worktree = {repo.path(), repo.path()};
    }
};

// A ticket's store with the fake `gh` found, the browser recorded and the watch's time in the test's hands.
struct Fixture {
    // The order of these members matters. The initializer of gh calls programs, so programs must
    // come before it. The store is last and is therefore destroyed first, while the list, the
    // clock and the step that its callbacks reach through this are still alive.
    FakePrograms programs;
    QString gh = programs.add(QStringLiteral("gh"), fakeGh);
    QList<QUrl> opened;
    std::chrono::steady_clock::time_point now{};
    // How far one sleep moves the clock. At zero, time stands still and a watch can never run out
    // of time.
    std::chrono::minutes step{0};
    std::unique_ptr<TicketPullRequests> store;

    explicit Fixture(bool withGh = true)
    {
        // Home outlives a single fixture, so the calls of an earlier one are removed and numbering
        // starts at 1 again. Tests that loop over cases build a new Fixture for each and can
        // therefore count calls from zero.
        QDir(home() + QStringLiteral("/gh-calls")).removeRecursively();
        // The script sources gh-reply on each call and would fail if the file were missing. An
        // empty reply makes gh succeed and print nothing.
        reply("");
        TicketPullRequests::Options options;
        std::optional<QString> found = withGh ? std::optional(gh) : std::nullopt;
        // The callbacks replace the real search, browser, clock and sleep. Those that capture this
        // tie the store to the fixture's address, so the fixture has to stay where it was built.
        options.search = [found](QString) { return foundAt(found); };
        options.openPage = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        options.clock = [this] { return now; };
        options.sleep = [this](std::chrono::milliseconds, CancellationToken token) { return fakeSleep(token); };
        store = std::make_unique<TicketPullRequests>(QStringLiteral("/bin/sh"), std::move(options));
    }

    // Ignores the requested time and returns without waiting, after moving the clock by one step.
    // The result is true when the sleep ran to its end and false when the token was cancelled.
    QCoro::Task<bool> fakeSleep(CancellationToken token)
    {
        now += step;
        co_return !token.isCancelled();
    }
};

const TicketRef ticket{QStringLiteral("jira-1"), QStringLiteral("MIR-7")};

} // namespace

// An origin is accepted with surrounding white space, a trailing slash or a .git ending, and its
// host is compared in lower case. What is refused gives an empty optional, not a partly filled
// repository.
TEST(GitHostRepository, ReadsOriginsInEveryFormGitTakes)
{
    struct Case {
        const char *origin;
        std::optional<GitHostRepository> want;
    };
    const GitHostRepository widgets{QStringLiteral("github.com"), QStringLiteral("acme/widgets")};
    // The path needs at least an owner and a name, so a single segment fails while
    // group/sub/project passes: nested groups are valid at this stage and are only refused later
    // for github.com. Two dots are refused both as a segment and inside a name, and file addresses
    // or server paths name no host repository.
    const Case cases[] = {
        {"git@GitHub.com:acme/widgets.git\n", widgets},
        {"ssh://git@github.com/acme/widgets.git", widgets},
        {"https://github.com/acme/widgets/", widgets},
        {"  https://github.com/acme/widgets.git  ", widgets},
        {"https://gitlab.example.com/group/sub/project.git",
         GitHostRepository{QStringLiteral("gitlab.example.com"), QStringLiteral("group/sub/project")}},
        {"git@example.com:/srv/repo.git", std::nullopt},
        {"https://github.com/widgets", std::nullopt},
        {"https://github.com/acme/../widgets", std::nullopt},
        {"https://github.com/acme/wid..gets", std::nullopt},
        {"file:///srv/acme/widgets.git", std::nullopt},
        {"/srv/acme/widgets.git", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(GitHostRepository::fromOrigin(QString::fromUtf8(c.origin)), c.want);
    }
}

TEST(TicketPullRequests, MapsEveryContextToACheck)
{
    struct Case {
        const char *name;
        QJsonObject context;
        Check want;
    };
    const QUrl runPage(QStringLiteral("https://github.com/acme/widgets/actions/runs/7/job/70"));
    // The status is judged before the conclusion: IN_PROGRESS with FAILURE is still pending, and
    // COMPLETED without a conclusion is pending too. A completed run with a conclusion such as
    // TIMED_OUT counts as failed, so an unfamiliar result is not mistaken for a pass. The ext
    // cases carry id 70 like the others, but get no job because their page is not an actions page.
    const Case cases[] = {
        {"a running check run is pending whatever its conclusion", checkRun("build", "IN_PROGRESS", "FAILURE"),
         Check{"build", State::pending, runPage, 70}},
        {"a completed success passes", checkRun("build", "COMPLETED", "SUCCESS"), Check{"build", State::passed, runPage, 70}},
        {"neutral passes", checkRun("lint", "COMPLETED", "NEUTRAL"), Check{"lint", State::passed, runPage, 70}},
        {"skipped", checkRun("deploy", "COMPLETED", "SKIPPED"), Check{"deploy", State::skipped, runPage, 70}},
        {"an unknown conclusion fails", checkRun("test", "COMPLETED", "TIMED_OUT"), Check{"test", State::failed, runPage, 70}},
        {"no conclusion is pending", checkRun("test", "COMPLETED", QJsonValue::Null), Check{"test", State::pending, runPage, 70}},
        {"a details page outside actions has no job",
         checkRun("ext", "COMPLETED", "FAILURE", "https://ci.example.com/build/9"),
         Check{"ext", State::failed, QUrl(QStringLiteral("https://ci.example.com/build/9")), std::nullopt}},
        {"a link that is no web page is dropped", checkRun("ext", "COMPLETED", "FAILURE", "javascript:alert(1)"),
         Check{"ext", State::failed, std::nullopt, std::nullopt}},
        {"a status context", QJsonObject{{"__typename", "StatusContext"}, {"context", "ci/legacy"}, {"state", "FAILURE"},
                                         {"targetUrl", "https://ci.example.com/1"}},
         Check{"ci/legacy", State::failed, QUrl(QStringLiteral("https://ci.example.com/1")), std::nullopt}},
        {"an expected status is pending", QJsonObject{{"__typename", "StatusContext"}, {"context", "ci"}, {"state", "EXPECTED"}},
         Check{"ci", State::pending, std::nullopt, std::nullopt}},
        {"an unknown type is a pending check", QJsonObject{{"__typename", "Other"}}, Check{"Check", State::pending, std::nullopt, std::nullopt}},
    };
    const GitHostRepository repository{QStringLiteral("github.com"), QStringLiteral("acme/widgets")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The result has two layers. The outer one holds either an answer or an error text, and
        // the inner optional is empty when the answer is good but has no pull request. Both must
        // be checked before the checks are read.
        const auto pull = TicketPullRequests::decodeLookup(answer({c.context}), {}, repository);
        ASSERT_TRUE(pull.has_value()) << pull.error().toStdString();
        ASSERT_TRUE(pull->has_value());
        ASSERT_EQ((*pull)->checks.size(), 1);
        EXPECT_EQ((*pull)->checks.first(), c.want);
    }
}

TEST(TicketPullRequests, DecodesThreadsAndRefusesBrokenAnswers)
{
    // A thread whose line is null takes originalLine, here 12. A comment whose author is null is
    // credited to "someone", so it is kept and not dropped.
    const QJsonObject open{{"isResolved", false}, {"isOutdated", true}, {"path", "src/a.cpp"}, {"line", QJsonValue::Null},
                           {"originalLine", 12},
                           {"comments", QJsonObject{{"nodes", QJsonArray{QJsonObject{{"author", QJsonValue::Null}, {"body", "Why?"}},
                                                                         QJsonObject{{"author", QJsonObject{{"login", "ana"}}}, {"body", "Fixed"}}}}}}};
    // Differs from the open thread only in being resolved, so the single thread expected below
    // shows that resolved ones are left out.
    QJsonObject resolved = open;
    resolved["isResolved"] = true;
    const GitHostRepository repository{QStringLiteral("github.com"), QStringLiteral("acme/widgets")};
    const auto pull = TicketPullRequests::decodeLookup(answer({}, {open, resolved}), {}, repository);
    ASSERT_TRUE(pull && *pull);
    ASSERT_EQ((*pull)->threads.size(), 1);
    const TicketPullRequest::Thread &thread = (*pull)->threads.first();
    EXPECT_EQ(thread.path, QStringLiteral("src/a.cpp"));
    EXPECT_EQ(thread.line, 12);
    EXPECT_TRUE(thread.isOutdated);
    EXPECT_EQ(thread.comments, (QList<TicketPullRequest::Thread::Comment>{{"someone", "Why?"}, {"ana", "Fixed"}}));

    // Three answers that are errors: text that is not JSON, pull requests without nodes, and a
    // context without __typename. The last differs from a context of an unknown type, which the
    // mapping test expects as a pending check.
    EXPECT_FALSE(TicketPullRequests::decodeLookup("not json", {}, repository).has_value());
    EXPECT_FALSE(TicketPullRequests::decodeLookup(R"({"data":{"repository":{"pullRequests":{}}}})", {}, repository).has_value());
    EXPECT_FALSE(TicketPullRequests::decodeLookup(answer({QJsonObject{{"name", "x"}}}), {}, repository).has_value());
    // A null repository is a valid answer that says there is no pull request. It must not be an
    // error, because a refresh treats the two differently: it keeps what it knew after an error
    // and forgets it after an empty answer.
    const auto none = TicketPullRequests::decodeLookup(R"({"data":{"repository":null}})", {}, repository);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    // Only a web page can be the pull request's address.
    const auto notWeb = TicketPullRequests::decodeLookup(answer({}, {}, "OPEN", "abc", "file:///etc/passwd"), {}, repository);
    // An address that is no web page makes the whole pull request count as absent, without an
    // error.
    ASSERT_TRUE(notWeb.has_value());
    EXPECT_FALSE(notWeb->has_value());
}

// A login shell may print its own text around the result, so only lines with the marker count. The
// last of them decides, and there is no return to an earlier one: a good path followed by the
// relative bin/gh gives nothing.
TEST(TicketPullRequests, ReadsTheLastMarkerLineOfTheSearch)
{
    FakePrograms programs;
    const QString gh = programs.add(QStringLiteral("gh"), "exit 0");
    // Lies beside the fake gh but is written without the execute permission, so an existing file
    // alone is not enough to be accepted.
    const QString plain = programs.binDir() + QStringLiteral("/plain");
    writeFile(plain, "not a program");
    EXPECT_EQ(TicketPullRequests::readSearchOutput(QStringLiteral("Welcome!\nMIRELO-GH:/nowhere\nMIRELO-GH:") + gh + QStringLiteral("\n")), gh);
    EXPECT_EQ(TicketPullRequests::readSearchOutput(QStringLiteral("MIRELO-GH:") + gh + QStringLiteral("\nMIRELO-GH:bin/gh\n")), std::nullopt);
    EXPECT_EQ(TicketPullRequests::readSearchOutput(QStringLiteral("MIRELO-GH:") + plain), std::nullopt);
    EXPECT_EQ(TicketPullRequests::readSearchOutput(QString()), std::nullopt);

    // The login shell finds a gh in the folders that agent installers use.
    QDir().mkpath(home() + QStringLiteral("/.local/bin"));
    const QString installed = home() + QStringLiteral("/.local/bin/gh");
    // QFile::copy keeps the execute permission, which the search requires. It does not overwrite,
    // so the assertion also needs a home that has no gh in this folder yet.
    ASSERT_TRUE(QFile::copy(gh, installed));
    EXPECT_EQ(runTask(TicketPullRequests::searchGitHubCLI(QStringLiteral("/bin/sh"))), installed);
}

TEST(TicketPullRequests, LooksUpThePullRequestOfTheWorktreesBranch)
{
    Fixture fixture;
    GitHubClone clone;
    // The JSON goes through a file that the reply prints with cat, so its quotes never pass
    // through the shell's own quoting.
    writeFile(home() + QStringLiteral("/answer.json"), answer({checkRun("build", "COMPLETED", "SUCCESS")}));
    reply(R"(cat "$HOME/answer.json")");

    const auto found = runTask(TicketPullRequests::lookup(clone.worktree, fixture.gh, QStringLiteral("/bin/sh")));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->number, 42);
    EXPECT_EQ((*found)->repository, (GitHostRepository{QStringLiteral("github.com"), QStringLiteral("acme/widgets")}));
    EXPECT_EQ((*found)->worktree, clone.worktree);
    EXPECT_EQ((*found)->head, QStringLiteral("abc123"));

    const QList<GhCall> calls = ghCalls();
    ASSERT_EQ(calls.size(), 1);
    // The whole argument list is compared. The origin's path is split into owner and name, and the
    // branch comes from the worktree, not from a parameter. With -f gh sends each value as a plain
    // string, where -F would turn a branch called 123 or true into another type.
    EXPECT_EQ(calls.first().arguments,
              (QStringList{"api", "graphql", "-f", "query=" + TicketPullRequests::lookupQuery(), "-f", "owner=acme", "-f",
                           "name=widgets", "-f", "branch=feature/MIR-7"}));
    // The line break in each text makes the value match to its end, so NO_COLOR=10 would not pass
    // as NO_COLOR=1. Questions, update notices or colour codes from gh would otherwise get mixed
    // into an answer that has to be parsed.
    for (const char *quiet : {"GH_PROMPT_DISABLED=1\n", "GH_NO_UPDATE_NOTIFIER=1\n", "NO_COLOR=1\n"})
        EXPECT_TRUE(calls.first().environment.contains(quiet)) << quiet;

    // A gh that exits with 1 gives an error that carries what it wrote to standard error, not an
    // empty result.
    reply("echo 'HTTP 502' >&2; exit 1");
    const auto failed = runTask(TicketPullRequests::lookup(clone.worktree, fixture.gh, QStringLiteral("/bin/sh")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().contains(QStringLiteral("HTTP 502")));
}

TEST(TicketPullRequests, AsksGhNothingForAnOriginItCannotName)
{
    struct Case {
        const char *origin;
    };
    // GitHub has no nested groups; a longer path would reach gh as another owner or host.
    const Case cases[] = {{"https://github.com/acme/widgets/extra.git"}, {"git@gitlab.com:acme/widgets.git"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.origin);
        Fixture fixture;
        GitHubClone clone(QString::fromUtf8(c.origin));
        const auto found = runTask(TicketPullRequests::lookup(clone.worktree, fixture.gh, QStringLiteral("/bin/sh")));
        // An origin gh cannot be asked about is no error. The lookup succeeds and reports no pull
        // request.
        ASSERT_TRUE(found.has_value());
        EXPECT_FALSE(found->has_value());
        const QString note = runTask(fixture.store->open({"main", "Title", "Body"}, "feature/MIR-7", clone.repo.path(), fixture.gh));
        // Checked after both the lookup and the opening, so it covers the two paths at once.
        EXPECT_TRUE(ghCalls().isEmpty());
        // Only the github.com origin has its note and the browser checked. For the other one this
        // test says no more than that gh is not called.
        if (QString::fromUtf8(c.origin).contains(QStringLiteral("github.com"))) {
            EXPECT_TRUE(note.endsWith(QStringLiteral(": Mirelo cannot open a pull request on github.com. Open it on the host.")))
                << note.toStdString();
            EXPECT_TRUE(fixture.opened.isEmpty());
        }
    }
}

TEST(TicketPullRequests, BuildsTheHostsNewPullRequestPage)
{
    // Exactly as long as a body may be in the address. The first call keeps all 4000 characters,
    // while the one below with 4001 is cut to the first 4000, a line break and an ellipsis.
    const QString body4000(4000, QLatin1Char('b'));
    const auto github = TicketPullRequests::newPullRequestURL("feature/a #1", "main", "C++ fix", body4000, "github.com",
                                                             "acme/widgets");
    ASSERT_TRUE(github);
    const QString encoded = github->toString(QUrl::FullyEncoded);
    // The slash in the branch may stay, but the # has to become %23 or it would start the fragment
    // and cut off title and body. The plus signs become %2B because a form reader takes a bare
    // plus for a space.
    EXPECT_TRUE(encoded.startsWith(QStringLiteral("https://github.com/acme/widgets/compare/main...feature/a%20%231?expand=1&title=C%2B%2B%20fix&body=")))
        << encoded.toStdString();
    EXPECT_EQ(QUrlQuery(*github).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body4000);

    const auto cut = TicketPullRequests::newPullRequestURL("f", "main", "t", body4000 + QStringLiteral("c"), "github.com", "acme/widgets");
    EXPECT_EQ(QUrlQuery(*cut).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body4000 + QStringLiteral("\n\u2026"));

    // GitLab takes the nested path that github.com refuses further down. An unescaped & in the
    // text would start a new parameter, so "x&y=z" has to arrive as x%26y%3Dz.
    const auto gitlab = TicketPullRequests::newPullRequestURL("feat", "main", "a+b", "x&y=z", "gitlab.example.com", "group/sub/app");
    ASSERT_TRUE(gitlab);
    EXPECT_EQ(gitlab->toString(QUrl::FullyEncoded),
              QStringLiteral("https://gitlab.example.com/group/sub/app/-/merge_requests/new?merge_request%5Bsource_branch%5D=feat"
                             "&merge_request%5Btarget_branch%5D=main&merge_request%5Btitle%5D=a%2Bb"
                             "&merge_request%5Bdescription%5D=x%26y%3Dz"));
    // The Bitbucket address carries only the two branches, so title and body do not appear in it.
    const auto bitbucket = TicketPullRequests::newPullRequestURL("feat+1", "main", "t", "b", "bitbucket.org", "acme/widgets");
    ASSERT_TRUE(bitbucket);
    EXPECT_EQ(bitbucket->toString(QUrl::FullyEncoded),
              QStringLiteral("https://bitbucket.org/acme/widgets/pull-requests/new?source=feat%2B1&dest=main"));
    // Without a known page for the host, or with a path of three parts on github.com, there is no
    // address at all.
    EXPECT_FALSE(TicketPullRequests::newPullRequestURL("f", "main", "t", "b", "git.example.com", "acme/widgets"));
    EXPECT_FALSE(TicketPullRequests::newPullRequestURL("f", "main", "t", "b", "github.com", "acme/widgets/extra"));
}

// The way through open is to ask gh for an open pull request of the branch first, to create one
// only if there is none, and to turn to the browser when creating fails or gh is absent.
TEST(TicketPullRequests, OpensThePullRequestWithGhOrInTheBrowser)
{
    struct Case {
        const char *name;
        bool withGh;
        // Run for both calls of a case. The replies tell them apart by $2, since the arguments
        // start with "pr list" or "pr create".
        QByteArray reply;
        QString note;
        int calls;
        bool browser;
    };
    // Starts with a space because it is appended to the note about the browser. What gh wrote to
    // standard error reaches the user this way.
    const QString failure = QStringLiteral(" The GitHub CLI could not open it: pull request create failed: base missing");
    const Case cases[] = {
        {"an open pull request takes the push", true, "echo https://github.com/acme/widgets/pull/3",
         "widgets: the push updated the pull request https://github.com/acme/widgets/pull/3", 1, false},
        {"gh creates one", true,
         R"(case "$2" in list) echo ;; create) echo https://github.com/acme/widgets/pull/4 ;; esac)",
         "widgets: opened the pull request https://github.com/acme/widgets/pull/4", 2, false},
        {"a failing create falls back to the browser", true,
         R"(case "$2" in list) echo ;; create) echo 'pull request create failed: base missing' >&2; exit 1 ;; esac)",
         "widgets: opened the new pull request page of github.com in the browser." + failure, 2, true},
        {"without gh the browser opens", false, "", "widgets: opened the new pull request page of github.com in the browser.",
         0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture(c.withGh);
        GitRepoBuilder parent;
        // The note begins with the name of the worktree's folder, so the folder is called widgets
        // to make the expected notes fixed text. The parent repository only lends the place.
        const QString folder = parent.path() + QStringLiteral("/widgets");
        GitHubClone clone;
        clone.repo.worktreeAdd(folder, QStringLiteral("feature/MIR-8"));
        // Must follow the construction of the fixture, which resets the reply to nothing.
        reply(c.reply);
        const QString note = runTask(fixture.store->open({"main", "C++ title", "Body"}, "feature/MIR-8", folder,
                                                         c.withGh ? std::optional(fixture.gh) : std::nullopt));
        EXPECT_EQ(note, c.note);
        EXPECT_EQ(ghCalls().size(), c.calls);
        ASSERT_EQ(fixture.opened.size(), c.browser ? 1 : 0);
        if (c.browser) {
            EXPECT_TRUE(fixture.opened.first().toString(QUrl::FullyEncoded).contains(QStringLiteral("title=C%2B%2B%20title")));
        }
        // Guards first(), which may not be called on the empty list of the case without gh.
        if (c.calls > 0) {
            // The jq filter turns a missing first entry into an empty string. An empty line
            // therefore means that no pull request is open, which is what the replies imitate with
            // a bare echo.
            EXPECT_EQ(ghCalls().first().arguments,
                      (QStringList{"pr", "list", "--repo", "acme/widgets", "--head", "feature/MIR-8", "--state", "open",
                                   "--json", "url", "--jq", ".[0].url // \"\""}));
        }
    }
}

TEST(TicketPullRequests, PassesALongBodyThroughAPrivateFile)
{
    Fixture fixture;
    GitHubClone clone;
    // The file is gone once gh returns, so the script keeps what it found there.
    reply(R"(case "$2" in
list) echo ;;
create) while [ "$1" != --body-file ]; do shift; done
        stat -c %a "$2" > "$HOME/body-mode"; cp "$2" "$HOME/body-copy"; echo "$2" > "$HOME/body-path"
        echo https://github.com/acme/widgets/pull/5 ;;
esac)");
    // Linux refuses a single argument of 128 KiB or more, so a body of 200,000 characters could
    // not be passed on the command line and gh would not even start.
    const QString body = QString(200'000, QLatin1Char('x'));
    const QString note = runTask(fixture.store->open({"main", "Title", body}, "feature/MIR-7", clone.repo.path(), fixture.gh));
    EXPECT_EQ(note, QStringLiteral("%1: opened the pull request https://github.com/acme/widgets/pull/5").arg(QFileInfo(clone.repo.path()).fileName()));
    const QList<GhCall> calls = ghCalls();
    ASSERT_EQ(calls.size(), 2);
    const QStringList &arguments = calls.last().arguments;
    // The first ten arguments are fixed, and the body's option follows at index 10. Its value is a
    // temporary path that differs from run to run, so the path itself is not compared.
    EXPECT_EQ(arguments.mid(0, 10), (QStringList{"pr", "create", "--repo", "acme/widgets", "--head", "feature/MIR-7", "--base",
                                                 "main", "--title", "Title"}));
    EXPECT_EQ(arguments.value(10), QStringLiteral("--body-file"));
    EXPECT_FALSE(arguments.contains(body));
    // Mode 600 lets only the owner read the body while gh runs. The script took the mode during
    // the call, since the file no longer exists afterwards.
    EXPECT_EQ(readFile(home() + QStringLiteral("/body-mode")).trimmed(), QByteArray("600"));
    EXPECT_EQ(readFile(home() + QStringLiteral("/body-copy")), body.toUtf8());
    // The script recorded the path, so this shows that the file is removed by the time open
    // returns.
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(readFile(home() + QStringLiteral("/body-path")).trimmed())));
}

TEST(TicketPullRequests, OpensNothingWithoutAKnownBaseOrHost)
{
    Fixture fixture;
    GitHubClone clone;
    // HEAD is what git reports in place of a branch name when none is checked out, so it is no
    // more usable as a base than an empty name. Both open and draftProblem apply the rule, and
    // draftProblem returns nothing when the draft is fine.
    for (const QString &base : {QStringLiteral("HEAD"), QString()}) {
        SCOPED_TRACE(base.toStdString());
        const QString note = runTask(fixture.store->open({base, "Title", "Body"}, "feature/MIR-7", clone.repo.path(), fixture.gh));
        EXPECT_TRUE(note.contains(QStringLiteral("Mirelo does not know the base branch of this worktree, so it opens no pull request.")))
            << note.toStdString();
        ASSERT_TRUE(TicketPullRequests::draftProblem({base, "Title", "Body"}));
    }
    EXPECT_FALSE(TicketPullRequests::draftProblem({"main", "Title", "Body"}));

    GitRepoBuilder noOrigin;
    noOrigin.write(QStringLiteral("a"), "a");
    noOrigin.commit(QStringLiteral("a"));
    const QString note = runTask(fixture.store->open({"main", "Title", "Body"}, "main", noOrigin.path(), fixture.gh));
    EXPECT_EQ(note, QFileInfo(noOrigin.path()).fileName()
                        + QStringLiteral(": Mirelo does not know the host of origin. Open the pull request on the host."));
    // Covers each attempt above: the base and the host are checked before gh is asked or a page is
    // opened.
    EXPECT_TRUE(ghCalls().isEmpty());
    EXPECT_TRUE(fixture.opened.isEmpty());
}

TEST(TicketPullRequests, AnnouncesEndedChecksOncePerPushedHead)
{
    Fixture fixture;
    GitHubClone clone;
    reply(R"(cat "$HOME/answer.json")");
    QSignalSpy notices(fixture.store.get(), &TicketPullRequests::checksEnded);
    // One refresh against a given answer. The reply prints answer.json anew on each call, so
    // replacing the file is enough to let time pass on the host.
    const auto refreshWith = [&](const QByteArray &json) {
        writeFile(home() + QStringLiteral("/answer.json"), json);
        runTask(fixture.store->refresh(ticket, {clone.worktree}));
    };
    const QJsonObject passed = checkRun("build", "COMPLETED", "SUCCESS");
    const QJsonObject skipped = checkRun("deploy", "COMPLETED", "SKIPPED");

    // Checks that had ended before Mirelo first looked are old news.
    refreshWith(answer({passed, skipped}, {}, "OPEN", "head1"));
    ASSERT_EQ(fixture.store->pullRequests(ticket).size(), 1);
    EXPECT_EQ(notices.size(), 0);

    // After a push, the first refresh that sees them all ended announces them, once.
    fixture.store->notePushed({QStringLiteral("head1")});
    refreshWith(answer({passed, skipped}, {}, "OPEN", "head1"));
    refreshWith(answer({passed, skipped}, {}, "OPEN", "head1"));
    ASSERT_EQ(notices.size(), 1);
    // The second argument of the signal is the notice. The skipped check counts among the passed
    // ones, which is why one success and one skip read as "all 2 checks passed".
    EXPECT_EQ(notices.first().at(1).value<TicketPullRequests::Notice>(),
              (TicketPullRequests::Notice{QStringLiteral("MIR-7 \u00B7 Checks passed on #42"),
                                          QFileInfo(clone.repo.path()).fileName() + QStringLiteral(": all 2 checks passed.")}));

    // Without a push, checks seen running and then ended are announced.
    refreshWith(answer({checkRun("build", "IN_PROGRESS", QJsonValue::Null)}, {}, "OPEN", "head2"));
    refreshWith(answer({checkRun("build", "COMPLETED", "FAILURE"), checkRun("lint", "COMPLETED", "FAILURE")}, {}, "OPEN", "head2"));
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.last().at(1).value<TicketPullRequests::Notice>().body,
              QFileInfo(clone.repo.path()).fileName() + QStringLiteral(": build, lint failed."));

    // A closed pull request never is.
    fixture.store->notePushed({QStringLiteral("head3")});
    refreshWith(answer({passed}, {}, "CLOSED", "head3"));
    EXPECT_EQ(notices.size(), 2);

    // A failing gh keeps what was known; a branch without a pull request drops out.
    const QList<TicketPullRequest> known = fixture.store->pullRequests(ticket);
    reply("exit 1");
    runTask(fixture.store->refresh(ticket, {clone.worktree}));
    EXPECT_EQ(fixture.store->pullRequests(ticket), known);
    reply(R"(echo '{"data":{"repository":{"pullRequests":{"nodes":[]}}}}')");
    runTask(fixture.store->refresh(ticket, {clone.worktree}));
    // Looks at the whole collection to show that the ticket's entry is gone, not merely left with
    // an empty list.
    EXPECT_FALSE(fixture.store->pullRequests().contains(ticket));
}

TEST(TicketPullRequests, WatchEndsWhenNothingIsPendingOrAfterAnHour)
{
    {
        SCOPED_TRACE("nothing pending: four refreshes, then the watch ends");
        Fixture fixture;
        GitHubClone clone;
        writeFile(home() + QStringLiteral("/answer.json"), answer({checkRun("build", "COMPLETED", "SUCCESS")}));
        reply(R"(cat "$HOME/answer.json")");
        // The watch is marked as running before watch returns, so isWatching can be asked at once.
        fixture.store->watch(ticket, {clone.worktree});
        EXPECT_TRUE(fixture.store->isWatching(ticket));
        ASSERT_TRUE(eventually([&] { return !fixture.store->isWatching(ticket); }));
        // The check has already ended at the first refresh, but the watch still makes its least
        // number of refreshes. The clock does not move here, so only the count can end it.
        EXPECT_EQ(ghCalls().size(), TicketPullRequests::watchLeastRefreshes);
    }
    {
        SCOPED_TRACE("always pending: the hour ends it");
        Fixture fixture;
        // Set before the watch starts. Two sleeps bring the clock to 50 minutes and a third to 75,
        // past the hour, and three refreshes fit into that time. The queued check never ends, so
        // nothing else could stop the watch.
        fixture.step = std::chrono::minutes(25);
        GitHubClone clone;
        writeFile(home() + QStringLiteral("/answer.json"), answer({checkRun("build", "QUEUED", QJsonValue::Null)}));
        reply(R"(cat "$HOME/answer.json")");
        fixture.store->watch(ticket, {clone.worktree});
        ASSERT_TRUE(eventually([&] { return !fixture.store->isWatching(ticket); }));
        EXPECT_EQ(ghCalls().size(), 3);
    }
}

TEST(TicketPullRequests, RefreshChangesNothingWithoutWorktreesOrGh)
{
    Fixture fixture(false);
    GitHubClone clone;
    QSignalSpy changes(fixture.store.get(), &TicketPullRequests::pullRequestsChanged);
    // Without worktrees there is nothing to ask, so gh is not reported missing even though the
    // search would not find it. The same refresh with a worktree sets the flag, and neither emits
    // a change.
    runTask(fixture.store->refresh(ticket, {}));
    EXPECT_FALSE(fixture.store->githubCLIMissing());
    runTask(fixture.store->refresh(ticket, {clone.worktree}));
    EXPECT_TRUE(fixture.store->githubCLIMissing());
    EXPECT_EQ(changes.size(), 0);
    EXPECT_TRUE(ghCalls().isEmpty());
}

TEST(TicketPullRequests, FixPromptFramesLogsAndThreadsAsData)
{
    TicketPullRequest pull;
    // The heading uses the name of the first folder, the repository, so it reads "widgets" and not
    // "widgets-MIR-7".
    pull.worktree = {QStringLiteral("/src/widgets"), QStringLiteral("/src/worktrees/widgets-MIR-7")};
    pull.number = 42;
    pull.state = QStringLiteral("OPEN");
    pull.base = QStringLiteral("main");
    // The four checks stand for the four outcomes. Build has a job whose log is given, legacy has
    // only a page to point to, lint has neither, and docs passed and so gets no section.
    pull.checks = {Check{"build", State::failed, std::nullopt, 70},
                   Check{"legacy", State::failed, QUrl(QStringLiteral("https://ci.example.com/1")), std::nullopt},
                   Check{"lint", State::failed, std::nullopt, std::nullopt}, Check{"docs", State::passed, std::nullopt, 71}};
    // The second thread has neither a line nor comments, so its section is just the heading with
    // the path.
    pull.threads = {{QStringLiteral("src/a.cpp"), 12, true, {{"ana", "Rename this."}}}, {QStringLiteral("README.md"), std::nullopt, false, {}}};
    TicketPullRequest merged = pull;
    merged.state = QStringLiteral("MERGED");
    // The last argument maps a job's id to its log, and the 70 here is what connects the text to
    // the build check.
    const QString prompt = TicketPullRequests::fixPrompt(QStringLiteral("MIR-7"), QStringLiteral("- widgets: /src/worktrees/widgets-MIR-7"),
                                                         {pull, merged}, {{70, QStringLiteral("error: boom")}});
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Fix the failures of the pull requests of MIR-7 in its worktrees:\n- widgets: /src/worktrees/widgets-MIR-7\n\nGitHub reports")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral(
        "## widgets \u00B7 pull request #42 into main\n\n"
        "### Failed check: build\n```\nerror: boom\n```\n\n"
        "### Failed check: legacy\nGitHub gives no log of this check: https://ci.example.com/1\n\n"
        "### Failed check: lint\nGitHub gives no log of this check.\n\n"
        "### Review thread on src/a.cpp line 12 (outdated: the code changed after the comment)\nana: Rename this.\n\n"
        "### Review thread on README.md\n")))
        << prompt.toStdString();

    // The reports are cut at a character boundary, never the instructions before them.
    pull.threads = {{QStringLiteral("a"), std::nullopt, false, {{"ana", QString(30'000, QChar(0x00E9))}}}};
    const QString cut = TicketPullRequests::fixPrompt(QStringLiteral("MIR-7"), QString(), {pull}, {});
    // Leaves out the instructions, which do not count towards the limit. What remains is measured
    // in bytes.
    const QString reports = cut.mid(cut.indexOf(QStringLiteral("## widgets")));
    EXPECT_LE(reports.toUtf8().size(), TicketPullRequests::fixReportBytes);
    // At most one byte of the limit may stay unused, which happens when the next two-byte
    // character no longer fits. The cut therefore neither splits a character nor throws away more
    // than it must.
    EXPECT_GT(reports.toUtf8().size(), TicketPullRequests::fixReportBytes - 2);
}

TEST(TicketPullRequests, TrimsAFailedLogToItsLastLines)
{
    QStringList lines;
    for (int n = 1; n <= 200; ++n)
        lines.append(QStringLiteral("build\tstep %1\tline %1").arg(n));
    const QStringList kept = TicketPullRequests::trimLog(lines.join(QLatin1Char('\n'))).split(QLatin1Char('\n'));
    // Only the last 150 of the 200 lines are kept, so the first one left is number 51. The build
    // column in front of it is gone.
    ASSERT_EQ(kept.size(), 150);
    EXPECT_EQ(kept.first(), QStringLiteral("step 51\tline 51"));
    // The first column that holds text is dropped with any tabs before it, so "\tjob\tmessage"
    // becomes "message". A line without a tab stays whole, and a line of tabs alone becomes empty
    // but still keeps its place.
    EXPECT_EQ(TicketPullRequests::trimLog(QStringLiteral("plain\n\t\t\n\tjob\tmessage")), QStringLiteral("plain\n\nmessage"));
    // One line of 20,000 characters passes the line limit untouched, so a second limit on
    // characters has to cut it.
    EXPECT_EQ(TicketPullRequests::trimLog(QString(20'000, QLatin1Char('y'))).size(), TicketPullRequests::logCharacterLimit);
}
