// Pinned tickets and issues: their stored form, their owners, and reconciliation with the workspace's
// work connections.
#include "../connections/ConnectionsFixture.h"
#include "work/WorkPins.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace v1 = mirelo::v1;
using namespace ConnectionsTesting;

namespace {

// Builds one pin in its stored shape, with the identifier used as the key too. A missing
// connection or site leaves the field out entirely instead of storing an empty string, which gives
// the form that reconcile has to adopt or drop.
QJsonObject storedPin(const char *provider, const char *identifier, std::optional<const char *> connection,
                      std::optional<const char *> site = std::nullopt)
{
    QJsonObject pin{{QStringLiteral("provider"), QLatin1StringView(provider)},
                    {QStringLiteral("identifier"), QLatin1StringView(identifier)},
                    {QStringLiteral("key"), QLatin1StringView(identifier)},
                    {QStringLiteral("title"), QStringLiteral("Title")},
                    {QStringLiteral("status"), QStringLiteral("To Do")},
                    {QStringLiteral("assignee"), QString()},
                    {QStringLiteral("priority"), QStringLiteral("High")},
                    {QStringLiteral("team"), QString()},
                    {QStringLiteral("url"), QString()}};
    if (connection)
        pin.insert(QStringLiteral("connection"), QLatin1StringView(*connection));
    if (site)
        pin.insert(QStringLiteral("jiraSite"), QLatin1StringView(*site));
    return pin;
}

// One half of a stored pair: the array under the storage key alternates an owner object with the
// array of that owner's pins.
QJsonObject owner(const char *workspace)
{
    return {{QStringLiteral("email"), QStringLiteral("ada@example.com")}, {QStringLiteral("workspace"), QLatin1StringView(workspace)}};
}

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Ids read as number, connection, identifier; in these tests Jira pins begin with 4 and Linear
// pins with 5. Comparing the list checks the order as well as the content.
QStringList idsOf(const QList<WorkPin> &pins)
{
    QStringList ids;
    for (const WorkPin &pin : pins)
        ids.append(pin.id());
    return ids;
}

} // namespace

class WorkPinsTest : public ConnectionsFixture
{
protected:
    static v1::Ticket ticketOf(const char *key)
    {
        v1::Ticket ticket;
        ticket.set_key(key);
        ticket.set_summary("Summary");
        ticket.set_status("To Do");
        return ticket;
    }

    void storePins(const QJsonArray &array) { defaults.setValue(QLatin1StringView(WorkPinsStore::storageKey), json(array)); }

    WorkPin pin(const char *key, const char *connection = "jira-1")
    {
        return WorkPin::fromTicket(ticketOf(key), QString::fromLatin1(connection));
    }
};

