#pragma once

#include "terminal/ScreenCell.h"
#include "terminal/TerminalChannel.h"
#include "terminal/TerminalEmulator.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPainterPath>
#include <QPointer>
#include <QRawFont>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <array>
#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <unordered_map>

class BackingStoreSettler;
class BackingStorePainter;
class QAction;

// Shows one terminal and takes its input: draws the emulator's frames in a cell grid, keeps the
// emulator and the pseudo-terminal at the widget's size, and turns keys, the input method, the
// mouse, the clipboard and focus into bytes for the child.
class TerminalView : public QWidget
{
    Q_OBJECT

public:
    struct Metrics
    {
        QFont regular;
        QFont bold;
        QFont italic;
        QFont boldItalic;
        double scale = 1;
        double cellWidth = 0;
        double cellHeight = 0;
        double baseline = 0;
        double underline = 0;
        double strikethrough = 0;
        double lineWidth = 1;
        std::array<QRawFont, 4> rawFonts; // regular, bold, italic, bold italic

        static Metrics make(double scale);
        const QFont &font(bool bold, bool italic) const;
        const QRawFont &rawFont(bool bold, bool italic) const;
    };

    // The glyphs of clusters that the terminal faces lack (most CJK and emoji, every cluster of
    // more than one code point), shaped once with font fallback rather than on every row rebuild.
    // Bounded: past its capacity the cluster used longest ago goes.
    class ClusterGlyphs
    {
    public:
        static constexpr size_t kCapacity = 4096;

        // One fallback font's part of a cluster: positions from the cell's left edge and the baseline.
        struct Run
        {
            QRawFont font;
            QList<quint32> indexes;
            QList<QPointF> positions;
        };

        explicit ClusterGlyphs(size_t capacity = kCapacity);
        // `face` numbers the metrics' four faces (regular, bold, italic, bold italic). The result
        // stays valid until the next call.
        const std::vector<Run> &shape(const QString &cluster, int face, const Metrics &metrics);
        bool contains(const QString &cluster, int face) const;
        size_t size() const { return m_entries.size(); }
        void clear();

    private:
        struct Key
        {
            QString cluster;
            int face = 0;
            bool operator==(const Key &) const = default;
        };
        struct KeyHash
        {
            size_t operator()(const Key &key) const { return qHash(key.cluster, size_t(key.face)); }
        };
        using Entry = std::pair<Key, std::vector<Run>>;

        size_t m_capacity;
        std::list<Entry> m_entries; // the most recently used first
        std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> m_index;
    };

    struct Fill
    {
        QRectF rect;
        QColor color;
    };

    struct Glyphs
    {
        QGlyphRun run; // positions relative to the row's left edge and baseline
        QColor color;
        std::vector<int> columns; // one per glyph
    };

    // A line drawn with a pen of the metrics' line width: a curly underline.
    struct Stroke
    {
        QPainterPath path;
        QColor color;
    };

    // The drawing of one row, relative to its top left corner.
    struct RowDrawing
    {
        LineSize size = LineSize::Single; // a doubled row is drawn two cells wide per cell
        double baseline = 0;
        std::vector<Fill> backgrounds;
        std::vector<Glyphs> glyphs;
        std::vector<Fill> lines;
        std::vector<Stroke> strokes;
    };

    // Shows a program that `channel` runs, drawing its emulator: the view starts no program of its
    // own, and the program and its screen outlive the view. The view sizes the emulator to itself
    // once it is laid out, or when fitTerminal asks.
    explicit TerminalView(TerminalChannel &channel, QWidget *parent = nullptr);
    ~TerminalView() override;

    // Gives the emulator, and the program when it runs, the cells that fit the view now, as a
    // resize of the view does: an owner that starts its program before the view is shown starts
    // it at the size it will be shown at.
    void fitTerminal();
    // The emulator's size in cells and pixels, as the program's window size.
    struct winsize windowSize() const;
    void setDefaultColors(const QColor &foreground, const QColor &background);

    TerminalEmulator &emulator() { return m_emulator; }
    // The channel the view is attached to; none once it has gone.
    TerminalChannel *channel() const { return m_channel; }
    const Metrics &metrics() const { return m_metrics; }
    bool isFocused() const { return m_focused; }

