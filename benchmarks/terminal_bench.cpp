// An agent's output must never lag because of the emulator: this measures how fast it takes mixed
// output, what its scrollback holds in memory, how long a full redraw of a large terminal takes and
// how long a change of width takes; the whole way from a program's output on the pseudo-terminal
// to painted frames; and from a typed key to its echo painted.
#include "core/PrivateTemp.h"
#include "terminal/ProgramTerminal.h"
#include "terminal/PtySpawn.h"
#include "terminal/views/TerminalView.h"

#include "support/PrintedChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One MiB of what agents print: plain lines, coloured words and wide characters.
QByteArray mixedOutput()
{
    QByteArray chunk;
    int line = 0;
    while (chunk.size() < 1024 * 1024) {
        switch (line % 4) {
        case 0:
            chunk += "src/terminal/TerminalEmulator.cpp:" + QByteArray::number(line)
                     + ": plain output of a build or a test run, long enough to matter\r\n";
            break;
        case 1:
            chunk += "\x1b[32m+\x1b[0m added \x1b[1;31merror\x1b[0m: \x1b[38;5;208mwarning\x1b[0m "
                     "\x1b[38;2;120;200;255mtrue colour\x1b[0m and more text\r\n";
            break;
        case 2:
            chunk += "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6 wide characters \xe6\x97\xa5\xe6\x9c\xac"
                     "\xe8\xaa\x9e and accents: caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9\r\n";
            break;
        default:
            chunk += "    \x1b[2m\xe2\x94\x82\x1b[0m indented \x1b[4munderlined\x1b[24m \x1b[7minverse\x1b[27m\r\n";
            break;
        }
        ++line;
    }
    return chunk;
}

void FeedMixedOutput(benchmark::State &state)
{
    const QByteArray chunk = mixedOutput();
    constexpr int kChunks = 64;
    TerminalEmulator emulator(200, 60);
    emulator.resize(200, 60, 10, 20);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i)
            emulator.feed(chunk);
        benchmark::DoNotOptimize(emulator.frame(false));
    }
    state.SetBytesProcessed(state.iterations() * kChunks * chunk.size());
}
BENCHMARK(FeedMixedOutput)->Unit(benchmark::kMillisecond)->Iterations(3);

void FeedPlainText(benchmark::State &state)
{
    QByteArray chunk;
    while (chunk.size() < 1024 * 1024)
        chunk += "plain ASCII output of a long build log line with nothing special in it at all\r\n";
    constexpr int kChunks = 64;
    TerminalEmulator emulator(200, 60);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i)
            emulator.feed(chunk);
    }
    state.SetBytesProcessed(state.iterations() * kChunks * chunk.size());
}
BENCHMARK(FeedPlainText)->Unit(benchmark::kMillisecond)->Iterations(3);

// A window dragged narrower and back: the whole of a 10,000-line scrollback is wrapped again at
// every step, so one step must cost a few milliseconds, not a frame.
void RewrapFullScrollback(benchmark::State &state)
{
    // A budget that keeps every line, so that each step wraps the same text.
    TerminalEmulator emulator(200, 60, nullptr, uint64_t(1) << 30);
    emulator.resize(200, 60, 10, 20);
    QByteArray text;
    for (int line = 0; line < 10'000 + 60; ++line) {
        // Lines of every length up to one and a half widths: short ones, ones that wrap at the
        // narrow width only, and ones that wrap at both; now and then with wide characters.
        QByteArray words(line * 37 % 300 + 1, static_cast<char>('a' + line % 26));
        if (line % 7 == 0)
            words += "\xe4\xb8\xad\xe6\x96\x87 and \x1b[31mcolour\x1b[0m";
        text += words + "\r\n";
    }
    emulator.feed(text);
    for (auto _ : state) {
        emulator.resize(120, 60, 10, 20);
        emulator.resize(200, 60, 10, 20);
    }
    state.counters["rows"] = static_cast<double>(emulator.scrollbar()->total);
}
BENCHMARK(RewrapFullScrollback)->Unit(benchmark::kMillisecond);

