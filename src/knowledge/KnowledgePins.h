// Pinned knowledge pages, kept for every pair of account and workspace that used this computer, all
// in one record under "knowledge.pins.v1". Main thread only.
#pragma once

#include "core/OwnedRecords.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/VaultReader.h"

#include "mirelo/v1/connections.pb.h"

#include <QObject>

#include <vector>

class AccountStore;
class UserDefaults;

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

class KnowledgePinsStore : public QObject
{
    Q_OBJECT

public:
    using Owner = RecordOwner;
    using Saved = OwnedRecords<KnowledgePin>;

    static constexpr auto storageKey = "knowledge.pins.v1";

    KnowledgePinsStore(AccountStore &account, UserDefaults &defaults, QObject *parent = nullptr);

    const Saved &saved() const { return m_saved; }
    // The pins of the signed-in account's active workspace, oldest first.
    QList<KnowledgePin> pins() const;
    QList<KnowledgePin> pinsOfSource(const KnowledgeSource &source) const;
    bool isPinned(const KnowledgePin &pin) const;
    // Pins the page, or unpins it when it is pinned.
    void toggle(const KnowledgePin &pin);
    // Puts a fresher copy in place of a pinned page; never pins one.
    void update(const KnowledgePin &pin);
    // Removes a vault's pins from every owner's list.
    void removePins(const QUrl &vault);
    // Drops the current owner's pins whose source is gone. Connection pins are judged only against a
    // list read for the current workspace (`workspace`); vault pins always follow `vaults`.
    void prune(const std::vector<mirelo::v1::Connection> &connections, const std::optional<QString> &workspace,
               const QList<KnowledgeVault> &vaults);

    // The stored form: owners and their pin arrays, one after the other. An odd array gives nothing;
    // an owner or a pin that cannot be read is skipped and the others are kept.
    static std::optional<Saved> decode(const QByteArray &json);
    static QByteArray encode(const Saved &saved);

Q_SIGNALS:
    void savedChanged();

private:
    std::optional<Owner> owner() const;
    void setOwnerPins(const Owner &owner, QList<KnowledgePin> pins);
    void save();

    AccountStore &m_account;
    UserDefaults &m_defaults;
    Saved m_saved;
};
