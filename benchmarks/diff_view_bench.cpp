// The review's views with long inputs, with the real widgets: opening and scrolling a 60,000-line file
// in the unified layout, a 20,000-line file side by side (30% of its lines not ASCII) while the pane's
// width changes, walking 3,000 files of 20 blocks with j, and filtering a list of 5,000 files by
// typing. Each frame (or key) is one as the application draws it; each reports its 95th percentile
// besides the mean.
#include "FrameTimes.h"
#include "review/ReviewSession.h"
#include "review/views/DiffCanvas.h"
#include "review/views/DiffView.h"
#include "review/views/FileListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

QString codeLine(int i, bool nonAscii)
{
    static const QString kinds[] = {
        QStringLiteral("export async function load%1(id: string): Promise<Item | null> {"),
        QStringLiteral("    const item = await store.get(id, { retries: %1, timeout: 2.5 }); // fetch the item first"),
        QStringLiteral("    if (!item) return null;"),
        QStringLiteral("    return { ...item, label: `Item ${item.name}`, count: item.values.length + %1 };"),
        QStringLiteral("}"),
    };
    static const QString accented[] = {
        QStringLiteral("    const greeting%1 = \"Grüße aus Zürich — ça va très bien, merci\";"),
        QStringLiteral("    // 日本語のコメント %1: 値を確認してから返す"),
        QStringLiteral("    label: \"Ελληνικά κείμενα %1 για δοκιμή\","),
    };
    QString text = nonAscii ? accented[i % 3] : kinds[i % 5];
    // `QString::arg` prints a warning when the text has no place marker, so lines such as the lone
    // brace are returned as they are.
    return text.contains(QLatin1String("%1")) ? text.arg(i) : text;
}

// One file of `lines` lines in blocks of 100, a third of each block changed; `nonAscii` of every ten
// lines are not ASCII.
Review longFile(int lines, int nonAsciiInTen)
{
    FileChange file;
    file.path = QStringLiteral("src/long.ts");
    file.language = Language::typescript;
    // One counter serves both sides and moves on with each line, whatever its kind. The first
    // three lines of the file get 1 on both sides, then 2 on the old side only, then 3 on the new
    // side only.
    int number = 1;
    for (int start = 0; start < lines; start += 100) {
        Block block;
        block.id = file.path + QLatin1Char('#') + QString::number(start / 100);
        block.hunkHeader = QStringLiteral("@@ -%1,100 +%1,100 @@").arg(number);
        block.label = QStringLiteral("Block %1").arg(start / 100);
        // The last block is shorter when `lines` is not a multiple of 100; 250 lines would give
        // blocks of 100, 100 and 50.
        for (int i = 0; i < std::min(100, lines - start); ++i) {
            const int n = start + i;
            // The kind follows the place in the block and the text follows the place in the file,
            // so each block starts with a context line. A full block has 34 context, 33 removed
            // and 33 added lines.
            const DiffLineKind kind = i % 3 == 1 ? DiffLineKind::removed : i % 3 == 2 ? DiffLineKind::added : DiffLineKind::context;
            // With `nonAsciiInTen` at 3, the lines whose index ends in 0, 1 or 2 are not ASCII;
            // with 0 none are. Both numbers start empty, and a side that lacks the line keeps it
            // so.
            DiffLine line{i, kind, std::nullopt, std::nullopt, codeLine(n, n % 10 < nonAsciiInTen)};
            if (kind != DiffLineKind::added)
                line.oldNumber = number;
            if (kind != DiffLineKind::removed)
                line.newNumber = number;
            ++number;
            block.lines.append(line);
        }
        file.blocks.append(block);
    }
    Review review;
    review.id = QUuid::createUuid();
    review.analysis = {AnalysisStatus::Complete{}};
    review.files = {file};
    return review;
}

double mean(const std::vector<double> &samples)
{
    double sum = 0;
    for (double sample : samples)
        sum += sample;
    // Without samples the result is 0 and the division is not reached.
    return samples.empty() ? 0 : sum / double(samples.size());
}

