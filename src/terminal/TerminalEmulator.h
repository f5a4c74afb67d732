#pragma once

#include "terminal/CellExtras.h"
#include "terminal/Graphemes.h"
#include "terminal/ScreenCell.h"
#include "terminal/ScreenGrid.h"
#include "terminal/Scrollback.h"
#include "terminal/TerminalTypes.h"
#include "terminal/VtParser.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QString>

#include <array>
#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One terminal screen with scrollback, fed with a child's output: the parser splits the stream,
// this class carries out what it means (cursor, margins, modes, renditions, replies) on the grid,
// and adds what the view needs around it: the viewport, selection and copying, synchronized
// output and the byte encoders. It never touches the GUI: the bell, clipboard writes and the title
// are requests the view carries out. Main thread only.
class TerminalEmulator final : public QObject, private VtParser::Handler
{
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr uint16_t applicationCursorMode = 1;
    static constexpr uint16_t leftRightMarginMode = 69;
    static constexpr uint16_t focusEventsMode = 1004;
    static constexpr uint16_t alternateScrollMode = 1007;
    static constexpr uint16_t bracketedPasteMode = 2004;
    static constexpr uint16_t synchronizedOutputMode = 2026;
    static constexpr uint16_t graphemeClusterMode = 2027;
    static constexpr uint16_t inBandResizeMode = 2048;

    // Bytes of scrollback kept for the primary screen.
    static constexpr uint64_t kScrollbackLimit = 10'000'000;
    static constexpr auto kHoldLimit = std::chrono::seconds(1);

    struct Cursor
    {
        int column = 0;
        int row = 0;
        bool visible = true;
        CursorStyle style = CursorStyle::Block;
        TerminalRgb color;
    };

    struct Cell
    {
        QString text;
        TerminalRgb foreground;
        std::optional<TerminalRgb> background;
        std::optional<TerminalRgb> underline;
        uint16_t flags = 0;
        uint8_t width = 1; // 2: a wide character; 0: the blank second half of one
        uint32_t link = 0; // the number of the cell's hyperlink, shared by the link's cells; 0 for none
        bool operator==(const Cell &) const = default;
    };

    struct Hyperlink
    {
        uint32_t number = 0;
        QString uri;
    };

    struct Row
    {
        int index = 0;
        std::vector<Cell> cells;
        std::optional<std::pair<int, int>> selection;
        LineSize size = LineSize::Single;
        // The columns that differ from the row last handed over at this place.
        ColumnSpan changed = ColumnSpan::whole();
    };

    // Columns of a viewport row that the next frame draws anew.
    struct RowDamage
    {
        int row = 0;
        ColumnSpan columns;
    };

    struct Frame
    {
        TerminalRgb foreground;
        TerminalRgb background;
        std::optional<Cursor> cursor;
        std::vector<Row> rows;
        // The rows that scrolled since the last frame, which `rows` count as they are now.
        std::optional<RowScroll> scroll;
    };

    enum class GesturePhase : uint8_t { Press = 0, Release = 1, Drag = 2, AutoscrollStep = 3 };

    struct GestureEvent
    {
        GesturePhase phase = GesturePhase::Press;
        GridRef cell;              // press, release, drag
        QPointF pixel;             // press, drag, autoscroll
        uint64_t timeNs = 0;       // press
        uint64_t doubleClickNs = 0; // press
        int viewportColumn = 0;    // autoscroll
        int viewportRow = 0;       // autoscroll
        uint32_t viewHeightPixels = 0;
    };

    TerminalEmulator(uint16_t columns, uint16_t rows, QObject *parent = nullptr,
                     uint64_t scrollbackLimit = kScrollbackLimit);
    ~TerminalEmulator() override;
    TerminalEmulator(const TerminalEmulator &) = delete;
    TerminalEmulator &operator=(const TerminalEmulator &) = delete;

    // Set by the view.
    std::function<void(const QByteArray &bytes)> reply = [](const QByteArray &) {};
    std::function<bool()> isDark = [] { return false; };
    // What synchronized output measures its time limit with.
    void setClock(Clock clock) { m_now = std::move(clock); }

