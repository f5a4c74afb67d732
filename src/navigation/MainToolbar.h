// The band at the top of the window, drawn inside it: the workspace widget and the page widget at the
// leading edge, search and settings at the trailing edge, all standing on the tinted window ground.
#pragma once

#include "account/Account.h"
#include "shell/PageChrome.h"
#include "shell/SidebarArea.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class AccountStore;
class AppNavigation;
class ElidedLabel;
#include "shell/Popover.h"
class QLabel;
class ToolbarIconButton;
class ToolbarWidgetButton;
struct WindowServices;

// A workspace's square tile: its letter on the workspace's colour, or the logo without a name.
class WorkspaceTile : public QWidget
{
    Q_OBJECT
public:
    WorkspaceTile(std::optional<QString> name, std::optional<QString> workspaceID, qreal size,
                  QWidget *parent = nullptr);
    QString letter() const { return workspaceLetter(m_name); }
    bool showsLogo() const { return letter().isEmpty(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_name;
    std::optional<QString> m_workspaceID;
    qreal m_size;
};

// One clickable row of a popover list: an optional leading view, the title, a checkmark when chosen.
class PopoverRow : public QAbstractButton
{
    Q_OBJECT
public:
    PopoverRow(const QString &title, const std::optional<QString> &detail, bool chosen, QWidget *leading,
               std::function<void()> action, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    bool chosen() const { return m_chosen; }
    bool hovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_title;
    bool m_chosen;
    bool m_hovering = false;
};

// Shows the current workspace and opens the popover that switches, reloads, joins and creates.
class WorkspaceWidget : public QWidget
{
    Q_OBJECT
public:
    WorkspaceWidget(Account current, AccountStore &account, AppNavigation &navigation, QWidget *parent = nullptr);

    ToolbarWidgetButton *button() const { return m_button; }
    bool isOpen() const;
    void open();
    // Null while closed.
    Popover *popover() const { return m_popover; }
    QList<PopoverRow *> rows() const;
    // The sheets the popover opens; null while closed.
    QDialog *creatingSheet() const { return m_creating; }
    QDialog *joiningSheet() const { return m_joining; }

private:
    void toggle();
    void fillPopover();
    void choose(const Workspace &workspace);
    void startCreating();
    void startJoining(const UserInvitation &invitation);
    void followSwitching();

    Account m_current;
    AccountStore &m_account;
    AppNavigation &m_navigation;
    ToolbarWidgetButton *m_button;
    QPointer<Popover> m_popover;
    QPointer<QDialog> m_creating;
    QPointer<QDialog> m_joining;
};

// Names the page on screen and opens search everywhere.
class PageWidget : public QWidget
{
    Q_OBJECT
public:
    PageWidget(AppNavigation &navigation, QWidget *parent = nullptr);
    void show(std::optional<SidebarArea> area, std::optional<PageTitle> page);
    // The page's title, else the area's, else "Workspace".
    QString shownTitle() const { return m_title; }
    ToolbarWidgetButton *button() const { return m_button; }

private:
    AppNavigation &m_navigation;
    ToolbarWidgetButton *m_button;
    bool m_shown = false;
    std::optional<SidebarArea> m_area;
    std::optional<PageTitle> m_page;
    QString m_title;
};

class MainToolbar : public QWidget
{
    Q_OBJECT
public:
    MainToolbar(Account account, AccountStore &accountStore, AppNavigation &navigation,
                const WindowServices &services, QWidget *parent = nullptr);

    void show(std::optional<SidebarArea> area, std::optional<PageTitle> page);
    WorkspaceWidget *workspaceWidget() const { return m_workspace; }
    PageWidget *pageWidget() const { return m_page; }
    ToolbarIconButton *searchButton() const { return m_search; }
    ToolbarIconButton *settingsButton() const { return m_settings; }

private:
    WorkspaceWidget *m_workspace;
    PageWidget *m_page;
    ToolbarIconButton *m_search;
    ToolbarIconButton *m_settings;
};

// The window's ground: the theme's ground colour with a soft glow of the workspace's colour in the
// top-left corner, behind the workspace widget.
void paintWindowGround(QPainter &painter, const QRectF &area, const std::optional<QString> &workspaceID);
// The glow's strength: stronger on a dark ground.
qreal groundGlowOpacity(bool dark);
