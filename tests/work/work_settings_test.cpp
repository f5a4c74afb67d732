// The stored form of a list's filter settings, its search filter and the chips of the filters in force.
#include "work/WorkSettings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

// A missing or null key takes its default and an unknown key is skipped, but one known key of the
// wrong type makes fromJson return nullopt for the whole value. Settings are therefore read
// completely or not at all.
TEST(WorkSettingsJson, ReadsWhatItCanAndRefusesTheWholeValueOnABadKey)
{
    // The days and the order are left untouched here, so the comparison also proves that an older
    // record gets the defaults for them.
    WorkSettings withoutDaysAndOrder;
    withoutDaysAndOrder.boardID = 7;
    withoutDaysAndOrder.sprintID = 0;
    withoutDaysAndOrder.statusIDs = {QStringLiteral("s1"), QStringLiteral("s2")};
    withoutDaysAndOrder.text = QStringLiteral("login");
    WorkSettings big;
    // This is 2^53 + 1. Read through a double it would come back as 9007199254740992, and the
    // "large id" case would fail.
    big.boardID = 9'007'199'254'740'993; // beyond a double's exact integers
    WorkSettings whole;
    whole.boardID = 3;

    struct Case
    {
        const char *name;
        QByteArray json;
        std::optional<WorkSettings> want;
    };
    // Several cases mark a boundary. 3.0 is accepted and 1.5 refused, so the value of the number
    // counts and not its spelling. 4294967296 is 2^32, which cut down to 32 bits would become 0
    // and pass for a valid setting, so it has to be refused by range. In "board as a string" the
    // text is well formed but is still lost with the bad board.
    const Case cases[] = {
        {"empty object", "{}", WorkSettings()},
        {"nulls take defaults", R"({"boardID":null,"labels":null})", WorkSettings()},
        {"older record without days and order",
         R"({"boardID":7,"sprintID":0,"statusIDs":["s1","s2"],"text":"login","unknown":true})", withoutDaysAndOrder},
        {"large id", R"({"boardID":9007199254740993})", big},
        {"whole number written as a fraction", R"({"boardID":3.0})", whole},
        {"board as a string", R"({"boardID":"7","text":"kept?"})", std::nullopt},
        {"fraction", R"({"boardID":1.5})", std::nullopt},
        {"days beyond 32 bits", R"({"updatedWithinDays":4294967296})", std::nullopt},
        {"flag as a number", R"({"mine":1})", std::nullopt},
        {"list holding a number", R"({"labels":["a",2]})", std::nullopt},
        {"not an object", "[]", std::nullopt},
        {"not JSON", "{", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkSettings::fromJson(c.json), c.want);
    }
}

TEST(WorkSettingsJson, WritesEveryKeyAndReadsBackEqual)
{
    WorkSettings settings;
    settings.boardID = 12;
    settings.assigneeIDs = {QStringLiteral("u1")};
    settings.epicKey = QStringLiteral("ABC-1");
    settings.updatedWithinDays = 7;
    settings.order = 9;
    // The default settings go through as well, which shows that keys are written even when nothing
    // was set.
    for (const WorkSettings &value : {WorkSettings(), settings}) {
        const std::optional<QByteArray> json = value.toJson();
        // A fatal check, because the next lines dereference the optional.
        ASSERT_TRUE(json);
        // One key per stored setting. A setting added to the stored form changes this count.
        EXPECT_EQ(QJsonDocument::fromJson(*json).object().size(), 15);
        EXPECT_EQ(WorkSettings::fromJson(*json), value);
    }
}

TEST(WorkSettingsJson, TextThatIsNotUnicodeCannotBeWritten)
{
    WorkSettings settings;
    // A high surrogate with no partner has no UTF-8 encoding. toJson reports that with an empty
    // optional instead of storing altered text.
    settings.text = QString(QChar(0xD800));
    EXPECT_FALSE(settings.toJson());
}

// Equality is by position and not by set, so picking the same statuses in another order counts as
// different settings.
TEST(WorkSettings, ListsCompareInOrder)
{
    WorkSettings a;
    a.statusIDs = {QStringLiteral("1"), QStringLiteral("2")};
    WorkSettings b;
    b.statusIDs = {QStringLiteral("2"), QStringLiteral("1")};
    EXPECT_NE(a, b);
}

