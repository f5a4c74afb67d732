// The content of the main window. Signed in, it lays out the toolbar band, the tool strip, the sidebar
// panel with its handle, the page of the selection in its island and the status bar; otherwise it
// shows the sign-in gate. Over both it presents the store-raised sheets and the failure alert, and it
// keeps the session and the stores fresh when the window shows and when the application is activated.
#pragma once

#include "account/Account.h"
#include "navigation/PageRouter.h"
#include "navigation/pages/PageRegistry.h"
#include "navigation/PullRequestSheet.h"
#include "navigation/SessionCounts.h"
#include "navigation/SidebarUpkeep.h"
#include "review/ReviewSession.h"
#include "shell/PageChrome.h"
#include "shell/SidebarArea.h"
#include "shell/WindowServices.h"
#include "account/views/SignInViews.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class AccountSheets;
class QFileDialog;
class AccountStore;
class AppNavigation;
class LayoutSettings;
class MainToolbar;
class SidebarPanel;
class StatusBarView;
class ToolStrip;
class RootView;

// The sidebar panel's place in the row. The panel keeps its full width against the slot's trailing
// edge, so while the slot opens or closes the panel slides in from or out to the leading edge, fading
// as it goes.
class PanelSlot : public QWidget
{
public:
    static constexpr std::chrono::milliseconds slideDuration{150};

    explicit PanelSlot(QWidget *parent = nullptr);

    void setPanel(QWidget *panel);
    void setPanelWidth(int width);
    bool opened() const { return m_opened; }
    // Animated, the slot opens or closes over the slide (ease-out); a panel already gone leaves its
    // picture to slide out.
    void open(bool opened, bool animated, const QPixmap &leaving = {});
    QVariantAnimation *slide() const { return m_slide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(double openness);
    void settle();
    void place();

    QPointer<QWidget> m_panel;
    QLabel *m_leaving;
    QVariantAnimation *m_slide;
    QGraphicsOpacityEffect *m_fade = nullptr;
    int m_panelWidth = 0;
    bool m_opened = false;
};

// The signed-in window: toolbar band, strip, panel, page and status bar on the window ground.
class WorkingLayout : public QWidget
{
    Q_OBJECT
public:
    WorkingLayout(Account account, AccountStore &accountStore, AppNavigation &navigation, LayoutSettings &layout,
                  const WindowServices &services, const PageRegistry &registry, SidebarUpkeep::Sleep sleep,
                  RootView &root);

    MainToolbar *toolbar() const { return m_toolbar; }
    ToolStrip *strip() const { return m_strip; }
    // Null while the panel is hidden.
    SidebarPanel *panel() const { return m_panel; }
    PanelSlot *panelSlot() const { return m_panelSlot; }
    // Shows or hides the panel without its slide, as a change of the review's layout does.
    void setPanelShownAtOnce(bool shown);
    QWidget *resizeHandle() const { return m_handle; }
    PageHost *pages() const { return m_pages; }
    QWidget *island() const { return m_island; }
    StatusBarView *statusBar() const { return m_statusBar; }
    const std::optional<PageTitle> &pageTitle() const { return m_pageTitle; }
    const std::optional<PageStatus> &pageStatus() const { return m_pageStatus; }
    void setSessions(const std::vector<SessionActivity> &sessions);
    // The signed-in account changed (another workspace, another name): the toolbar follows it.
    void setAccount(Account account);
    void route();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Tab visits the window's regions as they are drawn: toolbar, strip, panel, page, status bar.
    void orderTabs();
    void followActionRequired();
    void buildToolbar();
    PageContext pageContext();
    QWidget *buildPage(const PageRoute &route);
    void followPageHeading();
    void showPageHeading();
    void followLayout();
    void followSearching();
    void showArea(SidebarArea area);

