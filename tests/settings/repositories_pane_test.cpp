// The Repositories pane over the account, the connections store and a small world of the server's:
// the tracked repositories by code host, the summary of what else the linked accounts can read,
// untracking one, asking the providers again, and the way to track more.
#include "SettingsFixture.h"

#include "api/RemoteMethods.h"
#include "settings/SettingsPages.h"
#include "support/Eventually.h"
#include "support/FakeConnectionsWorld.h"
#include "support/Pictures.h"
#include "tracking/views/WhyNotListedSheet.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace v1 = mirelo::v1;
using Rpc::ConnectionService::ListRepositories;
using Rpc::ConnectionService::SetTracked;

namespace {

using World = FakeConnectionsWorld;

// Sets up two linked accounts and four repositories in the fake server, then lets each test sign
// in and open the pane over them. The helpers read the pane as a user would see it, so the tests
// compare words on screen rather than inner state.
class RepositoriesPaneTest : public SettingsFixture
{
protected:
    RepositoriesPaneTest()
    {
        v1::Connection github = World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"));
        github.set_account("Acme");
        // The GitLab account is connected, but its link needs action. That mix lets a test show
        // that such an account still gets a section while its repositories are neither asked for
        // nor counted.
        world.connections = {github, World::connection(v1::PROVIDER_GITLAB, QStringLiteral("gl"),
                                                       v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_ACTION_REQUIRED)};
        // Two GitHub repositories are tracked and docs is not, so the summary starts at 2 tracked
        // and 1 more. The GitLab tool would make it 2 more if that account were asked.
        world.repositories = {World::repository(v1::PROVIDER_GITHUB, QStringLiteral("widget"), true),
                              World::repository(v1::PROVIDER_GITHUB, QStringLiteral("ledger"), true),
                              World::repository(v1::PROVIDER_GITHUB, QStringLiteral("docs")),
                              World::repository(v1::PROVIDER_GITLAB, QStringLiteral("tool"))};
        // Two empty pull requests are enough, as the pane shows their number: "2 open" for widget.
        // The ledger has no entry here and reads "0 open".
        world.pullRequests.insert(World::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("widget")), std::vector<v1::PullRequest>(2));
    }

    // The caller owns the pane. Held as a local of the test body, it is destroyed before the
    // fixture's stores it was built over.
    std::unique_ptr<RepositoriesSettings> openPane()
    {
        auto pane = std::make_unique<RepositoriesSettings>(account, connections);
        pane->resize(560, 540);
        pane->show();
        return pane;
    }

    // Every text the pane shows: labels, buttons, repository names and chips.
    static QStringList paneTexts(const QWidget *pane)
    {
        // Rows added to a shown form show from the event loop.
        QCoreApplication::processEvents();
        QStringList texts = shownTexts(pane);
        for (const QWidget *widget : pane->findChildren<QWidget *>()) {
            // Skips what is hidden inside the pane, so a row that exists but is not shown does not
            // count as a text on screen.
            if (!widget->isVisibleTo(pane->window()))
                continue;
            if (const auto *name = qobject_cast<const ElidedLabel *>(widget))
                texts.append(name->text());
            else if (const auto *chip = qobject_cast<const Chip *>(widget))
                texts.append(chip->shownText());
        }
        return texts;
    }

    // Runs pending events first, for the same reason as paneTexts: a button in a row just added
    // would otherwise be missed.
    static QAbstractButton *shownButton(const QWidget *pane, const QString &text)
    {
        QCoreApplication::processEvents();
        return button(pane, text);
    }

    // Gives an empty string while there is no summary line, so a wait on the text simply tries
    // again instead of reading through a null pointer.
    static QString summaryOf(const RepositoriesSettings &pane)
    {
        const QLabel *line = pane.findChild<QLabel *>(QStringLiteral("trackedSummary"));
        return line ? line->text() : QString();
    }

    // Built from the base fixture's server, which exists by then because base classes are
    // constructed before members. The constructor body above can therefore fill it.
    FakeConnectionsWorld world{server};
};

