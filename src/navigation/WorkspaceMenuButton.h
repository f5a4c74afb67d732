// The button above the account button that leads to the pages of the workspace as a whole: members,
// repository access and connections. It shows a dot while a connection needs action. From the
// keyboard, Space or Return opens its menu on the first item, the arrows move, Return chooses and
// Escape closes; a screen reader reads it as a menu button whose menu holds the three items.
#pragma once

#include "app/SidebarItem.h"
#include "navigation/ToolButtons.h"

#include <QPointer>

class AppNavigation;
#include "shell/Popover.h"
class SidebarRow;

class WorkspaceMenuButton : public ToolButton
{
    Q_OBJECT
public:
    explicit WorkspaceMenuButton(AppNavigation &navigation, QWidget *parent = nullptr);

    bool isOpen() const;
    // Null while closed.
    Popover *popover() const { return m_popover; }
    QList<SidebarRow *> rows() const { return m_rows; }
    // The Connections row's badge; null while closed.
    QWidget *actionBadge() const { return m_badge; }
    bool actionRequired() const { return m_actionRequired; }
    void setActionRequired(bool required);

protected:
    void paintOverlay(QPainter &painter) override;
    // Return opens the menu as Space does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggle();
    void open();
    void choose(const SidebarItem &item);
    void followState();

    AppNavigation &m_navigation;
    QPointer<Popover> m_popover;
    QList<SidebarRow *> m_rows;
    QPointer<QWidget> m_badge;
    bool m_actionRequired = false;
};
