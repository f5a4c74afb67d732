// The chain on the ticket page: shown and hidden by its button, refused without a tab, and run on
// the ticket read from the tracker, ending with the sentence of the step that could not run.
#include "TicketPageFixture.h"

#include "support/Eventually.h"
#include "tickets/views/TicketChainViews.h"
#include "tickets/views/TicketContentColumn.h"
#include "ui/Buttons.h"

#include <QLabel>

class TicketChainPageTest : public TicketPageFixture
{
};

TEST_F(TicketChainPageTest, TheChainOpensFromThePageAndRunsInTheTicketsTab)
{
    discover({});
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1400, 900);
    view.show();
    ASSERT_TRUE(eventually([&] { return view.findChild<StyledButton *>(QStringLiteral("chainToggle")) != nullptr; }));
    auto *toggle = view.findChild<StyledButton *>(QStringLiteral("chainToggle"));
    toggle->click();
    TicketChain *chain = agents.chain(ref());
    EXPECT_TRUE(chain->isOpen());
    auto *strip = view.findChild<TicketChainStrip *>();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    auto *run = strip->findChild<StyledButton *>(QStringLiteral("runChain"));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), QStringLiteral("Drag a step into the chain first."));

    chain->insertSlot(TicketStep::runLocally, 0);
    EXPECT_EQ(run->toolTip(), QStringLiteral("Start a session on the ticket first; the chain runs its steps there."));

    addTab(AgentKind::claude);
    ASSERT_TRUE(eventually([&] { return view.findChild<TicketChainStrip *>() && view.findChild<TicketChainStrip *>()->isVisible(); }));
    strip = view.findChild<TicketChainStrip *>();
    run = strip->findChild<StyledButton *>(QStringLiteral("runChain"));
    ASSERT_TRUE(run->isEnabled());
    run->click();
    ASSERT_TRUE(eventually([&] { return !chain->isRunning(); }));
    ASSERT_EQ(chain->statuses().size(), 1);
    const TicketChain::Status status = chain->statuses().first();
    EXPECT_EQ(status.kind, TicketChain::Status::Kind::failed);
    // The ticket has no worktree here, so the step cannot run; the chain says why in its line.
    EXPECT_TRUE(status.failure.startsWith(QStringLiteral("Run Locally cannot run: "))) << status.failure.toStdString();
    EXPECT_EQ(strip->findChild<QLabel *>(QStringLiteral("chainStatusLine"))->text(),
              QStringLiteral("Run Locally in slot 1 stopped the chain: ") + status.failure);

    toggle = view.findChild<StyledButton *>(QStringLiteral("chainToggle"));
    toggle->click();
    EXPECT_FALSE(chain->isOpen());
}
