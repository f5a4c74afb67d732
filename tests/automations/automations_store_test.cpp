// The stored automations: their JSON form read back equal, a damaged record skipped and kept, the
// store's changes saved at once, and the one line that sums up a workspace's automations.
#include "automations/AutomationsStore.h"
#include "automations/AutomationsSummary.h"
#include "core/UserDefaults.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimeZone>

namespace {

// The 250 milliseconds are there for the read-back comparison: a written form that kept whole
// seconds would return 09:00:00.000, and the equality checks would fail.
const QDateTime stamp(QDate(2026, 3, 2), QTime(9, 0, 0, 250), QTimeZone::utc());

// Fills in the identity, the names and the list, and leaves the other fields at their defaults,
// which the tests below rely on: on, with the trigger that fires when a ticket enters the list.
// The id and chain are new on each call, so two automations made with the same name still differ.
Automation madeAutomation(const char *name, const QString &workspace = QStringLiteral("ws-1"))
{
    Automation automation;
    automation.id = QUuid::createUuid();
    automation.workspace = workspace;
    automation.name = QString::fromUtf8(name);
    automation.chain = QUuid::createUuid();
    automation.list.connection = QStringLiteral("c-jira");
    automation.list.settings.boardID = 7;
    automation.list.labels = {QStringLiteral("Jira Acme"), QStringLiteral("Sprint 24")};
    return automation;
}

// The title and time are the same for all runs made here, so runs differ by id, key and outcome.
Automation::Run runOf(const char *key, Automation::Run::Outcome outcome)
{
    return {QUuid::createUuid(), QString::fromUtf8(key), QStringLiteral("Title"), stamp, std::move(outcome)};
}

class AutomationsStoreTest : public ::testing::Test
{
protected:
    // Reads the defaults and not a store, so an expectation on it shows what was saved, not what a
    // store holds in memory.
    QJsonArray stored() const { return defaults.json(QStringLiteral("automations")).toArray(); }

    // Declared before the defaults, because their initializer asks the folder for a path. Members
    // are destroyed in reverse order, so the folder also outlives the defaults that write into it.
    ScratchDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
};

} // namespace

TEST(AutomationJson, EveryFieldReadsBackEqualAndAbsentOptionalsWriteNoKey)
{
    Automation bare = madeAutomation("Triage");
    const QJsonObject bareJson = bare.toJson();
    // These four fields have no value in a fresh automation. Their keys must be absent altogether,
    // not written as null.
    for (const char *key : {"agent", "checkedAt", "failure", "scheduledAt"})
        EXPECT_FALSE(bareJson.contains(QLatin1StringView(key))) << key;
    // Reading gives an optional, and an empty one never equals a value, so this fails both when
    // the record does not read and when a field comes back changed.
    EXPECT_EQ(Automation::fromJson(bareJson), bare);
    // A case is written as an object whose one key is the case's name. This case carries no
    // values, so an empty object stands under the key.
    EXPECT_EQ(bareJson.value(QStringLiteral("trigger")).toObject(), (QJsonObject{{QStringLiteral("enters"), QJsonObject()}}));

    Automation full = madeAutomation("Nightly");
    full.isOn = false;
    // The minute counts from midnight: 540 is 9 * 60, so nine o'clock, on weekdays only.
    full.trigger = Automation::Schedule{true, 540};
    full.agent = AgentKind::codex;
    full.known = {QStringLiteral("ABC-1")};
    full.quietRead = true;
    full.checkedAt = stamp;
    full.failure = QStringLiteral("Jira did not answer.");
    full.scheduledAt = stamp.addDays(-1);
    full.list.settings.text = QStringLiteral("login");
    // Two outcomes that carry a text and one that carries none, so both written shapes of a case
    // pass through the round trip.
    full.runs = {runOf("ABC-1", Automation::Run::Outcome::failed(QStringLiteral("No agent."))),
                 runOf("ABC-2", Automation::Run::Outcome::skipped(QStringLiteral("Busy."))),
                 runOf("ABC-3", Automation::Run::Outcome::stopped())};
    const QJsonObject fullJson = full.toJson();
    EXPECT_EQ(Automation::fromJson(fullJson), full);
    EXPECT_EQ(fullJson.value(QStringLiteral("agent")).toString(), QStringLiteral("codex"));
    // The value that a case carries sits under "_0". Comparing the whole object pins these key
    // names, which the round trip alone would not: writer and reader could change together and
    // still agree.
    EXPECT_EQ(fullJson.value(QStringLiteral("trigger")).toObject(),
              (QJsonObject{{QStringLiteral("schedule"),
                            QJsonObject{{QStringLiteral("_0"), QJsonObject{{QStringLiteral("weekdaysOnly"), true},
                                                                          {QStringLiteral("minute"), 540}}}}}}));
    // An outcome follows the same shape as the trigger, here with a plain text under "_0" instead
    // of an object.
    EXPECT_EQ(fullJson.value(QStringLiteral("runs")).toArray().at(0).toObject().value(QStringLiteral("outcome")).toObject(),
              (QJsonObject{{QStringLiteral("failed"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("No agent.")}}}}));
}

