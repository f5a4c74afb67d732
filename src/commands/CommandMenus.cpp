/*
 * Fills the window's menu bar from the menus MireloCommands has built, then stays connected to it:
 * recentActionsChanged refills the Open Recent submenu, and keyboardShortcutsRequested shows a
 * single shortcuts window. The actions stay the property of MireloCommands; the menus here only
 * show them.
 */
#include "commands/CommandMenus.h"

#include "commands/KeyboardShortcutsView.h"
#include "commands/MireloCommands.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

void fillRecent(QMenu &recent, const MireloCommands &commands)
{
    // The recent actions belong to commands, so clear() takes them off the menu without deleting
    // them.
    recent.clear();
    recent.addActions(commands.recentActions());
}

} // namespace

void installCommandMenus(QMainWindow &window, MireloCommands &commands)
{
    QMenuBar *bar = window.menuBar();
    bar->setFont(MireloFont::regular13());
    for (const MireloCommands::Menu &spec : commands.menus()) {
        QMenu *menu = bar->addMenu(spec.title);
        menu->addActions(spec.actions);
        styleMenu(menu);
    }
    auto *recent = new QMenu(&window);
    styleMenu(recent);
    commands.openRecent()->setMenu(recent);
    // The list was already built before this connection exists, so the first fill is done by hand.
    fillRecent(*recent, commands);
    QObject::connect(&commands, &MireloCommands::recentActionsChanged, recent,
                     [recent, &commands] { fillRecent(*recent, commands); });

    // One window: choosing it again brings the open one to the front.
    QObject::connect(&commands, &MireloCommands::keyboardShortcutsRequested, &window,
                     [&window, shown = QPointer<KeyboardShortcutsView>()]() mutable {
                         // Closing deletes the window and empties the QPointer, so the next
                         // request builds a new one.
                         if (!shown) {
                             shown = new KeyboardShortcutsView;
                             shown->setParent(&window, Qt::Window);
                             shown->setAttribute(Qt::WA_DeleteOnClose);
                         }
                         shown->show();
                         shown->raise();
                         shown->activateWindow();
                     });
}