// What a scrollback of 10,000 lines of that output holds: the heap an emulator takes to keep them
// all (its budget large enough), and what the scrollback counts against its budget.
void ScrollbackOf10000Lines(benchmark::State &state)
{
    constexpr int kRows = 60;
    const QByteArray output = mixedOutput();
    qsizetype end = 0;
    for (int line = 0; line < 10'000 + kRows; ++line)
        end = output.indexOf('\n', end) + 1;
    const QByteArrayView lines = QByteArrayView(output).first(end);
    auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    for (auto _ : state) {
        const double before = heap();
        TerminalEmulator emulator(200, kRows, nullptr, 1'000'000'000);
        emulator.feed(lines);
        state.counters["heap_bytes"] = heap() - before;
        state.counters["scrollback_bytes"] = static_cast<double>(emulator.scrollbackBytes());
    }
}
BENCHMARK(ScrollbackOf10000Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- From the pseudo-terminal to painted frames ----------------------------------------------

// Screen text of every script a terminal meets: coloured words, CJK, emoji (with skin tones,
// ZWJ sequences and flags) and letters with combining marks, in lines of varied length.
QByteArray mixedScreenText()
{
    static const char *const kPieces[] = {
        "\x1b[32m+\x1b[0m added ", "\x1b[1;31merror\x1b[0m: ", "\x1b[38;5;208mwarning\x1b[0m ",
        "\x1b[38;2;120;200;255mtrue colour\x1b[0m ", "\x1b[44;37m status \x1b[0m ",
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6 ", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88 ",
        "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 ", "\xf0\x9f\x98\x80 ", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ",
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb ", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa ", "\xe2\x9c\x85 ",
        "cafe\xcc\x81 ", "a\xcc\x88o\xcc\x88u\xcc\x88 ", "n\xcc\x83 ", "plain words of a log line ",
        "\x1b[4munderlined\x1b[24m ", "\x1b[2m\xe2\x94\x82\x1b[0m ", "src/terminal/TerminalView.cpp:42 ",
    };
    constexpr int kPieceCount = static_cast<int>(std::size(kPieces));
    QByteArray text;
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    while (text.size() < 1024 * 1024) {
        const int pieces = 3 + static_cast<int>(next() % 10);
        for (int i = 0; i < pieces; ++i)
            text += kPieces[next() % kPieceCount];
        text += "\r\n";
    }
    return text;
}

QByteArray plainScreenText()
{
    QByteArray text;
    int line = 0;
    while (text.size() < 1024 * 1024) {
        text += "plain ASCII output of a long build log, line " + QByteArray::number(line++)
                + ", with nothing special in it at all\r\n";
    }
    return text;
}

// A full redraw of a 200 by 60 view showing the end of `text`: the cost of drawing after a
// resize or a change of colours, which should be about the same for every script.
void redrawFull(benchmark::State &state, const QByteArray &text)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    const auto &metrics = view.metrics();
    view.resize(static_cast<int>(std::ceil(200 * metrics.cellWidth)), static_cast<int>(std::ceil(60 * metrics.cellHeight)));
    view.show();
    view.emulator().feed(text.first(64 * 1024));
    QImage image(view.size() * view.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(view.devicePixelRatio());
    bool dark = false;
    for (auto _ : state) {
        // New default colours make every row be laid out again, as after a resize.
        dark = !dark;
        view.setDefaultColors(dark ? Qt::white : Qt::black, dark ? Qt::black : Qt::white);
        view.render(&image);
    }
    state.counters["columns"] = view.emulator().columns();
    state.counters["rows"] = view.emulator().rows();
}

void FullRedraw200x60(benchmark::State &state)
{
    redrawFull(state, mixedOutput());
}
BENCHMARK(FullRedraw200x60)->Unit(benchmark::kMillisecond);

void FullRedrawPlain200x60(benchmark::State &state)
{
    redrawFull(state, plainScreenText());
}
BENCHMARK(FullRedrawPlain200x60)->Unit(benchmark::kMillisecond);

void FullRedrawScripts200x60(benchmark::State &state)
{
    redrawFull(state, mixedScreenText());
}
BENCHMARK(FullRedrawScripts200x60)->Unit(benchmark::kMillisecond);

// Paint events that reach a widget, and the pixels they cover.
struct PaintWatch : QObject
{
    int paints = 0;
    double pixels = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                pixels += double(rect.width()) * rect.height();
        }
        return false;
    }
};

// A 200 by 60 view with a stream that writes without pause into a scrolling region above a
// prompt, as scripts/terminal-latency.sh's "full" load does: 64 lines a read, more than the region
// holds, each saved cursor, line and restored cursor. The lines are alike but for their number, as
// that writer's, or lines of mixed output that share nothing with the rows they replace. Frames
// follow one another without waiting, and the paints from the first read on are watched.
class StreamAbovePrompt
{
public:
    // `linesPerRead` below 64 is the "busy" load's stream: a line a read, a key's echo behind it.
    explicit StreamAbovePrompt(bool alike, int linesPerRead = 64)
        : m_alike(alike)
        , m_linesPerRead(linesPerRead)
    {
        const auto &metrics = view.metrics();
        view.resize(static_cast<int>(std::ceil(200 * metrics.cellWidth)),
                    static_cast<int>(std::ceil(60 * metrics.cellHeight)));
        view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
        view.setFrameInterval(std::chrono::milliseconds(0));
        view.show();
        QCoreApplication::processEvents();
        channel.print("\x1b[?25l\x1b[1;56r" + read() + "\x1b[59;1H$ ");
        QCoreApplication::processEvents();
        view.installEventFilter(&paints);
    }

    // Waits for a paint after the first `count` of them.
    void waitForPaintAfter(int count)
    {
        while (paints.paints == count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // The next read of the stream.
    QByteArray read()
    {
        QByteArray lines;
        for (int line = 0; line < m_linesPerRead; ++line, ++m_number) {
            const QByteArray text = m_alike ? (QByteArray::number(m_number) + ' ' + m_words.repeated(3)).first(199)
                                            : m_mixed[m_number % (m_mixed.size() - 1)].chopped(1);
            lines += "\x1b" "7\x1b[56;1H\n" + text + "\x1b" "8";
        }
        return lines;
    }

    PrintedChannel channel;
    TerminalView view{channel};
    PaintWatch paints;

private:
    const QByteArray m_words = "streamed output of a build or an agent, printed while someone types ";
    bool m_alike;
    int m_linesPerRead;
    QList<QByteArray> m_mixed = mixedScreenText().split('\n');
    int m_number = 0;
};

// One frame of that stream, timed from the output to the end of its paint; the counter is the
// part of the view painted a frame. Argument 1: lines alike; 0: mixed lines.
void StreamedFrame200x60(benchmark::State &state)
{
    StreamAbovePrompt stream(state.range(0) != 0);
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray lines = stream.read();
        const int paints = stream.paints.paints;
        state.ResumeTiming();
        stream.channel.print(lines);
        stream.waitForPaintAfter(paints);
        ++frames;
    }
    const QSize size = stream.view.size();
    state.counters["painted_part"] = stream.paints.pixels / (double(size.width()) * size.height()) / std::max(frames, 1);
}
BENCHMARK(StreamedFrame200x60)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// A key typed while that stream runs: from the read that ends with the key's echo, behind a read's
// worth of the stream, to the end of the paint that shows the echo, which comes ahead of the
// streamed rows. They follow with the next frame, outside the timing. Arguments: as above, and
// the lines a read (64, or 1 as the "busy" load writes them). Run it under an X server
// (QT_QPA_PLATFORM=xcb) to count the flush to the server as well.
void EchoBehindStream200x60(benchmark::State &state)
{
    StreamAbovePrompt stream(state.range(0) != 0, static_cast<int>(state.range(1)));
    bool typed = false;
    for (auto _ : state) {
        state.PauseTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&stream.view, &press);
        // The echo types a letter or takes it back, so that the prompt stays as it was.
        typed = !typed;
        const QByteArray output = stream.read() + (typed ? "x" : "\b \b");
        state.ResumeTiming();
        stream.channel.print(output);
        state.PauseTiming();
        stream.waitForPaintAfter(stream.paints.paints);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(EchoBehindStream200x60)->Args({1, 64})->Args({0, 64})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(EchoBehindStream200x60)->Args({1, 1})->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// A program that streams a line at a time with its cursor left in a scrolling region and answers
// each key on the last row, outside it (save the cursor, write there, restore it), as a status
// line or a multiplexer's bar does: scripts/terminal-latency.sh's "bar" load. Timed from the read
// that holds the answer to the end of the paint that shows it, with a few lines of the stream
// waiting for the frame timer meanwhile. Arguments: columns and rows; the time should not grow with
// the view. Run it under an X server (QT_QPA_PLATFORM=xcb) to count the flush to the server too,
// on a screen that holds the whole view.
void BarAnswerBehindStream(benchmark::State &state)
{
    const int columns = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    PrintedChannel channel;
    TerminalView view(channel);
    const auto &metrics = view.metrics();
    view.resize(static_cast<int>(std::ceil(columns * metrics.cellWidth)), static_cast<int>(std::ceil(rows * metrics.cellHeight)));
    view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
    view.setFrameInterval(std::chrono::milliseconds(5));
    view.show();
    QCoreApplication::processEvents();
    const QByteArray region = QByteArray::number(rows - 4);
    channel.print("\x1b[1;" + region + "r\x1b[?25l\x1b[" + region + ";1H");
    const QByteArray words = "streamed output of a build or an agent, printed while someone types ";
    int number = 0;
    auto line = [&] { return "\r\n" + (QByteArray::number(++number) + ' ' + words.repeated(columns / int(words.size()) + 1)).first(columns - 1); };
    for (int i = 0; i < rows; ++i)
        channel.print(line());
    const QByteArray toBar = "\x1b" "7\x1b[" + QByteArray::number(rows) + ";1H";
    // What the window shows of the bar: the view may paint an echo without a paint event. It is
    // looked at now and then only: the server's answer would leave each key's timing a cold cache.
    const int barTop = static_cast<int>(std::floor((rows - 1) * metrics.cellHeight));
    auto shownBar = [&] {
        return view.screen()->grabWindow(view.winId(), 0, barTop, view.width(), view.height() - barTop).toImage();
    };
    bool typed = false;
    int answers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The frame timer has run out: the first line is painted at once, the others wait for it.
        QEventLoop pause;
        QTimer::singleShot(std::chrono::milliseconds(12), &pause, &QEventLoop::quit);
        pause.exec();
        for (int i = 0; i < 4; ++i)
            channel.print(line());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&view, &press);
        typed = !typed;
        const QByteArray answer = toBar + (typed ? QByteArray("key x") : QByteArray("\x1b[2K")) + "\x1b" "8";
        const bool looked = ++answers % 25 == 1;
        const QImage before = looked ? shownBar() : QImage();
        state.ResumeTiming();
        channel.print(answer);
        if (looked) {
            state.PauseTiming();
            const bool shown = shownBar() != before;
            state.ResumeTiming();
            if (!shown) {
                state.SkipWithError("the answer waited for the frame timer");
                break;
            }
        }
    }
}
BENCHMARK(BarAnswerBehindStream)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300);

