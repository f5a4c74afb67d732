// The work that keeps the window fresh: the reviews in progress reloaded at once and then 30 seconds
// after each reload ends, the connections on every change of account, the area following the selected
// page, and the session checked when the window shows and at most hourly on activation.
#include "NavigationFixture.h"

#include "navigation/SidebarUpkeep.h"
#include "support/Eventually.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using I = SidebarItem;

namespace {

// A service step that stays under way until the test ends it, and counts how often it ran.
struct ControlledStep
{
    // Steps still under way end with the test, so that no loop waits on them afterwards.
    ~ControlledStep()
    {
        for (const CancellationToken &run : *runs)
            run.cancel();
    }

    std::shared_ptr<std::vector<CancellationToken>> runs = std::make_shared<std::vector<CancellationToken>>();
    std::shared_ptr<int> running = std::make_shared<int>(0);
    std::shared_ptr<int> mostAtOnce = std::make_shared<int>(0);

    WindowServices::Step step()
    {
        return [runs = runs, running = running, mostAtOnce = mostAtOnce]() -> QCoro::Task<> {
            // Kept in the frame: the step's own copy may be gone when it resumes.
            const std::shared_ptr<int> counter = running;
            CancellationToken done;
            runs->push_back(done);
            *mostAtOnce = std::max(*mostAtOnce, ++*counter);
            auto waiting = done.cancelled();
            co_await std::move(waiting);
            --*counter;
        };
    }
    int count() const { return int(runs->size()); }
    void finishLatest() { runs->back().cancel(); }
};

// A step that ends at once and counts its runs.
WindowServices::Step counting(std::shared_ptr<int> count)
{
    return [count]() -> QCoro::Task<> {
        ++*count;
        co_return;
    };
}

} // namespace

class Upkeep : public NavigationFixture
{
protected:
    Upkeep()
    {
        services.loadInProgress = loads.step();
        services.refreshConnections = counting(connectionRefreshes);
        services.discoverAgents = counting(discoveries);
        services.refreshVaults = counting(vaultChecks);
        services.reloadWork = counting(workReloads);
        startSignedInAcme();
    }

    ControlledStep loads;
    std::shared_ptr<int> connectionRefreshes = std::make_shared<int>(0);
    std::shared_ptr<int> discoveries = std::make_shared<int>(0);
    std::shared_ptr<int> vaultChecks = std::make_shared<int>(0);
    std::shared_ptr<int> workReloads = std::make_shared<int>(0);
};

TEST_F(Upkeep, ReviewsInProgressReloadAtOnceThenThirtySecondsAfterEachReloadEnds)
{
    showRoot();
    ASSERT_EQ(loads.count(), 1);
    EXPECT_TRUE(sleeper.requests().empty());

    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 1u; }));
    EXPECT_EQ(sleeper.requests()[0].duration, std::chrono::seconds(30));
    EXPECT_EQ(loads.count(), 1);

    sleeper.wakeLatest();
    ASSERT_TRUE(eventually([&] { return loads.count() == 2; }));
    // The next sleep begins only when this reload has ended.
    EXPECT_EQ(sleeper.requests().size(), 1u);
    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 2u; }));
    sleeper.wakeLatest();
    ASSERT_TRUE(eventually([&] { return loads.count() == 3; }));
    EXPECT_EQ(*loads.mostAtOnce, 1);
}

TEST_F(Upkeep, AnotherWorkspaceRefreshesTheConnectionsOnceAndRestartsTheLoop)
{
    showRoot();
    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 1u; }));
    EXPECT_EQ(*connectionRefreshes, 1);

    account.workspaces().setWorkspace(globex, QStringLiteral("Globex"));
    EXPECT_TRUE(sleeper.requests()[0].wake.isCancelled());
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(*connectionRefreshes, 2);
    // Discovery and the vault check run once per appearance, not per account.
    EXPECT_EQ(*discoveries, 1);
    EXPECT_EQ(*vaultChecks, 1);

    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 2u; }));
    EXPECT_EQ(loads.count(), 2);
}

TEST_F(Upkeep, SigningOutStopsTheLoopAndSigningInStartsItAfresh)
{
    showRoot();
    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 1u; }));
    account.signOut();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sleeper.requests()[0].wake.isCancelled());
    EXPECT_EQ(loads.count(), 1);

    startSignedInAcme();
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(*discoveries, 2);
}

TEST_F(Upkeep, ANewNameInTheSameWorkspaceRefreshesTheConnectionsAndKeepsTheLoop)
{
    showRoot();
    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 1u; }));

    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada King"), ada, acme, QStringLiteral("Acme")}});
    EXPECT_EQ(*connectionRefreshes, 2);
    EXPECT_FALSE(sleeper.requests()[0].wake.isCancelled());
    EXPECT_EQ(loads.count(), 1);
}

