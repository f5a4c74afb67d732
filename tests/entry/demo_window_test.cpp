// The demo's roads walked through its window, as a person walks them: each test signs in with the
// sign-in page's button and goes on by clicking what the window shows.
#include "e2e/DemoWindow.h"

#include "account/AccountStore.h"
#include "connections/ConnectionsStore.h"
#include "entry/MireloApp.h"
#include "navigation/MainWindow.h"
#include "ui/ConfirmSheet.h"
#include "work/widgets/WorkConnectionCard.h"

#include "support/Eventually.h"
#include "support/Pictures.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

namespace v1 = mirelo::v1;

class DemoWindowRoads : public DemoWindowTest
{
protected:
    void openConnections()
    {
        ASSERT_TRUE(clickText(QStringLiteral("Workspace")));
        ASSERT_TRUE(clickText(QStringLiteral("Connections"), [] { return named(QStringLiteral("workspaceMenu")); }));
        ASSERT_TRUE(waitFor([] { return named(QStringLiteral("connectionsView")); }, QStringLiteral("the Connections page")));
    }

    void openKnowledgeSettings()
    {
        // The area's button hides its panel again when the area is already shown.
        if (named(QStringLiteral("knowledgeSettingsView")))
            return;
        ASSERT_TRUE(clickButton(QStringLiteral("Knowledge base")));
        ASSERT_TRUE(clickButton(QStringLiteral("Knowledge Base Settings")));
        ASSERT_TRUE(waitFor([] { return named(QStringLiteral("knowledgeSettingsView")); }, QStringLiteral("the Knowledge Base settings")));
    }

    // Runs a step from the ticket page's row of steps once it can run.
    static bool runStep(const QString &title)
    {
        QWidget *step = waitFor(
            [&title]() -> QWidget * {
                QAbstractButton *found = button(title);
                return found && !found->accessibleName().contains(QStringLiteral("cannot run now")) ? found : nullptr;
            },
            QStringLiteral("the step %1 ready to run").arg(title));
        if (step)
            click(step);
        return step != nullptr;
    }

    // From the sidebar's Jira connection, through the ACME board's list and the ticket's preview.
    void openJiraTicket(const QString &key)
    {
        ASSERT_TRUE(clickText(QStringLiteral("Jira Acme")));
        ASSERT_TRUE(clickButton(QStringLiteral("Choose the board ACME board")));
        ASSERT_TRUE(clickRow(key));
        ASSERT_TRUE(clickButton(QStringLiteral("Open Ticket")));
    }
};

