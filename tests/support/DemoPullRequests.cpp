/*
 * Answers the `gh` commands that a demo runs, over an HTTP route that takes the arguments as JSON
 * and gives back output, error text and exit code. Each request goes through run, which picks the
 * handler by the first two arguments; the handlers share one World, kept alive by the route. Pull
 * requests exist there only once create has added them, and lookup, list and failedLog then find
 * them by repository and branch or by job. A later lookup that carries a new head commit turns the
 * failing test check green.
 */
#include "support/DemoPullRequests.h"

#include "support/FakeConnectServer.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace {

struct PullRequest {
    QString repository; // owner/name
    int number = 0;
    QString branch;
    QString base;
    QString title;
    QString body;
    // The commit it was opened with, and the newest one pushed since.
    QString firstHead;
    QString head;

    QString url() const { return QStringLiteral("https://github.com/%1/pull/%2").arg(repository).arg(number); }
    // The demo counts any commit pushed after opening as the repair: the test check passes, the
    // review thread is resolved and the failed log goes empty, all from this one comparison.
    bool fixed() const { return head != firstHead; }
    // The ids derive from the number, so a job id alone leads back to its pull request. Number
    // 1201 gives run 8201, build job 10402 and test job 10403; 1202 gives 10404 and 10405, so
    // neighbours never share a job.
    qint64 runID() const { return 7000 + number; }
    qint64 buildJob() const { return 8000 + 2 * qint64(number); }
    qint64 testJob() const { return buildJob() + 1; }
};

struct World {
    QList<PullRequest> pullRequests;
    int nextNumber = 1201;
    std::function<void(const DemoPullRequests::Opened &)> opened;

    // Finds by repository and branch together, or returns null. The pointer leads into the list,
    // so it must not be kept across an append, which may move the elements.
    PullRequest *open(const QString &repository, const QString &branch)
    {
        for (PullRequest &pull : pullRequests) {
            if (pull.repository == repository && pull.branch == branch)
                return &pull;
        }
        return nullptr;
    }
};

struct Answer {
    QString out;
    QString err;
    int exit = 0;
};

Answer failure(const QString &message)
{
    return {QString(), message + QLatin1Char('\n'), 1};
}

