#pragma once

#include "process/DesktopOpener.h"

#include <QProcessEnvironment>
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

// The desktop's browser, as DesktopOpener opens a page.
class DesktopBrowser final : public BrowserOpener
{
public:
    explicit DesktopBrowser(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    bool open(const QUrl &url, std::function<void()> failedLater = {}) override;

private:
    DesktopOpener m_opener;
};
