// The repository access page's data for 200 members and 2,000 repositories (400,000 cells): the people,
// the repositories by name, the cell index and both read counts built in one pass, the left list filled
// from them, and then a switch of the grouping. The workspace and the matrix come once from the fake
// server over loopback; only the building is timed. Then the page itself: a switch of the grouping as the
// user makes it, drawn, and the list scrolled from end to end a screenful at a time, each step one frame
// (the events it caused and Qt's paint of what they changed). Last, the page in the window's page area made
// too narrow for its panes side by side, so that it stacks them and scrolls as a whole, and wide again: the
// frames after each resize and after each choice of another member or repository. The goals: a build under
// 500 ms, a switch under 100 ms and no frame over 16 ms.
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
#include "ui/PageFrame.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <string>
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

// The page as the window's page area holds it: in a scroll area that lets the page's height follow its
// width at the least height the page needs, so that a page too low for the area scrolls as a whole.
class HostedPage : public QWidget
{
public:
    explicit HostedPage(World &w)
        : view(new AccessView(*w.members, nullptr, nullptr))
    {
        auto *frame = new PageFrame(view);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(frame);
        layout->addWidget(scroll);
        resize(1080, 720);
        show();
        QCoreApplication::processEvents();
        while (w.members->loading() || view->face() != AccessView::Face::panes)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        nextFrame();
    }

    AccessView *view;
};

// A change as a person sees it, in the main thread's processor time: the frame that shows it, and the
// slowest of the frames in the 150 ms after, where Qt's delayed relayouts (a tenth of a second after a
// resize) fall.
struct ChangeCost
{
    double first = 0;
    double later = 0;
};

template<typename Change>
ChangeCost timeChange(Change change)
{
    ChangeCost cost;
    const double started = threadMilliseconds();
    change();
    nextFrame();
    cost.first = threadMilliseconds() - started;
    QElapsedTimer settling;
    settling.start();
    // Wakes the loop below at the end, should nothing else.
    QTimer::singleShot(150, qApp, [] {});
    while (settling.elapsed() < 150) {
        const double before = threadMilliseconds();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        cost.later = std::max(cost.later, threadMilliseconds() - before);
    }
    return cost;
}

void reportChanges(benchmark::State &state, const char *name, const std::vector<ChangeCost> &changes)
{
    std::vector<double> first;
    std::vector<double> later;
    for (const ChangeCost &change : changes) {
        first.push_back(change.first);
        later.push_back(change.later);
    }
    state.counters[std::string(name) + " cpu ms"] = percentile(first, 0.5);
    state.counters[std::string(name) + " later cpu ms"] = percentile(later, 0.5);
}

// The page side by side at the window's usual width, then 560 points wide (its least width is about
// 570), where it stacks its panes, then wide again: the frames after each resize and after another member
// or repository is chosen, which builds the detail anew. The same choice side by side is the mark to meet.
void stackedFrames(benchmark::State &state, bool byRepository)
{
    World &w = world();
    HostedPage page(w);
    page.view->setByRepository(byRepository);
    nextFrame();
    const AccessMatrix &matrix = page.view->matrix();
    int turn = 0;
    const auto chooseAnother = [&] {
        ++turn;
        if (byRepository)
            page.view->selectRepository(matrix.repositories()[size_t(turn) % matrix.repositories().size()].id);
        else
            page.view->selectPerson(matrix.people()[size_t(turn) % matrix.people().size()].id);
    };
    std::vector<ChangeCost> unstackings;
    std::vector<ChangeCost> besideChoices;
    std::vector<ChangeCost> stackings;
    std::vector<ChangeCost> stackedChoices;
    bool stacked = true;
    for (auto _ : state) {
        besideChoices.push_back(timeChange(chooseAnother));
        stackings.push_back(timeChange([&] { page.resize(560, 720); }));
        auto *panes = page.view->findChild<QWidget *>(QStringLiteral("accessPanes"));
        stacked = stacked && panes && panes->width() < 600;
        stackedChoices.push_back(timeChange(chooseAnother));
        unstackings.push_back(timeChange([&] { page.resize(1080, 720); }));
    }
    if (!stacked) {
        state.SkipWithError("the page did not stack its panes");
        return;
    }
    reportChanges(state, "beside choice", besideChoices);
    reportChanges(state, "stacking", stackings);
    reportChanges(state, "stacked choice", stackedChoices);
    reportChanges(state, "unstacking", unstackings);
}

void BM_AccessStackedResizeMembers(benchmark::State &state)
{
    stackedFrames(state, false);
}
BENCHMARK(BM_AccessStackedResizeMembers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AccessStackedResizeRepositories(benchmark::State &state)
{
    stackedFrames(state, true);
}
BENCHMARK(BM_AccessStackedResizeRepositories)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