// The file that `cat` prints: `mebibytes` MiB of `text` in a scratch folder removed afterwards,
// or, to time other terminals on the same bytes (scripts/terminal-peers.sh), in the folder named by
// $MIRELO_TERMINAL_BENCH_FOLDER as `<name>-<mebibytes>.txt`, where it stays.
class OutputFile
{
public:
    OutputFile(benchmark::State &state, const QByteArray &text, const QString &name)
        : m_kept(qEnvironmentVariable("MIRELO_TERMINAL_BENCH_FOLDER"))
    {
        const auto folder = m_kept.isEmpty() ? createUniqueScratchDir(QStringLiteral("mirelo-terminal-bench"))
                                             : std::expected<QString, QString>(m_kept);
        if (!folder) {
            state.SkipWithError(folder.error().toStdString().c_str());
            return;
        }
        m_folder = *folder;
        const int64_t mebibytes = state.range(0);
        m_path = m_folder + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(mebibytes)
                 + QStringLiteral(".txt");
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the output file");
            m_path.clear();
            return;
        }
        for (int64_t i = 0; i < mebibytes; ++i)
            file.write(text.first(1024 * 1024));
    }
    ~OutputFile()
    {
        if (m_kept.isEmpty() && !m_folder.isEmpty())
            removeTreeNoFollow(m_folder);
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const QString &folder() const { return m_folder; }
    const QString &path() const { return m_path; }

private:
    QString m_kept;
    QString m_folder;
    QString m_path;
};

