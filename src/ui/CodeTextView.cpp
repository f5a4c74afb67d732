/*
 * Shows rows of code in a scrolling view, paints only the ones on screen and lets the user select
 * and copy text. New rows pass through placeRows, which gives each one its top and height, and
 * then updateScrollBars; painting and hit testing find a row by that placement and get its text
 * layout from layoutFor, built on first use and kept. Two numberings run side by side: a row index
 * counts fillers, a line index only rows with a line, and m_lineRows and Placed::lineIndex convert
 * between them. Layouts and cuts are keyed by row index, so they must be dropped whenever the rows
 * change.
 */
#include "ui/CodeTextView.h"

#include "ui/SyntaxHighlighter.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

using namespace CodeMetrics;

// Rows laid out and kept: more than a tall screen shows, so scrolling back never re-highlights.
constexpr int kKeptLayouts = 4096;

// Whether a selection made in `before` still means the same text in `after`.
bool sameLines(const std::vector<CodeRow> &before, const std::vector<CodeRow> &after)
{
    // Fillers are skipped and only the text is compared, so rows that differ just in fillers,
    // numbers or kinds count as the same. That suits a selection, which is held as line index and
    // column.
    auto line = [](const CodeRow &row) { return row.line.has_value(); };
    auto a = before.begin();
    auto b = after.begin();
    while (true) {
        a = std::find_if(a, before.end(), line);
        b = std::find_if(b, after.end(), line);
        // Both sides must run out together; if one still has a line, the texts differ.
        if (a == before.end() || b == after.end())
            return a == before.end() && b == after.end();
        if (a->line->text != b->line->text)
            return false;
        ++a;
        ++b;
    }
}

} // namespace

CodeTextView::CodeTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_layouts(kKeptLayouts)
{
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    // Copy and Select All arrive in keyPressEvent, which needs the view to take focus by click or
    // Tab.
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(int(kLinePitch));
    followTheme(this, [this] {
        // Colours live in the laid-out rows: lay the visible ones out again in the new colours.
        m_layouts.clear();
        viewport()->update();
    });
}

CodeTextView::~CodeTextView() = default;

void CodeTextView::setRows(std::vector<CodeRow> rows, Language language, bool wraps)
{
    // Equal input keeps the layouts and the selection, so a caller may pass the same rows again at
    // little cost.
    if (rows == m_rows && language == m_language && wraps == m_wraps)
        return;
    std::vector<CodeRow> before = std::exchange(m_rows, std::move(rows));
    m_language = language;
    m_wraps = wraps;
    // The cache is keyed by row index, and an old entry would show another row's text, language or
    // wrapping.
    m_layouts.clear();
    m_highlighted = 0;
    // Must follow the new rows and wrap flag, because the wrap width depends on both, and come
    // before updateScrollBars, which reads the heights it computes.
    placeRows();
    if (!sameLines(before, m_rows))
        m_selection.clear();
    updateScrollBars();
    viewport()->update();
}

qsizetype CodeTextView::columns() const
{
    // The first row decides for the whole view, so every row shares one gutter width. An empty
    // view still reserves one column.
    return m_rows.empty() ? 1 : m_rows.front().numbers.size();
}

// The full length of the line, even where the row shows it cut. The row must hold a line; a filler
// has none to read.
int CodeTextView::lineLength(int row) const
{
    if (const auto cut = m_cuts.constFind(row); cut != m_cuts.cend())
        return cut->length;
    return int(m_rows[size_t(row)].line->text.length());
}

QString CodeTextView::laidOutText(int lineIndex) const
{
    return layoutFor(m_lineRows.at(size_t(lineIndex)))->text();
}

qreal CodeTextView::gutter() const
{
    return gutterWidth(columns());
}

std::optional<qreal> CodeTextView::textWidth() const
{
    if (!m_wraps)
        return std::nullopt;
    // With a viewport of 500 and two number columns, the gutter is 2 * 44 + 16 = 104 and the text
    // gets 500 - 104 - 20 = 376. The floor of 1 keeps the width positive in a very narrow view.
    return std::max<qreal>(viewport()->width() - gutter() - kWrapMargin, 1);
}

qreal CodeTextView::contentHeight() const
{
    return m_contentHeight;
}

