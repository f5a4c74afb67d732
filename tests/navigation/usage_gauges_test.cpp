/*
 * Checks the wording of agent usage limits and the widgets that show them, all measured from one
 * fixed moment. The UsageTexts tests call the pure text functions with seconds or windows built
 * relative to that moment. The UsageGauges tests hand a usage map to a row through setUsage, then
 * read label texts and accessible names back from its gauges and from the card a click opens. Time
 * passes only where a test moves the clock variable its row reads, followed by a refresh, a
 * timetable run or new usage.
 */
#include "agents/UsageTexts.h"
#include "core/Timetable.h"
#include "navigation/UsageGauges.h"

#include "support/Pictures.h"
#include "support/QtPrinters.h"

#include <QLabel>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Fixed and in UTC, so the expected countdowns depend neither on the day of the run nor on a local
// clock change.
const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The reset time is stored as a moment, not a remainder: secondsLeft counts from the fixed now,
// and a negative value gives a window that has already reset.
AgentUsage::Window window(const char *id, qint64 minutes, qint64 percent, qint64 secondsLeft)
{
    return {QString::fromLatin1(id), minutes, percent, now.addSecs(secondsLeft)};
}

QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    // Searches nested children too, and the tests compare the resulting order as well as the
    // texts.
    for (const QLabel *label : widget.findChildren<QLabel *>()) {
        // isHidden() rather than !isVisible(): a label inside a row that was never shown on screen
        // is not visible, yet it must still be read. Only labels hidden themselves drop out.
        if (!label->isHidden())
            texts.append(label->text());
    }
    return texts;
}

} // namespace

TEST(UsageTexts, DurationsInWholeMinutesHoursAndDays)
{
    struct Case {
        qint64 seconds;
        const char *want;
    };
    // Units are cut off, not rounded: 119 seconds is still 1m, and 2d 5h 59m reads 2d 5h. Nothing
    // goes below 1m, even at zero or past the reset, and the largest qint64 must not overflow.
    const Case cases[] = {
        {-5, "1m"},           {0, "1m"},          {90, "1m"},         {119, "1m"},           {45 * 60, "45m"},
        {3600, "1h 0m"},      {3 * 3600 + 12 * 60, "3h 12m"},         {86400, "1d 0h"},      {25 * 3600 + 60, "1d 1h"},
        {2 * 86400 + 5 * 3600 + 59 * 60, "2d 5h"},                    {std::numeric_limits<qint64>::max(), "106751991167300d 15h"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UsageTexts::duration(c.seconds), QLatin1String(c.want)) << c.seconds;
}

TEST(UsageTexts, ADurationsWordsChangeAtTheNextWholeMinuteOrHour)
{
    struct Case {
        qint64 seconds;
        qint64 want;
    };
    // The answer is the remainder within the smallest unit shown, plus one second. 3h 12m 5s turns
    // into 3h 11m after 5 + 1 = 6 seconds; from a day up the unit is the hour, so 2d 5h 59m gives
    // 59 * 60 + 1 = 3541.
    const Case cases[] = {
        {-5, 1}, {0, 1}, {59, 60}, {3 * 3600 + 12 * 60 + 5, 6}, {86400 - 1, 60}, {86400, 1}, {86400 + 3599, 3600},
        {2 * 86400 + 5 * 3600 + 59 * 60, 3541},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UsageTexts::durationChangesIn(c.seconds), c.want) << c.seconds;
        // Pins the exact second from both sides: one second earlier the words are unchanged, at
        // the returned second they differ. Below 120 seconds the text stays 1m, so there is no
        // change to find.
        if (c.seconds >= 120) {
            EXPECT_EQ(UsageTexts::duration(c.seconds - c.want + 1), UsageTexts::duration(c.seconds)) << c.seconds;
            EXPECT_NE(UsageTexts::duration(c.seconds - c.want), UsageTexts::duration(c.seconds)) << c.seconds;
        }
    }
}

TEST(UsageTexts, WindowLabelsFreshnessAndTheSpokenGauge)
{
    EXPECT_EQ(UsageTexts::windowLabel(window("primary", 60, 0, 0)), QStringLiteral("Limit"));
    EXPECT_EQ(UsageTexts::windowLabel(window("five_hour", 300, 0, 0)), QStringLiteral("Session"));
    EXPECT_EQ(UsageTexts::windowLabel(window("seven_day", 10080, 0, 0)), QStringLiteral("Weekly"));

    // 59 and 61 seconds lie on either side of the first whole minute.
    EXPECT_EQ(UsageTexts::freshness(now.addSecs(-59), now), QStringLiteral("Updated just now"));
    EXPECT_EQ(UsageTexts::freshness(now.addSecs(-61), now), QStringLiteral("Updated 1m ago"));
    EXPECT_EQ(UsageTexts::freshness(now.addSecs(-5 * 60), now), QStringLiteral("Updated 5m ago"));

    EXPECT_EQ(UsageTexts::gaugeAccessibleName(AgentKind::claude, window("five_hour", 300, 42, 3 * 3600 + 12 * 60), now),
              QStringLiteral("Claude Code: 42% used, resets in 3h 12m"));
}

