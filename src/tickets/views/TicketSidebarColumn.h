// The ticket page's left column: the ticket's header with its pin, look-again and details buttons,
// its sessions, and the repositories the server tracks for it with the ticket's worktrees on this
// computer. A click on a row only chooses what the middle column shows (or opens a tab).
#pragma once

#include "ui/Marks.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QMenu;
class TicketPageState;
class TicketStepRuns;
struct TicketWorktree;
class UserDefaults;

// One selectable sidebar row: its label padded 8 by 5, on the selection colour when selected, the
// whole rounded rectangle taking clicks.
class TicketSidebarRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TicketSidebarRow(QWidget *parent = nullptr);
    QHBoxLayout *label() const { return m_label; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QHBoxLayout *m_label;
    QWidget *m_content;
    bool m_selected = false;
};

class TicketSidebarColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto detailsShownKey = "ticketDetailsShown";

    TicketSidebarColumn(TicketPageState &page, TicketStepRuns &runs, UserDefaults &defaults, QWidget *parent = nullptr);

    // The worktree row's menu, made when it opens: the setup run is offered only while the
    // repository has a setup with work and no step waits.
    QMenu *worktreeMenu(const TicketWorktree &worktree, QWidget *parent);

    // "<n> tracked repository did not answer." for 1 or more; nothing otherwise.
    static QString uncheckedText(int unchecked);
    // "1 turn", "3 turns", "Terminal", each with " · stopped" when the agent no longer runs.
    static QString sessionSubtitle(bool hasSession, bool running, bool restored, bool driven, int turns);
    // The part of a repository's full name after its last "/".
    static QString shortName(const QString &fullName);

private:
    void rebuildHeader();
    void rebuild();
    void orderTabs();
    void addSessions(QVBoxLayout *layout);
    QWidget *repositoryList();

    TicketPageState &m_page;
    TicketStepRuns &m_runs;
    UserDefaults &m_defaults;
    QVBoxLayout *m_layout;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
};
