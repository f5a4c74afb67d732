/*
 * Prepares a new worktree: copies the files that match the user's patterns from the clone, then
 * runs the user's setup command in the worktree through the login shell. runWorktreeSetups goes
 * through the targets in turn; for each it checks that the worktree belongs to the repository,
 * calls copyFiles, then runCommand, and reports through the transcript. In copyFiles git lists the
 * matching entries and EntryCopier copies them on a worker thread. In runCommand the script prints
 * a marker before the command, and CommandOutputKeeper uses it to part the shell's greeting from
 * the command's output.
 */
#include "git/WorktreeSetup.h"

#include "core/Blanks.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/PrivateTemp.h"
#include "git/Git.h"
#include "git/LinkedWorktree.h"
#include "process/LoginShell.h"
#include "process/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const QString copyPrefix = QStringLiteral("Mirelo could not copy the files: ");

QString describe(const std::error_code &error, const QByteArray &relativePath)
{
    return QString::fromLocal8Bit(error.message()) + QStringLiteral(" (") + PathBytes::shown(relativePath)
           + QLatin1Char(')');
}

// The added slash keeps siblings apart: "/r/wt2" is not under "/r/wt", while "/r/wt" itself and
// "/r/wt/a" are.
bool startsWithFolder(const std::string &path, const std::string &folder)
{
    return path == folder || path.starts_with(folder + '/');
}

// `folder` must already be resolved, since only `path` has its links followed here. The path has
// to exist: one that cannot be resolved counts as outside.
bool isUnder(const fs::path &path, const fs::path &folder)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error)
        return false;
    return startsWithFolder(resolved.string(), folder.string());
}