TEST(UsageTexts, EachKindShowsItsFullestOpenWindowInTheKindsOrder)
{
    // QMap iterates by key, so the order written here does not decide the order of the gauges.
    // Codex has two open windows and must yield the 95 percent one.
    const QMap<AgentKind, AgentUsage> usage{
        {AgentKind::codex, {{window("primary", 300, 80, 600), window("secondary", 10080, 95, 86400)}, now}},
        {AgentKind::claude, {{window("five_hour", 300, 99, -1)}, now}},
        {AgentKind::gemini, {{window("five_hour", 300, 10, 60)}, now}},
        {AgentKind::droid, {{}, now, AgentUsage::Spend{.outputTokens = 3}}},
    };
    const auto gauges = UsageTexts::gauges(usage, now);
    ASSERT_EQ(gauges.size(), 3) << "Claude's only window has reset";
    EXPECT_EQ(gauges[0].first, AgentKind::codex);
    EXPECT_EQ(gauges[0].second->percent, 95);
    EXPECT_EQ(gauges[1].first, AgentKind::gemini);
    EXPECT_EQ(gauges[2], (std::pair<AgentKind, std::optional<AgentUsage::Window>>{AgentKind::droid, std::nullopt}))
        << "a spend without windows has a gauge of its own";
}

TEST(UsageGauges, AnAgentWithoutWindowsShowsWhatItsLastResultSpent)
{
    // Tokens in include both cache counts: 1200 + 9000 + 450 = 10,650. A cost under a dollar keeps
    // four decimals.
    const AgentUsage::Spend spend{.inputTokens = 1200, .outputTokens = 450, .cacheReadTokens = 9000, .cacheWriteTokens = 450,
                                  .costUSD = 0.0421};
    AgentUsageItems row([] { return now; });
    row.setUsage({{AgentKind::claude, {{}, now, spend}}});
    ASSERT_EQ(row.items().size(), 1);
    EXPECT_FALSE(row.countsDown()) << "a spend does not change with time";
    AgentUsageItem *gauge = row.items()[0];
    EXPECT_EQ(labelTexts(*gauge), QStringList{QStringLiteral("$0.0421")});
    EXPECT_EQ(gauge->accessibleName(), QStringLiteral("Claude Code: last result 10,650 tokens in, 450 out, $0.0421"));
    gauge->click();
    ASSERT_TRUE(gauge->card());
    EXPECT_EQ(labelTexts(*gauge->card()), (QStringList{QStringLiteral("Claude Code"), QStringLiteral("Updated just now"),
                                                      QStringLiteral("All sessions: 10,650 tokens in, 450 out, $0.0421")}));
    gauge->click();

    // Without a cost, the gauge counts the tokens; a cost from a dollar up keeps two decimals.
    AgentUsageItems costless([] { return now; });
    // With costUSD unset the label falls back to tokens in plus out, 1000 + 234.
    costless.setUsage({{AgentKind::claude, {{}, now, AgentUsage::Spend{.inputTokens = 1000, .outputTokens = 234}}}});
    ASSERT_EQ(costless.items().size(), 1);
    EXPECT_EQ(labelTexts(*costless.items()[0]), QStringList{QStringLiteral("1,234 tokens")});
    EXPECT_EQ(UsageTexts::cost(12.5), QStringLiteral("$12.50"));
}