TEST(WorkSettings, TicketFilterCarriesEverySettingAndAnUnnamedOrder)
{
    WorkSettings settings;
    settings.boardID = 4;
    // The stored sprint is -1, yet the filter below must carry 33. The caller resolves the sprint
    // first and passes the result to ticketFilter, whose first argument wins here.
    settings.sprintID = -1;
    settings.mine = true;
    settings.assigneeIDs = {QStringLiteral("u1")};
    settings.unassigned = true;
    settings.statusIDs = {QStringLiteral("s1")};
    settings.typeIDs = {QStringLiteral("t1")};
    settings.priorityIDs = {QStringLiteral("p1")};
    settings.labels = {QStringLiteral("ui")};
    settings.epicKey = QStringLiteral("E-1");
    settings.quickFilterIDs = {QStringLiteral("q1")};
    settings.text = QStringLiteral("crash");
    settings.updatedWithinDays = 14;
    // A number without a name in the order enum has to pass through unchanged, hence the
    // comparisons as int further down.
    settings.order = 9;
    const v1::TicketFilter filter = settings.ticketFilter(33, {QStringLiteral("done")});
    EXPECT_EQ(filter.board_id(), 4);
    EXPECT_EQ(filter.sprint_id(), 33);
    EXPECT_TRUE(filter.mine());
    EXPECT_TRUE(filter.unassigned());
    EXPECT_EQ(filter.assignee_ids(0), "u1");
    EXPECT_EQ(filter.status_ids(0), "s1");
    EXPECT_EQ(filter.type_ids(0), "t1");
    EXPECT_EQ(filter.priority_ids(0), "p1");
    EXPECT_EQ(filter.labels(0), "ui");
    EXPECT_EQ(filter.epic_key(), "E-1");
    EXPECT_EQ(filter.quick_filter_ids(0), "q1");
    EXPECT_EQ(filter.text(), "crash");
    EXPECT_EQ(filter.updated_within_days(), 14);
    EXPECT_EQ(int(filter.order()), 9);
    EXPECT_EQ(filter.excluded_status_ids(0), "done");
    // The number survives the wire too.
    v1::TicketFilter read;
    // Proto3 enums are open, so parsing keeps a number it has no name for. If it were dropped on
    // the way, order() would answer the default instead of 9.
    ASSERT_TRUE(read.ParseFromString(filter.SerializeAsString()));
    EXPECT_EQ(int(read.order()), 9);
}

namespace {

// One named entry in each of four lists. IDs outside them, such as "zz", exercise the fallback to
// the bare ID.
v1::ListFilterOptionsResponse namedOptions()
{
    v1::ListFilterOptionsResponse options;
    v1::TicketUser *ann = options.add_assignees();
    ann->set_account_id("a1");
    ann->set_name("Ann");
    v1::FilterOption *status = options.add_statuses();
    status->set_id("s1");
    status->set_name("In Review");
    v1::FilterOption *epic = options.add_epics();
    epic->set_id("ABC-9");
    epic->set_name("Checkout");
    v1::FilterOption *quick = options.add_quick_filters();
    quick->set_id("q1");
    quick->set_name("Blockers");
    return options;
}

QStringList labelsOf(const std::vector<ActiveFilter> &chips)
{
    QStringList labels;
    for (const ActiveFilter &chip : chips)
        labels.append(chip.label);
    return labels;
}

// Board, sprint and order are set before the change is applied. None of them gets a chip, so each
// case built with this helper also checks that they stay silent.
WorkSettings with(std::function<void(WorkSettings &)> change)
{
    WorkSettings settings;
    settings.boardID = 5;
    settings.sprintID = 0;
    settings.order = 2;
    change(settings);
    return settings;
}

} // namespace

