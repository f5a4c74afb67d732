/*
 * Lays out, paints and handles input for the list of a review's files. The session's signals and
 * the filter lead to relayout(), which picks the shown indexes, stacks the row heights into m_tops
 * and sets the scroll range; painting, hit tests and accessibility then work from m_shown and
 * m_tops. Heights come from FileRowShapes::measure and positions from layOutRow, and the two must
 * add up the same lines or rows would overlap. Clicks and keys change the session's selection, and
 * its signal brings the repaint.
 */
#include "review/views/FileListView.h"

#include "review/views/FileListRows.h"
#include "ui/FileTypeBadge.h"
#include "ui/FocusRing.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// kInset separates a row's box from the viewport on both sides; kPadX and kPadY lie inside the
// box.
constexpr qreal kInset = 6;
constexpr qreal kRowGap = 1;
constexpr qreal kPadX = 7;
constexpr qreal kPadY = 6;
constexpr qreal kLineGap = 3;
// The line heights are fixed rather than taken from the fonts, so measure and layOutRow agree
// without asking either font.
constexpr qreal kNameLine = 18;
constexpr qreal kSmallLine = 15;
constexpr qreal kChipLine = 19;
// Room for the read mark and the badge, which ends at 18 + 16 = 34 and so leaves 6 before the
// name.
constexpr qreal kIndent = 40;

// Null for a missing session or an index out of range. The result points into the session's
// review, so use it at once and don't keep it.
const FileChange *fileAt(const ReviewSession *session, int index)
{
    if (!session || index < 0 || index >= session->review().files.size())
        return nullptr;
    return &session->review().files[index];
}

// Narrower than this, the name would read as a few letters: the counts then take a line of their own.
constexpr qreal kNameLeast = 80;
constexpr qreal kChipPadX = 6;
constexpr qreal kChipPadY = 2;

QFont countFont()
{
    return MireloFont::mono(11, QFont::Medium);
}

QFont nameFont(bool selected)
{
    return MireloFont::ui(13, selected ? QFont::Medium : QFont::Normal);
}

QFont chipFont()
{
    return MireloFont::ui(10.5, QFont::DemiBold);
}

// A note or the block counts wrap rather than being cut: a word too long for the line breaks where it must.
QTextLayout *laidOut(QTextLayout &layout, qreal width, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    // Ends the layout before anyone draws it or reads its lines; returning the argument lets
    // drawWrapped chain the draw.
    layout.endLayout();
    return &layout;
}

// A text's size laid out in lines `width` wide.
QSizeF wrappedSize(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    laidOut(layout, width, Qt::AlignLeft);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    // Rounded up, as drawWrapped lays the note out anew in this width: a narrower one could break
    // lines earlier than they were measured.
    return {std::ceil(widest), std::ceil(layout.boundingRect().height())};
}

void drawWrapped(QPainter &painter, const QString &text, const QFont &font, const QRectF &rect, Qt::Alignment alignment)
{
    QTextLayout layout(text, font);
    laidOut(layout, rect.width(), alignment)->draw(&painter, rect.topLeft());
}

// The room beside the read mark and the kind badge in a row `width` wide.
qreal textWidthIn(qreal width)
{
    // A row 300 wide leaves 300 - 14 - 40 = 246; a row under 54 gives 0, never a negative width.
    return std::max<qreal>(0, width - 2 * kPadX - kIndent);
}

// This text and removedText serve both measuring and drawing, so the width reserved is that of the
// text painted.
QString addedText(const FileChange &file)
{
    return QStringLiteral("+") + QString::number(file.additions);
}

QString removedText(const FileChange &file)
{
    return QStringLiteral("\u2212") + QString::number(file.deletions);
}

} // namespace

// A width depends only on the text and this cache's one font, so entries outlive both forgetReview
// and forgetShapes.
qreal FileRowShapes::TextWidths::of(const QString &text)
{
    const auto known = m_widths.constFind(text);
    if (known != m_widths.cend())
        return *known;
    return *m_widths.insert(text, m_metrics.horizontalAdvance(text));
}

// Each cache takes the font its text is painted in; with another font, the tests for what fits on
// a line would no longer match the drawing.
FileRowShapes::FileRowShapes(const ReviewSession *session)
    : m_session(session)
    , m_countWidths(countFont())
    , m_noteWidths(chipFont())
    , m_blockCountWidths(MireloFont::medium11())
{
}

