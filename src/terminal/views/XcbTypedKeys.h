#pragma once

#include <QString>

#include <cstdint>
#include <memory>

struct xcb_connection_t;
struct xcb_key_press_event_t;

// The character that an X key press types, read from the X server's event itself with the
// server's own keyboard map, for keys that type text and nothing else: no Control, Alt, Super,
// Hyper or AltGr held, no keypad key, no key that begins a compose sequence; the others read as
// a modifier or as some other key.
class XcbTypedKeys
{
public:
    struct Key
    {
        enum class Kind { Other, Modifier, Text };
        Kind kind = Kind::Other;
        QString text; // for Text: one printable character
        bool shift = false;
        uint32_t keysym = 0;
    };

    // Reads nothing until `connection` has a keyboard map to read; `composeLocale` names the
    // compose sequences that input in that locale knows.
    XcbTypedKeys(xcb_connection_t *connection, const QByteArray &composeLocale);
    ~XcbTypedKeys();
    XcbTypedKeys(const XcbTypedKeys &) = delete;
    XcbTypedKeys &operator=(const XcbTypedKeys &) = delete;

    // Reads the server's keyboard map, unless it was read since it last changed; false when it
    // cannot be read.
    bool loadMap();
    // A key whose character cannot be told reads as Other.
    Key read(const xcb_key_press_event_t &event);
    // The server's keyboard map changed: it is read again before the next key.
    void keyboardChanged();
    // Whether `event` (any event from the server) says the keyboard map changed.
    bool isKeyboardChange(uint8_t responseType, uint8_t xkbType) const;

    // Whether a key with this keysym only changes modifiers (Shift, Control, the locks...).
    static bool isModifier(uint32_t keysym);

private:
    struct Xkb;

    xcb_connection_t *m_connection;
    QByteArray m_composeLocale;
    std::unique_ptr<Xkb> m_xkb;
    bool m_mapFailed = false;
    uint8_t m_xkbFirstEvent = 0;
};
