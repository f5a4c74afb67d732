// Knowledge pages of every shape up to the reader's 8 MiB: a note of 5,000 ordinary blocks (headings,
// paragraphs with links and code, lists, code blocks, quotes and tables), and notes of one large
// block each: tables of 10,000 x 5 and 200 x 1,250 cells, a paragraph of 8 MB, a paragraph of 25,000
// links and a code block of 100,000 lines; and notes of 8 MB of one inline piece (emphasis, links,
// code spans, HTML, entities, escapes, short lines) or one short block (paragraphs, list items,
// tables, code blocks, quoted items, headings) over and over. For each: the time to shown, parse included (goal under
// 1 s), and for a note long enough to show its head first, the time to its head shown; the longest
// stall of the main thread, the first showing's and every turn's while a long body is cut on a worker
// included (goal under 50 ms); the slowest resize and
// scroll frame, on the wall clock and in the main thread's own time (goal under 16 ms); the memory the
// process took at its peak, from before the note was read, and what it still holds once the page and
// the note are gone (goals under 300 MiB and 20 MiB), both from an application that has shown a small
// note's page before, whose one-time fill is measured on its own. Then a jump to an anchor near the
// long note's end and back.
#include "FrameTimes.h"
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/KnowledgePageStore.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/views/KnowledgeMarkdownView.h"
#include "ui/KitStyle.h"
#include "ui/MireloFont.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QtConcurrentRun>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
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

// The process's resident memory now and at its peak since resetPeak(), in MiB; of it now, the pages
// of its own (the heap, stacks) and those mapped from files (the libraries' code, the fonts).
struct Resident
{
    double now = 0;
    double peak = 0;
    double anonymous = 0;
    double files = 0;
};

Resident resident()
{
    Resident resident;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return resident;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kib = [&] { return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024; };
        if (line.startsWith("VmRSS:"))
            resident.now = kib();
        else if (line.startsWith("VmHWM:"))
            resident.peak = kib();
        else if (line.startsWith("RssAnon:"))
            resident.anonymous = kib();
        else if (line.startsWith("RssFile:"))
            resident.files = kib();
    }
    return resident;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// What the program has allocated and not freed, in every arena, in MiB.
double allocated()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1 << 20);
}

constexpr int kBlocks = 5'000;
constexpr QSize kSize(900, 1000);

