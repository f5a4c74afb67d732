#pragma once

#include "terminal/views/XcbTypedKeys.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>

class QKeyEvent;
class QSocketNotifier;
class TerminalView;

// Under X11, hands a typed character to the terminal view that has the keyboard as soon as the
// server sends the key, before Qt's delivery of it. Qt reads the server on a thread of its own
// and wakes the main thread after, and then delivers the key through its layers, which together
// take about as long as the program takes to answer: a connection of this class's own wakes the
// main thread itself, the program answers while Qt delivers the key, and the view lets that key
// pass. Only keys that Qt would deliver to the view unchanged are written ahead (XcbTypedKeys);
// after any other key, and after the focus moved, a key goes the whole way first, because Qt's
// input method may hold part of a sequence then.
class KeyWriteAhead : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // The application's, made with the first view that takes the keyboard; none where the
    // platform is not X11, the server cannot be reached a second time, or an input method other
    // than compose sequences reads the keys.
    static KeyWriteAhead *forApplication();
    ~KeyWriteAhead() override;

    // `view` has the keyboard now: nothing is written ahead until Qt has delivered one key to it.
    void setTarget(TerminalView *view);
    // `view` lost the keyboard.
    void dropTarget(TerminalView *view);
    // Qt delivered a key to the view that was not written ahead: its input method holds nothing.
    void keyDelivered(const QKeyEvent &event);

    // Sees Qt's copy of each key, and changes of the keyboard map.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    explicit KeyWriteAhead(xcb_connection_t *connection);

    void readConnection();
    // Either connection's copy of a key press; the first one decides.
    void pressed(const xcb_key_press_event_t &press);
    void watch(uint32_t window);

    xcb_connection_t *m_connection; // this class's own
    QSocketNotifier *m_notifier = nullptr;
    XcbTypedKeys m_keys;
    QPointer<TerminalView> m_target;
    uint32_t m_watched = 0; // the window whose keys the connection hears
    bool m_inputMethodIdle = false;
    // The last key presses seen, by their time and key code.
    std::deque<std::pair<uint32_t, uint8_t>> m_seen;
};