// Drops the block counts along with the shapes; the next call to shape() makes fresh entries for
// the new review's files.
void FileRowShapes::forgetReview()
{
    m_files.clear();
}

void FileRowShapes::forgetShapes()
{
    for (FileTexts &file : m_files)
        file.shape.reset();
}

// Measures a row on first request and returns the kept shape afterwards. The index must be valid
// in the session's review, and the reference holds only until the shapes are forgotten or the
// width changes.
const FileRowShapes::Shape &FileRowShapes::shape(int index, qreal width)
{
    // Wrapping and the place of the counts depend on the width, so a new width voids every shape
    // but leaves the block counts.
    if (width != m_width) {
        m_width = width;
        forgetShapes();
    }
    // Fills the list again after forgetReview; while the number of files stays the same, this does
    // nothing.
    m_files.resize(size_t(m_session->review().files.size()));
    FileTexts &texts = m_files[size_t(index)];
    if (!texts.shape) {
        const FileChange &file = m_session->review().files[index];
        // A separate flag is needed because a skipped file's block counts are properly none, which
        // would otherwise look like not counted yet.
        if (!texts.counted) {
            texts.blockCounts = FileListRows::blockCounts(m_session->review(), file);
            texts.counted = true;
        }
        texts.shape = measure(file, texts.blockCounts, width);
    }
    return *texts.shape;
}

// The counts stand at the trailing end of the name's line while the name keeps enough letters beside
// them, and under it otherwise; a note or the block counts take a line, or as many as they need.
FileRowShapes::Shape FileRowShapes::measure(const FileChange &file, const std::optional<QString> &blockCounts, qreal width)
{
    Shape shape;
    const qreal textWidth = textWidthIn(width);
    qreal height = 2 * kPadY + kNameLine;
    if (file.additions + file.deletions >= 1) {
        // 6 separates the two counts and 4 keeps them off the name. With "+12" 20 wide and "−3" 14
        // wide this is 44, so the counts stay beside the name in rows at least 178 wide: 178 - 54
        // - 44 = 80.
        shape.countsWidth = m_countWidths.of(addedText(file)) + 6 + m_countWidths.of(removedText(file)) + 4;
        shape.countsBeside = textWidth - shape.countsWidth >= kNameLeast;
        if (!shape.countsBeside)
            height += kNameLine;
    }
    if (!file.folder().isEmpty())
        height += kLineGap + kSmallLine;
    shape.note = FileListRows::note(*m_session, file);
    if (shape.note) {
        // At least 1, so a very narrow row still gives the wrapping a positive width.
        const qreal room = std::max<qreal>(1, textWidth - 2 * kChipPadX);
        const qreal oneLine = m_noteWidths.of(*shape.note);
        shape.noteWraps = oneLine > room;
        shape.noteSize = shape.noteWraps ? wrappedSize(*shape.note, chipFont(), room)
                                         : QSizeF(std::ceil(oneLine), std::ceil(QFontMetricsF(chipFont()).height()));
        height += kLineGap + std::max(kChipLine, shape.noteSize.height() + 2 * kChipPadY);
    }
    shape.blockCounts = blockCounts;
    if (blockCounts) {
        // The width comes from the cache; only a text that fails this test costs a layout.
        shape.blockCountsWrap = m_blockCountWidths.of(*blockCounts) > textWidth;
        shape.blockCountsHeight =
            shape.blockCountsWrap ? std::max(kSmallLine, wrappedSize(*blockCounts, MireloFont::medium11(), textWidth).height()) : kSmallLine;
        height += kLineGap + shape.blockCountsHeight;
    }
    shape.height = height;
    return shape;
}

