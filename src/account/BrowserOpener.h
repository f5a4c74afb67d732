#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <functional>

// Opens a web page in the user's browser. Injected into the account's sign-in so that tests can play the
// browser themselves.
class BrowserOpener
{
public:
    virtual ~BrowserOpener() = default;
    // False when the page was not handed to a browser. `failedLater` is called, on this thread, when the
    // command that took the page fails afterwards (xdg-open with no browser to run exits with an error).
    virtual bool open(const QUrl &url, std::function<void()> failedLater = {}) = 0;
};

// The desktop's browser: the first command of BROWSER when it is set, otherwise xdg-open. Only http(s)
// pages with a host are opened.
class DesktopBrowser final : public BrowserOpener
{
public:
    explicit DesktopBrowser(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    bool open(const QUrl &url, std::function<void()> failedLater = {}) override;

    // The program and its arguments that open `url`; empty when the command cannot be read.
    QStringList commandFor(const QUrl &url) const;

private:
    QProcessEnvironment m_environment;
};