// canonical fails on a path that does not exist; the path is then compared as it was given.
fs::path resolvedOrAsIs(const fs::path &path)
{
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

// Looks at whole components, so "a/../b" is refused at its second component while "a..b" passes.
// An empty path is refused too, which also drops the empty piece after the last NUL of git's
// listing.
bool escapesWorktree(QByteArrayView relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith('/'))
        return true;
    for (qsizetype start = 0; start <= relativePath.size();) {
        qsizetype end = relativePath.indexOf('/', start);
        if (end < 0)
            end = relativePath.size();
        if (relativePath.sliced(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Copies listed entries by their bytes; merges into a folder the worktree
// already has. An entry that fails is reported and the others still go.
class EntryCopier
{
public:
    // `worktrees` are the repository's linked worktrees: the destination may sit
    // inside the clone (.worktrees/wt), and copying a folder that holds a
    // worktree would copy that worktree, the destination into itself included.
    EntryCopier(const QByteArray &source, const QByteArray &worktree, const QList<QByteArray> &worktrees)
        : m_source(PathBytes::native(source)), m_worktree(PathBytes::native(worktree)),
          m_resolvedWorktree(resolvedOrAsIs(m_worktree))
    {
        // The destination is put in first, so it is left out of the copy even if `worktrees` does
        // not name it.
        m_kept.push_back(m_resolvedWorktree.string());
        for (const QByteArray &other : worktrees)
            m_kept.push_back(resolvedOrAsIs(PathBytes::native(other)).string());
    }

    // Handles one entry and calls itself through copyEntries for folders that need a merge or hold
    // a worktree. The order of the checks matters: worktrees are ruled out first, then existing
    // destinations, and only then is anything created. Entries that are left out on purpose return
    // without a failure.
    void copy(const QByteArray &relativePath)
    {
        const fs::path relative = PathBytes::native(relativePath);
        const fs::path source = m_source / relative;
        const fs::path destination = m_worktree / relative;
        const std::string location = (resolvedOrAsIs(source.parent_path()) / source.filename()).string();
        if (isInAWorktree(location))
            return;
        std::error_code error;
        // symlink_status does not follow links, so a dangling link counts as existing and a link
        // to a folder is not a folder. The error an absent path leaves here is not read;
        // create_directories sets it afresh.
        const fs::file_status sourceStatus = fs::symlink_status(source, error);
        const fs::file_status destinationStatus = fs::symlink_status(destination, error);
        // With a worktree at /r/.worktrees/wt, the entry ".worktrees" cannot be copied in one go.
        // Its entries are taken singly: ".worktrees/wt" is dropped by the check above, and its
        // siblings are copied.
        if (fs::is_directory(sourceStatus) && holdsAWorktree(location)) {
            copyEntries(relativePath, source);
            return;
        }
        // What the worktree already has wins: a file or link there is not overwritten. Two real
        // folders are merged, provided the destination folder really lies inside the worktree once
        // its parent links are resolved.
        if (fs::exists(destinationStatus)) {
            if (fs::is_directory(destinationStatus) && fs::is_directory(sourceStatus)
                && isUnder(destination, m_resolvedWorktree))
                copyEntries(relativePath, source);
            return;
        }

        // Walks up to the closest parent that exists, because isUnder can resolve only existing
        // paths. For /wt/a/b/c.txt with just /wt present, it goes from /wt/a/b through /wt/a to
        // /wt. A parent that is a link leading out of the worktree ends the copy here, before
        // create_directories could make folders behind it.
        fs::path nearest = destination.parent_path();
        while (!fs::exists(fs::symlink_status(nearest, error)) && nearest.has_relative_path())
            nearest = nearest.parent_path();
        if (!isUnder(nearest, m_resolvedWorktree))
            return;

        fs::create_directories(destination.parent_path(), error);
        if (!error)
            fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) {
            m_failures.append(describe(error, relativePath));
            return;
        }
        // Records the entry as git listed it, so a folder copied whole appears as one name, not as
        // its files.
        m_copied.append(PathBytes::shown(relativePath));
    }

    QStringList copied() const { return m_copied; }
    QStringList failures() const { return m_failures; }

private:
    // Copies a folder entry by entry, in name order.
    void copyEntries(const QByteArray &relativePath, const fs::path &source)
    {
        std::error_code error;
        // All names are collected before the first copy, so a folder that cannot be read to its
        // end is reported once and none of its entries are copied.
        QList<QByteArray> names;
        for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error))
            names.append(QByteArray::fromStdString(it->path().filename().string()));
        if (error) {
            m_failures.append(describe(error, relativePath));
            return;
        }
        std::sort(names.begin(), names.end());
        for (const QByteArray &name : names)
            copy(relativePath + '/' + name);
    }

    // `location` has its folders resolved but not its last component: a link
    // is copied as a link.
    bool isInAWorktree(const std::string &location) const
    {
        return std::any_of(m_kept.cbegin(), m_kept.cend(),
                           [&](const std::string &worktree) { return startsWithFolder(location, worktree); });
    }

    // The reverse of isInAWorktree: here the worktree's path has to start with `location`. The
    // case where both are equal has already been settled by that other check in copy().
    bool holdsAWorktree(const std::string &location) const
    {
        return std::any_of(m_kept.cbegin(), m_kept.cend(),
                           [&](const std::string &worktree) { return startsWithFolder(worktree, location); });
    }

    fs::path m_source;
    fs::path m_worktree;
    fs::path m_resolvedWorktree;
    std::vector<std::string> m_kept;
    QStringList m_copied;
    QStringList m_failures;
};

// A single failure turns the whole result into an error that joins all failures, although the
// entries that did copy stay in the worktree.
std::expected<QStringList, QString> copyListed(const QByteArray &listing, const QByteArray &repository,
                                               const QByteArray &worktree, const QList<QByteArray> &worktrees)
{
    EntryCopier copier(repository, worktree, worktrees);
    for (QByteArray entry : listing.split('\0')) {
        // Git marks a folder with a trailing slash. It has to go, because the last component of
        // "dir/" is empty for std::filesystem, and copy() builds its location from that component.
        if (entry.endsWith('/'))
            entry.chop(1);
        if (escapesWorktree(entry))
            continue;
        copier.copy(entry);
    }
    if (!copier.failures().isEmpty())
        return std::unexpected(copier.failures().join(QStringLiteral("; ")));
    return copier.copied();
}

// On success the caller owns the file and has to remove it. NewOnly makes opening fail if the name
// is already taken, and the permissions are narrowed before the patterns are written.
std::expected<QString, QString> writeExcludeFile(const QStringList &patterns)
{
    const auto root = privateTempRoot();
    if (!root)
        return std::unexpected(root.error());
    const QString path = QDir(*root).filePath(QStringLiteral("mirelo-copy-")
                                             + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::unexpected(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray contents = patterns.join(QLatin1Char('\n')).toUtf8();
    if (file.write(contents) != contents.size()) {
        // Read before remove(), which resets the file's error.
        const QString reason = file.errorString();
        file.remove();
        return std::unexpected(reason);
    }
    file.close();
    return path;
}

} // namespace

// A pattern is one trimmed line; blank lines and lines starting with # are left out. The lines
// ".env", "# local" and " build " give ".env" and "build".
QStringList WorktreeSetup::copyPatterns() const
{
    QStringList patterns;
    qsizetype start = 0;
    const auto takePiece = [&](qsizetype end) {
        const QString piece = copy.mid(start, end - start).trimmed();
        if (!piece.isEmpty() && !piece.startsWith(QLatin1Char('#')))
            patterns.append(piece);
    };
    for (qsizetype i = 0; i < copy.size(); ++i) {
        if (isLineBreak(copy.at(i))) {
            takePiece(i);
            start = i + 1;
        }
    }
    // The last line may have no line break after it, so the loop has not taken it yet.
    takePiece(copy.size());
    return patterns;
}

std::optional<QString> WorktreeSetup::trimmedCommand(const QString &command)
{
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Covers just what happens when a worktree is made. A setup with nothing but a teardown has no
// work here, yet isEmpty() is false for it.
bool WorktreeSetup::hasWork() const
{
    return !copyPatterns().isEmpty() || trimmedCommand(setup).has_value();
}

bool WorktreeSetup::isEmpty() const
{
    return copyPatterns().isEmpty() && !trimmedCommand(setup) && !trimmedCommand(teardown);
}

QJsonObject WorktreeSetup::toJson() const
{
    return QJsonObject{{QStringLiteral("copy"), copy}, {QStringLiteral("setup"), setup},
                       {QStringLiteral("teardown"), teardown}};
}

// Reads what toJson writes. All three keys must be strings: a missing key or another type gives no
// setup at all, not a partly filled one.
std::optional<WorktreeSetup> WorktreeSetup::fromJson(const QJsonObject &object)
{
    const QJsonValue copy = object.value(QStringLiteral("copy"));
    const QJsonValue setup = object.value(QStringLiteral("setup"));
    const QJsonValue teardown = object.value(QStringLiteral("teardown"));
    if (!copy.isString() || !setup.isString() || !teardown.isString())
        return std::nullopt;
    return WorktreeSetup{copy.toString(), setup.toString(), teardown.toString()};
}

// The keys of the map given to runWorktreeSetups must be made this way, or the lookup misses.
// "/a/repo/" and "/a/repo" give the same key; links are not resolved, so two routes to one folder
// give two keys.
QString WorktreeSetup::key(const QUrl &repository)
{
    return QDir::cleanPath(repository.toLocalFile());
}

QCoro::Task<std::expected<QStringList, QString>> WorktreeSetup::copyFiles(QStringList patterns, QByteArray repository,
                                                                          QByteArray worktree, CancellationToken cancellation)
{
    if (patterns.isEmpty())
        co_return QStringList{};
    // git takes an empty folder for the current one.
    if (repository.isEmpty() || worktree.isEmpty())
        co_return std::unexpected(QStringLiteral("No folder was given."));
    const auto excludeFile = writeExcludeFile(patterns);
    if (!excludeFile)
        co_return std::unexpected(excludeFile.error());
    // Held in the coroutine's frame, so the file stays until git has read it and is removed on
    // each return below.
    const auto removeExcludeFile = qScopeGuard([path = *excludeFile] { QFile::remove(path); });

    Git git{repository, Git::defaultExecutable(), {}};
    git.cancellation = cancellation;
    // With -z the names come as raw bytes, ended by NUL and without quoting. --directory gives a
    // folder whose whole content matches as one entry, such as "node_modules/". Since
    // --exclude-standard is absent, the patterns in the file decide what counts as ignored, not
    // the repository's own ignore files.
    const QStringList arguments{QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--others"),
                                QStringLiteral("--ignored"), QStringLiteral("--directory"),
                                QStringLiteral("--exclude-from=") + *excludeFile};
    const auto listing = co_await git.runData(arguments);
    if (!listing)
        co_return std::unexpected(listing.error().message());
    // Without this list EntryCopier could not tell which folders hold other worktrees, so a
    // failure here stops the copy before it starts.
    const auto linked = co_await LinkedWorktree::list(repository);
    if (!linked)
        co_return std::unexpected(QStringLiteral("Git could not list the repository's worktrees."));
    QList<QByteArray> worktrees;
    for (const LinkedWorktree &other : *linked)
        worktrees.append(other.path);

    const QByteArray entries = listing->bytes;
    // The copy can take long, so it runs on a pool thread while the coroutine waits without
    // blocking its own. The lambda holds its own copies of the values it uses.
    QFuture<std::expected<QStringList, QString>> copying = QtConcurrent::run(
        [entries, repository, worktree, worktrees] { return copyListed(entries, repository, worktree, worktrees); });
    co_return co_await copying;
}

// Paths are quoted so that each stays one shell word, while `command` goes in as script text and
// may span several lines. `marker` is not quoted, so it must be free of characters the shell
// treats specially. The line feed printed before it gives it a line of its own even if the profile
// left one unfinished.
QString WorktreeSetup::commandScript(const QString &command, const QString &worktreePath, const QString &marker,
                                     const std::optional<LinkedWorktree::Link> &link)
{
    QString check;
    if (link) {
        // After the profile and the cd, in the folder the command will run in: its .git still
        // leads to the same administrative folder, whose record still names this folder, and the
        // path still names the folder the shell is in.
        const QString gitFolder = shellQuoted(PathText::decoded(link->gitFolder));
        // A git or cat that fails prints nothing, and the empty text differs from the expected
        // one, so a missing folder or record also counts as stray. The script then prints the
        // marker with its suffix and exits before the command.
        check = QStringLiteral("if [ \"$(command git rev-parse --absolute-git-dir 2>/dev/null)\" != ") + gitFolder
                + QStringLiteral(" ] || [ \"$(cat -- ") + shellQuoted(PathText::decoded(link->gitFolder + "/gitdir"))
                + QStringLiteral(" 2>/dev/null)\" != ") + shellQuoted(PathText::decoded(link->record))
                + QStringLiteral(" ] || ! [ . -ef ") + shellQuoted(worktreePath) + QStringLiteral(" ]; then printf '\\n%s\\n' ")
                + marker + strayMarkerSuffix + QStringLiteral("; exit 1; fi\n");
    }
    // The command runs in a subshell: an interactive login shell that the command's own "exit" ends
    // says "logout" on its way out, and that line would read as the command's last words. The
    // parenthesis closes on a line of its own, after a comment or a here-document of the command.
    return agentPathExport() + QStringLiteral("cd -- ") + shellQuoted(worktreePath) + QStringLiteral(" || exit 1\n") + check
           + QStringLiteral("printf '\\n%s\\n' ") + marker + QStringLiteral("\n(\n") + command + QStringLiteral("\n)");
}

QCoro::Task<WorktreeSetup::Outcome> WorktreeSetup::runCommand(QString command, QUrl worktree, QString shell,
                                                              std::chrono::seconds timeLimit, QString name,
                                                              CancellationToken cancellation,
                                                              std::optional<LinkedWorktree::Link> link)
{
    // New for every run, so that a line of the greeting or of the command's output does not match
    // it by chance.
    const QString marker = QStringLiteral("MIRELO-COMMAND-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Carried with its bytes, so that the script names the folder as the file system does.
    const QString folder = PathText::decoded(PathBytes::ofLocalUrl(worktree));
    const Outcome stray{LinkedWorktree::strayFolderText(PathText::shown(folder)), QString()};
    CommandOutputKeeper keeper(marker);
    ProcessRun run(shell,
                   {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), commandScript(command, folder, marker, link)},
                   name, timeLimit);
    run.environment = childEnvironment(shell);
    run.folder = PathText::encoded(folder);
    // Holds `keeper` by reference, which works because the coroutine's frame keeps it alive until
    // the awaited run is over.
    run.progress = [&keeper](const QString &piece) { keeper.take(piece); };
    // In one stream the shell's greeting stays before the marker, whichever stream it went to.
    run.mergeErrorIntoOutput = true;
    run.cancellation = cancellation;
    const auto finished = co_await runProcess(std::move(run));
    // Asked before the result of the run: the stray check ends the script with status 1, which
    // would otherwise be shown as a failed command.
    if (keeper.strayed())
        co_return stray;
    // The output is returned on success as well; a missing failure is what marks success.
    co_return Outcome{finished ? std::nullopt : std::optional<QString>(finished.error().message), keeper.text()};
}

// Colour and cursor codes are removed before the lines are compared, since one of them next to the
// marker would hide it. Lines are matched whole, so this relies on pieces that end at a line feed,
// apart from the last one.
void CommandOutputKeeper::take(const QString &piece)
{
    static const QRegularExpression controlSequence(QStringLiteral("\\x1B\\[[0-9;?]*[A-Za-z]"));
    QString text = piece;
    text.remove(controlSequence);
    QStringList lines = text.split(QLatin1Char('\n'));
    // A piece ends at a line feed; the empty text after it is no line of output.
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    for (QString &line : lines) {
        // Counts just before the marker: once the command runs, the same text is ordinary output.
        if (!m_marked && line == m_marker + WorktreeSetup::strayMarkerSuffix) {
            m_strayed = true;
        } else if (line == m_marker) {
            // Drops everything the shell said before the command began.
            m_lines.clear();
            m_marked = true;
        } else {
            m_lines.append(std::move(line));
        }
    }
    // Trimmed after each piece, so a long-running command does not pile up its output; the last
    // lines are the ones kept.
    if (m_lines.size() > WorktreeSetup::keptOutputLines)
        m_lines.remove(0, m_lines.size() - WorktreeSetup::keptOutputLines);
}

QString CommandOutputKeeper::text() const
{
    // Before the marker only the login shell spoke: its greeting and complaints are not the command's.
    if (!m_marked)
        return {};
    return withoutShellNotices(m_lines.join(QLatin1Char('\n'))).trimmed();
}

SetupTranscript::SetupTranscript(QObject *receiver, std::function<void(const QString &)> step,
                                 std::function<void(const SetupNote &)> note)
    : m_receiver(receiver)
    , m_step(std::move(step))
    , m_note(std::move(note))
{
}

// Without a receiver the step is dropped, and note() does the same, so callers need no check of
// their own.
void SetupTranscript::step(const QString &title) const
{
    if (m_receiver)
        m_step(title);
}

void SetupTranscript::note(const SetupNote &note) const
{
    if (m_receiver)
        m_note(note);
}

// Returns the folder names of the repositories whose setup failed; one failure does not keep the
// next target from its turn. Parameters are taken by value because the coroutine goes on using
// them after it has been suspended.
QCoro::Task<QStringList> runWorktreeSetups(QList<SetupTarget> targets, QHash<QString, WorktreeSetup> setups,
                                           QString shell, SetupTranscript transcript, CancellationToken cancellation)
{
    QStringList failures;
    const auto note = [&](SetupNote::Kind kind, const QString &text) { transcript.note(SetupNote{kind, text}); };
    for (const SetupTarget &target : targets) {
        const auto found = setups.constFind(WorktreeSetup::key(target.repository));
        // Targets reached after a cancellation are passed over and do not count as failures.
        if (found == setups.cend() || !found->hasWork() || cancellation.isCancelled())
            continue;
        const WorktreeSetup setup = *found;
        const QString name = QFileInfo(WorktreeSetup::key(target.repository)).fileName();
        transcript.step(QStringLiteral("Set up the worktree of ") + name);

        const QByteArray repository = PathBytes::ofLocalUrl(target.repository);
        const QByteArray worktree = PathBytes::ofLocalUrl(target.worktree);
        // A folder that another clone took over since git made the worktree gets no files and no command.
        const bool isTheClone = QDir::cleanPath(target.worktree.toLocalFile()) == QDir::cleanPath(target.repository.toLocalFile());
        // Stays empty when the target is the clone itself, and commandScript then leaves out its
        // check. In that case copyFiles copies nothing either, since every source already lies
        // inside the destination.
        std::optional<LinkedWorktree::Link> link;
        if (!isTheClone)
            link = co_await LinkedWorktree::link(worktree, repository);
        if (!isTheClone && !link) {
            note(SetupNote::Kind::message, LinkedWorktree::strayFolderText(PathBytes::shown(worktree)));
            failures.append(name);
            continue;
        }
        // Files go first, so the setup command finds them in place. If copying fails, the command
        // is not run for this target.
        const auto copied = co_await WorktreeSetup::copyFiles(setup.copyPatterns(), repository, worktree, cancellation);
        if (!copied) {
            note(SetupNote::Kind::message, copyPrefix + copied.error());
            failures.append(name);
            continue;
        }
        note(SetupNote::Kind::tool, copied->isEmpty() ? QStringLiteral("No file to copy")
                                                      : QStringLiteral("Copied ") + copied->join(QStringLiteral(", ")));

        const auto command = WorktreeSetup::trimmedCommand(setup.setup);
        // With no setup command, copying the files was all there was to do, and the target counts
        // as done.
        if (!command)
            continue;
        note(SetupNote::Kind::tool, QStringLiteral("$ ") + *command);
        const WorktreeSetup::Outcome outcome =
            co_await WorktreeSetup::runCommand(*command, target.worktree, shell, WorktreeSetup::setupTimeLimit,
                                               QStringLiteral("The setup of ") + name, cancellation, link);
        // The reason comes first and the command's last lines follow after a blank line, if it
        // printed any.
        if (outcome.failure) {
            failures.append(name);
            note(SetupNote::Kind::message,
                 outcome.output.isEmpty() ? *outcome.failure : *outcome.failure + QStringLiteral("\n\n") + outcome.output);
        } else {
            note(SetupNote::Kind::message, QStringLiteral("The setup of ") + name + QStringLiteral(" finished."));
        }
    }
    co_return failures;
}
