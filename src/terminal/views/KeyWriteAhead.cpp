/*
 * Two copies of a key press can arrive, one on a private X connection and one through Qt's native
 * event filter, and both end in pressed(), where the first decides and the second is dropped. A
 * text key then goes to the target view only while m_inputMethodIdle is set. A press that is no
 * modifier clears that flag; keyDelivered() sets it again, as does a writeAhead() that returns
 * true. setTarget() and dropTarget() clear it too, and move the connection's key selection to the
 * new window or to none.
 */
#include "terminal/views/KeyWriteAhead.h"

#include "terminal/views/TerminalView.h"
#include "terminal/views/X11DisplayName.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A copy that trails its twin by this many newer presses would count as a new key.
constexpr size_t kSeenPresses = 16;

// Qt's input methods other than compose sequences read the keys before the view does.
bool keysGoStraightToViews()
{
    // Unset and empty variables pass. The value is compared whole, so a list such as
    // "compose;ibus" matches neither name and turns writing ahead off.
    for (const char *variable : {"QT_IM_MODULES", "QT_IM_MODULE"}) {
        const QByteArray module = qgetenv(variable);
        if (!module.isEmpty() && module != "compose" && module != "none")
            return false;
    }
    return true;
}

// The locale whose compose sequences Qt's input method knows, found as it finds it.
QByteArray composeLocale()
{
    // The order is the locale precedence: LC_ALL overrides LC_CTYPE, which overrides LANG. An
    // empty variable counts as unset.
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray locale = qgetenv(variable);
        if (!locale.isEmpty())
            return locale;
    }
    return "C";
}

// Owned here without a parent; the handler connected in forApplication() deletes it.
KeyWriteAhead *application = nullptr;

} // namespace

KeyWriteAhead *KeyWriteAhead::forApplication()
{
    // Set before the checks below, so a failure is remembered as well: later calls return null
    // without connecting again.
    static bool looked = false;
    if (looked)
        return application;
    looked = true;
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !keysGoStraightToViews())
        return nullptr;
    xcb_connection_t *own = xcb_connect(x11DisplayName(*x11).constData(), nullptr);
    // xcb_connect returns an object even when it fails, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(own)) {
        xcb_disconnect(own);
        return nullptr;
    }
    application = new KeyWriteAhead(own);
    qApp->installNativeEventFilter(application);
    // Clearing both variables lets an application made later in the same process look afresh.
    QObject::connect(qApp, &QObject::destroyed, [] {
        delete std::exchange(application, nullptr);
        looked = false;
    });
    return application;
}

KeyWriteAhead::KeyWriteAhead(xcb_connection_t *connection)
    : m_connection(connection)
    , m_notifier(new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this))
    , m_keys(connection, composeLocale())
{
    connect(m_notifier, &QSocketNotifier::activated, this, &KeyWriteAhead::readConnection);
}

KeyWriteAhead::~KeyWriteAhead()
{
    // Goes before the disconnect, which closes the descriptor it watches; as a child it would
    // otherwise be deleted only after that.
    delete m_notifier;
    xcb_disconnect(m_connection);
}

void KeyWriteAhead::setTarget(TerminalView *view)
{
    m_target = view;
    m_inputMethodIdle = false;
    // Read now rather than on the way of the first key.
    m_keys.loadMap();
    // Keys are selected on the top-level window, the one pressed() compares with press.event.
    watch(view->window()->winId());
}

void KeyWriteAhead::dropTarget(TerminalView *view)
{
    // When focus passes between views, the new one may already be the target: a late call for the
    // old one must not clear it.
    if (m_target != view)
        return;
    m_target = nullptr;
    m_inputMethodIdle = false;
    watch(0);
}

void KeyWriteAhead::watch(uint32_t window)
{
    if (window == m_watched)
        return;
    // X keeps an event mask for each client, so this changes only what this connection hears and
    // leaves Qt's selection as it is.
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    const uint32_t keys = XCB_EVENT_MASK_KEY_PRESS;
    if (m_watched)
        xcb_change_window_attributes(m_connection, m_watched, XCB_CW_EVENT_MASK, &none);
    if (window)
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &keys);
    m_watched = window;
    // Requests wait in xcb's buffer until flushed, and no event loop flushes this connection.
    xcb_flush(m_connection);
}

void KeyWriteAhead::keyDelivered(const QKeyEvent &event)
{
    // Qt's compose sequences pass on a key only once no sequence is held, but a modifier passes
    // through a sequence.
    if (!XcbTypedKeys::isModifier(event.nativeVirtualKey()))
        m_inputMethodIdle = true;
}

void KeyWriteAhead::readConnection()
{
    // Polling may read several events off the socket at once. Those left in xcb's queue would not
    // wake the notifier, so the queue is emptied here.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            pressed(*reinterpret_cast<const xcb_key_press_event_t *>(event));
        free(event);
    }
    // A closed descriptor stays readable: a notifier left on would fire again and again.
    if (xcb_connection_has_error(m_connection)) {
        // The server went away, or closed this connection: Qt's copies of the keys still come.
        m_notifier->setEnabled(false);
        m_watched = 0;
    }
}

bool KeyWriteAhead::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
        pressed(*static_cast<const xcb_key_press_event_t *>(message));
    else if (m_keys.isKeyboardChange(event->response_type, event->pad0))
        m_keys.keyboardChanged();
    // False for every event, so Qt still handles its copy.
    return false;
}

void KeyWriteAhead::pressed(const xcb_key_press_event_t &press)
{
    const std::pair seen(press.time, press.detail);
    // The pair of time and key code marks one press: a second copy with the same pair stops here,
    // while a repeat of the key with a later time goes on.
    if (std::find(m_seen.begin(), m_seen.end(), seen) != m_seen.end())
        return;
    m_seen.push_back(seen);
    if (m_seen.size() > kSeenPresses)
        m_seen.pop_front();

    const XcbTypedKeys::Key key = m_keys.read(press);
    // Returns before the flag is touched, so pressing Shift between two letters does not hold up
    // the second.
    if (key.kind == XcbTypedKeys::Key::Kind::Modifier)
        return;
    // Cleared before the checks, so each return below makes the next key wait for Qt's delivery of
    // one.
    const bool idle = std::exchange(m_inputMethodIdle, false);
    TerminalView *view = m_target;
    if (key.kind != XcbTypedKeys::Key::Kind::Text || !idle || !view || QApplication::activePopupWidget())
        return;
    const QWindow *window = view->window()->windowHandle();
    if (!window || window->winId() != press.event || QGuiApplication::focusWindow() != window)
        return;
    const char32_t first = key.text.toUcs4().value(0);
    // Qt names a letter key by its capital: "a" (0x61) becomes 0x41, Qt::Key_A. Characters past
    // 0xffff keep their own value.
    const int qtKey = first < 0x10000 ? QChar::toUpper(first) : static_cast<int>(first);
    QKeyEvent typed(QEvent::KeyPress, qtKey, key.shift ? Qt::ShiftModifier : Qt::NoModifier, press.detail, key.keysym,
                    press.state, key.text);
    typed.setTimestamp(press.time);
    // The view lets Qt's delivery of this key pass; a key that goes ahead leaves the input method as it was.
    m_inputMethodIdle = view->writeAhead(typed);
}

#include "moc_KeyWriteAhead.cpp"
