#include "terminal/views/XcbTypedKeys.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

template <typename T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *object) const { Free(object); }
};

template <typename T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

// The core event's state: eight modifier bits, then the group in bits 13 and 14.
constexpr uint16_t kShiftMask = XCB_MOD_MASK_SHIFT;
constexpr uint16_t kModifierBits = 0xff;
constexpr int kGroupShift = 13;
// The keyboard extension's events that say its map changed.
constexpr uint8_t kNewKeyboardNotify = 0;
constexpr uint8_t kMapNotify = 1;

bool isKeypad(xkb_keysym_t keysym)
{
    return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal;
}

bool isPrintable(char32_t codePoint)
{
    return codePoint >= 0x20 && codePoint != 0x7f && !(codePoint >= 0x80 && codePoint < 0xa0);
}

} // namespace

struct XcbTypedKeys::Xkb
{
    Owned<xkb_context, xkb_context_unref> context;
    Owned<xkb_keymap, xkb_keymap_unref> keymap;
    Owned<xkb_state, xkb_state_unref> state;
    Owned<xkb_compose_table, xkb_compose_table_unref> composeTable; // none for a locale without sequences
    Owned<xkb_compose_state, xkb_compose_state_unref> compose;
    // The modifiers that make a key more than its character, as masks of the map's real modifiers.
    xkb_mod_mask_t commandMods = 0;
};

XcbTypedKeys::XcbTypedKeys(xcb_connection_t *connection, const QByteArray &composeLocale)
    : m_connection(connection)
    , m_composeLocale(composeLocale)
{
}

XcbTypedKeys::~XcbTypedKeys() = default;

bool XcbTypedKeys::isModifier(uint32_t keysym)
{
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R)
           || (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Last_Group_Lock) || keysym == XKB_KEY_Mode_switch
           || keysym == XKB_KEY_Num_Lock;
}

bool XcbTypedKeys::isKeyboardChange(uint8_t responseType, uint8_t xkbType) const
{
    const uint8_t type = responseType & 0x7f;
    if (type == XCB_MAPPING_NOTIFY)
        return true;
    return m_xkbFirstEvent && type == m_xkbFirstEvent
           && (xkbType == kNewKeyboardNotify || xkbType == kMapNotify);
}

void XcbTypedKeys::keyboardChanged()
{
    m_xkb.reset();
    m_mapFailed = false;
}

bool XcbTypedKeys::loadMap()
{
    if (m_xkb)
        return true;
    if (m_mapFailed)
        return false;
    m_mapFailed = true; // until it is read
    // On this connection the extension makes a key's state carry its group, and tells the number
    // of its first event, which Qt's connection sees the map's changes by.
    if (!m_xkbFirstEvent
        && !xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &m_xkbFirstEvent,
                                        nullptr))
        return false;
    auto xkb = std::make_unique<Xkb>();
    xkb->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!xkb->context)
        return false;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(m_connection);
    if (device < 0)
        return false;
    xkb->keymap.reset(xkb_x11_keymap_new_from_device(xkb->context.get(), m_connection, device,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!xkb->keymap)
        return false;
    xkb->state.reset(xkb_state_new(xkb->keymap.get()));
    if (!xkb->state)
        return false;
    // The map's names of the modifiers that make a shortcut of a key, found as the real modifiers
    // that its Control, Alt, Meta, Super, Hyper and AltGr keys set.
    for (const char *name : {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT, XKB_MOD_NAME_LOGO, "Mod3", "Mod5", "Alt", "Meta",
                             "Super", "Hyper", "LevelThree"}) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(xkb->keymap.get(), name);
        if (index == XKB_MOD_INVALID)
            continue;
        for (xkb_mod_index_t real = 0; real < 8; ++real) {
            xkb_state_update_mask(xkb->state.get(), 1u << real, 0, 0, 0, 0, 0);
            if (xkb_state_mod_index_is_active(xkb->state.get(), index, XKB_STATE_MODS_EFFECTIVE) > 0)
                xkb->commandMods |= 1u << real;
        }
    }
    xkb->commandMods &= ~(xkb_mod_mask_t{kShiftMask} | XCB_MOD_MASK_LOCK);
    xkb->composeTable.reset(xkb_compose_table_new_from_locale(xkb->context.get(), m_composeLocale.constData(),
                                                              XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (xkb->composeTable)
        xkb->compose.reset(xkb_compose_state_new(xkb->composeTable.get(), XKB_COMPOSE_STATE_NO_FLAGS));
    m_xkb = std::move(xkb);
    m_mapFailed = false;
    return true;
}

XcbTypedKeys::Key XcbTypedKeys::read(const xcb_key_press_event_t &event)
{
    if (!loadMap())
        return {};
    xkb_state *state = m_xkb->state.get();
    const xkb_mod_mask_t mods = event.state & kModifierBits;
    xkb_state_update_mask(state, mods, 0, 0, 0, 0, (event.state >> kGroupShift) & 3);
    Key key;
    key.keysym = xkb_state_key_get_one_sym(state, event.detail);
    if (isModifier(key.keysym)) {
        key.kind = Key::Kind::Modifier;
        return key;
    }
    if (key.keysym == XKB_KEY_NoSymbol || isKeypad(key.keysym) || (mods & m_xkb->commandMods))
        return key;
    const char32_t codePoint = xkb_state_key_get_utf32(state, event.detail);
    if (!isPrintable(codePoint))
        return key;
    // A key that begins a compose sequence types nothing by itself.
    if (xkb_compose_state *compose = m_xkb->compose.get()) {
        xkb_compose_state_reset(compose);
        if (xkb_compose_state_feed(compose, key.keysym) == XKB_COMPOSE_FEED_ACCEPTED
            && xkb_compose_state_get_status(compose) != XKB_COMPOSE_NOTHING)
            return key;
    }
    key.kind = Key::Kind::Text;
    key.text = QString::fromUcs4(&codePoint, 1);
    key.shift = (event.state & kShiftMask) != 0;
    return key;
}