// Where each of a row's texts goes, for its painting and its tests; its height is its shape's.
FileRowsView::RowLayout FileRowsView::layOutRow(int index, qreal width) const
{
    // The row's own top left corner is the origin here; paintRow and rowPieces move the result
    // into place. Every step down must match one in measure, where the heights in m_tops come
    // from.
    const FileChange &file = m_session->review().files[index];
    const FileRowShapes::Shape &shape = m_shapes.shape(index, width);
    RowLayout row;
    // Selection changes only the name's font, and the name is elided to a fixed line, so a row
    // keeps its height when it is selected.
    const bool selected = m_session->selectedFileID() == file.path;
    const QRectF inner = QRectF(0, 0, width, 0).adjusted(kPadX, kPadY, -kPadX, 0);
    qreal y = inner.top();
    const qreal nameX = inner.left() + kIndent;
    const qreal textWidth = textWidthIn(width);
    row.mid = y + kNameLine / 2;

    // The name takes what the counts leave on its line, or the whole line over them.
    const qreal nameWidth = shape.countsBeside ? textWidth - shape.countsWidth : textWidth;
    const QString name = file.path.toString().section(QLatin1Char('/'), -1);
    row.pieces.push_back({Piece::name, QFontMetricsF(nameFont(selected)).elidedText(name, Qt::ElideMiddle, nameWidth),
                          QRectF(nameX, y, nameWidth, kNameLine), nameFont(selected)});
    y += kNameLine;
    if (file.additions + file.deletions >= 1) {
        // The counts are set from the right edge inwards. In a row 300 wide that edge is 293, so a
        // removed count 14 wide starts at 279 and an added count 20 wide at 253.
        const qreal countsTop = shape.countsBeside ? inner.top() : y;
        const QFontMetricsF metrics(countFont());
        const QString added = addedText(file);
        const QString removed = removedText(file);
        const qreal removedW = metrics.horizontalAdvance(removed);
        const qreal addedW = metrics.horizontalAdvance(added);
        row.pieces.push_back({Piece::added, added, QRectF(inner.right() - addedW - 6 - removedW, countsTop, addedW + 1, kNameLine), countFont()});
        row.pieces.push_back({Piece::removed, removed, QRectF(inner.right() - removedW, countsTop, removedW + 1, kNameLine), countFont()});
        if (!shape.countsBeside)
            y += kNameLine;
    }

    if (const QString folder = file.folder(); !folder.isEmpty()) {
        y += kLineGap;
        // Cut on the left, so the innermost folders stay readable.
        row.pieces.push_back({Piece::folder, QFontMetricsF(countFont()).elidedText(folder, Qt::ElideLeft, textWidth),
                              QRectF(nameX, y, textWidth, kSmallLine), countFont()});
        y += kSmallLine;
    }
    if (shape.note) {
        y += kLineGap;
        const QSizeF text = shape.noteSize;
        const qreal chipHeight = std::max(kChipLine, text.height() + 2 * kChipPadY);
        // The chip hugs its text up to the room for texts. Its height has a floor of kChipLine,
        // and a lower text is centred in it.
        row.chip = QRectF(nameX, y, std::min(textWidth, text.width() + 2 * kChipPadX), chipHeight);
        row.pieces.push_back({Piece::note, *shape.note,
                              QRectF(nameX + kChipPadX, y + (chipHeight - text.height()) / 2, row.chip.width() - 2 * kChipPadX,
                                     text.height()),
                              chipFont(), shape.noteWraps});
        y += chipHeight;
    }
    if (shape.blockCounts) {
        y += kLineGap;
        row.pieces.push_back({Piece::blockCounts, *shape.blockCounts, QRectF(nameX, y, textWidth, shape.blockCountsHeight),
                              MireloFont::medium11(), shape.blockCountsWrap});
        y += shape.blockCountsHeight;
    }
    // The bottom padding closes the row; y started at the top padding, so this comes to the same
    // sum as the shape's height.
    row.height = y + kPadY;
    return row;
}

namespace {

// The filter's frame: the field colour in a rounded box with the magnifying glass before the text.
class FilterFrame : public QWidget
{
public:
    FilterFrame(QLineEdit *field, QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(28);
        auto *row = new QHBoxLayout(this);
        // The left margin of 25 is the glass's place in paintEvent: 8 from the edge, 11 wide, then
        // a gap of 6. Change both together.
        row->setContentsMargins(8 + 11 + 6, 0, 8, 0);
        row->addWidget(field);
        followTheme(this);
        m_field = field;
        // The ring is painted by this frame and not by the field, so the frame has to hear of the
        // field's focus changes.
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the field handles the event, but update() only schedules a paint,
        // which comes after the focus has settled. The event then goes on to the field.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 6, {currentChrome().field, currentChrome().controlBorder});
        paintSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(8, (height() - 11) / 2.0, 11, 11),
                    currentChrome().muted);
        paintFocusRing(painter, m_field, QRectF(rect()), 6);
    }

private:
    QLineEdit *m_field = nullptr;
};

} // namespace

