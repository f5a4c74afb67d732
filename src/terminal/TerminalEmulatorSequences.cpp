// What the escape sequences, control sequences and strings of TerminalEmulator do.
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalEmulatorModes.h"

namespace {

using TerminalModes::csi;

// The primary device attributes: a VT220-class terminal (62) with 132 columns (1) and ANSI colour
// (22). Programs that read a VT100's answer here keep to what a VT100 could do. The character sets
// are a VT220's as a terminal that reads UTF-8 has them: ASCII, DEC special graphics, British and
// ISO Latin-1 in G0 to G3, shown in GL by locking and single shifts; bytes from 0x80 up are UTF-8.
constexpr const char *kPrimaryAttributes = "?62;1;22c";

QByteArray number(int value)
{
    return QByteArray::number(value);
}

// A colour as X11 writes it: rgb:rrrr/gggg/bbbb.
QByteArray x11Color(TerminalRgb color)
{
    // Multiplying by 257 repeats the byte, so 0xab becomes abab and 0xff the full ffff. Small
    // values need the padding: 5 gives 505, written as 0505.
    auto channel = [](uint8_t value) { return QByteArray::number(value * 257, 16).rightJustified(4, '0'); };
    return "rgb:" + channel(color.r) + '/' + channel(color.g) + '/' + channel(color.b);
}

// Reads rgb: with one to four hex digits per channel, or # with exactly six digits. All else,
// colour names included, gives no value.
std::optional<TerminalRgb> parseX11Color(QByteArrayView spec)
{
    auto channel = [](QByteArrayView digits) -> std::optional<uint8_t> {
        if (digits.isEmpty() || digits.size() > 4)
            return std::nullopt;
        bool ok = false;
        const uint value = digits.toByteArray().toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // Scales by the largest number that the digits can hold, so "f", "ff" and "ffff" all give
        // 255, and "8" gives 8 * 255 / 15 = 136. The limit of four digits keeps the product within
        // 32 bits.
        const uint max = (1u << (4 * digits.size())) - 1;
        return static_cast<uint8_t>(value * 255 / max);
    };
    if (spec.startsWith("rgb:")) {
        const QList<QByteArray> parts = spec.sliced(4).toByteArray().split('/');
        if (parts.size() != 3)
            return std::nullopt;
        const auto r = channel(parts[0]);
        const auto g = channel(parts[1]);
        const auto b = channel(parts[2]);
        if (!r || !g || !b)
            return std::nullopt;
        return TerminalRgb{*r, *g, *b};
    }
    if (spec.startsWith('#') && spec.size() == 7) {
        const auto r = channel(spec.sliced(1, 2));
        const auto g = channel(spec.sliced(3, 2));
        const auto b = channel(spec.sliced(5, 2));
        if (!r || !g || !b)
            return std::nullopt;
        return TerminalRgb{*r, *g, *b};
    }
    return std::nullopt;
}

// An answer ends the way its request did, with BEL or with ESC and a backslash, so the program
// finds the end it looks for.
QByteArray stringTerminator(bool bellTerminated)
{
    return bellTerminated ? QByteArray("\x07") : QByteArray("\x1b\\");
}

} // namespace

// ---- Escape sequences ----------------------------------------------------------------------

