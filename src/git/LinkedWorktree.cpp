#include "git/LinkedWorktree.h"

#include "git/Git.h"

#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

std::optional<QString> porcelainValue(const QList<QStringView> &lines, QStringView key)
{
    for (QStringView line : lines) {
        if (line.size() > key.size() && line.startsWith(key) && line.at(key.size()) == u' ')
            return line.mid(key.size() + 1).toString();
    }
    return std::nullopt;
}

bool hasMark(const QList<QStringView> &lines, QStringView mark)
{
    for (QStringView line : lines) {
        if (line == mark || (line.startsWith(mark) && line.size() > mark.size() && line.at(mark.size()) == u' '))
            return true;
    }
    return false;
}

} // namespace

std::optional<LinkedWorktree> LinkedWorktree::parseRecord(QStringView record)
{
    QList<QStringView> lines;
    for (QStringView line : record.tokenize(u'\n', Qt::SkipEmptyParts))
        lines.append(line);

    const auto pathText = porcelainValue(lines, u"worktree");
    if (!pathText)
        return std::nullopt;

    LinkedWorktree worktree;
    worktree.path = QUrl::fromLocalFile(*pathText);
    if (auto branch = porcelainValue(lines, u"branch")) {
        if (branch->startsWith(QLatin1String("refs/heads/")))
            branch->remove(0, 11);
        worktree.branch = std::move(*branch);
    }
    worktree.head = porcelainValue(lines, u"HEAD").value_or(QString());
    worktree.isLocked = hasMark(lines, u"locked");
    worktree.isMissing = hasMark(lines, u"prunable") || !QFileInfo::exists(*pathText);
    return worktree;
}

QList<LinkedWorktree> LinkedWorktree::parseList(QStringView output)
{
    QList<QStringView> records;
    for (QStringView record : output.tokenize(u"\n\n"))
        records.append(record);
    QList<LinkedWorktree> worktrees;
    // The first record is the main working tree.
    for (qsizetype i = 1; i < records.size(); ++i) {
        if (auto worktree = parseRecord(records.at(i)))
            worktrees.append(std::move(*worktree));
    }
    return worktrees;
}

QCoro::Task<std::optional<QList<LinkedWorktree>>> LinkedWorktree::list(QUrl folder)
{
    const QString path = folder.toLocalFile();
    if (!QFileInfo::exists(path))
        co_return std::nullopt;
    const Git git{QFile::encodeName(path), Git::defaultExecutable(), {}};
    const QStringList arguments{QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")};
    const auto output = co_await git.run(arguments);
    if (!output)
        co_return std::nullopt;
    co_return parseList(*output);
}

QCoro::Task<QHash<QUrl, std::optional<QList<LinkedWorktree>>>> LinkedWorktree::listAll(QList<QUrl> folders, int width)
{
    using Result = QHash<QUrl, std::optional<QList<LinkedWorktree>>>;
    struct Shared {
        QList<QUrl> folders;
        qsizetype next = 0;
        Result results;
    };
    auto shared = std::make_shared<Shared>();
    shared->folders = std::move(folders);

    // Each lane takes the next folder in list order when its listing ends, so
    // at most `width` listings run at once.
    const auto lane = [](std::shared_ptr<Shared> state) -> QCoro::Task<void> {
        while (state->next < state->folders.size()) {
            const QUrl folder = state->folders.at(state->next++);
            auto worktrees = co_await list(folder);
            state->results.insert(folder, std::move(worktrees));
        }
    };

    std::vector<QCoro::Task<void>> lanes;
    for (int i = 0; i < width && i < shared->folders.size(); ++i)
        lanes.push_back(lane(shared));
    for (auto &running : lanes)
        co_await running;
    co_return std::move(shared->results);
}

QCoro::Task<std::optional<int>> LinkedWorktree::changeCount() const
{
    if (isMissing)
        co_return std::nullopt;
    const Git git{QFile::encodeName(path.toLocalFile()), Git::defaultExecutable(), {}};
    const QStringList arguments{QStringLiteral("status"), QStringLiteral("--porcelain"),
                                QStringLiteral("--untracked-files=normal")};
    const auto output = co_await git.run(arguments);
    if (!output)
        co_return std::nullopt;
    co_return int(output->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

QCoro::Task<std::expected<void, GitError>> LinkedWorktree::remove(LinkedWorktree worktree, QUrl repository, bool force)
{
    const Git git{QFile::encodeName(repository.toLocalFile()), Git::defaultExecutable(), {}};
    const QString path = worktree.path.toLocalFile();
    if (worktree.isLocked) {
        const QStringList unlock{QStringLiteral("worktree"), QStringLiteral("unlock"), QStringLiteral("--"), path};
        const auto unlocked = co_await git.run(unlock);
        if (!unlocked)
            co_return std::unexpected(unlocked.error());
    }
    QStringList arguments{QStringLiteral("worktree"), QStringLiteral("remove")};
    if (force)
        arguments.append(QStringLiteral("--force"));
    arguments += QStringList{QStringLiteral("--"), path};
    const auto removed = co_await git.run(arguments);
    if (!removed)
        co_return std::unexpected(removed.error());
    co_return {};
}
