// A stand-in for the GitHub CLI `gh` on the demo's PATH, backed by the demo server: it hands its
// command line to the server named by MIRELO_FAKE_SERVER (POST /demo/gh) and prints what the server
// answers, as gh prints it, with gh's exit status. What it adds from this computer is what GitHub
// would know from the push: the commit that the branch named on the command line points at in
// `origin` (the remote-tracking branch, else the local one), and the text of a --body-file.
//
// The server answers the commands Mirelo runs: `api graphql` with the pull-request query, `pr list
// --head … --json url --jq …`, `pr create` and `run view --job … --log-failed`.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

// How long the server may take to answer before the stand-in gives up, as gh gives up on the network.
constexpr int answerLimitMs = 30'000;

QString valueAfter(const QStringList &arguments, const QString &flag)
{
    const qsizetype index = arguments.indexOf(flag);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

// The branch the command is about: `--head <branch>`, or the GraphQL variable `branch=<branch>`.
QString branchOf(const QStringList &arguments)
{
    if (const QString head = valueAfter(arguments, QStringLiteral("--head")); !head.isEmpty())
        return head;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1StringView("branch=")))
            return argument.mid(7);
    }
    return {};
}

std::optional<QString> commitOf(const QString &reference)
{
    QProcess git;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    git.setProcessEnvironment(environment);
    git.start(QStringLiteral("git"), {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                      QStringLiteral("--end-of-options"), reference + QStringLiteral("^{commit}")});
    if (!git.waitForFinished(answerLimitMs) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return std::nullopt;
    const QString commit = QString::fromLatin1(git.readAllStandardOutput()).trimmed();
    return commit.isEmpty() ? std::nullopt : std::optional(commit);
}

void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const QString server = qEnvironmentVariable("MIRELO_FAKE_SERVER");
    if (server.isEmpty()) {
        write(stderr, QStringLiteral("mirelo-fake-gh: MIRELO_FAKE_SERVER names no demo server\n"));
        return 1;
    }

    QJsonObject request{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)}};
    if (const QString branch = branchOf(arguments); !branch.isEmpty()) {
        std::optional<QString> head = commitOf(QStringLiteral("refs/remotes/origin/") + branch);
        if (!head)
            head = commitOf(QStringLiteral("refs/heads/") + branch);
        if (head)
            request.insert(QStringLiteral("head"), *head);
    }
    if (const QString bodyFile = valueAfter(arguments, QStringLiteral("--body-file")); !bodyFile.isEmpty()) {
        QFile file(bodyFile);
        if (!file.open(QIODevice::ReadOnly)) {
            write(stderr, QStringLiteral("open %1: no such file or directory\n").arg(bodyFile));
            return 1;
        }
        request.insert(QStringLiteral("body"), QString::fromUtf8(file.readAll()));
    }

    QUrl url(server);
    url.setPath(QStringLiteral("/demo/gh"));
    QNetworkAccessManager network;
    QNetworkRequest post(url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    post.setTransferTimeout(answerLimitMs);
    QNetworkReply *reply = network.post(post, QJsonDocument(request).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply->error() != QNetworkReply::NoError) {
        write(stderr, QStringLiteral("error connecting to the demo server: %1\n").arg(reply->errorString()));
        return 1;
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    write(stdout, answer.value(QStringLiteral("stdout")).toString());
    write(stderr, answer.value(QStringLiteral("stderr")).toString());
    return answer.value(QStringLiteral("exit")).toInt(1);
}