// One frame as the application draws it: the change, and the events and paints it causes. A frame in
// which `painted` drew nothing ends the benchmark, as it would not be a frame at all.
double frame(benchmark::State &state, PaintCount &painted, const std::function<void()> &change)
{
    // Paints from before the change are dropped here, so they cannot pass for this frame's own.
    painted.take();
    QElapsedTimer timer;
    timer.start();
    change();
    nextFrame();
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    // The error marks the run as failed but does not leave the caller, which still gets the time
    // back and has to end its own loop.
    if (painted.take() == 0)
        state.SkipWithError("a frame did not paint the view");
    return milliseconds;
}

void UnifiedScroll60000(benchmark::State &state)
{
    const Review review = longFile(60'000, 0);
    std::vector<double> opens;
    std::vector<double> frames;
    for (auto _ : state) {
        ReviewSession session(review, nullptr);
        // The scope is set before the timer starts and before the pane exists, so the open is
        // timed with the full file and no later switch of scope.
        session.setScope(DiffScope::full);
        QElapsedTimer timer;
        timer.start();
        DiffView pane(&session, QStringLiteral("src/long.ts"), nullptr);
        pane.resize(1200, 900);
        pane.show();
        nextFrame();
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        QScrollBar *bar = pane.canvas()->verticalScrollBar();
        // About 600 steps cover the whole range: a maximum of 1,199,100 gives steps of 1998, which
        // add up to 1,198,800. A range under 600 would divide to 0, and a step of 0 would leave
        // the bar still with nothing to paint, hence the minimum of 1.
        const int step = std::max(1, bar->maximum() / 600);
        PaintCount painted(pane.canvas()->viewport());
        for (int i = 0; i < 600 && !state.error_occurred(); ++i)
            frames.push_back(frame(state, painted, [bar, step] { bar->setValue(bar->value() + step); }));
        state.counters["laid out rows"] = pane.canvas()->laidOutRows();
    }
    // The samples of all three iterations are pooled, up to 1,800 frames, while the "laid out
    // rows" counter is overwritten and keeps the last iteration's value.
    state.counters["open ms"] = mean(opens);
    state.counters["frame p95 ms"] = percentile(frames, 0.95);
    state.counters["frame mean ms"] = mean(frames);
}
BENCHMARK(UnifiedScroll60000)->Unit(benchmark::kMillisecond)->Iterations(3);

void SideBySideResize20000(benchmark::State &state)
{
    const Review review = longFile(20'000, 3);
    std::vector<double> opens;
    std::vector<double> frames;
    for (auto _ : state) {
        ReviewSession session(review, nullptr);
        session.setScope(DiffScope::full);
        session.setLayout(DiffLayout::sideBySide);
        QElapsedTimer timer;
        timer.start();
        DiffView pane(&session, QStringLiteral("src/long.ts"), nullptr);
        pane.resize(1000, 900);
        pane.show();
        nextFrame();
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Halfway down the file, then 20 widths from 1000 to 1600 points and back, each a new one: a width
        // the pane already has draws nothing.
        QScrollBar *bar = pane.canvas()->verticalScrollBar();
        // The jump gets a frame of its own, so the first resize does not pay for it.
        bar->setValue(bar->maximum() / 2);
        nextFrame();
        PaintCount painted(pane.canvas()->viewport());
        for (int i = 0; i < 20 && !state.error_occurred(); ++i) {
            // The first ten widths run from 1060 to 1600 and the next ten from 1540 down to 1000.
            // The pane opened at 1000, so the first one is a change too.
            const int width = i < 10 ? 1060 + i * 60 : 1600 - (i - 9) * 60;
            frames.push_back(frame(state, painted, [&pane, width] { pane.resize(width, 900); }));
        }
        state.counters["estimated rows after"] = pane.canvas()->estimatedRows();
    }
    state.counters["open ms"] = mean(opens);
    state.counters["frame p95 ms"] = percentile(frames, 0.95);
    state.counters["frame mean ms"] = mean(frames);
}
BENCHMARK(SideBySideResize20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The session and editor live outside the timed loop, so each iteration walks on from where the
// last one stopped. The 60,000 blocks far outnumber the 3,000 keys pressed.
void WalkWithJ(benchmark::State &state)
{
    Review review;
    review.id = QUuid::createUuid();
    review.analysis = {AnalysisStatus::Complete{}};
    for (int f = 0; f < 3000; ++f) {
        FileChange file;
        file.path = QStringLiteral("src/module%1/file%2.ts").arg(f / 50).arg(f);
        file.language = Language::typescript;
        for (int b = 0; b < 20; ++b) {
            Block block;
            block.id = file.path + QLatin1Char('#') + QString::number(b);
            block.hunkHeader = QStringLiteral("@@ -%1,4 +%1,4 @@").arg(b * 10 + 1);
            block.label = QStringLiteral("Block %1").arg(b);
            for (int l = 0; l < 4; ++l)
                block.lines.append({l, l == 1 ? DiffLineKind::removed : l == 2 ? DiffLineKind::added : DiffLineKind::context,
                                    b * 10 + l, b * 10 + l, codeLine(b * 4 + l, false)});
            file.blocks.append(block);
        }
        review.files.append(file);
    }
    ReviewSession session(review, nullptr);
    SelectedFileDiff editor(&session, nullptr);
    editor.resize(1200, 900);
    editor.show();
    // This first move and its frame come before the counting, so neither is among the samples.
    session.moveBlock(+1);
    nextFrame();
    // Each file has a pane of its own, so a paint of any widget in the editor counts.
    PaintCount painted(&editor);
    std::vector<double> keys;
    for (auto _ : state) {
        for (int i = 0; i < 1000 && !state.error_occurred(); ++i) {
            // The pane is asked for again at each key, because the walk may have moved to another
            // file's pane. `sendEvent` delivers the key before it returns, so the event can live
            // on the stack.
            keys.push_back(frame(state, painted, [&editor] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, QStringLiteral("j"));
                QApplication::sendEvent(editor.pane(), &press);
            }));
        }
    }
    state.counters["key p95 ms"] = percentile(keys, 0.95);
    state.counters["key mean ms"] = mean(keys);
}
BENCHMARK(WalkWithJ)->Unit(benchmark::kMillisecond)->Iterations(3);

void FilterFiles5000(benchmark::State &state)
{
    Review review;
    review.id = QUuid::createUuid();
    review.analysis = {AnalysisStatus::Complete{}};
    for (int f = 0; f < 5000; ++f) {
        FileChange file;
        file.path = QStringLiteral("packages/area%1/src/components/widget%2/index.ts").arg(f % 40).arg(f);
        file.additions = f % 17;
        file.deletions = f % 5;
        review.files.append(file);
    }
    ReviewSession session(review, nullptr);
    FileListView list(&session);
    list.resize(280, 900);
    list.show();
    nextFrame();
    // Of the 5,000 paths only two contain the whole text, those of widget1121 and widget1161, as
    // the number must start with 11 and leave 1 when divided by 40.
    const QString typed = QStringLiteral("area1/src/components/widget11");
    PaintCount painted(list.rows()->viewport());
    std::vector<double> strokes;
    for (auto _ : state) {
        for (qsizetype i = 1; i <= typed.size(); ++i)
            strokes.push_back(frame(state, painted, [&list, &typed, i] { list.filterField()->setText(typed.left(i)); }));
        // Deleting starts one character short, since setting the full text again would change
        // nothing and paint nothing. It ends with an empty field, so each iteration starts alike
        // and makes 58 strokes, 29 each way.
        for (qsizetype i = typed.size() - 1; i >= 0; --i)
            strokes.push_back(frame(state, painted, [&list, &typed, i] { list.filterField()->setText(typed.left(i)); }));
    }
    state.counters["keystroke p95 ms"] = percentile(strokes, 0.95);
    state.counters["keystroke mean ms"] = mean(strokes);
}
BENCHMARK(FilterFiles5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