FileRowsView::FileRowsView(ReviewSession *session, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_session(session)
    , m_shapes(session)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    setFocusPolicy(Qt::StrongFocus);
    followTheme(this);
    enableAccessibleRows();
    // Named once the rows' interface is in place: naming it asks for its interface.
    setAccessibleName(QStringLiteral("Changed files"));
    // The shapes must be forgotten before relayout(), which measures the rows again; the other way
    // round it would stack the old heights.
    connect(session, &ReviewSession::reviewChanged, this, [this] {
        m_shapes.forgetReview();
        relayout();
    });
    connect(session, &ReviewSession::marksChanged, this, [this] {
        m_shapes.forgetShapes();
        relayout();
    });
    // A repaint is enough, as selection moves no row.
    connect(session, &ReviewSession::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(session, &ReviewSession::selectionChanged, this, [this] { announceAccessibleRow(this); });
    // Gives m_tops its first contents; even with no files it then holds one entry, which
    // updateScrollBars reads.
    relayout();
}

// In viewport coordinates, without the gap below the row. The row must be one of m_shown; the
// extra last entry of m_tops gives the final row its bottom.
QRectF FileRowsView::rowBox(int row) const
{
    return QRectF(kInset, m_tops[size_t(row)] - verticalScrollBar()->value(), viewport()->width() - 2 * kInset,
                  m_tops[size_t(row) + 1] - m_tops[size_t(row)] - kRowGap);
}

QString FileRowsView::accessibleRowName(int row) const
{
    const FileChange *file = row >= 0 && row < m_shown.size() ? fileAt(m_session, m_shown[row]) : nullptr;
    if (!file)
        return {};
    QString name = file->path + QStringLiteral(", ") + FileListRows::markLabel(*m_session, *file);
    if (file->additions + file->deletions >= 1)
        name += QStringLiteral(", %1 added, %2 removed").arg(file->additions).arg(file->deletions);
    return name;
}

// The visible part only, moved from the viewport's coordinates to this widget's; empty for a row
// scrolled out of view.
QRect FileRowsView::accessibleRowRect(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return {};
    const QRect box = rowBox(row).toRect().intersected(viewport()->rect());
    return box.isEmpty() ? QRect() : box.translated(viewport()->pos());
}

// The position among the shown rows, not the index in the review; -1 when nothing is selected or
// the filter hides the selected file.
int FileRowsView::accessibleCurrentRow() const
{
    if (!m_session || !m_session->selectedFileID())
        return -1;
    for (qsizetype i = 0; i < m_shown.size(); ++i)
        if (fileAt(m_session, m_shown[i])->path == *m_session->selectedFileID())
            return int(i);
    return -1;
}

void FileRowsView::selectRow(int row)
{
    if (!m_session || row < 0 || row >= m_shown.size())
        return;
    const FileChange *file = fileAt(m_session, m_shown[row]);
    // Selecting a file also selects its first block, or no block where it has none.
    m_session->select(file->path, file->blocks.isEmpty() ? std::nullopt : std::optional(file->blocks.first().id));
    const QRectF box = rowBox(row);
    QScrollBar *bar = verticalScrollBar();
    // Scrolls just far enough, rounding outwards so no sliver stays cut off: a top at -12.4 moves
    // the bar back 13, and a bottom at 430.2 in a viewport 400 high moves it on 31.
    if (box.top() < 0)
        bar->setValue(bar->value() + int(std::floor(box.top())));
    else if (box.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(box.bottom())) - viewport()->height());
}

