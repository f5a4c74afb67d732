#include "account/BrowserOpener.h"

DesktopBrowser::DesktopBrowser(QProcessEnvironment environment)
    : m_opener(QDBusConnection::sessionBus(), std::move(environment))
{
}

bool DesktopBrowser::open(const QUrl &url, std::function<void()> failedLater)
{
    if (!m_opener.canOpenPage(url))
        return false;
    // The sign-in says what went wrong in its own words.
    m_opener.openPage(url, [failedLater = std::move(failedLater)](const QString &) {
        if (failedLater)
            failedLater();
    });
    return true;
}
