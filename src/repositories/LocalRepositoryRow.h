// One local repository of the repositories page: its name and the folder that holds it, the box that
// selects it for removal, the buttons of its worktree setup and its pin, and its linked worktrees,
// which unfold into one line each with the worktree's ticket and a delete button. The page owns the
// selection, the unfolding and the worktree list; the row shows what it is given and asks the page
// through signals. It changes only the pins itself.
#pragma once

#include "app/AppRecords.h"
#include "git/LinkedWorktree.h"
#include "repositories/RepositoryList.h"

#include <QAbstractButton>
#include <QWidget>

class AppStore;
class BusySpinner;
class Chip;
class QCheckBox;
class QMenu;
class QVBoxLayout;
class ThemedLabel;
class WorktreeSetupStore;
class WorktreeTicketsStore;

// A symbol in a 28-point square that takes clicks over its whole rectangle.
class RowSymbolButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RowSymbolButton(qreal symbolSize, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    bool isStrong() const { return m_strong; }
    // A strong symbol is drawn in ink, else in the faint colour.
    void setSymbol(const QString &symbol, bool strong);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_symbolSize;
    QString m_symbol;
    bool m_strong = false;
};

// "<n> worktrees" and a chevron that points down while the list is unfolded.
class DisclosureButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit DisclosureButton(QWidget *parent = nullptr);
    void present(const QString &text, bool expanded);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_expanded = false;
};

class LocalRepositoryRow : public QWidget
{
    Q_OBJECT
public:
    struct Stores
    {
        AppStore &app;
        WorktreeTicketsStore &tickets;
        WorktreeSetupStore &setups;
    };

    LocalRepositoryRow(Stores stores, LocalFolder folder, bool selected, bool expanded, RowWorktrees worktrees,
                       QWidget *parent = nullptr);

    const LocalFolder &folder() const { return m_folder; }
    void setSelected(bool selected);
    void setExpanded(bool expanded);
    void setWorktrees(RowWorktrees worktrees);

    WorktreeIndicator indicator() const;
    QCheckBox *checkbox() const { return m_checkbox; }
    RowSymbolButton *setupButton() const { return m_setup; }
    RowSymbolButton *pinButton() const { return m_pin; }
    DisclosureButton *disclosure() const { return m_disclosure; }
    // The unfolded worktree lines, in the list's order.
    QList<QWidget *> worktreeLines() const;
    // The menus that a secondary click opens, filled anew each time.
    QMenu *rowMenu(QWidget *parent);
    QMenu *worktreeMenu(const LinkedWorktree &worktree, QWidget *parent);

Q_SIGNALS:
    void selectedChanged(bool selected);
    void expandedChanged(bool expanded);
    void editSetupRequested();
    void deleteRequested(const LinkedWorktree &worktree);
    // Show this folder selected in the file manager.
    void revealRequested(const QUrl &folder);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refresh();
    void rebuildWorktreeList();
    QWidget *worktreeLine(const LinkedWorktree &worktree);
    bool folderExists() const;

    Stores m_stores;
    LocalFolder m_folder;
    bool m_selected;
    bool m_expanded;
    RowWorktrees m_worktrees;

    QVBoxLayout *m_column;
    QCheckBox *m_checkbox;
    Chip *m_missing;
    RowSymbolButton *m_setup;
    RowSymbolButton *m_pin;
    BusySpinner *m_reading;
    ThemedLabel *m_noWorktrees;
    DisclosureButton *m_disclosure;
    QWidget *m_list = nullptr;
};
