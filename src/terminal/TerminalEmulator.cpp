#include "terminal/TerminalEmulator.h"

#include <cstring>
#include <unordered_map>

namespace {

TerminalRgb toRgb(const VTermColor &color)
{
    return {color.rgb.red, color.rgb.green, color.rgb.blue};
}

VTermColor toVTerm(TerminalRgb color)
{
    VTermColor result;
    vterm_color_rgb(&result, color.r, color.g, color.b);
    return result;
}

bool isScalar(uint32_t codePoint)
{
    return codePoint < 0x110000 && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

// libvterm does not keep faint, concealed and overlined text; the emulator keeps them in the
// cell's `font` field, which it never uses for fonts.
namespace ExtraAttr {
constexpr unsigned Faint = 1;
constexpr unsigned Invisible = 2;
constexpr unsigned Overline = 4;
} // namespace ExtraAttr

QByteArray csi(const QByteArray &body)
{
    return QByteArrayLiteral("\x1b[") + body;
}

// Every private mode the emulator answers for, with its value after a reset.
const std::unordered_map<uint16_t, bool> &defaultModes()
{
    static const std::unordered_map<uint16_t, bool> modes{
        {1, false},    {5, false},    {6, false},    {7, true},     {12, true},   {25, true},
        {47, false},   {69, false},   {1000, false}, {1002, false}, {1003, false}, {1004, false},
        {1005, false}, {1006, false}, {1007, true},  {1015, false}, {1047, false}, {1048, false},
        {1049, false}, {2004, false}, {2026, false}, {2027, true},  {2048, false},
    };
    return modes;
}

} // namespace

struct TerminalEmulator::Modes
{
    std::unordered_map<uint16_t, bool> values = defaultModes();
    bool keypadApplication = false;
};

struct TerminalEmulator::Callbacks
{
    static TerminalEmulator &self(void *user) { return *static_cast<TerminalEmulator *>(user); }

    static void output(const char *bytes, size_t length, void *user)
    {
        TerminalEmulator &emulator = self(user);
        if (emulator.m_capture)
            emulator.m_capture->append(bytes, static_cast<qsizetype>(length));
        else if (bytes)
            emulator.sendReply(QByteArray(bytes, static_cast<qsizetype>(length)));
    }

    static int putGlyph(VTermGlyphInfo *info, VTermPos position, void *user)
    {
        TerminalEmulator &emulator = self(user);
        emulator.m_grid.putGlyph(*info, position, emulator.m_pen);
        if (info->width > 0)
            emulator.m_lastGlyph.assign(info->chars);
        return 1;
    }

    static int scrollRect(VTermRect rect, int downward, int rightward, void *user)
    {
        TerminalEmulator &emulator = self(user);
        emulator.m_grid.scrollRect(rect, downward, rightward, emulator.m_pen);
        return 1;
    }

    static int moveRect(VTermRect dest, VTermRect source, void *user)
    {
        self(user).m_grid.moveRect(dest, source);
        return 1;
    }

    static int erase(VTermRect rect, int, void *user)
    {
        TerminalEmulator &emulator = self(user);
        emulator.m_grid.erase(rect, emulator.m_pen);
        return 1;
    }

    static int moveCursor(VTermPos position, VTermPos, int, void *user)
    {
        self(user).m_grid.cursorMoved(position);
        return 1;
    }

    static int initPen(void *user)
    {
        VTermScreenCell &pen = self(user).m_pen;
        std::memset(&pen, 0, sizeof pen);
        pen.width = 1;
        pen.fg.type = VTERM_COLOR_DEFAULT_FG;
        pen.bg.type = VTERM_COLOR_DEFAULT_BG;
        return 1;
    }

