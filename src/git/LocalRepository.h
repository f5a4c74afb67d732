#pragma once

#include "git/Git.h"
#include "review/model/ReviewModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <expected>
#include <optional>

struct GitRef {
    enum class Kind { branch, remote, tag };

    QString name;
    Kind kind = Kind::branch;
    QString shortSHA;
    QString fullName;

    // One line of "<full name>\t<short sha>"; none for other kinds and remote HEADs.
    static std::optional<GitRef> parse(QStringView line);

    bool operator==(const GitRef &) const = default;
};

struct RepositoryInfo {
    QByteArray root;
    QString name;
    std::optional<QString> origin;
    QStringList branches;
    QList<GitRef> refs;
    QString currentBranch;
    QString defaultBase;

    // The label a local review stores as its repository: host/owner/name from
    // the origin, else the folder name.
    QString repositoryLabel() const;
    // The short form of an origin address: host/owner/name, without the scheme, the ".git" ending or
    // the user part (which may hold a token).
    static QString remoteLabel(const QString &url);

    static QString proposedBase(const QStringList &branches, const QString &currentBranch);

    bool operator==(const RepositoryInfo &) const = default;
};

struct ChangePreview {
    QString baseSHA;
    QString headSHA;
    int changedFiles = 0;
    QStringList tooLarge;
    QStringList binary;
    QStringList unsupported;
    int overFileLimit = 0;

    bool operator==(const ChangePreview &) const = default;
};

// A revision as the user chose it: `shown` is what a review calls it, `revision`
// what git resolves. A reference travels by its full name, so a tag never
// stands in for the branch of the same name.
struct ChosenRevision {
    QString shown;
    QString revision;

    static ChosenRevision of(const GitRef &ref) { return {ref.name, ref.fullName}; }
    // A branch by its short name; "HEAD" stays the checked-out commit.
    static ChosenRevision branch(const QString &name);
    // A commit name or other text that git reads as it stands.
    static ChosenRevision typed(const QString &text) { return {text, text}; }

    bool operator==(const ChosenRevision &) const = default;
};

struct CompareDiff {
    QString text;
    // The older head is not in the newer one's history, so the diff starts at
    // their merge base.
    bool usedMergeBase = false;
};

// A clone on this machine; every operation starts new git processes through `git`.
struct LocalRepository {
    // Paths are git's bytes.
    struct NumstatEntry {
        QByteArray path;
        std::optional<QByteArray> oldPath;
        std::optional<int> added;
        std::optional<int> deleted;

        bool operator==(const NumstatEntry &) const = default;
    };

    struct SizeQuery {
        QByteArray path;
        QString revision;
    };

    static constexpr int fileLimit = 200;
    static constexpr qint64 fileSizeLimit = 1'000'000;

    Git git;
    QByteArray root;

    static LocalRepository onFolder(const QByteArray &folder);

    // Opening from any folder inside a clone.
    static QCoro::Task<std::expected<std::pair<LocalRepository, RepositoryInfo>, GitError>> open(QByteArray folder);

    QCoro::Task<std::expected<QString, GitError>> resolve(QString ref) const;
    QCoro::Task<std::expected<QString, GitError>> mergeBase(QString a, QString b) const;

    // The commit of `head` and the merge base it shares with `base`: what a change is measured against.
    struct ResolvedRange {
        QString head;
        QString mergeBase;
    };
    QCoro::Task<std::expected<ResolvedRange, GitError>> resolveRange(QString base, QString head) const;
    QCoro::Task<std::expected<CompareDiff, GitError>> compareDiff(QString older, QString newer) const;
    QCoro::Task<std::expected<QSet<QString>, GitError>> mergedRefs(QString revision) const;
    QCoro::Task<std::expected<int, GitError>> commitCount(QString a, QString b) const;
    QCoro::Task<std::optional<qint64>> fileSize(QByteArray path, QString revision) const;
    // The sizes of many versions from one git process; an unknown size is none.
    QCoro::Task<QList<std::optional<qint64>>> fileSizes(QList<SizeQuery> queries) const;
    QCoro::Task<std::expected<QList<NumstatEntry>, GitError>> numstat(QString a, QString b) const;
    // Revisions as git reads them: a reference by its full name (GitRef::fullName).
    QCoro::Task<std::expected<ChangePreview, GitError>> preview(QString base, QString head) const;

    // The local review of two revisions, before any analysis.
    QCoro::Task<std::expected<Review, GitError>> review(ChosenRevision base, ChosenRevision head, QString title,
                                                       RepositoryInfo info) const;

    static QList<NumstatEntry> parseNumstat(const QByteArray &output);
    // The function or section a hunk's header names after its "@@", else "Changed lines".
    static DiffText blockLabel(const DiffText &hunkHeader);

    // Repositories in a folder tree, down to `depth` levels; blocks its thread.
    static QList<QUrl> find(const QUrl &folder, int depth);
    static bool isLinkedWorktree(const QUrl &folder);
    static bool shouldDescend(const QUrl &entry);
};
