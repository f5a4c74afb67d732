#pragma once

#include "core/Async.h"
#include "git/LinkedWorktree.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

// What a repository does for its new worktrees: untracked files to copy from
// the clone, a command to run after the copy and one before deletion.
struct WorktreeSetup {
    static constexpr std::chrono::seconds setupTimeLimit{1200};
    static constexpr std::chrono::seconds teardownTimeLimit{300};
    static constexpr int keptOutputLines = 40;

    struct Outcome {
        std::optional<QString> failure;
        QString output;

        bool operator==(const Outcome &) const = default;
    };

    QString copy;
    QString setup;
    QString teardown;

    QStringList copyPatterns() const;
    static std::optional<QString> trimmedCommand(const QString &command);
    bool hasWork() const;
    bool isEmpty() const;

    QJsonObject toJson() const;
    // All three keys are required.
    static std::optional<WorktreeSetup> fromJson(const QJsonObject &object);

    // The key of a repository folder in the stored map.
    static QString key(const QUrl &repository);

    // Copies the untracked files that match the patterns from the clone into the
    // worktree, never replacing what the worktree has and never writing outside
    // it, and never copying a worktree. Folders are given as their bytes. Returns the
    // copied paths, or what could not be copied once every entry was tried.
    static QCoro::Task<std::expected<QStringList, QString>> copyFiles(QStringList patterns, QByteArray repository,
                                                                      QByteArray worktree,
                                                                      CancellationToken cancellation = {});

    // Runs a command in the worktree through the user's login shell. A failure names how the run
    // ended ("<name> failed (status N)."); what the command printed is in the output. With a link,
    // the shell first checks, in the folder it changed into, that the folder still leads back to
    // the link's administrative folder, and runs nothing where it does not (the failure then is
    // LinkedWorktree::strayFolderText).
    static QCoro::Task<Outcome> runCommand(QString command, QUrl worktree, QString shell,
                                           std::chrono::seconds timeLimit, QString name,
                                           CancellationToken cancellation = {},
                                           std::optional<LinkedWorktree::Link> link = std::nullopt);
    // The shell prints `marker` once it runs the command, and the marker followed by
    // strayMarkerSuffix when the link's check fails instead.
    static QString commandScript(const QString &command, const QString &worktreePath, const QString &marker,
                                 const std::optional<LinkedWorktree::Link> &link = std::nullopt);
    static inline const QString strayMarkerSuffix = QStringLiteral("-ELSEWHERE");

    bool operator==(const WorktreeSetup &) const = default;
};

// Keeps the last lines a setup command printed after its start marker, without terminal control
// sequences and the shell's job notices; nothing when the marker never came.
class CommandOutputKeeper
{
public:
    explicit CommandOutputKeeper(QString marker) : m_marker(std::move(marker)) {}

    void take(const QString &piece);
    QString text() const;
    // The shell found that the folder no longer leads back, and ran nothing.
    bool strayed() const { return m_strayed; }

private:
    QString m_marker;
    QStringList m_lines;
    bool m_marked = false;
    bool m_strayed = false;
};

struct SetupNote {
    enum class Kind { message, tool };
    Kind kind = Kind::message;
    QString text;

    bool operator==(const SetupNote &) const = default;
};

// Where the setup run of a ticket's worktrees reports: a step heading per
// worktree and notes under it. A run outlives its awaits, so the callbacks
// belong to a receiver and fall silent once it is gone.
class SetupTranscript
{
public:
    SetupTranscript(QObject *receiver, std::function<void(const QString &)> step,
                    std::function<void(const SetupNote &)> note);

    void step(const QString &title) const;
    void note(const SetupNote &note) const;

private:
    QPointer<QObject> m_receiver;
    std::function<void(const QString &)> m_step;
    std::function<void(const SetupNote &)> m_note;
};

struct SetupTarget {
    QUrl repository;
    QUrl worktree;
};

// Runs the setups of the given worktrees in order; returns the names of the
// repositories whose copy or command failed.
QCoro::Task<QStringList> runWorktreeSetups(QList<SetupTarget> targets, QHash<QString, WorktreeSetup> setups,
                                           QString shell, SetupTranscript transcript,
                                           CancellationToken cancellation = {});