    static int setPenAttr(VTermAttr attr, VTermValue *value, void *user)
    {
        VTermScreenCell &pen = self(user).m_pen;
        switch (attr) {
        case VTERM_ATTR_BOLD: pen.attrs.bold = value->boolean ? 1 : 0; break;
        case VTERM_ATTR_UNDERLINE: pen.attrs.underline = static_cast<unsigned>(value->number) & 0x3; break;
        case VTERM_ATTR_ITALIC: pen.attrs.italic = value->boolean ? 1 : 0; break;
        case VTERM_ATTR_BLINK: pen.attrs.blink = value->boolean ? 1 : 0; break;
        case VTERM_ATTR_REVERSE: pen.attrs.reverse = value->boolean ? 1 : 0; break;
        case VTERM_ATTR_STRIKE: pen.attrs.strike = value->boolean ? 1 : 0; break;
        case VTERM_ATTR_FOREGROUND: pen.fg = value->color; break;
        case VTERM_ATTR_BACKGROUND: pen.bg = value->color; break;
        default: break;
        }
        return 1;
    }

    static int resize(int rows, int columns, VTermPos *delta, void *user)
    {
        TerminalEmulator &emulator = self(user);
        VTermPos cursor;
        vterm_state_get_cursorpos(emulator.m_state, &cursor);
        const int moved = emulator.m_grid.resize(rows, columns, cursor.row);
        if (delta)
            delta->row += moved;
        return 1;
    }

    static int termProp(VTermProp prop, VTermValue *value, void *user)
    {
        TerminalEmulator &emulator = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            emulator.m_cursorVisible = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            emulator.m_cursorStyle = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorStyle::Underline
                                     : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorStyle::Bar
                                                                                        : CursorStyle::Block;
            break;
        case VTERM_PROP_ALTSCREEN:
            emulator.m_altScreen = value->boolean != 0;
            emulator.m_grid.setAlternate(emulator.m_altScreen, emulator.m_pen);
            emulator.m_viewportOffset = 0;
            emulator.markAllDirty();
            break;
        case VTERM_PROP_MOUSE:
            emulator.m_mouseMode = value->number;
            break;
        case VTERM_PROP_REVERSE:
            emulator.markAllDirty();
            break;
        default:
            break;
        }
        return 1;
    }

    static int bell(void *user)
    {
        emit self(user).bellRequested();
        return 1;
    }

    static int unknownCsi(const char *leader, const long args[], int argCount, const char *intermediates,
                          char command, void *user)
    {
        if (command != 't' || (leader && leader[0]) || (intermediates && intermediates[0]) || argCount < 1)
            return 0;
        const TerminalSizeReport size = self(user).m_cellSize;
        switch (CSI_ARG(args[0])) {
        case 14:
            self(user).sendReply(csi(QByteArray::number(4) + ';'
                                     + QByteArray::number(quint64(size.rows) * size.cellHeight) + ';'
                                     + QByteArray::number(quint64(size.columns) * size.cellWidth) + 't'));
            return 1;
        case 16:
            self(user).sendReply(csi("6;" + QByteArray::number(size.cellHeight) + ';'
                                     + QByteArray::number(size.cellWidth) + 't'));
            return 1;
        case 18:
            self(user).sendReply(csi("8;" + QByteArray::number(size.rows) + ';' + QByteArray::number(size.columns)
                                     + 't'));
            return 1;
        default:
            return 0;
        }
    }

    static const VTermStateCallbacks *state()
    {
        static const VTermStateCallbacks callbacks = {
            .putglyph = putGlyph,
            .movecursor = moveCursor,
            .scrollrect = scrollRect,
            .moverect = moveRect,
            .erase = erase,
            .initpen = initPen,
            .setpenattr = setPenAttr,
            .settermprop = termProp,
            .bell = bell,
            .resize = resize,
            .setlineinfo = nullptr,
        };
        return &callbacks;
    }

    static const VTermParserCallbacks *fallbacks()
    {
        static const VTermParserCallbacks callbacks = {
            .text = nullptr,
            .control = nullptr,
            .escape = nullptr,
            .csi = unknownCsi,
            .osc = nullptr,
            .dcs = nullptr,
            .resize = nullptr,
        };
        return &callbacks;
    }
};

