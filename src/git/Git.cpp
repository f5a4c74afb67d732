#include "git/Git.h"

#include "core/Logging.h"
#include "process/Process.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Settings that would change what the parsers read or make a read run a
// program. Given with -c, they win over every configuration file; the rest of
// the user's configuration (credential helpers, ssh command) still applies.
const QStringList fixedSettings{
    QStringLiteral("core.quotePath=false"),
    QStringLiteral("core.fsmonitor=false"),
    QStringLiteral("color.ui=false"),
    QStringLiteral("color.diff=false"),
    QStringLiteral("color.status=false"),
    QStringLiteral("color.branch=false"),
    QStringLiteral("diff.noprefix=false"),
    QStringLiteral("diff.mnemonicPrefix=false"),
    QStringLiteral("diff.suppressBlankEmpty=false"),
    QStringLiteral("diff.relative=false"),
    QStringLiteral("diff.context=3"),
    QStringLiteral("diff.interHunkContext=0"),
    // "log" and "diff" print a submodule's own commits or files where its one changed line belongs.
    QStringLiteral("diff.submodule=short"),
    QStringLiteral("status.branch=false"),
    QStringLiteral("log.showSignature=false"),
    QStringLiteral("i18n.logOutputEncoding=UTF-8"),
};

// Commands that print patches get the options no setting can force: no
// external diff program, no text conversion, the standard prefixes.
const QStringList patchCommands{QStringLiteral("diff"), QStringLiteral("show"), QStringLiteral("log")};
const QStringList patchOptions{QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv"),
                               QStringLiteral("--src-prefix=a/"), QStringLiteral("--dst-prefix=b/")};

const QStringList longCommands{QStringLiteral("fetch"),    QStringLiteral("clone"),  QStringLiteral("pull"),
                               QStringLiteral("push"),     QStringLiteral("worktree"), QStringLiteral("checkout"),
                               QStringLiteral("switch"),   QStringLiteral("submodule")};

// Variables of our own environment that would point git at another repository,
// inject settings or change its output.
const QStringList droppedVariables{
    QStringLiteral("GIT_DIR"),           QStringLiteral("GIT_WORK_TREE"),
    QStringLiteral("GIT_INDEX_FILE"),    QStringLiteral("GIT_OBJECT_DIRECTORY"),
    QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"), QStringLiteral("GIT_NAMESPACE"),
    QStringLiteral("GIT_CONFIG_PARAMETERS"), QStringLiteral("GIT_CONFIG_COUNT"),
    QStringLiteral("GIT_EXTERNAL_DIFF"), QStringLiteral("GIT_DIFF_OPTS"),
};

QStringList gitArguments(const QStringList &arguments)
{
    QStringList all{QStringLiteral("--no-pager")};
    for (const QString &setting : fixedSettings)
        all << QStringLiteral("-c") << setting;
    if (!arguments.isEmpty() && patchCommands.contains(arguments.first()))
        all << arguments.first() << patchOptions << arguments.sliced(1);
    else
        all << arguments;
    return all;
}

QProcessEnvironment gitEnvironment(const QMap<QString, QString> &overrides)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : droppedVariables)
        environment.remove(name);
    // The failure classifier reads git's English messages; with LC_ALL=C
    // gettext also ignores LANGUAGE.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    environment.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

std::chrono::milliseconds timeLimitFor(const Git &git, const QStringList &arguments)
{
    if (git.timeLimit)
        return *git.timeLimit;
    if (!arguments.isEmpty() && longCommands.contains(arguments.first()))
        return Git::longTimeLimit;
    return Git::readTimeLimit;
}