// Groups of ten blocks: every group holds a heading, paragraphs, a list, code, a quote and a table.
QString ordinaryBlocks(int groups)
{
    QString text;
    for (int group = 0; group < groups; ++group) {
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

QString longNote()
{
    return ordinaryBlocks(kBlocks / 10);
}

// The same blocks up to the reader's 8 MB.
QString blocks8MB()
{
    const qsizetype group = longNote().size() / (kBlocks / 10);
    return ordinaryBlocks(int(8'000'000 / group));
}

const KnowledgeMarkdown &parsedNote()
{
    static const KnowledgeMarkdown parsed = *KnowledgeMarkdown::parse(longNote());
    return parsed;
}

// The window around the page, shown before it and there while it is, in the application's look: its
// text, in the interface font's regular and semibold faces, holds those faces loaded.
struct Window
{
    Window()
    {
        installKitLook();
        auto *lines = new QVBoxLayout(&frame);
        for (const QFont &font : {MireloFont::regular13(), MireloFont::semibold13()}) {
            auto *label = new QLabel(QStringLiteral("Knowledge"));
            label->setFont(font);
            lines->addWidget(label);
        }
        frame.show();
        nextFrame();
    }

    QWidget frame;
};

// Kept to the end of the run, beyond the application it would be destroyed after.
void showWindow()
{
    [[maybe_unused]] static const Window *window = new Window;
}

// The page as the reader shows it: the Markdown view in a vertical scroll area.
struct Page
{
    explicit Page(const KnowledgeMarkdown &markdown)
        : Page(KnowledgeMarkdownView::plan(markdown.blocks, QStringLiteral("Long")))
    {
    }
    explicit Page(KnowledgeMarkdownView::Plan plan)
    {
        scroll.setWidgetResizable(true);
        view = new KnowledgeMarkdownView(std::move(plan), KnowledgeSource::ofVault(QUrl::fromLocalFile(QStringLiteral("/vault/"))),
                                         QStringLiteral("note:Long.md"));
        scroll.setWidget(view);
        scroll.resize(kSize);
        scroll.show();
    }

    QScrollArea scroll;
    // Counted from before the page is shown, which may paint it at once.
    PaintCount painted{&scroll};
    KnowledgeMarkdownView *view = nullptr;
};

void ScrollToAnchor(benchmark::State &state)
{
    showWindow();
    Page page(parsedNote());
    nextFrame();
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
            nextFrame();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    reportFrames(state, frames);
}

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

// Notes of 8 MB nested as deep as their shape lets them: quotes, list items on one line, list items
// each indented under the one above, and emphasis around emphasis.
constexpr qsizetype kNoteLimit = 8 * 1024 * 1024;

QString deepQuotes()
{
    return QString(kNoteLimit, QLatin1Char('>'));
}

// Text after the markers: without it, a line of nothing but "- " is a rule.
QString deepItems()
{
    return QStringLiteral("- ").repeated(kNoteLimit / 2 - 1) + QStringLiteral("x");
}

QString indentedItems()
{
    QString text;
    for (qsizetype level = 0; text.size() < kNoteLimit; ++level)
        text += QString(2 * level, QLatin1Char(' ')) + QStringLiteral("- item\n");
    return text;
}

QString deepEmphasis()
{
    const qsizetype levels = kNoteLimit / 6;
    return QStringLiteral("*a ").repeated(levels) + QStringLiteral(" a*").repeated(levels);
}

// Notes of 8 MB of one inline piece or one short block over and over: the parser makes a node or more
// for each, and the model a run or a block.
QString repeatedTo8MB(const QString &piece)
{
    return piece.repeated(kNoteLimit / piece.size());
}

// A paragraph of 11,980 letters, strong and emphasised by turns; one of 5,900 one-letter links; one of
// 2,000 links of a few words; and the shapes below it.
QString styledLetters()
{
    QString text;
    for (int letter = 0; letter < 11'980; ++letter)
        text += letter % 2 ? QStringLiteral("*b*") : QStringLiteral("**a**");
    return text;
}

QString letterLinks()
{
    QString text;
    for (int link = 0; link < 5'900; ++link)
        text += QStringLiteral("[%1](https://example.com/%2)").arg(QChar(u'a' + link % 26)).arg(link);
    return text;
}

// Letters in inline code by turns with plain ones; one-letter wiki links with an alias each; words of
// every style and link by turns.
QString codeLetters()
{
    QString text;
    for (int letter = 0; letter < 11'980; ++letter)
        text += letter % 2 ? QStringLiteral("b") : QStringLiteral("`a`");
    return text;
}

QString aliasedWikiLinks()
{
    QString text;
    for (int link = 0; link < 5'900; ++link)
        text += QStringLiteral("[[Note %1|%2]]").arg(link).arg(QChar(u'a' + link % 26));
    return text;
}

QString mixedWords()
{
    const QString words[] = {QStringLiteral("**bold**"), QStringLiteral("*slanted*"), QStringLiteral("`code`"),
                             QStringLiteral("~~gone~~"), QStringLiteral("[link](https://example.com/l)"),
                             QStringLiteral("[[Note|alias]]"), QStringLiteral("plain")};
    QString text;
    for (int word = 0; word < 6'000; ++word)
        text += words[word % std::size(words)] + QLatin1Char(' ');
    return text;
}

// Lines of styled words ended by hard breaks, a verse of 2,000 lines in one paragraph.
QString styledVerse()
{
    QString text;
    for (int line = 0; line < 2'000; ++line)
        text += QStringLiteral("**waves** *roll* `in` to the *shore*, line %1\\\n").arg(line);
    return text;
}

QString wordLinks()
{
    QString text;
    for (int link = 0; link < 2'000; ++link)
        text += QStringLiteral("[link %1](https://example.com/%1) ").arg(link);
    return text;
}

// One line of code of nearly a million characters.
QString longCodeLine()
{
    QString line;
    for (int term = 0; line.size() < 990'000; ++term)
        line += QStringLiteral("items[%1] + ").arg(term);
    return QStringLiteral("```\n") + line + QStringLiteral("\n```\n");
}

// The clocks of one stretch of main-thread work: the wall's, and the thread's own time, which on a
// loaded machine leaves out the time the thread waited for a core.
struct Span
{
    Span()
    {
        wall.start();
        work.start();
    }
    QElapsedTimer wall;
    ThreadClock work;
};

// The slowest of a kind of stretch, and how many there were: kept as they come, since a page left to
// settle turns the loop hundreds of thousands of times, and a list of them all would be memory the
// page seemed to keep.
struct Measures
{
    double wall = 0;
    double work = 0;
    int count = 0;
    void add(const Span &span)
    {
        wall = std::max(wall, double(span.wall.nsecsElapsed()) / 1e6);
        work = std::max(work, span.work.elapsedMs());
        ++count;
    }
    void add(const Measures &other)
    {
        wall = std::max(wall, other.wall);
        work = std::max(work, other.work);
        count += other.count;
    }
};

// Each turn of the event loop while it lives, from the first event after a wait to the next wait:
// what the main thread does between its rests.
class TurnClock : public QObject
{
public:
    explicit TurnClock(Measures &into)
        : m_into(into)
    {
        QCoreApplication::instance()->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, &TurnClock::end);
    }
    ~TurnClock() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        end();
    }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        if (!m_turn)
            m_turn.emplace();
        return false;
    }

private:
    void end()
    {
        if (m_turn)
            m_into.add(*m_turn);
        m_turn.reset();
    }

    Measures &m_into;
    std::optional<Span> m_turn;
};

// The result of work started on a pool thread, waited for in the event loop: QFuture::result() would
// run work that has not started yet on the calling thread itself. With `turns`, each turn of the loop
// meanwhile is measured: what a page on screen does while it waits.
template <typename T>
T onWorker(QFuture<T> future, Measures *turns = nullptr)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) {
        std::optional<TurnClock> clock;
        if (turns)
            clock.emplace(*turns);
        loop.exec();
    }
    return future.result();
}

// As the page view readies a body: one of many blocks is cut on a worker while the page waits,
// a short one at once as the view is made.
std::optional<KnowledgeMarkdownView::Plan> cutOnWorker(const KnowledgeMarkdown &markdown, Measures &turns)
{
    if (markdown.blocks.size() <= KnowledgeMarkdownView::cutOnWorkerFrom)
        return std::nullopt;
    const auto cut = [blocks = markdown.blocks] {
        return std::make_shared<KnowledgeMarkdownView::Plan>(KnowledgeMarkdownView::plan(blocks, QStringLiteral("Long")));
    };
    return std::move(*onWorker(QtConcurrent::run(KnowledgePageStore::markdownPool(), cut), &turns));
}

// The page's own work once it is still: the longest turn of the event loop while the page prepares
// the blocks around the view, which it starts after its quiet time.
void settle(Measures &stalls)
{
    constexpr qint64 settleMs = 400;
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < settleMs) {
        const Span turn;
        nextFrame();
        stalls.add(turn);
    }
}

// Once every widget deleted later is gone and every worker is done.
void settleMemory()
{
    QThreadPool::globalInstance()->waitForDone();
    KnowledgePageStore::markdownPool()->waitForDone();
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nextFrame();
    }
}

// A small note's page shown and closed, as the reader first shows one.
void showSmallPage()
{
    const std::optional<KnowledgeMarkdown> markdown = KnowledgeMarkdown::parse(ordinaryBlocks(10));
    Page page(*markdown);
    nextFrame();
}

// The application once it has shown a note: the first page fills what any page fills once (the faces
// of its fonts and their glyphs, Qt's font engines and text caches), which a later note's page then
// does not keep; what a note keeps is measured from there.
void showFirstPage()
{
    [[maybe_unused]] static const bool shown = (showWindow(), showSmallPage(), KnowledgePageStore::releasePageMemory(), true);
}

// What the first page of the run fills once and keeps: the run's first benchmark, measured only when
// no page came before it.
void FirstPage(benchmark::State &state)
{
    static bool measured = false;
    showWindow();
    settleMemory();
    if (measured) {
        state.SkipWithError("a page was shown before");
        return;
    }
    measured = true;
    const Resident before = resident();
    resetPeak();
    for (auto _ : state)
        showFirstPage();
    settleMemory();
    const Resident after = resident();
    state.counters["peak over before MiB"] = after.peak - before.now;
    state.counters["kept after close MiB"] = after.now - before.now;
    state.counters["kept file-mapped MiB"] = after.files - before.files;
}
BENCHMARK(FirstPage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ScrollToAnchor)->Unit(benchmark::kMillisecond)->Iterations(20);

// A note shown as the reader shows it: parsed (on a worker in the application), the page built and
// drawn in one stall of the main thread, left to settle, resized as a drag of the window's edge,
// scrolled a view at a time, then to the middle, to the end and back to the top. Every frame is one
// paint of the view, as the application's own loop makes it.
void Shape(benchmark::State &state, QString (*note)())
{
    showFirstPage();
    settleMemory();
    const Resident before = resident();
    const double allocatedBefore = allocated();
    resetPeak();
    // Made on a worker, as the reader reads a note.
    QString text = onWorker(QtConcurrent::run(note));
    Measures parses;
    // The parse and the cut of the body, on workers.
    Measures cuts;
    Measures heads;
    Measures shown;
    Measures stalls;
    // The turns of the main thread while it waits for a worker, the head on screen.
    Measures waits;
    Measures resizes;
    Measures scrolls;
    int paints = 0;
    int frames = 0;
    for (auto _ : state) {
        const Span parsing;
        // On workers, as the page store parses: what the parse allocates and frees is that thread's
        // to tidy, not the main thread's. A long note's head is parsed beside the whole and shown
        // while the whole is read.
        const bool withHead = text.size() > KnowledgePageStore::headFrom;
        QFuture<std::optional<KnowledgeMarkdown>> head;
        if (withHead) {
            head = QtConcurrent::run([&text] {
                return KnowledgeMarkdown::parse(text.left(KnowledgeMarkdown::headLength(text, KnowledgePageStore::headBudget)));
            });
        }
        QFuture<std::optional<KnowledgeMarkdown>> whole = QtConcurrent::run([&text] { return KnowledgeMarkdown::parse(text); });
        std::optional<Page> headPage;
        if (withHead) {
            const std::optional<KnowledgeMarkdown> first = onWorker(head);
            if (!first) {
                state.SkipWithError("head not parsed");
                return;
            }
            // A whole note already in goes on screen without its head.
            if (!whole.isFinished()) {
                if (std::optional<KnowledgeMarkdownView::Plan> plan = cutOnWorker(*first, waits)) {
                    const Span showing;
                    headPage.emplace(std::move(*plan));
                    nextFrame();
                    stalls.add(showing);
                } else {
                    const Span showing;
                    headPage.emplace(*first);
                    nextFrame();
                    stalls.add(showing);
                }
                heads.add(parsing);
            }
        }
        // The head on screen meanwhile, preparing the blocks around its view.
        const std::optional<KnowledgeMarkdown> markdown = onWorker(whole, &waits);
        parses.add(parsing);
        if (!markdown) {
            state.SkipWithError("not parsed");
            return;
        }
        std::optional<KnowledgeMarkdownView::Plan> plan = cutOnWorker(*markdown, waits);
        cuts.add(parsing);
        const Span showing;
        headPage.reset();
        std::optional<Page> shownPage;
        if (plan)
            shownPage.emplace(std::move(*plan));
        else
            shownPage.emplace(*markdown);
        Page &page = *shownPage;
        nextFrame();
        shown.add(showing);
        stalls.add(showing);
        if (const int n = page.painted.take(); n != 1) {
            state.SkipWithError(("the first frame painted the page " + std::to_string(n) + " times").c_str());
            return;
        }
        settle(stalls);
        page.painted.take();

        const auto frame = [&](Measures &into, const auto &change) {
            const Span span;
            change();
            nextFrame();
            into.add(span);
            paints = std::max(paints, page.painted.take());
            ++frames;
        };
        int width = kSize.width();
        for (int step = 0; step < 40; ++step) {
            width += step < 20 ? -15 : 15;
            frame(resizes, [&] { page.scroll.resize(width, kSize.height()); });
        }
        settle(stalls);
        page.painted.take();
        QScrollBar *bar = page.scroll.verticalScrollBar();
        const auto scrollTo = [&](int value) { frame(scrolls, [&] { bar->setValue(value); }); };
        for (int step = 0; step < 20; ++step)
            scrollTo(bar->value() + bar->pageStep());
        scrollTo(bar->maximum() / 2);
        scrollTo(bar->value() + bar->pageStep());
        scrollTo(bar->maximum());
        scrollTo(0);
        settle(stalls);
    }
    // The page and the note left: what they held goes with them, as the page store gives it back.
    text = QString();
    KnowledgePageStore::releasePageMemory();
    settleMemory();
    const Resident after = resident();
    state.counters["peak over before MiB"] = after.peak - before.now;
    state.counters["kept after close MiB"] = after.now - before.now;
    state.counters["kept anonymous MiB"] = after.anonymous - before.anonymous;
    state.counters["kept file-mapped MiB"] = after.files - before.files;
    state.counters["allocated after close MiB"] = allocated() - allocatedBefore;
    state.counters["parse ms"] = parses.wall;
    // As the reader waits: the parse and the cut, then the page built and drawn; the head's the same way.
    state.counters["shown ms"] = cuts.wall + shown.wall;
    if (heads.count > 0)
        state.counters["head shown ms"] = heads.wall;
    stalls.add(waits);
    state.counters["max stall ms"] = stalls.wall;
    // The turn in which the body takes the head's place, or first shows.
    state.counters["show stall ms"] = shown.wall;
    state.counters["waited turns"] = waits.count;
    state.counters["max waited turn ms"] = waits.wall;
    state.counters["max stall cpu ms"] = stalls.work;
    state.counters["max resize ms"] = resizes.wall;
    state.counters["max resize cpu ms"] = resizes.work;
    state.counters["max scroll ms"] = scrolls.wall;
    state.counters["max scroll cpu ms"] = scrolls.work;
    state.counters["max paints a frame"] = paints;
    state.counters["frames"] = frames;
}
BENCHMARK_CAPTURE(Shape, Blocks5000, longNote)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Blocks8MB, blocks8MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Table10000x5, [] { return wideTable(10'000, 5); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Table200x1250, [] { return wideTable(200, 1'250); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Paragraph8MB, hugeParagraph)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Links25000, manyLinks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Code100000Lines, longCode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Quotes8MB, deepQuotes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, ItemsOnALine8MB, deepItems)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, IndentedItems8MB, indentedItems)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Emphasis8MB, deepEmphasis)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Links8MB, [] { return repeatedTo8MB(QStringLiteral("[a](b) ")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, WikiLinks8MB, [] { return repeatedTo8MB(QStringLiteral("[a](note:A.md) ")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, InlineCode8MB, [] { return repeatedTo8MB(QStringLiteral("`a` ")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Html8MB, [] { return repeatedTo8MB(QStringLiteral("<b>a</b> ")); })->Unit(benchmark::kMillisecond)->Iterations(1);
// Code spans, tags and links' titles that run over their line ends, each holding what would
// otherwise open a node.
BENCHMARK_CAPTURE(Shape, InlineCodeOverLines8MB, [] { return repeatedTo8MB(QStringLiteral("`a\nb` ")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, HtmlOverLines8MB, [] { return repeatedTo8MB(QStringLiteral("<i\nt='* * * * * * * * *'>a</i> ")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, LinkTitlesOverLines8MB, [] { return repeatedTo8MB(QStringLiteral("[a](b '* * * * * * * * *\n*') ")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Entities8MB, [] { return repeatedTo8MB(QStringLiteral("&amp;")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Escapes8MB, [] { return repeatedTo8MB(QStringLiteral("\\*")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, ShortLines8MB, [] { return repeatedTo8MB(QStringLiteral("a\n")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Paragraphs8MB, [] { return repeatedTo8MB(QStringLiteral("a\n\n")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, ListItems8MB, [] { return repeatedTo8MB(QStringLiteral("- a\n")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Tables8MB, [] { return repeatedTo8MB(QStringLiteral("| a | b |\n|---|---|\n| c | d |\n\n")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, CodeBlocks8MB, [] { return repeatedTo8MB(QStringLiteral("```\na\n```\n")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, QuotedItems8MB, [] { return repeatedTo8MB(QStringLiteral("> - a\n")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, Headings8MB, [] { return repeatedTo8MB(QStringLiteral("# a\n")); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, StyledLetters11980, styledLetters)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, LetterLinks5900, letterLinks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, WordLinks2000, wordLinks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, CodeLetters11980, codeLetters)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, AliasedWikiLinks5900, aliasedWikiLinks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, MixedWords6000, mixedWords)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, StyledVerse2000, styledVerse)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Shape, CodeLine1M, longCodeLine)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
