// A work store over a signed-in account, a connections store that lists one linked Jira connection,
// the fake server with a small tracker world, and a clock that the test moves.
#pragma once

#include "../connections/ConnectionsFixture.h"
#include "support/FakeTrackerWorld.h"
#include "work/WorkStore.h"

#include <QTimeZone>

class WorkFixture : public ConnectionsFixture
{
protected:
    static constexpr auto jiraID = "jira-1";

    WorkFixture()
    {
        account.setClock([this] { return clock; });
        world.readAt = clock;
        world.install(server);
        setWorkConnections({ConnectionsTesting::connectionOf(mirelo::v1::PROVIDER_JIRA, jiraID)});
    }

    void setWorkConnections(std::initializer_list<mirelo::v1::Connection> connections)
    {
        server.respond(Rpc::ConnectionService::ListWorkConnections,
                       ConnectionsTesting::listing<mirelo::v1::ListWorkConnectionsResponse>(connections));
        refresh();
    }

    // Stores settings for the Jira list as the settings page would have.
    void storeSettings(const WorkSettings &settings, const char *connection = jiraID)
    {
        defaults.setValue(QStringLiteral("work.ws-1.%1").arg(QLatin1StringView(connection)), *settings.toJson());
    }

    static WorkSettings onBoard(qint64 board, qint64 sprint = 0)
    {
        WorkSettings settings;
        settings.boardID = board;
        settings.sprintID = sprint;
        return settings;
    }

    void advance(qint64 seconds) { clock = clock.addSecs(seconds); }

    void load(bool force = false) { runTask(work.load(force)); }

    QDateTime clock = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    FakeTrackerWorld world;
    WorkStore work{account, store, defaults};
};
