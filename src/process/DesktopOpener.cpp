/*
 * Hands folders, web pages and "obsidian:" addresses to desktop programs, and reports a failure as
 * one finished sentence through the caller's callback; success is silent. A folder is first asked
 * for over D-Bus and falls back to xdg-open, while pages and Obsidian addresses end in runWatched,
 * which starts a program and judges it by its exit status. The outcome often arrives after the
 * method has returned, so the handlers capture copies of what they need and the DesktopOpener may
 * be gone by then. Programs are looked up through the stored environment, which is also the one
 * they are started with.
 */
#include "process/DesktopOpener.h"

#include "core/ExternalUrl.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString folderGone = QStringLiteral("Mirelo could not open the folder: it was moved or deleted.");
const QString noFileManager = QStringLiteral("Mirelo could not open the folder: no file manager is installed.");
const QString fileManagerFailed = QStringLiteral("Mirelo could not open the folder: the file manager reported an error.");
const QString notWebPage = QStringLiteral("Mirelo could not open the page: only web addresses open in the browser.");
const QString noBrowser = QStringLiteral(
    "Mirelo could not open the page: no browser is installed. Set BROWSER or install xdg-open, then try again.");
const QString browserFailed = QStringLiteral("Mirelo could not open the page: the browser reported an error.");
const QString noObsidian = QStringLiteral("Mirelo could not open Obsidian. Check that it is installed.");
const QString obsidianFailed = QStringLiteral("Mirelo could not open Obsidian: it reported an error.");

// xdg-open's status when the desktop has no program for the address.
constexpr int xdgOpenFoundNoProgram = 3;

} // namespace

DesktopOpener::DesktopOpener(QDBusConnection bus, QProcessEnvironment environment)
    : m_bus(std::move(bus))
    , m_environment(std::move(environment))
{
}

void DesktopOpener::showFolder(const QString &folder, Failed failed) const
{
    // cleanPath drops a trailing slash. "/home/a/notes/" becomes "/home/a/notes", whose
    // absolutePath below is "/home/a"; with the slash kept, the folder would count as its own
    // holder.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(path).isDir()) {
        failed(folderGone);
        return;
    }
    const QString holder = QFileInfo(path).absolutePath();
    // Without a bus there is nobody to ask, so xdg-open is used at once.
    if (!m_bus.isConnected()) {
        openHolder(holder, failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    QDBusConnection connection = m_bus;
    // A file manager that is started for the call may take a while to answer; not forever.
    constexpr int showTimeLimitMs = 10'000;
    // The watcher has no parent and deletes itself once answered. A call that runs into the time
    // limit also ends in finished, as an error.
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, showTimeLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener = *this, holder, failed = std::move(failed)](QDBusPendingCallWatcher *answered) {
                         // A missing service, a refused call and a timeout all count as errors
                         // here and lead to the fallback.
                         if (answered->isError())
                             opener.openHolder(holder, failed);
                         answered->deleteLater();
                     });
}

// Opens the holding folder without selecting anything in it. Both the missing bus and the error
// reply end here, so a failure of xdg-open is what the caller finally hears.
void DesktopOpener::openHolder(const QString &holder, const Failed &failed) const
{
    // xdg-open takes no "--"; an absolute path never reads as an option.
    runWatched({QStringLiteral("xdg-open"), holder}, noFileManager, fileManagerFailed, failed);
}

void DesktopOpener::openPage(const QUrl &page, Failed failed) const
{
    // browserCommandFor makes no check of its own, so a refused address has to stop here, before
    // it becomes an argument.
    if (!isOpenableExternalUrl(page)) {
        failed(notWebPage);
        return;
    }
    runWatched(browserCommandFor(page), noBrowser, browserFailed, std::move(failed));
}

