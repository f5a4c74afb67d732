// Pinned knowledge pages, kept for every pair of account and workspace that used this computer, all
// in one record under "knowledge.pins.v1". Main thread only.
#pragma once

#include "account/PinsStore.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/VaultReader.h"

#include "mirelo/v1/connections.pb.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

struct KnowledgePin {
    KnowledgeSource source;
    // For a vault note, "note:" and the note's path.
    QString pageID;
    QString title;
    // The page's address at its source, as last seen; may be empty.
    QString originalURL;

    // Two pins are one page when source and page are equal; title and address play no part.
    bool isSamePage(const KnowledgePin &other) const { return source == other.source && pageID == other.pageID; }
    bool operator==(const KnowledgePin &) const = default;
};

// The stored form of a knowledge pin.
struct KnowledgePinFormat {
    static constexpr const char *storageKey = "knowledge.pins.v1";
    static std::optional<KnowledgePin> decodePin(const QJsonValue &value);
    static QJsonObject encodePin(const KnowledgePin &pin);
    static bool isSamePin(const KnowledgePin &a, const KnowledgePin &b) { return a.isSamePage(b); }
};

class KnowledgePinsStore : public PinsStore<KnowledgePin, KnowledgePinFormat>
{
    Q_OBJECT

public:
    KnowledgePinsStore(AccountStore &account, UserDefaults &defaults, QObject *parent = nullptr);

    QList<KnowledgePin> pinsOfSource(const KnowledgeSource &source) const;
    // Puts a fresher copy in place of a pinned page; never pins one.
    void update(const KnowledgePin &pin);
    // Removes a vault's pins from every owner's list.
    void removePins(const QUrl &vault);
    // Drops the current owner's pins whose source is gone. Connection pins are judged only against a
    // list read for the current workspace (`workspace`); vault pins always follow `vaults`.
    void prune(const std::vector<mirelo::v1::Connection> &connections, const std::optional<QString> &workspace,
               const QList<KnowledgeVault> &vaults);
};
