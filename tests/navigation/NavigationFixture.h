// A main window over an account store that talks to the fake web side, with the navigation state,
// the layout settings in the test's own home, and a clock for the upkeep loop that moves only when
// the test says so.
#pragma once

#include "ApplicationPages.h"

#include "account/WebAccountFixture.h"
#include "app/AppStore.h"
#include "navigation/RootView.h"
#include "navigation/StoreServices.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "shell/WindowServices.h"
#include "support/Pictures.h"

#include <QAbstractButton>
#include <QLabel>

#include <chrono>
#include <memory>
#include <vector>

// The upkeep's sleep: each request waits until the test wakes it or its token is cancelled.
class ManualSleeper
{
public:
    struct Request
    {
        std::chrono::milliseconds duration;
        CancellationToken wake;
    };

    SidebarUpkeep::Sleep sleep()
    {
        return [requests = m_requests](std::chrono::milliseconds duration, CancellationToken cancel) -> QCoro::Task<bool> {
            CancellationToken wake;
            requests->push_back({duration, wake});
            QObject context;
            cancel.onCancel(&context, [wake] { wake.cancel(); });
            auto waiting = wake.cancelled();
            co_await std::move(waiting);
            co_return !cancel.isCancelled();
        };
    }
    const std::vector<Request> &requests() const { return *m_requests; }
    // Lets the newest sleep end as if its time had passed.
    void wakeLatest() { m_requests->back().wake.cancel(); }

private:
    std::shared_ptr<std::vector<Request>> m_requests = std::make_shared<std::vector<Request>>();
};

class NavigationFixture : public WebAccountFixture
{
protected:
    void showRoot()
    {
        root = std::make_unique<RootView>(account, navigation, layout, services, applicationPages(services, pages),
                                          sleeper.sleep());
        root->resize(1400, 880);
        root->show();
    }

    template<typename T>
    static QList<T *> visible(const QWidget *view)
    {
        QList<T *> shown;
        for (T *child : view->findChildren<T *>()) {
            if (child->isVisibleTo(view))
                shown.append(child);
        }
        return shown;
    }

    static QStringList texts(const QWidget *view)
    {
        QStringList shown;
        for (const QLabel *label : visible<QLabel>(view))
            shown.append(label->text());
        return shown;
    }

    static QAbstractButton *button(const QWidget *view, const QString &text)
    {
        for (QAbstractButton *candidate : visible<QAbstractButton>(view)) {
            if (candidate->text() == text || candidate->accessibleName() == text)
                return candidate;
        }
        return nullptr;
    }

    NavigationState navigation;
    LayoutSettings layout{defaults};
    WindowServices services;
    PageStores pages;
    ManualSleeper sleeper;
    std::unique_ptr<RootView> root;
};

// The same window over the application's own store, wired as the application wires it.
class StoreWindowFixture : public WebAccountFixture
{
protected:
    void showRoot()
    {
        root = std::make_unique<RootView>(account, navigation, layout, services, applicationPages(services, pages),
                                          sleeper.sleep());
        root->resize(1400, 880);
        root->show();
        QCoreApplication::processEvents();
    }

    AppStore store{account, defaults};
    StoreNavigation navigation{store};
    LayoutSettings layout{defaults};
    WindowServices services = withStore(store, {});
    PageStores pages;
    ManualSleeper sleeper;
    std::unique_ptr<RootView> root;
};
