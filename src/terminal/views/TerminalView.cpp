#include "terminal/views/TerminalView.h"

#include "terminal/views/BackingStoreSettler.h"
#include "terminal/views/BackingStorePainter.h"

#include "ui/Appearance.h"
#include "ui/MireloFont.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr QSize kInitialSize(800, 500);
constexpr auto kHoldWatchInterval = std::chrono::milliseconds(250);
constexpr auto kAutoscrollInterval = std::chrono::milliseconds(50);
// How long after a key output is watched for its echo; a key that moves no cursor is not waited for longer.
constexpr auto kEchoWait = std::chrono::milliseconds(100);

double snap(double value, double scale, bool upwards)
{
    const double pixels = upwards ? std::ceil(value * scale) : std::round(value * scale);
    return std::max(1.0, pixels) / scale;
}

QColor toColor(TerminalRgb rgb, double alpha = 1.0)
{
    QColor color(rgb.r, rgb.g, rgb.b);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

TerminalRgb toRgb(const QColor &color)
{
    const QColor srgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
    auto channel = [](float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
    return {channel(srgb.redF()), channel(srgb.greenF()), channel(srgb.blueF())};
}

uint32_t roundPixels(double value)
{
    return static_cast<uint32_t>(std::lround(std::max(0.0, value)));
}

QSize gridFor(const TerminalView::Metrics &metrics, QSizeF size)
{
    auto cells = [](double length, double cell) {
        return static_cast<int>(std::clamp(std::trunc(length / cell), 1.0, 65535.0));
    };
    return {cells(size.width(), metrics.cellWidth), cells(size.height(), metrics.cellHeight)};
}

double primaryScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// Underline kinds past single (1) and double (2), as SGR 4:n sets them.
constexpr int kCurlyUnderline = 3;
constexpr int kDottedUnderline = 4;
constexpr int kDashedUnderline = 5;

// One wave per cell where the underline goes, raised as far as it needs to stay inside the row.
QPainterPath curlyUnderline(double x, const TerminalView::Metrics &metrics)
{
    const double width = metrics.cellWidth;
    const double height = std::max(1.0, metrics.lineWidth);
    const double middle = std::min(metrics.underline + metrics.lineWidth / 2,
                                   metrics.cellHeight - metrics.lineWidth / 2 - height);
    QPainterPath path(QPointF(x, middle));
    path.quadTo(x + width / 4, middle - 2 * height, x + width / 2, middle);
    path.quadTo(x + width * 3 / 4, middle + 2 * height, x + width, middle);
    return path;
}

bool isSingleCodePoint(const QString &text)
{
    return text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate());
}

} // namespace

// ---- Metrics -------------------------------------------------------------------------------

TerminalView::Metrics TerminalView::Metrics::make(double scale)
{
    using MireloFont::TerminalFace;
    Metrics metrics;
    metrics.regular = MireloFont::terminal(TerminalFace::Regular);
    metrics.bold = MireloFont::terminal(TerminalFace::Bold);
    metrics.italic = MireloFont::terminal(TerminalFace::Italic);
    metrics.boldItalic = MireloFont::terminal(TerminalFace::BoldItalic);
    metrics.rawFonts = {QRawFont::fromFont(metrics.regular), QRawFont::fromFont(metrics.bold),
                        QRawFont::fromFont(metrics.italic), QRawFont::fromFont(metrics.boldItalic)};
    metrics.scale = scale;

    const QFontMetricsF font(metrics.regular);
    const double ascent = font.ascent();
    const double descent = font.descent();
    metrics.cellWidth = snap(font.horizontalAdvance(QLatin1Char('M')), scale, false);
    metrics.cellHeight = snap(ascent + descent + std::max(0.0, font.leading()), scale, true);
    // The glyph box sits in the middle of the row.
    metrics.baseline = snap((metrics.cellHeight - ascent - descent) * 0.5 + ascent, scale, false);
    metrics.underline = metrics.baseline + font.underlinePos();
    metrics.strikethrough = snap(metrics.baseline - font.xHeight() * 0.5, scale, false);
    metrics.lineWidth = snap(font.lineWidth(), scale, false);
    return metrics;
}

const QFont &TerminalView::Metrics::font(bool bold, bool italic) const
{
    return bold && italic ? boldItalic : bold ? this->bold : italic ? this->italic : regular;
}

const QRawFont &TerminalView::Metrics::rawFont(bool bold, bool italic) const
{
    return rawFonts[(bold ? 1 : 0) + (italic ? 2 : 0)];
}

// ---- Cluster glyphs ------------------------------------------------------------------------

TerminalView::ClusterGlyphs::ClusterGlyphs(size_t capacity)
    : m_capacity(std::max<size_t>(1, capacity))
{
}

const std::vector<TerminalView::ClusterGlyphs::Run> &
TerminalView::ClusterGlyphs::shape(const QString &cluster, int face, const Metrics &metrics)
{
    Key key{cluster, face};
    if (const auto found = m_index.find(key); found != m_index.end()) {
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->second;
    }

    std::vector<Run> runs;
    QTextLayout layout(cluster, metrics.font((face & 1) != 0, (face & 2) != 0));
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
        for (const QGlyphRun &run : layout.glyphRuns()) {
            QList<QPointF> positions = run.positions();
            if (positions.isEmpty())
                continue;
            // Each font's glyphs start at the cell's left edge and keep their offsets to each other.
            const double firstX = positions.front().x();
            for (QPointF &point : positions)
                point = QPointF(point.x() - firstX, point.y() - line.ascent());
            runs.push_back({run.rawFont(), run.glyphIndexes(), std::move(positions)});
        }
    }

    if (m_entries.size() >= m_capacity) {
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
    m_entries.emplace_front(key, std::move(runs));
    m_index.emplace(std::move(key), m_entries.begin());
    return m_entries.front().second;
}

bool TerminalView::ClusterGlyphs::contains(const QString &cluster, int face) const
{
    return m_index.contains(Key{cluster, face});
}

void TerminalView::ClusterGlyphs::clear()
{
    m_index.clear();
    m_entries.clear();
}

// ---- Life ----------------------------------------------------------------------------------