// Runs `cat` of the output file in a view of 200 by 60 cells and measures the bytes per second
// from the start of the program to its exit, and the frames that the view painted.
void CatThroughTheView(benchmark::State &state, const QByteArray &text, const QString &name)
{
    const OutputFile output(state, text, name);
    if (!output.isValid())
        return;
    // Paints are counted where they happen: every Paint event that reaches the view.
    int frames = 0;
    // Only what the view parsed counts: output that never reached it is no work done.
    qint64 parsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProgramTerminal terminal;
        TerminalView view(terminal);
        const auto &metrics = view.metrics();
        view.resize(static_cast<int>(std::ceil(200 * metrics.cellWidth)),
                    static_cast<int>(std::ceil(60 * metrics.cellHeight)));
        view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
        view.show();
        QCoreApplication::processEvents();
        PaintWatch counter;
        view.installEventFilter(&counter);
        QEventLoop loop;
        bool ended = false;
        QObject::connect(&terminal, &ProgramTerminal::exited, [&](std::optional<int>) {
            ended = true;
            loop.quit();
        });
        state.ResumeTiming();
        const auto started = terminal.start({QStringLiteral("/bin/cat"), {QStringLiteral("cat"), output.path()},
                                             {{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}}, output.folder(),
                                             view.windowSize()});
        if (!started) {
            state.SkipWithError(started.error().message.toStdString().c_str());
            break;
        }
        if (!ended)
            loop.exec();
        // The last frame is part of the work.
        view.repaint();
        state.PauseTiming();
        frames += counter.paints;
        parsed += terminal.outputBytes();
        view.removeEventFilter(&counter);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(parsed);
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

// Arguments: MiB of output; 64 is the measure, 4 a quick look.
void CatPlainText(benchmark::State &state)
{
    CatThroughTheView(state, plainScreenText(), QStringLiteral("plain"));
}
BENCHMARK(CatPlainText)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void CatMixedText(benchmark::State &state)
{
    CatThroughTheView(state, mixedScreenText(), QStringLiteral("mixed"));
}
BENCHMARK(CatMixedText)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What a pseudo-terminal hands over when its reader does nothing else: `cat` of the same file on
// a terminal of 200 by 60 cells, read in pieces of 64 KiB and dropped. The views above are held
// to a share of this rate.
void CatThroughABareReader(benchmark::State &state, const QByteArray &text, const QString &name)
{
    const OutputFile output(state, text, name);
    if (!output.isValid())
        return;
    const QByteArray path = output.path().toLocal8Bit();
    char cat[] = "cat";
    char *const arguments[] = {cat, const_cast<char *>(path.constData()), nullptr};
    char language[] = "LANG=C.UTF-8";
    char *const environment[] = {language, nullptr};
    qint64 read = 0;
    for (auto _ : state) {
        int master = -1;
        struct winsize size {};
        size.ws_col = 200;
        size.ws_row = 60;
        const pid_t child = pty_spawn("/bin/cat", arguments, environment, "/", size, &master);
        if (child < 0) {
            state.SkipWithError(std::strerror(errno));
            break;
        }
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t count = ::read(master, buffer.data(), buffer.size());
            if (count > 0)
                read += count;
            else if (count < 0 && errno == EINTR)
                continue;
            else if (count < 0 && errno == EAGAIN) {
                pollfd readable{master, POLLIN, 0};
                ::poll(&readable, 1, -1);
            } else
                break; // EIO: cat has ended and closed the terminal
        }
        ::close(master);
        ::waitpid(child, nullptr, 0);
    }
    state.SetBytesProcessed(read);
}

