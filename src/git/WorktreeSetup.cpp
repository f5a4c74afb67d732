#include "git/WorktreeSetup.h"

#include "core/PrivateTemp.h"
#include "git/Git.h"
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

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString describe(const std::error_code &error, const QString &relativePath)
{
    return QString::fromLocal8Bit(error.message()) + QStringLiteral(" (") + relativePath + QLatin1Char(')');
}

bool isUnder(const fs::path &path, const fs::path &folder)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error)
        return false;
    const std::string inside = resolved.string() + '/';
    const std::string root = folder.string() + '/';
    return inside.starts_with(root);
}

bool escapesWorktree(QStringView relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(u'/'))
        return true;
    for (QStringView component : relativePath.tokenize(u'/')) {
        if (component == u"..")
            return true;
    }
    return false;
}

// Copies one listed entry; merges into a folder the worktree already has.
class EntryCopier
{
public:
    EntryCopier(const QString &source, const QString &worktree)
        : m_source(nativePath(source)), m_worktree(nativePath(worktree))
    {
        std::error_code error;
        m_resolvedWorktree = fs::canonical(m_worktree, error);
        if (error)
            m_resolvedWorktree = m_worktree;
    }

    std::optional<QString> copy(const QString &relativePath)
    {
        const fs::path relative = nativePath(relativePath);
        const fs::path source = m_source / relative;
        const fs::path destination = m_worktree / relative;
        std::error_code error;
        const fs::file_status destinationStatus = fs::symlink_status(destination, error);
        if (fs::exists(destinationStatus)) {
            const fs::file_status sourceStatus = fs::symlink_status(source, error);
            if (!fs::is_directory(destinationStatus) || !fs::is_directory(sourceStatus)
                || !isUnder(destination, m_resolvedWorktree))
                return std::nullopt;
            QStringList names;
            for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error))
                names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
            if (error)
                return describe(error, relativePath);
            std::sort(names.begin(), names.end());
            for (const QString &name : names) {
                if (auto failure = copy(relativePath + QLatin1Char('/') + name))
                    return failure;
            }
            return std::nullopt;
        }

        fs::path nearest = destination.parent_path();
        while (!fs::exists(fs::symlink_status(nearest, error)) && nearest.has_relative_path())
            nearest = nearest.parent_path();
        if (!isUnder(nearest, m_resolvedWorktree))
            return std::nullopt;

        fs::create_directories(destination.parent_path(), error);
        if (error)
            return describe(error, relativePath);
        fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error)
            return describe(error, relativePath);
        m_copied.append(relativePath);
        return std::nullopt;
    }

    QStringList copied() const { return m_copied; }

private:
    fs::path m_source;
    fs::path m_worktree;
    fs::path m_resolvedWorktree;
    QStringList m_copied;
};

std::expected<QStringList, QString> copyListed(const QByteArray &listing, const QString &repository,
                                               const QString &worktree)
{
    EntryCopier copier(repository, worktree);
    for (const QByteArray &raw : listing.split('\0')) {
        if (raw.isEmpty())
            continue;
        QString entry = QString::fromUtf8(raw);
        if (entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
        if (escapesWorktree(entry))
            continue;
        if (auto failure = copier.copy(entry))
            return std::unexpected(*failure);
    }
    return copier.copied();
}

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
        const QString reason = file.errorString();
        file.remove();
        return std::unexpected(reason);
    }
    file.close();
    return path;
}

} // namespace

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

std::optional<WorktreeSetup> WorktreeSetup::fromJson(const QJsonObject &object)
{
    const QJsonValue copy = object.value(QStringLiteral("copy"));
    const QJsonValue setup = object.value(QStringLiteral("setup"));
    const QJsonValue teardown = object.value(QStringLiteral("teardown"));
    if (!copy.isString() || !setup.isString() || !teardown.isString())
        return std::nullopt;
    return WorktreeSetup{copy.toString(), setup.toString(), teardown.toString()};
}

QString WorktreeSetup::key(const QUrl &repository)
{
    return QDir::cleanPath(repository.toLocalFile());
}

