#include "search/DoubleShift.h"

#include "search/KeyMonitor.h"
#include "shell/WindowChrome.h"

#include <QKeyEvent>

namespace {

// The modifier a key is, none for other keys; Caps Lock and Num Lock change no modifier that Qt
// reports, yet they are modifier keys all the same.
std::optional<Qt::KeyboardModifiers> modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return Qt::MetaModifier;
    case Qt::Key_AltGr: return Qt::GroupSwitchModifier;
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return Qt::NoModifier;
    default: return std::nullopt;
    }
}

constexpr Qt::KeyboardModifiers heldModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;

} // namespace

DoubleShift::DoubleShift(Clock clock)
    : m_clock(std::move(clock))
{
}

DoubleShift::~DoubleShift() = default;

void DoubleShift::start(std::function<void()> action)
{
    if (m_monitor)
        return;
    m_monitor = std::make_unique<KeyMonitor>([this, action = std::move(action)](QKeyEvent &event) {
        if (handle(event) && mainWindowTakesKeys())
            action();
        return false;
    });
}

bool DoubleShift::handle(const QKeyEvent &event)
{
    const std::optional<Qt::KeyboardModifiers> modifier = modifierOfKey(event.key());
    if (event.type() == QEvent::ShortcutOverride || (!modifier && event.type() != QEvent::KeyPress))
        return false;
    if (!modifier)
        return handle(true, {}, m_clock());
    // Held modifiers repeat on some desktops; a repeat changes nothing.
    if (event.isAutoRepeat())
        return false;
    // Platforms differ on whether a modifier's own event carries it; what counts is the state after.
    Qt::KeyboardModifiers flags = event.modifiers() & heldModifiers;
    if (event.type() == QEvent::KeyPress)
        flags |= *modifier;
    else
        flags &= ~*modifier;
    return handle(false, flags, m_clock());
}

bool DoubleShift::handle(bool keyDown, Qt::KeyboardModifiers flags, std::chrono::steady_clock::time_point now)
{
    if (keyDown) {
        m_spoiled = true;
        m_lastRelease.reset();
        return false;
    }
    if (flags == Qt::NoModifier && m_shiftDown) {
        m_shiftDown = false;
        if (m_spoiled)
            return false;
        if (m_lastRelease && now - *m_lastRelease < pairWindow) {
            m_lastRelease.reset();
            return true;
        }
        m_lastRelease = now;
        return false;
    }
    if (flags == Qt::ShiftModifier && !m_shiftDown) {
        m_shiftDown = true;
        m_spoiled = false;
        return false;
    }
    m_spoiled = true;
    m_shiftDown = flags.testFlag(Qt::ShiftModifier);
    return false;
}