void CatPlainTextBare(benchmark::State &state)
{
    CatThroughABareReader(state, plainScreenText(), QStringLiteral("plain"));
}
BENCHMARK(CatPlainTextBare)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void CatMixedTextBare(benchmark::State &state)
{
    CatThroughABareReader(state, mixedScreenText(), QStringLiteral("mixed"));
}
BENCHMARK(CatMixedTextBare)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A typed key to its echo on screen: the key goes through the view to `cat` on a pseudo-terminal,
// whose line discipline echoes it, and the time ends when the paint that shows the echo is done.
// Arguments: columns and rows; the time should not grow with the view.
void KeystrokeToPaintedEcho(benchmark::State &state)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    const auto &metrics = view.metrics();
    view.resize(static_cast<int>(std::ceil(state.range(0) * metrics.cellWidth)),
                static_cast<int>(std::ceil(state.range(1) * metrics.cellHeight)));
    view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
    view.show();
    QCoreApplication::processEvents();
    const auto started = terminal.start({QStringLiteral("/bin/cat"), {QStringLiteral("cat")},
                                         {{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}}, QDir::tempPath(),
                                         view.windowSize()});
    if (!started) {
        state.SkipWithError(started.error().message.toStdString().c_str());
        return;
    }
    // The first row, where the echoes go, as the window shows it.
    auto shownRow = [&] {
        return view.screen()->grabWindow(view.winId(), 0, 0, view.width(), static_cast<int>(std::ceil(metrics.cellHeight))).toImage();
    };
    int keys = 0;
    QImage before = shownRow();
    for (auto _ : state) {
        const qint64 output = terminal.outputBytes();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&view, &press);
        QCoreApplication::sendEvent(&view, &release);
        // The echo is painted with the read that brings it, before the event loop goes on.
        while (terminal.outputBytes() <= output)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        const QImage shown = shownRow();
        if (shown == before) {
            state.SkipWithError("the echo waited for the frame timer");
            break;
        }
        before = shown;
        if (++keys % 40 == 0) {
            QKeyEvent kill(QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier, QStringLiteral("\x15"));
            QCoreApplication::sendEvent(&view, &kill);
        }
        // A person types slower than the display refreshes: the next key finds the view idle,
        // its frame timer run out.
        QEventLoop pause;
        QTimer::singleShot(std::chrono::milliseconds(25), &pause, &QEventLoop::quit);
        pause.exec();
        state.ResumeTiming();
    }
}
BENCHMARK(KeystrokeToPaintedEcho)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

