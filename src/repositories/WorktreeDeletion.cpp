/*
 * Deletes in up to three steps, and a failure in one ends the run before the next: the check that
 * the folder still links to the repository, the teardown command, then git's removal. Errors come
 * back as text ready to show, with teardownFailure composing the one for a failed command.
 */
#include "repositories/WorktreeDeletion.h"

#include "core/PathBytes.h"

#include <QFile>
#include <QUrl>

QCoro::Task<std::expected<void, Error>> WorktreeDeletion::run(CancellationToken cancellation) const
{
    const QString stray = LinkedWorktree::strayFolderText(PathBytes::shown(worktree.path))
                          + QStringLiteral("\nMirelo did not delete the worktree.");
    // Checked again here: the folder may have changed since the sheet looked. The teardown's shell
    // checks once more where it runs.
    std::optional<LinkedWorktree::Link> link;
    if (!worktree.isMissing) {
        link = co_await LinkedWorktree::link(worktree.path, repository);
        if (!link)
            co_return std::unexpected(Error{stray});
    }
    // Before the removal, since the command works inside the folder; its failure returns here, so
    // git is not asked to remove anything.
    if (teardown) {
        const WorktreeSetup::Outcome outcome = co_await WorktreeSetup::runCommand(
            *teardown, PathBytes::localUrl(worktree.path), shell, teardownTimeLimit, teardownName, cancellation, link);
        if (outcome.failure)
            co_return std::unexpected(Error{teardownFailure(outcome)});
    }
    const auto removed = co_await LinkedWorktree::remove(worktree, repository, force);
    if (!removed) {
        // git refuses a folder whose .git no longer leads back, in words of its own.
        if (removed.error().detail().contains(QLatin1StringView("validation failed")))
            co_return std::unexpected(Error{stray});
        co_return std::unexpected(Error{removed.error().message()});
    }
    co_return {};
}

QString WorktreeDeletion::teardownFailure(const WorktreeSetup::Outcome &outcome)
{
    QStringList parts;
    if (outcome.failure && !outcome.failure->isEmpty())
        parts.append(*outcome.failure);
    const QStringList lines = outcome.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Blank lines are already dropped. With 8 lines left, mid starts at 3 and keeps the last 5;
    // with 2, the start is held at 0 and both stay.
    const QString last = lines.mid(qMax<qsizetype>(0, lines.size() - failureOutputLines)).join(QLatin1Char('\n'));
    if (!last.isEmpty())
        parts.append(last);
    parts.append(QStringLiteral("Mirelo did not delete the worktree."));
    return parts.join(QLatin1Char('\n'));
}