void TerminalEmulator::escape(char intermediate, char final)
{
    switch (intermediate) {
    case 0:
        break;
    case '(':
    case ')':
    case '*':
    case '+':
        // The four intermediates are consecutive characters, so their distance from '(' is the
        // index of G0 to G3. A final that is not known here selects ASCII.
        m_charsets.sets[static_cast<size_t>(intermediate - '(')] = final == '0' ? Charsets::Set::DecGraphics
                                                                  : final == 'A' ? Charsets::Set::British
                                                                                 : Charsets::Set::Ascii;
        return;
    // Sets of 96 go to G1 to G3 (G0 holds 94 at most): ISO Latin-1 is the one there is; others are
    // not known here and leave the set as it was.
    case '-':
    case '.':
    case '/':
        // '-', '.' and '/' are consecutive as well, and the added 1 makes them G1, G2 and G3.
        if (final == 'A')
            m_charsets.sets[static_cast<size_t>(intermediate - '-' + 1)] = Charsets::Set::Latin1;
        return;
    case '#':
        switch (final) {
        case '3': setLineSize(LineSize::DoubleTop); break;
        case '4': setLineSize(LineSize::DoubleBottom); break;
        case '5': setLineSize(LineSize::Single); break;
        case '6': setLineSize(LineSize::DoubleWidth); break;
        case '8': fillWithE(); break;
        default: break;
        }
        return;
    default:
        return;
    }
    // Only sequences without an intermediate get this far, so ESC ( 7 is never taken for a cursor
    // save.
    switch (final) {
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case 'D':
        lineFeed();
        break;
    case 'E':
        lineFeed();
        carriageReturn();
        break;
    case 'M':
        reverseLineFeed();
        break;
    case 'H':
        m_tabStops[static_cast<size_t>(m_column)] = 1;
        break;
    case 'c':
        fullReset();
        break;
    case '=':
        m_modes->keypadApplication = true;
        break;
    case '>':
        m_modes->keypadApplication = false;
        break;
    case 'n':
        // A locking shift is kept in `shift` and stays until it is changed. The single shifts
        // below use a field of their own and so leave it alone.
        m_charsets.shift = 2;
        break;
    case 'o':
        m_charsets.shift = 3;
        break;
    case 'N':
        m_charsets.single = 2;
        break;
    case 'O':
        m_charsets.single = 3;
        break;
    case 'Z':
        sendReply(csi(kPrimaryAttributes));
        break;
    default:
        break;
    }
}

// ---- Control sequences ---------------------------------------------------------------------

void TerminalEmulator::controlSequence(const VtParser::Sequence &sequence)
{
    // Sequences for which 0 has a meaning, such as the erases, use `first`; those that move or
    // repeat use `count`.
    const int first = sequence.param(0, 0);
    const int count = std::max(first, 1); // the first parameter as a count: 0 means 1
    const char leader = sequence.leader;
    const char intermediate = sequence.intermediate;

    // The leader and the intermediate are part of a sequence's identity: a bare CSI u restores the
    // cursor, while with '?', '>', '<' or '=' it belongs to the keyboard protocol. Combinations
    // that match no branch are ignored.
    if (leader == 0 && intermediate == 0) {
        switch (sequence.final) {
        case '@': insertCharacters(count); break;
        case 'A': moveRelative(-count, 0); break;
        case 'B': case 'e': moveRelative(count, 0); break;
        case 'C': case 'a': moveRelative(0, count); break;
        case 'D': moveRelative(0, -count); break;
        case 'E': moveRelative(count, 0); carriageReturn(); break;
        case 'F': moveRelative(-count, 0); carriageReturn(); break;
        case 'G': case '`':
            // Only the column changes. In origin mode the row is handed over relative to the top
            // margin: with the margin at 5 and the cursor on row 8, it is 3.
            moveToOrigin(m_modes->origin ? m_row - m_top : m_row, count - 1);
            break;
        // Parameters count from 1 and the grid from 0. Missing or zero ones become 1, so a bare
        // CSI H goes to the origin.
        case 'H': case 'f': moveToOrigin(count - 1, std::max(sequence.param(1, 1), 1) - 1); break;
        case 'I': tab(count); break;
        case 'J': eraseInDisplay(first); break;
        case 'K': eraseInLine(first); break;
        case 'L': insertLines(count); break;
        case 'M': deleteLines(count); break;
        case 'P': deleteCharacters(count); break;
        case 'S': scrollUp(count); break;
        // With more parameters the same final is xterm's highlight mouse tracking, which must not
        // scroll the screen.
        case 'T': if (sequence.count <= 1) scrollDown(count); break;
        case 'X': eraseCharacters(count); break;
        case 'Z': backTab(count); break;
        case 'b': repeatLastGlyph(count); break;
        case 'c': if (first == 0) sendReply(csi(kPrimaryAttributes)); break;
        case 'd':
            // The counterpart for rows: the column is kept, and in origin mode it is given
            // relative to the left margin.
            moveToOrigin(count - 1, m_modes->origin ? m_column - leftMargin() : m_column);
            break;
        case 'g':
            if (first == 0)
                m_tabStops[static_cast<size_t>(m_column)] = 0;
            else if (first == 3)
                std::fill(m_tabStops.begin(), m_tabStops.end(), 0);
            break;
        case 'h': setModes(sequence, true); break;
        case 'l': setModes(sequence, false); break;
        case 'm': applyRendition(sequence); break;
        case 'n': deviceStatus(sequence); break;
        case 'r': setScrollRegion(sequence.param(0, 1), sequence.param(1, 0)); break;
        case 's':
            // The same final has two meanings, and the side margin mode decides. While it is on,
            // CSI s sets the margins and does not save the cursor.
            if (m_modes->sideMargins)
                setSideMargins(sequence.param(0, 1), sequence.param(1, 0));
            else
                saveCursor();
            break;
        case 't': windowOperation(sequence); break;
        case 'u': restoreCursor(); break;
        case 'x':
            // DECREQTPARM: the line a VT100 reports, no parity, 8 bits, 38400 baud both ways.
            if (first == 0 || first == 1)
                sendReply(csi(QByteArray::number(first + 2) + ";1;1;128;128;1;0x"));
            break;
        default: break;
        }
        return;
    }
    if (leader == '?' && intermediate == 0) {
        switch (sequence.final) {
        case 'h': setModes(sequence, true); break;
        case 'l': setModes(sequence, false); break;
        case 'J': eraseInDisplay(first); break;
        case 'K': eraseInLine(first); break;
        case 'n': deviceStatus(sequence); break;
        case 'u': keyboardProtocol(sequence); break;
        default: break;
        }
        return;
    }
    if (leader == '>' && intermediate == 0) {
        if (sequence.final == 'c' && first == 0)
            sendReply(csi(">1;10;0c"));
        else if (sequence.final == 'u')
            keyboardProtocol(sequence);
        return;
    }
    if (leader == '=' && intermediate == 0) {
        if (sequence.final == 'c' && first == 0)
            sendReply(QByteArrayLiteral("\x1bP!|00000000\x1b\\"));
        else if (sequence.final == 'u')
            keyboardProtocol(sequence);
        return;
    }
    if (leader == '<' && intermediate == 0 && sequence.final == 'u') {
        keyboardProtocol(sequence);
        return;
    }
    if (intermediate == '$' && sequence.final == 'p' && (leader == 0 || leader == '?')) {
        // The query's own number goes along unchanged, and the leader tells the private modes from
        // the ANSI ones, whose numbers overlap.
        replyModeQuery(first, leader == '?');
        return;
    }
    if (leader == 0 && intermediate == ' ' && sequence.final == 'q') {
        setCursorStyle(first);
        return;
    }
    if (leader == 0 && intermediate == '!' && sequence.final == 'p')
        softReset();
}

