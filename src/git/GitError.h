#pragma once

#include <QString>

#include <chrono>

// A failed git command, described by a sentence that views show unchanged.
// Callers act on the kind, so the kinds stay distinct.
class GitError
{
public:
    enum class Kind {
        notARepository,
        commandFailed,
        gitMissing,
        // The child could not be started at all; carries the system's own text.
        launchFailed,
        timedOut,
        // The run's owner stopped it; nothing for the user to read.
        cancelled,
    };

    static GitError notARepository(const QString &path) { return GitError(Kind::notARepository, path); }
    static GitError commandFailed(const QString &output) { return GitError(Kind::commandFailed, output); }
    static GitError gitMissing() { return GitError(Kind::gitMissing, {}); }
    static GitError launchFailed(const QString &reason) { return GitError(Kind::launchFailed, reason); }
    static GitError timedOut(std::chrono::milliseconds limit);
    static GitError cancelled() { return GitError(Kind::cancelled, {}); }
    // Failures whose git message alone would leave the user guessing.
    static GitError unrelatedHistories();
    static GitError shallowHistory();
    static GitError emptyRepository();
    static GitError unknownRevision();
    static GitError damagedRepository();
    // Git's own safety check: the folder belongs to another user.
    static GitError foreignOwner(const QString &path);
    // An argument that would reach git cut short at its NUL byte, and mean something else.
    static GitError nulInArgument();

    Kind kind() const { return m_kind; }
    // The path of a notARepository error, git's trimmed output of a commandFailed one.
    const QString &detail() const { return m_detail; }
    QString message() const;

    bool operator==(const GitError &) const = default;

private:
    GitError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {}

    Kind m_kind;
    QString m_detail;
};
