#pragma once

#include <QObject>
#include <QRegion>
#include <QTimer>

class QWidget;
struct xcb_connection_t;

// Takes, after a widget's paint, the wait that its next paint would otherwise begin with. Under
// X11 a window's backing store shares its pixels with the X server, and a paint over pixels
// handed to the server waits for the server to have taken them: a round trip, which an echo
// would pay between its output and its pixels. Once the event loop is free again after a paint,
// the settler begins and ends an empty paint of the backing store over what was painted, which
// takes that wait then, while nothing is waiting to be shown.
class BackingStoreSettler : public QObject
{
    Q_OBJECT

public:
    // Settles only where the backing store is shared with the window server: under X11, unless
    // told otherwise.
    explicit BackingStoreSettler(QWidget &widget, bool sharedWithServer = isSharedWithServer());

    // `region` of the widget was painted; the settling follows on the next turn of the event loop.
    void painted(const QRegion &region);
    // Sends what was painted to the window server now. Under X11, Qt writes its requests out once
    // its event loop is about to wait, which output that never pauses keeps it from: an echo's
    // pixels would wait there for the next frame's settling.
    void sendNow();

    static bool isSharedWithServer();

private:
    void settle();

    QWidget &m_widget;
    bool m_enabled;
    xcb_connection_t *m_connection = nullptr; // under X11 only
    QRegion m_unsettled; // in the widget's coordinates
    QTimer m_settleTimer;
};
