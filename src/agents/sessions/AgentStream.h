// Follows one working folder while an agent edits it, and shows everything that changed since
// a fixed starting point as a review whose blocks the review service classifies.
//
// The user's repository is never written: snapshots go into a private index and object folder
// in the private per-user folder, and git reads the repository's own objects through its
// alternates. Everything runs on the main thread; git runs as a child between suspensions.
//
// Owners start it (the baseline exists once `start` returns), call `endTurn` at the end of
// every agent turn, `stopWatching` when the agent ends, and `close` when they are done.
#pragma once

#include "api/ServerError.h"
#include "core/FolderWatcher.h"
#include "git/Git.h"
#include "review/model/ReviewModel.h"

#include "mirelo/v1/reviews.pb.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

struct ParsedFileDiff;

class AgentStream : public QObject
{
    Q_OBJECT
public:
    static inline const QString storePrefix = QStringLiteral("mirelo-stream-");

    // A revision to measure from instead of the folder's state at the start.
    struct Base {
        // What the review calls it.
        QString name;
        // What git resolves.
        QString commit;
    };

    // What is kept of the classifier's answer for one block, by the block's content.
    struct Answer {
        std::optional<Judgment> judgment;
        VisibilityDecision decision;
        std::optional<MoveOrigin> movedFrom;
    };

    // The review service's call that classifies a review's changes; `changeClassifier` makes it of the service.
    using ClassifyChanges = std::function<QCoro::Task<std::expected<mirelo::v1::ClassifyChangesResponse, ServerError>>(
        mirelo::v1::ClassifyChangesRequest)>;

    // `folder` is the file system's bytes. Without `classify` nothing is classified.
    AgentStream(QByteArray folder, QString title, ClassifyChanges classify, std::optional<Base> base,
                QObject *parent = nullptr);
    ~AgentStream() override;

    // Builds the private store, takes the baseline, starts watching and refreshes once.
    // A failure ends it early with its sentence in `error`.
    QCoro::Task<> start();
    // Completes when a refresh that began after the call has finished.
    QCoro::Task<> refresh();
    // The id of a tree holding the folder's files as git sees them now (ignored files left out).
    QCoro::Task<std::expected<QString, GitError>> takeSnapshot();
    // Refreshes, marks the blocks the turn added and has the changes classified.
    QCoro::Task<> endTurn();
    // Classifies the current review unless it was classified as it stands.
    QCoro::Task<> classify();
    // The agent ended: later changes in the folder no longer refresh the review.
    void stopWatching();
    // Stops watching and removes the private store; a refresh under way removes it when it ends.
    void close();
    void removeStorage();
    // Removes the stores that an earlier run of the application left behind.
    static void removeLeftoverStores();

    // The review of all changes since the baseline; none before the first diff.
    const std::optional<Review> &review() const { return m_review; }
    // The ids of the blocks of `review` that the last agent turn added.
    const QSet<QString> &lastTurnBlockIds() const { return m_lastTurnIds; }
    const std::optional<QString> &error() const { return m_error; }
    bool isClassifying() const { return m_classifying; }
    const std::optional<QString> &note() const { return m_note; }
    bool classificationFailed() const { return m_failed; }
    bool isWatching() const { return m_watcher != nullptr; }
    const QString &storagePath() const { return m_storage; }
    const std::optional<QString> &baseline() const { return m_snapshot; }

    // The file's path and the block's lines without its hunk header, whose numbers change
    // when other blocks move.
    static QString blockKey(const QString &path, const Block &block);
    static QStringList blockKeys(const FileChange &file);
    // A file's blocks' keys; its path when it has none (a binary file, a pure rename).
    static QString fileKey(const FileChange &file);
    // The ids of the blocks of `review` whose key is among `keys`.
    static QSet<QString> blockIds(const QSet<QString> &keys, const Review &review);
    // The review's files from git's diff, each with the reason it is not analysed yet.
    static QList<FileChange> fileChanges(const QList<ParsedFileDiff> &files);
    // An entry of GIT_ALTERNATE_OBJECT_DIRECTORIES, quoted when a colon would split it.
    static QString alternateEntry(const QString &path);

Q_SIGNALS:
    // On every new review, and when the last turn's blocks change.
    void reviewChanged();
    void errorChanged();
    void classifyingChanged();
    void noteChanged();
    void classificationFailedChanged();

private:
    QCoro::Task<> readChanges();
    // One pass: a snapshot of the folder and its diff against the baseline.
    QCoro::Task<> readOnce(Git git, QString baseline);
    QCoro::Task<std::expected<QString, GitError>> revParsePath(Git git, QString name);
    void applyDiff(QByteArray text, QList<FileChange> files, const QString &baseline, const QString &tree);
    void applyAnswers(Review &review) const;
    void applyResponse(const mirelo::v1::ClassifyChangesResponse &response, const Review &sent);
    void setError(std::optional<QString> error);
    void setClassifying(bool classifying);
    void setNote(std::optional<QString> note);
    void setFailed(bool failed);
    void watch();

    const QByteArray m_folder;
    const QString m_title;
    const ClassifyChanges m_classify;
    const std::optional<Base> m_base;
    const QUuid m_reviewId = QUuid::createUuid();
    const QString m_storeName;

    std::optional<Review> m_review;
    QSet<QString> m_lastTurnIds;
    std::optional<QString> m_error;
    bool m_classifying = false;
    std::optional<QString> m_note;
    bool m_failed = false;

    QHash<QString, Answer> m_answers;
    QHash<QString, std::optional<NotAnalyzedReason>> m_fileReasons;
    std::optional<double> m_threshold;
    std::optional<QString> m_policyVersion;
    std::optional<QByteArray> m_classifiedPatch;
    bool m_classifyAgain = false;
    QSet<QString> m_turnBlocks;
    QSet<QString> m_lastTurn;

    // Empty until the store is made.
    QString m_storage;
    std::optional<Git> m_git;
    std::optional<QString> m_snapshot;
    std::unique_ptr<FolderWatcher> m_watcher;
    // The refresh loop under way, which every refresh waits for.
    std::shared_ptr<Latch> m_reading;
    bool m_again = false;
    bool m_closed = false;
};