SelectionBlend CodeTextView::selectionBlend() const
{
    const ThemeChoice &choice = ThemeChoice::shared();
    return choice.theme().selectionBlend(choice.scheme());
}

void CodeTextView::placeRows()
{
    m_placed.clear();
    m_placed.reserve(m_rows.size());
    m_lineRows.clear();
    m_cuts.clear();
    qreal top = 0;
    qsizetype longest = 0;
    const std::optional<qreal> wrapWidth = textWidth();
    for (const CodeRow &row : m_rows) {
        // A line index of -1 marks a filler until a line is found.
        Placed placed{top, row.height, row.lineHeight, -1};
        if (row.line) {
            placed.lineIndex = int(m_lineRows.size());
            // The row is appended to m_placed at the end of the loop, so the current size is its
            // own index.
            const int rowIndex = int(m_placed.size());
            m_lineRows.push_back(rowIndex);
            // Only a line of more bytes than a row shows can be cut.
            qsizetype shownLength = row.line->text.length();
            if (row.line->text.byteCount() > kShownCharacters) {
                if (const ShownLine shown = shownLine(row.line->text); !shown.mark.isEmpty()) {
                    m_cuts.insert(rowIndex, {int(shown.text.size()), int(row.line->text.length())});
                    // The mark is laid out after the text, so it counts towards the horizontal
                    // scroll width.
                    shownLength = shown.text.size() + shown.mark.size();
                }
            }
            longest = std::max(longest, shownLength);
            if (wrapWidth) {
                // Wrapped text takes as many lines as it needs; the room below the line stays.
                placed.lineHeight = measure(row.line->text, *wrapWidth) * kLinePitch;
                // A row 50 high with a 20-point line has 30 points of room below it; wrapped to
                // three lines it becomes 50 - 20 + 60 = 90.
                placed.height = row.height - row.lineHeight + placed.lineHeight;
            }
        }
        m_placed.push_back(placed);
        top += placed.height;
    }
    m_contentHeight = top;
    // An estimate from the character count, so that no row has to be laid out just to set the
    // scroll range.
    m_widestLine = qreal(longest) * codeCharWidth();
}

void CodeTextView::updateScrollBars()
{
    const QSize area = viewport()->size();
    verticalScrollBar()->setPageStep(area.height());
    // Rounded up so the last fraction of a point can be reached: content of 1000.3 in a viewport
    // of 400 gives a range of 0 to 601.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - area.height()));
    const qreal wide = m_wraps ? 0 : gutter() + m_widestLine + kWrapMargin;
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(wide)) - area.width()));
}

// Holds every line whole, including those a row shows cut, and leaves fillers out.
QString CodeTextView::shownText() const
{
    QStringList lines;
    lines.reserve(qsizetype(m_lineRows.size()));
    for (int row : m_lineRows)
        lines << m_rows[size_t(row)].line->text.toString();
    return lines.join(u'\n');
}

// The height of the fillers above the first line, or of everything when there are no lines.
qreal CodeTextView::leadingSpace() const
{
    return m_lineRows.empty() ? m_contentHeight : m_placed[size_t(m_lineRows.front())].top;
}

QList<qreal> CodeTextView::spaces() const
{
    QList<qreal> result;
    for (size_t i = 0; i < m_lineRows.size(); ++i) {
        const Placed &placed = m_placed[size_t(m_lineRows[i])];
        const qreal end = i + 1 < m_lineRows.size() ? m_placed[size_t(m_lineRows[i + 1])].top : m_contentHeight;
        result << end - placed.top - placed.lineHeight;
    }
    return result;
}

int CodeTextView::rowAt(qreal contentY) const
{
    // Finds the first row that starts below the point and steps back one. With tops 0, 20 and 40,
    // y = 20 gives row 1, so a boundary belongs to the lower row. Points above the content give
    // row 0 and points below it the last row; with no rows the result is still 0, so callers check
    // for that first.
    auto after = std::upper_bound(m_placed.begin(), m_placed.end(), contentY,
                                  [](qreal y, const Placed &placed) { return y < placed.top; });
    return std::max(0, int(after - m_placed.begin()) - 1);
}

