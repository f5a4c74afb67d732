// A private bus with a notification service on it, and a Notifications object that posts there.
#pragma once

#include "notifications/Notifications.h"
#include "core/UserDefaults.h"

#include "support/Eventually.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class NoticeBus : public testing::Test
{
protected:
    void SetUp() override
    {
        // dbus-daemon comes with the dbus package that scripts/packages.txt installs.
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        service = std::make_unique<FakeNotificationService>(bus.connect(QStringLiteral("service")));
        ASSERT_TRUE(service->registered());
        notifications = makeNotifications();
    }

    std::unique_ptr<Notifications> makeNotifications()
    {
        auto made = std::make_unique<Notifications>(&defaults, bus.connect(QStringLiteral("client-%1").arg(++clients)));
        made->isActive = [this] { return active; };
        made->shown = [this] { return onScreen; };
        return made;
    }

    // Waits until the service has received `count` notices in all.
    bool waitForNotices(qsizetype count)
    {
        return eventually([&] { return service->received().size() >= count; });
    }

    QStringList receivedTitles() const
    {
        QStringList titles;
        for (const auto &notice : service->received())
            titles << notice.summary;
        return titles;
    }

    PrivateBus bus;
    ScratchDir home;
    UserDefaults defaults{QDir(home.path()).filePath(QStringLiteral("mirelo.conf"))};
    std::unique_ptr<FakeNotificationService> service;
    std::unique_ptr<Notifications> notifications;
    int clients = 0;
    bool active = false;
    std::optional<NoticeTarget> onScreen;
};