    Account m_account;
    AccountStore &m_accountStore;
    AppNavigation &m_navigation;
    LayoutSettings &m_layout;
    const WindowServices &m_services;
    const PageRegistry &m_registry;
    RootView &m_root;
    MainToolbar *m_toolbar = nullptr;
    ToolStrip *m_strip;
    PanelSlot *m_panelSlot;
    bool m_panelAtOnce = false;
    SidebarPanel *m_panel = nullptr;
    QWidget *m_handle;
    QWidget *m_island;
    PageHost *m_pages;
    StatusBarView *m_statusBar;
    SidebarUpkeep *m_upkeep;
    QPointer<QWidget> m_search;
    // Where the keyboard was when search everywhere opened; it goes back there when search closes.
    QPointer<QWidget> m_focusBeforeSearch;
    QPointer<PageHeading> m_heading;
    std::optional<PageTitle> m_pageTitle;
    std::optional<PageStatus> m_pageStatus;
};

class RootView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds activationCheckInterval{3600};

    // The texts of the folder choosers the window shows when the stores ask for a folder or a clone.
    static constexpr auto addFolderButton = "Add Folder";
    static constexpr auto addFolderMessage = "Choose a Git repository, or a folder that holds many.";
    static constexpr auto chooseCloneButton = "Choose Clone";
    // "Choose a clone of <repository> that contains <head>."
    static QString cloneChoiceMessage(const Review &review);

    // The pages come from `pages`, where the areas registered them; a kind none registered shows a stand-in.
    RootView(AccountStore &account, AppNavigation &navigation, LayoutSettings &layout, WindowServices services,
             PageRegistry pages, SidebarUpkeep::Sleep sleep = &sleepOnTimetable, QWidget *parent = nullptr);
    ~RootView() override;

    // The working layout's parts; null while the sign-in gate shows.
    WorkingLayout *working() const { return m_working; }
    SignInGate *gate() const { return m_gate; }
    AccountSheets *sheets() const { return m_sheets; }
    // The "Mirelo could not finish" alert; null while no failure is shown.
    QDialog *failureAlert() const { return m_alert; }
    // The sheet of the chosen pull request; null while no choice is made.
    PullRequestSheet *pullRequestSheet() const { return m_pullRequestSheet; }

    // The area the toolbar and the status bar name: the stored one with nothing selected, else the
    // selection's own (none for the workspace pages and a repository).
    std::optional<SidebarArea> currentArea() const;
    // The page shows without the island: an open review, a ticket or a work connection.
    bool fullBleed() const;
    RouteFacts routeFacts() const;
    // Feeds the strip's badge and the status bar's sessions button.
    void setSessions(std::vector<SessionActivity> sessions);

    // The application became active: the session at most hourly, then the lists, one after the other.
    QCoro::Task<> becameActive();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followAccountState();
    void accountChanged(const std::optional<Account> &account);
    void followError();
    void followPullRequestChoice();
    // The open review's diff layout: side by side wants the room of the panel, unified gives it back.
    void followReviewLayout();
    void watchReviewLayout(ReviewSession *review);
    // The application store asks for a folder; the answer goes back to it.
    void chooseFolder(bool forReview);
    void chooseClone(ReviewSession *session);
    QFileDialog *folderChooser(const QString &message, const char *button);

    AccountStore &m_account;
    AppNavigation &m_navigation;
    LayoutSettings &m_layout;
    WindowServices m_services;
    PageRegistry m_registry;
    SidebarUpkeep::Sleep m_sleep;
    std::optional<Account> m_shownAccount;
    bool m_checkedOnShow = false;
    std::vector<SessionActivity> m_sessions;
    QPointer<WorkingLayout> m_working;
    QPointer<SignInGate> m_gate;
    AccountSheets *m_sheets;
    QPointer<QDialog> m_alert;
    QPointer<PullRequestSheet> m_pullRequestSheet;
    QPointer<ReviewSession> m_layoutReview;
    QMetaObject::Connection m_layoutWatch;
    std::optional<DiffLayout> m_reviewLayout;
};
