// The test harness's own helpers, each shown doing the job later tests rely on.

#include "support/FakeClaude.h"
#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include "core/Async.h"
#include "support/Eventually.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What came of one request. When no HTTP answer arrived, the status attribute is unset and
// converts to 0, so `error` is what tells a dropped connection from a refused handshake.
struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// The request and body are taken by value, so the coroutine's frame holds them across the wait.
// `network` is only a pointer: the manager must outlive the task.
QCoro::Task<Answer> post(QNetworkAccessManager *network, QNetworkRequest request, QByteArray body)
{
    std::unique_ptr<QNetworkReply> reply(network->post(request, body));
    // The wait also ends when the request fails, so a network error comes back in the Answer
    // instead of being thrown.
    co_await qCoro(reply.get()).waitForFinished();
    co_return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error()};
}

void timesOut(const CancellationToken &abandoned)
{
    const std::chrono::milliseconds shortLimit = 20ms; // this test wants the limit to pass
    // The sleep outlasts the limit by far, so runTask's timer quits the loop first; runTask then
    // records a failure and throws TaskTimedOut.
    runTask(sleepFor(10s, abandoned), shortLimit);
}

} // namespace

TEST(RunTask, FailsTheTestWhenTheTaskDoesNotFinish)
{
    CancellationToken abandoned;
    // The inner expectation takes the exception, and the outer one takes the failure that runTask
    // recorded before throwing. Both must happen, or this test fails.
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(timesOut(abandoned), TaskTimedOut), "did not finish within 20 ms");
    // The coroutine is still suspended in the sleep after runTask has thrown. It shares ownership
    // of its outcome, whose loop pointer runTask has cleared, so finishing late touches no
    // destroyed event loop.
    abandoned.cancel(); // ends the sleep that the test walked away from
}

TEST(LoopbackHttpServer, RecordsRequestsAndAnswersFromHandlers)
{
    LoopbackHttpServer server;
    // The prefix shows that the answer was made by this handler, and the rest that the request's
    // body reached it unchanged.
    server.handle("POST", "/mirelo.v1.ReviewService/GetReview", [](const HttpRequest &request) {
        HttpResponse response;
        response.addHeader("Content-Type", "application/proto");
        response.body = "echo:" + request.body;
        return response;
    });
    QNetworkAccessManager network;
    QNetworkRequest request(server.url().resolved(QUrl(QStringLiteral("/mirelo.v1.ReviewService/GetReview"))));
    request.setRawHeader("Authorization", "Bearer token-1");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/proto"));

    // The body is five bytes: 0x0a, 0x03 and "xyz", since x is no hex digit and ends the escape.
    // Its first byte is a newline, which must pass through as data.
    const Answer first = runTask(post(&network, request, QByteArrayLiteral("\x0a\x03xyz")));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, QByteArrayLiteral("echo:\x0a\x03xyz"));

    // The second request travels on the kept-alive connection.
    request.setUrl(server.url().resolved(QUrl(QStringLiteral("/unknown"))));
    // No fallback is set, so a path without a handler gets 404. The request is recorded all the
    // same, which makes the count below 2.
    EXPECT_EQ(runTask(post(&network, request, {})).status, 404);

    ASSERT_EQ(server.requestCount(), 2);
    // requests() returns the list by value, so the entry is copied out of it before that temporary
    // goes.
    const HttpRequest recorded = server.requests().first();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(recorded.header("content-type"), "application/proto");
    EXPECT_EQ(recorded.body, QByteArrayLiteral("\x0a\x03xyz"));
}

TEST(LoopbackHttpServer, ServesTlsWithItsOwnCertificate)
{
    LoopbackHttpServer server;
    // TLS is switched on before url() is asked, since the scheme of the address depends on it.
    server.enableTls();
    server.handle("POST", "/hello", [](const HttpRequest &) { return HttpResponse::json(R"({"ok":true})"); });
    ASSERT_EQ(server.url().scheme(), QStringLiteral("https"));

    QNetworkAccessManager network;
    QNetworkRequest request(server.url().resolved(QUrl(QStringLiteral("/hello"))));
    // Without trusting the certificate the client refuses the server.
    EXPECT_EQ(runTask(post(&network, request, {})).error, QNetworkReply::SslHandshakeFailedError);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({server.certificate()});
    request.setSslConfiguration(tls);
    // A fresh manager: the first one keeps the refused connection's state for this host.
    QNetworkAccessManager trusting;
    const Answer answer = runTask(post(&trusting, request, {}));
    EXPECT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(answer.body, R"({"ok":true})");
}

