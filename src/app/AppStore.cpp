/*
 * Builds the three stores in the order they depend on each other: the folders need the selection,
 * and the reviews need both. The workspace is read afresh from the account at every call.
 */
#include "app/AppStore.h"

#include "account/AccountStore.h"

AppStore::AppStore(AccountStore &account, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_defaults(defaults)
    , m_selection(new SelectionStore(account, this))
    , m_folders(new FolderStore(account, defaults, *m_selection, this))
    , m_reviews(new ReviewStore(account, defaults, *m_folders, *m_selection, this))
{
}

AppStore::~AppStore() = default;

std::optional<QString> AppStore::currentWorkspace() const
{
    if (const Account *signedIn = m_account.account())
        return signedIn->workspaceID;
    return std::nullopt;
}

#include "moc_AppStore.cpp"
