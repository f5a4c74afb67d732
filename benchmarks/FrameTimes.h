// Frame times of the view benchmarks, in milliseconds: a percentile, the paints of a widget, and the
// counters every frame benchmark reports.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QWidget>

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
    // A paint asked for by the events just handled belongs to this frame too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Counts the paints of a widget and of the widgets inside it, so that a frame which drew nothing is
// not taken for a quick one, nor one that drew a widget twice for a slow one. A widget that draws
// nothing of its own, as a scroll area's view around its content, is given no paint.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget)
        : m_widget(widget)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // The most paints any one of the widgets had since the last call.
    int take()
    {
        int most = 0;
        for (const int paints : std::as_const(m_paints))
            most = std::max(most, paints);
        m_paints.clear();
        return most;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_widget || m_widget->isAncestorOf(widget))
                ++m_paints[widget];
        }
        return false;
    }

private:
    QWidget *m_widget;
    QHash<QWidget *, int> m_paints;
};

// How many frames, the 95th percentile and the slowest.
inline void reportFrames(benchmark::State &state, const std::vector<double> &frames)
{
    state.counters["frames"] = double(frames.size());
    state.counters["p95 frame ms"] = percentile(frames, 0.95);
    state.counters["max frame ms"] = slowest(frames);
}
