/*
 * Checks how AgentUsage turns the agents' JSON messages into token counts, costs and rate limit
 * windows, and how it picks the window to show. The tests are tables of named rows: json() parses
 * a row's text, the function under test runs on it, and the result is compared with the value in
 * the row. The parsers share one rule, that a member of the wrong type or out of range is dropped
 * without an error, but they differ in what goes with it: a single count, a cost or a whole
 * window.
 */
#include "agents/AgentUsage.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using Window = AgentUsage::Window;

namespace {

// Text that does not parse would give an empty object, which many rows could mistake for a message
// without windows, so a typing error in a table fails here. It is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
QJsonObject json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// UTC keeps the times, and how they print, independent of the machine's time zone.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

// gtest finds this through the namespace of its argument's type, here the global one, so it would
// not be found inside the unnamed namespace above. Milliseconds are printed because one row
// differs from a whole second by 500 of them.
inline void PrintTo(const Window &window, std::ostream *out)
{
    *out << window.id.toStdString() << ' ' << window.minutes << "min " << window.percent << "% until "
         << window.resetsAt.toString(Qt::ISODateWithMs).toStdString();
}

TEST(AgentUsage, ReadsWhatAClaudeCodeResultSpent)
{
    using Spend = AgentUsage::Spend;
    struct Case {
        const char *name;
        const char *message;
        std::optional<Spend> want;
    };
    // A Spend lists input, output, cache read and cache creation tokens, then the cost. A usage
    // object is enough for a result, even if each count in it is unusable and reads as 0. Without
    // one, a valid cost is needed, so an array as usage beside a cost given as text yields
    // nullopt.
    const Case cases[] = {
        {"usage and cost",
         R"({"type":"result","total_cost_usd":1.5,"usage":{"input_tokens":10,"output_tokens":20,"cache_read_input_tokens":30,"cache_creation_input_tokens":40}})",
         Spend{10, 20, 30, 40, 1.5}},
        {"usage without a cost", R"({"usage":{"input_tokens":10,"output_tokens":"many"}})", Spend{10, 0, 0, 0, std::nullopt}},
        {"a cost without usage", R"({"total_cost_usd":0.25})", Spend{0, 0, 0, 0, 0.25}},
        {"counts that are no whole numbers are left out",
         R"({"usage":{"input_tokens":-5,"output_tokens":2.5,"cache_read_input_tokens":1e300}})", Spend{}},
        {"neither", R"({"type":"result","total_cost_usd":"0.1","usage":[]})", std::nullopt},
        {"a negative cost is no cost", R"({"total_cost_usd":-1})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentUsage::parseClaudeResult(json(c.message)), c.want);
    }
}

TEST(AgentUsage, ReadsClaudeCodeWindows)
{
    struct Case {
        const char *name;
        const char *message;
        QList<Window> want;
    };
    // Utilization is a fraction, so 0.125 becomes 12.5 and rounds to 13, while 0.004 becomes 0.4
    // and rounds to 0. The message gives no durations: they follow from the window's name, 5 × 60
    // = 300 and 7 × 24 × 60 = 10080 minutes. A percent above 100 is not capped, and a reset time
    // may carry a fraction of a second.
    const Case cases[] = {
        {"both windows, five hours first, halves rounded away from zero",
         R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{"seven_day":{"utilization":0.004,"resetsAt":1900000000.5},"five_hour":{"utilization":0.125,"resetsAt":1800000000}}}})",
         {{"five_hour", 300, 13, at(1800000000)}, {"seven_day", 10080, 0, at(1900000000).addMSecs(500)}}},
        {"over the limit is kept", R"({"rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":1.5,"resetsAt":10}}}})",
         {{"five_hour", 300, 150, at(10)}}},
        {"a full window", R"({"rate_limit_info":{"unifiedWindows":{"seven_day":{"utilization":1.0,"resetsAt":10}}}})",
         {{"seven_day", 10080, 100, at(10)}}},
        {"a window without a reset time, or with it as text, is left out",
         R"({"rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":0.5},"seven_day":{"utilization":0.5,"resetsAt":"10"}}}})",
         {}},
        {"an incomplete window beside a complete one",
         R"({"rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":"half","resetsAt":10},"seven_day":{"utilization":0.2,"resetsAt":20}}}})",
         {{"seven_day", 10080, 20, at(20)}}},
        {"a utilization too large to count is left out",
         R"({"rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":1e300,"resetsAt":10}}}})", {}},
        {"no windows", R"({"rate_limit_info":{"unifiedWindows":[]}})", {}},
        {"no rate limit info", R"({"type":"rate_limit_event"})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QList compares element by element, so the order of the windows is checked along with
        // their contents.
        EXPECT_EQ(AgentUsage::parseClaude(json(c.message)), c.want);
    }
}

