// The demo's roads walked through its window, as a person walks them: each test signs in with the
// sign-in page's button and goes on by clicking what the window shows.
#include "e2e/DemoWindow.h"

#include "account/AccountStore.h"
#include "connections/ConnectionsStore.h"
#include "entry/MireloApp.h"
#include "ui/ConfirmSheet.h"
#include "widgets/WorkConnectionCard.h"

#include "support/Eventually.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

namespace v1 = mirelo::v1;

class DemoWindowRoads : public DemoWindowTest
{
protected:
    void openConnections()
    {
        QWidget *workspace = waitFor([] { return withText(QStringLiteral("Workspace")); }, QStringLiteral("the workspace button"));
        ASSERT_TRUE(workspace);
        click(workspace);
        QWidget *entry = waitFor([] { return withText(QStringLiteral("Connections"), named(QStringLiteral("workspaceMenu"))); },
                                 QStringLiteral("the workspace menu's Connections"));
        ASSERT_TRUE(entry);
        click(entry);
        ASSERT_TRUE(waitFor([] { return named(QStringLiteral("connectionsView")); }, QStringLiteral("the Connections page")));
    }
};

// Where a provider's connection shows on the Connections page and how it is added.
struct ProviderRoad
{
    const char *name;
    v1::Provider provider;
    // A code host or Slack has a row of its own with "Connect…"; a work connection is added from the
    // "Add Connection" menu and shows as a card.
    bool card;
    const char *menuEntry;
    const char *continueButton;
};

QWidget *placeOf(const ProviderRoad &road)
{
    if (!road.card)
        return DemoWindowTest::named(QStringLiteral("providerRow-%1").arg(int(road.provider)));
    for (QWidget *widget : DemoWindowTest::shown()) {
        auto *card = qobject_cast<WorkConnectionCard *>(widget);
        if (card && int(card->connection().provider()) == int(road.provider))
            return card;
    }
    return nullptr;
}

bool showsConnected(const ProviderRoad &road)
{
    QWidget *place = placeOf(road);
    return place && DemoWindowTest::withText(QStringLiteral("Connected"), place) != nullptr;
}

bool showsNotConnected(const ProviderRoad &road)
{
    if (road.card)
        return placeOf(road) == nullptr;
    QWidget *place = placeOf(road);
    return place && DemoWindowTest::button(QStringLiteral("Connect…"), place) != nullptr;
}

} // namespace

// Every provider of the demo can be connected, disconnected and connected again from the Connections
// page, each step through its sheet and, for a connect, the provider's page in the browser.
TEST_F(DemoWindowRoads, EachProviderConnectsDisconnectsAndConnectsAgain)
{
    signIn();
    openConnections();
    const ProviderRoad roads[] = {
        {"GitHub", v1::PROVIDER_GITHUB, false, nullptr, "Continue at GitHub"},
        {"Jira", v1::PROVIDER_JIRA, true, "Jira…", "Continue at Atlassian"},
        {"Linear", v1::PROVIDER_LINEAR, true, "Linear…", "Continue at Linear"},
        {"Slack", v1::PROVIDER_SLACK, false, nullptr, "Continue at Slack"},
    };
    for (const ProviderRoad &road : roads) {
        SCOPED_TRACE(road.name);
        const auto place = [&road] { return placeOf(road); };
        const auto connect = [&] {
            if (road.card) {
                ASSERT_TRUE(clickButton(QStringLiteral("Add Connection")));
                ASSERT_TRUE(chooseInMenu(QString::fromUtf8(road.menuEntry)));
            } else {
                ASSERT_TRUE(clickButton(QStringLiteral("Connect…"), place));
            }
            ASSERT_TRUE(clickButton(QString::fromUtf8(road.continueButton)));
            QWidget *title = waitFor([] { return named(QStringLiteral("outcomeTitle")); }, QStringLiteral("the outcome"));
            ASSERT_TRUE(title);
            EXPECT_TRUE(qobject_cast<QLabel *>(title)->text().contains(QStringLiteral("connected"), Qt::CaseInsensitive))
                << qobject_cast<QLabel *>(title)->text().toStdString();
            ASSERT_TRUE(clickButton(QStringLiteral("Close")));
            ASSERT_TRUE(eventually([&road] { return showsConnected(road); }));
            // The person's own account is linked with the connect, as the outcome said.
            EXPECT_TRUE(eventually([&] {
                QWidget *shownPlace = place();
                return shownPlace && button(QString::fromUtf8(road.card ? "Unlink My Account…" : "Unlink…"), shownPlace);
            }));
        };
        const auto disconnect = [&] {
            ASSERT_TRUE(clickButton(QStringLiteral("Disconnect…"), place));
            ASSERT_TRUE(clickButton(QStringLiteral("Disconnect")));
            ASSERT_TRUE(eventually([&road] { return showsNotConnected(road); }));
        };

        ASSERT_TRUE(eventually([&road] { return showsConnected(road) || showsNotConnected(road); }));
        if (showsNotConnected(road)) {
            ASSERT_NO_FATAL_FAILURE(connect());
        }
        ASSERT_NO_FATAL_FAILURE(disconnect());
        ASSERT_NO_FATAL_FAILURE(connect());
    }
}

// A Jira ticket opened from the ACME board's list, a session with the stand-in Claude Code started by
// asking about it, and the one tool call that the stand-in asks for approved from its card.
TEST_F(DemoWindowRoads, ATicketFromTheJiraListStartsASessionWhoseToolCallIsApproved)
{
    signIn();
    QWidget *jira = waitFor([] { return withText(QStringLiteral("Jira Acme Jira")); }, QStringLiteral("the Jira connection"));
    ASSERT_TRUE(jira);
    click(jira);
    ASSERT_TRUE(clickButton(QStringLiteral("Choose the board ACME board")));
    ASSERT_TRUE(clickRow(QStringLiteral("ACME-131")));
    ASSERT_TRUE(clickButton(QStringLiteral("Open Ticket")));

    ASSERT_TRUE(typeInto(QStringLiteral("Ask about ACME-131"), QStringLiteral("Look at the rounding.")));
    ASSERT_TRUE(clickButton(QStringLiteral("Send")));
    QWidget *card = waitFor([] { return named(QStringLiteral("requestCard")); }, QStringLiteral("the approval card"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Claude Code asks: Allow Bash"));
    ASSERT_TRUE(withText(QStringLiteral("npm test"), card));
    ASSERT_TRUE(clickButton(QStringLiteral("Accept"), [] { return named(QStringLiteral("requestCard")); }));

    // The stand-in ran the command it was allowed and goes on from there; the card has gone.
    ASSERT_TRUE(eventually([] { return !transcript().filter(QStringLiteral("You allowed npm test")).isEmpty(); }))
        << transcript().join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_FALSE(named(QStringLiteral("requestCard")));
}
