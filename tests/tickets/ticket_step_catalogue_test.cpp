// The nine steps: their stored numbers, their order and keys, and what each says it does.
#include "tickets/TicketStep.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// The stored number and the place in the order are separate: fix stands at index 5, so its key
// label is 5 + 1 = "6", while its stored number is 9. Renumbering the steps to match the order
// would change the meaning of numbers already stored.
TEST(TicketStepCatalogue, NumbersAreStoredWhileTheOrderIsShown)
{
    EXPECT_EQ(allTicketSteps[5], TicketStep::fix);
    EXPECT_EQ(ticketStepNumber(TicketStep::fix), 9);
    EXPECT_EQ(ticketStepKeyLabel(TicketStep::fix), QStringLiteral("6"));
    EXPECT_EQ(ticketStepNumber(TicketStep::runLocally), 8);
    EXPECT_EQ(ticketStepKeyLabel(TicketStep::runLocally), QStringLiteral("9"));
    EXPECT_EQ(ticketStepFromNumber(9), TicketStep::fix);
    EXPECT_EQ(ticketStepFromNumber(6), TicketStep::notify);
    // A number that belongs to no step gives nullopt, not a neighbouring step.
    for (const qint64 number : {0, 10, -1})
        EXPECT_EQ(ticketStepFromNumber(number), std::nullopt) << number;
    // The round trip fails when two steps share a number, because one number can give back only
    // one of them.
    for (const TicketStep step : allTicketSteps)
        EXPECT_EQ(ticketStepFromNumber(ticketStepNumber(step)), step);
}

TEST(TicketStepCatalogue, SubtitlesNameTheAgentAndTheTicket)
{
    const QString codex = QStringLiteral("Codex");
    const QString key = QStringLiteral("MIR-12");
    EXPECT_EQ(ticketStepSubtitle(TicketStep::prepare, codex, key),
              QStringLiteral("Codex chooses the repositories, then creates the branch feature/MIR-12 and a worktree in each."));
    EXPECT_EQ(ticketStepSubtitle(TicketStep::implement, codex, key),
              QStringLiteral("Codex changes files in the worktrees of MIR-12. It does not commit."));
    EXPECT_EQ(ticketStepSubtitle(TicketStep::comment, QStringLiteral("Claude Code"), key),
              QStringLiteral("Claude Code drafts a comment for MIR-12. You approve it before it goes."));
    EXPECT_EQ(ticketStepSubtitle(TicketStep::runLocally, codex, key),
              QStringLiteral("Codex finds the commands that start each worktree. Mirelo runs them after you approve them."));
    // The space after the name matters: it proves that the whole agent name opens the sentence,
    // whichever step is asked.
    for (const TicketStep step : allTicketSteps)
        EXPECT_TRUE(ticketStepSubtitle(step, codex, key).startsWith(QStringLiteral("Codex "))) << ticketStepTitle(step).toStdString();
}