    uint16_t columns() const { return m_columns; }
    uint16_t rows() const { return m_rows; }
    TerminalSizeReport cellSize() const { return m_cellSize; }
    // Where the next glyph goes, on the screen (not the viewport): x the column, y the row.
    QPoint cursorCell() const;
    // Where restoring the saved cursor (DECRC) puts the cursor, on the screen.
    QPoint savedCursorCell() const;
    uint64_t scrollbackBytes() const { return m_scrollback.bytes(); }
    uint64_t scrollbackLimit() const { return m_scrollback.byteLimit(); }

    void feed(QByteArrayView bytes);
    // Resizes the grid; the pixel cell size answers later size questions.
    void resize(uint16_t columns, uint16_t rows, uint32_t cellWidth, uint32_t cellHeight);

    bool isAlternateScreen() const;
    bool isHeld();
    std::optional<std::chrono::steady_clock::time_point> heldSince() const { return m_heldSince; }
    std::expected<bool, VtStatus> mode(uint16_t number) const;
    void setMode(uint16_t number, bool on);
    bool tracksMouse() const;
    QString title() const { return m_title; }

    void setDefaultColors(TerminalRgb foreground, TerminalRgb background);
    TerminalRgb defaultForeground() const { return m_foreground; }
    TerminalRgb defaultBackground() const { return m_background; }

    // Turns a program's clipboard write into a request for the view; the answer is the reply
    // status (0 done, 2 refused).
    int writeClipboard(const ClipboardRequest &request);

    // Viewport over the scrollback.
    void scrollToBottom();
    void scrollBy(int rows); // negative: into the scrollback
    std::expected<TerminalScrollbar, VtStatus> scrollbar() const;
    bool scrollbarHidden() const { return isAlternateScreen(); }

    // Selection.
    std::expected<TerminalSelection, VtStatus> selection() const;
    void setSelection(std::optional<TerminalSelection> selection);
    std::expected<TerminalSelection, VtStatus> selectAll() const;
    GridRef gridReference(int column, int row) const;
    std::expected<TerminalSelection, VtStatus> applyGesture(const GestureEvent &event);
    bool gestureWantsAutoscroll() const { return m_gesture.autoscroll != 0; }

    // Frames and encoders.
    Frame frame(bool full);
    // The scroll of the viewport's rows since the last frame or take, if one moved rows that did
    // not change otherwise: a view moves what it has drawn of them, and the next frame hands over
    // only the rows scrolled in and those written. While a scroll waits to be taken, a frame hands
    // over only what changed before it.
    std::optional<RowScroll> takeScroll();
    // Brings the rows outside a scroll that waits to be taken into the next frame, without the
    // scroll: the frame then hands over only them, a key's answer beside a stream without the
    // stream's rows, and leaves the scroll and the rows it moves for a later take. False, having
    // done nothing, when no scroll waits or one waits to be taken already, the screen is held, or the
    // cursor, as drawn or as it is now, shows among the rows that wait to move.
    bool updateBesideScroll();
    // The viewport rows that the next frame draws anew, without taking them: the columns it hands
    // over as changed and the cell of its cursor, when it shows.
    std::vector<RowDamage> rowsToRedraw() const;
    // The cells of the viewport row `row` as they are stored, to tell whether output changed them.
    std::vector<ScreenCell> rowCells(int row) const;
    // Whether output since the last frame left the viewport row `row` other than `was`. A row that
    // it did not touch is not compared: an answer is looked for in what the next frame would draw.
    bool rowChangedSinceFrame(int row, const std::vector<ScreenCell> &was) const;
    // The first and last of the rows that output scrolled since the last frame or take, if it did.
    std::optional<std::pair<int, int>> scrolledRows() const;
    QByteArray encodeKey(const TerminalKeyEvent &key) const;
    QByteArray encodePaste(const QString &text) const;
    QByteArray encodeFocus(bool focused) const;
    QByteArray encodeMouse(const TerminalMouseEvent &event, const MouseGeometry &geometry);
    QString copyText(std::optional<TerminalSelection> selection) const;
    // The hyperlink of a cell of the viewport, if it has one.
    std::optional<Hyperlink> linkAt(int column, int row) const;
    const CellExtras &cellExtras() const { return m_extras; }

signals:
    void bellRequested();
    // Replace the clipboard's contents with `text`; an empty text only clears it.
    void clipboardWriteRequested(const QString &text);
    void titleChanged(const QString &title);
    // The program switched to 132 columns or back to 80 (DECCOLM), or reset the terminal while at
    // 132: the view may resize to that width; until it does, the terminal keeps its own.
    void columnsRequested(uint16_t columns);

private:
    struct Modes;
    struct Charsets
    {
        // Sets of 94 characters, and Latin1, ISO 8859-1's upper half, a set of 96.
        enum class Set : uint8_t { Ascii, DecGraphics, British, Latin1 };
        std::array<Set, 4> sets{}; // G0..G3
        int shift = 0;             // the set that GL shows
        int single = 0;            // G2 or G3 for the next character alone (SS2, SS3), or 0
        // Whether printable ASCII shows as itself.
        bool isAscii() const { return single == 0 && sets[static_cast<size_t>(shift)] == Set::Ascii; }
        bool operator==(const Charsets &) const = default;
    };
    // What DECSC saves and DECRC restores.
    struct SavedCursor
    {
        int row = 0;
        int column = 0;
        bool pendingWrap = false;
        ScreenCell pen;
        bool originMode = false;
        Charsets charsets;
    };
    struct Gesture
    {
        GridRef anchor;
        std::optional<GridRef> lastPress;
        uint64_t lastPressNs = 0;
        int clicks = 0;
        int autoscroll = 0; // -1 up, 1 down, 0 none
        std::optional<TerminalSelection> current;
    };