TEST_F(Upkeep, AnAccountWithoutAWorkspaceStillRunsTheLoop)
{
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, std::nullopt, std::nullopt}});
    showRoot();
    ASSERT_EQ(loads.count(), 1);
    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 1u; }));
    EXPECT_EQ(sleeper.requests()[0].duration, std::chrono::seconds(30));
    sleeper.wakeLatest();
    ASSERT_TRUE(eventually([&] { return loads.count() == 2; }));
}

TEST_F(Upkeep, AnUpkeepOnItsWayOutIgnoresASignInThatComesBeforeItIsGone)
{
    showRoot();
    loads.finishLatest();
    ASSERT_TRUE(eventually([&] { return sleeper.requests().size() == 1u; }));
    account.signOut();
    // The old content waits for its deletion while the new one comes: only the new upkeep works.
    startSignedIn({QStringLiteral("Ada Lovelace"), ada, globex, QStringLiteral("Globex")});
    EXPECT_EQ(*connectionRefreshes, 2);
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(*discoveries, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loads.count(), 2);
}

TEST_F(Upkeep, HidingThePanelDoesNotStopTheUpkeep)
{
    layout.setPanelShown(false);
    showRoot();
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(*discoveries, 1);
}

TEST_F(Upkeep, TheAreaFollowsTheSelectedPageExceptFromInProgress)
{
    navigation.setSelection(I{I::AllReviews{}});
    layout.setArea(SidebarArea::repositories);
    showRoot();
    // Coming on screen moves nothing.
    EXPECT_EQ(layout.area(), SidebarArea::repositories);

    const struct
    {
        const char *name;
        SidebarArea before;
        std::optional<SidebarItem> selection;
        SidebarArea after;
    } cases[] = {
        {"ticket from repositories", SidebarArea::repositories, I{I::Ticket{QStringLiteral("c"), QStringLiteral("K-1")}},
         SidebarArea::work},
        {"ticket from in progress", SidebarArea::now, I{I::Ticket{QStringLiteral("c"), QStringLiteral("K-2")}},
         SidebarArea::now},
        {"members", SidebarArea::agents, I{I::Members{}}, SidebarArea::agents},
        {"connections", SidebarArea::agents, I{I::Connections{}}, SidebarArea::agents},
        {"repository", SidebarArea::agents, I{I::Repository{}}, SidebarArea::agents},
        {"cleared", SidebarArea::agents, std::nullopt, SidebarArea::agents},
        {"add knowledge", SidebarArea::work, I{I::AddKnowledge{}}, SidebarArea::knowledge},
    };
    for (const auto &c : cases) {
        layout.setArea(c.before);
        navigation.setSelection(c.selection);
        EXPECT_EQ(layout.area(), c.after) << c.name;
    }
}

TEST_F(Upkeep, TheSessionIsCheckedOnShowAndAtMostHourlyOnActivation)
{
    QSignalSpy activations(qGuiApp, &QGuiApplication::applicationStateChanged);
    showRoot();
    ASSERT_EQ(account.lastCheck(), std::optional(*clock.now));
    const QDateTime shown = *clock.now;
    // The platform activates the application once the window shows; let that activation finish
    // first and count from there, since when it arrives is up to the platform.
    ASSERT_TRUE(eventually([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }));
    // An application already active before the view existed started nothing; an activation the view
    // saw ends with its work reload, which comes after the workspaces' round trip.
    const bool activatedWhileShown = std::ranges::any_of(activations, [](const QList<QVariant> &arguments) {
        return arguments.first().value<Qt::ApplicationState>() == Qt::ApplicationActive;
    });
    if (activatedWhileShown) {
        ASSERT_TRUE(eventually([&] { return *workReloads > 0; }));
    }
    const int connectionsBefore = *connectionRefreshes;
    const int workBefore = *workReloads;
    const int vaultsBefore = *vaultChecks;

    clock.advance(1800);
    runTask(root->becameActive());
    EXPECT_EQ(account.lastCheck(), std::optional(shown));
    EXPECT_EQ(*connectionRefreshes, connectionsBefore + 1);
    EXPECT_EQ(*workReloads, workBefore + 1);
    EXPECT_EQ(*vaultChecks, vaultsBefore + 1);

    // Through the application's own notice, as the desktop sends it.
    clock.advance(1800);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(eventually([&] { return *workReloads == workBefore + 2; }));
    EXPECT_EQ(account.lastCheck(), std::optional(*clock.now));

    clock.advance(60);
    runTask(root->becameActive());
    EXPECT_EQ(account.lastCheck(), std::optional(clock.now->addSecs(-60)));
    EXPECT_EQ(*workReloads, workBefore + 3);
}

// Work handed to the window for signed-in content lives exactly as long as that content.
TEST_F(Upkeep, TheSignedInUpkeepLivesWithTheSignedInContent)
{
    std::vector<QPointer<QObject>> made;
    services.signedInUpkeep = [&made](QObject *content) -> QObject * {
        made.push_back(new QObject(content));
        return made.back();
    };
    showRoot();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made.front());
    account.signOut();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(made.front()) << "gone with the signed-in content";
    startSignedInAcme();
    EXPECT_EQ(made.size(), 2u);
}
