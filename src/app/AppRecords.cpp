/*
 * Turns folder paths, remembered reviews and the per-workspace folder and pin maps into JSON and
 * back, and sums up the rows of a folder import. Decoding a map goes through decodeMap, which
 * reads each array with decodePaths and hands the texts to a last step that builds either a list
 * or a set. Encoding runs the other way through encodePaths. Both directions share the two stored
 * forms of a path, so a change to encodePath needs its counterpart in decodePath. Nothing here
 * keeps state between calls.
 */
#include "app/AppRecords.h"

#include "core/PathBytes.h"
#include "core/PathText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

// "/home/a" and "/home/a/" both end as the URL of "/home/a/"; equality and hashing use the URL
// alone, so the folder lists depend on this.
LocalFolder LocalFolder::fromPath(const QString &path)
{
    // A trailing slash marks a directory; two URLs of one folder then compare equal.
    QByteArray directory = PathText::encoded(path);
    if (!directory.endsWith('/'))
        directory.append('/');
    return {PathBytes::localUrl(directory)};
}

QString LocalFolder::path() const
{
    return PathText::decoded(PathBytes::ofLocalUrl(url));
}

size_t qHash(const LocalFolder &folder, size_t seed)
{
    return qHash(folder.url, seed);
}

std::optional<RecentReview> RecentReview::fromJson(const QJsonValue &value)
{
    // A value that is no object gives an empty one here, so "id" is undefined below and the value
    // is refused.
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue workspace = object.value(QStringLiteral("workspaceID"));
    if (!id.isString() || !title.isString())
        return std::nullopt;
    // A workspace of another type, such as a number, refuses the whole review instead of reading
    // it as one without a workspace.
    if (!workspace.isUndefined() && !workspace.isNull() && !workspace.isString())
        return std::nullopt;
    RecentReview review{id.toString(), title.toString(), std::nullopt};
    if (workspace.isString())
        review.workspaceID = workspace.toString();
    return review;
}

QJsonValue RecentReview::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("title"), title}};
    // The key is left out rather than written as null; fromJson reads its absence back as no
    // workspace.
    if (workspaceID)
        object.insert(QStringLiteral("workspaceID"), *workspaceID);
    return object;
}

size_t qHash(const RecentReview &review, size_t seed)
{
    // Whether a workspace is present is hashed beside its text, because operator== tells an absent
    // workspace from an empty one while value_or makes both the same text.
    return qHashMulti(seed, review.id, review.title, review.workspaceID.has_value(),
                      review.workspaceID.value_or(QString()));
}

std::optional<QUrl> FolderImport::openingFolder() const
{
    for (const Row &row : rows) {
        if (row.step == Step::opening)
            return row.folder.url;
    }
    return std::nullopt;
}

int FolderImport::finishedCount() const
{
    // Rows that wait or are being opened do not count: one added, one skipped, one opening and one
    // waiting give 2.
    return int(std::ranges::count_if(rows, [](const Row &row) {
        return row.step == Step::added || row.step == Step::existing || row.step == Step::skipped;
    }));
}

int FolderImport::addedCount() const
{
    return int(std::ranges::count_if(rows, [](const Row &row) { return row.step == Step::added; }));
}

namespace WorkspaceFolderRecords {

namespace {

const QString bytesField = QStringLiteral("bytes");

QJsonValue encodePath(const QString &path)
{
    if (!PathText::holdsBytes(path))
        return path;
    return QJsonObject{{bytesField, QString::fromLatin1(PathText::encoded(path).toBase64())}};
}

std::optional<QString> decodePath(const QJsonValue &stored)
{
    if (stored.isString())
        return stored.toString();
    const QJsonValue bytes = stored.toObject().value(bytesField);
    if (!bytes.isString())
        return std::nullopt;
    // Strict decoding refuses malformed Base64 instead of dropping the bad characters, which could
    // yield the path of another folder.
    const auto decoded = QByteArray::fromBase64Encoding(bytes.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return PathText::decoded(decoded.decoded);
}

QJsonArray encodePaths(const QStringList &paths)
{
    QJsonArray array;
    for (const QString &path : paths)
        array.append(encodePath(path));
    return array;
}

}

QStringList decodePaths(const QJsonValue &stored)
{
    QStringList paths;
    for (const QJsonValue &entry : stored.toArray()) {
        if (const std::optional<QString> path = decodePath(entry))
            paths.append(*path);
    }
    return paths;
}

namespace {

// The kind of entry is deduced from the function passed in. A workspace whose array holds no
// readable path still gets an entry, an empty one.
template<class Entry>
QMap<QString, Entry> decodeMap(const QJsonValue &stored, Entry (*decodeEntry)(const QStringList &))
{
    QMap<QString, Entry> map;
    const QJsonObject object = stored.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isArray())
            map.insert(it.key(), decodeEntry(decodePaths(it.value())));
    }
    return map;
}

QList<LocalFolder> foldersOf(const QStringList &paths)
{
    QList<LocalFolder> folders;
    for (const QString &path : paths)
        folders.append(LocalFolder::fromPath(path));
    return folders;
}

// Pins stay texts and are not normalised as folders are; FolderStore looks them up by the exact
// text of LocalFolder::path().
QSet<QString> pinsOf(const QStringList &paths)
{
    return QSet<QString>(paths.begin(), paths.end());
}

}

QMap<QString, QList<LocalFolder>> decodeFolders(const QJsonValue &stored)
{
    return decodeMap(stored, &foldersOf);
}

QMap<QString, QSet<QString>> decodePins(const QJsonValue &stored)
{
    return decodeMap(stored, &pinsOf);
}

QJsonValue encodeFolders(const QMap<QString, QList<LocalFolder>> &folders)
{
    QJsonObject object;
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        QStringList paths;
        for (const LocalFolder &folder : it.value())
            paths.append(folder.path());
        object.insert(it.key(), encodePaths(paths));
    }
    return object;
}

QJsonValue encodePins(const QMap<QString, QSet<QString>> &pins)
{
    QJsonObject object;
    for (auto it = pins.begin(); it != pins.end(); ++it) {
        QStringList sorted(it.value().begin(), it.value().end());
        // UTF-8's byte order is code-point order (QString's operator< compares UTF-16 units), and it
        // orders names that are not UTF-8 too.
        std::ranges::sort(sorted, {}, [](const QString &path) { return PathText::encoded(path); });
        object.insert(it.key(), encodePaths(sorted));
    }
    return object;
}

}

namespace ReviewListRecords {

QJsonValue encode(const QList<RecentReview> &reviews)
{
    QJsonArray array;
    for (const RecentReview &review : reviews)
        array.append(review.toJson());
    return array;
}

}
