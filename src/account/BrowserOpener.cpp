#include "account/BrowserOpener.h"

#include "core/ExternalUrl.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

DesktopBrowser::DesktopBrowser(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{
}

QStringList DesktopBrowser::commandFor(const QUrl &url) const
{
    const QString address = url.toString(QUrl::FullyEncoded);
    // BROWSER may list several commands separated by ":"; the first one that is set is used.
    QString browser;
    for (const QString &entry : m_environment.value(QStringLiteral("BROWSER")).split(u':', Qt::SkipEmptyParts)) {
        if (!entry.trimmed().isEmpty()) {
            browser = entry;
            break;
        }
    }
    if (browser.isEmpty())
        return {QStringLiteral("xdg-open"), address};

    QStringList command = QProcess::splitCommand(browser);
    bool placed = false;
    for (QString &argument : command) {
        if (argument.contains(QLatin1StringView("%s"))) {
            argument.replace(QLatin1StringView("%s"), address);
            placed = true;
        }
    }
    if (!placed && !command.isEmpty())
        command.append(address);
    return command;
}

bool DesktopBrowser::open(const QUrl &url, std::function<void()> failedLater)
{
    if (!isOpenableExternalUrl(url))
        return false;
    QStringList command = commandFor(url);
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    const QString path = m_environment.value(QStringLiteral("PATH"));
    const bool found = program.contains(u'/')
        ? QFileInfo(program).isExecutable()
        : !QStandardPaths::findExecutable(program, path.isEmpty() ? QStringList() : path.split(u':')).isEmpty();
    if (!found)
        return false;

    // Watched rather than detached, because xdg-open reports a desktop without a browser only by its exit
    // status. Without a parent the process object is never destroyed before the command ends, so a
    // browser that stays in the foreground is not killed when the application quits.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(command);
    process->setProcessEnvironment(m_environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, failedLater](int exitCode, QProcess::ExitStatus status) {
                         if ((status != QProcess::NormalExit || exitCode != 0) && failedLater)
                             failedLater();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failedLater](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (failedLater)
            failedLater();
        process->deleteLater();
    });
    process->start();
    return true;
}
