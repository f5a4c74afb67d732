// Records kept apart for every account and workspace that used this computer, all of them in one
// stored value: a JSON array of pairs, first the owner {"email", "workspace"}, then the array of that
// owner's records.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <tuple>

struct RecordOwner {
    QString email;
    // The workspace's identifier, not its name.
    QString workspace;

    bool operator==(const RecordOwner &) const = default;
    bool operator<(const RecordOwner &other) const
    {
        return std::tie(email, workspace) < std::tie(other.email, other.workspace);
    }
};

template<class Record>
using OwnedRecords = std::map<RecordOwner, QList<Record>>;

// Reads the stored value owner by owner and record by record: an owner or a record that cannot be
// read is skipped and the others are kept. An array of odd length gives nothing, since a lost element
// would shift every later owner onto another's records. `decode` takes a QJsonValue and gives an
// optional record.
template<class Record, class Decode>
std::optional<OwnedRecords<Record>> decodeOwnedRecords(const QByteArray &json, Decode decode)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    if (array.size() % 2 != 0)
        return std::nullopt;
    OwnedRecords<Record> owned;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const QJsonObject owner = array.at(i).toObject();
        const QJsonValue email = owner.value(QStringLiteral("email"));
        const QJsonValue workspace = owner.value(QStringLiteral("workspace"));
        if (!email.isString() || !workspace.isString() || !array.at(i + 1).isArray())
            continue;
        QList<Record> records;
        for (const QJsonValue element : array.at(i + 1).toArray()) {
            if (std::optional<Record> record = decode(element))
                records.append(std::move(*record));
        }
        owned[RecordOwner{email.toString(), workspace.toString()}] = std::move(records);
    }
    return owned;
}

// `encode` takes a record and gives its QJsonObject.
template<class Record, class Encode>
QByteArray encodeOwnedRecords(const OwnedRecords<Record> &owned, Encode encode)
{
    QJsonArray array;
    for (const auto &[owner, records] : owned) {
        array.append(QJsonObject{{QStringLiteral("email"), owner.email}, {QStringLiteral("workspace"), owner.workspace}});
        QJsonArray encoded;
        for (const Record &record : records)
            encoded.append(encode(record));
        array.append(encoded);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
