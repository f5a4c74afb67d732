// What the automation pages say: the card's status by priority, its reading and next-run texts, the
// chip of a run in each state, the short form of a failure, the agents offered and the Jira sites a
// list can come from.
#include "automations/views/AutomationTexts.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace AutomationTexts;
using Outcome = Automation::Run::Outcome;

namespace {

// Calls the text functions with automations, outcomes and connections made by hand and compares
// what they return, with no store, account or widget between. run and scheduled below make the two
// inputs used most, a run with a given outcome and an automation with a schedule. Where a text
// depends on the time, the test passes it in, so the results do not change with the day they are
// run on. A Status is compared whole, as its text, its look and its detail.
Automation::Run run(const QString &key, Outcome outcome)
{
    return {QUuid::createUuid(), key, QStringLiteral("Title"), QDateTime(QDate(2026, 3, 2), QTime(9, 0)), std::move(outcome)};
}

// The minute counts from midnight, so 9 * 60 + 5 = 545 shows as 09:05. The rest stays at its
// defaults, without runs or a failure.
Automation scheduled(bool weekdaysOnly, int minute)
{
    Automation automation;
    automation.trigger = Automation::Schedule{weekdaysOnly, minute};
    return automation;
}

} // namespace

TEST(AutomationTexts, TheCardStatusTakesTheFirstRuleThatApplies)
{
    const QDateTime monday(QDate(2026, 3, 2), QTime(10, 0));
    Automation all;
    // The running run stands between two waiting ones, so the status has to search the runs and
    // cannot take the first.
    all.runs = {run(QStringLiteral("ABC-2"), Outcome::waiting()), run(QStringLiteral("ABC-1"), Outcome::running()),
                run(QStringLiteral("ABC-3"), Outcome::waiting())};
    all.failure = QStringLiteral("The server did not answer.");
    Automation readingFailedWaiting = all;
    // Removes the second run, ABC-1, which is the running one. The index depends on the order
    // above, and the two runs left give "2 waiting".
    readingFailedWaiting.runs.erase(readingFailedWaiting.runs.begin() + 1);
    Automation waiting = readingFailedWaiting;
    // Each automation here is the one before with one cause less, so a row still carries the
    // causes of lower rank that it must win over.
    waiting.failure.reset();
    const struct
    {
        const char *name;
        Automation automation;
        // True in the first two rows. In the first the running run still wins over the reading
        // under way.
        bool checking;
        Status expected;
    } cases[] = {
        {"a running run wins over everything", all, true, {QStringLiteral("Runs ABC-1"), ChipLook::business, {}}},
        {"then a reading under way", readingFailedWaiting, true, {QStringLiteral("Reads the list"), ChipLook::mechanical, {}}},
        {"then a failed reading", readingFailedWaiting, false, {QStringLiteral("Cannot read the list"), ChipLook::failed, {}}},
        {"then the waiting runs", waiting, false, {QStringLiteral("2 waiting"), ChipLook::none, {}}},
        {"then a schedule's next time", scheduled(false, 9 * 60 + 5), false, {QStringLiteral("Next: tomorrow at 09:05"), ChipLook::mechanical, {}}},
        {"else the list is watched", Automation{}, false, {QStringLiteral("Watches the list"), ChipLook::mechanical, {}}},
    };
    for (const auto &each : cases)
        EXPECT_EQ(cardStatus(each.automation, each.checking, monday), each.expected) << each.name;
}

TEST(AutomationTexts, TheNextRunNamesTodayTomorrowOrTheWeekday)
{
    const Automation weekdays = scheduled(true, 9 * 60 + 5);
    // 09:30 on a Friday is past 09:05, and a weekdays schedule skips Saturday and Sunday, so the
    // next time is on Monday, three days later.
    const QDateTime fridayAfter(QDate(2026, 3, 6), QTime(9, 30));
    const QDateTime mondayBefore(QDate(2026, 3, 9), QTime(8, 0));
    // Day 1 is Monday in Qt. The name is taken from the locale, as the text does, so the test also
    // holds where days have other names.
    EXPECT_EQ(cardStatus(weekdays, false, fridayAfter).text,
              QStringLiteral("Next: ") + QLocale().dayName(1, QLocale::LongFormat) + QStringLiteral(" at 09:05"));
    // At 08:00 the time of the same day is still ahead, so the day is called today and not by its
    // name.
    EXPECT_EQ(cardStatus(weekdays, false, mondayBefore).text, QStringLiteral("Next: today at 09:05"));
    // Exactly at the time, the next one is the following day.
    EXPECT_EQ(cardStatus(scheduled(false, 9 * 60), false, QDateTime(QDate(2026, 3, 3), QTime(9, 0))).text,
              QStringLiteral("Next: tomorrow at 09:00"));
}