TerminalView::TerminalView(TerminalChannel &channel, QWidget *parent)
    : QWidget(parent)
    , m_metrics(Metrics::make(primaryScale()))
    , m_channel(&channel)
    , m_emulator(channel.emulator())
    , m_drawnRows(m_emulator.rows())
    , m_rowsToBuild(m_emulator.rows())
    , m_copyAction(new QAction(tr("Copy"), this))
    , m_pasteAction(new QAction(tr("Paste"), this))
    , m_selectAllAction(new QAction(tr("Select All"), this))
    , m_settler(new BackingStoreSettler(*this))
    , m_storePainter(std::make_unique<BackingStorePainter>(*this))
{
    resize(kInitialSize);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    // The screen is the channel's: it keeps its size until this view is laid out, and the channel
    // already answers the program's questions itself.
    connect(&channel, &TerminalChannel::outputArrived, this, &TerminalView::drawOutput);
    connect(&channel, &TerminalChannel::runningChanged, this, qOverload<>(&QWidget::update));
    connect(&channel, &QObject::destroyed, this, [this] {
        // Its emulator went with it: nothing may draw or read it from now on.
        m_frameTimer.stop();
        m_autoscroll.stop();
        hide();
        deleteLater();
    });
    // An attached emulator outlives this view and may already be shown by the next one, so it asks
    // the view it was last given, and takes light once that view is gone.
    m_emulator.isDark = [view = QPointer<TerminalView>(this)] { return view && isDarkAppearance(view->palette()); };
    connect(&m_emulator, &TerminalEmulator::titleChanged, this, &TerminalView::titleChanged);
    connect(&m_emulator, &TerminalEmulator::bellRequested, this, [] { QApplication::beep(); });
    connect(&m_emulator, &TerminalEmulator::clipboardWriteRequested, this, &TerminalView::putOnClipboard);
    connect(&m_emulator, &TerminalEmulator::columnsRequested, this, &TerminalView::grantColumns);

    // The application's own shortcuts hold Ctrl and Shift, so plain Ctrl combinations reach the child.
    const std::tuple<QAction *, Qt::Key, void (TerminalView::*)()> actions[] = {
        {m_copyAction, Qt::Key_C, &TerminalView::copy},
        {m_pasteAction, Qt::Key_V, &TerminalView::paste},
        {m_selectAllAction, Qt::Key_A, &TerminalView::selectAll},
    };
    for (const auto &[action, key, slot] : actions) {
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key));
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    }

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalView::frameTick);
    m_autoscroll.setInterval(kAutoscrollInterval);
    connect(&m_autoscroll, &QTimer::timeout, this, &TerminalView::autoscrollTick);
}

TerminalView::~TerminalView() = default;

void TerminalView::drawOutput()
{
    // The first output after a pause is painted at once, and so is the output that moves the
    // cursor after a key, so typing echoes without delay even while a program streams. Other
    // output that follows within a frame interval waits for the frame timer, and the reads
    // meanwhile take in all that the program has written.
    // Each read may scroll what the frame takes later: a key that comes meanwhile knows the stream's rows.
    if (const auto rows = m_emulator.scrolledRows())
        m_scrollingRows = *rows;
    const QRegion echo = m_awaitedEcho ? echoArea() : QRegion();
    const bool echoed = !echo.isEmpty();
    if (m_awaitedEcho && std::chrono::steady_clock::now() >= m_awaitedEcho->until)
        m_awaitedEcho.reset();
    else if (echoed && !awaitsEchoStill(echo))
        m_awaitedEcho.reset();
    if (m_frameTimer.isActive() && !echoed) {
        m_frameDue = true;
    } else {
        m_frameDue = false;
        updateOutput(echoed ? Paint::EchoFirst : Paint::Now, echo);
        m_frameTimer.start(frameInterval());
    }
    watchHold();
}

void TerminalView::frameTick()
{
    if (!m_frameDue)
        return;
    m_frameDue = false;
    updateOutput(Paint::Later);
    m_frameTimer.start(frameInterval());
}

bool TerminalView::isScrollingRow(int row) const
{
    return m_scrollingRows && row >= m_scrollingRows->first && row <= m_scrollingRows->second;
}

void TerminalView::awaitEcho()
{
    const QPoint cursor = m_emulator.cursorCell();
    const QPoint saved = m_emulator.savedCursorCell();
    // A stream that saves the cursor, writes in a scrolling region and restores the cursor may have
    // it in its region when the key comes. The echo then comes where the stream puts the cursor
    // back, and what the stream writes at the cursor meanwhile is no echo, though it lands there
    // in a read that scrolls nothing.
    const bool streamHasCursor = saved.y() != cursor.y() && isScrollingRow(cursor.y()) && !isScrollingRow(saved.y());
    const QPoint typed = streamHasCursor ? saved : cursor;
    AwaitedEcho awaited{typed, {{typed.y(), m_emulator.rowCells(typed.y())}}, {}, std::chrono::steady_clock::now() + kEchoWait};
    if (saved.y() != typed.y())
        awaited.rows.emplace_back(saved.y(), m_emulator.rowCells(saved.y()));
    // A program that streams with the cursor left in its region answers on a row of its own, a
    // status row or a bar, which neither cursor is on. The rows outside the stream's are few, and
    // only a key makes them watched, so a stream without keys pays nothing.
    if (m_scrollingRows) {
        for (int row = 0; row < m_emulator.rows(); ++row) {
            if (!isScrollingRow(row) && row != typed.y() && row != saved.y())
                awaited.besideStream.emplace_back(row, m_emulator.rowCells(row));
        }
    }
    m_awaitedEcho = std::move(awaited);
}

bool TerminalView::awaitsEchoStill(const QRegion &echo)
{
    // A row beside the stream may change with the stream as well, as a progress line does: it is
    // painted at once, and the echo on the cursor's rows is still awaited.
    QRegion beside;
    for (const auto &[row, cells] : m_awaitedEcho->besideStream)
        beside += rowRect(row);
    if (!(echo - beside).isEmpty())
        return false;
    for (auto &[row, cells] : m_awaitedEcho->besideStream) {
        if (echo.intersects(rowRect(row)))
            cells = m_emulator.rowCells(row);
    }
    return true;
}

