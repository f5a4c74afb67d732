// The page of one ticket: three rounded columns side by side. The sidebar column lists the ticket's
// sessions, its tracked repositories and its worktrees; the middle column shows what the sidebar
// chose; the details column, which the user can hide and widen by dragging, shows the ticket's
// fields. The page reads and acts through the stores only; its own state lives as long as the page,
// which the router builds afresh for every workspace, connection and key.
#pragma once

#include "tickets/views/TicketBackgroundWork.h"
#include "ui/PageHeading.h"

#include <QWidget>

class AccountStore;
class TicketWorkflow;
class AppStore;
class ConnectionsStore;
class ConfirmSheet;
class QScrollArea;
class ResizeHandle;
class TicketCommitPush;
class TicketContentColumn;
class TicketDetailsPanel;
class TicketPageState;
class TicketPullRequestsSection;
class TicketPageSteps;
class TicketSidebarColumn;
class UserDefaults;
class WorkPinsStore;
class WorkStore;
class TicketStepRuns;
class TicketStepsBar;

class TicketView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    static constexpr auto detailsShownKey = "ticketDetailsShown";
    static constexpr auto detailsWidthKey = "ticketDetailsWidth";

    struct Stores {
        WorkStore &work;
        WorkPinsStore &pins;
        ConnectionsStore &connections;
        AppStore &store;
        TicketWorkflow &workflow;
        AccountStore &account;
        UserDefaults &defaults;
    };

    TicketView(Stores stores, QString connectionID, QString key, TicketBackgroundWork::Operations background = {},
               QWidget *parent = nullptr);
    ~TicketView() override;

    PageHeading *pageHeading() override { return &m_heading; }
    TicketPageState &state() const { return *m_state; }
    TicketBackgroundWork &background() const { return *m_background; }
    TicketPageSteps &steps() const { return *m_steps; }
    TicketStepRuns &runs() const { return *m_runs; }

    bool detailsShown() const;
    // The width the user gave the details column; the column may be drawn narrower.
    double storedDetailsWidth() const;
    QWidget *sidebarColumn() const { return m_sidebarIsland; }
    QWidget *contentColumn() const { return m_contentIsland; }
    QWidget *detailsColumn() const { return m_detailsIsland; }
    TicketContentColumn *content() const { return m_content; }
    TicketPullRequestsSection *pullRequests() const { return m_pullRequests; }
    TicketCommitPush *commitPush() const { return m_commitPush; }
    // The close confirmation of a busy tab, while it is shown.
    ConfirmSheet *closeSheet() const { return m_closeSheet; }
    // The middle column's least width: a page too narrow for the columns side by side stacks them,
    // the middle column first, then the sidebar and the details, each at the page's width.
    QSize minimumSizeHint() const override;
    bool stacked() const;
    // The least height at which every column holds its rows at the widths the page gives them: a
    // lower window scrolls the page, since a squeezed column would lay its fixed rows over each other.
    // Stacked, each column takes the height of all it holds, the middle column at least the height the
    // page is shown in, and the page scrolls as a whole: the columns' own scroll areas give way to it.
    bool hasHeightForWidth() const override { return true; }
    static constexpr int contentLeast = 240;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Columns {
        int sidebar = 0;
        int content = 0;
        int handle = 0;
        int details = 0;
    };
    Columns columnsFor(int width) const;
    struct Stack {
        int content = 0;
        int sidebar = 0;
        int details = 0;
    };
    // The heights of the stacked columns in a page `width` wide, each as high as all it holds, the
    // middle column taking what is left of `height`.
    Stack stackFor(int width, int height) const;
    // The height of the area the page is shown in.
    int shownHeight() const;
    void place();
    // Tab walks the columns in the order they show: left to right, or top to bottom when stacked.
    void orderTabs();
    void followTitle();
    void followDetails();
    void followClosing();

    Stores m_stores;
    PageHeading m_heading;
    TicketPageState *m_state;
    TicketPageSteps *m_steps;
    TicketStepRuns *m_runs;
    TicketBackgroundWork *m_background;
    QWidget *m_sidebarIsland;
    QWidget *m_contentIsland;
    QWidget *m_detailsIsland;
    ResizeHandle *m_handle;
    TicketSidebarColumn *m_sidebar;
    TicketPullRequestsSection *m_pullRequests;
    TicketCommitPush *m_commitPush;
    TicketContentColumn *m_content;
    TicketStepsBar *m_stepsBar;
    TicketDetailsPanel *m_detailsPanel;
    ConfirmSheet *m_closeSheet = nullptr;
    bool m_loaded = false;
};