// The cache owns the returned layout and may delete it when a later insert goes over the limit, so
// use the pointer before asking for another row and don't keep it. The row must hold a line.
QTextLayout *CodeTextView::layoutFor(int row) const
{
    if (QTextLayout *kept = m_layouts.object(row))
        return kept;
    const DiffLine &line = *m_rows[size_t(row)].line;
    const CodeColors<QColor> &code = ThemeChoice::shared().code();
    const ShownLine shown = m_cuts.contains(row) ? shownLine(line.text) : ShownLine{line.text.toString(), {}};
    SyntaxHighlighter::HighlightedLine highlighted = SyntaxHighlighter::highlight(shown.text, m_language, code);
    // Added after highlighting, so the mark is never coloured as code. Its format starts at the
    // text's current size and must be appended before the text grows.
    if (!shown.mark.isEmpty()) {
        QTextCharFormat markFormat;
        markFormat.setForeground(code.lineNumber);
        highlighted.formats.append({int(highlighted.text.size()), int(shown.mark.size()), markFormat});
        highlighted.text += shown.mark;
    }
    auto *layout = new QTextLayout(highlighted.text, codeFont());
    layout->setFormats(highlighted.formats);
    QTextOption option;
    option.setWrapMode(m_wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const qreal width = textWidth().value_or(std::numeric_limits<qreal>::max() / 4);
    const QFontMetricsF metrics(codeFont());
    // Centres the glyphs in the pitch: an ascent of 12 and a descent of 4 leave an inset of 2.
    const qreal inset = (kLinePitch - metrics.ascent() - metrics.descent()) / 2;
    layout->beginLayout();
    int index = 0;
    for (QTextLine textLine = layout->createLine(); textLine.isValid(); textLine = layout->createLine(), ++index) {
        if (m_wraps)
            textLine.setLineWidth(width);
        // Every displayed line sits on the 20-point pitch, whatever the font's own line height.
        textLine.setPosition(QPointF(0, index * kLinePitch + inset));
    }
    layout->endLayout();
    // Counts layouts built, not cache hits, since the last change of rows.
    ++m_highlighted;
    m_layouts.insert(row, layout);
    return layout;
}

void CodeTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const ThemeChoice &choice = ThemeChoice::shared();
    const CodeColors<QColor> &code = choice.code();
    const qreal scrollY = verticalScrollBar()->value();
    const qreal scrollX = horizontalScrollBar()->value();
    const qreal width = viewport()->width();
    const qreal gutterX = gutter();
    if (choice.theme().drawsGround)
        painter.fillRect(viewport()->rect(), code.ground);
    if (m_placed.empty())
        return;

    const QFont font = codeFont();
    painter.setFont(font);
    const qsizetype numberColumns = columns();
    // Starts at the row under the top edge and stops at the first one below the viewport, so the
    // cost follows the screen and not the length of the file.
    for (int row = rowAt(scrollY); row < int(m_placed.size()); ++row) {
        const Placed &placed = m_placed[size_t(row)];
        const qreal top = placed.top - scrollY;
        if (top >= viewport()->height())
            break;
        const CodeRow &source = m_rows[size_t(row)];
        const QRectF band(0, top, width, placed.height);
        if (!source.line) {
            painter.fillRect(band, code.empty);
            // A filler has no line, so it must not reach layoutFor.
            continue;
        }
        painter.fillRect(band, diffBackground(source.line->kind, code));
        painter.fillRect(QRectF(0, top, kMarkerWidth, placed.height), diffRule(source.line->kind, code));

        QTextLayout *layout = layoutFor(row);
        painter.save();
        // Text scrolled sideways would otherwise run over the numbers and signs.
        painter.setClipRect(QRectF(gutterX, top, width - gutterX, placed.height));
        const QPointF origin(gutterX - scrollX, top);
        layout->draw(&painter, origin);
        if (const auto columns = m_selection.columnsOf(placed.lineIndex, lineLength(row)))
            m_selection.paint(painter, *layout, origin, placed.lineIndex, *columns, code.selection,
                              choice.theme().selectionBlend(choice.scheme()));
        painter.restore();

        // Numbers and signs ignore the horizontal scroll and stay in place while the code moves.
        painter.setPen(code.lineNumber);
        // The column count comes from the first row, so a row with fewer numbers needs its own
        // bound.
        for (qsizetype column = 0; column < numberColumns && column < source.numbers.size(); ++column) {
            if (const std::optional<int> number = source.numbers[column])
                painter.drawText(QRectF(column * kNumberColumnWidth, top, kNumberCellWidth, kLinePitch),
                                 Qt::AlignRight | Qt::AlignVCenter, QString::number(*number));
        }
        painter.setPen(code.sign);
        painter.drawText(QRectF(numberColumns * kNumberColumnWidth, top, kSignWidth, kLinePitch), Qt::AlignCenter,
                         rowSign(source));
    }
}

void CodeTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Line breaks, and with them row heights, depend on the width. Unwrapped rows keep their
    // layouts and only the scroll ranges change.
    if (m_wraps) {
        m_layouts.clear();
        placeRows();
    }
    updateScrollBars();
}

// Maps a viewport point to the nearest line and column, including points outside the rows, as
// happens when a drag leaves the view.
TextPosition CodeTextView::positionAt(QPointF point) const
{
    if (m_lineRows.empty())
        return {};
    const qreal contentY = point.y() + verticalScrollBar()->value();
    int row = rowAt(contentY);
    if (m_placed[size_t(row)].lineIndex < 0) {
        // A filler belongs to the line after it, or to the end of the last line.
        auto next = std::find_if(m_placed.begin() + row, m_placed.end(), [](const Placed &p) { return p.lineIndex >= 0; });
        if (next == m_placed.end()) {
            const int last = int(m_lineRows.size()) - 1;
            return {last, lineLength(m_lineRows.back())};
        }
        return {next->lineIndex, 0};
    }
    const Placed &placed = m_placed[size_t(row)];
    QTextLayout *layout = layoutFor(row);
    const qreal localY = std::clamp<qreal>(contentY - placed.top, 0, placed.lineHeight - 1);
    const int lineNumber = std::clamp(int(localY / kLinePitch), 0, std::max(0, layout->lineCount() - 1));
    const QTextLine textLine = layout->lineAt(lineNumber);
    const qreal x = point.x() - gutter() + horizontalScrollBar()->value();
    const int column = textLine.xToCursor(x, QTextLine::CursorBetweenCharacters);
    // The mark of a cut line stands for the rest of it.
    if (const auto cut = m_cuts.constFind(row); cut != m_cuts.cend() && column > cut->shown)
        return {placed.lineIndex, cut->length};
    return {placed.lineIndex, std::clamp(column, 0, lineLength(row))};
}

// The reverse of positionAt: the viewport point at a column, halfway down its displayed line. A
// column in the hidden part of a cut line maps to the end of the mark.
QPoint CodeTextView::pointOf(int lineIndex, int column) const
{
    const int row = m_lineRows.at(size_t(lineIndex));
    QTextLayout *layout = layoutFor(row);
    if (const auto cut = m_cuts.constFind(row); cut != m_cuts.cend() && column > cut->shown)
        column = int(layout->text().size());
    const QTextLine textLine = layout->lineForTextPosition(column);
    const qreal x = gutter() - horizontalScrollBar()->value() + textLine.cursorToX(column);
    const qreal y = m_placed[size_t(row)].top - verticalScrollBar()->value() + textLine.lineNumber() * kLinePitch
        + kLinePitch / 2;
    return QPointF(x, y).toPoint();
}

QString CodeTextView::selectedText() const
{
    // Reads the source rows rather than the layouts, so a cut line is copied whole and its mark
    // never is.
    return m_selection.text([this](int line) -> std::optional<QString> {
        return m_rows[size_t(m_lineRows[size_t(line)])].line->text.toString();
    });
}

void CodeTextView::selectAll()
{
    if (m_lineRows.empty())
        return;
    m_selection.select({0, 0}, {int(m_lineRows.size()) - 1, lineLength(m_lineRows.back())});
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CodeTextView::clearSelection()
{
    m_selection.clear();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CodeTextView::copy() const
{
    const QString text = selectedText();
    // Only the code goes to the clipboard: no numbers, signs or fillers, and nothing when empty.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void CodeTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_lineRows.empty())
        return;
    m_selection.press(positionAt(event->position()), event->modifiers() & Qt::ShiftModifier);
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CodeTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_selection.isActive())
        return;
    m_selection.moveTo(positionAt(event->position()));
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CodeTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Other keys go to the base class, which scrolls with the arrow and page keys.
    QAbstractScrollArea::keyPressEvent(event);
}

#include "moc_CodeTextView.cpp"
