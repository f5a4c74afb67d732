// A card in a ticket tab is answered from the tab's view: a tool's approval reaches the tool that waits.
#include "TicketPageFixture.h"

#include "support/Eventually.h"
#include "tickets/views/TicketContentColumn.h"
#include "agents/widgets/ConversationView.h"

#include <QAbstractButton>

namespace {

// Searches the whole subtree under the card and returns the first button whose text matches
// exactly. A card without such a button gives nullptr, so the caller asserts on the result before
// it clicks.
QAbstractButton *cardButton(const QWidget *card, const QString &text)
{
    for (QAbstractButton *candidate : card->findChildren<QAbstractButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

class TicketSessionPaneTest : public TicketPageFixture
{
};

TEST_F(TicketSessionPaneTest, TheCardsButtonsAnswerTheTabsOwnApproval)
{
    TicketSession *session = addTab(AgentKind::claude);
    tabs.openTab(session);
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.findChild<QWidget *>(QStringLiteral("ticketSessionView")) != nullptr; }));
    auto *conversation = page.findChild<QWidget *>(QStringLiteral("ticketSessionView"))->findChild<ConversationView *>();
    ASSERT_NE(conversation, nullptr);

    bool accepted = false;
    bool answered = false;
    // The lambda captures nothing: the task is moved into a parameter, which the coroutine keeps
    // for its whole run, while the two flags are references and must outlive the wait. `done` is
    // separate because a declined approval leaves `result` false, just as it was before the
    // answer.
    const auto wait = [](QCoro::Task<bool> approval, bool &result, bool &done) -> QCoro::Task<> {
        result = co_await std::move(approval);
        done = true;
    };
    wait(session->approve(QStringLiteral("Move MIR-12 to In Review"), QStringLiteral("Claude Code asks.")), accepted, answered);
    // The card is awaited because constFirst() on an empty list is undefined.
    ASSERT_TRUE(eventually([&] { return conversation->requestCards().size() == 1; }));
    QAbstractButton *accept = cardButton(conversation->requestCards().constFirst(), QStringLiteral("Accept"));
    ASSERT_NE(accept, nullptr);
    accept->click();
    ASSERT_TRUE(eventually([&] { return answered; }));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(session->conversation().requests().isEmpty());
}

} // namespace