void FileRowsView::keyPressEvent(QKeyEvent *event)
{
    // With no row current, Down starts at the first row and Up at the last. In an empty list last
    // is -1: Up then equals current and does nothing, and selectRow turns down the 0 from Down.
    const int current = accessibleCurrentRow();
    const int last = int(m_shown.size()) - 1;
    int row = -1;
    switch (event->key()) {
    case Qt::Key_Down:
        row = current < 0 ? 0 : std::min(current + 1, last);
        break;
    case Qt::Key_Up:
        row = current < 0 ? last : std::max(current - 1, 0);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = last;
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    // The keypad modifier is let through because macOS sets it on plain arrow keys; with any other
    // modifier the key goes to the base class.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return QAbstractScrollArea::keyPressEvent(event);
    // At either end the row stays the same, and selecting it again would send the selection back
    // to the file's first block.
    if (row != current)
        selectRow(row);
    event->accept();
}

void FileRowsView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus ring is painted in the viewport, so that is what must be repainted.
    viewport()->update();
    announceAccessibleRow(this);
}

void FileRowsView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void FileRowsView::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    relayout();
}

void FileRowsView::relayout()
{
    // The order matters: placeRows stacks the rows chosen here, and whoever answers the reset asks
    // for rectangles that come from m_tops.
    m_shown = m_session ? FileListRows::visibleFiles(m_session->review(), m_filter) : QList<int>{};
    placeRows();
    announceAccessibleRowsReset(this);
}

// The rows' heights follow the width: a narrow list wraps its notes and moves its counts under the name.
void FileRowsView::placeRows()
{
    // One entry more than there are rows, the last being the end of the content: rows 30 and 48
    // high give tops of 0, 31 and 80.
    m_tops.assign(size_t(m_shown.size()) + 1, 0);
    double top = 0;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        m_tops[size_t(i)] = top;
        top += m_shapes.shape(m_shown[i], rowWidth()).height + kRowGap;
    }
    m_tops[size_t(m_shown.size())] = top;
    updateScrollBars();
    viewport()->update();
}

// Must equal the width paintEvent hands to paintRow; two differing widths would make FileRowShapes
// drop its shapes at each switch.
qreal FileRowsView::rowWidth() const
{
    return viewport()->width() - 2 * kInset;
}

void FileRowsView::updateScrollBars()
{
    // Leaves 10 free under the last row. Content ending at 480 in a viewport 400 high gives a
    // range of 0 to 90, and content that fits gives 0 to 0.
    const double content = m_tops.back() + 10;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
}

// Finds the last top at or above contentY. With tops 0, 31 and 80, 40 gives row 1 and 30.5, in the
// gap, gives row 0. Above the content the result is -1 and from 80 on it is 2, the number of rows,
// so callers check both ends.
int FileRowsView::rowAt(qreal contentY) const
{
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), double(contentY));
    return int(after - m_tops.begin()) - 1;
}

std::optional<QRect> FileRowsView::rowRect(const QString &path) const
{
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (fileAt(m_session, m_shown[i])->path == path)
            return QRectF(kInset, m_tops[size_t(i)] - verticalScrollBar()->value(), viewport()->width() - 2 * kInset,
                          m_tops[size_t(i) + 1] - m_tops[size_t(i)] - kRowGap)
                .toRect();
    }
    return std::nullopt;
}

std::vector<FileRowsView::Piece> FileRowsView::rowPieces(const QString &path) const
{
    const std::optional<QRect> box = rowRect(path);
    if (!box)
        return {};
    for (const int index : m_shown) {
        if (m_session->review().files[index].path != path)
            continue;
        // Laid out at the same width as for painting, so the elided and wrapped texts are those on
        // screen.
        std::vector<Piece> pieces = layOutRow(index, rowWidth()).pieces;
        for (Piece &piece : pieces)
            piece.rect.translate(box->topLeft());
        return pieces;
    }
    return {};
}

void FileRowsView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const double scrollY = verticalScrollBar()->value();
    // Starts at the row under the top edge and stops at the first one below the viewport, so the
    // cost follows what is in view and not the length of the list.
    for (int i = std::max(0, rowAt(scrollY)); i < m_shown.size(); ++i) {
        const double top = m_tops[size_t(i)] - scrollY;
        if (top >= viewport()->height())
            break;
        const QRectF rect(kInset, top, viewport()->width() - 2 * kInset, m_tops[size_t(i) + 1] - m_tops[size_t(i)] - kRowGap);
        paintRow(painter, m_shown[i], rect);
    }
    // The ring goes round the row the arrows move, or round the list when no shown row is chosen.
    const int current = accessibleCurrentRow();
    // Painted last, so no row's background covers it.
    paintFocusRing(painter, this, current >= 0 ? rowBox(current) : QRectF(viewport()->rect()), 6);
}