TEST_F(WorkPinsTest, StoredPinsReadOneByOneAndOddArraysReadAsNone)
{
    // A pin without a title can't be read. The case below expects it to be skipped while its
    // neighbour id-9 survives.
    QJsonObject missingTitle = storedPin("jira", "ABC-2", "jira-1");
    missingTitle.remove(QStringLiteral("title"));
    struct Case
    {
        const char *name;
        QByteArray data;
        QStringList want;
    };
    // The odd array has three elements, so its last owner has no pins array. The whole value then
    // reads as empty, the well-formed ws-1 pair included, whereas a single damaged pin is dropped
    // alone.
    const Case cases[] = {
        {"one owner", json({owner("ws-1"), QJsonArray{storedPin("jira", "ABC-1", "jira-1")}}), {QStringLiteral("4:jira-1:ABC-1")}},
        {"a damaged pin costs only itself",
         json({owner("ws-1"), QJsonArray{missingTitle, storedPin("linear", "id-9", "lin-1")}}), {QStringLiteral("5:lin-1:id-9")}},
        {"any provider but linear is Jira", json({owner("ws-1"), QJsonArray{storedPin("trello", "T-1", "c")}}),
         {QStringLiteral("4:c:T-1")}},
        {"odd array", json({owner("ws-1"), QJsonArray{storedPin("jira", "ABC-1", "jira-1")}, owner("ws-2")}), {}},
        {"not JSON", "[{", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setValue(QLatin1StringView(WorkPinsStore::storageKey), c.data);
        WorkPinsStore pins(account, defaults);
        EXPECT_EQ(idsOf(pins.pins()), c.want);
    }
}

TEST_F(WorkPinsTest, PinsBelongToTheirAccountAndWorkspace)
{
    WorkPinsStore pins(account, defaults);
    pins.toggle(pin("ABC-1"));
    switchToWorkspace("ws-2");
    EXPECT_TRUE(pins.pins().isEmpty());
    pins.toggle(pin("XYZ-1"));

    // A fresh store reads both owners back.
    WorkPinsStore again(account, defaults);
    EXPECT_EQ(idsOf(again.pins()), QStringList{QStringLiteral("4:jira-1:XYZ-1")});
    // The same store object follows the account's change of workspace without being rebuilt: ABC-1
    // was pinned under ws-1 and is listed again there.
    switchToWorkspace("ws-1");
    EXPECT_EQ(idsOf(again.pins()), QStringList{QStringLiteral("4:jira-1:ABC-1")});

    // With nobody signed in there is no owner to file a pin under, so the toggle has no effect and
    // the list is empty.
    account.setState(AccountStore::SignedOut{});
    again.toggle(pin("ABC-2"));
    EXPECT_TRUE(again.pins().isEmpty());
}

TEST_F(WorkPinsTest, ToggleRemovesEveryCopyAndUpdateOnlyRefreshesStoredPins)
{
    storePins({owner("ws-1"), QJsonArray{storedPin("jira", "ABC-1", "jira-1"), storedPin("jira", "ABC-2", "jira-1"),
                                     storedPin("jira", "ABC-1", "jira-1")}});
    WorkPinsStore pins(account, defaults);
    // ABC-1 is stored twice. One toggle has to remove both, since a leftover copy would keep the
    // ticket pinned.
    pins.toggle(pin("ABC-1"));
    EXPECT_EQ(idsOf(pins.pins()), QStringList{QStringLiteral("4:jira-1:ABC-2")});

    WorkPin fresher = pin("ABC-2");
    fresher.status = QStringLiteral("Done");
    // Removing the stored value turns its presence into a sign of a write. The store keeps its
    // pins in memory, so the update still finds ABC-2; NEW-1 was not pinned and isn't added.
    defaults.remove(QLatin1StringView(WorkPinsStore::storageKey));
    pins.update({pin("NEW-1"), fresher});
    ASSERT_EQ(pins.pins().size(), 1);
    EXPECT_EQ(pins.pins()[0].status, QStringLiteral("Done"));
    EXPECT_TRUE(defaults.contains(QLatin1StringView(WorkPinsStore::storageKey)));

    defaults.remove(QLatin1StringView(WorkPinsStore::storageKey));
    // The same data again changes nothing, so nothing may be written and the key stays absent.
    pins.update({fresher});
    EXPECT_FALSE(defaults.contains(QLatin1StringView(WorkPinsStore::storageKey)));
}

TEST_F(WorkPinsTest, ReconcilingAdoptsOlderPinsAndDropsPinsOfVanishedConnections)
{
    // Each pin meets a different rule. ABC-1 has no connection, but its site equals the Jira
    // account, so it gets jira-1; OLD-1 has neither and goes; id-1 gets the Linear connection;
    // GONE-1 names a connection that isn't listed and goes; KEEP-1 stays as it is.
    storePins({owner("ws-1"), QJsonArray{storedPin("jira", "ABC-1", std::nullopt, "acme.atlassian.net"),
                                     storedPin("jira", "OLD-1", std::nullopt), storedPin("linear", "id-1", std::nullopt),
                                     storedPin("jira", "GONE-1", "jira-9"), storedPin("jira", "KEEP-1", "jira-1")}});
    WorkPinsStore pins(account, defaults);
    v1::Connection jira = connectionOf(v1::PROVIDER_JIRA, "jira-1");
    jira.set_account("acme.atlassian.net");
    const v1::Connection linear = connectionOf(v1::PROVIDER_LINEAR, "lin-1");

    // The account is in ws-1, so a connection list for ws-2 says nothing about its pins. Applying
    // it could drop pins by another workspace's connections; all five stay.
    pins.reconcile({jira, linear}, QStringLiteral("ws-2"));
    EXPECT_EQ(pins.pins().size(), 5);

    pins.reconcile({jira, linear}, QStringLiteral("ws-1"));
    EXPECT_EQ(idsOf(pins.pins()), (QStringList{QStringLiteral("4:jira-1:ABC-1"), QStringLiteral("5:lin-1:id-1"),
                                               QStringLiteral("4:jira-1:KEEP-1")}));
    // Once a pin has its connection the site has done its work, so it is cleared in memory and
    // left out of the saved form.
    EXPECT_FALSE(pins.pins()[0].legacySite);
    const QByteArray saved = defaults.value(QLatin1StringView(WorkPinsStore::storageKey)).toByteArray();
    EXPECT_FALSE(saved.contains("jiraSite"));

    pins.reconcile({jira}, QStringLiteral("ws-1"));
    EXPECT_EQ(pins.pins().size(), 2);
}

TEST_F(WorkPinsTest, AFailedConnectionsRefreshKeepsEveryPin)
{
    storePins({owner("ws-1"), QJsonArray{storedPin("jira", "ABC-1", "jira-1")}});
    WorkPinsStore pins(account, defaults);
    server.fail(Rpc::ConnectionService::ListWorkConnections,
                {QStringLiteral("unavailable"), QStringLiteral("The tracker list is down."), {}, 503});
    // After this the store has an error and no current list. Taking that for "no connections"
    // would delete every pin.
    refresh();
    ASSERT_TRUE(store.workError());
    pins.reconcile(store);
    EXPECT_EQ(pins.pins().size(), 1);

    // A successful empty answer is different: it says that the workspace has no work connections,
    // so the pin goes.
    server.respond(Rpc::ConnectionService::ListWorkConnections, listing<v1::ListWorkConnectionsResponse>({}));
    refresh();
    pins.reconcile(store);
    EXPECT_TRUE(pins.pins().isEmpty());
}

TEST_F(WorkPinsTest, PinsCopyTheirTicketOrIssue)
{
    v1::Ticket ticket = ticketOf("ABC-1");
    ticket.set_status_category("In Progress");
    ticket.mutable_assignee()->set_name("Ann");
    const WorkPin jira = WorkPin::fromTicket(ticket, QStringLiteral("jira-1"));
    EXPECT_EQ(jira.assignee, QStringLiteral("Ann"));
    EXPECT_EQ(jira.statusKind, QStringLiteral("In Progress"));
    EXPECT_EQ(jira.id(), QStringLiteral("4:jira-1:ABC-1"));

    v1::LinearIssue issue;
    // A Linear pin is identified by the issue's ID, here uuid-1, and keeps ENG-4 only as its key.
    // A Jira pin has the ticket key in its id.
    issue.set_id("uuid-1");
    issue.set_key("ENG-4");
    issue.set_status_type("started");
    issue.set_url("https://linear.app/x/issue/ENG-4");
    const WorkPin linear = WorkPin::fromIssue(issue, QStringLiteral("lin-1"));
    EXPECT_EQ(linear.id(), QStringLiteral("5:lin-1:uuid-1"));
    EXPECT_EQ(linear.key, QStringLiteral("ENG-4"));
    EXPECT_EQ(linear.statusKind, QStringLiteral("started"));
}