// One sequence may set several modes, which are applied from left to right. The leader picks the
// number space: 4 without '?' is insert mode, but with it a private mode.
void TerminalEmulator::setModes(const VtParser::Sequence &sequence, bool on)
{
    for (int i = 0; i < sequence.count; ++i) {
        const int value = sequence.params[static_cast<size_t>(i)];
        // Negative entries are passed over and not read as mode 0.
        if (value < 0)
            continue;
        if (sequence.leader == '?')
            applyPrivateMode(value, on);
        else
            applyAnsiMode(value, on);
    }
}

void TerminalEmulator::setCursorStyle(int style)
{
    // 0 and 1 are both the blinking block; from there odd numbers blink and even ones are steady,
    // so 4 is a steady underline. replyStatusString turns this back into a number and has to agree
    // with it.
    m_cursorBlinks = style <= 1 || style % 2 == 1;
    m_cursorStyle = style >= 5 ? CursorStyle::Bar : style >= 3 ? CursorStyle::Underline : CursorStyle::Block;
}

// ---- Renditions ----------------------------------------------------------------------------

int TerminalEmulator::applyColor(const VtParser::Sequence &sequence, int index, uint32_t &color)
{
    // 38;5;n and 38;2;r;g;b, or with colons: 38:5:n and 38:2:[colour space]:r:g:b.
    int subCount = 0;
    // Counts the colon parts that belong to this colour. The result of the method is the index of
    // the last parameter used, because the caller's loop then steps to the next one.
    while (index + 1 + subCount < sequence.count && sequence.isSubParam(index + 1 + subCount))
        ++subCount;
    // Missing parts read as 0 and large ones are held at 255.
    auto at = [&](int i) { return std::clamp(sequence.param(i, 0), 0, 255); };
    if (subCount > 0) {
        const int kind = sequence.param(index + 1, 0);
        // A form that is too short or of an unknown kind leaves the colour as it was, but its
        // parts are still consumed.
        if (kind == 5 && subCount >= 2)
            color = CellColor::palette(at(index + 2));
        else if (kind == 2 && subCount >= 5)
            color = CellColor::rgb(at(index + 3), at(index + 4), at(index + 5));
        else if (kind == 2 && subCount == 4)
            color = CellColor::rgb(at(index + 2), at(index + 3), at(index + 4));
        return index + subCount;
    }
    if (index + 1 >= sequence.count)
        return index;
    // The semicolon form has no mark of where it ends, so the kind alone tells how many parameters
    // to skip. Without that, the 1 in 38;5;1 would turn on bold.
    const int kind = sequence.param(index + 1, 0);
    if (kind == 5) {
        if (index + 2 < sequence.count)
            color = CellColor::palette(at(index + 2));
        // May point past the end when the sequence is cut short; the caller's loop then simply
        // ends.
        return index + 2;
    }
    if (kind == 2) {
        if (index + 4 < sequence.count)
            color = CellColor::rgb(at(index + 2), at(index + 3), at(index + 4));
        return index + 4;
    }
    return index + 1;
}

