// Stands in for the user's browser while it lives: BROWSER names a script that notes each page it is
// given, so that a test sees what the desktop was asked to open and nothing reaches a real browser.
#pragma once

#include "support/FakePrograms.h"

#include <QFile>
#include <QList>
#include <QUrl>

class FakeBrowser
{
public:
    FakeBrowser()
        : m_hadBrowser(qEnvironmentVariableIsSet("BROWSER"))
        , m_previous(qgetenv("BROWSER"))
    {
        const QString script = m_programs.add(QStringLiteral("fake-browser"), "printf '%s\\n' \"$1\" >> \"${0%/*}/opened\"\n");
        qputenv("BROWSER", QFile::encodeName(script));
    }
    ~FakeBrowser()
    {
        if (m_hadBrowser)
            qputenv("BROWSER", m_previous);
        else
            qunsetenv("BROWSER");
    }
    FakeBrowser(const FakeBrowser &) = delete;
    FakeBrowser &operator=(const FakeBrowser &) = delete;

    // The pages handed to the browser so far, in order.
    QList<QUrl> opened() const
    {
        QFile log(m_programs.binDir() + QStringLiteral("/opened"));
        QList<QUrl> pages;
        if (!log.open(QIODevice::ReadOnly))
            return pages;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.isEmpty())
                pages.append(QUrl(QString::fromUtf8(line)));
        }
        return pages;
    }

private:
    FakePrograms m_programs;
    bool m_hadBrowser;
    QByteArray m_previous;
};
