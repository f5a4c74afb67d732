#include "account/AccountStore.h"
#include "core/UserDefaults.h"
#include "entry/AfterFirstFrame.h"
#include "entry/MireloApp.h"
#include "entry/WindowWiring.h"
#include "members/MembersStore.h"
#include "navigation/MainWindow.h"
#include "navigation/RootView.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "support/Eventually.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Counts its runs; each run ends at once.
struct CountedStep
{
    std::shared_ptr<int> runs = std::make_shared<int>(0);

    AfterFirstFrame::Step step() const
    {
        return [runs = runs]() -> QCoro::Task<> {
            ++*runs;
            co_return;
        };
    }
};

TEST(AfterFirstFrame, HoldsTheWorkUntilTheWindowHasDrawnItsFirstFrame)
{
    QWidget window;
    window.resize(200, 100);
    AfterFirstFrame firstFrame(std::chrono::duration_cast<std::chrono::milliseconds>(eventLimit * 2));
    CountedStep counted;
    const AfterFirstFrame::Step held = firstFrame.held(counted.step());
    QStringList order;

    auto first = held();
    firstFrame.run([&order] { order.append(QStringLiteral("first")); });
    firstFrame.run([&order] { order.append(QStringLiteral("second")); });
    EXPECT_EQ(*counted.runs, 0);
    EXPECT_FALSE(firstFrame.drawn());

    window.show();
    firstFrame.watch(window.windowHandle());
    ASSERT_TRUE(eventually([&] { return firstFrame.drawn(); }));
    runTask(std::move(first));
    EXPECT_EQ(*counted.runs, 1);
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // Once drawn, the work goes at once.
    runTask(held());
    EXPECT_EQ(*counted.runs, 2);
    firstFrame.run([&order] { order.append(QStringLiteral("later")); });
    EXPECT_EQ(order.size(), 3);
}

// A window that is never drawn, as one that starts minimised, lets the work go after the limit; a gate that
// goes first drops what waits.
TEST(AfterFirstFrame, ReleasesAfterTheLimitWithoutAFrameAndDropsTheWorkWhenItGoes)
{
    QWindow hidden;
    CountedStep counted;
    {
        AfterFirstFrame firstFrame(0ms);
        auto waiting = firstFrame.held(counted.step())();
        firstFrame.watch(&hidden);
        ASSERT_TRUE(eventually([&] { return firstFrame.drawn(); }));
        runTask(std::move(waiting));
        EXPECT_EQ(*counted.runs, 1);
    }
    bool ran = false;
    auto dropped = [&] {
        AfterFirstFrame firstFrame;
        firstFrame.run([&ran] { ran = true; });
        return firstFrame.held(counted.step())();
    }();
    runTask(std::move(dropped));
    EXPECT_EQ(*counted.runs, 1);
    EXPECT_FALSE(ran);
}

// The start's own work has ended once the first frame is drawn and every held step has ended; the gate
// says so once, and not again for steps that begin later.
TEST(AfterFirstFrame, SaysOnceWhenTheHeldWorkHasEndedAfterTheFirstFrame)
{
    QWidget window;
    window.resize(200, 100);
    AfterFirstFrame firstFrame(std::chrono::duration_cast<std::chrono::milliseconds>(eventLimit * 2));
    int settled = 0;
    QObject::connect(&firstFrame, &AfterFirstFrame::workSettled, &firstFrame, [&settled] { ++settled; });
    Latch answered;
    const AfterFirstFrame::Step slow = firstFrame.held([&answered]() -> QCoro::Task<> { co_await answered.wait(); });
    CountedStep counted;
    auto loading = slow();
    auto quick = firstFrame.held(counted.step())();

    window.show();
    firstFrame.watch(window.windowHandle());
    ASSERT_TRUE(eventually([&] { return firstFrame.drawn() && *counted.runs == 1; }));
    runTask(std::move(quick));
    EXPECT_EQ(settled, 0) << "a held step still runs";
    EXPECT_FALSE(firstFrame.settled());
    answered.release();
    runTask(std::move(loading));
    EXPECT_EQ(settled, 1);
    EXPECT_TRUE(firstFrame.settled());
    runTask(firstFrame.held(counted.step())());
    EXPECT_EQ(settled, 1);

    // With nothing held, the first frame is all the start does.
    QWindow hidden;
    AfterFirstFrame bare(0ms);
    bare.watch(&hidden);
    ASSERT_TRUE(eventually([&] { return bare.drawn(); }));
    EXPECT_TRUE(bare.settled());
}

// The program's start for a returning person: the account kept in the settings shows the working layout
// while the keyring has not answered yet, and the sidebar's first loads wait for the first frame.
class ReturningStart : public ::testing::Test
{
protected:
    ReturningStart()
    {
        defaults.setValue(QStringLiteral("account"), QStringLiteral(R"({"name":"Ada","email":"ada@x"})"));
        keyring.readsWaitFor = &keyringAnswers;
    }

    // Builds the window as the program does and shows it.
    void start()
    {
        restored = mirelo.account().restoreStoredAccount();
        auto [services, pages] = applicationWindowParts(mirelo, navigation, defaults, members);
        // Discovery would run the person's login shell: counted instead.
        services.discoverAgents = discovery.step();
        services = heldUntilFirstFrame(firstFrame, std::move(services));
        root = new RootView(mirelo.account(), navigation, layout, std::move(services), std::move(pages));
        window.setCentralWidget(root);
        window.resize(1200, 800);
    }

    ScratchDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("mirelo.conf"))};
    MemorySecretStore keyring;
    Latch keyringAnswers;
    MireloApp mirelo{ServerURLs{QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(QStringLiteral("http://127.0.0.1:9"))},
                     keyring, defaults, QDBusConnection(QStringLiteral("no-bus")), UpdateSettings{}};
    StoreNavigation navigation{mirelo.store()};
    MembersStore members{mirelo.account()};
    LayoutSettings layout{defaults};
    MainWindow window;
    AfterFirstFrame firstFrame{std::chrono::duration_cast<std::chrono::milliseconds>(eventLimit * 2)};
    CountedStep discovery;
    RootView *root = nullptr;
    bool restored = false;
};

TEST_F(ReturningStart, ShowsTheWorkingLayoutBeforeTheKeyringAnswersAndKeepsItWithTheSession)
{
    keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
    start();
    ASSERT_TRUE(restored);
    EXPECT_NE(root->working(), nullptr);
    EXPECT_EQ(root->gate(), nullptr) << "no sign-in before the keyring answers";
    EXPECT_EQ(*discovery.runs, 0) << "discovery waits for the first frame";

    window.show();
    firstFrame.watch(window.windowHandle());
    ASSERT_TRUE(eventually([&] { return *discovery.runs == 1; }));
    auto confirming = mirelo.account().confirmStoredSession();
    keyringAnswers.release();
    runTask(std::move(confirming));
    EXPECT_NE(root->working(), nullptr);
    EXPECT_EQ(root->gate(), nullptr);
}

TEST_F(ReturningStart, ReturnsToTheSignInWhenTheKeyringNoLongerHoldsTheSession)
{
    start();
    window.show();
    ASSERT_NE(root->working(), nullptr);
    auto confirming = mirelo.account().confirmStoredSession();
    keyringAnswers.release();
    runTask(std::move(confirming));
    EXPECT_EQ(mirelo.account().state(), AccountStore::State(AccountStore::SignedOut{}));
    ASSERT_TRUE(eventually([&] { return root->gate() != nullptr; }));
    EXPECT_EQ(root->working(), nullptr);
}

} // namespace