void TerminalEmulator::applyRendition(const VtParser::Sequence &sequence)
{
    // The underline colour is only looked at when the sequence sets one or there is one to reset.
    ScreenCell &pen = m_pen;
    // Taken before the loop, since a reset clears the whole pen and with it the entry that holds
    // the open link.
    const uint16_t penExtra = pen.extra;
    std::optional<uint32_t> underlineColor;
    // A later underline colour in the same sequence still overrides this one, as the last value
    // set is the one interned at the end.
    auto reset = [&] {
        pen = ScreenCell{};
        if (penExtra != 0 || underlineColor)
            underlineColor = CellColor::Default;
    };
    // A bare CSI m has no parameters and means the same as CSI 0 m.
    if (sequence.count == 0)
        reset();
    for (int i = 0; i < sequence.count; ++i) {
        // Parts after a colon belong to the code before them. Underline reads its part without
        // stepping over it, so without this check the 3 of 4:3 would also turn on italic.
        if (sequence.isSubParam(i))
            continue;
        const int value = sequence.param(i, 0);
        switch (value) {
        case 0: reset(); break;
        case 1: pen.attrs |= CellFlag::Bold; break;
        case 2: pen.attrs |= CellFlag::Faint; break;
        case 3: pen.attrs |= CellFlag::Italic; break;
        case 4: {
            int kind = 1;
            // Looks one ahead for the underline style: 4 alone is style 1, and 4:3 is style 3.
            // Styles above 5 are held at 5.
            if (i + 1 < sequence.count && sequence.isSubParam(i + 1))
                kind = std::clamp(sequence.param(i + 1, 0), 0, 5);
            // The style is a small number within the attribute bits, not a flag, so the old one
            // must be masked out before the new one goes in.
            pen.attrs = static_cast<uint16_t>((pen.attrs & ~CellFlag::UnderlineMask) | CellFlag::underline(kind));
            break;
        }
        case 5: case 6: pen.attrs |= CellFlag::Blink; break;
        case 7: pen.attrs |= CellFlag::Inverse; break;
        case 8: pen.attrs |= CellFlag::Invisible; break;
        case 9: pen.attrs |= CellFlag::Strikethrough; break;
        case 21:
            pen.attrs = static_cast<uint16_t>((pen.attrs & ~CellFlag::UnderlineMask) | CellFlag::underline(2));
            break;
        // Bold and faint share this one code for turning off, so both are cleared.
        case 22: pen.attrs &= static_cast<uint16_t>(~(CellFlag::Bold | CellFlag::Faint)); break;
        case 23: pen.attrs &= static_cast<uint16_t>(~CellFlag::Italic); break;
        case 24: pen.attrs &= static_cast<uint16_t>(~CellFlag::UnderlineMask); break;
        case 25: pen.attrs &= static_cast<uint16_t>(~CellFlag::Blink); break;
        case 27: pen.attrs &= static_cast<uint16_t>(~CellFlag::Inverse); break;
        case 28: pen.attrs &= static_cast<uint16_t>(~CellFlag::Invisible); break;
        case 29: pen.attrs &= static_cast<uint16_t>(~CellFlag::Strikethrough); break;
        case 38: i = applyColor(sequence, i, pen.fg); break;
        case 39: pen.fg = CellColor::Default; break;
        case 48: i = applyColor(sequence, i, pen.bg); break;
        case 49: pen.bg = CellColor::Default; break;
        case 53: pen.attrs |= CellFlag::Overline; break;
        case 55: pen.attrs &= static_cast<uint16_t>(~CellFlag::Overline); break;
        case 58: {
            // Starts from the colour now in force, whether set earlier in this sequence or held by
            // the pen, so that a malformed 58 changes nothing.
            uint32_t color = underlineColor.value_or(m_extras.entry(penExtra).underlineColor);
            i = applyColor(sequence, i, color);
            underlineColor = color;
            break;
        }
        case 59: underlineColor = CellColor::Default; break;
        default:
            // The plain codes give palette entries 0 to 7 and the bright ones 8 to 15: 31 is entry
            // 1, and 91 is 91 - 90 + 8 = 9.
            if (value >= 30 && value <= 37)
                pen.fg = CellColor::palette(value - 30);
            else if (value >= 40 && value <= 47)
                pen.bg = CellColor::palette(value - 40);
            else if (value >= 90 && value <= 97)
                pen.fg = CellColor::palette(value - 90 + 8);
            else if (value >= 100 && value <= 107)
                pen.bg = CellColor::palette(value - 100 + 8);
            break;
        }
    }
    // Resetting the rendition leaves an open link open: programs colour the text of their links.
    // Interning keeps the link alive even when the pen's old entry is taken back meanwhile.
    pen.extra = underlineColor ? m_extras.intern({*underlineColor, m_extras.entry(penExtra).link}) : penExtra;
}

