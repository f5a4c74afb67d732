#pragma once

#include "app/FolderStore.h"
#include "app/ReviewStore.h"
#include "app/SelectionStore.h"

#include <QObject>
#include <QString>

#include <optional>

class AccountStore;
class UserDefaults;

// What the main window shows, kept in three stores with one job each: where the window is (the selection and
// the failure it shows), the folders of each workspace with their import, and the open reviews. Created once
// at start and kept for the run. Main thread only; it never shows a window itself.
class AppStore : public QObject
{
    Q_OBJECT

public:
    AppStore(AccountStore &account, UserDefaults &defaults, QObject *parent = nullptr);
    ~AppStore() override;

    AccountStore &account() const { return m_account; }
    UserDefaults &defaults() const { return m_defaults; }
    // The signed-in account's workspace, or none.
    std::optional<QString> currentWorkspace() const;

    SelectionStore &selectionStore() const { return *m_selection; }
    FolderStore &folderStore() const { return *m_folders; }
    ReviewStore &reviewStore() const { return *m_reviews; }

private:
    AccountStore &m_account;
    UserDefaults &m_defaults;
    SelectionStore *m_selection;
    FolderStore *m_folders;
    ReviewStore *m_reviews;
};