QRegion TerminalView::echoArea() const
{
    // The echo writes on the row the key was typed on. Output is read in pieces of any length, and
    // one may end while a stream that draws elsewhere has the cursor away from where it returns:
    // the rows that scrolled changed with the stream, not with the echo.
    const auto scrolled = m_emulator.scrolledRows();
    QRegion echo;
    for (const auto &[row, cells] : m_awaitedEcho->rows) {
        if (scrolled && row >= scrolled->first && row <= scrolled->second)
            continue;
        if (m_emulator.rowChangedSinceFrame(row, cells))
            echo += rowRect(row);
    }
    // A row beside the stream that changed after the key is its answer, unless a stream now scrolls it.
    for (const auto &[row, cells] : m_awaitedEcho->besideStream) {
        if (!isScrollingRow(row) && m_emulator.rowChangedSinceFrame(row, cells))
            echo += rowRect(row);
    }
    if (!echo.isEmpty())
        return echo;
    // A key that only moves the cursor (Return, an arrow) shows in the cursor alone, but only when
    // nothing else changed, and not when the cursor went into rows a stream is scrolling.
    const QPoint cursor = m_emulator.cursorCell();
    const int typedRow = m_awaitedEcho->cursor.y();
    if (cursor == m_awaitedEcho->cursor || scrolled || (isScrollingRow(cursor.y()) && !isScrollingRow(typedRow)))
        return {};
    const std::vector<TerminalEmulator::RowDamage> rows = m_emulator.rowsToRedraw();
    const bool cursorAlone = std::all_of(rows.begin(), rows.end(), [&](const auto &damage) {
        return damage.row == typedRow || damage.row == cursor.y();
    });
    return cursorAlone ? QRegion(rowRect(typedRow)) + rowRect(cursor.y()) : QRegion();
}

QRegion TerminalView::echoFirst(const QRegion &changed, const QRegion &echo,
                                const std::vector<TerminalEmulator::RowDamage> &damage) const
{
    // The echo's rows, wherever the cursor is: a read may end after the echo with the cursor
    // already in rows that a stream writes next.
    QRegion first = changed & echo;
    // A thumb that the stream moves, as it does while the history is short, reaches into the
    // prompt's rows at the foot of the view: its antialiased fill waits for the next frame
    // unless the echo's own cells are under it.
    QRegion echoCells;
    for (const auto &[row, columns] : damage) {
        if (echo.intersects(rowRect(row)))
            echoCells += columnsRect(row, columns);
    }
    const QRegion thumbs = m_paintedThumb + currentThumbArea();
    if (!thumbs.intersects(echoCells))
        first -= thumbs;
    return first;
}

bool TerminalView::paintEchoBesideStream(const QRegion &echo)
{
    // Output that scrolled rows the echo is not on leaves those rows to the next frame, their
    // scroll and their reading with them: the echo costs its own rows, however many the stream
    // wrote meanwhile. The cursor's pixels must not be in rows that wait to move.
    const auto streamed = m_emulator.scrolledRows();
    if (!streamed || echo.intersects(rowsRect(streamed->first, streamed->second)))
        return false;
    if (m_cursorDrawn && m_cursorCell.y() >= streamed->first && m_cursorCell.y() <= streamed->second)
        return false;
    const bool unbuilt = std::any_of(m_drawnRows.begin(), m_drawnRows.end(), [](const auto &row) { return !row; });
    if (unbuilt || !m_markedText.isEmpty() || maxScrollX() > 0 || !m_emulator.updateBesideScroll())
        return false;
    const std::vector<TerminalEmulator::RowDamage> damage = m_emulator.rowsToRedraw();
    m_frameDue = true;
    showEcho(echoFirst(changedRegion(damage), echo, damage));
    return true;
}

void TerminalView::showEcho(const QRegion &region)
{
    // Painted and flushed by the view itself where nothing else shows there: the repaint
    // manager's way to the window costs an echo a fair part of its time. A paint event does the
    // rest, the first paint at a new pixel ratio among it.
    const bool painted = m_paintsEchoesItself && hasScreen() && devicePixelRatioF() == m_metrics.scale
                         && m_storePainter->paintNow(region, [&](QPainter &painter, const QTransform &origin) {
                                paint(painter, origin, region);
                            });
    if (!painted) {
        repaint(region);
        m_settler->sendNow();
        return;
    }
    m_settler->painted(region);
}

void TerminalView::updateOutput(Paint when, const QRegion &echo)
{
    if (when == Paint::EchoFirst && paintEchoBesideStream(echo))
        return;
    // Rows that scrolled keep their pixels: only the rows scrolled in and those written are painted.
    std::optional<RowScroll> scroll = m_emulator.takeScroll();
    if (scroll)
        scrollDrawnRows(*scroll);
    const std::vector<TerminalEmulator::RowDamage> damage = m_emulator.rowsToRedraw();
    QRegion changed = changedRegion(damage);
    if (m_streamedBehindEcho) {
        // The rows that an echo went ahead of move with this output's, in one move when both
        // scrolled the same rows.
        const StreamedRows waiting = *std::exchange(m_streamedBehindEcho, std::nullopt);
        changed += waiting.region;
        if (!scroll) {
            scroll = waiting.scroll;
        } else {
            std::optional<RowScroll> both = waiting.scroll;
            if (RowScroll::add(both, *scroll) || !both) {
                changed += QRegion(rowsRect(waiting.scroll.top, waiting.scroll.bottom)) + rowsRect(scroll->top, scroll->bottom);
                both.reset();
            }
            scroll = both;
        }
    }
    if (when == Paint::Later) {
        if (scroll)
            changed += movePainted(*scroll);
        update(changed);
        return;
    }
    // Painting at once spares the turn of the event loop that an update waits for, in which the
    // next batch of output may be parsed first. An echo's rows are painted and shown on their own
    // when the streamed rows' pixels can move without them: those rows, a whole screen perhaps,
    // wait for the next frame, so that the window server copies none of them between the key
    // and its glyph.
    QRegion first = changed;
    if (when == Paint::EchoFirst) {
        first = echoFirst(changed, echo, damage);
        if (scroll && !first.intersects(rowsRect(scroll->top, scroll->bottom))) {
            // Known before the paint, which leaves the streamed rows to them.
            m_streamedBehindEcho = StreamedRows{*scroll, changed - first};
            m_frameDue = true;
            showEcho(first);
            return;
        }
    }
    if (scroll) {
        const QRegion moved = movePainted(*scroll);
        changed += moved;
        first += moved;
    }
    // Moved pixels reach the window with the repaint manager's flush: an echo after a scroll goes with them.
    if (when == Paint::EchoFirst && !scroll) {
        showEcho(first);
    } else {
        repaint(first);
        m_settler->sendNow();
    }
    if (first != changed)
        update(changed - first);
}

