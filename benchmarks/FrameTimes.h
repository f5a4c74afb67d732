// Frame times of the view benchmarks, in milliseconds: a percentile, and the counters every frame
// benchmark reports.
#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

inline double slowest(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// One frame of a shown widget as the application's own loop makes it: the events waiting, and with them
// Qt's paint of what they changed. A paint of the whole widget on top (render, repaint) would draw the
// frame twice, and count work that no person waits for.
inline void nextFrame()
{
    QCoreApplication::processEvents();
    // A layout and a paint asked for by the events just handled belong to this frame too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Counts a widget's paints (or, watching the application, any widget's), so that a frame which drew
// nothing is not taken for a quick one.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QObject *watched) { watched->installEventFilter(this); }
    int take() { return std::exchange(m_paints, 0); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    int m_paints = 0;
};

// How many frames, the 95th percentile and the slowest.
inline void reportFrames(benchmark::State &state, const std::vector<double> &frames)
{
    state.counters["frames"] = double(frames.size());
    state.counters["p95 frame ms"] = percentile(frames, 0.95);
    state.counters["max frame ms"] = slowest(frames);
}
