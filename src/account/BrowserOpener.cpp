#include "account/BrowserOpener.h"

#include "core/ExternalUrl.h"

#include <QProcess>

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

bool DesktopBrowser::open(const QUrl &url)
{
    if (!isOpenableExternalUrl(url))
        return false;
    QStringList command = commandFor(url);
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    // Detached: the browser outlives this call and usually the application's own wait for it.
    QProcess process;
    process.setProgram(program);
    process.setArguments(command);
    process.setProcessEnvironment(m_environment);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}