    // The cells of `hoveredLink` (a link number, 0 for none) are underlined as a link under the pointer is.
    // Glyphs come in one run per font and style; clusters the faces lack are shaped through `clusters`.
    static RowDrawing buildRow(const TerminalEmulator::Row &row, const Metrics &metrics, ClusterGlyphs &clusters,
                               const QColor &selection, uint32_t hoveredLink = 0);
    // While output streams, frames follow one another at most this often: the display's refresh
    // interval unless one is set here (none goes back to the display's).
    void setFrameInterval(std::optional<std::chrono::milliseconds> interval);
    // An echo is painted and shown by the view itself where nothing covers it, which sends no
    // paint event; off, every paint is a paint event, as a filter that records them needs.
    void setPaintsEchoesItself(bool itself) { m_paintsEchoesItself = itself; }
    // The scrollbar's thumb in a view of `size`, or an empty rectangle when there is nothing to scroll.
    static QRectF scrollbarThumb(const TerminalScrollbar &bar, QSizeF size);
    // Where a row drawn by buildRow goes: its cells from row-local coordinates to the view's, over
    // a grid shown from `scrollX` on. A doubled row is stretched; a half of a double-height line
    // shows its half of a row twice as tall, which the caller clips to the row.
    static QTransform rowTransform(int row, LineSize size, const Metrics &metrics, double scrollX);

    // A key press read from the window server before Qt delivers it: sends it to the program now
    // and lets Qt's delivery of it pass, when the program reads it as its text. False leaves the
    // key to the delivery.
    bool writeAhead(const QKeyEvent &event);

Q_SIGNALS:
    // The program set the terminal's title.
    void titleChanged(const QString &title);

public slots:
    void copy();
    void paste();
    void selectAll();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Drag
    {
        int column = 0;
        int row = 0;
        QPointF pixel;
    };

    bool isRunning() const;
    QSize gridSize(QSizeF size) const;
    // A program switched to 132 columns or back to 80.
    void grantColumns(uint16_t columns);
    double maxScrollX() const;
    LineSize drawnLineSize(int row) const;
    // A cell of the viewport in the view's coordinates.
    QRectF cellRect(int column, int row) const;
    // A point of the view in the grid's coordinates: scrolled sideways and halved on a doubled row.
    QPointF gridPoint(QPointF position) const;
    void scrollSideways(double pixels);
    uint32_t cellPixelWidth() const;
    uint32_t cellPixelHeight() const;
    void resizeTerminal(bool force);
    void watchHold();
    std::chrono::milliseconds frameInterval() const;
    void frameTick();
    void send(const QByteArray &bytes);
    void writeDirect(const QByteArray &bytes);
    void sendKey(const QKeyEvent &event, KeyAction action, const QString &text);
    TerminalKeyEvent terminalKey(const QKeyEvent &event, KeyAction action, const QString &text) const;
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    void sendMouse(MouseAction action, std::optional<MouseButton> button, Qt::KeyboardModifiers modifiers,
                   QPointF position);
    void selectionGesture(TerminalEmulator::GesturePhase phase, const QMouseEvent &event);
    void autoscrollTick();
    std::optional<TerminalEmulator::Hyperlink> linkUnder(QPointF position) const;
    void hoverLink(std::optional<TerminalEmulator::Hyperlink> link);
    void updateFocus();
    void refreshActions();
    static void putOnClipboard(const QString &text);
    // Paints `area` of the view, the frame's rows in it built first, with a painter whose
    // coordinates `origin` takes the view's to.
    void paint(QPainter &painter, const QTransform &origin, const QRegion &area);
    void drawRow(QPainter &painter, const QTransform &origin, int row, const RowDrawing &drawing);
    void drawCursor(QPainter &painter, const QTransform &origin, const TerminalEmulator::Cursor &cursor,
                    const QColor &glyphColor);
    // Draws the thumbs that reach into `area`, the paint's region.
    void drawScrollbar(QPainter &painter, const QRegion &area, const QColor &color);
    static QRect thumbArea(const QRectF &thumb);
    // Where the thumb goes for the emulator's scrollbar now: empty when none shows.
    QRect currentThumbArea() const;