QCoro::Task<ProcessResult> start(Git git, QStringList arguments, QByteArray input, OutputReader *reader = nullptr)
{
    ProcessSetup setup(git.executable, gitArguments(arguments), timeLimitFor(git, arguments));
    setup.environment = gitEnvironment(git.environment);
    setup.workingDirectory = git.directory;
    if (!input.isEmpty())
        setup.input = input;
    setup.cancellation = git.cancellation;
    setup.keptBytes = TailBuffer::unlimited;
    setup.outputReader = reader;
    QElapsedTimer clock;
    clock.start();
    ProcessResult result = co_await runToEnd(std::move(setup));
    // Only the verb: other arguments can be a remote's address with a token in it.
    const QString verb = arguments.isEmpty() ? QString() : forLog(arguments.first(), 40);
    switch (result.end) {
    case ProcessResult::End::exited:
        if (result.succeeded())
            qCDebug(lcGit).nospace() << "git " << verb << ": status 0 in " << clock.elapsed() << " ms";
        else
            qCDebug(lcGit).nospace() << "git " << verb << ": " << (result.signalled ? "signal " : "status ") << result.status
                                     << " in " << clock.elapsed() << " ms: " << forLog(result.standardError.bytes);
        break;
    case ProcessResult::End::timedOut:
        qCDebug(lcGit).nospace() << "git " << verb << ": timed out after " << clock.elapsed() << " ms";
        break;
    case ProcessResult::End::cancelled:
        qCDebug(lcGit).nospace() << "git " << verb << ": cancelled after " << clock.elapsed() << " ms";
        break;
    case ProcessResult::End::failedToStart:
        qCDebug(lcGit).nospace() << "git " << verb << ": did not start: " << forLog(result.startError);
        break;
    }
    co_return result;
}

// merge-base says "none" by exiting 1 without a word; --is-ancestor uses the same status for "no".
bool foundNoMergeBase(const QStringList &arguments, const ProcessResult &result, const QString &errorText)
{
    if (errorText.contains(QLatin1String("no merge base")))
        return true;
    return !arguments.isEmpty() && arguments.first() == QLatin1String("merge-base")
           && !arguments.contains(QLatin1String("--is-ancestor")) && result.status == 1 && !result.signalled
           && errorText.isEmpty();
}

bool missesAnObject(const QString &errorText)
{
    static const QStringList signs{
        QStringLiteral("bad object"),   QStringLiteral("unable to read"),     QStringLiteral("Could not read"),
        QStringLiteral("missing blob"), QStringLiteral("missing tree"),       QStringLiteral("missing commit"),
        QStringLiteral("invalid object name"), QStringLiteral("unknown revision"), QStringLiteral("bad revision"),
    };
    return std::any_of(signs.cbegin(), signs.cend(), [&](const QString &sign) { return errorText.contains(sign); });
}

// What git says when an object it needs is unreadable or gone, in a clone that is not shallow.
bool foundDamage(const QString &errorText)
{
    static const QStringList signs{
        QStringLiteral("is corrupt"),   QStringLiteral("unable to unpack"), QStringLiteral("inflate:"),
        QStringLiteral("hash mismatch"), QStringLiteral("missing blob"),    QStringLiteral("missing tree"),
        QStringLiteral("missing commit"), QStringLiteral("unable to read"),
    };
    return std::any_of(signs.cbegin(), signs.cend(), [&](const QString &sign) { return errorText.contains(sign); });
}

QCoro::Task<bool> hasCommits(Git git)
{
    const QStringList arguments{QStringLiteral("rev-list"), QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("--all")};
    const ProcessResult result = co_await start(std::move(git), arguments, QByteArray());
    co_return !result.succeeded() || !result.standardOutput.bytes.trimmed().isEmpty();
}

QCoro::Task<bool> isShallow(Git git)
{
    const QStringList arguments{QStringLiteral("rev-parse"), QStringLiteral("--is-shallow-repository")};
    const ProcessResult result = co_await start(std::move(git), arguments, QByteArray());
    co_return result.succeeded() && result.standardOutput.bytes.trimmed() == "true";
}

