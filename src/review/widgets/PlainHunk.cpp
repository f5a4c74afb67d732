/*
 * Draws one hunk as a header label above a code view that is as tall as its wrapped rows, so
 * neither part scrolls. The height is worked out from the width in one place and used both for
 * what the widget asks of its layout and for placing the code view, which keeps the two in step.
 */
#include "review/widgets/PlainHunk.h"

#include "ui/CodeRows.h"
#include "ui/CodeTextView.h"
#include "ui/MireloFont.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace {

constexpr int kHeaderPadding = 2;

// Gives each row two number columns, old and new, and leaves the row heights at their defaults,
// since there is no second half to stay level with.
std::vector<CodeRow> rowsOf(const ParsedHunk &hunk)
{
    std::vector<CodeRow> rows;
    rows.reserve(size_t(hunk.lines.size()));
    for (const DiffLine &line : hunk.lines)
        rows.push_back(CodeRow{line, {line.oldNumber, line.newNumber}});
    return rows;
}

} // namespace

PlainHunk::PlainHunk(ParsedHunk hunk, Language language, QWidget *parent)
    : QWidget(parent)
    , m_hunk(std::move(hunk))
    , m_header(new QLabel(this))
    , m_code(new CodeTextView(this))
{
    // The header is git's text about the file: never rich text.
    m_header->setTextFormat(Qt::PlainText);
    m_header->setText(m_hunk.header.toString());
    m_header->setFont(MireloFont::mono(12));
    m_header->setContentsMargins(0, kHeaderPadding, 0, kHeaderPadding);
    // Starts from the label's present palette and replaces the text colour alone. It runs once
    // here and is handed on for later theme changes.
    const auto recolour = [this] {
        QPalette palette = m_header->palette();
        palette.setColor(QPalette::WindowText, ThemeChoice::shared().code().hunkHeader);
        m_header->setPalette(palette);
    };
    recolour();
    followTheme(this, recolour);

    // The hunk grows to its rows; the list around it scrolls.
    m_code->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_code->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_code->setRows(rowsOf(m_hunk), language, true);
    m_code->setVisible(!m_hunk.lines.isEmpty());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Sums the wrapped height of each line: one that wraps to three visual lines adds three line
// pitches. The two in gutterWidth matches the two number columns of the rows; a different count
// would wrap the text at another width than the one measured.
qreal PlainHunk::codeHeight(int width) const
{
    if (m_hunk.lines.isEmpty())
        return 0;
    const qreal textWidth = std::max<qreal>(width - CodeMetrics::gutterWidth(2) - CodeMetrics::kWrapMargin, 1);
    qreal height = 0;
    for (const DiffLine &line : m_hunk.lines)
        height += CodeMetrics::measure(line.text, textWidth) * CodeMetrics::kLinePitch;
    return height;
}

int PlainHunk::heightForWidth(int width) const
{
    // Rounded up, because cutting off a fraction would clip the last row.
    return m_header->sizeHint().height() + int(std::ceil(codeHeight(width)));
}

QSize PlainHunk::sizeHint() const
{
    const int width = std::max(480, m_header->sizeHint().width());
    return {width, heightForWidth(width)};
}

void PlainHunk::paintEvent(QPaintEvent *)
{
    // A theme without a code ground lets the caller's card show through.
    if (ThemeChoice::shared().theme().drawsGround)
        QPainter(this).fillRect(rect(), ThemeChoice::shared().code().ground);
}

void PlainHunk::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int headerHeight = m_header->sizeHint().height();
    m_header->setGeometry(0, 0, width(), headerHeight);
    // The code view gets the full height of its rows even when the hunk itself was given less.
    m_code->setGeometry(0, headerHeight, width(), int(std::ceil(codeHeight(width()))));
    // A hidden scroll bar still keeps a value, so the view is put back to its top after each
    // resize.
    m_code->verticalScrollBar()->setValue(0);
}

#include "moc_PlainHunk.cpp"