void FileRowsView::paintRow(QPainter &painter, int index, const QRectF &rect)
{
    const ChromeColors<QColor> &c = currentChrome();
    const FileChange &file = m_session->review().files[index];
    if (m_session->selectedFileID() == file.path)
        paintBox(painter, rect, 6, {c.selection});
    const RowLayout row = layOutRow(index, rect.width());
    painter.save();
    // From here on everything is in the row's own coordinates, as layOutRow gives them; restore()
    // undoes this for the next row.
    painter.translate(rect.topLeft());
    const qreal left = kPadX;
    const qreal mid = row.mid;

    // The read mark.
    if (m_session->readFiles().contains(file.path)) {
        paintSymbol(painter, QStringLiteral("checkmark"), QRectF(left + 1, mid - 5, 10, 10), c.good);
    } else {
        // An empty box, dashed when the file was not analyzed. As in markLabel, being read takes
        // precedence.
        paintBox(painter, QRectF(left, mid - 6, 12, 12), 3, {Qt::transparent, c.control, 1.5, file.notAnalyzedReason.has_value()});
    }
    // The kind badge.
    const QRectF badge(left + 18, mid - 7, 16, 14);
    if (const std::optional<FileTypeStyle> style = fileTypeStyle(pathExtension(file.path))) {
        paintBox(painter, badge, 3, {QColor::fromRgb(style->color)});
        // Labels of three letters or more are set smaller, as the badge is only 16 wide.
        painter.setFont(MireloFont::ui(style->label.size() < 3 ? 7.5 : 6.5, QFont::Bold));
        painter.setPen(style->darkText ? QColor(0, 0, 0, int(0.85 * 255)) : QColor(Qt::white));
        painter.drawText(badge, Qt::AlignCenter, style->label);
    } else {
        paintSymbol(painter, QStringLiteral("doc"), badge.adjusted(2.5, 1.5, -2.5, -1.5), c.muted);
    }
    // The chip goes under the pieces, since the note's text lies on it.
    if (!row.chip.isNull()) {
        const ChipStyle &style = c.chips.context;
        paintBox(painter, row.chip, 4, {style.background, style.border, 1, style.dashed});
    }
    for (const Piece &piece : row.pieces) {
        painter.setFont(piece.font);
        switch (piece.kind) {
        case Piece::name: painter.setPen(c.ink); break;
        case Piece::added: painter.setPen(c.addedRule); break;
        case Piece::removed: painter.setPen(c.removedRule); break;
        case Piece::folder:
        case Piece::blockCounts: painter.setPen(c.muted); break;
        case Piece::note: painter.setPen(c.chips.context.foreground); break;
        }
        const Qt::Alignment alignment = piece.kind == Piece::note ? Qt::AlignHCenter : Qt::AlignLeft;
        // A wrapped text starts at the top of its rect, which was sized to its lines; a single
        // line is centred in its fixed height.
        if (piece.wraps)
            drawWrapped(painter, piece.text, piece.font, piece.rect, alignment);
        else
            painter.drawText(piece.rect, Qt::AlignVCenter | alignment, piece.text);
    }
    painter.restore();
}

void FileRowsView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Only the width affects the row heights, so a change of height alone just renews the scroll
    // range. A scroll bar that takes room from the viewport changes the width and so leads to
    // placeRows too.
    if (event->size().width() != event->oldSize().width())
        placeRows();
    else
        updateScrollBars();
}

void FileRowsView::scrollContentsBy(int, int)
{
    // Repaints everything instead of shifting pixels: the ring round the whole list must stay put
    // while the rows move.
    viewport()->update();
}

