// The work ticket of one linked worktree, as the worktree tickets store holds it: the ticket's key,
// which opens the ticket's page, and its status; a small spinner while the store looks the
// worktree's keys up. The label only shows the store's state and starts no lookup.
#pragma once

#include "git/LinkedWorktree.h"

#include <QAbstractButton>
#include <QWidget>

class AppStore;
class QHBoxLayout;
class WorktreeTicketsStore;

// The ticket key in a bordered box.
class TicketKeyButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TicketKeyButton(const QString &key, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class WorktreeTicketLabel : public QWidget
{
    Q_OBJECT
public:
    WorktreeTicketLabel(AppStore &store, WorktreeTicketsStore &tickets, LinkedWorktree worktree,
                        QWidget *parent = nullptr);

    // Null while no ticket is shown.
    TicketKeyButton *keyButton() const { return m_key; }

private:
    void rebuild();

    AppStore &m_store;
    WorktreeTicketsStore &m_tickets;
    LinkedWorktree m_worktree;
    QHBoxLayout *m_layout;
    TicketKeyButton *m_key = nullptr;
};