QString valueAfter(const QStringList &arguments, const QString &flag)
{
    // A flag that is absent, or that stands last with nothing after it, gives an empty string;
    // callers can't tell either from an empty value.
    const qsizetype index = arguments.indexOf(flag);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

// The demo's GitHub holds the workspace's repositories, all under acme.
bool known(const QString &repository)
{
    // Exactly two parts are needed: "acme/web-app" passes, while "acme/", "acme/a/b" and other
    // owners fail.
    const QStringList parts = repository.split(QLatin1Char('/'));
    return parts.size() == 2 && parts.first() == QLatin1StringView("acme") && !parts.last().isEmpty();
}

QJsonObject checkRun(const PullRequest &pull, const QString &name, qint64 job, bool passed)
{
    return QJsonObject{
        {QStringLiteral("__typename"), QStringLiteral("CheckRun")},
        {QStringLiteral("name"), name},
        {QStringLiteral("status"), QStringLiteral("COMPLETED")},
        {QStringLiteral("conclusion"), passed ? QStringLiteral("SUCCESS") : QStringLiteral("FAILURE")},
        {QStringLiteral("detailsUrl"),
         QStringLiteral("https://github.com/%1/actions/runs/%2/job/%3").arg(pull.repository).arg(pull.runID()).arg(job)},
        {QStringLiteral("databaseId"), job},
    };
}

QJsonObject nodes(const QJsonArray &list)
{
    return QJsonObject{{QStringLiteral("nodes"), list}};
}

QJsonObject pullRequestNode(const PullRequest &pull)
{
    // The build check always passes and the test check follows fixed(), so a new pull request
    // shows one green and one red check, whose job ids failedLog accepts later.
    const QJsonObject rollup{{QStringLiteral("contexts"),
                              nodes({checkRun(pull, QStringLiteral("build"), pull.buildJob(), true),
                                     checkRun(pull, QStringLiteral("test"), pull.testJob(), pull.fixed())})}};
    const QJsonObject commit{{QStringLiteral("commit"), QJsonObject{{QStringLiteral("statusCheckRollup"), rollup}}}};
    const QJsonObject comment{
        {QStringLiteral("author"), QJsonObject{{QStringLiteral("login"), QStringLiteral("grace-hopper")}}},
        {QStringLiteral("body"), QStringLiteral("Round the converted total to whole cents, as the invoices do.")},
    };
    const QJsonObject thread{
        {QStringLiteral("isResolved"), pull.fixed()},
        {QStringLiteral("isOutdated"), false},
        {QStringLiteral("path"), QStringLiteral("checkout.js")},
        {QStringLiteral("line"), 2},
        {QStringLiteral("originalLine"), 2},
        {QStringLiteral("comments"), nodes({comment})},
    };
    return QJsonObject{
        {QStringLiteral("number"), pull.number},
        {QStringLiteral("url"), pull.url()},
        {QStringLiteral("state"), QStringLiteral("OPEN")},
        {QStringLiteral("isDraft"), false},
        {QStringLiteral("baseRefName"), pull.base},
        {QStringLiteral("headRefOid"), pull.head},
        {QStringLiteral("commits"), nodes({commit})},
        {QStringLiteral("reviewThreads"), nodes({thread})},
    };
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

// `gh api graphql -f query=… -f owner=… -f name=… -f branch=…`
Answer lookup(World &world, const QStringList &arguments, const QString &head)
{
    QMap<QString, QString> fields;
    // The loop stops one short of the end, as each flag needs an argument after it. A field is
    // split at its first '=', so a query whose text holds more of them survives whole, and a field
    // with no name before the '=' is dropped.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) != QLatin1StringView("-f") && arguments.at(i) != QLatin1StringView("-F"))
            continue;
        const QString field = arguments.at(i + 1);
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals > 0)
            fields.insert(field.left(equals), field.mid(equals + 1));
    }
    const QString repository = fields.value(QStringLiteral("owner")) + QLatin1Char('/') + fields.value(QStringLiteral("name"));
    if (!fields.value(QStringLiteral("query")).contains(QLatin1StringView("pullRequests(headRefName")))
        return failure(QStringLiteral("gh: the demo's GitHub answers only the pull-request query"));
    if (!known(repository)) {
        const QString message = QStringLiteral("Could not resolve to a Repository with the name '%1'.").arg(repository);
        const QJsonObject error{{QStringLiteral("type"), QStringLiteral("NOT_FOUND")},
                                {QStringLiteral("path"), QJsonArray{QStringLiteral("repository")}},
                                {QStringLiteral("message"), message}};
        return {json({{QStringLiteral("data"), QJsonObject{{QStringLiteral("repository"), QJsonValue::Null}}},
                      {QStringLiteral("errors"), QJsonArray{error}}}),
                QStringLiteral("gh: %1\n").arg(message), 1};
    }
    QJsonArray found;
    if (PullRequest *pull = world.open(repository, fields.value(QStringLiteral("branch")))) {
        // The head that came with the request replaces the stored one before the node is built, so
        // this same answer already shows the passing checks; an empty head leaves the stored one.
        if (!head.isEmpty())
            pull->head = head;
        found.append(pullRequestNode(*pull));
    }
    const QJsonObject pulls{{QStringLiteral("pullRequests"), nodes(found)}};
    return {json({{QStringLiteral("data"), QJsonObject{{QStringLiteral("repository"), pulls}}}}), QString(), 0};
}

// `gh pr list --repo … --head … --state open --json url --jq '.[0].url // ""'`
Answer list(World &world, const QStringList &arguments)
{
    const QString repository = valueAfter(arguments, QStringLiteral("--repo"));
    if (!known(repository))
        return failure(QStringLiteral("GraphQL: Could not resolve to a Repository with the name '%1'. (repository)").arg(repository));
    const PullRequest *pull = world.open(repository, valueAfter(arguments, QStringLiteral("--head")));
    // Finding no pull request is a success with an empty line, as the jq fallback prints it, not
    // an error.
    return {pull ? pull->url() + QLatin1Char('\n') : QStringLiteral("\n"), QString(), 0};
}

// `gh pr create --repo … --head … --base … --title … --body-file …`
Answer create(World &world, const QStringList &arguments, const QString &head, const QString &body)
{
    const QString repository = valueAfter(arguments, QStringLiteral("--repo"));
    const QString branch = valueAfter(arguments, QStringLiteral("--head"));
    const QString base = valueAfter(arguments, QStringLiteral("--base"));
    if (!known(repository))
        return failure(QStringLiteral("GraphQL: Could not resolve to a Repository with the name '%1'. (repository)").arg(repository));
    if (branch.isEmpty() || base.isEmpty())
        return failure(QStringLiteral("must provide `--head` and `--base` when not running interactively"));
    // One open pull request per repository and branch is kept: a second create fails and names the
    // first, which is what lets open() return a single match.
    if (const PullRequest *pull = world.open(repository, branch)) {
        return failure(QStringLiteral("a pull request for branch \"%1\" into branch \"%2\" already exists:\n%3")
                           .arg(branch, pull->base, pull->url()));
    }
    if (head.isEmpty()) {
        return failure(QStringLiteral("pull request create failed: GraphQL: Head sha can't be blank, Base sha can't be "
                                      "blank, No commits between %1 and %2, Head ref must be a branch (createPullRequest)")
                           .arg(base, branch));
    }
    // firstHead and head start equal, so fixed() is false until a lookup brings another commit.
    // The number is used up only here, after all the checks, so failed attempts leave no gaps.
    PullRequest pull{repository, world.nextNumber++, branch, base,
                     valueAfter(arguments, QStringLiteral("--title")), body, head, head};
    world.pullRequests.append(pull);
    // The callback may be unset. It is told only after the pull request is in the world.
    if (world.opened)
        world.opened({pull.repository, pull.number, pull.branch, pull.base, pull.title, pull.head, pull.url()});
    return {pull.url() + QLatin1Char('\n'), QString(), 0};
}

