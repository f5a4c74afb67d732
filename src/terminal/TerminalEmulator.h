#pragma once

#include "terminal/ScreenGrid.h"
#include "terminal/Scrollback.h"
#include "terminal/SequenceFilter.h"
#include "terminal/TerminalTypes.h"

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

// One terminal screen with scrollback, fed with a child's output. libvterm interprets the stream;
// this class adds what the view needs around it: scrollback and the viewport, selection and
// copying, synchronized output, the replies libvterm does not give, and the byte encoders.
// It never touches the GUI: the bell, clipboard writes and the title are requests the view carries
// out. Main thread only.
class TerminalEmulator final : public QObject, private SequenceFilter::Handler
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
    };

    struct Row
    {
        int index = 0;
        std::vector<Cell> cells;
        std::optional<std::pair<int, int>> selection;
    };

    struct Frame
    {
        TerminalRgb foreground;
        TerminalRgb background;
        std::optional<Cursor> cursor;
        std::vector<Row> rows;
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
    QByteArray encodeKey(const TerminalKeyEvent &key) const;
    QByteArray encodePaste(const QString &text) const;
    QByteArray encodeFocus(bool focused) const;
    QByteArray encodeMouse(const TerminalMouseEvent &event, const MouseGeometry &geometry);
    QString copyText(std::optional<TerminalSelection> selection) const;

signals:
    void bellRequested();
    // Replace the clipboard's contents with `text`; an empty text only clears it.
    void clipboardWriteRequested(const QString &text);
    void titleChanged(const QString &title);

private:
    struct Modes;
    // The code points of one printed glyph.
    class Glyph
    {
    public:
        void assign(const uint32_t *chars)
        {
            m_count = 0;
            while (m_count < VTERM_MAX_CHARS_PER_CELL && chars[m_count]) {
                m_chars[static_cast<size_t>(m_count)] = chars[m_count];
                ++m_count;
            }
        }
        void clear() { m_count = 0; }
        bool isEmpty() const { return m_count == 0; }
        QByteArray utf8() const { return QString::fromUcs4(reinterpret_cast<const char32_t *>(m_chars.data()), m_count).toUtf8(); }

    private:
        std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> m_chars{};
        int m_count = 0;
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

    // SequenceFilter::Handler
    void passThrough(QByteArrayView bytes) override;
    SequenceFilter::Verdict classifyCsi(const SequenceFilter::Csi &csi) override;
    void csiDispatched(const SequenceFilter::Csi &csi) override;
    bool wantsEscape(char final) override;
    void escapeDispatched(char final) override;
    void oscDispatched(QByteArrayView payload, bool bellTerminated) override;
    void statusStringRequested(QByteArrayView request) override;

    struct Callbacks; // the libvterm callbacks
    friend struct Callbacks;

    bool isKeypadApplication() const;
    void repeatLastGlyph(int count);
    void keepCursorInGrid();
    void resetMarginsKeepingCursor();
    void clampGesture();
    void sendReply(const QByteArray &bytes);
    void applyRendition(const SequenceFilter::Csi &csi);
    void synchronizedOutput(bool begins);
    void replyModeQuery(int number);
    void markAllDirty();
    void markScreenRowsDirty(int first, int last);
    void takeScreenChanges();
    void linePushed();
    int64_t firstScreenLine() const;
    int64_t viewportTopLine() const;
    int64_t lastLine() const;
    bool isScreenLine(int64_t line) const;
    void readLine(int64_t line, std::vector<Cell> &cells) const;
    int lineLength(int64_t line) const;
    // Appends the text of columns [from, to]; trailing spaces only when the line goes on.
    void appendLineText(int64_t line, int from, int to, bool keepTrailingSpaces, QString &text) const;
    bool isContinued(int64_t line) const;
    std::optional<std::pair<int, int>> selectedColumns(int64_t line) const;
    void updateRenderState();
    TerminalSelection wordAt(GridRef cell) const;
    TerminalSelection lineAt(GridRef cell) const;
    TerminalSelection extendSelection(GridRef to) const;
    GridRef clampRef(GridRef ref) const;

    uint16_t m_columns;
    uint16_t m_rows;
    TerminalSizeReport m_cellSize;
    VTerm *m_vterm = nullptr;
    VTermState *m_state = nullptr;
    SequenceFilter m_filter;
    std::unique_ptr<Modes> m_modes;
    Scrollback m_scrollback;
    ScreenGrid m_grid;
    VTermScreenCell m_pen{}; // what new glyphs are written with
    Glyph m_lastGlyph;       // the last glyph printed with a width, for REP
    QByteArray *m_capture = nullptr; // while set, libvterm's output is an encoder's result
    QString m_title;
    TerminalRgb m_foreground{0xdd, 0xdd, 0xdd};
    TerminalRgb m_background{0x1e, 0x1e, 0x1e};
    bool m_altScreen = false;
    bool m_cursorVisible = true;
    CursorStyle m_cursorStyle = CursorStyle::Block;
    int m_mouseMode = 0;
    int64_t m_viewportOffset = 0; // rows scrolled back from the bottom
    std::optional<TerminalSelection> m_selection;
    Gesture m_gesture;
    std::optional<std::chrono::steady_clock::time_point> m_heldSince;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };

    // The render state: what the view was last given, and which rows changed since.
    std::vector<char> m_terminalDirty; // per viewport row: the terminal changed it
    std::vector<Row> m_renderRows;
    std::vector<char> m_renderChanged;
    std::optional<Cursor> m_renderCursor;
    TerminalRgb m_renderForeground;
    TerminalRgb m_renderBackground;
};
