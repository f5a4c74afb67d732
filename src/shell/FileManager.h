// The desktop's file manager, which shows a folder the window names.
#pragma once

#include <QUrl>

#include <functional>

class QDBusConnection;
class QDBusPendingCallWatcher;

// Shows `folder` selected in the folder that holds it, through the desktop's file manager
// (org.freedesktop.FileManager1 on `bus`); when no file manager answers there, hands the folder that
// holds it to `openFolder` instead. Returns the call under way, which deletes itself once answered, or
// null when there is no bus to ask.
QDBusPendingCallWatcher *revealInFileManager(const QDBusConnection &bus, const QUrl &folder,
                                             std::function<void(const QUrl &)> openFolder);
