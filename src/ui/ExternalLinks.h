// Handing folders and outside addresses to the desktop. What fails shows over the window of the widget
// that asked, as a sentence.
#pragma once

#include "process/DesktopOpener.h"

class QString;
class QWidget;

// Opens `text` in the browser when it is an openable web address (http or https with a host). False when
// nothing took the page at once; a failure, at once or later, shows all the same.
bool openExternalUrl(const QString &text, QWidget *from, const DesktopOpener &desktop = DesktopOpener());

// Shows the local `folder` in the desktop's file manager.
void showFolderOutside(const QString &folder, QWidget *from, const DesktopOpener &desktop = DesktopOpener());

// Opens the "obsidian:" `address`, which the app built itself, in Obsidian.
void openInObsidian(const QUrl &address, QWidget *from, const DesktopOpener &desktop = DesktopOpener());

// Shows `sentence` over the window of `from`; nothing when `from` is gone.
void showOutsideFailure(QWidget *from, const QString &sentence);