TEST(LoopbackHttpServer, CanDropOrIgnoreARequest)
{
    LoopbackHttpServer server;
    server.handle("POST", "/drop", [](const HttpRequest &) {
        HttpResponse response;
        response.closeWithoutAnswer = true;
        return response;
    });
    server.handle("POST", "/silent", [](const HttpRequest &) {
        HttpResponse response;
        response.neverAnswer = true;
        return response;
    });
    QNetworkAccessManager network;
    QNetworkRequest request(server.url().resolved(QUrl(QStringLiteral("/drop"))));
    EXPECT_EQ(runTask(post(&network, request, {})).error, QNetworkReply::RemoteHostClosedError);

    request.setUrl(server.url().resolved(QUrl(QStringLiteral("/silent"))));
    // Qt aborts the silent request after 100 ms and reports it as cancelled. Without this the
    // reply would stay open until runTask's own limit failed the test.
    request.setTransferTimeout(100);
    EXPECT_EQ(runTask(post(&network, request, {})).error, QNetworkReply::OperationCanceledError);
}

TEST(GitRepoBuilder, BuildsCommitsBranchesAndWorktrees)
{
    GitRepoBuilder repo;
    repo.write(QStringLiteral("src/main.c"), "int main() { return 0; }\n");
    const QString first = repo.commit(QStringLiteral("First"));
    // A full SHA-1 commit id is 40 hex digits.
    EXPECT_EQ(first.size(), 40);

    // The branch starts at the first commit, so the commit made on it below has `first` as its
    // parent, HEAD~1.
    repo.branch(QStringLiteral("feature")).checkout(QStringLiteral("feature"));
    repo.write(QStringLiteral("README"), "hello\n");
    const QString second = repo.commit(QStringLiteral("Second"));
    EXPECT_EQ(repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~1")}).trimmed(), first);
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--show-current")}).trimmed(), QStringLiteral("feature"));

    const QString worktree = repo.path() + QStringLiteral("-wt");
    // The new branch starts at the current HEAD, so the worktree must stand at `second`.
    repo.worktreeAdd(worktree, QStringLiteral("ticket-1"));
    EXPECT_TRUE(repo.git({QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")})
                    .contains(QStringLiteral("worktree ") + worktree));
    EXPECT_EQ(GitRepoBuilder::runGit(worktree, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed(), second);
    // The worktree lies beside the repository's folder, not in it, so it is removed by name here.
    repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), worktree});
}

// A repository's folder goes whole, names that are not UTF-8 included, and a link inside it is
// removed without what it points to.
TEST(GitRepoBuilder, RemovesItsWholeFolderAndNothingALinkPointsTo)
{
    ScratchDir outside;
    const QByteArray kept = QFile::encodeName(outside.filePath(QStringLiteral("kept.txt")));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    ASSERT_TRUE(QFile(QFile::decodeName(kept)).open(QIODevice::WriteOnly));
    QString folder;
    {
        // The inner scope ends the builder's life before the checks, so the path is copied out
        // first.
        GitRepoBuilder repo;
        folder = repo.path();
        // The byte 0xe9 followed by "-" is no valid UTF-8, and a QString could not carry the name
        // back to the disk unchanged. Hence the call that takes raw bytes.
        repo.writeBytesPath("caf\xe9-large.txt", "latin-1 name\n");
        repo.writeBytesPath("d\xe9p\xf4t/inner\xff", "inside\n");
        repo.commit(QStringLiteral("Names that are not UTF-8"));
        const QByteArray link = QFile::encodeName(repo.filePath(QStringLiteral("outside")));
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), link.constData()), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    struct stat status {};
    EXPECT_EQ(::lstat(kept.constData(), &status), 0) << "the link's target stays";
}

TEST(FakePrograms, StandInForOutsideProgramsOnPath)
{
    const QByteArray pathBefore = qgetenv("PATH");
    {
        FakePrograms programs;
        programs.add(QStringLiteral("gh"), "echo \"gh called with: $*\"\n");
        EXPECT_EQ(QStandardPaths::findExecutable(QStringLiteral("gh")), QDir(programs.binDir()).filePath(QStringLiteral("gh")));

        QProcess process;
        // The bare name is looked up on this process's PATH, where the fake's folder now comes
        // before any real gh. The shell's $* joins the arguments with spaces, giving "pr view".
        process.start(QStringLiteral("gh"), {QStringLiteral("pr"), QStringLiteral("view")});
        ASSERT_TRUE(process.waitForFinished(int(eventLimit.count())));
        EXPECT_EQ(process.readAllStandardOutput(), "gh called with: pr view\n");
    }
    EXPECT_EQ(qgetenv("PATH"), pathBefore);
}

// The demo's stand-in Claude Code is started again for each step and after a restart, as the real one
// resumes: like the real one, no run reuses the message ids of another.
TEST(FakeClaude, NamesItsMessagesApartFromEveryOtherRun)
{
    const auto idsOfARun = [] {
        QProcess claude;
        claude.start(FakeClaude::binary(), {QStringLiteral("-p"), QStringLiteral("Say hello.")});
        EXPECT_TRUE(claude.waitForFinished(int(eventLimit.count())));
        QStringList ids;
        for (const QByteArray &line : claude.readAllStandardOutput().split('\n')) {
            // A line that is not a JSON object, such as the empty piece after the last newline,
            // yields an undefined value at the end of this chain and is skipped below.
            const QJsonValue id = QJsonDocument::fromJson(line).object().value("message").toObject().value("id");
            if (id.isString())
                ids.append(id.toString());
        }
        return ids;
    };
    const QStringList first = idsOfARun();
    const QStringList second = idsOfARun();
    // Without ids from the first run nothing could clash, and the loop would pass without
    // comparing anything.
    ASSERT_FALSE(first.isEmpty());
    for (const QString &id : second)
        EXPECT_FALSE(first.contains(id)) << id.toStdString();
}

