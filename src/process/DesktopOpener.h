// Folders, web pages and vaults opened outside the app: in the desktop's file manager, browser and
// Obsidian.
#pragma once

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class DesktopOpener
{
public:
    // The failure's sentence, for the window to show as it is.
    using Failed = std::function<void(const QString &sentence)>;

    explicit DesktopOpener(QDBusConnection bus = QDBusConnection::sessionBus(),
                           QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // Shows `folder` selected in the folder that holds it, through the file manager on the bus
    // (org.freedesktop.FileManager1); when none answers there, opens the folder that holds it with
    // xdg-open. `failed` is called on this thread, at once or when the last way gave up.
    void showFolder(const QString &folder, Failed failed) const;

    // Opens `page` in the browser (the first command of BROWSER when it is set, otherwise xdg-open) when
    // it is an http(s) address with a host. `failed` as for showFolder.
    void openPage(const QUrl &page, Failed failed) const;
    // Whether openPage hands `page` to a command at all.
    bool canOpenPage(const QUrl &page) const;

    // Opens an "obsidian:" address in Obsidian with xdg-open, once the desktop names a program for such
    // addresses: without one, xdg-open would hand the address to a browser and report success. Anything
    // but an "obsidian:" address fails at once. `failed` as for showFolder.
    void openInObsidian(const QUrl &address, Failed failed) const;

    // The program and its arguments that open `page`; empty when BROWSER cannot be read.
    QStringList browserCommandFor(const QUrl &page) const;

private:
    void openHolder(const QString &holder, const Failed &failed) const;
    // Where `program` is found on the environment's PATH; empty when it is not.
    QString executableOf(const QString &program) const;
    // Runs `command` and calls `failed` with `missing` when it cannot start or, for xdg-open, finds no
    // program for the address (status 3), and with `refused` when it ends otherwise in failure.
    void runWatched(QStringList command, const QString &missing, const QString &refused, Failed failed) const;

    QDBusConnection m_bus;
    QProcessEnvironment m_environment;
};