TerminalEmulator::TerminalEmulator(uint16_t columns, uint16_t rows, QObject *parent, uint64_t scrollbackLimit)
    : QObject(parent)
    , m_columns(std::max<uint16_t>(columns, 1))
    , m_rows(std::max<uint16_t>(rows, 1))
    , m_filter(*this)
    , m_modes(std::make_unique<Modes>())
    , m_scrollback(scrollbackLimit)
    , m_grid(m_rows, m_columns, m_scrollback)
    , m_terminalDirty(m_rows, 1)
    , m_renderRows(m_rows)
    , m_renderChanged(m_rows, 1)
{
    m_vterm = vterm_new(m_rows, m_columns);
    if (!m_vterm)
        qFatal("libvterm failed with %d", static_cast<int>(VtStatus::OutOfMemory));
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, Callbacks::output, this);
    m_state = vterm_obtain_state(m_vterm);
    m_grid.linePushed = [this] { linePushed(); };
    vterm_state_set_callbacks(m_state, Callbacks::state(), this);
    vterm_state_set_unrecognised_fallbacks(m_state, Callbacks::fallbacks(), this);
    vterm_state_reset(m_state, 1);
    const VTermColor foreground = toVTerm(m_foreground);
    const VTermColor background = toVTerm(m_background);
    vterm_state_set_default_colors(m_state, &foreground, &background);
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(m_vterm);
}

// ---- Feeding -------------------------------------------------------------------------------

void TerminalEmulator::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    m_filter.feed(bytes);
    takeScreenChanges();
}

void TerminalEmulator::passThrough(QByteArrayView bytes)
{
    vterm_input_write(m_vterm, bytes.data(), static_cast<size_t>(bytes.size()));
}

SequenceFilter::Verdict TerminalEmulator::classifyCsi(const SequenceFilter::Csi &sequence)
{
    using Verdict = SequenceFilter::Verdict;
    if (sequence.leader == '?') {
        if (sequence.intermediate == 0 && (sequence.final == 'h' || sequence.final == 'l'))
            return Verdict::ForwardThenNotify;
        if (sequence.intermediate == '$' && sequence.final == 'p')
            return Verdict::Swallow;
        if (sequence.intermediate == 0 && sequence.final == 'n' && sequence.param(0, 0) == 996)
            return Verdict::Swallow;
    }
    if (sequence.leader == 0 && sequence.intermediate == '!' && sequence.final == 'p')
        return Verdict::ForwardThenNotify;
    // libvterm repeats nothing for ever when nothing was printed yet, or a glyph without width.
    if (sequence.leader == 0 && sequence.intermediate == 0 && sequence.final == 'b')
        return Verdict::Swallow;
    // Restoring a cursor saved on a larger screen.
    if (sequence.leader == 0 && sequence.intermediate == 0 && sequence.final == 'u')
        return Verdict::ForwardThenNotify;
    if (sequence.leader == 0 && sequence.intermediate == 0 && sequence.final == 'm')
        return Verdict::ForwardThenNotify;
    return Verdict::Forward;
}

void TerminalEmulator::csiDispatched(const SequenceFilter::Csi &sequence)
{
    if (sequence.leader == '?' && (sequence.final == 'h' || sequence.final == 'l')) {
        if (sequence.intermediate != 0)
            return;
        for (int i = 0; i < sequence.count; ++i) {
            const int number = sequence.params[static_cast<size_t>(i)];
            if (number >= 0 && defaultModes().contains(static_cast<uint16_t>(number)))
                setMode(static_cast<uint16_t>(number), sequence.final == 'h');
        }
        keepCursorInGrid(); // leaving the alternate screen restores the saved cursor
    } else if (sequence.final == 'b') {
        repeatLastGlyph(sequence.param(0, 1));
    } else if (sequence.final == 'u') {
        keepCursorInGrid();
    } else if (sequence.leader == '?' && sequence.final == 'p') {
        replyModeQuery(sequence.param(0, 0));
    } else if (sequence.leader == '?' && sequence.final == 'n') {
        sendReply(csi(isDark() ? "?997;1n" : "?997;2n"));
    } else if (sequence.final == 'm') {
        applyRendition(sequence);
    } else if (sequence.final == 'p') { // soft reset
        m_modes->values[applicationCursorMode] = false;
        m_modes->keypadApplication = false;
    }
}