TEST(AutomationJson, ARecordWithAMissingKeyOrABadCaseDoesNotRead)
{
    const QJsonObject good = madeAutomation("Triage").toJson();
    // Puts one handwritten run into a copy of the good record, with just the outcome left open.
    // The row "outcome done" reads, which shows that the rest of this run is valid, so the rows
    // that do not read fail because of their outcome.
    const auto withRunOutcome = [&](const QJsonValue &outcome) {
        QJsonObject broken = good;
        const QJsonObject runJson{{QStringLiteral("id"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                                  {QStringLiteral("key"), QStringLiteral("ABC-1")},
                                  {QStringLiteral("title"), QStringLiteral("Title")},
                                  {QStringLiteral("at"), 10.0},
                                  {QStringLiteral("outcome"), outcome}};
        broken.insert(QStringLiteral("runs"), QJsonArray{runJson});
        return broken;
    };
    // Removes the key from a copy, so each row lacks one key and the good record stays whole for
    // the next.
    const auto without = [&](const char *key) {
        QJsonObject broken = good;
        broken.remove(QLatin1StringView(key));
        return broken;
    };
    const QJsonObject empty;
    // Unknown keys are passed over, in the record and beside an outcome's case, but an outcome
    // must name exactly one known case. So {"done": {}, "x": 1} reads, while {"done": {},
    // "stopped": {}} and {"finished": {}} do not. One bad run makes the whole record unreadable.
    const struct Case
    {
        const char *name;
        QJsonObject json;
        bool reads;
    } cases[] = {
        {"as written", good, true},
        {"no name", without("name"), false},
        {"no runs", without("runs"), false},
        {"no known", without("known"), false},
        {"isOn as text", [&] { QJsonObject b = good; b.insert(QStringLiteral("isOn"), QStringLiteral("yes")); return b; }(), false},
        {"an unknown key", [&] { QJsonObject b = good; b.insert(QStringLiteral("colour"), 3); return b; }(), true},
        {"outcome done", withRunOutcome(QJsonObject{{QStringLiteral("done"), empty}}), true},
        {"outcome with another key beside", withRunOutcome(QJsonObject{{QStringLiteral("done"), empty}, {QStringLiteral("x"), 1}}), true},
        {"outcome done and stopped", withRunOutcome(QJsonObject{{QStringLiteral("done"), empty}, {QStringLiteral("stopped"), empty}}), false},
        {"outcome of no case", withRunOutcome(QJsonObject{{QStringLiteral("finished"), empty}}), false},
        {"outcome case not an object", withRunOutcome(QJsonObject{{QStringLiteral("done"), true}}), false},
        {"failed without its text", withRunOutcome(QJsonObject{{QStringLiteral("failed"), empty}}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Automation::fromJson(c.json).has_value(), c.reads) << c.name;
}

TEST_F(AutomationsStoreTest, ADamagedRecordIsSkippedAndKeptAndARunningRunFailsAtStart)
{
    Automation kept = madeAutomation("Triage");
    // One run of each unfinished kind, since the start treats them differently: a running one
    // cannot go on after a restart, while a waiting one has not begun and may still run.
    kept.runs = {runOf("ABC-1", Automation::Run::Outcome::running()), runOf("ABC-2", Automation::Run::Outcome::waiting())};
    // Has a name and none of the other required keys, such as the runs, so it does not read as an
    // automation.
    const QJsonObject damaged{{QStringLiteral("name"), QStringLiteral("From a newer version")}};
    defaults.setJson(QStringLiteral("automations"), QJsonArray{damaged, kept.toJson()});

    // Building the store does the work under test: it loads the records, fails the running run and
    // saves that change.
    AutomationsStore store(defaults);
    ASSERT_EQ(store.automations().size(), 1u);
    EXPECT_EQ(store.automations()[0].runs[0].outcome,
              Automation::Run::Outcome::failed(QStringLiteral("Mirelo quit during the chain.")));
    EXPECT_EQ(store.automations()[0].runs[1].outcome, Automation::Run::Outcome::waiting());
    ASSERT_EQ(stored().size(), 2) << "the damaged record stays stored";
    // The damaged record was stored first and now comes second, because a save writes the readable
    // automations and then the records it could not read.
    EXPECT_EQ(stored().at(1).toObject(), damaged);
    EXPECT_EQ(Automation::fromJson(stored().at(0)), store.automations()[0]) << "the change at start is saved";

    store.deleteAutomation(kept.id);
    EXPECT_EQ(stored(), QJsonArray{damaged}) << "other records leave only with their own deletion";
}

TEST_F(AutomationsStoreTest, EveryChangeIsSavedAndSignalledOnlyWhenSomethingChanged)
{
    {
        // The store lives in its own block, so it is gone before the second one is built, and what
        // that one holds can come only from the defaults.
        AutomationsStore store(defaults);
        EXPECT_TRUE(store.automations().empty());
        EXPECT_FALSE(defaults.contains(QStringLiteral("automations"))) << "nothing stored, nothing written";
        // Attached after the store is built, so the count starts at zero and covers the calls
        // below: two additions give 2, and the first update makes it 3.
        QSignalSpy changed(&store, &AutomationsStore::automationsChanged);
        const Automation first = madeAutomation("First");
        store.addAutomation(first);
        store.addAutomation(madeAutomation("Second", QStringLiteral("ws-2")));
        EXPECT_EQ(changed.size(), 2);
        store.updateAutomation(first.id, [](Automation &automation) { automation.isOn = false; });
        EXPECT_EQ(changed.size(), 3);
        // The same edit again leaves the automation equal to what it was, so there is nothing to
        // signal.
        store.updateAutomation(first.id, [](Automation &automation) { automation.isOn = false; });
        store.updateAutomation(QUuid::createUuid(), [](Automation &automation) { automation.isOn = true; });
        EXPECT_EQ(changed.size(), 3) << "no change, and no automation with that id";
        EXPECT_EQ(store.ofWorkspace(QStringLiteral("ws-2")).size(), 1u);
    }
    AutomationsStore again(defaults);
    ASSERT_EQ(again.automations().size(), 2u);
    // The order of adding survives saving and loading.
    EXPECT_EQ(again.automations()[0].name, QStringLiteral("First"));
    EXPECT_FALSE(again.automations()[0].isOn);
}

TEST_F(AutomationsStoreTest, TheRunnersActivityIsSignalledAndNeverStoredAndDeletingCancelsTheTask)
{
    AutomationsStore store(defaults);
    const Automation first = madeAutomation("First");
    store.addAutomation(first);
    // Attached after the automation is added, so it counts the runner's activity alone.
    QSignalSpy activity(&store, &AutomationsStore::activityChanged);

    EXPECT_TRUE(store.beginCheck(first.id));
    EXPECT_FALSE(store.beginCheck(first.id)) << "one reading per automation at a time";
    const TicketRef ticket{QStringLiteral("c-jira"), QStringLiteral("ABC-1")};
    store.takeTicket(ticket, first.id);
    // Taking the same ticket for the same automation again changes nothing and must not signal.
    store.takeTicket(ticket, first.id);
    EXPECT_EQ(store.automationName(ticket), QStringLiteral("First"));
    EXPECT_EQ(store.automationName({QStringLiteral("c-jira"), QStringLiteral("ABC-2")}), std::nullopt);
    // Of the four calls, the first beginCheck and the first takeTicket count. The refused check
    // and the repeated take do not.
    EXPECT_EQ(activity.size(), 2) << "a change only";
    EXPECT_EQ(stored().first().toObject().keys(), first.toJson().keys()) << "the activity is not stored";
    store.endCheck(first.id);
    EXPECT_TRUE(store.checks().isEmpty());

    int cancelled = 0;
    const QUuid serial = QUuid::createUuid();
    // A task is a serial and a function that cancels it. The serial tells this task from another
    // of the same automation, so an end that arrives with a different serial cannot remove it.
    store.beginTask(first.id, {serial, [&] { ++cancelled; }});
    store.endTask(first.id, QUuid::createUuid());
    EXPECT_TRUE(store.hasTask(first.id)) << "another task's end leaves this one";
    store.deleteAutomation(first.id);
    // Deleting calls the cancel function once and also forgets the task, with no endTask needed.
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(store.hasTask(first.id));
    EXPECT_EQ(store.automationName(ticket), std::nullopt) << "a deleted automation names no ticket";
    // A ticket is released by its own reference, without the automation's id, so this still works
    // after the deletion.
    store.releaseTicket(ticket);
    EXPECT_TRUE(store.ticketsTaken().empty());
}

TEST(AutomationsSummaryRules, TheFirstRuleThatAppliesDecidesTheLine)
{
    using S = AutomationsSummary;
    const auto on = [](const char *name) { return madeAutomation(name); };
    const auto off = [](const char *name) {
        Automation automation = madeAutomation(name);
        automation.isOn = false;
        return automation;
    };
    // Takes its automation by value, as withRuns does, so the helpers can be nested and each row
    // gets its own copy.
    const auto failing = [](Automation automation) {
        automation.failure = QStringLiteral("Jira did not answer.");
        return automation;
    };
    const auto withRuns = [](Automation automation, std::vector<Automation::Run> runs) {
        automation.runs = std::move(runs);
        return automation;
    };
    const auto running = [](const char *key) { return runOf(key, Automation::Run::Outcome::running()); };
    const auto waiting = [](const char *key) { return runOf(key, Automation::Run::Outcome::waiting()); };
    // The one ticket key for which the test answers that the user is awaited.
    const QString waitsFor = QStringLiteral("ABC-9");

    // The rows fix the order of the rules: a running ticket that waits for the user, then any
    // running one, then a failure of an automation that is on, then the counts of on and off.
    // Waiting runs are counted across all automations, also those that are off: B-1 and C-1 give
    // "2 waiting" although C-1 belongs to one that is off.
    const struct Case
    {
        const char *name;
        std::vector<Automation> automations;
        // Its values are, in order, the ticket key, the text, the tile, the dot and the colour.
        // The key, dot and colour may be absent.
        S want;
    } cases[] = {
        {"none", {}, {std::nullopt, "Run a saved chain on a Jira list", S::Tile::mechanical, std::nullopt, std::nullopt}},
        {"one off", {off("a")}, {std::nullopt, "Off", S::Tile::mechanical, std::nullopt, std::nullopt}},
        {"three off", {off("a"), off("b"), off("c")}, {std::nullopt, "All 3 off", S::Tile::mechanical, std::nullopt, std::nullopt}},
        {"two of three on", {on("a"), off("b"), on("c")}, {std::nullopt, "2 on · 1 off", S::Tile::business, std::nullopt, std::nullopt}},
        {"all on", {on("a"), on("b"), on("c")}, {std::nullopt, "3 on", S::Tile::business, std::nullopt, std::nullopt}},
        {"an enabled one fails", {on("a"), failing(on("b"))},
         {std::nullopt, "Cannot read a list", S::Tile::failed, std::nullopt, S::Colour::danger}},
        {"a failure of one that is off does not count", {failing(off("a"))},
         {std::nullopt, "Off", S::Tile::mechanical, std::nullopt, std::nullopt}},
        {"running beats a failure, and two wait elsewhere",
         {failing(on("a")), withRuns(on("b"), {waiting("B-1"), running("ABC-1")}), withRuns(off("c"), {waiting("C-1")})},
         {QStringLiteral("ABC-1"), "runs · 2 waiting", S::Tile::business, S::Dot::business, std::nullopt}},
        {"an automation that is off still shows its running run", {withRuns(off("a"), {running("ABC-2")})},
         {QStringLiteral("ABC-2"), "runs", S::Tile::business, S::Dot::business, std::nullopt}},
        {"a running ticket that waits for the user comes first",
         {withRuns(on("a"), {running("ABC-1")}), withRuns(on("b"), {running("ABC-9")})},
         {QStringLiteral("ABC-9"), "waits for you", S::Tile::action, S::Dot::accent, S::Colour::accent}},
    };
    for (const Case &c : cases) {
        // A run holds just a ticket key. The connection asked about here has to come from the
        // automation's list, which madeAutomation sets to "c-jira".
        const S got = S::of(c.automations, [&](const TicketRef &ticket) {
            return ticket.connection == u"c-jira" && ticket.key == waitsFor;
        });
        EXPECT_EQ(got, c.want) << c.name << ": " << got.text.toStdString();
    }
    // The parts are joined with commas, and the ticket is left out when there is none, as the next
    // check shows. The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ((S{QStringLiteral("ABC-9"), QStringLiteral("waits for you"), S::Tile::action, S::Dot::accent, S::Colour::accent}).accessibleText(),
              QStringLiteral("Automations, ABC-9, waits for you"));
    EXPECT_EQ((S{std::nullopt, QStringLiteral("Off"), S::Tile::mechanical, std::nullopt, std::nullopt}).accessibleText(), QStringLiteral("Automations, Off"));
}