TEST(AutomationTexts, TheReadingTextCountsTheWaitingTickets)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    Automation automation;
    // Without a time of reading there is nothing to count from, so the text is a fixed one.
    EXPECT_EQ(readText(automation, now), QStringLiteral("Not read yet"));
    automation.checkedAt = now.addSecs(-5 * 60);
    // The run that is done is not counted, which leaves one waiting ticket and the singular "1
    // ticket waits".
    automation.runs = {run(QStringLiteral("ABC-1"), Outcome::waiting()), run(QStringLiteral("ABC-0"), Outcome::done())};
    EXPECT_EQ(readText(automation, now), QStringLiteral("Read 5 minutes ago · 1 ticket waits"));
    automation.runs.push_back(run(QStringLiteral("ABC-2"), Outcome::waiting()));
    EXPECT_EQ(readText(automation, now), QStringLiteral("Read 5 minutes ago · 2 tickets wait"));
}

TEST(AutomationTexts, AFailureIsCutAfterFiftyFiveCharactersAsAReaderCountsThem)
{
    // "é" written as e and a combining accent, and a family of four people, are one character each.
    const QString accent = QStringLiteral("e\u0301");
    const QString family = QStringLiteral("👩‍👩‍👧‍👦");
    const QString fiftyFour = QString(54, QLatin1Char('x'));
    // 54 letters, the accented e and the family make 56 characters to a reader but 67 UTF-16
    // units: 54, 2 and 11. Counting units would cut this text, and a cut after unit 55 would part
    // the e from its accent.
    const QString exactly56 = fiftyFour + accent + family;
    // One character over 55 is left whole, since the ellipsis would take the place of the one it
    // removes.
    EXPECT_EQ(shortened(exactly56), exactly56);
    const QString of57 = fiftyFour + accent + family + QStringLiteral("!");
    // 57 characters become 55 and the ellipsis. The last one kept is the e with its accent, still
    // in one piece.
    EXPECT_EQ(shortened(of57), fiftyFour + accent + QStringLiteral("…"));
    const Status failed = runStatus(Outcome::failed(of57), {});
    EXPECT_EQ(failed.text, fiftyFour + accent + QStringLiteral("…"));
    // The chip has the short form, while the detail keeps the whole message.
    EXPECT_EQ(failed.detail, of57);
}

TEST(AutomationTexts, ARunShowsItsOutcomeAndWhatItsChainDoesNow)
{
    const LiveChain none;
    // The first of two steps, not waiting for approval, which gives "step 1 of 2".
    const LiveChain step{TicketStep::investigate, 1, 2, false};
    // The last value says that the step waits for the user. The text then names the step without
    // its number, and the look changes to action.
    const LiveChain waits{TicketStep::comment, 2, 2, true};
    const struct
    {
        Outcome outcome;
        // The live chain matters for a running run. The done row is given a live step as well and
        // must still say "Done".
        LiveChain live;
        Status expected;
    } cases[] = {
        {Outcome::waiting(), none, {QStringLiteral("Waits"), ChipLook::none, QStringLiteral("The ticket waits for the chain before it.")}},
        {Outcome::running(), none, {QStringLiteral("Runs"), ChipLook::business, QStringLiteral("The chain runs.")}},
        {Outcome::running(), step, {QStringLiteral("Investigate · step 1 of 2"), ChipLook::business, QStringLiteral("The chain runs.")}},
        {Outcome::running(), waits,
         {QStringLiteral("Comment waits for you"), ChipLook::action, QStringLiteral("The step waits for your approval in the ticket.")}},
        {Outcome::done(), step, {QStringLiteral("Done"), ChipLook::ok, QStringLiteral("Every step of the chain ran.")}},
        {Outcome::stopped(), none, {QStringLiteral("Stopped"), ChipLook::mechanical, QStringLiteral("The chain stopped before its end.")}},
        {Outcome::skipped(QStringLiteral("The chain runs already.")), none,
         {QStringLiteral("Skipped"), ChipLook::none, QStringLiteral("The chain runs already.")}},
        {Outcome::failed(QStringLiteral("Investigate failed: M")), none,
         {QStringLiteral("Investigate failed: M"), ChipLook::failed, QStringLiteral("Investigate failed: M")}},
    };
    for (const auto &each : cases)
        EXPECT_EQ(runStatus(each.outcome, each.live), each.expected) << each.expected.text.toStdString();
}

