// Shift pressed and released twice in quick succession, with no other key in between: the gesture
// that opens search everywhere and closes it again. The detector watches every key of the
// application and never consumes one.
#pragma once

#include <Qt>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class KeyMonitor;
class QKeyEvent;

class DoubleShift
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The second release must come less than this after the first.
    static constexpr std::chrono::milliseconds pairWindow{350};

    explicit DoubleShift(Clock clock = &std::chrono::steady_clock::now);
    ~DoubleShift();

    // From now on a double Shift runs `action`, while the main window is active without a sheet.
    // Only the first call watches the keys; later calls change nothing.
    void start(std::function<void()> action);

    // Advances the gesture by one event: a key press (`keyDown`), or a change of the modifiers held,
    // which are then `flags`. True when this event completed a double Shift.
    bool handle(bool keyDown, Qt::KeyboardModifiers flags, std::chrono::steady_clock::time_point now);
    // The same for a key event of the application, at the clock's time.
    bool handle(const QKeyEvent &event);

private:
    Clock m_clock;
    std::unique_ptr<KeyMonitor> m_monitor;
    std::optional<std::chrono::steady_clock::time_point> m_lastRelease;
    bool m_shiftDown = false;
    bool m_spoiled = false;
};