// `gh run view --job … --log-failed --repo …`: the failed step of the test job, each line led by the
// job's and the step's names.
Answer failedLog(World &world, const QStringList &arguments)
{
    const qint64 job = valueAfter(arguments, QStringLiteral("--job")).toLongLong();
    const QString repository = valueAfter(arguments, QStringLiteral("--repo"));
    for (const PullRequest &pull : std::as_const(world.pullRequests)) {
        // Both the repository and the job must match; a job asked for under another repository
        // falls through to the 404 below.
        if (pull.repository != repository || (job != pull.buildJob() && job != pull.testJob()))
            continue;
        // Only the failing test job has a failed step, so the build job, and the test job after a
        // push, answer success with an empty log.
        if (job == pull.buildJob() || pull.fixed())
            return {QString(), QString(), 0};
        const QStringList lines{
            QStringLiteral("> web-app@1.0.0 test"),
            QStringLiteral("> jest"),
            QStringLiteral("FAIL checkout.test.js"),
            QStringLiteral("  \u25CF converts to reais"),
            QStringLiteral("    expect(received).toBe(expected) // Object.is equality"),
            QStringLiteral("    Expected: 10"),
            QStringLiteral("    Received: 10.000000000000002"),
            QStringLiteral("Tests: 1 failed, 1 total"),
            QStringLiteral("##[error]Process completed with exit code 1."),
        };
        QString log;
        // The index becomes the seconds of the timestamp, two digits wide: the first line reads 10
        // and the ninth 18, so the lines stay in order.
        for (qsizetype i = 0; i < lines.size(); ++i)
            log += QStringLiteral("test\tRun npm test\t2026-12-18T09:02:%1.4170000Z %2\n")
                       .arg(10 + i, 2, 10, QLatin1Char('0'))
                       .arg(lines.at(i));
        return {log, QString(), 0};
    }
    return failure(QStringLiteral("HTTP 404: Not Found (https://api.github.com/repos/%1/actions/jobs/%2)").arg(repository).arg(job));
}

Answer run(World &world, const QJsonObject &request)
{
    QStringList arguments;
    for (const QJsonValue &argument : request.value(QStringLiteral("arguments")).toArray())
        arguments.append(argument.toString());
    const QString head = request.value(QStringLiteral("head")).toString();
    // mid() shortens to what is there, so an empty or one-word request compares unequal to each
    // command and ends at the unknown-command answer.
    const QStringList command = arguments.mid(0, 2);
    if (command == QStringList{QStringLiteral("api"), QStringLiteral("graphql")})
        return lookup(world, arguments, head);
    if (command == QStringList{QStringLiteral("pr"), QStringLiteral("list")})
        return list(world, arguments);
    if (command == QStringList{QStringLiteral("pr"), QStringLiteral("create")})
        return create(world, arguments, head, request.value(QStringLiteral("body")).toString());
    if (command == QStringList{QStringLiteral("run"), QStringLiteral("view")})
        return failedLog(world, arguments);
    return failure(QStringLiteral("unknown command \"%1\" for \"gh\"").arg(arguments.value(0)));
}

} // namespace

namespace DemoPullRequests {

void serve(FakeConnectServer &server, std::function<void(const Opened &)> opened)
{
    // The handler's copy of the pointer keeps the world alive after serve returns, and all
    // requests to the route then see the same pull requests. A failed command still travels as a
    // normal HTTP answer, with the failure in its exit field.
    auto world = std::make_shared<World>();
    world->opened = std::move(opened);
    server.http().handle("POST", "/demo/gh", [world](const HttpRequest &request) {
        const Answer answer = run(*world, QJsonDocument::fromJson(request.body).object());
        return HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("stdout"), answer.out},
                                                            {QStringLiteral("stderr"), answer.err},
                                                            {QStringLiteral("exit"), answer.exit}})
                                      .toJson(QJsonDocument::Compact));
    });
}

} // namespace DemoPullRequests
