// The track sheet's filter over an account that reads 100,000 repositories in 2,000 owners: each
// key typed into the filter chooses the repositories to show, grouped by owner, and hands them to
// the list's model, and, with the list shown, has its first rows laid out again. The goal is a key
// under 16 ms on the main thread, from the first character typed, when nearly every repository
// still shows, to the last. Then the paint of a row whose name the server sent at 4 MB, with a direction
// control in it: what a line shows is bounded, so the row paints as quickly as any other.
#include "tracking/TrackChoice.h"
#include "tracking/views/TrackListModel.h"

#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace v1 = mirelo::v1;

namespace {

constexpr int kRepositories = 100'000;
constexpr int kOwners = 2'000;

std::vector<v1::Repository> account()
{
    std::vector<v1::Repository> repositories;
    repositories.reserve(kRepositories);
    for (int i = 0; i < kRepositories; ++i) {
        // In the server's order, which is not the sheet's.
        const int n = int((i * 7919LL) % kRepositories);
        v1::Repository repository;
        repository.set_id(std::to_string(n));
        repository.set_provider(v1::PROVIDER_GITHUB);
        repository.set_owner("owner-" + std::to_string(n % kOwners));
        repository.set_full_name(repository.owner() + "/service-" + std::to_string(n));
        repository.set_url("https://github.com/" + repository.full_name());
        repository.set_language("Go");
        repository.set_private_(n % 3 == 0);
        repositories.push_back(std::move(repository));
    }
    return repositories;
}

// "s", "se", ... "service-4242", then back to nothing, a key at a time.
std::vector<QString> keysTyped()
{
    const QString typed = QStringLiteral("service-4242");
    std::vector<QString> filters;
    for (qsizetype length = 1; length <= typed.size(); ++length)
        filters.push_back(typed.first(length));
    for (qsizetype length = typed.size() - 1; length >= 0; --length)
        filters.push_back(typed.first(length));
    return filters;
}

void report(benchmark::State &state, std::vector<double> keys)
{
    std::ranges::sort(keys);
    state.counters["keys"] = double(keys.size());
    state.counters["median key ms"] = keys[keys.size() / 2];
    state.counters["max key ms"] = keys.back();
}

void TypeIntoTheFilter(benchmark::State &state)
{
    // Put in the order it shows in and read once, when it arrives, as the sheet does.
    const TrackChoice::ShownList repositories(account());
    TrackListModel model;
    model.setGroups(repositories.visibleGroups({}, std::nullopt), {}, {});
    std::vector<double> keys;
    for (auto _ : state) {
        for (const QString &filter : keysTyped()) {
            QElapsedTimer clock;
            clock.start();
            model.setGroups(repositories.visibleGroups(filter, std::nullopt), {}, {});
            keys.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    report(state, std::move(keys));
}
BENCHMARK(TypeIntoTheFilter)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same keys with the sheet's list showing the model: each key also lays out the first batch of
// the list's rows, as the view does before its next frame; the others follow a batch at a time
// between frames.
void TypeIntoTheFilterOfAShownList(benchmark::State &state)
{
    const TrackChoice::ShownList repositories(account());
    TrackListModel model;
    model.setGroups(repositories.visibleGroups({}, std::nullopt), {}, {});
    QListView list;
    list.setModel(&model);
    list.setItemDelegate(new TrackListDelegate(&list));
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setLayoutMode(QListView::Batched);
    list.setBatchSize(TrackListModel::layoutBatch);
    list.resize(640, 480);
    list.show();
    list.doItemsLayout();
    std::vector<double> keys;
    for (auto _ : state) {
        for (const QString &filter : keysTyped()) {
            QElapsedTimer clock;
            clock.start();
            model.setGroups(repositories.visibleGroups(filter, std::nullopt), {}, {});
            list.doItemsLayout();
            keys.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    report(state, std::move(keys));
}
BENCHMARK(TypeIntoTheFilterOfAShownList)->Unit(benchmark::kMillisecond)->Iterations(1);

void PaintARowWithA4MBName(benchmark::State &state)
{
    v1::Repository repository;
    repository.set_id("1");
    repository.set_provider(v1::PROVIDER_GITHUB);
    repository.set_owner("acme");
    repository.set_full_name("acme/\u202E" + std::string(4 * 1024 * 1024, 'x') + "-end");
    repository.set_url("https://github.com/" + repository.full_name());
    repository.set_language("Go");
    TrackListModel model;
    model.setGroups({{QStringLiteral("acme"), {&repository}}}, {}, {});
    TrackListDelegate delegate;
    QImage image(640, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 640, 60);
    const QModelIndex row = model.index(1);
    for (auto _ : state)
        delegate.paint(&painter, option, row);
    state.counters["shown characters"] = double(model.data(row, Qt::DisplayRole).toString().size());
}
BENCHMARK(PaintARowWithA4MBName)->Unit(benchmark::kMillisecond);

} // namespace