QRect TerminalView::rowRect(int row) const
{
    return rowsRect(row, row);
}

QRect TerminalView::columnsRect(int row, ColumnSpan columns) const
{
    if (columns.isEmpty())
        return {};
    // A glyph may reach a little into the cells beside its own: they are painted with it. A span
    // from one end of the row to the other, a doubled row and a grid scrolled sideways repaint the
    // whole row.
    const int last = m_emulator.columns() - 1;
    if (columns.first <= 1 && columns.last >= last - 1)
        return rowRect(row);
    if (drawnLineSize(row) != LineSize::Single || maxScrollX() > 0)
        return rowRect(row);
    const QRect whole = rowRect(row);
    const int left = columns.first <= 1 ? 0 : static_cast<int>(std::floor((columns.first - 1) * m_metrics.cellWidth));
    const int right = columns.last >= last - 1 ? width()
                                               : static_cast<int>(std::ceil((columns.last + 2) * m_metrics.cellWidth));
    return QRect(left, whole.top(), right - left, whole.height());
}

QRect TerminalView::cursorRect(QPoint cell) const
{
    return columnsRect(cell.y(), {cell.x(), cell.x()});
}

QRect TerminalView::rowsRect(int first, int last) const
{
    const int top = static_cast<int>(std::floor(first * m_metrics.cellHeight));
    const int bottom = static_cast<int>(std::ceil((last + 1) * m_metrics.cellHeight));
    return QRect(0, top, width(), bottom - top);
}

void TerminalView::scrollDrawnRows(const RowScroll &scroll)
{
    if (scroll.bottom >= static_cast<int>(m_drawnRows.size()))
        return;
    // The drawings of the rows scrolled out go to the rows scrolled in, which are drawn anew.
    auto rotate = [&](auto &rows) {
        const auto first = rows.begin() + scroll.top;
        const auto last = rows.begin() + scroll.bottom + 1;
        if (scroll.count > 0)
            std::rotate(first, first + scroll.count, last);
        else
            std::rotate(first, last + scroll.count, last);
    };
    rotate(m_drawnRows);
    rotate(m_rowsToBuild);
    // The rows scrolled in come with the next frame: what waited to be built elsewhere is not theirs.
    const int enteringTop = scroll.count > 0 ? scroll.bottom - scroll.count + 1 : scroll.top;
    const int entering = std::abs(scroll.count);
    std::fill_n(m_rowsToBuild.begin() + enteringTop, entering, std::nullopt);
}

void TerminalView::forgetDrawnRows()
{
    std::fill(m_drawnRows.begin(), m_drawnRows.end(), std::nullopt);
    std::fill(m_rowsToBuild.begin(), m_rowsToBuild.end(), std::nullopt);
}

QRegion TerminalView::movePainted(const RowScroll &moved)
{
    const QRect rows = rowsRect(moved.top, moved.bottom);
    const double distance = moved.count * m_metrics.cellHeight;
    // Pixels move by whole pixels only; the whole view is painted anyway while it is scrolled sideways.
    if (distance != std::round(distance) || maxScrollX() > 0)
        return rows;
    const int pixels = static_cast<int>(distance);
    QWidget::scroll(0, -pixels, rows);
    // The cursor's and the thumb's pixels moved with the rows: where they went is painted again.
    QRegion again = m_paintedThumb.translated(0, -pixels) & rows;
    if (const int cursorRow = m_cursorCell.y() - moved.count; m_cursorDrawn && moved.keeps(cursorRow))
        again += rowRect(cursorRow);
    return again;
}

QRegion TerminalView::changedRegion(const std::vector<TerminalEmulator::RowDamage> &damage) const
{
    // Output repaints the rows it changed, the rows the cursor leaves and enters and the
    // scrollbar's strip: an echo costs a row, not the whole view, however large the view is.
    const bool unbuilt = std::any_of(m_drawnRows.begin(), m_drawnRows.end(), [](const auto &row) { return !row; });
    if (unbuilt || !m_markedText.isEmpty() || maxScrollX() > 0)
        return QRegion(rect());
    QRegion region;
    for (const auto &[row, columns] : damage)
        region += columnsRect(row, columns);
    if (m_cursorDrawn)
        region += cursorRect(m_cursorCell);
    // The thumb where it was painted and where it goes, not the whole strip: a strip as tall as
    // the view would have every row under it drawn again. A thumb that stays where it is, as it
    // does at the foot of a long scrollback while output streams, is painted only with the rows
    // under it.
    const QRegion thumb = currentThumbArea();
    if (thumb != m_paintedThumb)
        region += m_paintedThumb + thumb;
    return region;
}

std::chrono::milliseconds TerminalView::frameInterval() const
{
    if (m_frameInterval)
        return *m_frameInterval;
    const QScreen *display = screen();
    const double rate = display && display->refreshRate() > 0 ? display->refreshRate() : 60.0;
    return std::chrono::milliseconds(std::max<long>(1, std::lround(1000.0 / rate)));
}

void TerminalView::setFrameInterval(std::optional<std::chrono::milliseconds> interval)
{
    m_frameInterval = interval;
    if (m_frameTimer.isActive())
        m_frameTimer.start(frameInterval());
}

bool TerminalView::isRunning() const
{
    return m_channel && m_channel->isRunning();
}

void TerminalView::writeToProgram(const QByteArray &bytes)
{
    if (isRunning() && !bytes.isEmpty())
        m_channel->write(bytes);
}