QCoro::Task<GitError> classifyFailure(Git git, QStringList arguments, ProcessResult result)
{
    switch (result.end) {
    case ProcessResult::End::failedToStart:
        co_return GitError::launchFailed(result.startError);
    case ProcessResult::End::timedOut:
        co_return GitError::timedOut(timeLimitFor(git, arguments));
    case ProcessResult::End::cancelled:
        co_return GitError::cancelled();
    case ProcessResult::End::exited:
        break;
    }
    const QString text = QString::fromUtf8(result.standardError.bytes).trimmed();
    // Git names the repository it refused in quotes; the way around its check is the user's to choose.
    static const QLatin1String dubious("detected dubious ownership in repository at '");
    if (const qsizetype at = text.indexOf(dubious); at >= 0) {
        const qsizetype start = at + dubious.size();
        const qsizetype end = text.indexOf(QLatin1Char('\''), start);
        co_return GitError::foreignOwner(end > start ? text.mid(start, end - start) : QFile::decodeName(git.directory));
    }
    if (text.contains(QLatin1String("not a git repository")))
        co_return GitError::notARepository(QFile::decodeName(git.directory));
    // rev-parse --verify says this alone, both for a name that is not there and in a repository
    // without any commit.
    if (text.contains(QLatin1String("Needed a single revision")))
        co_return (co_await hasCommits(git)) ? GitError::unknownRevision() : GitError::emptyRepository();
    const bool noMergeBase = foundNoMergeBase(arguments, result, text);
    const bool damaged = foundDamage(text);
    if (noMergeBase || damaged || missesAnObject(text)) {
        // In a shallow clone all of them are what a cut history looks like.
        if (co_await isShallow(git))
            co_return GitError::shallowHistory();
        if (noMergeBase)
            co_return GitError::unrelatedHistories();
        if (damaged)
            co_return GitError::damagedRepository();
    }
    co_return GitError::commandFailed(text);
}

QCoro::Task<std::expected<GitOutput, GitError>> runGit(Git git, QStringList arguments, QByteArray input,
                                                      OutputReader *reader = nullptr)
{
    const QFileInfo program(git.executable);
    if (git.executable.isEmpty() || !program.isFile() || !program.isExecutable()) {
        if (reader)
            reader->endOfOutput();
        co_return std::unexpected(GitError::gitMissing());
    }
    // A program's arguments end at their first NUL, so git would read only what stands before it: a
    // revision would lose its "^{commit}", a path its last part.
    if (std::ranges::any_of(arguments, [](const QString &argument) { return argument.contains(QChar(0)); })) {
        if (reader)
            reader->endOfOutput();
        co_return std::unexpected(GitError::nulInArgument());
    }
    ProcessResult result = co_await start(git, arguments, std::move(input), reader);
    if (result.succeeded())
        co_return GitOutput{std::move(result.standardOutput.bytes)};
    co_return std::unexpected(co_await classifyFailure(std::move(git), std::move(arguments), std::move(result)));
}

QCoro::Task<std::expected<QString, GitError>> runAsText(Git git, QStringList arguments)
{
    auto bytes = co_await runGit(std::move(git), std::move(arguments), QByteArray());
    if (!bytes)
        co_return std::unexpected(bytes.error());
    co_return QString::fromUtf8(bytes->bytes);
}

} // namespace

QString Git::defaultExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("git"));
}

bool isOptionLike(const QString &revision)
{
    return revision.startsWith(QLatin1Char('-'));
}

bool isHexRevision(const QString &revision)
{
    const auto hex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    return revision.size() >= 4 && revision.size() <= 64 && std::ranges::all_of(revision, hex);
}

QCoro::Task<std::expected<QString, GitError>> Git::run(QStringList arguments) const
{
    return runAsText(*this, std::move(arguments));
}

QCoro::Task<std::expected<GitOutput, GitError>> Git::runData(QStringList arguments, QByteArray input) const
{
    return runGit(*this, std::move(arguments), std::move(input));
}

QCoro::Task<std::expected<GitOutput, GitError>> Git::runInto(QStringList arguments, OutputReader &reader) const
{
    return runGit(*this, std::move(arguments), {}, &reader);
}
