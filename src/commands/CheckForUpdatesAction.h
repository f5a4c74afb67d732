// The application menu's "Check for Updates…": starts the check the user asks for, and is
// disabled while no check can start.
#pragma once

class QAction;
class QObject;
class Updates;

QAction *makeCheckForUpdatesAction(Updates *updates, QObject *parent);
