// The page of the local repositories of the current workspace: a filter, a selection for removing
// repositories from Mirelo, and one row per repository with its linked worktrees and their tickets.
// The page reads the worktrees with git when it appears, when the folders change and on "Refresh", and
// asks the worktree tickets store for the tickets of the unfolded rows. The sheets it needs (removal,
// worktree setup, worktree deletion) are asked for through signals; the window opens them over the page.
#pragma once

#include "app/AppRecords.h"
#include "git/LinkedWorktree.h"
#include "repositories/RepositoryList.h"
#include "ui/PageHeading.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <optional>

class AccountStore;
class AppStore;
class ConnectionsStore;
class FramedField;
class LocalRepositoryRow;
class QCheckBox;
class QVBoxLayout;
class SelectionBar;
class StyledButton;
class ThemedLabel;
class WorktreeSetupStore;
class WorktreeTicketsStore;

class RepositoriesView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    struct Stores
    {
        AppStore &app;
        AccountStore &account;
        ConnectionsStore &connections;
        WorktreeTicketsStore &tickets;
        WorktreeSetupStore &setups;
    };

    explicit RepositoriesView(Stores stores, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }

    // Removes the selected folders from the workspace (nothing on disk changes) and clears the selection.
    void removeSelected();
    // Reads one repository's worktrees again, once the page has read them at all; no ticket lookup follows.
    QCoro::Task<> reloadWorktrees(LocalFolder repository);

    // The worktrees read so far, by folder URL; none before the first reading pass ends.
    const std::optional<QHash<QUrl, QList<LinkedWorktree>>> &worktrees() const { return m_worktrees; }
    const QSet<QUrl> &selected() const { return m_selected; }
    const QSet<QUrl> &expanded() const { return m_expanded; }
    // How many reading passes have stored their worktrees.
    int readPasses() const { return m_storedPasses; }
    QList<LocalRepositoryRow *> rows() const;
    FramedField *filterField() const { return m_filter; }
    QCheckBox *selectAllBox() const { return m_selectAll; }
    QString selectionText() const;
    QString noMatchText() const;

Q_SIGNALS:
    void removalRequested(const QList<LocalFolder> &folders);
    void setupRequested(const LocalFolder &repository);
    void deletionRequested(const LocalFolder &repository, const LinkedWorktree &worktree);
    // Show this folder selected in the file manager.
    void revealRequested(const QUrl &folder);
    void worktreesChanged();

private:
    QCoro::Task<> loadWorktrees();
    QCoro::Task<> refreshTickets(bool force);
    void refresh();
    void followFolders();
    void followTickets();
    void rebuildList();
    void updateSelection();
    void setWorktrees(std::optional<QHash<QUrl, QList<LinkedWorktree>>> worktrees);
    RowWorktrees rowWorktrees(const QUrl &folder) const;
    QList<LocalFolder> shown() const;
    QList<LocalFolder> selectedFolders() const;
    std::optional<std::vector<mirelo::v1::Connection>> currentJira() const;

    Stores m_stores;
    PageHeading m_heading;

    QString m_filterText;
    QSet<QUrl> m_selected;
    QSet<QUrl> m_expanded;
    std::optional<QHash<QUrl, QList<LinkedWorktree>>> m_worktrees;
    bool m_reloadsTickets = false;
    quint64 m_readPass = 0;
    int m_storedPasses = 0;
    QList<QUrl> m_folderUrls;
    QStringList m_ticketIdentity;

    QWidget *m_empty;
    QWidget *m_content;
    FramedField *m_filter;
    SelectionBar *m_bar;
    QCheckBox *m_selectAll;
    ThemedLabel *m_count;
    ThemedLabel *m_pinned;
    StyledButton *m_clear;
    StyledButton *m_remove;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    ThemedLabel *m_noMatch;
    QHash<QUrl, LocalRepositoryRow *> m_rows;
};