TEST(UsageGauges, TheRowShowsAGaugePerKindAndNothingWhenAllHaveReset)
{
    // The row's lambda holds this variable by reference, so it is declared first and outlives the
    // row.
    QDateTime clock = now;
    AgentUsageItems row([&clock] { return clock; });
    row.setUsage({
        {AgentKind::codex, {{window("primary", 300, 80, 3600), window("secondary", 10080, 95, 86400)}, now}},
        {AgentKind::claude, {{window("five_hour", 300, 42, 3 * 3600 + 12 * 60)}, now}},
    });
    // A copy of the pointers, kept to compare widget identity after the refresh.
    const QList<AgentUsageItem *> items = row.items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->accessibleName(), QStringLiteral("Claude Code: 42% used, resets in 3h 12m"));
    EXPECT_EQ(items[1]->accessibleName(), QStringLiteral("Codex: 95% used, resets in 1d 0h"));
    EXPECT_EQ(labelTexts(*items[1]), (QStringList{QStringLiteral("95%"), QStringLiteral("1d 0h")}));
    EXPECT_TRUE(labelTexts(row).contains(QStringLiteral("Used")));
    EXPECT_TRUE(row.countsDown());
    savePicture(&row, QStringLiteral("usage-gauges"));

    // Half a day on: Claude's window has reset and Codex's countdown moved.
    clock = now.addSecs(12 * 3600);
    // Twelve hours on, Claude's 3h 12m and Codex's one-hour window are over; Codex's 24-hour
    // countdown has 12 hours left.
    row.refresh();
    ASSERT_EQ(row.items().size(), 1);
    EXPECT_EQ(row.items()[0], items[1]) << "a gauge that stays is the same widget";
    EXPECT_EQ(row.items()[0]->accessibleName(), QStringLiteral("Codex: 95% used, resets in 12h 0m"));

    EXPECT_TRUE(row.countsDown());

    clock = now.addSecs(2 * 86400);
    row.refresh();
    EXPECT_TRUE(row.items().isEmpty());
    EXPECT_FALSE(labelTexts(row).contains(QStringLiteral("Used")));
    EXPECT_FALSE(row.countsDown()) << "once every window has reset, nothing moves until the next report";
}

TEST(UsageGauges, TheCardListsOpenWindowsShortestFirst)
{
    // The 60-minute window would come first by length, but it reset ten seconds ago and must be
    // left out.
    const AgentUsage usage{{window("five_hour", 300, 80, 90), window("seven_day", 10080, 120, 25 * 3600 + 60),
                            window("old", 60, 50, -10)},
                           now.addSecs(-61)};
    AgentUsageItems row([] { return now; });
    row.setUsage({{AgentKind::claude, usage}});
    ASSERT_EQ(row.items().size(), 1);
    AgentUsageItem *gauge = row.items()[0];
    gauge->click();
    AgentUsageCard *card = gauge->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(labelTexts(*card), (QStringList{QStringLiteral("Claude Code"), QStringLiteral("Updated 1m ago"),
                                              QStringLiteral("Session"), QStringLiteral("80% used"),
                                              QStringLiteral("Resets in 1m"), QStringLiteral("Weekly"),
                                              QStringLiteral("120% used"), QStringLiteral("Resets in 1d 1h")}));
    const QList<UsageMeter *> meters = card->findChildren<UsageMeter *>();
    ASSERT_EQ(meters.size(), 2);
    // A percentage above 100 reaches the meter uncapped.
    EXPECT_EQ(meters[1]->value(), 120);
    savePicture(card, QStringLiteral("usage-card"));

    gauge->click();
    EXPECT_FALSE(gauge->card()) << "pressing again closes the card";
}

// The row wakes when its words change, not every half minute: a reset days away moves the gauge once
// an hour, one hours away once a minute.
TEST(UsageGauges, TheRowRefreshesWhenItsWordsChange)
{
    Timetable::Clock::time_point steady{};
    // Two clocks are at work: steady drives the timetable, clock drives the words. A test step has
    // to move both by the same amount.
    Timetable timetable([&steady] { return steady; });
    QDateTime clock = now;
    AgentUsageItems row([&clock] { return clock; }, nullptr, &timetable);
    row.setUsage({{AgentKind::codex, {{window("secondary", 10080, 30, 3 * 86400 + 23 * 3600 + 10 * 60)}, now}}});
    ASSERT_TRUE(timetable.armedFor());
    // 3d 23h 10m reads 3d 23h until 10 minutes and one second have passed. armedFor() lies
    // usageRefreshInterval beyond that moment, yet the runDue() below, without that extra, already
    // refreshes the row.
    EXPECT_EQ(*timetable.armedFor() - steady, std::chrono::seconds(10 * 60 + 1) + usageRefreshInterval);

    clock = now.addSecs(10 * 60 + 1);
    steady += std::chrono::seconds(10 * 60 + 1);
    timetable.runDue();
    EXPECT_EQ(row.items()[0]->accessibleName(), QStringLiteral("Codex: 30% used, resets in 3d 22h"));
    // Now 3d 22h 59m 59s remain, so the next change is 3599 + 1 seconds away.
    EXPECT_EQ(*timetable.armedFor() - steady, std::chrono::seconds(3600) + usageRefreshInterval);

    // The clock already stands 10 * 60 + 1 seconds past now, which leaves 3h 0m 30s. New usage
    // must replace the hour-long wait at once with one of 30 + 1 seconds.
    row.setUsage({{AgentKind::codex, {{window("primary", 300, 80, 10 * 60 + 1 + 3 * 3600 + 30)}, now}}});
    EXPECT_EQ(row.items()[0]->accessibleName(), QStringLiteral("Codex: 80% used, resets in 3h 0m"));
    EXPECT_EQ(*timetable.armedFor() - steady, std::chrono::seconds(31) + usageRefreshInterval);
}