    void writeToProgram(const QByteArray &bytes);
    // False once the channel whose emulator this view draws has gone.
    bool hasScreen() const { return !m_channel.isNull(); }
    void drawOutput();
    // From now on the output that writes on the cursor's row or on a row outside the stream's, or
    // only moves the cursor, is painted at once: it is the key's echo.
    void awaitEcho();
    // The rows that show the awaited echo, once output brought it; empty until then.
    QRegion echoArea() const;
    // Whether the key's echo is still to come after output brought `echo`, which then becomes
    // what the rows it shows are compared with.
    bool awaitsEchoStill(const QRegion &echo);
    // Whether `row` is among the rows that output last scrolled.
    bool isScrollingRow(int row) const;
    enum class Paint : uint8_t { Now, EchoFirst, Later };
    // EchoFirst paints the rows of `echo` that changed at once, and the rest with the next frame
    // where that spares copying the rest between the key and its glyph.
    void updateOutput(Paint when, const QRegion &echo = QRegion());
    // `damage`: the emulator's rows to redraw, as it tells them now.
    // What an echo paints at once of what output `changed`: the echo's rows, and a thumb only
    // where the echo's cells are under it.
    QRegion echoFirst(const QRegion &changed, const QRegion &echo,
                      const std::vector<TerminalEmulator::RowDamage> &damage) const;
    // Paints the echo's rows alone, leaving a stream's rows and their scroll to the next frame,
    // when the echo is outside the rows the stream scrolled; false, having done nothing, otherwise.
    bool paintEchoBesideStream(const QRegion &echo);
    // Paints and shows an echo's region at once.
    void showEcho(const QRegion &region);
    QRegion changedRegion(const std::vector<TerminalEmulator::RowDamage> &damage) const;
    QRect rowRect(int row) const;
    QRect rowsRect(int first, int last) const;
    // What a change of `columns` of `row` repaints, and what the cursor's cell does.
    QRect columnsRect(int row, ColumnSpan columns) const;
    QRect cursorRect(QPoint cell) const;
    // Moves the drawings of the rows that scrolled with them.
    void scrollDrawnRows(const RowScroll &scroll);
    // Every row is drawn anew by the next paint.
    void forgetDrawnRows();
    // Moves the painted pixels of the rows that scrolled; returns what must be painted again: the
    // cursor and the thumb where their pixels went, or all the rows when they cannot move whole.
    QRegion movePainted(const RowScroll &moved);

    Metrics m_metrics;
    QPointer<TerminalChannel> m_channel;
    TerminalEmulator &m_emulator;
    std::vector<std::optional<RowDrawing>> m_drawnRows;
    // The rows a frame handed over outside its paint's region, built once a paint reaches them: a
    // key's echo, painted ahead of a stream, waits for its own row's drawing only.
    std::vector<std::optional<TerminalEmulator::Row>> m_rowsToBuild;
    ClusterGlyphs m_clusterGlyphs;
    // Output marks a frame as due; while the frame timer runs, frames wait for it, so a program
    // that writes without pause is drawn once per display refresh with all that was read meanwhile.
    QTimer m_frameTimer;
    bool m_frameDue = false;
    struct AwaitedEcho
    {
        // Where the cursor was when the key went to the program, or where a stream that had it
        // away puts it back.
        QPoint cursor;
        // The rows the echo may write on, with their cells then: the cursor's, and the saved
        // cursor's, where a program that draws elsewhere between saving and restoring the cursor
        // puts it back.
        std::vector<std::pair<int, std::vector<ScreenCell>>> rows;
        // The other rows outside those a stream scrolls, with their cells then.
        std::vector<std::pair<int, std::vector<ScreenCell>>> besideStream;
        std::chrono::steady_clock::time_point until;
    };
    std::optional<AwaitedEcho> m_awaitedEcho;
    // The rows that output scrolled last, as a stream in a scrolling region does: a cursor among
    // them is the stream's.
    std::optional<std::pair<int, int>> m_scrollingRows;
    std::optional<std::chrono::milliseconds> m_frameInterval;
    std::optional<std::pair<TerminalRgb, TerminalRgb>> m_defaultColors;
    QPoint m_cursorCell;
    bool m_cursorDrawn = false; // the last paint drew the cursor at m_cursorCell
    QRegion m_paintedThumb; // the scrollbar's thumb as last painted
    TerminalRgb m_paintedBackground;
    // The columns a program switched to (DECCOLM): the grid keeps them, whatever the view's width,
    // until the view's width changes. A grid wider than the view is shown from m_scrollX on.
    std::optional<uint16_t> m_grantedColumns;
    double m_scrollX = 0;
    QString m_markedText;
    // The key presses written ahead of their delivery, by their time and key code, oldest first.
    std::deque<std::pair<quint64, quint32>> m_wroteAhead;
    double m_scrollRemainder = 0;
    std::optional<Drag> m_lastDrag;
    QTimer m_autoscroll;
    bool m_watchesHold = false;
    bool m_focused = false;
    uint32_t m_hoveredLink = 0;
    uint32_t m_pressedLink = 0; // a Ctrl+click on this link opens it when the button comes up on it
    QAction *m_copyAction;
    QAction *m_pasteAction;
    QAction *m_selectAllAction;
    // Each paint's wait for the window server is taken after it, not before the next echo's.
    BackingStoreSettler *m_settler;
    // Paints an echo and shows it without the repaint manager.
    std::unique_ptr<BackingStorePainter> m_storePainter;
    bool m_paintsEchoesItself = true;
    // The streamed rows that a key's echo was shown ahead of: their scroll and what else changed,
    // moved and painted with the next frame.
    struct StreamedRows
    {
        RowScroll scroll;
        QRegion region;
    };
    std::optional<StreamedRows> m_streamedBehindEcho;
};