// ---- Size ----------------------------------------------------------------------------------

uint32_t TerminalView::cellPixelWidth() const
{
    return roundPixels(m_metrics.cellWidth * m_metrics.scale);
}

uint32_t TerminalView::cellPixelHeight() const
{
    return roundPixels(m_metrics.cellHeight * m_metrics.scale);
}

QSize TerminalView::gridSize(QSizeF size) const
{
    return gridFor(m_metrics, size);
}

struct winsize TerminalView::windowSize() const
{
    struct winsize size {};
    size.ws_row = m_emulator.rows();
    size.ws_col = m_emulator.columns();
    size.ws_xpixel = static_cast<unsigned short>(std::min<uint64_t>(uint64_t(size.ws_col) * cellPixelWidth(), 65535));
    size.ws_ypixel = static_cast<unsigned short>(std::min<uint64_t>(uint64_t(size.ws_row) * cellPixelHeight(), 65535));
    return size;
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Columns a program chose hold until the person makes the view wider or narrower, as xterm's
    // do until its window is resized.
    if (m_grantedColumns && event->oldSize().isValid()
        && gridSize(event->oldSize()).width() != gridSize(event->size()).width())
        m_grantedColumns.reset();
    resizeTerminal(false);
}

void TerminalView::grantColumns(uint16_t columns)
{
    // As xterm resizes its window, but the view keeps its size and font: the grid takes the
    // columns, and a grid wider than the view scrolls sideways to the cursor. The emulator has
    // cleared the screen and homed the cursor; the program learns the new size from the
    // pseudo-terminal.
    m_grantedColumns = columns;
    m_scrollX = 0;
    resizeTerminal(false);
}

void TerminalView::fitTerminal()
{
    resizeTerminal(false);
}

void TerminalView::resizeTerminal(bool force)
{
    if (!hasScreen())
        return;
    QSize grid = gridSize(size());
    if (m_grantedColumns)
        grid.setWidth(*m_grantedColumns);
    m_scrollX = std::clamp(m_scrollX, 0.0, std::max(0.0, grid.width() * m_metrics.cellWidth - width()));
    if (!force && grid.width() == m_emulator.columns() && grid.height() == m_emulator.rows()) {
        update();
        return;
    }
    m_emulator.resize(static_cast<uint16_t>(grid.width()), static_cast<uint16_t>(grid.height()), cellPixelWidth(),
                      cellPixelHeight());
    if (isRunning())
        m_channel->resizeProgram(windowSize());
    m_drawnRows.assign(m_emulator.rows(), std::nullopt);
    m_rowsToBuild.assign(m_emulator.rows(), std::nullopt);
    update();
}

double TerminalView::maxScrollX() const
{
    return std::max(0.0, m_emulator.columns() * m_metrics.cellWidth - width());
}

void TerminalView::scrollSideways(double pixels)
{
    const double scrollX = std::clamp(m_scrollX + pixels, 0.0, maxScrollX());
    if (scrollX == m_scrollX)
        return;
    m_scrollX = scrollX;
    update();
}

LineSize TerminalView::drawnLineSize(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_drawnRows.size() || !m_drawnRows[static_cast<size_t>(row)])
        return LineSize::Single;
    return m_drawnRows[static_cast<size_t>(row)]->size;
}

QRectF TerminalView::cellRect(int column, int row) const
{
    const double width = drawnLineSize(row) == LineSize::Single ? m_metrics.cellWidth : 2 * m_metrics.cellWidth;
    return QRectF(column * width - m_scrollX, row * m_metrics.cellHeight, width, m_metrics.cellHeight);
}

QPointF TerminalView::gridPoint(QPointF position) const
{
    const int row = static_cast<int>(std::floor(position.y() / m_metrics.cellHeight));
    const double x = position.x() + m_scrollX;
    return QPointF(drawnLineSize(row) == LineSize::Single ? x : x / 2, position.y());
}

void TerminalView::setDefaultColors(const QColor &foreground, const QColor &background)
{
    const std::pair colors{toRgb(foreground), toRgb(background)};
    if (m_defaultColors == colors)
        return;
    m_defaultColors = colors;
    m_emulator.setDefaultColors(colors.first, colors.second);
    forgetDrawnRows();
    update();
}

void TerminalView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        forgetDrawnRows();
        update();
        break;
    case QEvent::ActivationChange:
        updateFocus();
        break;
    default:
        break;
    }
}

void TerminalView::watchHold()
{
    if (m_watchesHold || !m_emulator.heldSince())
        return;
    m_watchesHold = true;
    QTimer::singleShot(kHoldWatchInterval, this, [this] {
        m_watchesHold = false;
        if (!hasScreen())
            return;
        if (m_emulator.isHeld())
            watchHold();
        else
            update();
    });
}

// ---- Drawing -------------------------------------------------------------------------------

