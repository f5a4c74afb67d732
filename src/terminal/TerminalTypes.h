#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// Status codes of the emulation layer. Callers rely on them: NoValue means "nothing there"
// (no selection, a gesture that selects nothing), InvalidValue an unknown mode.
enum class VtStatus : int {
    Success = 0,
    OutOfMemory = -1,
    InvalidValue = -2,
    OutOfSpace = -3,
    NoValue = -4,
};

struct TerminalRgb
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const TerminalRgb &) const = default;
};

// How a line of the screen shows: a double-width line (DECDWL), the top or the bottom half of a
// line twice as wide and twice as tall (DECDHL), or a plain one. A doubled line holds half the
// columns, each of its cells drawn two cells wide.
enum class LineSize : uint8_t { Single = 0, DoubleWidth = 1, DoubleTop = 2, DoubleBottom = 3 };

// The answer to a program's size questions: grid and cell size in pixels.
struct TerminalSizeReport
{
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint32_t cellWidth = 0;
    uint32_t cellHeight = 0;
    bool operator==(const TerminalSizeReport &) const = default;
};

// A cell of the scrollback or the screen that stays put while output scrolls it: `line` counts
// every line the terminal ever had, from the oldest.
struct GridRef
{
    int64_t line = 0;
    int column = 0;
    auto operator<=>(const GridRef &) const = default;
};

struct TerminalSelection
{
    GridRef start;
    GridRef end;
    bool rectangle = false;
    bool operator==(const TerminalSelection &) const = default;

    GridRef first() const { return std::min(start, end); }
    GridRef last() const { return std::max(start, end); }
};

// Cell style flags, as the view reads them.
namespace CellFlag {
constexpr uint16_t Bold = 1 << 0;
constexpr uint16_t Italic = 1 << 1;
constexpr uint16_t Faint = 1 << 2;
constexpr uint16_t Blink = 1 << 3;
constexpr uint16_t Inverse = 1 << 4;
constexpr uint16_t Invisible = 1 << 5;
constexpr uint16_t Strikethrough = 1 << 6;
constexpr uint16_t Overline = 1 << 7;
constexpr int UnderlineShift = 8;
constexpr uint16_t UnderlineMask = 0x7 << UnderlineShift;
constexpr uint16_t underline(int kind) { return static_cast<uint16_t>((kind & 0x7) << UnderlineShift); }
constexpr int underlineKind(uint16_t flags) { return (flags & UnderlineMask) >> UnderlineShift; }
} // namespace CellFlag

enum class CursorStyle : uint32_t { Bar = 0, Block = 1, Underline = 2, HollowBlock = 3 };

// Modifier bits of keys and mouse events.
namespace KeyMod {
constexpr uint16_t Shift = 1;
constexpr uint16_t Control = 2;
constexpr uint16_t Alt = 4;
constexpr uint16_t Super = 8;
constexpr uint16_t CapsLock = 16;
constexpr uint16_t NumLock = 32;
} // namespace KeyMod

enum class TerminalKey : uint16_t {
    Unidentified = 0,
    // Keys that type a character: the encoder reads `text` and `unshifted`.
    Character,
    Enter, Tab, Backspace, Escape, Space,
    Insert, Delete, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadDecimal, KeypadDivide, KeypadMultiply, KeypadMinus, KeypadPlus, KeypadEnter, KeypadEqual,
    ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight, CapsLock,
};

enum class KeyAction : uint8_t { Release = 0, Press = 1, Repeat = 2 };

struct TerminalKeyEvent
{
    TerminalKey key = TerminalKey::Unidentified;
    KeyAction action = KeyAction::Press;
    uint16_t mods = 0;
    uint16_t consumedMods = 0;
    QString text;
    char32_t unshifted = 0;
};

enum class MouseAction : uint8_t { Press = 0, Release = 1, Motion = 2 };
enum class MouseButton : uint8_t { Left = 1, Right = 2, Middle = 3, WheelUp = 4, WheelDown = 5 };

struct TerminalMouseEvent
{
    MouseAction action = MouseAction::Motion;
    std::optional<MouseButton> button;
    uint16_t mods = 0;
    QPointF position; // pixels from the top left corner
};

// The mouse encoder's view of the screen, in pixels.
struct MouseGeometry
{
    uint32_t screenWidth = 0;
    uint32_t screenHeight = 0;
    uint32_t cellWidth = 0;
    uint32_t cellHeight = 0;
};

// Rows [top, bottom] of the whole width moved up by `count` (down when negative): the rows that
// moved keep what they showed, and only the rows scrolled in are new.
struct RowScroll
{
    int top = 0;
    int bottom = 0;
    int count = 0;

    bool sameRows(const RowScroll &other) const { return top == other.top && bottom == other.bottom; }
    // Whether `row` holds, after the scroll, a row that was inside the rows before it.
    bool keeps(int row) const { return row >= top && row <= bottom && row + count >= top && row + count <= bottom; }
    bool operator==(const RowScroll &) const = default;

    // Moves marks kept per row (changed, dirty) with the rows; the rows scrolled in get `scrolledIn`.
    template <typename Mark>
    void moveMarks(std::vector<Mark> &marks, const Mark &scrolledIn = Mark(1)) const
    {
        const auto first = marks.begin() + top;
        const auto last = marks.begin() + bottom + 1;
        if (count > 0) {
            std::move(first + count, last, first);
            std::fill(last - count, last, scrolledIn);
        } else {
            std::move_backward(first, last + count, last);
            std::fill(first, first - count, scrolledIn);
        }
    }

    // Adds `next` to the scroll that waits to be handed over. Only one waits at a time: when
    // `next` moves other rows, the one that waited is returned, and its rows must be drawn anew.
    // Scrolls that cancel out, or move every row out, leave nothing waiting.
    static std::optional<RowScroll> add(std::optional<RowScroll> &waiting, const RowScroll &next)
    {
        std::optional<RowScroll> dropped;
        if (waiting && !waiting->sameRows(next))
            dropped = std::exchange(waiting, std::nullopt);
        const int count = (waiting ? waiting->count : 0) + next.count;
        if (count == 0 || std::abs(count) > next.bottom - next.top)
            waiting.reset();
        else
            waiting = RowScroll{next.top, next.bottom, count};
        return dropped;
    }
};

// The columns [first, last] of a row that changed since the row was last drawn; none when first
// is past last. A row drawn anew (scrolled in, resized, selected) has every column changed.
struct ColumnSpan
{
    int first = 1;
    int last = 0;

    static constexpr ColumnSpan whole() { return {0, std::numeric_limits<int>::max()}; }
    bool isEmpty() const { return first > last; }
    bool operator==(const ColumnSpan &) const = default;
    void add(const ColumnSpan &other)
    {
        if (other.isEmpty())
            return;
        *this = isEmpty() ? other : ColumnSpan{std::min(first, other.first), std::max(last, other.last)};
    }
};

struct TerminalScrollbar
{
    uint64_t total = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct ClipboardEntry
{
    QByteArray mimeType;
    QByteArray data;
};

// A program's request to use the clipboard; kind 0 writes the standard clipboard.
struct ClipboardRequest
{
    uint32_t kind = 0;
    QList<ClipboardEntry> entries;
};