TEST_F(RepositoriesPaneTest, EachCodeHostListsItsTrackedRepositoriesAndTheSummaryCountsTheRest)
{
    signInAcme();
    auto pane = openPane();
    ASSERT_TRUE(eventually([&] { return summaryOf(*pane) == QStringLiteral("2 repositories tracked. 1 more is available."); }))
        << summaryOf(*pane).toStdString();
    const QStringList texts = paneTexts(pane.get());
    // GitHub shows rows with their open counts, GitLab has a section with nothing tracked, and
    // Bitbucket, which has no connection in the world, is shown as not connected.
    for (const char *shown : {"GitHub · Acme", "acme/widget", "2 open", "acme/ledger", "0 open", "GitLab · account-gl",
                              "You track no GitLab repository.", "Bitbucket", "Not connected to Acme."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;
    EXPECT_EQ(texts.count(QStringLiteral("Untrack…")), 2);
    std::vector<v1::Provider> asked;
    for (const v1::ListRepositoriesRequest &request : server.requestsTo(ListRepositories))
        asked.push_back(request.provider());
    EXPECT_EQ(std::ranges::count(asked, v1::PROVIDER_GITLAB), 0) << "an account to link again is not asked";
    savePicture(pane.get(), QStringLiteral("settings-repositories-tracked"));

    // Untracking asks first, then the store refreshes and the summary follows.
    QAbstractButton *untrack = shownButton(pane.get(), QStringLiteral("Untrack…"));
    // The search meets widget's button first, which the repository_id check below depends on.
    ASSERT_NE(untrack, nullptr);
    untrack->click();
    auto *sheet = qobject_cast<ConfirmSheet *>(pane->untrackSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->confirmButton()->click();
    // Widget moves from one count to the other: 2 tracked and 1 available become 1 and 2, the two
    // being docs and widget. The wait also makes sure the SetTracked request has arrived before
    // back() reads it.
    ASSERT_TRUE(eventually([&] { return summaryOf(*pane) == QStringLiteral("1 repository tracked. 2 more are available."); }));
    EXPECT_EQ(server.requestsTo(SetTracked).back().repository_id(), "widget");
    EXPECT_FALSE(server.requestsTo(SetTracked).back().tracked());
    EXPECT_FALSE(paneTexts(pane.get()).contains(QStringLiteral("acme/widget")));
}

TEST_F(RepositoriesPaneTest, WhyNotListedAsksTheProvidersAgainAndTrackMoreOpensTheTrackSheet)
{
    signInAcme();
    auto pane = openPane();
    // Matches both "is available." and "are available.", so it waits for the first listing without
    // fixing the numbers.
    ASSERT_TRUE(eventually([&] { return summaryOf(*pane).endsWith(QStringLiteral("available.")); }));
    QAbstractButton *explain = shownButton(pane.get(), QStringLiteral("Why Is a Repository Missing?"));
    ASSERT_NE(explain, nullptr);
    explain->click();
    auto *why = qobject_cast<WhyNotListedSheet *>(pane->whyNotListedSheet());
    ASSERT_NE(why, nullptr);
    const QStringList texts = shownTexts(why);
    EXPECT_TRUE(texts.contains(QStringLiteral("Your GitLab account needs at least the Reporter role in the project or its group.")));
    // Added after the pane has loaded its list, so it can enter the count through a new listing
    // alone.
    world.repositories.push_back(World::repository(v1::PROVIDER_GITHUB, QStringLiteral("mobile")));
    why->refreshButton()->click();
    // Read straight after the click, with no event loop in between: the button must be disabled by
    // the click itself, not by the answer.
    EXPECT_FALSE(why->refreshButton()->isEnabled()) << "one refresh at a time";
    // The sheet is gone after this wait, so why must not be used below it.
    ASSERT_TRUE(eventually([&] { return pane->whyNotListedSheet() == nullptr; })) << "the sheet closes once asked";
    // Read without another wait: the new count, docs and mobile, must already stand when the sheet
    // closes.
    EXPECT_EQ(summaryOf(*pane), QStringLiteral("2 repositories tracked. 2 more are available."));

    QAbstractButton *more = shownButton(pane.get(), QStringLiteral("Track More…"));
    ASSERT_NE(more, nullptr);
    more->click();
    EXPECT_EQ(connections.flow(), FlowStep(FlowSteps::Track{}));
}

TEST_F(RepositoriesPaneTest, WithoutAWorkspaceThePaneOnlyAsksToSignIn)
{
    signIn(std::nullopt, std::nullopt);
    auto pane = openPane();
    // Compares the whole list, so a stray heading, button or empty section would fail it too.
    EXPECT_EQ(paneTexts(pane.get()), QStringList{QStringLiteral("Sign in and choose a workspace to track repositories.")});
    // The same pane stays open, so it has to notice the sign-in and load its list by itself.
    signInAcme();
    ASSERT_TRUE(eventually([&] { return summaryOf(*pane).endsWith(QStringLiteral("available.")); }));
}

} // namespace