TerminalView::RowDrawing TerminalView::buildRow(const TerminalEmulator::Row &row, const Metrics &metrics,
                                                ClusterGlyphs &clusters, const QColor &selection,
                                                uint32_t hoveredLink)
{
    RowDrawing drawing;
    drawing.size = row.size;
    drawing.baseline = metrics.baseline;
    const auto &cells = row.cells;
    const int count = static_cast<int>(cells.size());
    auto selected = [&](int column) {
        return row.selection && column >= row.selection->first && column <= row.selection->second;
    };

    // Backgrounds: one fill per run of equal background; the default background shows through.
    int runStart = 0;
    for (int column = 1; column <= count; ++column) {
        const auto &first = cells[static_cast<size_t>(runStart)];
        if (column < count && selected(column) == selected(runStart)
            && cells[static_cast<size_t>(column)].background == first.background)
            continue;
        const QRectF rect(runStart * metrics.cellWidth, 0, (column - runStart) * metrics.cellWidth, metrics.cellHeight);
        if (selected(runStart))
            drawing.backgrounds.push_back({rect, selection});
        else if (first.background)
            drawing.backgrounds.push_back({rect, toColor(*first.background)});
        runStart = column;
    }

    // Glyphs: runs of equal style, each cluster placed at the left edge of its own cell.
    struct Style
    {
        TerminalRgb foreground;
        bool bold = false;
        bool italic = false;
        bool faint = false;
        bool operator==(const Style &) const = default;
    };
    // One glyph run per font: the style's own face first, then the fallback fonts that its
    // clusters need, each cluster placed at the left edge of its own cell.
    struct FontRun
    {
        QRawFont font;
        QList<quint32> indexes;
        QList<QPointF> positions;
        std::vector<int> columns;
    };
    std::vector<FontRun> fontRuns;
    auto layoutRun = [&](const Style &style, const std::vector<int> &columns) {
        const QColor color = toColor(style.foreground, style.faint ? 0.5 : 1.0);
        const int face = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
        const QRawFont &raw = metrics.rawFont(style.bold, style.italic);
        fontRuns.clear();
        fontRuns.push_back({raw, {}, {}, {}});
        auto runOf = [&](const QRawFont &font) -> FontRun & {
            for (FontRun &run : fontRuns)
                if (run.font == font)
                    return run;
            fontRuns.push_back({font, {}, {}, {}});
            return fontRuns.back();
        };
        for (int column : columns) {
            const QString &text = cells[static_cast<size_t>(column)].text;
            const double x = column * metrics.cellWidth;
            if (isSingleCodePoint(text)) {
                quint32 glyph = 0;
                int glyphs = 1;
                if (raw.glyphIndexesForChars(text.constData(), static_cast<int>(text.size()), &glyph, &glyphs)
                    && glyphs == 1 && glyph != 0) {
                    FontRun &own = fontRuns.front();
                    own.indexes.push_back(glyph);
                    own.positions.push_back(QPointF(x, 0));
                    own.columns.push_back(column);
                    continue;
                }
            }
            for (const ClusterGlyphs::Run &shaped : clusters.shape(text, face, metrics)) {
                FontRun &run = runOf(shaped.font);
                run.indexes.append(shaped.indexes);
                for (const QPointF &point : shaped.positions)
                    run.positions.push_back(QPointF(point.x() + x, point.y()));
                run.columns.insert(run.columns.end(), static_cast<size_t>(shaped.indexes.size()), column);
            }
        }
        for (FontRun &fontRun : fontRuns) {
            if (fontRun.indexes.isEmpty())
                continue;
            QGlyphRun run;
            run.setRawFont(fontRun.font);
            run.setGlyphIndexes(fontRun.indexes);
            run.setPositions(fontRun.positions);
            drawing.glyphs.push_back({run, color, std::move(fontRun.columns)});
        }
    };

    std::optional<Style> openStyle;
    std::vector<int> openColumns;
    auto closeRun = [&] {
        if (openStyle && !openColumns.empty())
            layoutRun(*openStyle, openColumns);
        openStyle.reset();
        openColumns.clear();
    };
    for (int column = 0; column < count; ++column) {
        const auto &cell = cells[static_cast<size_t>(column)];
        // Every glyph is placed at its own cell, so a cell without one (a blank, the second half
        // of a wide character, hidden text) need not split the run: a line of CJK stays one run.
        if (cell.text.isEmpty() || (cell.flags & CellFlag::Invisible))
            continue;
        const Style style{cell.foreground, (cell.flags & CellFlag::Bold) != 0, (cell.flags & CellFlag::Italic) != 0,
                          (cell.flags & CellFlag::Faint) != 0};
        if (openStyle && !(*openStyle == style))
            closeRun();
        openStyle = style;
        openColumns.push_back(column);

        const QColor lineColor = toColor(cell.underline.value_or(cell.foreground),
                                         (cell.flags & CellFlag::Faint) ? 0.5 : 1.0);
        const double x = column * metrics.cellWidth;
        auto line = [&](double y) {
            drawing.lines.push_back({QRectF(x, y, metrics.cellWidth, metrics.lineWidth), lineColor});
        };
        int underline = CellFlag::underlineKind(cell.flags);
        if (underline == 0 && hoveredLink != 0 && cell.link == hoveredLink)
            underline = kDottedUnderline;
        switch (underline) {
        case 0:
            break;
        case 2:
            line(metrics.underline);
            line(metrics.underline + 2 * metrics.lineWidth);
            break;
        case kCurlyUnderline:
            drawing.strokes.push_back({curlyUnderline(x, metrics), lineColor});
            break;
        case kDottedUnderline: {
            // Dots on a grid of the whole row, so the pattern runs on from cell to cell.
            const double period = 2 * metrics.lineWidth;
            const double right = x + metrics.cellWidth;
            for (double dot = std::ceil(x / period) * period; dot < right; dot += period)
                drawing.lines.push_back({QRectF(dot, metrics.underline, std::min(metrics.lineWidth, right - dot),
                                                metrics.lineWidth),
                                         lineColor});
            break;
        }
        case kDashedUnderline:
            // One dash in the middle of each cell: the gaps fall between the cells.
            drawing.lines.push_back({QRectF(x + metrics.cellWidth / 6, metrics.underline, metrics.cellWidth * 2 / 3,
                                            metrics.lineWidth),
                                     lineColor});
            break;
        default:
            line(metrics.underline);
            break;
        }
        if (cell.flags & CellFlag::Strikethrough)
            line(metrics.strikethrough);
        if (cell.flags & CellFlag::Overline)
            line(0);
    }
    closeRun();
    return drawing;
}

QTransform TerminalView::rowTransform(int row, LineSize size, const Metrics &metrics, double scrollX)
{
    QTransform transform = QTransform::fromTranslate(-scrollX, row * metrics.cellHeight);
    switch (size) {
    case LineSize::Single:
        break;
    case LineSize::DoubleWidth:
        transform.scale(2, 1);
        break;
    case LineSize::DoubleTop:
        transform.scale(2, 2);
        break;
    case LineSize::DoubleBottom:
        transform.translate(0, -metrics.cellHeight);
        transform.scale(2, 2);
        break;
    }
    return transform;
}

void TerminalView::paintEvent(QPaintEvent *event)
{
    if (!hasScreen())
        return;
    if (devicePixelRatioF() != m_metrics.scale) {
        m_metrics = Metrics::make(devicePixelRatioF());
        m_clusterGlyphs.clear();
        resizeTerminal(true);
    }
    QPainter painter(this);
    paint(painter, QTransform(), event->region());
    m_settler->painted(event->region());
}

