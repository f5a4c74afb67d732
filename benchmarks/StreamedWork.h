// What the benchmarks of streamed work share: the processor time this process has used, a wait on
// the event loop that sleeps between its events, and the pieces of a streamed answer.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include <sys/resource.h>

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