void TerminalEmulator::applyRendition(const SequenceFilter::Csi &sequence)
{
    unsigned extra = m_pen.attrs.font;
    if (sequence.count == 0)
        extra = 0;
    for (int i = 0; i < sequence.count; ++i) {
        if (sequence.isSubParam(i))
            continue;
        const int value = std::max(sequence.params[i], 0);
        switch (value) {
        case 0: extra = 0; break;
        case 2: extra |= ExtraAttr::Faint; break;
        case 22: extra &= ~ExtraAttr::Faint; break;
        case 8: extra |= ExtraAttr::Invisible; break;
        case 28: extra &= ~ExtraAttr::Invisible; break;
        case 53: extra |= ExtraAttr::Overline; break;
        case 55: extra &= ~ExtraAttr::Overline; break;
        case 38: case 48: case 58:
            // A colour's own numbers are not renditions: 5;n or 2;r;g;b, or colon-joined.
            if (i + 1 < sequence.count && !sequence.isSubParam(i + 1)) {
                const int kind = sequence.params[i + 1];
                i += kind == 5 ? 2 : kind == 2 ? 4 : 1;
            }
            break;
        default: break;
        }
    }
    m_pen.attrs.font = extra & 0x7;
}

bool TerminalEmulator::wantsEscape(char final)
{
    return final == 'c' || final == '=' || final == '>' || final == '8';
}

void TerminalEmulator::escapeDispatched(char final)
{
    switch (final) {
    case 'c':
        m_modes->values = defaultModes();
        m_modes->keypadApplication = false;
        m_heldSince.reset();
        m_lastGlyph.clear();
        markAllDirty();
        break;
    case '8':
        keepCursorInGrid();
        break;
    default:
        m_modes->keypadApplication = final == '=';
        break;
    }
}

void TerminalEmulator::statusStringRequested(QByteArrayView request)
{
    // libvterm answers these correctly; on any other it formats the request into its answer.
    static const QByteArrayView known[] = {"m", "r", "s", " q", "\"q"};
    if (std::find(std::begin(known), std::end(known), request) != std::end(known))
        passThrough("\x1bP$q" + request.toByteArray() + "\x1b\\");
    else
        sendReply(QByteArrayLiteral("\x1bP0$r\x1b\\"));
}

void TerminalEmulator::repeatLastGlyph(int count)
{
    if (m_lastGlyph.isEmpty())
        return;
    // Printed again as text, so it wraps and scrolls as printing does; a screenful is the most
    // that can show.
    const int times = std::clamp(count, 1, int(m_columns) * int(m_rows));
    passThrough(m_lastGlyph.utf8().repeated(times));
}

void TerminalEmulator::keepCursorInGrid()
{
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    if (cursor.row >= 0 && cursor.row < m_rows && cursor.col >= 0 && cursor.col < m_columns)
        return;
    // libvterm puts the cursor back inside the screen after every control sequence it carries out;
    // setting a private mode it does not know changes nothing else.
    passThrough("\x1b[?0h");
}

