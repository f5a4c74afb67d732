// The home of the workspace's knowledge bases: the settings page with the list of sources (the cloud
// connections of the workspace and the vault folders of this computer), the cards that add one, and
// the notice that tells a member who may not manage cloud knowledge bases who can.
#pragma once

#include "account/Account.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "ui/PageHeading.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class KnowledgeVaultCard;
class MembersStore;
class QVBoxLayout;
class WorkConnectionCard;

// Only the owner and administrators manage cloud knowledge bases; a member may still link their own
// account. Names those people once the members of the current workspace are loaded.
class KnowledgeManagersNotice : public QWidget
{
    Q_OBJECT
public:
    explicit KnowledgeManagersNotice(const KnowledgeStores &stores, QWidget *parent = nullptr);

    // "Ada Lovelace (Owner)", … as listed now.
    QStringList listed() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followAccount();
    void rebuild();

    AccountStore &m_account;
    QPointer<MembersStore> m_members;
    QVBoxLayout *m_status;
    bool m_shown = false;
    std::optional<std::optional<Account>> m_loadedFor;
    QStringList m_listed;
};

class KnowledgeSourcesList : public QWidget
{
    Q_OBJECT
public:
    explicit KnowledgeSourcesList(KnowledgeStores stores, QWidget *parent = nullptr);

    QList<KnowledgeVaultCard *> vaultCards() const { return m_vaultCards; }
    QList<WorkConnectionCard *> connectionCards() const { return m_connectionCards; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followAccount();
    void rebuild();

    KnowledgeStores m_stores;
    QVBoxLayout *m_column;
    bool m_shown = false;
    std::optional<std::optional<Account>> m_refreshedFor;
    QList<KnowledgeVaultCard *> m_vaultCards;
    QList<WorkConnectionCard *> m_connectionCards;
};

// The knowledge base as the connections page shows it: the sources, then the cards that add one.
class KnowledgeConnectionsSection : public QWidget
{
    Q_OBJECT
public:
    explicit KnowledgeConnectionsSection(KnowledgeStores stores, QWidget *parent = nullptr);

    KnowledgeSourcesList *sourcesList() const { return m_sources; }

private:
    KnowledgeSourcesList *m_sources;
};

class KnowledgeSettingsView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    explicit KnowledgeSettingsView(KnowledgeStores stores, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }
    KnowledgeSourcesList *sourcesList() const { return m_sources; }

private:
    void followMessage();
    void followAccount();

    KnowledgeStores m_stores;
    PageHeading m_heading;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_banner;
    KnowledgeSourcesList *m_sources;
};