// ---- Reports -------------------------------------------------------------------------------

void TerminalEmulator::deviceStatus(const VtParser::Sequence &sequence)
{
    const int request = sequence.param(0, 0);
    const bool origin = m_modes->origin;
    // Reports count from 1, and in origin mode from the margins: row 9 with the top margin at 4 is
    // reported as 6. That matches how the cursor is addressed in that mode.
    const int row = m_row - (origin ? m_top : 0) + 1;
    const int column = cursorColumn() - (origin ? leftMargin() : 0) + 1;
    // Without the '?' only requests 5 and 6 are answered. Requests that are not known get no reply
    // at all.
    if (sequence.leader == 0) {
        if (request == 5)
            sendReply(csi("0n"));
        else if (request == 6)
            sendReply(csi(number(row) + ';' + number(column) + 'R'));
        return;
    }
    switch (request) {
    case 6: sendReply(csi('?' + number(row) + ';' + number(column) + ";1R")); break;
    case 15: sendReply(csi("?13n")); break;  // no printer
    case 25: sendReply(csi("?21n")); break;  // user-defined keys locked
    case 26: sendReply(csi("?27;1;0;0n")); break; // North American keyboard, ready
    // The answer is 1 for a dark colour scheme and 2 for a light one.
    case 996: sendReply(csi(isDark() ? "?997;1n" : "?997;2n")); break;
    default: break;
    }
}

void TerminalEmulator::windowOperation(const VtParser::Sequence &sequence)
{
    const TerminalSizeReport size = m_cellSize;
    switch (sequence.param(0, 0)) {
    case 14:
        // The height comes before the width, as in the other two reports. The size is widened
        // before it is multiplied, so large products do not overflow.
        sendReply(csi("4;" + QByteArray::number(quint64(size.rows) * size.cellHeight) + ';'
                      + QByteArray::number(quint64(size.columns) * size.cellWidth) + 't'));
        break;
    case 16:
        sendReply(csi("6;" + QByteArray::number(size.cellHeight) + ';' + QByteArray::number(size.cellWidth) + 't'));
        break;
    case 18:
        sendReply(csi("8;" + QByteArray::number(size.rows) + ';' + QByteArray::number(size.columns) + 't'));
        break;
    default:
        break;
    }
}