void TerminalEmulator::oscDispatched(QByteArrayView payload, bool bellTerminated)
{
    const qsizetype separator = payload.indexOf(';');
    if (separator < 0)
        return;
    const QByteArrayView command = payload.first(separator);
    const QByteArrayView argument = payload.sliced(separator + 1);
    if (command == "0" || command == "2") {
        m_title = QString::fromUtf8(argument);
        emit titleChanged(m_title);
    } else if (command == "52") {
        const qsizetype dataStart = argument.indexOf(';');
        if (dataStart < 0)
            return;
        const QByteArrayView targets = argument.first(dataStart);
        const QByteArrayView data = argument.sliced(dataStart + 1);
        // Reading the clipboard would hand the user's data to whatever runs in the terminal.
        if (data == "?")
            return;
        const auto decoded = QByteArray::fromBase64Encoding(data.toByteArray(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return;
        ClipboardRequest request;
        request.kind = targets.isEmpty() || targets.contains('c') ? 0 : 1;
        request.entries.push_back({QByteArrayLiteral("text/plain;charset=utf-8"), decoded.decoded});
        writeClipboard(request);
    } else if ((command == "10" || command == "11") && argument == "?") {
        const TerminalRgb color = command == "10" ? m_foreground : m_background;
        auto channel = [](uint8_t value) { return QByteArray::number(value * 257, 16).rightJustified(4, '0'); };
        sendReply("\x1b]" + command.toByteArray() + ";rgb:" + channel(color.r) + '/' + channel(color.g) + '/'
                  + channel(color.b) + (bellTerminated ? QByteArray("\x07") : QByteArray("\x1b\\")));
    }
}

int TerminalEmulator::writeClipboard(const ClipboardRequest &request)
{
    if (request.kind != 0)
        return 2;
    QString text;
    if (!request.entries.isEmpty()) {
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

void TerminalEmulator::replyModeQuery(int number)
{
    const auto value = mode(static_cast<uint16_t>(std::clamp(number, 0, 65535)));
    const int answer = !value ? 0 : *value ? 1 : 2;
    sendReply(csi('?' + QByteArray::number(number) + ';' + QByteArray::number(answer) + "$y"));
}

// ---- Modes ---------------------------------------------------------------------------------

std::expected<bool, VtStatus> TerminalEmulator::mode(uint16_t number) const
{
    if (number == 47 || number == 1047 || number == 1049)
        return m_altScreen;
    const auto found = m_modes->values.find(number);
    if (found == m_modes->values.end())
        return std::unexpected(VtStatus::InvalidValue);
    return found->second;
}

bool TerminalEmulator::isKeypadApplication() const
{
    return m_modes->keypadApplication;
}

void TerminalEmulator::setMode(uint16_t number, bool on)
{
    auto &value = m_modes->values[number];
    const bool was = value;
    value = on;
    if (number == synchronizedOutputMode && was != on)
        synchronizedOutput(on);
}

void TerminalEmulator::synchronizedOutput(bool begins)
{
    if (begins) {
        takeScreenChanges();
        updateRenderState();
        m_heldSince = m_now();
    } else {
        m_heldSince.reset();
    }
}

bool TerminalEmulator::isHeld()
{
    if (!m_heldSince)
        return false;
    if (m_now() - *m_heldSince < kHoldLimit)
        return true;
    m_modes->values[synchronizedOutputMode] = false;
    m_heldSince.reset();
    return false;
}

QPoint TerminalEmulator::cursorCell() const
{
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    return {cursor.col, cursor.row};
}

bool TerminalEmulator::isAlternateScreen() const
{
    return m_altScreen;
}

bool TerminalEmulator::tracksMouse() const
{
    return m_mouseMode != VTERM_PROP_MOUSE_NONE;
}

void TerminalEmulator::setDefaultColors(TerminalRgb foreground, TerminalRgb background)
{
    m_foreground = foreground;
    m_background = background;
    const VTermColor fg = toVTerm(foreground);
    const VTermColor bg = toVTerm(background);
    vterm_state_set_default_colors(m_state, &fg, &bg);
    markAllDirty();
}

// ---- Size ----------------------------------------------------------------------------------

void TerminalEmulator::resize(uint16_t columns, uint16_t rows, uint32_t cellWidth, uint32_t cellHeight)
{
    columns = std::max<uint16_t>(columns, 1);
    rows = std::max<uint16_t>(rows, 1);
    m_cellSize = {rows, columns, cellWidth, cellHeight};
    const bool gridChanged = columns != m_columns || rows != m_rows;
    m_columns = columns;
    m_rows = rows;
    if (gridChanged) {
        m_terminalDirty.assign(rows, 1);
        m_renderRows.assign(rows, Row{});
        m_renderChanged.assign(rows, 1);
        vterm_set_size(m_vterm, rows, columns);
        resetMarginsKeepingCursor();
        takeScreenChanges();
        clampGesture();
        // A snapshot held for a synchronized update has the old size: it is taken again.
        if (m_heldSince)
            updateRenderState();
        m_viewportOffset = std::min(m_viewportOffset, m_scrollback.size());
    }
    markAllDirty();
    if (mode(inBandResizeMode).value_or(false))
        sendReply(csi("48;" + QByteArray::number(rows) + ';' + QByteArray::number(columns) + ';'
                      + QByteArray::number(quint64(rows) * cellHeight) + ';'
                      + QByteArray::number(quint64(columns) * cellWidth) + 't'));
}

void TerminalEmulator::resetMarginsKeepingCursor()
{
    // libvterm keeps a scroll region that no longer fits a smaller screen and then scrolls a
    // negative number of rows; the region goes back to the whole screen, as xterm does on resize.
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    const int row = std::clamp(cursor.row, 0, m_rows - 1);
    const int column = std::clamp(cursor.col, 0, m_columns - 1);
    QByteArray reset = QByteArrayLiteral("\x1b[r");
    if (mode(leftRightMarginMode).value_or(false))
        reset += QByteArrayLiteral("\x1b[s");
    reset += csi(QByteArray::number(row + 1) + ';' + QByteArray::number(column + 1) + 'H');
    passThrough(reset);
}

// ---- Lines ---------------------------------------------------------------------------------

int64_t TerminalEmulator::firstScreenLine() const
{
    return m_scrollback.dropped() + m_scrollback.size();
}

int64_t TerminalEmulator::viewportTopLine() const
{
    return firstScreenLine() - m_viewportOffset;
}

int64_t TerminalEmulator::lastLine() const
{
    return firstScreenLine() + m_rows - 1;
}

bool TerminalEmulator::isScreenLine(int64_t line) const
{
    return line >= firstScreenLine();
}

void TerminalEmulator::markAllDirty()
{
    std::fill(m_terminalDirty.begin(), m_terminalDirty.end(), 1);
}

void TerminalEmulator::takeScreenChanges()
{
    m_grid.takeChanges([this](int first, int last) { markScreenRowsDirty(first, last); });
}

void TerminalEmulator::linePushed()
{
    if (m_viewportOffset == 0)
        return;
    // Someone reading the scrollback keeps looking at the same lines.
    m_viewportOffset = std::min<int64_t>(m_viewportOffset + 1, m_scrollback.size());
    markAllDirty();
}

void TerminalEmulator::markScreenRowsDirty(int first, int last)
{
    const auto rows = static_cast<int64_t>(m_terminalDirty.size());
    for (int64_t row = first + m_viewportOffset; row < last + m_viewportOffset && row < rows; ++row)
        if (row >= 0)
            m_terminalDirty[static_cast<size_t>(row)] = 1;
}

namespace {

// The colours and flags of a cell, after reverse video.
void describeCell(const VTermState *state, const VTermScreenCell &source, TerminalRgb defaultForeground,
                  TerminalRgb defaultBackground, TerminalEmulator::Cell &cell)
{
    char32_t text[VTERM_MAX_CHARS_PER_CELL];
    int length = 0;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && source.chars[i]; ++i) {
        if (isScalar(source.chars[i]))
            text[length++] = source.chars[i];
    }
    cell.text = length ? QString::fromUcs4(text, length) : QString();
    cell.width = source.chars[0] == uint32_t(-1) ? 0 : source.width == 2 ? 2 : 1;

    VTermColor fg = source.fg;
    VTermColor bg = source.bg;
    if (VTERM_COLOR_IS_DEFAULT_FG(&fg)) {
        cell.foreground = defaultForeground;
    } else {
        vterm_state_convert_color_to_rgb(state, &fg);
        cell.foreground = toRgb(fg);
    }
    if (VTERM_COLOR_IS_DEFAULT_BG(&bg)) {
        cell.background.reset();
    } else {
        vterm_state_convert_color_to_rgb(state, &bg);
        cell.background = toRgb(bg);
    }
    cell.underline.reset();
    uint16_t flags = 0;
    if (source.attrs.bold)
        flags |= CellFlag::Bold;
    if (source.attrs.italic)
        flags |= CellFlag::Italic;
    if (source.attrs.blink)
        flags |= CellFlag::Blink;
    if (source.attrs.strike)
        flags |= CellFlag::Strikethrough;
    if (source.attrs.font & ExtraAttr::Faint)
        flags |= CellFlag::Faint;
    if (source.attrs.font & ExtraAttr::Invisible)
        flags |= CellFlag::Invisible;
    if (source.attrs.font & ExtraAttr::Overline)
        flags |= CellFlag::Overline;
    if (source.attrs.underline)
        flags |= CellFlag::underline(source.attrs.underline == VTERM_UNDERLINE_CURLY ? 3 : source.attrs.underline);
    if (source.attrs.reverse) {
        flags |= CellFlag::Inverse;
        const TerminalRgb foreground = cell.foreground;
        cell.foreground = cell.background.value_or(defaultBackground);
        cell.background = foreground;
    }
    cell.flags = flags;
}

} // namespace

void TerminalEmulator::readLine(int64_t line, std::vector<Cell> &cells) const
{
    cells.resize(m_columns);
    VTermScreenCell source;
    if (isScreenLine(line)) {
        const int row = static_cast<int>(line - firstScreenLine());
        for (int column = 0; column < m_columns; ++column) {
            describeCell(m_state, m_grid.cell(row, column), m_foreground, m_background,
                         cells[static_cast<size_t>(column)]);
        }
        return;
    }
    const int64_t index = line - m_scrollback.dropped();
    if (index < 0 || index >= m_scrollback.size()) {
        for (Cell &cell : cells)
            cell = Cell{{}, m_foreground, std::nullopt, std::nullopt, 0, 1};
        return;
    }
    const Scrollback::Line &stored = m_scrollback.at(index);
    size_t extras = 0;
    for (int column = 0; column < m_columns; ++column) {
        const auto at = static_cast<size_t>(column);
        Scrollback::toScreenCell(stored, at, extras, source);
        if (at < stored.cells.size())
            extras += stored.cells[at].extraCount;
        describeCell(m_state, source, m_foreground, m_background, cells[at]);
    }
}

bool TerminalEmulator::isContinued(int64_t line) const
{
    if (isScreenLine(line))
        return m_grid.isContinued(static_cast<int>(line - firstScreenLine()));
    const int64_t index = line - m_scrollback.dropped();
    return index >= 0 && index < m_scrollback.size() && m_scrollback.at(index).continued;
}

namespace {

// A cell that copies as nothing but a space, or the second half of a wide character.
bool isBlankText(uint32_t first)
{
    return first == 0 || !isScalar(first) || QChar::isSpace(static_cast<char32_t>(first));
}

void appendCodePoint(QString &text, uint32_t codePoint)
{
    if (!isScalar(codePoint))
        return;
    if (QChar::requiresSurrogates(codePoint)) {
        text += QChar(QChar::highSurrogate(codePoint));
        text += QChar(QChar::lowSurrogate(codePoint));
    } else {
        text += QChar(static_cast<char16_t>(codePoint));
    }
}

// Appends one cell's text: a space for an empty cell, nothing for the second half of a wide one.
void appendCell(QString &text, const uint32_t *chars, int count)
{
    if (chars[0] == uint32_t(-1))
        return;
    const qsizetype before = text.size();
    for (int i = 0; i < count && chars[i]; ++i)
        appendCodePoint(text, chars[i]);
    if (text.size() == before)
        text += QLatin1Char(' ');
}

} // namespace

// Reads the cells themselves rather than building the view's cells: copying all of a full
// scrollback must cost little per line.
int TerminalEmulator::lineLength(int64_t line) const
{
    int length = 0;
    if (isScreenLine(line)) {
        const int row = static_cast<int>(line - firstScreenLine());
        length = m_columns;
        while (length > 0 && isBlankText(m_grid.cell(row, length - 1).chars[0]))
            --length;
        return length;
    }
    const int64_t index = line - m_scrollback.dropped();
    if (index < 0 || index >= m_scrollback.size())
        return 0;
    const auto &cells = m_scrollback.at(index).cells;
    length = std::min<int>(static_cast<int>(cells.size()), m_columns);
    while (length > 0 && isBlankText(cells[static_cast<size_t>(length - 1)].ch))
        --length;
    return length;
}

void TerminalEmulator::appendLineText(int64_t line, int from, int to, bool keepTrailingSpaces, QString &text) const
{
    const qsizetype start = text.size();
    int end = to + 1; // cells from here on are blank
    if (isScreenLine(line)) {
        const int row = static_cast<int>(line - firstScreenLine());
        for (int column = from; column < end; ++column)
            appendCell(text, m_grid.cell(row, column).chars, VTERM_MAX_CHARS_PER_CELL);
    } else {
        const int64_t index = line - m_scrollback.dropped();
        if (index >= 0 && index < m_scrollback.size()) {
            const Scrollback::Line &stored = m_scrollback.at(index);
            end = std::min(end, static_cast<int>(stored.cells.size()));
            size_t extras = 0;
            for (int column = 0; column < from && column < end; ++column)
                extras += stored.cells[static_cast<size_t>(column)].extraCount;
            std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> chars{};
            for (int column = from; column < end; ++column) {
                const Scrollback::StoredCell &cell = stored.cells[static_cast<size_t>(column)];
                int count = 0;
                chars[static_cast<size_t>(count++)] = cell.ch;
                for (int k = 0; k < cell.extraCount && count < VTERM_MAX_CHARS_PER_CELL; ++k)
                    chars[static_cast<size_t>(count++)] = stored.extras[extras + static_cast<size_t>(k)];
                extras += cell.extraCount;
                appendCell(text, chars.data(), count);
            }
        } else {
            end = from;
        }
    }
    if (keepTrailingSpaces) {
        text.append(QString(std::max(to + 1 - std::max(end, from), 0), QLatin1Char(' ')));
        return;
    }
    qsizetype length = text.size();
    while (length > start && text.at(length - 1) == QLatin1Char(' '))
        --length;
    text.truncate(length);
}

// ---- Viewport ------------------------------------------------------------------------------

void TerminalEmulator::scrollToBottom()
{
    if (m_viewportOffset == 0)
        return;
    m_viewportOffset = 0;
    markAllDirty();
}

void TerminalEmulator::scrollBy(int rows)
{
    const int64_t offset = std::clamp<int64_t>(m_viewportOffset - rows, 0, m_altScreen ? 0 : m_scrollback.size());
    if (offset == m_viewportOffset)
        return;
    m_viewportOffset = offset;
    markAllDirty();
}

std::expected<TerminalScrollbar, VtStatus> TerminalEmulator::scrollbar() const
{
    const uint64_t history = m_altScreen ? 0 : static_cast<uint64_t>(m_scrollback.size());
    return TerminalScrollbar{history + m_rows, history - static_cast<uint64_t>(m_viewportOffset), m_rows};
}

// ---- Frames --------------------------------------------------------------------------------

void TerminalEmulator::updateRenderState()
{
    const int64_t top = viewportTopLine();
    for (int row = 0; row < m_rows; ++row) {
        const auto at = static_cast<size_t>(row);
        if (!m_terminalDirty[at])
            continue;
        Row &rendered = m_renderRows[at];
        rendered.index = row;
        readLine(top + row, rendered.cells);
        rendered.selection = selectedColumns(top + row);
        m_renderChanged[at] = 1;
        m_terminalDirty[at] = 0;
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    const int64_t viewportRow = cursor.row + m_viewportOffset;
    if (viewportRow < m_rows)
        m_renderCursor = Cursor{std::min<int>(cursor.col, m_columns - 1), static_cast<int>(viewportRow),
                                m_cursorVisible, m_cursorStyle, m_foreground};
    else
        m_renderCursor.reset();
    m_renderForeground = m_foreground;
    m_renderBackground = m_background;
}

TerminalEmulator::Frame TerminalEmulator::frame(bool full)
{
    // While a synchronized update runs, the view keeps getting the screen as it was when it began.
    if (!m_heldSince)
        updateRenderState();
    Frame frame{m_renderForeground, m_renderBackground, m_renderCursor, {}};
    for (size_t row = 0; row < m_renderRows.size(); ++row) {
        if (full || m_renderChanged[row])
            frame.rows.push_back(m_renderRows[row]);
        m_renderChanged[row] = 0;
    }
    return frame;
}
