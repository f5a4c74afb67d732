/*
 * Mirrors canCheck of Updates in the action's enabled state, and turns a trigger into
 * checkForUpdates.
 */
#include "commands/CheckForUpdatesAction.h"

#include "updates/Updates.h"

#include <QAction>

QAction *makeCheckForUpdatesAction(Updates *updates, QObject *parent)
{
    auto *action = new QAction(QStringLiteral("Check for Updates…"), parent);
    action->setMenuRole(QAction::ApplicationSpecificRole);
    // The signal below reports later changes only, so the first state is read here.
    action->setEnabled(updates->canCheck());
    QObject::connect(updates, &Updates::canCheckChanged, action,
                     [action, updates] { action->setEnabled(updates->canCheck()); });
    QObject::connect(action, &QAction::triggered, updates, &Updates::checkForUpdates);
    return action;
}
