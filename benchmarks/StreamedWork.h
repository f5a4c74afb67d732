// What the benchmarks of streamed work share: the processor time this process has used, a wait on
// the event loop that sleeps between its events, the pieces of a streamed answer, and one long
// answer streamed at a fast model's pace.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <sys/resource.h>
#include <time.h>

inline double processorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Turns the event loop, asleep between events, until `done` holds.
inline void spinUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    if (!done())
        loop.exec();
}

// One piece of a streamed answer: a few words, now and then a line break, a list item or code.
inline QString streamedPiece(int i)
{
    switch (i % 12) {
    case 5: return QStringLiteral("\n\n- item %1 of the list, ").arg(i);
    case 9: return QStringLiteral("\n```\nint v%1 = load();\n```\n").arg(i);
    default: return QStringLiteral("the loader reads `items[%1]` first, ").arg(i);
    }
}

// The processor time the calling thread has used.
inline double threadProcessorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What an answer streamed at 50 pieces a second cost: the share of a core over the whole answer
// and over its last fifth, where it is longest, and the most processor time the main thread spent
// from one piece to the next, which holds the piece's layout and paint: over 16 ms, a frame was late.
struct StreamedAnswerCost
{
    double share = 0;
    double lastFifthShare = 0;
    double longestPieceMs = 0;
    int pieces = 0;
};

// Streams pieces into `append` at 50 a second until the answer holds `characters`.
inline StreamedAnswerCost streamAnswer(const std::function<void(const QString &piece)> &append,
                                       qsizetype characters = 50'000)
{
    StreamedAnswerCost cost;
    qsizetype length = 0;
    QEventLoop loop;
    QTimer pieces;
    pieces.setTimerType(Qt::PreciseTimer);
    pieces.setInterval(20);
    QElapsedTimer wall;
    double lastFifthBefore = 0;
    qint64 lastFifthStart = 0;
    double pieceBefore = 0;
    QObject::connect(&pieces, &QTimer::timeout, &loop, [&] {
        const double now = threadProcessorSeconds();
        if (cost.pieces > 0)
            cost.longestPieceMs = std::max(cost.longestPieceMs, (now - pieceBefore) * 1e3);
        pieceBefore = now;
        if (lastFifthStart == 0 && length >= characters * 4 / 5) {
            lastFifthStart = wall.nsecsElapsed();
            lastFifthBefore = processorSeconds();
        }
        const QString piece = streamedPiece(cost.pieces++);
        length += piece.size();
        append(piece);
        if (length >= characters)
            loop.quit();
    });
    wall.start();
    const double before = processorSeconds();
    pieces.start();
    loop.exec();
    QCoreApplication::processEvents();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    cost.share = (processorSeconds() - before) / seconds;
    cost.lastFifthShare = (processorSeconds() - lastFifthBefore) / (seconds - double(lastFifthStart) / 1e9);
    return cost;
}