void TerminalView::paint(QPainter &painter, const QTransform &origin, const QRegion &area)
{
    const bool full = std::any_of(m_drawnRows.begin(), m_drawnRows.end(), [](const auto &row) { return !row; });
    TerminalEmulator::Frame frame = m_emulator.frame(full);
    if (frame.scroll && !full) {
        // Pixels cannot move while they are painted: the rows that scrolled are painted next.
        scrollDrawnRows(*frame.scroll);
        update(rowsRect(frame.scroll->top, frame.scroll->bottom));
    }
    // The palette is looked up only for a row with a selection: the lookup asks whether the window
    // is active, which costs an echo's row a fair part of its drawing.
    std::optional<QColor> selection;
    auto build = [&](const TerminalEmulator::Row &row) {
        if (row.selection && !selection)
            selection = palette().color(QPalette::Highlight);
        return buildRow(row, m_metrics, m_clusterGlyphs, selection.value_or(QColor()), m_hoveredLink);
    };
    // The frame holds the screen as it is now, with the output read since this paint was asked
    // for: the rows it changed outside the paint's region are not drawn by it, and the emulator
    // hands them over only once. They are kept as they came and built when a paint reaches them.
    QRegion rebuilt;
    for (auto &row : frame.rows) {
        if (row.index < 0 || static_cast<size_t>(row.index) >= m_drawnRows.size())
            continue;
        const auto index = static_cast<size_t>(row.index);
        const bool paintedNow = full || row.size != drawnLineSize(row.index) || area.intersects(rowRect(row.index));
        if (paintedNow) {
            m_drawnRows[index] = build(row);
            m_rowsToBuild[index].reset();
        }
        rebuilt += columnsRect(row.index, row.changed);
        if (!paintedNow)
            m_rowsToBuild[index] = std::move(row);
    }
    // A cursor that shows is painted where it goes, and one that showed is painted over where it was.
    const bool cursorShows = frame.cursor && frame.cursor->visible && m_markedText.isEmpty();
    if (m_cursorDrawn)
        rebuilt += cursorRect(m_cursorCell);
    if (cursorShows && QPoint(frame.cursor->column, frame.cursor->row) != m_cursorCell)
        rebuilt += cursorRect({frame.cursor->column, frame.cursor->row});
    QRegion unpainted = rebuilt - area;
    if (m_streamedBehindEcho) {
        // Rows painted where they scrolled to before the pixels of the rows around them moved there
        // too: the rows that waited behind an echo are painted whole, not moved. Otherwise the
        // rows this paint leaves wait with them, since their pixels have yet to move.
        const QRect scrolled = rowsRect(m_streamedBehindEcho->scroll.top, m_streamedBehindEcho->scroll.bottom);
        if (frame.scroll || area.intersects(scrolled)) {
            const StreamedRows waiting = *std::exchange(m_streamedBehindEcho, std::nullopt);
            update(waiting.region + scrolled);
        } else {
            m_streamedBehindEcho->region += std::exchange(unpainted, QRegion());
        }
    }
    if (!unpainted.isEmpty())
        update(unpainted);

    // A grid wider than the view follows the cursor when it moves out of sight.
    if (frame.cursor && QPoint(frame.cursor->column, frame.cursor->row) != m_cursorCell) {
        const QRectF cell = cellRect(frame.cursor->column, frame.cursor->row);
        if (cell.left() < 0)
            m_scrollX = std::max(0.0, m_scrollX + cell.left());
        else if (cell.right() > width())
            m_scrollX = std::min(maxScrollX(), m_scrollX + cell.right() - width());
    }

    // A new background (a reversed screen, new colours) is painted everywhere, not only where
    // output changed rows.
    if (frame.background != m_paintedBackground && area.boundingRect() != rect())
        update();
    m_paintedBackground = frame.background;

    // Only the rows the paint needs are drawn: those inside its region, not all under its bounds.
    painter.setTransform(origin);
    for (const QRect &rect : area)
        painter.fillRect(rect, toColor(frame.background));
    const QRect bounds = area.boundingRect();
    const auto firstRow = static_cast<size_t>(std::max(0.0, std::floor(bounds.top() / m_metrics.cellHeight)));
    const auto endRow = std::min(m_drawnRows.size(),
                                 static_cast<size_t>(std::max(0.0, std::ceil((bounds.bottom() + 1) / m_metrics.cellHeight))));
    for (size_t index = firstRow; index < endRow; ++index) {
        if (!area.intersects(rowRect(static_cast<int>(index))))
            continue;
        if (auto &waiting = m_rowsToBuild[index]) {
            m_drawnRows[index] = build(*waiting);
            waiting.reset();
        }
        if (m_drawnRows[index])
            drawRow(painter, origin, static_cast<int>(index), *m_drawnRows[index]);
    }
    painter.setTransform(origin);
    painter.setClipping(false);

    if (frame.cursor) {
        m_cursorCell = QPoint(frame.cursor->column, frame.cursor->row);
        if (cursorShows)
            drawCursor(painter, origin, *frame.cursor, toColor(frame.background));
    }
    m_cursorDrawn = cursorShows;

    if (!m_markedText.isEmpty()) {
        QFont font = m_metrics.regular;
        font.setUnderline(true);
        const QPointF origin = cellRect(m_cursorCell.x(), m_cursorCell.y()).topLeft();
        const double width = QFontMetricsF(font).horizontalAdvance(m_markedText);
        painter.fillRect(QRectF(origin, QSizeF(width, m_metrics.cellHeight)), toColor(frame.background));
        painter.setFont(font);
        painter.setPen(toColor(frame.foreground));
        painter.drawText(origin + QPointF(0, m_metrics.baseline), m_markedText);
    }

    // A thumb painted before and outside this paint's region still shows: it stays to be painted over.
    const QRegion staleThumb = m_paintedThumb - area;
    drawScrollbar(painter, area, toColor(frame.foreground));
    m_paintedThumb += staleThumb;
}