// The main thread's part of a typed key up to the bytes handed to the program: the shortcut
// override, the key press and the view's encoding and bookkeeping. The program answers once it has
// the bytes, so what the view does after the write overlaps the program's work; each key finds the
// last one's echo printed and the prompt's row as wide as the terminal.
void KeyPressToWrite(benchmark::State &state)
{
    struct TimedChannel : PrintedChannel
    {
        std::chrono::steady_clock::time_point wroteAt;
        void write(const QByteArray &bytes) override
        {
            wroteAt = std::chrono::steady_clock::now();
            PrintedChannel::write(bytes);
        }
    } channel;
    TerminalView view(channel);
    const auto &metrics = view.metrics();
    view.resize(static_cast<int>(std::ceil(state.range(0) * metrics.cellWidth)),
                static_cast<int>(std::ceil(state.range(1) * metrics.cellHeight)));
    view.show();
    QCoreApplication::processEvents();
    channel.print(QByteArray(static_cast<qsizetype>(state.range(0)) - 2, '=') + "\r\n$ ");
    QCoreApplication::processEvents();
    int keys = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        const auto sent = std::chrono::steady_clock::now();
        QCoreApplication::sendEvent(&view, &press);
        state.SetIterationTime(std::chrono::duration<double>(channel.wroteAt - sent).count());
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&view, &release);
        channel.print(++keys % 40 == 0 ? QByteArray("\r\x1b[K$ ") : QByteArray("a"));
        QCoreApplication::processEvents();
    }
    channel.written.clear();
}
BENCHMARK(KeyPressToWrite)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

} // namespace