QCoro::Task<std::expected<QStringList, QString>> WorktreeSetup::copyFiles(QStringList patterns, QUrl repository,
                                                                          QUrl worktree, CancellationToken cancellation)
{
    if (patterns.isEmpty())
        co_return QStringList{};
    const auto excludeFile = writeExcludeFile(patterns);
    if (!excludeFile)
        co_return std::unexpected(excludeFile.error());
    const auto removeExcludeFile = qScopeGuard([path = *excludeFile] { QFile::remove(path); });

    Git git{QFile::encodeName(repository.toLocalFile()), Git::defaultExecutable(), {}};
    git.cancellation = cancellation;
    const QStringList arguments{QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--others"),
                                QStringLiteral("--ignored"), QStringLiteral("--directory"),
                                QStringLiteral("--exclude-from=") + *excludeFile};
    const auto listing = co_await git.runData(arguments);
    if (!listing)
        co_return std::unexpected(listing.error().message());

    const QByteArray entries = listing->bytes;
    const QString source = repository.toLocalFile();
    const QString target = worktree.toLocalFile();
    QFuture<std::expected<QStringList, QString>> copying =
        QtConcurrent::run([entries, source, target] { return copyListed(entries, source, target); });
    co_return co_await copying;
}

QString WorktreeSetup::commandScript(const QString &command, const QString &worktreePath, const QString &marker)
{
    return agentPathExport() + QStringLiteral("cd -- ") + shellQuoted(worktreePath) + QStringLiteral(" || exit 1\nprintf '\\n%s\\n' ") + marker
           + QLatin1Char('\n') + command;
}

QCoro::Task<WorktreeSetup::Outcome> WorktreeSetup::runCommand(QString command, QUrl worktree, QString shell,
                                                              std::chrono::seconds timeLimit, QString name,
                                                              CancellationToken cancellation)
{
    const QString marker = QStringLiteral("MIRELO-COMMAND-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = worktree.toLocalFile();
    CommandOutputKeeper keeper(marker);
    ProcessRun run(shell, {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), commandScript(command, folder, marker)},
                   name, timeLimit);
    run.environment = childEnvironment(shell);
    run.folder = QFile::encodeName(folder);
    run.progress = [&keeper](const QString &piece) { keeper.take(piece); };
    run.cancellation = cancellation;
    const auto finished = co_await runProcess(std::move(run));
    co_return Outcome{finished ? std::nullopt : std::optional<QString>(finished.error().message), keeper.text()};
}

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
        if (line == m_marker)
            m_lines.clear();
        else
            m_lines.append(std::move(line));
    }
    if (m_lines.size() > WorktreeSetup::keptOutputLines)
        m_lines.remove(0, m_lines.size() - WorktreeSetup::keptOutputLines);
}

QString CommandOutputKeeper::text() const
{
    return m_lines.join(QLatin1Char('\n')).trimmed();
}

SetupTranscript::SetupTranscript(QObject *receiver, std::function<void(const QString &)> step,
                                 std::function<void(const SetupNote &)> note)
    : m_receiver(receiver)
    , m_step(std::move(step))
    , m_note(std::move(note))
{
}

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

QCoro::Task<QStringList> runWorktreeSetups(QList<SetupTarget> targets, QHash<QString, WorktreeSetup> setups,
                                           QString shell, SetupTranscript transcript, CancellationToken cancellation)
{
    QStringList failures;
    const auto note = [&](SetupNote::Kind kind, const QString &text) { transcript.note(SetupNote{kind, text}); };
    for (const SetupTarget &target : targets) {
        const auto found = setups.constFind(WorktreeSetup::key(target.repository));
        if (found == setups.cend() || !found->hasWork() || cancellation.isCancelled())
            continue;
        const WorktreeSetup setup = *found;
        const QString name = QFileInfo(WorktreeSetup::key(target.repository)).fileName();
        transcript.step(QStringLiteral("Set up the worktree of ") + name);

        const auto copied =
            co_await WorktreeSetup::copyFiles(setup.copyPatterns(), target.repository, target.worktree, cancellation);
        if (!copied) {
            note(SetupNote::Kind::message, copyPrefix + copied.error());
            failures.append(name);
            continue;
        }
        note(SetupNote::Kind::tool, copied->isEmpty() ? QStringLiteral("No file to copy")
                                                      : QStringLiteral("Copied ") + copied->join(QStringLiteral(", ")));

        const auto command = WorktreeSetup::trimmedCommand(setup.setup);
        if (!command)
            continue;
        note(SetupNote::Kind::tool, QStringLiteral("$ ") + *command);
        const WorktreeSetup::Outcome outcome =
            co_await WorktreeSetup::runCommand(*command, target.worktree, shell, WorktreeSetup::setupTimeLimit,
                                               QStringLiteral("The setup of ") + name, cancellation);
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