TEST(ActiveFilters, NameTheFiltersInForce)
{
    // The table needs both states: options that supply names, and no options at all, where labels
    // fall back to IDs and keys.
    const std::optional<v1::ListFilterOptionsResponse> options = namedOptions();
    const std::optional<v1::ListFilterOptionsResponse> none;
    struct Case
    {
        const char *name;
        WorkSettings settings;
        std::optional<v1::ListFilterOptionsResponse> options;
        QStringList want;
    };
    // The expected lists spell out the rules. "Only my tickets" hides the assignee and unassigned
    // chips, and chosen statuses hide the closed one. Spaces, tabs and no-break spaces alone make
    // no text chip, but a line break does, and shown text keeps its leading space. One day has its
    // own wording without a number.
    const Case cases[] = {
        {"board, sprint and order alone", with([](WorkSettings &) {}), options, {}},
        {"mine hides assignees and unassigned", with([](WorkSettings &s) {
             s.mine = true;
             s.assigneeIDs = {QStringLiteral("a1"), QStringLiteral("zz")};
             s.unassigned = true;
         }),
         options, {QStringLiteral("Only my tickets")}},
        {"assignees by name, unknown by id", with([](WorkSettings &s) {
             s.assigneeIDs = {QStringLiteral("a1"), QStringLiteral("zz")};
             s.unassigned = true;
         }),
         options, {QStringLiteral("Assignee: Ann, zz"), QStringLiteral("With unassigned tickets")}},
        {"assignees without options", with([](WorkSettings &s) { s.assigneeIDs = {QStringLiteral("a1"), QStringLiteral("zz")}; }),
         none, {QStringLiteral("Assignee: a1, zz")}},
        {"statuses hide closed", with([](WorkSettings &s) {
             s.statusIDs = {QStringLiteral("s1")};
             s.showClosed = true;
         }),
         options, {QStringLiteral("Status: In Review")}},
        {"closed alone", with([](WorkSettings &s) { s.showClosed = true; }), options, {QStringLiteral("With closed tickets")}},
        {"epic with its name", with([](WorkSettings &s) { s.epicKey = QStringLiteral("ABC-9"); }), options,
         {QStringLiteral("Epic: ABC-9 \u00B7 Checkout")}},
        {"epic without options", with([](WorkSettings &s) { s.epicKey = QStringLiteral("ABC-9"); }), none,
         {QStringLiteral("Epic: ABC-9")}},
        {"labels and quick filters", with([](WorkSettings &s) {
             s.labels = {QStringLiteral("ui"), QStringLiteral("api")};
             s.quickFilterIDs = {QStringLiteral("q1")};
         }),
         options, {QStringLiteral("Label: ui, api"), QStringLiteral("Quick filter: Blockers")}},
        {"blank text", with([](WorkSettings &s) { s.text = QStringLiteral(" \t\u00A0"); }), options, {}},
        {"a line break is text", with([](WorkSettings &s) { s.text = QStringLiteral("\n"); }), options,
         {QStringLiteral("Text: \u201C\n\u201D")}},
        {"text kept untrimmed", with([](WorkSettings &s) { s.text = QStringLiteral(" login"); }), options,
         {QStringLiteral("Text: \u201C login\u201D")}},
        {"one day", with([](WorkSettings &s) { s.updatedWithinDays = 1; }), options, {QStringLiteral("Updated in the last day")}},
        {"seven days", with([](WorkSettings &s) { s.updatedWithinDays = 7; }), options,
         {QStringLiteral("Updated in the last 7 days")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labelsOf(activeFilters(c.settings, c.options)), c.want);
    }
}

// Each chip carries in "without" the settings that remain once its filter is removed. Filters it
// was hiding are kept there, so they show up again.
TEST(ActiveFilters, RemovingAChipCanUncoverAnother)
{
    // Four filters are set but two chips result: mine covers the assignee, and the status covers
    // showClosed.
    WorkSettings settings;
    settings.mine = true;
    settings.assigneeIDs = {QStringLiteral("a1")};
    settings.statusIDs = {QStringLiteral("s1")};
    settings.showClosed = true;
    const std::optional<v1::ListFilterOptionsResponse> options = namedOptions();
    const std::vector<ActiveFilter> chips = activeFilters(settings, options);
    // Fatal, because both chips are indexed below.
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].without.assigneeIDs, settings.assigneeIDs);
    // With mine gone, the stored a1 becomes visible as Ann, while the status chip stays and still
    // hides the closed one.
    EXPECT_EQ(labelsOf(activeFilters(chips[0].without, options)),
              (QStringList{QStringLiteral("Assignee: Ann"), QStringLiteral("Status: In Review")}));
    // Dropping the status uncovers showClosed. Mine is still on, so the assignee remains hidden.
    EXPECT_EQ(labelsOf(activeFilters(chips[1].without, options)),
              (QStringList{QStringLiteral("Only my tickets"), QStringLiteral("With closed tickets")}));
}