void TerminalEmulator::keyboardProtocol(const VtParser::Sequence &sequence)
{
    // The kitty keyboard protocol's flags, on a stack that programs push on start and pop on exit.
    constexpr size_t kMaxDepth = 16;
    // The code below relies on the stack never being empty: its last entry holds the flags in
    // force, and popping stops at one entry.
    auto &stack = keyboardStack();
    // Only the low five bits are kept; higher ones are dropped before they can be stored or
    // reported back.
    const auto flags = static_cast<uint32_t>(sequence.param(0, 0) & 0x1f);
    switch (sequence.leader) {
    case '?':
        sendReply(csi('?' + QByteArray::number(stack.back()) + 'u'));
        break;
    case '>':
        // A full stack gives up its oldest entry, so a push always takes effect and a program that
        // never pops cannot make the stack grow.
        if (stack.size() == kMaxDepth)
            stack.erase(stack.begin());
        stack.push_back(flags);
        break;
    case '<':
        // A missing count, or 0, pops one entry. The test on the size also ends the loop early
        // when the count is huge.
        for (int i = 0; i < std::max(sequence.param(0, 1), 1) && stack.size() > 1; ++i)
            stack.pop_back();
        if (sequence.param(0, 1) >= 1 && stack.size() == 1)
            stack.back() = 0;
        break;
    case '=':
        // The second parameter says how to combine: 1 replaces, 2 adds and 3 removes. With flags 5
        // in force and 3 given, the results are 3, 7 and 4.
        switch (sequence.param(1, 1)) {
        case 1: stack.back() = flags; break;
        case 2: stack.back() |= flags; break;
        case 3: stack.back() &= ~flags; break;
        default: break;
        }
        break;
    default:
        break;
    }
}

void TerminalEmulator::replyModeQuery(int number, bool isPrivate)
{
    // The answer is 0 for a mode not known here, 1 for one that is set and 2 for one that is
    // reset.
    int answer = 0;
    if (isPrivate) {
        // Clamped before the cast, because 65537 would otherwise wrap round and be answered as
        // mode 1. The reply still repeats the number as it was asked.
        const auto value = mode(static_cast<uint16_t>(std::clamp(number, 0, 65535)));
        answer = !value ? 0 : *value ? 1 : 2;
    } else if (number == 4) {
        answer = m_modes->insert ? 1 : 2;
    } else if (number == 20) {
        answer = m_modes->newLine ? 1 : 2;
    }
    sendReply(csi((isPrivate ? "?" : "") + QByteArray::number(number) + ';' + QByteArray::number(answer) + "$y"));
}

void TerminalEmulator::deviceControlString(const VtParser::Sequence &header, QByteArrayView body)
{
    // Only the request for a setting, DCS $ q, is acted on; other device control strings are
    // dropped without an answer.
    if (header.leader == 0 && header.intermediate == '$' && header.final == 'q' && header.count == 0)
        replyStatusString(body);
}