TEST(AutomationTexts, OnlyALinkedConnectedJiraSiteIsReadable)
{
    namespace v1 = mirelo::v1;
    // Takes plain numbers and casts them, so that the loop below can go through states and links
    // by counting.
    const auto site = [](int provider, int state, int link) {
        v1::Connection connection;
        connection.set_provider(v1::Provider(provider));
        connection.set_state(v1::ConnectionState(state));
        connection.set_link_state(v1::LinkState(link));
        return connection;
    };
    EXPECT_TRUE(isReadableJira(site(v1::PROVIDER_JIRA, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED)));
    // The same site written as numbers. The loop below uses them again: provider 4, state 3 and
    // link 2.
    EXPECT_TRUE(isReadableJira(site(4, 3, 2)));
    EXPECT_FALSE(isReadableJira(site(v1::PROVIDER_LINEAR, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED)));
    // Goes through 36 pairs for a Jira site and expects 35 refusals. The pair left out is the
    // readable one checked above.
    for (int state = 0; state < 6; ++state) {
        for (int link = 0; link < 6; ++link) {
            if (state != 3 || link != 2) {
                EXPECT_FALSE(isReadableJira(site(4, state, link))) << state << " " << link;
            }
        }
    }
}

TEST(AutomationTexts, TheSheetOffersTheServerAgentsInTheStoresOrderAndNamesTheDefault)
{
    // The agents keep the order they are given in, here with Codex first. Gemini and Droid are
    // dropped.
    EXPECT_EQ(offeredAgents({AgentKind::codex, AgentKind::opencode, AgentKind::gemini, AgentKind::claude, AgentKind::droid}),
              (QList<AgentKind>{AgentKind::codex, AgentKind::opencode, AgentKind::claude}));
    // Without a default the sentence that names it is left out and the other one stays.
    EXPECT_EQ(agentNote(std::nullopt), QStringLiteral("A ticket session that runs already keeps its own agent."));
    EXPECT_EQ(agentNote(QStringLiteral("Codex")),
              QStringLiteral("Default is Codex, the agent that a new ticket session starts on. A ticket session that runs "
                             "already keeps its own agent."));
    // An agent set on the automation is named by itself, and the default passed along plays no
    // part.
    EXPECT_EQ(agentText(AgentKind::gemini, QStringLiteral("Codex")), QStringLiteral("Gemini CLI"));
    EXPECT_EQ(agentText(std::nullopt, QStringLiteral("Codex")), QStringLiteral("Default agent · Codex"));
    EXPECT_EQ(agentText(std::nullopt, std::nullopt), QStringLiteral("Default agent"));
}

TEST(AutomationTexts, ADeletedChainIsNamedSoAndShowsNoSteps)
{
    const SavedChain chain{QUuid::createUuid(), QStringLiteral("Triage"),
                           {{TicketStep::investigate, TicketStep::review}, {TicketStep::comment}}};
    // 545 is 9 * 60 + 5, the 09:05 in the summary below.
    Automation automation = scheduled(true, 545);
    automation.list.labels = {QStringLiteral("ABC · Checkout")};
    EXPECT_EQ(runsLine(chain, QStringLiteral("Codex")), QStringLiteral("Triage · Investigate + Review → Comment · Codex"));
    // Without the chain both its name and its steps are gone, but the agent is still shown.
    EXPECT_EQ(runsLine(std::nullopt, QStringLiteral("Codex")), QStringLiteral("A deleted chain · Codex"));
    // The label has the separator inside it, so the parts of a summary cannot be found again by
    // splitting the text.
    EXPECT_EQ(summary(automation, chain),
              QStringLiteral("Weekdays at 09:05, on each ticket of the list · ABC · Checkout · Triage"));
    EXPECT_EQ(triggerText(Automation::Enters{}), QStringLiteral("A ticket enters the list"));
    EXPECT_EQ(showRunsTitle(7, false), QStringLiteral("Show All 7 Runs"));
    EXPECT_EQ(showRunsTitle(7, true), QStringLiteral("Show Fewer Runs"));
    // Six runs are shown when folded. With exactly six nothing is hidden, and with seven one is,
    // until the list is unfolded.
    EXPECT_EQ(shownRuns(6, false), 6);
    EXPECT_EQ(shownRuns(7, false), 6);
    EXPECT_EQ(shownRuns(7, true), 7);
}