    // VtParser::Handler
    void printAscii(const char *text, qsizetype length) override;
    void print(const char32_t *text, qsizetype length) override;
    void execute(uint8_t control) override;
    void escape(char intermediate, char final) override;
    void controlSequence(const VtParser::Sequence &sequence) override;
    void operatingSystemCommand(QByteArrayView payload, bool bellTerminated) override;
    void deviceControlString(const VtParser::Sequence &header, QByteArrayView body) override;

    // Printing.
    void printGlyph(char32_t codePoint);
    // Whether a code point of this class goes on the last glyph's cluster.
    bool joinsLastGlyph(Graphemes::BreakClass breakClass) const;
    bool cursorFollowsLastGlyph(const ScreenCell &cell) const;
    // Adds the code point to the last glyph's cluster, which a presentation selector may widen or narrow.
    void joinPrevious(char32_t codePoint, Graphemes::BreakClass breakClass);
    void wrapIfPending();
    // Writing over half of a wide glyph leaves neither half. Inline: it runs for every write.
    void clearWideAt(ScreenCell *cells, int column) const
    {
        if (cells[column].ch == ScreenCell::kWideTail && column > 0) [[unlikely]]
            cells[column - 1] = ScreenCell{.bg = cells[column - 1].bg};
        if (cells[column].isWide() && column + 1 < m_columns) [[unlikely]]
            cells[column + 1] = ScreenCell{.bg = cells[column + 1].bg};
    }
    void repeatLastGlyph(int count);

    // Cursor and screen operations, as the sequences define them.
    int top() const { return m_top; }
    int bottom() const { return m_bottom; }
    // The side margins; the whole width unless DECLRMM is on and set them.
    int leftMargin() const { return m_left; }
    int rightMargin() const { return m_right; }
    // The last column of a row: a doubled line holds only the left half of the screen's.
    int lineEnd(int row) const
    {
        return m_grid.lineSize(row) == LineSize::Single ? m_columns - 1 : std::max(0, m_columns / 2 - 1);
    }
    // Where the cursor at `column` of `row` stops going right: the right margin when it is inside
    // it, else the end of the line.
    int rightEdge(int row, int column) const
    {
        const int end = lineEnd(row);
        return std::min(column <= rightMargin() ? rightMargin() : end, end);
    }
    void setLineSize(LineSize size);
    // The cursor's column as it shows: rows that scroll under the cursor, or a move down, can bring
    // a doubled line to the cursor's row whose half it is past; it stays there at the line's end.
    int cursorColumn() const { return std::min(m_column, lineEnd(m_row)); }
    bool insideMargins() const;
    void moveTo(int row, int column);
    void moveToOrigin(int row, int column);
    void moveRelative(int rows, int columns);
    void lineFeed();
    void reverseLineFeed();
    void carriageReturn();
    void backspace();
    void tab(int count);
    void backTab(int count);
    void eraseInDisplay(int how);
    void eraseInLine(int how);
    void eraseCharacters(int count);
    void insertCharacters(int count);
    void deleteCharacters(int count);
    void insertLines(int count);
    void deleteLines(int count);
    void scrollUp(int count);
    void scrollDown(int count);
    void setScrollRegion(int top, int bottom);
    void setSideMargins(int left, int right);
    void saveCursor();
    void restoreCursor();
    void switchScreen(bool alternate, bool saveAndRestoreCursor, bool clearAlternate);
    void fillWithE();
    void fullReset();
    void softReset();
    // Wraps the primary screen and the scrollback again at a new width, carrying the cursor, the
    // saved cursor, the view and the selection along; returns what ScreenGrid::rewrap does.
    int rewrapScreen(uint16_t columns, uint16_t rows, ScreenGrid::Place &cursor);

