// The chain on the ticket page: shown and hidden by the bar's Chain button, filled from the bar, and
// run on the ticket read from the tracker, ending with the sentence of the step that could not run.
#include "TicketPageFixture.h"

#include "support/Eventually.h"
#include "tickets/views/ChainSlotRow.h"
#include "tickets/views/TicketChainStrip.h"
#include "tickets/views/TicketActionBar.h"
#include "tickets/views/TicketContentColumn.h"
#include "ui/Buttons.h"

#include <QLabel>

class TicketChainPageTest : public TicketPageFixture
{
};

TEST_F(TicketChainPageTest, TheChainOpensFromTheBarAndRunsInTheTicketsFirstTab)
{
    discover({AgentKind::claude});
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1400, 900);
    view.show();
    const auto chainButton = [&] { return view.findChild<QAbstractButton *>(QStringLiteral("chain")); };
    ASSERT_TRUE(eventually([&] { return chainButton() != nullptr; }));
    chainButton()->click();
    TicketChain *chain = tabs.chain(ref());
    EXPECT_TRUE(chain->isOpen());
    auto *strip = view.findChild<TicketChainStrip *>();
    ASSERT_TRUE(strip);
    ASSERT_TRUE(eventually([&] { return strip->isVisible(); }));
    auto *run = strip->findChild<StyledButton *>(QStringLiteral("runChain"));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), QStringLiteral("Drag a step into the chain first."));

    // A click on a slot of the bar adds its step while the chain is open.
    const auto adding = [&] {
        const QList<TicketSlotButton *> buttons = view.findChildren<TicketSlotButton *>();
        return buttons.size() == 9 && std::ranges::all_of(buttons, &TicketSlotButton::adding);
    };
    ASSERT_TRUE(eventually(adding));
    for (TicketSlotButton *slot : view.findChildren<TicketSlotButton *>()) {
        if (slot->slot().step == TicketStep::runLocally)
            slot->click();
    }
    EXPECT_EQ(chain->steps(), QList<TicketStep>{TicketStep::runLocally});
    ASSERT_TRUE(eventually([&] { return run->isEnabled(); })) << run->toolTip().toStdString();

    // Without a tab the chain starts one of the page's agent and runs there.
    run->click();
    ASSERT_EQ(tabs.ticketSessions(ref()).size(), 1);
    ASSERT_TRUE(eventually([&] { return !chain->isRunning(); }));
    ASSERT_EQ(chain->statuses().size(), 1);
    const TicketChain::Status status = chain->statuses().first();
    EXPECT_EQ(status.kind, TicketChain::Status::Kind::failed);
    // The ticket has no worktree here, so the step cannot run; the chain says why in its line.
    EXPECT_TRUE(status.failure.startsWith(QStringLiteral("Run Locally cannot run: "))) << status.failure.toStdString();
    EXPECT_EQ(strip->findChild<QLabel *>(QStringLiteral("chainStatusLine"))->text(),
              QStringLiteral("Run Locally in slot 1 stopped the chain: ") + status.failure);

    ASSERT_TRUE(eventually([&] { return chainButton() && chainButton()->isEnabled(); }));
    chainButton()->click();
    EXPECT_FALSE(chain->isOpen());
}