// Answers with the setting in the form of the sequence that would bring it about, so a program can
// send it back later to restore the state. The text of the request is the tail of that sequence.
void TerminalEmulator::replyStatusString(QByteArrayView request)
{
    QByteArray answer;
    // Rebuilds the parameters from the pen, the reverse of applyRendition; an attribute added
    // there needs its code here as well. A plain pen gives just "m", which is itself a reset.
    if (request == "m") {
        QList<QByteArray> parts;
        const uint16_t attrs = m_pen.attrs;
        const std::pair<uint16_t, const char *> flags[] = {
            {CellFlag::Bold, "1"},  {CellFlag::Faint, "2"},         {CellFlag::Italic, "3"},
            {CellFlag::Blink, "5"}, {CellFlag::Inverse, "7"},       {CellFlag::Invisible, "8"},
            {CellFlag::Strikethrough, "9"}, {CellFlag::Overline, "53"},
        };
        for (const auto &[flag, code] : flags) {
            if (attrs & flag)
                parts.push_back(code);
        }
        // The plain underline uses the short code, which all programs know; the other styles need
        // the colon form, such as 4:3.
        if (const int underline = CellFlag::underlineKind(attrs))
            parts.push_back(underline == 1 ? "4" : "4:" + QByteArray::number(underline));
        // Takes the shortest form for each colour. With base 30, entry 3 gives 33, entry 12 gives
        // 30 + 60 + 12 - 8 = 94, and entry 200 gives 38:5:200. A default colour adds nothing.
        auto color = [&parts](uint32_t value, int base) {
            if (value == CellColor::Default)
                return;
            if (CellColor::isPalette(value)) {
                const int index = CellColor::paletteIndex(value);
                if (index < 8)
                    parts.push_back(QByteArray::number(base + index));
                else if (index < 16)
                    parts.push_back(QByteArray::number(base + 60 + index - 8));
                else
                    parts.push_back(QByteArray::number(base + 8) + ":5:" + QByteArray::number(index));
                return;
            }
            const TerminalRgb rgb = CellColor::toRgb(value);
            // The empty part between the two colons is the colour space, which applyColor skips
            // when it reads five parts.
            parts.push_back(QByteArray::number(base + 8) + ":2::" + QByteArray::number(rgb.r) + ':'
                            + QByteArray::number(rgb.g) + ':' + QByteArray::number(rgb.b));
        };
        color(m_pen.fg, 30);
        color(m_pen.bg, 40);
        // The underline colour lives in the pen's extras and not in the pen itself. It has no
        // short codes, so even the first 16 palette entries use the long form.
        if (const uint32_t underline = m_extras.entry(m_pen.extra).underlineColor; underline != CellColor::Default) {
            if (CellColor::isPalette(underline)) {
                parts.push_back("58:5:" + QByteArray::number(CellColor::paletteIndex(underline)));
            } else {
                const TerminalRgb rgb = CellColor::toRgb(underline);
                parts.push_back("58:2::" + QByteArray::number(rgb.r) + ':' + QByteArray::number(rgb.g) + ':'
                                + QByteArray::number(rgb.b));
            }
        }
        answer = parts.join(';') + 'm';
    } else if (request == "r") {
        // The margins are kept counting from 0 and reported counting from 1.
        answer = number(m_top + 1) + ';' + number(m_bottom + 1) + 'r';
    } else if (request == "s") {
        answer = number(leftMargin() + 1) + ';' + number(rightMargin() + 1) + 's';
    } else if (request == " q") {
        // The first number of each shape is the blinking one, and a steady cursor adds 1: a steady
        // underline gives 3 + 1 = 4.
        const int base = m_cursorStyle == CursorStyle::Bar ? 5 : m_cursorStyle == CursorStyle::Underline ? 3 : 1;
        answer = number(base + (m_cursorBlinks ? 0 : 1)) + " q";
    } else if (request == "\"q") {
        answer = "0\"q";
    } else if (request == "\"p") {
        answer = "64;1\"p";
    } else {
        // A request that is not known here is still answered, with 0 for invalid, so the program
        // does not wait in vain.
        sendReply(QByteArrayLiteral("\x1bP0$r\x1b\\"));
        return;
    }
    sendReply("\x1bP1$r" + answer + "\x1b\\");
}

// ---- Strings -------------------------------------------------------------------------------

void TerminalEmulator::operatingSystemCommand(QByteArrayView payload, bool bellTerminated)
{
    // Split at the first semicolon only: a title may contain more of them and keeps them.
    const qsizetype separator = payload.indexOf(';');
    const QByteArrayView command = separator < 0 ? payload : payload.first(separator);
    const QByteArrayView argument = separator < 0 ? QByteArrayView() : payload.sliced(separator + 1);
    // Handled ahead of the check for a separator, because without an argument it is complete and
    // resets the whole palette.
    if (command == "104") {
        if (argument.isEmpty()) {
            resetPalette();
        } else {
            for (const QByteArray &index : argument.toByteArray().split(';')) {
                bool ok = false;
                const int value = index.toInt(&ok);
                // Entries that are no number or lie outside the palette are skipped, and the rest
                // of the list still counts.
                if (ok && value >= 0 && value < 256)
                    m_palette[static_cast<size_t>(value)] = defaultPalette()[static_cast<size_t>(value)];
            }
        }
        markAllDirty();
        return;
    }
    // All the commands below need an argument. One that is present but empty passes, so a title
    // can be cleared.
    if (separator < 0)
        return;
    if (command == "0" || command == "2") {
        m_title = QString::fromUtf8(argument);
        emit titleChanged(m_title);
    } else if (command == "4") {
        paletteCommand(argument, bellTerminated);
    } else if (command == "8") {
        hyperlinkCommand(argument);
    } else if (command == "52") {
        clipboardCommand(argument);
    } else if (command == "10" || command == "11") {
        // Any other command that reached this point is ignored without a reply.
        colorQuery(command == "10" ? 10 : 11, argument, bellTerminated);
    }
}