bool FileRowsView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !m_session)
        return QAbstractScrollArea::viewportEvent(event);
    // The read mark says what it stands for; the rest of the row gives the whole path, which the
    // row may shorten.
    auto *help = static_cast<QHelpEvent *>(event);
    // The event's position is in the viewport, so the scroll offset turns it into a place in the
    // content.
    const int row = rowAt(help->pos().y() + verticalScrollBar()->value());
    if (row < 0 || row >= m_shown.size()) {
        // Takes away a tip left from another row when the pointer is past the last one.
        QToolTip::hideText();
        return true;
    }
    const FileChange &file = *fileAt(m_session, m_shown[row]);
    // The mark's zone ends at 6 + 7 + 14 = 27 from the viewport's left edge; the mark itself is
    // drawn from 13 to 25.
    const bool onMark = help->pos().x() < kInset + kPadX + 14;
    QString whole = file.path;
    if (const std::optional<QString> note = FileListRows::note(*m_session, file))
        whole += QLatin1Char('\n') + *note;
    QToolTip::showText(help->globalPos(), onMark ? FileListRows::markLabel(*m_session, file) : plainToolTip(whole), viewport());
    return true;
}

void FileRowsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_session)
        return;
    // The gap below a row belongs to that row, while a press past the last row leaves the
    // selection as it is.
    const int row = rowAt(event->position().y() + verticalScrollBar()->value());
    if (row < 0 || row >= m_shown.size())
        return;
    const FileChange *file = fileAt(m_session, m_shown[row]);
    m_session->select(file->path, file->blocks.isEmpty() ? std::nullopt : std::optional(file->blocks.first().id));
}

void FileRowsView::contextMenuEvent(QContextMenuEvent *event)
{
    const int row = rowAt(event->pos().y() + verticalScrollBar()->value());
    if (!m_session || row < 0 || row >= m_shown.size())
        return;
    // Kept by value: the menu runs its own event loop, during which the review may change and a
    // pointer into it go stale.
    const QString path = fileAt(m_session, m_shown[row])->path;
    QMenu menu(this);
    const bool read = m_session->readFiles().contains(path);
    menu.addAction(read ? QStringLiteral("Mark as Not Read") : QStringLiteral("Mark as Read"), this, [this, path] {
        // Looks the file up again by its path when the action is chosen; if the review no longer
        // has it, nothing is toggled.
        for (const FileChange &file : m_session->review().files) {
            if (file.path == path) {
                m_session->toggleRead(file);
                return;
            }
        }
    });
    menu.addAction(QStringLiteral("Copy Path"), this, [path] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(path);
    });
    styleMenu(&menu);
    menu.exec(event->globalPos());
}

FileListView::FileListView(ReviewSession *session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_filter(new QLineEdit(this))
    , m_summary(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this))
    , m_progress(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this))
    , m_rows(new FileRowsView(session, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(8, 0, 8, 6);
    header->setSpacing(8);
    m_filter->setPlaceholderText(QStringLiteral("Filter files"));
    m_filter->setAccessibleName(QStringLiteral("Filter files"));
    // The field gives up its own frame, focus ring and background, as the FilterFrame around it
    // paints all three.
    m_filter->setFrame(false);
    m_filter->setFont(MireloFont::ui(12.5));
    m_filter->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_filter->setStyleSheet(QStringLiteral("background: transparent;"));
    header->addWidget(new FilterFrame(m_filter, this));
    auto *summary = new QHBoxLayout;
    summary->setContentsMargins(4, 0, 4, 0);
    summary->setSpacing(4);
    summary->addWidget(m_summary);
    summary->addStretch(1);
    summary->addWidget(m_progress);
    header->addLayout(summary);
    column->addLayout(header);
    // The stretch gives the rows all the height the header leaves.
    column->addWidget(m_rows, 1);
    // textChanged also comes when the text is set from code, so the rows follow the field either
    // way.
    connect(m_filter, &QLineEdit::textChanged, m_rows, &FileRowsView::setFilter);
    connect(session, &ReviewSession::reviewChanged, this, &FileListView::followSession);
    connect(session, &ReviewSession::marksChanged, this, &FileListView::followSession);
    // The signals report only later changes, so the labels get their first text here.
    followSession();
}

QString FileListView::summaryText() const
{
    return m_summary->text();
}

QString FileListView::progressText() const
{
    return m_progress->text();
}

void FileListView::followSession()
{
    // With the session gone, the labels keep their last text.
    if (!m_session)
        return;
    m_summary->setText(FileListRows::summary(m_session->review()));
    m_progress->setText(FileListRows::progress(*m_session));
}

#include "moc_FileListView.cpp"
