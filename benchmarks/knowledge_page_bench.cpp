// A long knowledge page: a note of 5,000 blocks (headings, paragraphs with links and code, lists,
// code blocks, quotes and tables) parsed and drawn, then resized and scrolled to an anchor near its
// end. A frame is one change with its layout and a paint of the visible page. Goals: drawn under
// 1 s; no resize or scroll frame over 16 ms.
//
// Then notes of one large block each, up to the reader's 8 MiB: tables of 10,000 x 5 and 200 x 1,250
// cells, a paragraph of 8 MB, a paragraph of 25,000 links and a code block of 100,000 lines. Each is
// parsed once, outside the measure, since the page parses off the main thread; then the page is
// built and drawn ("shown ms", one stall of the main thread: goal under 50 ms), resized as a drag of
// the window's edge, and scrolled a view at a time, then to the middle and to the end (goal: no
// frame over 16 ms).
#include "FrameTimes.h"
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/views/KnowledgeMarkdownView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace {

// The time the calling thread has run since start().
class ThreadClock
{
public:
    void start() { m_start = now(); }
    double elapsedMs() const { return (now() - m_start) / 1e6; }

private:
    static double now()
    {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return double(at.tv_sec) * 1e9 + double(at.tv_nsec);
    }

    double m_start = 0;
};

constexpr int kBlocks = 5'000;
constexpr QSize kSize(900, 1000);

// About kBlocks blocks: every group of ten holds a heading, paragraphs, a list, code, a quote and a table.
QString longNote()
{
    QString text;
    for (int group = 0; group < kBlocks / 10; ++group) {
        text += QStringLiteral("## Section %1\n\n").arg(group);
        text += QStringLiteral("The loader reads `items[%1]` *before* it checks the **length**, see "
                               "[the notes](https://example.com/notes/%1) and [the start](#section-0).\n\n")
                    .arg(group);
        text += QStringLiteral("- first point of %1\n- second point\n  - nested detail\n\n").arg(group);
        text += QStringLiteral("```cpp\nfor (int k = 0; k < %1; ++k)\n    total += items[k];\n```\n\n").arg(group);
        text += QStringLiteral("> A quoted remark about section %1.\n\n").arg(group);
        text += QStringLiteral("| Key | Value |\n|---|---|\n| size | %1 |\n| owner | Ada |\n\n").arg(group);
        text += QStringLiteral("A closing paragraph with a longer sentence that wraps across the width of the page "
                               "when the window is narrow, about section %1.\n\n")
                    .arg(group);
    }
    return text;
}

const KnowledgeMarkdown &parsedNote()
{
    static const KnowledgeMarkdown parsed = *KnowledgeMarkdown::parse(longNote());
    return parsed;
}

// The page as the reader shows it: the Markdown view in a vertical scroll area.
struct Page
{
    explicit Page(const KnowledgeMarkdown &markdown)
    {
        scroll.setWidgetResizable(true);
        view = new KnowledgeMarkdownView(markdown, KnowledgeSource::ofVault(QUrl::fromLocalFile(QStringLiteral("/vault/"))),
                                         QStringLiteral("note:Long.md"), QStringLiteral("Long"));
        scroll.setWidget(view);
        scroll.resize(kSize);
        scroll.show();
    }

    void frame()
    {
        QCoreApplication::processEvents();
        scroll.viewport()->render(&target);
    }

    QScrollArea scroll;
    KnowledgeMarkdownView *view = nullptr;
    QImage target{kSize, QImage::Format_ARGB32_Premultiplied};
};

void ParseAndDraw(benchmark::State &state)
{
    const QString text = longNote();
    for (auto _ : state) {
        const std::optional<KnowledgeMarkdown> markdown = KnowledgeMarkdown::parse(text);
        Page page(*markdown);
        page.frame();
        state.counters["blocks"] = double(markdown->blocks.size());
    }
}
BENCHMARK(ParseAndDraw)->Unit(benchmark::kMillisecond)->Iterations(3);

void Resize(benchmark::State &state)
{
    Page page(parsedNote());
    page.frame();
    std::vector<double> frames;
    QElapsedTimer clock;
    int width = kSize.width();
    for (auto _ : state) {
        // A drag of the window's edge: 20 steps narrower, then back.
        for (int step = 0; step < 40; ++step) {
            width += step < 20 ? -15 : 15;
            clock.start();
            page.scroll.resize(width, kSize.height());
            page.frame();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    reportFrames(state, frames);
}
BENCHMARK(Resize)->Unit(benchmark::kMillisecond)->Iterations(1);

void ScrollToAnchor(benchmark::State &state)
{
    Page page(parsedNote());
    page.frame();
    const std::optional<QString> anchor = parsedNote().resolveAnchor(QStringLiteral("section-480"));
    if (!anchor || !page.view->blockWidget(*anchor)) {
        state.SkipWithError("no such anchor");
        return;
    }
    QScrollBar *bar = page.scroll.verticalScrollBar();
    std::vector<double> frames;
    QElapsedTimer clock;
    for (auto _ : state) {
        // To the anchor as a followed link does, then back to the top.
        for (const bool down : {true, false}) {
            clock.start();
            // As the page view does: the block laid out where it stands, then scrolled to the top.
            QWidget *target = page.view->blockWidget(*anchor);
            bar->setValue(down ? target->mapTo(page.view, QPoint(0, 0)).y() : 0);
            page.frame();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    reportFrames(state, frames);
}
BENCHMARK(ScrollToAnchor)->Unit(benchmark::kMillisecond)->Iterations(20);

QString wideTable(int rows, int columns)
{
    QString text;
    const auto line = [&](const auto &cell) {
        for (int column = 0; column < columns; ++column)
            text += QStringLiteral("| ") + cell(column) + QLatin1Char(' ');
        text += QStringLiteral("|\n");
    };
    line([](int column) { return QStringLiteral("Column %1").arg(column); });
    line([](int) { return QStringLiteral("---"); });
    for (int row = 0; row < rows; ++row)
        line([row](int column) { return QStringLiteral("r%1 c%2").arg(row).arg(column); });
    return text;
}

QString hugeParagraph()
{
    QString text;
    const QString words = QStringLiteral("a paragraph that never ends, with *some* words and `code` in it ");
    while (text.size() < 8'000'000)
        text += words;
    return text;
}

QString manyLinks()
{
    QString text;
    for (int link = 0; link < 25'000; ++link)
        text += QStringLiteral("see [link %1](https://example.com/%1) and ").arg(link);
    return text;
}

QString longCode()
{
    QString text = QStringLiteral("```cpp\n");
    for (int line = 0; line < 100'000; ++line)
        text += QStringLiteral("    total += items[%1] * weights[%1]; // line %1\n").arg(line);
    return text + QStringLiteral("```\n");
}

void LargeBlock(benchmark::State &state, QString (*note)())
{
    const std::optional<KnowledgeMarkdown> markdown = KnowledgeMarkdown::parse(note());
    if (!markdown) {
        state.SkipWithError("not parsed");
        return;
    }
    std::vector<double> shown;
    std::vector<double> resizes;
    std::vector<double> scrolls;
    // The main thread's own time in each frame: on a loaded machine the wall clock also counts the
    // time the thread waited for a core.
    std::vector<double> resizeWork;
    std::vector<double> scrollWork;
    QElapsedTimer clock;
    ThreadClock work;
    for (auto _ : state) {
        clock.start();
        Page page(*markdown);
        page.frame();
        shown.push_back(double(clock.nsecsElapsed()) / 1e6);

        int width = kSize.width();
        for (int step = 0; step < 40; ++step) {
            width += step < 20 ? -15 : 15;
            clock.start();
            work.start();
            page.scroll.resize(width, kSize.height());
            page.frame();
            resizes.push_back(double(clock.nsecsElapsed()) / 1e6);
            resizeWork.push_back(work.elapsedMs());
        }
        QScrollBar *bar = page.scroll.verticalScrollBar();
        const auto scrollTo = [&](int value) {
            clock.start();
            work.start();
            bar->setValue(value);
            page.frame();
            scrolls.push_back(double(clock.nsecsElapsed()) / 1e6);
            scrollWork.push_back(work.elapsedMs());
        };
        for (int step = 0; step < 20; ++step)
            scrollTo(bar->value() + bar->pageStep());
        scrollTo(bar->maximum() / 2);
        scrollTo(bar->value() + bar->pageStep());
        scrollTo(bar->maximum());
        scrollTo(0);
    }
    state.counters["shown ms"] = slowest(shown);
    state.counters["max resize ms"] = slowest(resizes);
    state.counters["max scroll ms"] = slowest(scrolls);
    state.counters["max resize cpu ms"] = slowest(resizeWork);
    state.counters["max scroll cpu ms"] = slowest(scrollWork);
    state.counters["p95 frame ms"] = percentile([&] {
        std::vector<double> frames = resizes;
        frames.insert(frames.end(), scrolls.begin(), scrolls.end());
        return frames;
    }(), 0.95);
}
BENCHMARK_CAPTURE(LargeBlock, Table10000x5, [] { return wideTable(10'000, 5); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(LargeBlock, Table200x1250, [] { return wideTable(200, 1'250); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(LargeBlock, Paragraph8MB, hugeParagraph)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(LargeBlock, Links25000, manyLinks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(LargeBlock, Code100000Lines, longCode)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