void TerminalView::drawRow(QPainter &painter, const QTransform &origin, int row, const RowDrawing &drawing)
{
    // Half of a double-height line is a row's height of text twice as tall.
    const bool half = drawing.size == LineSize::DoubleTop || drawing.size == LineSize::DoubleBottom;
    painter.setTransform(origin);
    if (half)
        painter.setClipRect(QRectF(0, row * m_metrics.cellHeight, width(), m_metrics.cellHeight));
    else
        painter.setClipping(false);
    painter.setTransform(rowTransform(row, drawing.size, m_metrics, m_scrollX) * origin);
    for (const Fill &fill : drawing.backgrounds)
        painter.fillRect(fill.rect, fill.color);
    for (const Glyphs &glyphs : drawing.glyphs) {
        painter.setPen(glyphs.color);
        painter.drawGlyphRun(QPointF(0, drawing.baseline), glyphs.run);
    }
    for (const Fill &fill : drawing.lines)
        painter.fillRect(fill.rect, fill.color);
    if (!drawing.strokes.empty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        for (const Stroke &stroke : drawing.strokes)
            painter.strokePath(stroke.path, QPen(stroke.color, m_metrics.lineWidth));
        painter.restore();
    }
}

void TerminalView::drawCursor(QPainter &painter, const QTransform &origin, const TerminalEmulator::Cursor &cursor,
                              const QColor &glyphColor)
{
    const double scale = m_metrics.scale;
    const LineSize size = drawnLineSize(cursor.row);
    painter.save();
    if (size == LineSize::DoubleTop || size == LineSize::DoubleBottom)
        painter.setClipRect(QRectF(0, cursor.row * m_metrics.cellHeight, width(), m_metrics.cellHeight));
    // Drawn in the row's own coordinates, so that a doubled row's cursor is doubled with it.
    painter.setTransform(rowTransform(cursor.row, size, m_metrics, m_scrollX) * origin);
    const QRectF cell(cursor.column * m_metrics.cellWidth, 0, m_metrics.cellWidth, m_metrics.cellHeight);
    const QColor color = toColor(cursor.color);
    if (!m_focused || cursor.style == CursorStyle::HollowBlock) {
        painter.setPen(QPen(color, 2 / scale));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell.adjusted(1 / scale, 1 / scale, -1 / scale, -1 / scale));
        painter.restore();
        return;
    }
    switch (cursor.style) {
    case CursorStyle::Bar:
        painter.fillRect(QRectF(cell.left(), cell.top(), std::max(1.5, 2 / scale), cell.height()), color);
        painter.restore();
        return;
    case CursorStyle::Underline:
        painter.fillRect(QRectF(cell.left(), cell.bottom() - 2, cell.width(), 2), color);
        painter.restore();
        return;
    default:
        break;
    }
    painter.fillRect(cell, color);
    const size_t row = static_cast<size_t>(cursor.row);
    if (row >= m_drawnRows.size() || !m_drawnRows[row]) {
        painter.restore();
        return;
    }
    // The character under a block cursor shows in the background colour. Most often there is none,
    // at the end of the line typed, and the clip is left as it is.
    bool clipped = false;
    for (const Glyphs &glyphs : m_drawnRows[row]->glyphs) {
        QList<quint32> indexes;
        QList<QPointF> positions;
        const auto allIndexes = glyphs.run.glyphIndexes();
        const auto allPositions = glyphs.run.positions();
        for (qsizetype i = 0; i < allIndexes.size() && i < qsizetype(glyphs.columns.size()); ++i) {
            if (glyphs.columns[static_cast<size_t>(i)] != cursor.column)
                continue;
            indexes.push_back(allIndexes[i]);
            positions.push_back(allPositions[i]);
        }
        if (indexes.isEmpty())
            continue;
        if (!std::exchange(clipped, true)) {
            painter.setClipRect(cell, Qt::IntersectClip);
            painter.setPen(glyphColor);
        }
        QGlyphRun under = glyphs.run;
        under.setGlyphIndexes(indexes);
        under.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, m_metrics.baseline), under);
    }
    painter.restore();
}

QRect TerminalView::currentThumbArea() const
{
    const auto bar = m_emulator.scrollbar();
    return bar && !m_emulator.scrollbarHidden() ? thumbArea(scrollbarThumb(*bar, size())) : QRect();
}

QRect TerminalView::thumbArea(const QRectF &thumb)
{
    if (thumb.isEmpty())
        return {};
    // Whole pixels around the antialiased edges.
    return thumb.toAlignedRect().adjusted(-1, -1, 1, 1);
}

QRectF TerminalView::scrollbarThumb(const TerminalScrollbar &bar, QSizeF size)
{
    if (bar.length >= bar.total)
        return {};
    const double height = size.height();
    const double thumb = std::max(24.0, double(bar.length) * height / double(bar.total));
    const double top = double(bar.offset) * (height - thumb) / double(bar.total - bar.length);
    return QRectF(size.width() - 6, top, 4, thumb);
}

void TerminalView::drawScrollbar(QPainter &painter, const QRegion &area, const QColor &color)
{
    QColor thumbColor = color;
    thumbColor.setAlphaF(0.35f);
    // A grid wider than the view shows how far it is scrolled sideways along the bottom edge.
    if (const double hidden = maxScrollX(); hidden > 0) {
        const double length = std::max(24.0, width() * width() / (width() + hidden));
        QPainterPath path;
        path.addRoundedRect(QRectF(m_scrollX * (width() - length) / hidden, height() - 6, length, 4), 2, 2);
        painter.fillPath(path, thumbColor);
    }
    const auto bar = m_emulator.scrollbar();
    if (!bar || m_emulator.scrollbarHidden()) {
        m_paintedThumb = QRegion();
        return;
    }
    const QRectF thumb = scrollbarThumb(*bar, size());
    const QRect painted = thumbArea(thumb);
    m_paintedThumb = painted;
    // The rounded path's antialiased fill costs more than an echo's row: it is left out where the
    // paint's clip would take all of it away.
    if (thumb.isEmpty() || !area.intersects(painted))
        return;
    QPainterPath path;
    path.addRoundedRect(thumb, 2, 2);
    painter.fillPath(path, thumbColor);
}

#include "moc_TerminalView.cpp"
