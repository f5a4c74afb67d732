// The small records of the application store: folders of a workspace, remembered reviews, and the
// outcomes of adding folders that the main window shows. Plain values, decoded from the stored settings
// one entry at a time.
#pragma once

#include "api/schema/RepoKey.h"
#include "mirelo/v1/connections.pb.h"
#include "review/FolderComparison.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// A folder of a workspace: a repository's top-level folder. Its identity is its URL, which keeps
// the bytes of a name that is not UTF-8.
struct LocalFolder {
    QUrl url;

    // The folder URL of a path (which may carry bytes, see core/PathText), marked as a directory.
    static LocalFolder fromPath(const QString &path);
    // The path as pins name it, carrying any bytes that are not UTF-8; PathText::encoded gives the
    // file system's name, PathText::shown the one to show.
    QString path() const;

    bool operator==(const LocalFolder &) const = default;
};

size_t qHash(const LocalFolder &folder, size_t seed = 0);

// A server review in the recent and open lists.
struct RecentReview {
    QString id;
    QString title;
    std::optional<QString> workspaceID;

    // None unless "id" and "title" are texts; "workspaceID" may be absent or null.
    static std::optional<RecentReview> fromJson(const QJsonValue &value);
    QJsonValue toJson() const;

    bool operator==(const RecentReview &) const = default;
};

size_t qHash(const RecentReview &review, size_t seed = 0);

// A request to show the new-review-from-pull-request sheet; a fresh id shows it anew.
struct PullRequestChoice {
    QUuid id = QUuid::createUuid();
    std::optional<RepoKey> repository;
    std::optional<mirelo::v1::PullRequest> pullRequest;
};

// The outcome of adding one chosen folder.
struct FolderAddition {
    QUuid id = QUuid::createUuid();
    // The chosen folder as shown, with "~" for the home folder.
    QString folder;
    bool isRepository = false;
    QList<LocalFolder> added;
    QList<LocalFolder> existing;

    bool operator==(const FolderAddition &) const = default;
};

// A review the server does not have, and the code host it came from when known.
struct ReviewNotFound {
    QString id;
    std::optional<mirelo::v1::Provider> provider;

    bool operator==(const ReviewNotFound &) const = default;
};

// A review to open again once the user has linked the account the server asked for.
struct ReviewAfterLink {
    QString id;
    std::optional<QString> workspaceID;
};

// One search of a chosen folder for repositories, with a row per repository found.
struct FolderImport {
    enum class Step { waiting, opening, added, existing, skipped };

    struct Row {
        LocalFolder folder;
        Step step = Step::waiting;

        bool operator==(const Row &) const = default;
    };

    QString folder;
    QString workspace;
    QList<Row> rows;

    std::optional<QUrl> openingFolder() const;
    int finishedCount() const;
    int addedCount() const;

    bool operator==(const FolderImport &) const = default;
};

// The stored forms of the folder and pin maps: a JSON object from workspace identifier to an array of paths.
// A path is its text, or {"bytes": <base64>} when its name is not UTF-8 (which a JSON text cannot hold).
namespace WorkspaceFolderRecords {

// A workspace whose value is not an array, and a path in neither form, are skipped; the rest is kept.
QMap<QString, QList<LocalFolder>> decodeFolders(const QJsonValue &stored);
QMap<QString, QSet<QString>> decodePins(const QJsonValue &stored);
// The paths of an array (an older list of texts too); anything else in it is skipped.
QStringList decodePaths(const QJsonValue &stored);

QJsonValue encodeFolders(const QMap<QString, QList<LocalFolder>> &folders);
// Paths sorted by code point, so the stored form does not depend on the set's order.
QJsonValue encodePins(const QMap<QString, QSet<QString>> &pins);

}

// The "openReviews" and "recentReviews" lists.
namespace ReviewListRecords {

QJsonValue encode(const QList<RecentReview> &reviews);

}
