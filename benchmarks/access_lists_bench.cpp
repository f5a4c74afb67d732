// The repository access page's data for 200 members and 2,000 repositories (400,000 cells): the people,
// the repositories by name, the cell index and both read counts built in one pass, the left list filled
// from them, and then a switch of the grouping. The workspace and the matrix come once from the fake
// server over loopback; only the building is timed. Then the page itself: a switch of the grouping as the
// user makes it, drawn, and the list scrolled from end to end a screenful at a time, each step one frame
// (the events it caused and Qt's paint of what they changed). The goals: a build under 500 ms, a switch under
// 100 ms and no frame over 16 ms.
#include "FrameTimes.h"
#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "core/UserDefaults.h"
#include "members/AccessMatrix.h"
#include "members/MembersStore.h"
#include "members/views/AccessView.h"
#include "support/FakeConnectServer.h"
#include "support/FakeWebApi.h"
#include "support/MemorySecretStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

namespace v1 = mirelo::v1;

namespace {

constexpr int memberCount = 200;
constexpr int repositoryCount = 2000;

void finish(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<> inner, bool &flag, QEventLoop &waiting) -> QCoro::Task<> {
        co_await std::move(inner);
        flag = true;
        waiting.quit();
    }(std::move(task), done, loop);
    if (!done)
        loop.exec();
}

QString email(int i)
{
    return QStringLiteral("member%1@example.com").arg(i);
}

// One world for every run: the loaded store is what the page reads.
struct World
{
    MemorySecretStore keyring;
    UserDefaults defaults;
    FakeConnectServer server;
    FakeWebApi web{server};
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<MembersStore> members;

    World()
    {
        QStringList emails;
        for (int i = 0; i < memberCount; ++i) {
            web.addPerson({QStringLiteral("Member %1 Example").arg(memberCount - i), email(i)});
            emails.append(email(i));
        }
        const QString workspace = web.addWorkspace(QStringLiteral("Acme"), emails);
        for (int i = 1; i < memberCount; ++i)
            web.setRole(workspace, email(i), i % 10 == 0 ? QStringLiteral("admin") : QStringLiteral("member"));
        v1::ListAccessResponse access;
        for (int r = 0; r < repositoryCount; ++r) {
            const std::string id = std::to_string(r);
            const std::string name = "acme/service-" + std::to_string((r * 7919) % repositoryCount);
            for (int m = 0; m < memberCount; ++m) {
                v1::AccessRow *row = access.add_rows();
                row->set_user_id(FakeWebApi::userIdOf(email(m)).toStdString());
                row->set_provider(r % 3 == 0 ? v1::PROVIDER_GITLAB : v1::PROVIDER_GITHUB);
                row->set_repository_id(id);
                row->set_full_name(name);
                row->set_state((r + m) % 4 == 0 ? v1::ACCESS_STATE_NONE : v1::ACCESS_STATE_READ);
            }
        }
        server.respond(Rpc::MemberService::ListAccess, access);
        server.respond(Rpc::MemberService::ListMemberLinks, v1::ListMemberLinksResponse());
        keyring.items.insert(QStringLiteral("mirelo-session"), web.openSession(email(0)).toUtf8());
        account = std::make_unique<AccountStore>(server.urls(), keyring, defaults);
        account->setState(AccountStore::SignedIn{{QStringLiteral("Member"), email(0), workspace, QStringLiteral("Acme")}});
        members = std::make_unique<MembersStore>(*account);
        finish(members->load());
        if (!members->access() || members->access()->rows_size() != memberCount * repositoryCount)
            qFatal("the access matrix did not load");
    }
};

World &world()
{
    static World shared;
    return shared;
}

void BM_AccessListsThenGroupingSwitch(benchmark::State &state)
{
    World &w = world();
    AccessListModel list;
    for (auto _ : state) {
        const AccessMatrix matrix = AccessMatrix::build(*w.members);
        list.show(matrix, false);
        list.show(matrix, true);
        benchmark::DoNotOptimize(list.rowCount());
    }
    state.counters["cells"] = double(memberCount) * repositoryCount;
}
BENCHMARK(BM_AccessListsThenGroupingSwitch)->Unit(benchmark::kMillisecond);

void BM_AccessBuild(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        AccessListModel list;
        const AccessMatrix matrix = AccessMatrix::build(*w.members);
        list.show(matrix, false);
        benchmark::DoNotOptimize(list.rowCount());
    }
}
BENCHMARK(BM_AccessBuild)->Unit(benchmark::kMillisecond);

// The page over the loaded store, shown at the window's usual size, with its own load settled.
struct Page
{
    AccessView view;

    explicit Page(World &w)
        : view(*w.members, nullptr, nullptr)
    {
        view.resize(1080, 720);
        view.show();
        QCoreApplication::processEvents();
        while (w.members->loading() || view.face() != AccessView::Face::panes)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        frame();
    }

    void frame() { nextFrame(); }
};

void BM_AccessPageGroupingSwitch(benchmark::State &state)
{
    Page page(world());
    bool byRepository = false;
    for (auto _ : state) {
        byRepository = !byRepository;
        page.view.setByRepository(byRepository);
        page.frame();
    }
}
BENCHMARK(BM_AccessPageGroupingSwitch)->Unit(benchmark::kMillisecond);

// The main thread's processor time: on a loaded machine it tells a frame's own work from the waiting.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void scrollFrames(benchmark::State &state, bool byRepository)
{
    Page page(world());
    page.view.setByRepository(byRepository);
    page.frame();
    std::vector<double> frames;
    std::vector<double> work;
    auto *list = page.view.findChild<QListView *>(QStringLiteral("accessList"));
    PaintCount listPaints(list->viewport());
    for (auto _ : state) {
        QScrollBar *bar = list->verticalScrollBar();
        bar->setValue(0);
        page.frame();
        while (bar->value() < bar->maximum()) {
            listPaints.take();
            QElapsedTimer clock;
            clock.start();
            const double started = threadMilliseconds();
            bar->setValue(bar->value() + bar->pageStep());
            page.frame();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
            work.push_back(threadMilliseconds() - started);
            if (listPaints.take() != 1) {
                state.SkipWithError("a scroll step did not paint the list once");
                return;
            }
        }
    }
    reportFrames(state, frames);
    state.counters["p95 frame cpu ms"] = percentile(work, 0.95);
    state.counters["max frame cpu ms"] = slowest(work);
}

void BM_AccessScrollMembers(benchmark::State &state)
{
    scrollFrames(state, false);
}
BENCHMARK(BM_AccessScrollMembers)->Unit(benchmark::kMillisecond);

void BM_AccessScrollRepositories(benchmark::State &state)
{
    scrollFrames(state, true);
}
BENCHMARK(BM_AccessScrollRepositories)->Unit(benchmark::kMillisecond);

} // namespace