TEST(AgentUsage, ReadsCodexWindowsWithWholeNumbersOnly)
{
    struct Case {
        const char *name;
        const char *rateLimits;
        QList<Window> want;
    };
    // Here the percent arrives ready made and the duration comes with the message. A fraction such
    // as 12.5 drops its window instead of being rounded as parseClaude does, and the other window
    // is still kept.
    const Case cases[] = {
        {"primary then secondary",
         R"({"secondary":{"usedPercent":40,"windowDurationMins":10080,"resetsAt":2000},"primary":{"usedPercent":12,"windowDurationMins":300,"resetsAt":1000}})",
         {{"primary", 300, 12, at(1000)}, {"secondary", 10080, 40, at(2000)}}},
        {"a fractional percent is left out",
         R"({"primary":{"usedPercent":12.5,"windowDurationMins":300,"resetsAt":1000},"secondary":{"usedPercent":1,"windowDurationMins":60,"resetsAt":5}})",
         {{"secondary", 60, 1, at(5)}}},
        {"a missing duration is left out", R"({"primary":{"usedPercent":12,"resetsAt":1000}})", {}},
        {"a null window is left out", R"({"primary":null})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentUsage::parseCodex(json(c.rateLimits)), c.want);
    }
}

TEST(AgentUsage, MergesCodexUpdatesIntoWhatWasKept)
{
    // Holds planType beside the two windows, to show that members an update does not mention
    // survive the merge.
    const QJsonObject cached = json(
        R"({"primary":{"usedPercent":10,"windowDurationMins":300,"resetsAt":1000},"secondary":{"usedPercent":30,"windowDurationMins":10080,"resetsAt":9000},"planType":"plus"})");
    struct Case {
        const char *name;
        QJsonObject cached;
        const char *update;
        const char *want;
    };
    // In the first row usedPercent goes from 10 to 15, while the null resetsAt leaves 1000 in
    // place and the absent duration stays 300. The update's credits are not taken over. With
    // nothing cached, the incomplete secondary window is kept as it came, so a later update has
    // something to add to.
    const Case cases[] = {
        {"a partial window keeps the cached members and takes the new ones", cached,
         R"({"primary":{"usedPercent":15,"resetsAt":null},"credits":{"balance":3}})",
         R"({"primary":{"usedPercent":15,"windowDurationMins":300,"resetsAt":1000},"secondary":{"usedPercent":30,"windowDurationMins":10080,"resetsAt":9000},"planType":"plus"})"},
        {"a window that is no object leaves the cached one", cached, R"({"secondary":null,"primary":7})",
         R"({"primary":{"usedPercent":10,"windowDurationMins":300,"resetsAt":1000},"secondary":{"usedPercent":30,"windowDurationMins":10080,"resetsAt":9000},"planType":"plus"})"},
        {"an update before any read", QJsonObject(),
         R"({"primary":{"usedPercent":5,"windowDurationMins":60,"resetsAt":100},"secondary":{"usedPercent":5}})",
         R"({"primary":{"usedPercent":5,"windowDurationMins":60,"resetsAt":100},"secondary":{"usedPercent":5}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QJsonObject compares by key and value, so the order of members in the expected text does
        // not matter.
        EXPECT_EQ(AgentUsage::mergeCodex(c.cached, json(c.update)), json(c.want));
    }
    // Only complete windows become windows.
    EXPECT_EQ(AgentUsage::parseCodex(AgentUsage::mergeCodex(QJsonObject(), json(cases[2].update))),
              (QList<Window>{{"primary", 60, 5, at(100)}}));
}

TEST(AgentUsage, ShowsTheFullestWindowThatHasNotReset)
{
    const QDateTime now = at(5000);
    // The times are set around now, which is 5000: two weekly windows tie at 35 percent and reset
    // later, and the one with the highest percent resets at exactly 5000.
    const Window fiveHour{"five_hour", 300, 20, at(6000)};
    const Window weekly{"seven_day", 10080, 35, at(90000)};
    const Window otherWeekly{"other", 10080, 35, at(80000)};
    const Window resetNow{"reset", 60, 99, now};
    struct Case {
        const char *name;
        QList<Window> windows;
        std::optional<Window> want;
    };
    // A window counts only while its reset lies strictly after now, so the one at 99 percent loses
    // to fiveHour at 20. On the tie the earlier entry wins, although the other one resets sooner,
    // at 80000 against 90000.
    const Case cases[] = {
        {"the highest percent", {fiveHour, weekly}, weekly},
        {"the first on a tie", {weekly, otherWeekly}, weekly},
        {"a window resetting right now is over", {resetNow, fiveHour}, fiveHour},
        {"all reset", {resetNow}, std::nullopt},
        {"no windows", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentUsage::currentWindow(AgentUsage{c.windows, now}, now), c.want);
    }
}