    // Sequences.
    void applyRendition(const VtParser::Sequence &sequence);
    void hyperlinkCommand(QByteArrayView argument);
    void markExtrasInUse(CellExtras::InUse &inUse) const;
    int applyColor(const VtParser::Sequence &sequence, int index, uint32_t &color);
    void setModes(const VtParser::Sequence &sequence, bool on);
    void applyPrivateMode(int number, bool on);
    void applyAnsiMode(int number, bool on);
    void windowOperation(const VtParser::Sequence &sequence);
    void deviceStatus(const VtParser::Sequence &sequence);
    void keyboardProtocol(const VtParser::Sequence &sequence);
    std::vector<uint32_t> &keyboardStack() { return m_keyboardFlags[m_grid.isAlternate() ? 1 : 0]; }
    uint32_t keyboardFlags() const { return m_keyboardFlags[m_grid.isAlternate() ? 1 : 0].back(); }
    void replyModeQuery(int number, bool isPrivate);
    void replyStatusString(QByteArrayView request);
    void setCursorStyle(int style);
    void paletteCommand(QByteArrayView argument, bool bellTerminated);
    void colorQuery(int command, QByteArrayView argument, bool bellTerminated);
    void clipboardCommand(QByteArrayView argument);
    TerminalRgb resolve(uint32_t color, TerminalRgb fallback) const;

    bool isKeypadApplication() const;
    bool isNewLineMode() const;
    void resetPalette();
    static const std::array<TerminalRgb, 256> &defaultPalette();
    void clampGesture();
    void sendReply(const QByteArray &bytes);
    void synchronizedOutput(bool begins);
    void markAllDirty();
    void markScreenRowsDirty(int first, int last);
    void takeScreenChanges();
    void followScroll(const RowScroll &scroll);
    void linePushed();
    int64_t firstScreenLine() const;
    int64_t viewportTopLine() const;
    int64_t lastLine() const;
    bool isScreenLine(int64_t line) const;
    LineSize lineSizeOf(int64_t line) const;
    // The cells of a line of the screen or the scrollback: valid until the next call.
    const ScreenCell *lineCells(int64_t line, int &count) const;
    void readLine(int64_t line, std::vector<Cell> &cells) const;
    // Reads viewport row `row` into its render row: whole, or only the cells whose stored cells
    // changed since it was last read. Returns the columns that now look different.
    ColumnSpan readRenderRow(int row, bool whole);
    void describeCell(const ScreenCell &source, Cell &cell) const;
    int lineLength(int64_t line) const;
    // Appends the text of columns [from, to]; trailing spaces only when the line goes on.
    void appendLineText(int64_t line, int from, int to, bool keepTrailingSpaces, QString &text) const;
    bool isContinued(int64_t line) const;
    // Whether the line goes on in the next one past a blank left where a wide glyph did not fit.
    bool endsInPadding(int64_t line) const;
    std::optional<std::pair<int, int>> selectedColumns(int64_t line) const;
    void updateRenderState();
    // Reads `row` into the render state if the terminal changed it.
    void readDirtyRenderRow(int row, bool lookChanged);
    std::optional<Cursor> liveCursor() const;
    TerminalSelection wordAt(GridRef cell) const;
    TerminalSelection lineAt(GridRef cell) const;
    TerminalSelection extendSelection(GridRef to) const;
    GridRef clampRef(GridRef ref) const;