void DesktopOpener::openInObsidian(const QUrl &address, Failed failed) const
{
    // QUrl stores the scheme in lower case, so "OBSIDIAN:" passes this comparison too.
    if (!address.isValid() || address.scheme() != QLatin1StringView("obsidian")) {
        failed(noObsidian);
        return;
    }
    // An "obsidian:" address never reads as an option to xdg-open.
    QStringList open{QStringLiteral("xdg-open"), address.toString(QUrl::FullyEncoded)};
    const QString mime = executableOf(QStringLiteral("xdg-mime"));
    if (mime.isEmpty()) {
        // xdg-open alone, as the desktop would; it comes with xdg-mime, so this is a desktop of its own kind.
        runWatched(std::move(open), noObsidian, obsidianFailed, std::move(failed));
        return;
    }
    // Runs without blocking and without a parent; whichever of the two handlers below reports the
    // outcome also deletes it.
    auto *query = new QProcess;
    query->setProgram(mime);
    query->setArguments({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/obsidian")});
    query->setProcessEnvironment(m_environment);
    query->setStandardInputFile(QProcess::nullDevice());
    // Complaints of the query go to our own standard error; its standard output stays readable for
    // the handler.
    query->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // xdg-mime prints the name of the registered desktop file, or nothing when there is none, so a
    // zero status alone is not enough. `failed` is copied here because the second handler needs it
    // as well.
    QObject::connect(query, &QProcess::finished, query,
                     [opener = *this, query, open = std::move(open), failed](int exitCode, QProcess::ExitStatus status) {
                         const bool named = status == QProcess::NormalExit && exitCode == 0
                                            && !query->readAllStandardOutput().trimmed().isEmpty();
                         query->deleteLater();
                         if (named)
                             opener.runWatched(open, noObsidian, obsidianFailed, failed);
                         else
                             failed(noObsidian);
                     });
    // A program that fails to start never emits finished, so that case is reported here. A crash
    // emits both signals and is left to finished, which keeps `failed` from being called twice.
    QObject::connect(query, &QProcess::errorOccurred, query, [query, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed(noObsidian);
        query->deleteLater();
    });
    query->start();
}

bool DesktopOpener::canOpenPage(const QUrl &page) const
{
    // Follows the steps of openPage without starting anything. The emptiness check must come
    // before first(), as a refused address gives an empty list.
    const QStringList command = isOpenableExternalUrl(page) ? browserCommandFor(page) : QStringList();
    return !command.isEmpty() && !executableOf(command.first()).isEmpty();
}

QStringList DesktopOpener::browserCommandFor(const QUrl &page) const
{
    const QString address = page.toString(QUrl::FullyEncoded);
    // BROWSER may list several commands separated by ":"; the first one that is set is used.
    QString browser;
    // SkipEmptyParts drops empty entries and trimmed() finds the blank ones: ": :firefox" yields
    // "firefox".
    for (const QString &entry : m_environment.value(QStringLiteral("BROWSER")).split(u':', Qt::SkipEmptyParts)) {
        if (!entry.trimmed().isEmpty()) {
            browser = entry;
            break;
        }
    }
    // An http(s) address never reads as an option, so xdg-open needs no "--" before it.
    if (browser.isEmpty())
        return {QStringLiteral("xdg-open"), address};

    // Split before the address is put in, so the address stays within one argument whatever it
    // contains. Quotes are honoured, but no shell is involved.
    QStringList command = QProcess::splitCommand(browser);
    bool placed = false;
    for (QString &argument : command) {
        // "chromium --app=%s" gets the address inside its second argument, while plain "firefox"
        // gets it appended as a new one.
        if (argument.contains(QLatin1StringView("%s"))) {
            argument.replace(QLatin1StringView("%s"), address);
            placed = true;
        }
    }
    if (!placed && !command.isEmpty())
        command.append(address);
    return command;
}

QString DesktopOpener::executableOf(const QString &program) const
{
    // A name with a slash is a path and is not searched for on PATH, as in a shell.
    if (program.contains(u'/'))
        return QFileInfo(program).isExecutable() ? program : QString();
    // With an empty list findExecutable searches the application's own PATH, so that is the
    // fallback when the stored environment has none.
    const QString path = m_environment.value(QStringLiteral("PATH"));
    return QStandardPaths::findExecutable(program, path.isEmpty() ? QStringList() : path.split(u':'));
}

void DesktopOpener::runWatched(QStringList command, const QString &missing, const QString &refused, Failed failed) const
{
    // takeFirst leaves only the arguments in `command`. An empty command is reported like a
    // program that was not found.
    const QString program = command.isEmpty() ? QString() : executableOf(command.takeFirst());
    if (program.isEmpty()) {
        failed(missing);
        return;
    }
    // Compared by file name, since the lookup gives a full path and BROWSER may name xdg-open as
    // well. Status 3 from xdg-open gives `missing`; from another program it gives `refused`.
    const bool xdgOpen = QFileInfo(program).fileName() == QLatin1StringView("xdg-open");

    // Watched rather than detached, because xdg-open reports a desktop without a program for the address
    // only by its exit status. Without a parent the process object is never destroyed before the command
    // ends, so a browser that stays in the foreground is not killed when the application quits.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(command);
    process->setProcessEnvironment(m_environment);
    process->setStandardInputFile(QProcess::nullDevice());
    // Forwarded output is not buffered in the QProcess, however long the program runs.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, xdgOpen, missing, refused, failed](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0)
                             failed(xdgOpen && exitCode == xdgOpenFoundNoProgram ? missing : refused);
                         process->deleteLater();
                     });
    // An executable file can still fail to start, for example a script whose interpreter is
    // absent. finished does not follow then, so the report and the deletion both happen here.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, missing, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed(missing);
        process->deleteLater();
    });
    // Started last, because a failed start may be reported from within start().
    process->start();
}
