// The vault folders that the user added, kept under "knowledgeVaults": additions that find the
// vaults at or below a chosen folder, removals, and a background check of which folders are still
// there and which are Obsidian vaults. Main thread only.
#pragma once

#include "core/Async.h"
#include "knowledge/VaultListings.h"
#include "knowledge/VaultReader.h"

#include <QCoro/QCoroTask>
#include <QObject>

class UserDefaults;

// The outcome of one addition.
struct VaultAddition {
    // The folder the user chose, as chosen.
    QUrl folder;
    // Found and new to the list, in the order found; they were appended.
    QList<KnowledgeVault> added;
    // Found but already in the list.
    QList<KnowledgeVault> existing;

    bool operator==(const VaultAddition &) const = default;
};

class VaultStore : public QObject
{
    Q_OBJECT

public:
    static constexpr auto storageKey = "knowledgeVaults";

    explicit VaultStore(UserDefaults &defaults, QObject *parent = nullptr);

    const QList<KnowledgeVault> &vaults() const { return m_vaults; }
    const std::optional<VaultAddition> &addition() const { return m_addition; }
    bool isAdding() const { return m_isAdding; }
    const std::optional<QString> &additionError() const { return m_additionError; }
    // The listings kept of the listed vaults, for the pages opened in them.
    VaultListings &listings() { return m_listings; }

    // Adds the vaults at or below `folder`, keeping the outcome or the failure for the add page.
    // A second addition while one runs is ignored.
    QCoro::Task<> add(QUrl folder, CancellationToken cancel = {});
    // The work of an addition: finds the vaults and appends the new ones to the list.
    QCoro::Task<VaultResult<VaultAddition>> addFolder(QUrl folder, CancellationToken cancel = {});
    // Hides the shown outcome, and that of an addition still running.
    void clearAddition();
    void remove(const QUrl &folder);
    // Checks off the main thread whether each folder is still there and still a vault.
    QCoro::Task<> refresh(CancellationToken cancel = {});

Q_SIGNALS:
    void vaultsChanged();
    void additionChanged();

private:
    void save();
    void setVaults(QList<KnowledgeVault> vaults);
    void setAddition(std::optional<VaultAddition> addition, std::optional<QString> error);
    void setAdding(bool adding);

    UserDefaults &m_defaults;
    QList<KnowledgeVault> m_vaults;
    std::optional<VaultAddition> m_addition;
    std::optional<QString> m_additionError;
    bool m_isAdding = false;
    quint64 m_additionVersion = 0;
    VaultListings m_listings;
};
