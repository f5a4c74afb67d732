// Deletes one linked worktree after saying what goes and what is at risk: the folder, the branch
// that stays, the teardown command that runs first, uncommitted changes, git's lock, an agent at
// work in it. Only a working agent keeps the user from deleting; a failure stays in the sheet.
// The deletion belongs to the sheet's parent (the page) once started: closing the sheet lets it
// finish, and the parent's end cancels its teardown command.
#pragma once

#include "app/AppRecords.h"
#include "core/Async.h"
#include "git/LinkedWorktree.h"
#include "repositories/RepositoriesSheet.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class TicketTabs;
class BoundedText;
class BusySpinner;
class TicketSession;
class WorktreeSetupStore;

class WorktreeDeletionSheet : public RepositoriesSheet
{
    Q_OBJECT
public:
    // `deleted` is awaited once git removed the worktree, before the sheet closes.
    WorktreeDeletionSheet(TicketTabs &tabs, WorktreeSetupStore &setups, LocalFolder repository,
                          LinkedWorktree worktree, std::function<QCoro::Task<>()> deleted, QWidget *parent);

    // None while git counts; then the count of changed files, or none when git gave none.
    const std::optional<std::optional<int>> &changes() const { return m_changes; }
    bool deleting() const { return m_deleting; }
    const std::optional<QString> &failure() const { return m_failure; }

    QString explanation() const;
    // The folder no longer leads back to this worktree (read with the change count): nothing runs
    // in it and nothing deletes it.
    bool strayFolder() const { return m_stray; }
    // The repository's trimmed teardown command; none for a worktree whose folder is gone or stray.
    std::optional<QString> teardownCommand() const;
    // The warnings shown, in order.
    QStringList facts() const;
    bool spinnerShown() const;
    StyledButton *deleteButton() const { return m_delete; }

Q_SIGNALS:
    // The change count was read.
    void changesRead();
    // A deletion ended with a failure, which the sheet now shows.
    void failed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> countChanges();
    QCoro::Task<> startDeletion();
    TicketSession *workingSession() const;
    void render();

    TicketTabs &m_tabs;
    WorktreeSetupStore &m_setups;
    LocalFolder m_repository;
    LinkedWorktree m_worktree;
    std::function<QCoro::Task<>()> m_deleted;
    // Cancelled when the deletion's owner goes.
    CancellationToken m_lifetime;
    std::optional<std::optional<int>> m_changes;
    bool m_deleting = false;
    std::optional<QString> m_failure;
    bool m_counting = false;
    bool m_stray = false;

    QLabel *m_explanation;
    BoundedText *m_command;
    QWidget *m_facts;
    BusySpinner *m_spinner;
    StyledButton *m_delete;
};
