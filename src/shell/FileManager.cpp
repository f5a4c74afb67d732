/*
 * Asks the desktop's file manager over D-Bus to show a folder, without blocking the caller. With
 * no bus the fallback runs before the function returns; with a failed call it runs later, from the
 * watcher's finished signal.
 */
#include "shell/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

QDBusPendingCallWatcher *revealInFileManager(const QDBusConnection &bus, const QUrl &folder,
                                             std::function<void(const QUrl &)> openFolder)
{
    // cleanPath drops a trailing slash first: "/home/me/repo/" becomes "/home/me/repo", whose
    // holder is "/home/me". With the slash kept, absolutePath would give the folder itself.
    const QUrl holder = QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(folder.toLocalFile())).absolutePath());
    if (!bus.isConnected()) {
        openFolder(holder);
        return nullptr;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{folder.toString(QUrl::FullyEncoded)} << QString();
    QDBusConnection connection = bus;
    // A file manager that is started for the call may take a while to answer; not forever.
    constexpr int revealTimeLimitMs = 10'000;
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, revealTimeLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [holder, openFolder = std::move(openFolder)](QDBusPendingCallWatcher *answered) {
                         // A timeout arrives as an error too, so a silent file manager also ends
                         // in the fallback.
                         if (answered->isError())
                             openFolder(holder);
                         answered->deleteLater();
                     });
    return watcher;
}
