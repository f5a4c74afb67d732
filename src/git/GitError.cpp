/*
 * Builds errors for failed Git runs and words them for the user. The factories that diagnose a
 * repository, revision or argument store a finished sentence as the detail of a commandFailed
 * error, so message() passes it on unchanged and the kind does not tell them apart. Some other
 * kinds hold only a fragment, such as a path or a number of seconds, and message() builds the
 * sentence around it.
 */
#include "git/GitError.h"

GitError GitError::timedOut(std::chrono::milliseconds limit)
{
    // Rounded up so that a short limit above zero does not read as 0 seconds: 300 ms gives "1" and
    // 1500 ms gives "2". Only the digits are kept, as message() picks the unit by comparing them
    // with "1".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return GitError(Kind::timedOut, QString::number(seconds));
}

GitError GitError::unrelatedHistories()
{
    return commandFailed(QStringLiteral("These revisions have no history in common, so Git cannot tell what changed "
                                        "between them. Choose revisions from the same history, then try again."));
}

GitError GitError::shallowHistory()
{
    return commandFailed(QStringLiteral("This repository is a shallow clone without the history Git needs here. Fetch "
                                        "the full history with \"git fetch --unshallow\", then try again."));
}

GitError GitError::emptyRepository()
{
    return commandFailed(QStringLiteral("This repository has no commits yet, so there is nothing to compare. Make a "
                                        "first commit, then try again."));
}

GitError GitError::unknownRevision()
{
    return commandFailed(QStringLiteral("Git cannot find a commit for one of the chosen revisions. Choose another "
                                        "branch or commit, then try again."));
}

GitError GitError::damagedRepository()
{
    return commandFailed(QStringLiteral("Git found a damaged or missing object in this repository and cannot read it. "
                                        "Run \"git fsck\" in the repository to see what is damaged, then repair it or "
                                        "clone it again."));
}

GitError GitError::foreignOwner(const QString &path)
{
    return commandFailed(QStringLiteral("Git refuses to work in ") + path
                         + QStringLiteral(" because it belongs to another user. Make yourself the owner of the "
                                          "folder, then try again."));
}

GitError GitError::nulInArgument()
{
    return commandFailed(QStringLiteral("A name given to Git holds a NUL character, which Git cannot take. Remove it, "
                                        "then try again."));
}

QString GitError::message() const
{
    // There is no default case, so a compiler that checks switches can point out a kind added
    // without a sentence. The return after the switch serves values outside the enum.
    switch (m_kind) {
    case Kind::notARepository:
        return m_detail + QStringLiteral(" is not a Git repository.");
    case Kind::commandFailed:
        // Git can fail without printing anything, and an empty detail would show the user an empty
        // message.
        return m_detail.isEmpty() ? QStringLiteral("Git could not finish the command.") : m_detail;
    case Kind::gitMissing:
        return QStringLiteral("Git is not installed. Install git with your package manager, then try again.");
    case Kind::launchFailed:
        return m_detail;
    case Kind::timedOut:
        return QStringLiteral("Git did not finish within %1 %2, so Mirelo stopped it. Try again.")
            .arg(m_detail, m_detail == QLatin1String("1") ? QStringLiteral("second") : QStringLiteral("seconds"));
    case Kind::cancelled:
        return QStringLiteral("The Git command was canceled.");
    }
    return m_detail;
}