void TerminalEmulator::hyperlinkCommand(QByteArrayView argument)
{
    // params;URI, the params being key=value pairs joined by ':'. An empty URI ends the link.
    const qsizetype separator = argument.indexOf(';');
    if (separator < 0)
        return;
    // Everything after the first semicolon belongs to the address, further semicolons included.
    const QByteArrayView uri = argument.sliced(separator + 1);
    QByteArrayView id;
    QByteArrayView params = argument.first(separator);
    while (!params.isEmpty()) {
        const qsizetype end = params.indexOf(':');
        const QByteArrayView param = end < 0 ? params : params.first(end);
        // Other keys are passed over, and if the id is given twice the last one holds.
        if (param.startsWith("id="))
            id = param.sliced(3);
        params = end < 0 ? QByteArrayView() : params.sliced(end + 1);
    }
    // An address that makes no link (too long, not printable) ends the open one all the same.
    const uint32_t link = uri.isEmpty() ? 0 : m_extras.addLink(uri, id);
    // The pen's extras hold the underline colour and the link together, so the colour has to be
    // carried over when only the link changes.
    m_pen.extra = m_extras.intern({m_extras.entry(m_pen.extra).underlineColor, link});
}

void TerminalEmulator::paletteCommand(QByteArrayView argument, bool bellTerminated)
{
    const QList<QByteArray> parts = argument.toByteArray().split(';');
    // The argument is a list of pairs, an index and a colour or '?', so one command can mix
    // changes and queries. An index left without a partner at the end is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        bool ok = false;
        const int index = parts[i].toInt(&ok);
        if (!ok || index < 0 || index > 255)
            continue;
        // Each query gets a reply of its own, with the colour in force at that point, thus after
        // any change made by earlier pairs.
        if (parts[i + 1] == "?") {
            sendReply("\x1b]4;" + QByteArray::number(index) + ';' + x11Color(m_palette[static_cast<size_t>(index)])
                      + stringTerminator(bellTerminated));
        } else if (const auto color = parseX11Color(parts[i + 1])) {
            m_palette[static_cast<size_t>(index)] = *color;
            // Cells may refer to palette entries by number, so a change can show anywhere on the
            // screen.
            markAllDirty();
        }
    }
}

void TerminalEmulator::colorQuery(int command, QByteArrayView argument, bool bellTerminated)
{
    // The default colours are the view's theme: programs may ask for them, not change them.
    if (argument != "?")
        return;
    const TerminalRgb color = command == 10 ? m_foreground : m_background;
    sendReply("\x1b]" + QByteArray::number(command) + ';' + x11Color(color) + stringTerminator(bellTerminated));
}

void TerminalEmulator::clipboardCommand(QByteArrayView argument)
{
    const qsizetype dataStart = argument.indexOf(';');
    if (dataStart < 0)
        return;
    const QByteArrayView targets = argument.first(dataStart);
    const QByteArrayView data = argument.sliced(dataStart + 1);
    // Reading the clipboard would hand the user's data to whatever runs in the terminal.
    if (data == "?")
        return;
    // A single bad character rejects the whole text, so the clipboard is never overwritten with a
    // part of it.
    const auto decoded = QByteArray::fromBase64Encoding(data.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    ClipboardRequest request;
    // No target, or a list that contains 'c', means the clipboard itself. Others become kind 1,
    // which writeClipboard turns down, so they have no effect.
    request.kind = targets.isEmpty() || targets.contains('c') ? 0 : 1;
    request.entries.push_back({QByteArrayLiteral("text/plain;charset=utf-8"), decoded.decoded});
    writeClipboard(request);
}

// Returns 0 when the text was handed on and 2 when the target is not the clipboard. The clipboard
// itself is not touched here: the signal leaves that to whoever is connected.
int TerminalEmulator::writeClipboard(const ClipboardRequest &request)
{
    if (request.kind != 0)
        return 2;
    QString text;
    if (!request.entries.isEmpty()) {
        // Prefers the first plain text entry, whatever parameters follow its type, and falls back
        // to the first entry of all. With no entries an empty text goes out.
        const ClipboardEntry *chosen = &request.entries.front();
        for (const ClipboardEntry &entry : request.entries) {
            if (QString::fromUtf8(entry.mimeType).startsWith(QLatin1String("text/plain"))) {
                chosen = &entry;
                break;
            }
        }
        text = QString::fromUtf8(chosen->data);
    }
    emit clipboardWriteRequested(text);
    return 0;
}

void TerminalEmulator::sendReply(const QByteArray &bytes)
{
    reply(bytes);
}
