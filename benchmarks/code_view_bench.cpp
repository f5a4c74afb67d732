// A long file must open and scroll without a stall: this measures the code view's first paint of
// a 100,000-line file (highlighting and laying out only what shows) and one scroll step after it,
// and the first paint of a file whose one line runs to 4 MiB, as a minified bundle's does. Each is one
// frame of the shown view as the application draws it.
#include "FrameTimes.h"
#include "ui/CodeTextView.h"

#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLines = 100'000;

std::vector<CodeRow> longFile()
{
    static const QString kinds[] = {
        QStringLiteral("export async function load%1(id: string): Promise<Item | null> {"),
        QStringLiteral("    const item = await store.get(id, { retries: %1, timeout: 2.5 }); // fetch"),
        QStringLiteral("    if (!item) return null;"),
        QStringLiteral("    return { ...item, label: `Item ${item.name}`, count: item.values.length + %1 };"),
        QStringLiteral("}"),
        QString(),
    };
    std::vector<CodeRow> rows;
    rows.reserve(kLines);
    for (int i = 1; i <= kLines; ++i) {
        QString text = kinds[i % 6];
        if (text.contains(QLatin1String("%1")))
            text = text.arg(i);
        const DiffLineKind kind = i % 9 == 0 ? DiffLineKind::added : i % 11 == 0 ? DiffLineKind::removed : DiffLineKind::context;
        rows.push_back({DiffLine{i, kind, i, i, text}, {i, i}, 20, 20});
    }
    return rows;
}

// The next frame, which must paint the view's text once.
bool paintedOnce(PaintCount &paints)
{
    nextFrame();
    return paints.take() == 1;
}

// A new view's first paint of `rows`, wrapped when the benchmark's argument says so; `count` reads
// the view's counters after it.
template<class Count>
void firstPaints(benchmark::State &state, const std::vector<CodeRow> &rows, Language language, Count count)
{
    const bool wraps = state.range(0) != 0;
    for (auto _ : state) {
        // Shown first, as a page shows it: wrapping measures against the real width.
        CodeTextView view;
        view.resize(1200, 900);
        view.show();
        QCoreApplication::processEvents();
        PaintCount paints(view.viewport());
        view.setRows(rows, language, wraps);
        if (!paintedOnce(paints)) {
            state.SkipWithError("the first frame did not paint the view once");
            return;
        }
        count(view);
    }
}

void FirstPaint(benchmark::State &state)
{
    firstPaints(state, longFile(), Language::typescript,
                [&](const CodeTextView &view) { state.counters["highlighted"] = view.highlightedRows(); });
}
BENCHMARK(FirstPaint)->Arg(0)->Arg(1)->ArgNames({"wraps"})->Unit(benchmark::kMillisecond);

void ScrollStep(benchmark::State &state)
{
    CodeTextView view;
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    view.setRows(longFile(), Language::typescript, false);
    nextFrame();
    PaintCount paints(view.viewport());
    QScrollBar *bar = view.verticalScrollBar();
    const int before = view.highlightedRows();
    qint64 steps = 0;
    for (auto _ : state) {
        // Three lines down, as one notch of a mouse wheel; back to the top at the end.
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 60);
        if (!paintedOnce(paints)) {
            state.SkipWithError("a scroll step did not paint the view once");
            return;
        }
        ++steps;
    }
    state.counters["highlighted per step"] = double(view.highlightedRows() - before) / double(std::max<qint64>(steps, 1));
}
BENCHMARK(ScrollStep)->Unit(benchmark::kMicrosecond);

void HugeLine(benchmark::State &state)
{
    const QString line = QStringLiteral("var a=[") + QStringLiteral("1,").repeated(2 * 1024 * 1024) + u']';
    firstPaints(state, {{DiffLine{1, DiffLineKind::added, std::nullopt, 1, line}, {std::nullopt, 1}, 20, 20}},
                Language::javascript, [&](const CodeTextView &view) {
                    state.counters["laid out characters"] = double(view.laidOutText(0).size());
                });
}
BENCHMARK(HugeLine)->Arg(0)->Arg(1)->ArgNames({"wraps"})->Unit(benchmark::kMillisecond);

} // namespace