// Where a provider's connection shows and how it is added.
struct ProviderRoad
{
    const char *name;
    v1::Provider provider;
    // A knowledge base is connected from the Knowledge Base settings, the others from the Connections page.
    bool knowledge;
    // A code host or Slack has a row of its own with "Connect…"; a work connection or a knowledge base
    // shows as a card, added with the button and, for a work connection, an entry of its menu.
    bool card;
    const char *connectButton;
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
    const ProviderRoad roads[] = {
        {"GitHub", v1::PROVIDER_GITHUB, false, false, "Connect…", nullptr, "Continue at GitHub"},
        {"Jira", v1::PROVIDER_JIRA, false, true, "Add Connection", "Jira…", "Continue at Atlassian"},
        {"Linear", v1::PROVIDER_LINEAR, false, true, "Add Connection", "Linear…", "Continue at Linear"},
        {"Slack", v1::PROVIDER_SLACK, false, false, "Connect…", nullptr, "Continue at Slack"},
        {"Confluence", v1::PROVIDER_CONFLUENCE, true, true, "Add Confluence…", nullptr, "Continue at Atlassian"},
        {"Notion", v1::PROVIDER_NOTION, true, true, "Add Notion…", nullptr, "Continue at Notion"},
    };
    for (const ProviderRoad &road : roads) {
        SCOPED_TRACE(road.name);
        if (road.knowledge) {
            ASSERT_NO_FATAL_FAILURE(openKnowledgeSettings());
        } else {
            ASSERT_NO_FATAL_FAILURE(openConnections());
        }
        const auto place = [&road] { return placeOf(road); };
        const auto connect = [&] {
            if (road.card) {
                ASSERT_TRUE(clickButton(QString::fromUtf8(road.connectButton)));
                if (road.menuEntry) {
                    ASSERT_TRUE(chooseInMenu(QString::fromUtf8(road.menuEntry)));
                }
            } else {
                ASSERT_TRUE(clickButton(QString::fromUtf8(road.connectButton), place));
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
    if (!standInServes(QStringLiteral("claude")))
        GTEST_SKIP() << "this computer's own Claude Code would answer instead of the stand-in";
    signIn();
    ASSERT_NO_FATAL_FAILURE(openJiraTicket(QStringLiteral("ACME-131")));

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

// A ticket carried to its pull request through its page: the worktree prepared by the stand-in Claude
// Code, Implement, Commit & Push with a pull request that the demo's `gh` opens, Fix Failures for its
// failed check and open thread, and the fix pushed to the pull request, whose checks then pass.
TEST_F(DemoWindowRoads, ATicketTravelsFromItsWorktreeThroughAPullRequestToAFix)
{
    if (!standInServes(QStringLiteral("claude")))
        GTEST_SKIP() << "this computer's own Claude Code would answer instead of the stand-in";
    signIn();
    ASSERT_NO_FATAL_FAILURE(openJiraTicket(QStringLiteral("ACME-131")));

    ASSERT_TRUE(runStep(QStringLiteral("Prepare Worktrees")));
    ASSERT_TRUE(waitFor([] { return withText(QStringLiteral("Claude Code created 1 worktree")); },
                        QStringLiteral("the prepared worktree")));
    ASSERT_TRUE(runStep(QStringLiteral("Implement")));

    // The steps wait while the agent works; the row's hint says when they can run again.
    const auto agentDone = [] {
        return waitFor(
            []() -> QWidget * {
                for (QWidget *widget : shown()) {
                    const auto *hint = qobject_cast<QLabel *>(widget);
                    if (hint && hint->text().startsWith(QStringLiteral("Press 1 to 9.")))
                        return widget;
                }
                return nullptr;
            },
            QStringLiteral("the agent's turn ended"));
    };
    const auto commitAndPush = [&agentDone] {
        ASSERT_TRUE(agentDone());
        // The worktree holds the agent's change once its turn ends; Commit & Push is offered from then
        // on, and asks where the commits go.
        const auto commitPush = [] { return named(QStringLiteral("ticketCommitPush")); };
        ASSERT_TRUE(clickButton(QStringLiteral("Commit & Push"), commitPush));
        ASSERT_TRUE(clickButton(QStringLiteral("Pull Request"), [] { return named(QStringLiteral("commitSheet")); }));
        ASSERT_TRUE(clickButton(QStringLiteral("Push and Open Pull Requests")));
    };
    ASSERT_NO_FATAL_FAILURE(commitAndPush());
    for (const char *shownCount : {"1 failed", "1 passed", "1 open thread"}) {
        SCOPED_TRACE(shownCount);
        EXPECT_TRUE(waitFor([shownCount] { return withText(QString::fromLatin1(shownCount), named(QStringLiteral("pullRequestStrip"))); },
                            QString::fromLatin1(shownCount)));
    }

    // In the window at its default size the strip keeps its header and its next step in sight.
    window().resize(MainWindow::defaultSize);
    QAbstractButton *fix = nullptr;
    ASSERT_TRUE(waitFor([&fix]() -> QWidget * { return fix = button(QStringLiteral("Fix Failures")); }, QStringLiteral("Fix Failures")));
    EXPECT_TRUE(eventually([&] {
        return fix->visibleRegion().boundingRect() == fix->rect() && window().rect().contains(QRect(fix->mapTo(&window(), QPoint(0, 0)), fix->size()));
    })) << "Fix Failures is not wholly in sight";
    savePicture(&window(), QStringLiteral("demo-road-pull-request-strip"));

    // Fix hands the failed check and the thread to the agent, whose change the worktree then holds to push.
    // Commit & Push, pressed as soon as it is offered, waits for that turn, also while Fix still fetches
    // the check's log.
    ASSERT_TRUE(clickButton(QStringLiteral("Fix Failures")));
    EXPECT_FALSE(button(QStringLiteral("Commit & Push"), named(QStringLiteral("ticketCommitPush"))));
    ASSERT_NO_FATAL_FAILURE(commitAndPush());
    EXPECT_FALSE(transcript().filter(QStringLiteral("Fix the failures of the pull requests of ACME-131")).isEmpty());

    // The fix pushed to the same pull request: its checks pass now.
    EXPECT_TRUE(waitFor([] { return withText(QStringLiteral("2 passed"), named(QStringLiteral("pullRequestStrip"))); },
                        QStringLiteral("2 passed")));
}

// A local review of the person's branch in the demo's clone, opened from its repository page and
// analysed by the demo server, and a block's classification corrected from the inspector and saved there.
TEST_F(DemoWindowRoads, ALocalReviewOpensFromTheCloneAndSavesACorrection)
{
    signIn();
    ASSERT_TRUE(clickButton(QStringLiteral("Repositories")));
    ASSERT_TRUE(clickText(QStringLiteral("web-app")));
    ASSERT_TRUE(clickButton(QStringLiteral("Open and Analyze")));
    // The first block shows in the inspector; the correction is the server's once the classifier answered.
    ASSERT_TRUE(waitFor([] { return withText(QStringLiteral("What the classifier returned")); },
                        QStringLiteral("the classifier's answer")));
    ASSERT_TRUE(clickButton(QStringLiteral("Correct Classification…")));
    ASSERT_TRUE(waitFor([] { return withText(QStringLiteral("Mirelo keeps the code of this block, because a later request must "
                                                            "quote it. It deletes it after one year.")); },
                        QStringLiteral("the note that the correction goes to the server")));

    // Another category than the classifier's.
    QString chosen;
    for (QWidget *widget : shown()) {
        auto *option = qobject_cast<QRadioButton *>(widget);
        if (option && !option->isChecked()) {
            chosen = option->text();
            click(option);
            break;
        }
    }
    ASSERT_FALSE(chosen.isEmpty());
    ASSERT_TRUE(clickButton(QStringLiteral("Save Correction")));

    // Saved: the sheet has closed, and the block's chip shows the person's category as a correction
    // made by the person, named as the workspace names them.
    QWidget *chip = waitFor(
        [&chosen]() -> QWidget * {
            for (QWidget *widget : shown()) {
                if (widget->accessibleName().startsWith(QStringLiteral("Category: ")) && widget->accessibleName().contains(chosen)
                    && widget->accessibleDescription().startsWith(QStringLiteral("Corrected by Ada Lovelace ")))
                    return widget;
            }
            return nullptr;
        },
        QStringLiteral("the corrected category"));
    ASSERT_TRUE(chip);
    EXPECT_FALSE(button(QStringLiteral("Save Correction")));
}