    uint16_t m_columns;
    uint16_t m_rows;
    TerminalSizeReport m_cellSize;
    VtParser m_parser;
    std::unique_ptr<Modes> m_modes;
    ClusterTable m_clusters;
    CellExtras m_extras;
    Scrollback m_scrollback;
    mutable std::vector<ScreenCell> m_unpackedLine; // a kept line that lineCells read
    ScreenGrid m_grid;

    // The cursor and what it writes with.
    int m_row = 0;
    int m_column = 0;
    bool m_pendingWrap = false; // the last column was written: the next glyph goes on the next line
    ScreenCell m_pen;
    Charsets m_charsets;
    std::array<SavedCursor, 2> m_saved{}; // primary, alternate
    int m_top = 0;
    int m_bottom = 0;
    int m_left = 0;
    int m_right = 0;
    std::vector<char> m_tabStops;
    // The last glyph printed with a width, for REP, and where it went, for marks that join it.
    char32_t m_lastGlyph = 0;
    int m_lastGlyphRow = -1;
    int m_lastGlyphColumn = -1;
    // The last glyph's cluster can take more than marks (a joiner waiting for an emoji, a first
    // flag letter, Hangul jamo); ASCII text ends it.
    bool m_joinNext = false;
    Graphemes::BreakClass m_lastClusterEnd = Graphemes::BreakClass::Other; // of its last code point

    std::array<TerminalRgb, 256> m_palette{};
    QString m_title;
    TerminalRgb m_foreground{0xdd, 0xdd, 0xdd};
    TerminalRgb m_background{0x1e, 0x1e, 0x1e};
    TerminalRgb m_cursorColor{0xdd, 0xdd, 0xdd};
    bool m_cursorVisible = true;
    CursorStyle m_cursorStyle = CursorStyle::Block;
    bool m_cursorBlinks = true;
    std::optional<std::pair<int, int>> m_lastMouseCell;
    int m_mouseButtons = 0; // bit per button held
    // The kitty keyboard protocol's flags, a stack per screen (primary, alternate); the top applies.
    std::array<std::vector<uint32_t>, 2> m_keyboardFlags{std::vector<uint32_t>{0}, std::vector<uint32_t>{0}};
    int64_t m_viewportOffset = 0; // rows scrolled back from the bottom
    std::optional<TerminalSelection> m_selection;
    Gesture m_gesture;
    std::optional<std::chrono::steady_clock::time_point> m_heldSince;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };

    // The render state: what the view was last given, and which rows changed since.
    std::vector<char> m_terminalDirty; // per viewport row: the terminal changed it
    std::vector<Row> m_renderRows;
    // Per viewport row: the columns changed since the row was last handed over.
    std::vector<ColumnSpan> m_renderChanged;
    std::vector<Cell> m_readCells; // a line read for the render state, before it is compared
    // Per viewport row: the stored cells its render row was read from. A row written again is
    // compared with them, and only the cells that differ are read again: an echo's row costs its
    // new cells, not a string per cell of the whole width.
    std::vector<std::vector<ScreenCell>> m_renderSource;
    // What a cell's look depends on besides its stored cell, as the render rows were read with it:
    // when it changes, every row is read whole again.
    struct RenderLook
    {
        bool reverse = false;
        TerminalRgb foreground;
        TerminalRgb background;
        std::array<TerminalRgb, 256> palette{};
        bool operator==(const RenderLook &) const = default;
    };
    std::optional<RenderLook> m_renderLook;
    // Scrolls that the dirty marks followed and the rows of the render state not yet.
    std::optional<RowScroll> m_screenScroll;
    // Scrolls that the render state followed and the view not yet.
    std::optional<RowScroll> m_viewScroll;
    // Until the render state is first built for the screen's size there is nothing drawn to move.
    bool m_renderBuilt = false;
    std::optional<Cursor> m_renderCursor;
    TerminalRgb m_renderForeground;
    TerminalRgb m_renderBackground;
};
