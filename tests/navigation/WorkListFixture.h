// A window whose connections store reads the workspace's work connections from a fake server, with the
// pins store the sidebar lists under them. A test sets `world.work`, reads it with `readWork()`, and
// pins tickets with `pin()`; the automations store starts empty.
#pragma once

#include "NavigationFixture.h"

#include "automations/AutomationsStore.h"
#include "connections/ConnectionsStore.h"
#include "support/FakeConnectionsWorld.h"
#include "support/RunTask.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

class WorkListFixture : public NavigationFixture
{
protected:
    WorkListFixture()
    {
        services.connections = &connections;
        services.workPins = &pins;
        pages.work = &work;
        pages.defaults = &defaults;
        services.automations = &automations;
        services.account = &account;
    }
    // The window goes before the stores it shows.
    ~WorkListFixture() override { root.reset(); }

    void readWork() { runTask(connections.refresh()); }

    static mirelo::v1::Connection workConnection(
        mirelo::v1::Provider provider, const QString &id, const QString &label = {},
        mirelo::v1::ConnectionState state = mirelo::v1::CONNECTION_STATE_CONNECTED,
        mirelo::v1::LinkState link = mirelo::v1::LINK_STATE_LINKED)
    {
        mirelo::v1::Connection made = FakeConnectionsWorld::connection(provider, id, state, link);
        made.set_label(label.toStdString());
        if (provider == mirelo::v1::PROVIDER_JIRA)
            made.set_account((id + QStringLiteral(".atlassian.net")).toStdString());
        return made;
    }

    // Pins a ticket of `connection` as its page would; a Linear pin's identifier is the id.
    WorkPin pin(const QString &connection, const QString &key, const QString &title, const QString &status = {},
                mirelo::v1::Provider provider = mirelo::v1::PROVIDER_JIRA)
    {
        WorkPin made;
        made.provider = provider;
        made.identifier = provider == mirelo::v1::PROVIDER_JIRA ? key : QStringLiteral("issue-") + key;
        made.key = key;
        made.title = title;
        made.status = status;
        made.statusKind = status.isEmpty() ? QString() : QStringLiteral("indeterminate");
        made.connection = connection;
        pins.toggle(made);
        return made;
    }

    FakeConnectionsWorld world{server};
    ConnectionsStore connections{account};
    WorkPinsStore pins{account, defaults};
    WorkStore work{account, connections, defaults};
    AutomationsStore automations{defaults};
};