TEST(IsolatedHome, EveryTestHasItsOwnFolders)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(config.startsWith(QDir::temp().filePath(QStringLiteral("mirelo-test-"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(config).filePath(QStringLiteral("mirelo/mirelo.conf"))));
    QDir(config).mkpath(QStringLiteral("mirelo"));
    QFile marker(QDir(config).filePath(QStringLiteral("mirelo/mirelo.conf")));
    // The file is left in place: the next test looks for the same name in its own folder and must
    // not find it.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
}

// It relies on the test above having run first in the same program. It is also the one test that
// the child program further down is told to run.
TEST(IsolatedHome, ANextTestStartsClean)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_FALSE(QFileInfo::exists(QDir(config).filePath(QStringLiteral("mirelo/mirelo.conf"))));
}

// A test whose folder cannot be made (a full disk), or only in the folder it runs in or in the root
// folder, stops there with the reason, before it writes anything through an empty or relative path.
TEST(ScratchDir, AFolderThatCannotBeMadeInATemporaryFolderStopsTheTestWithTheReason)
{
    const ScratchDir parent;
    EXPECT_TRUE(parent.path().startsWith(QDir::tempPath() + QLatin1Char('/'))) << parent.path().toStdString();
    struct Case
    {
        QString pattern;
        QString tmpdir; // TMPDIR while the folder is made; unchanged when empty
        const char *reason;
    };
    // The first pattern is absolute but its parent is missing, so the system's own error comes
    // through. The second is turned down before any folder is made. The third uses the default
    // pattern while TMPDIR names a missing folder.
    const Case cases[] = {
        {parent.filePath(QStringLiteral("missing/case-XXXXXX")), {}, "No such file or directory"},
        {QStringLiteral("case-XXXXXX"), {}, "case-XXXXXX is a relative path"},
        {{}, parent.filePath(QStringLiteral("missing")), "TMPDIR names no folder"},
    };
    // qgetenv returns an empty array both for an unset variable and for an empty one, so this flag
    // keeps the restoring from setting a TMPDIR that was not there.
    const bool tmpdirSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const auto restore = [&] { tmpdirSet ? qputenv("TMPDIR", tmpdir) : qunsetenv("TMPDIR"); };
    const auto restoreAtEnd = qScopeGuard(restore);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case starts from the original TMPDIR, whatever the case before it set.
        restore();
        if (!c.tmpdir.isEmpty())
            qputenv("TMPDIR", QFile::encodeName(c.tmpdir));
        EXPECT_NONFATAL_FAILURE(EXPECT_THROW({ const ScratchDir dir(c.pattern); }, std::runtime_error),
                                c.reason);
    }
}

// The same holds for the home that every test program gives each test: a program without one
// stops before it makes its settings' folders where it runs.
TEST(IsolatedHome, AProgramWithoutATemporaryFolderStopsBeforeWritingWhereItRuns)
{
    const ScratchDir scratch;
    const QString runsIn = scratch.filePath(QStringLiteral("runs-in"));
    ASSERT_TRUE(QDir().mkdir(runsIn));
    QProcess program;
    program.setWorkingDirectory(runsIn);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch.filePath(QStringLiteral("missing")));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The program runs itself again, and the filter leaves out this test, which would otherwise
    // start children without end.
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IsolatedHome.ANextTestStartsClean")});
    ASSERT_TRUE(program.waitForFinished(int(eventLimit.count())));
    const QString output = QString::fromUtf8(program.readAll());

    // The child must end by itself with a failing code; being killed by a signal does not count as
    // stopping with the reason.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("TMPDIR names no folder"))) << output.toStdString();
    // Hidden entries count too, so a dot folder made in the working directory would show up here.
    EXPECT_EQ(QDir(runsIn).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << output.toStdString();
}

// A folder that could not be made must not send git to wherever the test stands, such as the
// checkout that holds the build.
TEST(GitRepoBuilder, RunsGitOnlyInAFolderOfTheTestsOwn)
{
    // Both an empty and a relative directory would be resolved against the folder the test runs
    // in.
    for (const QString &directory : {QString(), QStringLiteral("relative/folder")}) {
        // The command succeeds in any folder, so the failure can come only from the refusal to run
        // it.
        EXPECT_NONFATAL_FAILURE(GitRepoBuilder::runGit(directory, {QStringLiteral("--version")}), "was not run");
    }
}
