#include "knowledge/views/KnowledgeMarkdownView.h"

#include "knowledge/KnowledgeLink.h"
#include "knowledge/VaultLookups.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/EnclosingScrollArea.h"
#include "ui/FocusRing.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QCoro/QCoroFuture>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QAbstractButton>
#include <QAccessibleWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Markdown = KnowledgeMarkdown;

// The ground of a piece of a code block: rounded only at the ends of the block.
class CodeGround : public QWidget
{
public:
    CodeGround(bool top, bool bottom)
        : m_top(top)
        , m_bottom(bottom)
    {
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        constexpr qreal radius = 6;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The rounded box reaches past the sides that join another piece, whose corners are cut off.
        const QRectF box = QRectF(rect()).adjusted(0, m_top ? 0 : -2 * radius, 0, m_bottom ? 0 : 2 * radius);
        paintBox(painter, box, radius, BoxLook{currentChrome().ground, Qt::transparent, 0});
    }

private:
    bool m_top;
    bool m_bottom;
};

// Content that keeps its width and scrolls sideways when the page is narrower: code lines and
// tables never wrap. The area is as tall as the content, plus the scroll bar when it shows.
class SidewaysScroll : public QScrollArea
{
public:
    // A piece of a block that others continue shows no bar of its own: the last piece's bar moves them all.
    explicit SidewaysScroll(QWidget *content, bool showsBar = true)
        : m_showsBar(showsBar)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(showsBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int width = std::max(content->sizeHint().width(), content->minimumWidth());
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        content->resize(width, height);
        setWidget(content);
        fit();
    }

    QSize sizeHint() const override { return {widget()->width(), height()}; }
    QSize minimumSizeHint() const override { return {40, height()}; }

    // Stands where the other pieces of its block stand, also once its range is known.
    void follow(int offset)
    {
        m_offset = offset;
        horizontalScrollBar()->setValue(offset);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool handled = QScrollArea::eventFilter(watched, event);
        // The content grew or shrank (an image in a table loaded): so does the area.
        if (watched == widget() && event->type() == QEvent::Resize)
            fit();
        return handled;
    }

protected:
    // Only the keys that move sideways: the rest go on to the page, which scrolls up and down.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)
            QScrollArea::keyPressEvent(event);
        else
            event->ignore();
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        fit();
        if (m_offset)
            horizontalScrollBar()->setValue(*m_offset);
    }

private:
    void fit()
    {
        const bool wide = m_showsBar && widget()->width() > width();
        const int wanted = widget()->height() + (wide ? horizontalScrollBar()->sizeHint().height() : 0);
        if (wanted != height())
            setFixedHeight(wanted);
    }

    bool m_showsBar;
    std::optional<int> m_offset;
};

// A widget that shows an image scaled into the width it is given, keeping its shape, never taller
// than the limit.
template <typename Widget>
class FittedImage : public Widget
{
public:
    template <typename... Arguments>
    explicit FittedImage(QImage image, Arguments &&...arguments)
        : Widget(std::forward<Arguments>(arguments)...)
        , m_image(std::move(image))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
    }

    QSize sizeHint() const override { return {m_image.width(), heightForWidth(m_image.width())}; }
    QSize minimumSizeHint() const override { return {1, 1}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return drawnSize(width).height(); }

protected:
    // Draws the image at the widget's top left, and says where.
    QRect paintImage(QPainter &painter) const
    {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect drawn(QPoint(0, 0), drawnSize(this->width()));
        painter.drawImage(drawn, m_image);
        return drawn;
    }

private:
    QSize drawnSize(int width) const
    {
        if (m_image.isNull() || width <= 0)
            return {0, 0};
        QSize size = m_image.size();
        size.scale(std::min(width, m_image.width()), KnowledgeImage::maximumHeight, Qt::KeepAspectRatio);
        return size;
    }

    QImage m_image;
};

class ScaledImage : public FittedImage<QWidget>
{
public:
    using FittedImage::FittedImage;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintImage(painter);
    }
};

// The link of an image with a web or mail address. The page's order of links brings the keyboard
// to it, not the window's; Return follows it as it follows a link in the text. A screen reader meets
// it as it meets those: a link named by the image's text, or else by its address.
class ImageLink : public LinkButton
{
public:
    ImageLink(const QString &text, const QString &alt, const QString &address)
        : LinkButton(text, QUrl(address))
    {
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(alt.isEmpty() ? address : alt);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        LinkButton::keyPressEvent(event);
    }
};

// An image inside a link: drawn as the image, followed and read as the link around it.
class LinkedImage : public FittedImage<ImageLink>
{
public:
    LinkedImage(QImage image, const QString &alt, const QString &link)
        : FittedImage(std::move(image), alt, alt, link)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFocusRing(painter, this, paintImage(painter), 3);
    }
};

// A shown image reads as one, by its text; a plain widget's interface would make it a filler, which
// screen readers pass over.
QAccessibleInterface *imageAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1StringView("QWidget"))
        return nullptr;
    auto *image = dynamic_cast<ScaledImage *>(object);
    return image ? new QAccessibleWidget(image, QAccessible::Graphic) : nullptr;
}

// The page prepares the blocks around the view once it has been still this long, in milliseconds.
constexpr int quietTime = 100;

// A text taller than this is drawn anew for each paint rather than kept as drawn.
constexpr int drawnHeight = 1'200;

// Between two blocks of the page, and between the segments of a paragraph.
constexpr int spacing = 16;
constexpr int segmentSpacing = 8;
// A block longer than these is drawn in pieces, each laid out only when it comes near the view:
// a paragraph's text that costs more than `longText` in stretches, cut after a space where one is
// near; code of more than `longCode` lines or `longCodeCharacters`
// characters in pieces of at most `codeLines` rows; a table in pieces of at most `tableCells` cells.
// A text's cost is counted in characters: each run of another style is shaped on its own, with a
// font looked up for it, at about the cost of `runCost` characters, and each link is drawn in its
// own colour and underlined, at about `linkCost`; a piece ends once it costs `textPiece`.
constexpr qsizetype longText = 12'000;
constexpr qsizetype textPiece = 1'500;
constexpr qsizetype runCost = 8;
constexpr qsizetype linkCost = 4;
constexpr int longCode = 200;
constexpr qsizetype longCodeCharacters = 4'000;
constexpr int codeLines = 25;
constexpr int tableCells = 500;
constexpr int cellWidth = 190;

// Lists nested deeper than this keep its indent: a note of thousands of nested items would push
// its text out of the page.
constexpr int deepestIndent = 8;

int indentOf(const Markdown::Block &block)
{
    return std::min(block.indent, deepestIndent) * 22;
}
constexpr int cellPadding = 10;

// The styles that change a run's glyphs: a change of them starts a run that is shaped on its own.
constexpr unsigned glyphStyles = Markdown::emphasis | Markdown::strong | Markdown::code | Markdown::strikethrough;

// Where the stretch of `styled` from `from` reaches `budget` of cost, and its cost; the text's end
// when it costs less.
std::pair<qsizetype, qsizetype> costlyEnd(const Markdown::StyledText &styled, qsizetype from, qsizetype budget)
{
    qsizetype cost = 0;
    auto span = styled.spanAt(from);
    std::optional<unsigned> previous;
    if (span != styled.spans.cbegin() && span != styled.spans.cend() && span->start >= from)
        previous = std::prev(span)->styles & glyphStyles;
    for (; span != styled.spans.cend(); ++span) {
        const qsizetype start = std::max(span->start, from);
        const qsizetype end = span->start + span->length;
        const unsigned styles = span->styles & glyphStyles;
        const qsizetype extra = (previous && *previous != styles ? runCost : 0) + (span->link.isEmpty() ? 0 : linkCost);
        previous = styles;
        if (cost + extra + (end - start) >= budget)
            return {std::max(start + 1, std::min(end, start + budget - cost - extra)), budget};
        cost += extra + end - start;
    }
    return {styled.text.size(), cost};
}

// What laying out the whole of `styled` costs.
qsizetype layoutCost(const Markdown::StyledText &styled)
{
    return costlyEnd(styled, 0, std::numeric_limits<qsizetype>::max()).second;
}

// Where the piece of text that starts at `from` ends: once it costs `budget`, after the last space
// in its last quarter, else there, never between the halves of a surrogate pair.
qsizetype pieceEnd(const Markdown::StyledText &styled, qsizetype from, qsizetype budget)
{
    const QString &text = styled.text;
    qsizetype end = costlyEnd(styled, from, budget).first;
    if (end >= text.size())
        return text.size();
    const qsizetype length = end - from;
    for (qsizetype at = end; at > from + length * 3 / 4; --at) {
        if (text.at(at - 1).isSpace())
            return at;
    }
    if (end > from + 1 && text.at(end).isLowSurrogate())
        --end;
    return end;
}

qreal headingSize(int level)
{
    switch (level) {
    case 1:
        return 26;
    case 2:
        return 21;
    case 3:
        return 17;
    default:
        return 15;
    }
}

Qt::Alignment alignmentOf(Markdown::Table::Alignment alignment)
{
    switch (alignment) {
    case Markdown::Table::Alignment::center:
        return Qt::AlignHCenter;
    case Markdown::Table::Alignment::right:
        return Qt::AlignRight;
    case Markdown::Table::Alignment::left:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

KnowledgeTextView::KnowledgeTextView(KnowledgeMarkdown::StyledText text, QFont font, qreal lineHeight,
                                     Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , KnowledgeLinkHolder(this)
    , m_layout(std::move(text), std::move(font), lineHeight, alignment)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(m_layout.text());
    followTheme(this, [this] {
        m_layout.recolour();
        m_drawn = QImage();
        updateGeometry();
    });
}

int KnowledgeTextView::heightForWidth(int width) const
{
    return m_layout.heightForWidth(width);
}

QSize KnowledgeTextView::sizeHint() const
{
    return m_layout.sizeHint(560).expandedTo(QSize(1, 1));
}

QSize KnowledgeTextView::minimumSizeHint() const
{
    return {std::min(sizeHint().width(), 40), 1};
}

void KnowledgeTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    if (height() > drawnHeight) {
        m_drawn = QImage();
        m_layout.draw(painter, QPointF(0, 0), width(), QRectF(event->rect()));
        paintLinkRing(painter);
        return;
    }
    if (m_drawn.isNull() || m_drawn.deviceIndependentSize() != QSizeF(size()) || m_drawn.devicePixelRatio() != ratio) {
        m_drawn = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        QPainter into(&m_drawn);
        m_layout.draw(into, QPointF(0, 0), width(), QRectF());
    }
    const QRect exposed = event->rect();
    painter.drawImage(exposed, m_drawn, QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
    paintLinkRing(painter);
}

QString KnowledgeTextView::linkText(int link) const
{
    const KnowledgeTextLayout::Link shown = links().at(size_t(link));
    return m_layout.text().mid(shown.start, shown.end - shown.start);
}

QString KnowledgeTextView::linkTarget(int link) const
{
    return links().at(size_t(link)).target;
}

std::vector<QRect> KnowledgeTextView::linkBoxes(int link)
{
    const KnowledgeTextLayout::Link shown = links().at(size_t(link));
    std::vector<QRect> boxes;
    for (const QRectF &box : m_layout.boxes(shown.start, shown.end, width()))
        boxes.push_back(box.toAlignedRect());
    return boxes;
}

void KnowledgeTextView::activateLink(int link)
{
    Q_EMIT linkActivated(linkTarget(link));
}

void KnowledgeTextView::keyPressEvent(QKeyEvent *event)
{
    if (!linkKey(event))
        QWidget::keyPressEvent(event);
}

void KnowledgeTextView::focusInEvent(QFocusEvent *event)
{
    linksFocusIn(event);
    QWidget::focusInEvent(event);
}

void KnowledgeTextView::focusOutEvent(QFocusEvent *event)
{
    linksFocusOut();
    QWidget::focusOutEvent(event);
}

bool KnowledgeTextView::focusNextPrevChild(bool next)
{
    return stepLink(next) || QWidget::focusNextPrevChild(next);
}

void KnowledgeTextView::setFlow(qsizetype start, qsizetype to)
{
    if (!m_layout.setFlow(start, to))
        return;
    setAccessibleName(m_layout.text().mid(start, std::max<qsizetype>(0, to - start)));
    m_drawn = QImage();
    updateGeometry();
    update();
}

void KnowledgeTextView::hideEvent(QHideEvent *event)
{
    m_drawn = QImage();
    QWidget::hideEvent(event);
}

QString KnowledgeTextView::linkAt(const QPoint &point) const
{
    return m_layout.linkAt(QPointF(point), width());
}

void KnowledgeTextView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void KnowledgeTextView::mousePressEvent(QMouseEvent *event)
{
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(event);
}

void KnowledgeTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const QString pressed = std::exchange(m_pressedLink, QString());
    // A link opens when the button is let go over the link it went down on.
    if (!pressed.isEmpty() && event->button() == Qt::LeftButton && linkAt(event->position().toPoint()) == pressed) {
        Q_EMIT linkActivated(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

namespace {

// Code never wraps: its lines are laid out at a width no line reaches.
constexpr int unwrapped = 1 << 22;

} // namespace

KnowledgeCodeText::KnowledgeCodeText(const QString &code, QWidget *parent)
    : QWidget(parent)
    , m_code(code)
    , m_font(MireloFont::mono(12.5))
{
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(code);
    m_lineHeight = KnowledgeTextLayout(Markdown::StyledText{QStringLiteral("M"), {}}, m_font, 0, Qt::AlignLeft)
                       .heightForWidth(unwrapped);
    m_advance = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char('M'));
    for (qsizetype from = 0;;) {
        const qsizetype end = rowEnd(m_code, from);
        Row row;
        std::vector<int> widths;
        qsizetype at = from;
        do {
            qsizetype to = std::min(end, at + stretchCharacters);
            if (to < end && m_code.at(to).isLowSurrogate())
                --to;
            row.stretches.push_back(Stretch{at, to, nullptr});
            widths.push_back(int(std::lround(qreal(to - at) * m_advance * subpixels)));
            at = to;
        } while (at < end);
        row.widths.assign(std::move(widths));
        m_rows.push_back(std::move(row));
        if (end >= m_code.size())
            break;
        from = m_code.at(end) == QLatin1Char('\n') ? end + 1 : end;
    }
    followTheme(this, [this] {
        for (Row &row : m_rows)
            for (Stretch &stretch : row.stretches)
                if (stretch.layout)
                    stretch.layout->recolour();
        update();
    });
}

KnowledgeCodeText::~KnowledgeCodeText() = default;

qsizetype KnowledgeCodeText::rowEnd(const QString &text, qsizetype from)
{
    const qsizetype newline = text.indexOf(QLatin1Char('\n'), from);
    const qsizetype lineEnd = newline < 0 ? text.size() : newline;
    if (lineEnd - from <= rowCharacters)
        return lineEnd;
    qsizetype end = from + rowCharacters;
    if (text.at(end).isLowSurrogate())
        --end;
    return end;
}

KnowledgeTextLayout &KnowledgeCodeText::laidOut(Row &row, int index) const
{
    Stretch &stretch = row.stretches[size_t(index)];
    if (!stretch.layout) {
        stretch.layout = std::make_unique<KnowledgeTextLayout>(
            Markdown::StyledText{m_code.mid(stretch.from, stretch.to - stretch.from), {}}, m_font, 0, Qt::AlignLeft);
        row.widths.set(index, int(std::lround(stretch.layout->advance(unwrapped) * subpixels)));
    }
    return *stretch.layout;
}

int KnowledgeCodeText::stretchAt(const Row &row, qreal x) const
{
    return std::max(0, row.widths.find(int(std::floor(std::max<qreal>(x, 0) * subpixels))));
}

QString KnowledgeCodeText::selectedText() const
{
    const int from = std::min(m_anchor, m_cursor);
    return m_code.mid(from, std::max(m_anchor, m_cursor) - from);
}

void KnowledgeCodeText::selectAll()
{
    m_anchor = 0;
    m_cursor = int(m_code.size());
    update();
}

QSize KnowledgeCodeText::sizeHint() const
{
    // A line of one stretch is measured; a longer one is guessed from its length until it is drawn.
    qreal widest = 0;
    for (Row &row : m_rows) {
        if (row.stretches.size() == 1)
            laidOut(row, 0);
        widest = std::max(widest, qreal(row.widths.total()) / subpixels);
    }
    return QSize(int(std::ceil(widest)), int(m_rows.size()) * m_lineHeight).grownBy(contentsMargins());
}

int KnowledgeCodeText::positionAt(QPoint point) const
{
    const QPointF at = QPointF(point - contentsRect().topLeft());
    const int index = std::clamp(int(std::floor(at.y() / m_lineHeight)), 0, int(m_rows.size()) - 1);
    Row &row = m_rows[size_t(index)];
    // Laid out, a stretch may turn out narrower or wider than guessed: the one under the point then
    // is looked for again.
    int stretch = stretchAt(row, at.x());
    laidOut(row, stretch);
    stretch = stretchAt(row, at.x());
    KnowledgeTextLayout &layout = laidOut(row, stretch);
    return int(row.stretches[size_t(stretch)].from)
           + layout.positionAt(QPointF(at.x() - leftOf(row, stretch), m_lineHeight / 2.0), unwrapped);
}

void KnowledgeCodeText::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    const QPointF origin = contentsRect().topLeft();
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());
    const int first = std::max(0, int(std::floor((exposed.top() - origin.y()) / m_lineHeight)));
    const int last = std::min(int(m_rows.size()) - 1, int(std::floor((exposed.bottom() - origin.y()) / m_lineHeight)));
    for (int index = first; index <= last; ++index) {
        const QPointF rowAt(origin.x(), origin.y() + index * m_lineHeight);
        Row &row = m_rows[size_t(index)];
        // Only the stretches in the exposed part, from the one its left edge is in.
        for (int s = stretchAt(row, exposed.left() - rowAt.x()); s < int(row.stretches.size()); ++s) {
            const qreal x = rowAt.x() + leftOf(row, s);
            if (x > exposed.right())
                break;
            KnowledgeTextLayout &layout = laidOut(row, s);
            if (x + widthOf(row, s) < exposed.left())
                continue;
            const Stretch &stretch = row.stretches[size_t(s)];
            QList<QTextLayout::FormatRange> selections;
            const int start = int(std::max<qsizetype>(from, stretch.from));
            const int end = int(std::min<qsizetype>(to, stretch.to));
            if (end > start)
                selections.append({start - int(stretch.from), end - start, selected});
            layout.draw(painter, QPointF(x, rowAt.y()), unwrapped, QRectF(exposed), selections);
        }
    }
}

void KnowledgeCodeText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_cursor = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    update();
}

void KnowledgeCodeText::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_cursor = positionAt(event->position().toPoint());
    update();
}

void KnowledgeCodeText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_anchor != m_cursor && QGuiApplication::clipboard()->supportsSelection())
        copy(QClipboard::Selection);
    QWidget::mouseReleaseEvent(event);
}

void KnowledgeCodeText::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The word under the pointer: the run of letters, digits and underscores around it.
    const QString &code = m_code;
    const int at = positionAt(event->position().toPoint());
    const auto inWord = [&](int position) {
        return position >= 0 && position < code.size() && (code.at(position).isLetterOrNumber() || code.at(position) == QLatin1Char('_'));
    };
    int from = at;
    int to = at;
    while (inWord(from - 1))
        --from;
    while (inWord(to))
        ++to;
    m_anchor = from;
    m_cursor = to;
    update();
}

void KnowledgeCodeText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy(QClipboard::Clipboard);
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void KnowledgeCodeText::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copying = menu.addAction(tr("Copy"), this, [this] { copy(QClipboard::Clipboard); });
    copying->setEnabled(m_anchor != m_cursor);
    menu.addAction(tr("Select All"), this, &KnowledgeCodeText::selectAll);
    menu.exec(event->globalPos());
}

void KnowledgeCodeText::copy(QClipboard::Mode mode) const
{
    if (m_anchor != m_cursor)
        QGuiApplication::clipboard()->setText(selectedText(), mode);
}

KnowledgeImage::KnowledgeImage(KnowledgeSource source, QString pageID, QUrl url, QString alt,
                               QPointer<VaultListings> listings, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_pageID(std::move(pageID))
    , m_url(std::move(url))
    , m_alt(std::move(alt))
    , m_listings(std::move(listings))
{
    static const bool installed = [] {
        QAccessible::installFactory(imageAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    rebuild();
}

KnowledgeImage::~KnowledgeImage()
{
    if (m_loading)
        m_loading->cancel();
}

void KnowledgeImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loading) {
        m_loading = CancellationToken();
        load(*m_loading);
    }
}

void KnowledgeImage::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    if (m_loading)
        m_loading->cancel();
    m_loading.reset();
    if (isVisible()) {
        m_loading = CancellationToken();
        load(*m_loading);
    }
    rebuild();
}

void KnowledgeImage::setLink(const QString &link)
{
    if (m_link == link)
        return;
    m_link = link;
    rebuild();
}

void KnowledgeImage::rebuild()
{
    emptyLayout(layout());
    QWidget *shown = nullptr;
    if (m_image && !m_link.isEmpty()) {
        auto *link = new LinkedImage(*m_image, m_alt, m_link);
        link->setObjectName(QStringLiteral("loadedImage"));
        connect(link, &QAbstractButton::clicked, this, [this] { Q_EMIT linkActivated(m_link); });
        shown = link;
    } else if (m_image) {
        shown = new ScaledImage(*m_image);
        shown->setObjectName(QStringLiteral("loadedImage"));
        shown->setAccessibleName(m_alt.isEmpty() ? QStringLiteral("Local image") : m_alt);
    } else if (KnowledgeLink::classify(m_url).kind == KnowledgeLink::Kind::external) {
        // Never fetched: the address opens elsewhere, if the page view allows it, or the link around
        // the image does.
        const QString target = m_link.isEmpty() ? m_url.toString(QUrl::FullyEncoded) : m_link;
        const QString text = !m_alt.isEmpty() ? m_alt : m_link.isEmpty() ? QStringLiteral("Open image") : QStringLiteral("Open link");
        auto *link = new ImageLink(text, m_alt, target);
        connect(link, &QAbstractButton::clicked, this, [this, target] { Q_EMIT linkActivated(target); });
        shown = link;
    } else if (m_failure) {
        shown = new QWidget;
        auto *row = new QHBoxLayout(shown);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new SymbolMark(QStringLiteral("rectangle"), 12, &ChromeColors<QColor>::muted));
        row->addWidget(new ThemedLabel(*m_failure, MireloFont::ui(12), &ChromeColors<QColor>::muted, true), 1);
    } else {
        shown = new BusySpinner;
    }
    layout()->addWidget(shown);
    layout()->setAlignment(shown, Qt::AlignLeft | Qt::AlignTop);
}

void KnowledgeImage::fail(const CancellationToken &cancel)
{
    if (cancel.isCancelled())
        return;
    m_failure = QStringLiteral("Image unavailable") + (m_alt.isEmpty() ? QString() : QStringLiteral(": ") + m_alt)
                + QLatin1Char('.');
    rebuild();
    Q_EMIT stateChanged();
}

QCoro::Task<> KnowledgeImage::load(CancellationToken cancel)
{
    const QPointer<KnowledgeImage> self(this);
    const QUrl url = m_url;
    if (m_source.is<KnowledgeSource::Connection>()) {
        m_failure = QStringLiteral("Open this image at its source.");
        rebuild();
        Q_EMIT stateChanged();
        co_return;
    }
    if (KnowledgeLink::classify(url).kind == KnowledgeLink::Kind::external)
        co_return;
    const QString root = std::get<KnowledgeSource::Vault>(m_source.value).folder.toLocalFile();

    std::optional<QString> file = KnowledgeLink::appID(url, QStringLiteral("/asset"));
    const std::optional<QString> notePath = vaultNotePath(m_pageID);
    if (!file && url.scheme().isEmpty() && url.host().isEmpty() && notePath) {
        QCoro::Task<VaultResult<std::optional<QString>>> resolving =
            VaultLookups::reference(m_listings, root, *notePath, url.path(), cancel);
        const VaultResult<std::optional<QString>> resolved = co_await std::move(resolving);
        if (!self || cancel.isCancelled())
            co_return;
        if (resolved && *resolved)
            file = **resolved;
    }
    if (!file) {
        fail(cancel);
        co_return;
    }
    QFuture<VaultResult<QByteArray>> reading = QtConcurrent::run(
        [root, path = *file, token = &cancel] { return VaultReader(root, token).imageData(path); });
    const VaultResult<QByteArray> bytes = co_await reading;
    if (!self || cancel.isCancelled())
        co_return;
    const QImage decoded = bytes ? QImage::fromData(*bytes) : QImage();
    if (decoded.isNull()) {
        fail(cancel);
        co_return;
    }
    m_image = decoded;
    rebuild();
    Q_EMIT stateChanged();
}

KnowledgeMarkdownView::KnowledgeMarkdownView(const KnowledgeMarkdown &markdown, KnowledgeSource source, QString pageID,
                                             QString title, VaultListings *listings, QWidget *parent)
    : KnowledgeMarkdownView(plan(markdown.blocks, title), std::move(source), std::move(pageID), listings, parent)
{
}

KnowledgeMarkdownView::KnowledgeMarkdownView(Plan plan, KnowledgeSource source, QString pageID, VaultListings *listings,
                                             QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_pageID(std::move(pageID))
    , m_listings(listings)
    , m_blocks(std::move(plan.blocks))
    , m_code(std::move(plan.code))
    , m_slots(std::move(plan.cutSlots))
    , m_firstSlots(std::move(plan.firstSlots))
    , m_shapes(std::move(plan.shapes))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::TabFocus);
    m_preparing.setSingleShot(true);
    connect(&m_preparing, &QTimer::timeout, this, &KnowledgeMarkdownView::prepareNext);
    if (!plan.longestLines.isEmpty()) {
        const int advance = QFontMetrics(MireloFont::mono(12.5)).horizontalAdvance(QLatin1Char('M'));
        for (auto line = plan.longestLines.cbegin(); line != plan.longestLines.cend(); ++line)
            m_codeWidths.insert(line.key(), line.value() * advance);
    }
    estimateAll();
    m_reported = pageHeight();
}

KnowledgeMarkdownView::Plan KnowledgeMarkdownView::plan(QList<KnowledgeMarkdown::Block> blocks, const QString &title)
{
    Plan plan;
    plan.blocks = std::move(blocks);
    plan.cutSlots.reserve(size_t(plan.blocks.size()));
    plan.firstSlots.reserve(size_t(plan.blocks.size()));
    QHash<Shape, int> shapes;
    for (int i = 0; i < int(plan.blocks.size()); ++i) {
        const Markdown::Block &block = plan.blocks[i];
        plan.firstSlots.push_back(int(plan.cutSlots.size()));
        addSlots(plan, shapes, i, block.id == 0 && block.kind == Markdown::Block::Kind::heading && block.level == 1
                        && block.content.plainText() == title);
    }
    return plan;
}

void KnowledgeMarkdownView::addSlots(Plan &plan, QHash<Shape, int> &shapes, int block, bool title)
{
    const Markdown::Block &content = plan.blocks[block];
    std::vector<Slot> &cut = plan.cutSlots;
    const size_t start = cut.size();
    if (title) {
        cut.push_back(Slot{.block = block, .title = true});
    } else {
        switch (content.kind) {
        case Markdown::Block::Kind::heading:
        case Markdown::Block::Kind::paragraph:
            addParagraphSlots(plan, block);
            break;
        case Markdown::Block::Kind::code:
            addCodeSlots(plan, block);
            break;
        case Markdown::Block::Kind::table:
            if (content.table && !content.table->rows.isEmpty())
                addTableSlots(plan, block);
            else
                cut.push_back(Slot{.block = block});
            break;
        case Markdown::Block::Kind::rule:
            cut.push_back(Slot{.block = block});
            break;
        }
    }
    cut[start].first = true;
    cut.back().below = title ? 0 : spacing;
    const int inset = indentOf(content) + (content.marker ? 30 : 0) + (content.quoteDepth > 0 ? 13 : 0);
    const bool named = content.language && !content.language->isEmpty();
    for (size_t i = start; i < cut.size(); ++i) {
        Slot &slot = cut[i];
        slot.last = i + 1 == cut.size();
        const Shape shape{.kind = content.kind, .level = content.level, .inset = inset, .named = named,
                          .first = slot.first, .last = slot.last, .title = slot.title,
                          .characters = slot.characters, .lines = slot.lines, .images = slot.images};
        const auto known = shapes.constFind(shape);
        if (known != shapes.cend()) {
            slot.shape = *known;
        } else {
            slot.shape = int(plan.shapes.size());
            shapes.insert(shape, slot.shape);
            plan.shapes.push_back(shape);
        }
    }
}

void KnowledgeMarkdownView::addParagraphSlots(Plan &plan, int block)
{
    const Markdown::Paragraph &paragraph = plan.blocks[block].content;
    std::vector<Slot> &cut = plan.cutSlots;
    Slot whole{.block = block};
    qsizetype cost = 0;
    for (const Markdown::Segment &segment : paragraph.segments) {
        whole.characters += int(segment.text.text.size());
        whole.images += segment.image ? 1 : 0;
        cost += segment.image ? 0 : layoutCost(segment.text);
    }
    if (cost <= longText) {
        cut.push_back(whole);
        return;
    }
    for (int i = 0; i < int(paragraph.segments.size()); ++i) {
        const Markdown::Segment &segment = paragraph.segments[i];
        if (segment.image) {
            cut.push_back(Slot{.block = block, .piece = Piece::image, .segment = i, .first = false, .images = 1});
        } else {
            const QString &text = segment.text.text;
            qsizetype from = 0;
            do {
                const qsizetype to = pieceEnd(segment.text, from, textPiece);
                cut.push_back(Slot{.block = block, .piece = Piece::text, .segment = i, .from = from, .to = to,
                                     .first = false, .characters = int(to - from)});
                from = to;
            } while (from < text.size());
        }
        cut.back().below = segmentSpacing;
    }
}

void KnowledgeMarkdownView::addCodeSlots(Plan &plan, int block)
{
    const QString code = plan.blocks[block].content.plainText();
    const int lines = int(code.count(QLatin1Char('\n'))) + 1;
    if (lines <= longCode && code.size() <= longCodeCharacters) {
        plan.cutSlots.push_back(Slot{.block = block, .lines = lines});
        return;
    }
    qsizetype longest = 0;
    qsizetype from = 0;
    while (from < code.size()) {
        qsizetype to = from;
        int count = 0;
        while (to < code.size() && count < codeLines) {
            qsizetype end = KnowledgeCodeText::rowEnd(code, to);
            if (end < code.size() && code.at(end) == QLatin1Char('\n'))
                ++end;
            longest = std::max(longest, end - to);
            to = end;
            ++count;
        }
        plan.cutSlots.push_back(Slot{.block = block, .piece = Piece::code, .from = from, .to = to, .first = false,
                                  .lines = count});
        from = to;
    }
    plan.code.insert(block, code);
    plan.longestLines.insert(block, int(longest));
}

void KnowledgeMarkdownView::addTableSlots(Plan &plan, int block)
{
    const Markdown::Table &table = *plan.blocks[block].table;
    const int columns = std::max(1, int(table.columns.size()));
    const int rowsEach = std::clamp(tableCells / columns, 1, 25);
    for (int from = 0; from < int(table.rows.size()); from += rowsEach) {
        Slot slot{.block = block, .piece = Piece::rows, .from = from,
                  .to = std::min<qsizetype>(from + rowsEach, table.rows.size()), .first = false};
        slot.lines = int(slot.to - slot.from);
        // A cell wraps at its own width: the longest cell of the rows stands for each row.
        for (qsizetype row = slot.from; row < slot.to; ++row) {
            for (const Markdown::Paragraph &cell : table.rows[row].cells) {
                int characters = 0;
                for (const Markdown::Segment &segment : cell.segments)
                    characters += int(segment.text.text.size());
                slot.characters = std::max(slot.characters, characters);
            }
        }
        plan.cutSlots.push_back(slot);
    }
}

QString KnowledgeMarkdownView::blockIdentifier(const KnowledgeMarkdown::Block &block)
{
    return block.anchor ? *block.anchor : QStringLiteral("block:") + QString::number(block.id);
}

QStringList KnowledgeMarkdownView::blockIdentifiers() const
{
    QStringList identifiers;
    identifiers.reserve(m_blocks.size());
    for (const Markdown::Block &block : m_blocks)
        identifiers.append(blockIdentifier(block));
    return identifiers;
}

QWidget *KnowledgeMarkdownView::blockWidget(const QString &identifier)
{
    // Looked up rarely enough that no index of every block's identifier is kept: a heading by its
    // anchor, any other block by the id its identifier ends in.
    const QStringView number = QStringView(identifier).mid(6);
    bool isNumber = false;
    const int id = identifier.startsWith(QLatin1String("block:")) ? number.toInt(&isNumber) : -1;
    isNumber = isNumber && QString::number(id) == number;
    const auto found = std::find_if(m_blocks.cbegin(), m_blocks.cend(), [&](const Markdown::Block &block) {
        return block.anchor ? *block.anchor == identifier : isNumber && block.id == id;
    });
    if (found == m_blocks.cend())
        return nullptr;
    return laidOut(firstSlotOf(int(found - m_blocks.cbegin())));
}

QWidget *KnowledgeMarkdownView::laidOut(int index)
{
    // Laid out where it stands now, the blocks above at their estimates: a scroll to it makes it
    // the block at the top, which then stays in place while the blocks around it are laid out.
    // Until then, the block at the top now stays there.
    keepTop();
    useWidth(width());
    measure(index);
    place(index);
    return m_slots[size_t(index)].widget;
}

namespace {

bool holdsLink(const Markdown::Segment &segment)
{
    if (segment.image)
        return !segment.link.isEmpty() || KnowledgeLink::classify(*segment.image).kind == KnowledgeLink::Kind::external;
    return std::ranges::any_of(segment.text.spans, [](const Markdown::Span &span) { return !span.link.isEmpty(); });
}

// The controls of a laid out piece of the page that Tab stops at, in reading order: its texts and
// table rows that hold links, and the links of its images.
QList<QWidget *> linkStops(const QWidget *laidOut)
{
    QList<QWidget *> stops;
    for (QWidget *widget : laidOut->findChildren<QWidget *>()) {
        if (const auto *links = dynamic_cast<const KnowledgeLinkHolder *>(widget)) {
            if (links->linkCount() > 0)
                stops.append(widget);
        } else if (qobject_cast<LinkButton *>(widget) && !widget->isHidden()) {
            stops.append(widget);
        }
    }
    return stops;
}

} // namespace

bool KnowledgeMarkdownView::mayHoldLinks(int index) const
{
    const Slot &slot = m_slots[size_t(index)];
    if (slot.title)
        return false;
    const Markdown::Block &block = m_blocks[size_t(slot.block)];
    switch (slot.piece) {
    case Piece::whole:
        return (block.kind == Markdown::Block::Kind::heading || block.kind == Markdown::Block::Kind::paragraph)
               && std::ranges::any_of(block.content.segments, holdsLink);
    case Piece::text: {
        // A piece shows the lines that start in its stretch, the last of which may reach into the next.
        const Markdown::StyledText &text = block.content.segments[slot.segment].text;
        for (auto span = text.spanAt(slot.from); span != text.spans.cend() && span->start < slot.to + textPiece; ++span) {
            if (!span->link.isEmpty())
                return true;
        }
        return false;
    }
    case Piece::image:
        return holdsLink(block.content.segments[slot.segment]);
    case Piece::rows:
        for (qsizetype row = slot.from; row < slot.to; ++row) {
            for (const Markdown::Paragraph &cell : block.table->rows[row].cells) {
                if (std::ranges::any_of(cell.segments, holdsLink))
                    return true;
            }
        }
        return false;
    case Piece::code:
        return false;
    }
    return false;
}

bool KnowledgeMarkdownView::focusLinkFrom(int from, bool next)
{
    const int step = next ? 1 : -1;
    for (int i = from; i >= 0 && i < int(m_slots.size()); i += step) {
        if (!mayHoldLinks(i))
            continue;
        const QList<QWidget *> stops = linkStops(laidOut(i));
        if (stops.isEmpty())
            continue;
        QWidget *stop = next ? stops.first() : stops.last();
        stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        keepInSight(i, stop);
        return true;
    }
    return false;
}

void KnowledgeMarkdownView::keepInSight(int index, QWidget *stop)
{
    const std::optional<QRect> shown = shownRect();
    if (!shown)
        return;
    QRect box = stop->rect();
    if (auto *links = dynamic_cast<KnowledgeLinkHolder *>(stop); links && links->focusedLink() >= 0) {
        box = QRect();
        for (const QRect &line : links->linkBoxes(links->focusedLink()))
            box |= line;
    }
    const QRect onPage(stop->mapTo(this, box.topLeft()), box.size());
    if (shown->contains(onPage))
        return;
    // A block laid out far off has grown the page only once the layouts around it have run, so the
    // scroll area may not reach it yet: it is kept in place, the link near the top of the view, until
    // the scroll range lets it stay there.
    constexpr int above = 24;
    m_keep = Anchor{index, std::max(0, onPage.top() - topOf(index) - above)};
    arrange();
}

bool KnowledgeMarkdownView::leave(bool next)
{
    // The window's order goes on from the page's own place in it, not from the link's, which joined
    // the order wherever it was made, and past every widget of the page.
    for (QWidget *widget = next ? nextInFocusChain() : previousInFocusChain(); widget != this;
         widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain()) {
        if (isAncestorOf(widget) || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled())
            continue;
        widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // As a scroll area brings the control that Tab reaches into sight.
        for (QWidget *at = widget->parentWidget(); at; at = at->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(at); area && area->widget() && area->widget()->isAncestorOf(widget))
                area->ensureWidgetVisible(widget);
        }
        return true;
    }
    return false;
}

void KnowledgeMarkdownView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    const bool forward = event->reason() == Qt::TabFocusReason;
    if (!forward && event->reason() != Qt::BacktabFocusReason)
        return;
    // Tab from before the page: its first link; Shift+Tab from after it: its last one.
    if (!focusLinkFrom(forward ? 0 : int(m_slots.size()) - 1, forward))
        leave(forward);
}

bool KnowledgeMarkdownView::focusNextPrevChild(bool next)
{
    QWidget *focused = QApplication::focusWidget();
    if (!isVisible() || !focused || (focused != this && !isAncestorOf(focused)))
        return QWidget::focusNextPrevChild(next);
    if (focused != this && !focused->isVisible()) {
        // The block of the focused link scrolled out of sight: the page keeps the keys.
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (focused == this) {
        // From the page itself, Tab goes on from what it shows.
        const std::optional<QRect> shown = shownRect();
        const int count = int(m_slots.size());
        const int from = shown ? blockAt(next ? shown->top() : shown->bottom()) : (next ? 0 : count - 1);
        return (from >= 0 && focusLinkFrom(from, next)) || leave(next);
    }
    int slot = -1;
    for (int i = 0; i < int(m_slots.size()) && slot < 0; ++i) {
        const QWidget *widget = m_slots[size_t(i)].widget;
        if (widget && widget->isAncestorOf(focused))
            slot = i;
    }
    if (slot < 0)
        return leave(next);
    const QList<QWidget *> stops = linkStops(m_slots[size_t(slot)].widget);
    const auto at = std::ranges::find_if(stops, [focused](const QWidget *stop) { return stop == focused || stop->isAncestorOf(focused); });
    const qsizetype after = at == stops.end() ? -1 : (at - stops.begin()) + (next ? 1 : -1);
    if (after >= 0 && after < stops.size()) {
        stops[after]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return focusLinkFrom(slot + (next ? 1 : -1), next) || leave(next);
}

QSize KnowledgeMarkdownView::sizeHint() const
{
    constexpr int natural = 560;
    return {natural, heightForWidth(natural)};
}

QSize KnowledgeMarkdownView::minimumSizeHint() const
{
    return {40, 0};
}

int KnowledgeMarkdownView::heightForWidth(int width) const
{
    if (width == m_width)
        return pageHeight();
    // At another width only the estimates are known; the blocks laid out keep their heights as the
    // better guess until they are laid out there.
    int total = m_extents.total();
    for (size_t shape = 0; shape < m_shapes.size(); ++shape) {
        if (const int waiting = m_waiting[shape])
            total += waiting * (estimate(m_shapes[shape], width) - m_estimates[shape]);
    }
    return std::max(0, total - (m_slots.empty() ? 0 : m_slots.back().below));
}

bool KnowledgeMarkdownView::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        follow(enclosingScrollArea(this));
    } else if (event->type() == QEvent::LayoutRequest) {
        // A shown block changed its size (an image loaded, the theme changed): lay them out again.
        for (int i = m_first; i <= m_last && i < int(m_slots.size()); ++i)
            setHeight(i, -1);
        arrange();
    }
    return QWidget::event(event);
}

void KnowledgeMarkdownView::follow(QAbstractScrollArea *area)
{
    if (m_viewport == (area ? area->viewport() : nullptr))
        return;
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    if (m_bar)
        disconnect(m_bar, nullptr, this, nullptr);
    m_viewport = area ? area->viewport() : nullptr;
    m_bar = area ? area->verticalScrollBar() : nullptr;
    m_keep.reset();
    if (!area)
        return;
    m_viewport->installEventFilter(this);
    connect(m_bar, &QScrollBar::valueChanged, this, [this] {
        if (m_arranging)
            return;
        // Someone else moved the page, and the block to keep is the one now at the top; unless the
        // range only cut the position short.
        if (!std::exchange(m_clamped, false))
            m_keep.reset();
        arrange();
    });
    connect(m_bar, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        if (m_arranging)
            return;
        // A range that no longer holds the position cuts it short next: the block at the top now
        // is kept until the page has grown to where it stands.
        const int value = m_bar->value();
        if (value < minimum || value > maximum) {
            if (const std::optional<QRect> shown = shownRect(); shown && !m_keep && !m_slots.empty()) {
                const int top = blockAt(shown->top());
                m_keep = Anchor{top, shown->top() - topOf(top)};
            }
            m_clamped = true;
        } else if (m_keep) {
            arrange();
        }
    });
}

bool KnowledgeMarkdownView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

void KnowledgeMarkdownView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void KnowledgeMarkdownView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    arrange();
}

std::optional<QRect> KnowledgeMarkdownView::shownRect() const
{
    if (!m_viewport || !m_bar)
        return std::nullopt;
    return QRect(mapFrom(m_viewport, QPoint(0, 0)), m_viewport->size());
}

QWidget *KnowledgeMarkdownView::widgetOf(int index)
{
    Slot &slot = m_slots[size_t(index)];
    if (slot.widget)
        return slot.widget;
    if (slot.title) {
        // It only marks the top for a scroll.
        slot.widget = new QWidget(this);
        slot.widget->setFixedHeight(0);
    } else {
        slot.widget = blockRow(slot);
        slot.widget->setParent(this);
        if (slot.piece == Piece::text)
            slot.text = slot.widget->findChild<KnowledgeTextView *>();
    }
    // The first piece carries the block's identifier; the others follow it with their place.
    const int piece = index - firstSlotOf(slot.block);
    const QString identifier = blockIdentifier(m_blocks[slot.block]);
    slot.widget->setObjectName(piece == 0 ? identifier : identifier + QLatin1Char('~') + QString::number(piece));
    m_made.push_back(index);
    // Shown once it is placed.
    slot.widget->hide();
    return slot.widget;
}

int KnowledgeMarkdownView::measure(int index)
{
    Slot &slot = m_slots[size_t(index)];
    if (slot.height >= 0)
        return slot.height;
    QWidget *row = widgetOf(index);
    if (slot.text)
        slot.text->setFlow(flowStart(index), slot.to);
    const int width = std::max(m_width, 1);
    int height = slot.title ? 0 : row->heightForWidth(width);
    if (height < 0)
        height = row->sizeHint().height();
    setHeight(index, std::max(height, slot.title ? 0 : row->minimumHeight()));
    // A piece below laid out from another start is laid out again from where these lines end.
    if (slot.text && index + 1 < int(m_slots.size())) {
        Slot &below = m_slots[size_t(index + 1)];
        if (below.text && below.height >= 0 && below.text->flowStart() != slot.text->flowEnd())
            setHeight(index + 1, -1);
    }
    return slot.height;
}

qsizetype KnowledgeMarkdownView::flowStart(int index) const
{
    const Slot &slot = m_slots[size_t(index)];
    if (index == 0)
        return slot.from;
    const Slot &above = m_slots[size_t(index - 1)];
    if (!above.text || above.height < 0 || above.block != slot.block || above.segment != slot.segment)
        return slot.from;
    return above.text->flowEnd();
}

int KnowledgeMarkdownView::estimate(const Shape &shape, int width)
{
    if (shape.title)
        return 0;
    const int room = std::max(40, width - shape.inset);
    const auto lines = [&](qreal characterWidth) {
        return std::max(1, int(std::ceil(shape.characters * characterWidth / room)));
    };
    switch (shape.kind) {
    case Markdown::Block::Kind::heading: {
        const qreal size = headingSize(shape.level);
        return (shape.first ? 8 : 0) + (shape.characters > 0 || shape.images == 0 ? int(std::ceil(lines(size * 0.55) * size * 1.35)) : 0)
               + shape.images * 208;
    }
    case Markdown::Block::Kind::paragraph:
        return (shape.characters > 0 || shape.images == 0 ? lines(7.2) * 22 : 0) + shape.images * 208;
    case Markdown::Block::Kind::code:
        return (shape.first ? 15 : 0) + (shape.last ? 15 : 0) + shape.lines * 17 + (shape.first && shape.named ? 23 : 0);
    case Markdown::Block::Kind::table: {
        const int cellLines = std::max(1, int(std::ceil(shape.characters * 6.6 / cellWidth)));
        return 2 + shape.lines * (21 + cellLines * 19);
    }
    case Markdown::Block::Kind::rule:
        return 1;
    }
    return 0;
}

void KnowledgeMarkdownView::estimateAll()
{
    const int width = std::max(m_width, 1);
    m_estimates.resize(m_shapes.size());
    for (size_t shape = 0; shape < m_shapes.size(); ++shape)
        m_estimates[shape] = estimate(m_shapes[shape], width);
    m_waiting.assign(m_shapes.size(), 0);
    std::vector<int> extents;
    extents.reserve(m_slots.size());
    for (Slot &slot : m_slots) {
        slot.height = -1;
        ++m_waiting[size_t(slot.shape)];
        extents.push_back(m_estimates[size_t(slot.shape)] + slot.below);
    }
    m_extents.assign(std::move(extents));
}

KnowledgeMarkdownView::Place KnowledgeMarkdownView::topPlace() const
{
    std::optional<Anchor> top = m_keep;
    if (const std::optional<QRect> shown = shownRect(); !top && shown && !m_slots.empty()) {
        const int slot = blockAt(shown->top());
        top = Anchor{slot, shown->top() - topOf(slot)};
    }
    if (!top)
        return {};
    const int block = m_slots[size_t(top->block)].block;
    return Place{block, top->block - firstSlotOf(block), top->offset};
}

void KnowledgeMarkdownView::keepPlace(const Place &place)
{
    if (place.block < 0 || place.block >= int(m_blocks.size()))
        return;
    int slot = firstSlotOf(place.block);
    for (int piece = 0; piece < place.piece && slot + 1 < int(m_slots.size()) && m_slots[size_t(slot + 1)].block == place.block; ++piece)
        ++slot;
    m_keep = Anchor{slot, place.offset};
    arrange();
}

void KnowledgeMarkdownView::setHeight(int index, int height)
{
    Slot &slot = m_slots[size_t(index)];
    if ((slot.height >= 0) != (height >= 0))
        m_waiting[size_t(slot.shape)] += height >= 0 ? -1 : 1;
    slot.height = height;
    m_extents.set(index, (height >= 0 ? height : m_estimates[size_t(slot.shape)]) + slot.below);
}

int KnowledgeMarkdownView::pageHeight() const
{
    return std::max(0, m_extents.total() - (m_slots.empty() ? 0 : m_slots.back().below));
}

void KnowledgeMarkdownView::useWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    estimateAll();
}

void KnowledgeMarkdownView::keepTop()
{
    const std::optional<QRect> shown = shownRect();
    if (m_keep || !shown || m_slots.empty())
        return;
    const int top = blockAt(shown->top());
    m_keep = Anchor{top, shown->top() - topOf(top)};
}

void KnowledgeMarkdownView::place(int index)
{
    Slot &slot = m_slots[size_t(index)];
    QWidget *row = widgetOf(index);
    const QRect wanted(0, topOf(index), std::max(m_width, 0), slot.height >= 0 ? slot.height : 0);
    if (row->geometry() != wanted)
        row->setGeometry(wanted);
    if (row->isHidden())
        row->show();
}

void KnowledgeMarkdownView::arrange()
{
    if (m_arranging || m_slots.empty())
        return;
    const QScopedValueRollback arranging(m_arranging, true);
    const std::optional<QRect> shown = shownRect();
    // The block at the top of the view, found before any height changes.
    std::optional<Anchor> anchor = m_keep;
    if (shown && !anchor) {
        const int top = blockAt(shown->top());
        anchor = Anchor{top, shown->top() - topOf(top)};
    }
    useWidth(width());
    const int count = int(m_slots.size());
    int first = 0;
    int last = count - 1;
    if (!shown) {
        for (int i = 0; i < count; ++i)
            measure(i);
    } else {
        // Only what is shown: the blocks around it are laid out once the page is still, one at a
        // time, so that neither a resize nor a scroll waits for what it does not show.
        first = last = anchor->block;
        for (int i = anchor->block, covered = -anchor->offset; i < count; ++i) {
            measure(i);
            last = i;
            covered += extent(i);
            if (covered >= shown->height())
                break;
        }
    }
    // A block laid out before and off screen now stays hidden at its place, so that whoever holds
    // its widget, a scroll on its way to it, finds where it stands.
    for (const int i : m_made) {
        if (i < first || i > last) {
            QWidget *hidden = m_slots[size_t(i)].widget;
            hidden->hide();
            hidden->move(0, topOf(i));
        }
    }
    for (int i = first; i <= last; ++i)
        place(i);
    m_first = first;
    m_last = last;
    if (const int height = pageHeight(); height != m_reported) {
        m_reported = height;
        updateGeometry();
    }
    if (!shown)
        return;
    // Keep the block at the top where it was on the screen.
    QScrollBar *bar = m_bar;
    const int wanted = bar->value() + topOf(anchor->block) + anchor->offset - shown->top();
    bar->setValue(wanted);
    if (bar->value() == wanted)
        m_keep.reset();
    else
        m_keep = anchor;
    // Not between the frames of a drag or a scroll, which come faster than this.
    m_preparing.start(quietTime);
}

void KnowledgeMarkdownView::prepareNext()
{
    const std::optional<QRect> shown = shownRect();
    if (!shown || m_slots.empty())
        return;
    const int count = int(m_slots.size());
    // Below the view first, where a reader goes on.
    int next = -1;
    for (int i = m_last + 1; i < count && next < 0 && topOf(i) <= shown->bottom() + shown->height(); ++i)
        next = m_slots[size_t(i)].height < 0 ? i : -1;
    for (int i = m_first - 1; i >= 0 && next < 0 && topOf(i) + extent(i) >= shown->top() - shown->height(); --i)
        next = m_slots[size_t(i)].height < 0 ? i : -1;
    if (next < 0)
        return;
    keepTop();
    measure(next);
    // Its height is known now: the blocks below it move, and the one at the top stays.
    arrange();
    m_preparing.start(0);
}

QWidget *KnowledgeMarkdownView::blockRow(const Slot &slot)
{
    const Markdown::Block &block = m_blocks[slot.block];
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    const bool heading = block.kind == Markdown::Block::Kind::heading;
    line->setContentsMargins(indentOf(block), heading && slot.first ? 8 : 0, 0, 0);
    line->setSpacing(10);
    if (block.quoteDepth >= 1) {
        auto *bar = new ThemeFill(&ChromeColors<QColor>::hairline);
        bar->setObjectName(QStringLiteral("quoteBar"));
        bar->setFixedWidth(3);
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        line->addWidget(bar);
    }
    if (block.marker) {
        const bool task = *block.marker == QStringLiteral("\u2610") || *block.marker == QStringLiteral("\u2611");
        // A screen reader reads a task's box as a check box named by the item's text, or its start.
        ThemedLabel *marker = task ? new TaskMark(*block.marker == QStringLiteral("\u2611"),
                                                  block.content.plainText().left(200).simplified(), MireloFont::ui(14))
                                   : new ThemedLabel(*block.marker, MireloFont::ui(14), &ChromeColors<QColor>::muted, false);
        marker->setMinimumWidth(20);
        marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        line->addWidget(marker, 0, Qt::AlignTop);
        if (slot.first) {
            marker->setObjectName(QStringLiteral("listMarker"));
        } else {
            // A piece that goes on from the one above keeps the marker's room, without the marker.
            QSizePolicy keep = marker->sizePolicy();
            keep.setRetainSizeWhenHidden(true);
            marker->setSizePolicy(keep);
            marker->hide();
        }
    }
    const QFont textFont = heading ? MireloFont::ui(headingSize(block.level), QFont::DemiBold) : MireloFont::ui(14);
    const qreal lineHeight = heading ? 0 : 22;
    QWidget *content = nullptr;
    switch (slot.piece) {
    case Piece::text: {
        // The pieces of a long paragraph are shaped again at every width they are laid out at; text
        // in a script that reads without shaping (Latin, Greek, Cyrillic) skips the kerning and
        // ligatures that make most of that cost.
        QFont flowing = textFont;
        flowing.setStyleStrategy(QFont::PreferNoShaping);
        KnowledgeTextView *text = textView(block.content.segments[slot.segment].text, flowing, lineHeight);
        text->setFlow(slot.from, slot.to);
        content = text;
        break;
    }
    case Piece::image:
        content = image(block.content.segments[slot.segment]);
        break;
    case Piece::code:
        content = codeBox(slot);
        break;
    case Piece::rows:
        content = table(slot);
        break;
    case Piece::whole:
        switch (block.kind) {
        case Markdown::Block::Kind::heading:
        case Markdown::Block::Kind::paragraph:
            content = paragraph(block.content, textFont, lineHeight);
            break;
        case Markdown::Block::Kind::code:
            content = codeBox(slot);
            break;
        case Markdown::Block::Kind::table:
            // A table without rows.
            content = new QWidget;
            break;
        case Markdown::Block::Kind::rule: {
            content = new QWidget;
            auto *holder = new QVBoxLayout(content);
            holder->setContentsMargins(0, 0, 0, 0);
            holder->addWidget(horizontalRule(), 0, Qt::AlignVCenter);
            content->setFixedHeight(1);
            content->setObjectName(QStringLiteral("rule"));
            break;
        }
        }
        break;
    }
    if (heading) {
        content->setAccessibleDescription(QStringLiteral("Heading level %1").arg(block.level));
        QList<KnowledgeTextView *> texts = content->findChildren<KnowledgeTextView *>();
        if (auto *text = qobject_cast<KnowledgeTextView *>(content))
            texts.append(text);
        for (KnowledgeTextView *text : texts)
            text->setHeading(true);
    }
    line->addWidget(content, 1);
    return row;
}

KnowledgeTextView *KnowledgeMarkdownView::textView(const KnowledgeMarkdown::StyledText &styled, const QFont &font, qreal lineHeight)
{
    auto *text = new KnowledgeTextView(styled, font, lineHeight);
    connect(text, &KnowledgeTextView::linkActivated, this, [this](const QString &link) { Q_EMIT linkActivated(QUrl(link)); });
    return text;
}

QWidget *KnowledgeMarkdownView::image(const KnowledgeMarkdown::Segment &segment)
{
    auto *image = new KnowledgeImage(m_source, m_pageID, *segment.image, segment.text.text, m_listings);
    image->setLink(segment.link);
    connect(image, &KnowledgeImage::linkActivated, this, [this](const QString &link) { Q_EMIT linkActivated(QUrl(link)); });
    return image;
}

QWidget *KnowledgeMarkdownView::paragraph(const KnowledgeMarkdown::Paragraph &paragraph, const QFont &font,
                                          qreal lineHeight)
{
    // Most paragraphs are one run of text: the text itself, without a column to hold it, which a long
    // page would lay out once more for every block at every width.
    if (paragraph.segments.size() == 1 && !paragraph.segments.first().image)
        return textView(paragraph.segments.first().text, font, lineHeight);
    auto *stack = new QWidget;
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(segmentSpacing);
    for (const Markdown::Segment &segment : paragraph.segments)
        column->addWidget(segment.image ? image(segment) : textView(segment.text, font, lineHeight));
    return stack;
}

QWidget *KnowledgeMarkdownView::codeBox(const Slot &slot)
{
    const Markdown::Block &block = m_blocks[slot.block];
    auto *box = new CodeGround(slot.first, slot.last);
    box->setObjectName(QStringLiteral("codeBox"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, slot.first ? 14 : 0, 14, slot.last ? 14 : 0);
    column->setSpacing(8);
    if (slot.first && block.language && !block.language->isEmpty()) {
        auto *language = new ThemedLabel(*block.language, MireloFont::ui(11, QFont::Medium), &ChromeColors<QColor>::muted, false);
        language->setObjectName(QStringLiteral("codeLanguage"));
        column->addWidget(language);
    }
    QString text = block.content.plainText();
    if (slot.piece == Piece::code) {
        text = m_code.value(slot.block).mid(slot.from, slot.to - slot.from);
        // The line break between two pieces is the gap between their boxes.
        if (!slot.last && text.endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    auto *code = new KnowledgeCodeText(text);
    code->setObjectName(QStringLiteral("codeText"));
    code->setContentsMargins(0, 0, 0, slot.last ? 2 : 0);
    if (slot.piece != Piece::code) {
        column->addWidget(new SidewaysScroll(code));
        return box;
    }
    // Every piece as wide as the block's longest line, so that they all scroll sideways as one.
    code->setMinimumWidth(m_codeWidths.value(slot.block));
    column->addWidget(shareSideways(new SidewaysScroll(code, slot.last), slot.block));
    return box;
}

QWidget *KnowledgeMarkdownView::table(const Slot &slot)
{
    const Markdown::Block &block = m_blocks[slot.block];
    auto *rows = new KnowledgeTableRows(*block.table, int(slot.from), int(slot.to), slot.first, slot.last, m_source, m_pageID,
                                        m_listings);
    rows->setObjectName(QStringLiteral("table"));
    connect(rows, &KnowledgeTableRows::linkActivated, this, [this](const QString &link) { Q_EMIT linkActivated(QUrl(link)); });
    return shareSideways(new SidewaysScroll(rows, slot.last), slot.block);
}

QWidget *KnowledgeMarkdownView::shareSideways(QAbstractScrollArea *area, int block)
{
    static_cast<SidewaysScroll *>(area)->follow(m_sideways.value(block));
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this, block](int offset) { scrollSideways(block, offset); });
    return area;
}

void KnowledgeMarkdownView::scrollSideways(int block, int offset)
{
    if (m_sideways.value(block) == offset)
        return;
    m_sideways.insert(block, offset);
    for (int i = firstSlotOf(block); i < int(m_slots.size()) && m_slots[size_t(i)].block == block; ++i) {
        if (QWidget *piece = m_slots[size_t(i)].widget) {
            if (auto *area = piece->findChild<QAbstractScrollArea *>())
                static_cast<SidewaysScroll *>(area)->follow(offset);
        }
    }
}

KnowledgeTableRows::KnowledgeTableRows(const KnowledgeMarkdown::Table &table, int first, int end, bool top, bool bottom,
                                       KnowledgeSource source, QString pageID, QPointer<VaultListings> listings,
                                       QWidget *parent)
    : QWidget(parent)
    , KnowledgeLinkHolder(this)
    , m_columns(int(table.columns.size()))
    , m_top(top)
    , m_bottom(bottom)
{
    setMouseTracking(true);
    for (const Markdown::Table::Alignment alignment : table.columns)
        m_alignments.push_back(alignmentOf(alignment));
    m_rows.reserve(size_t(std::max(0, end - first)));
    for (int r = first; r < end; ++r) {
        const Markdown::Table::Row &written = table.rows[r];
        Row row;
        row.header = written.header;
        row.cells.resize(size_t(written.cells.size()));
        for (qsizetype c = 0; c < written.cells.size(); ++c) {
            for (const Markdown::Segment &segment : written.cells[c].segments) {
                Part part;
                part.written = segment.text;
                if (!segment.image) {
                    for (const KnowledgeTextLayout::Link &link : KnowledgeTextLayout::linksOf(segment.text, 0, segment.text.text.size()))
                        m_links.push_back({int(m_rows.size()), int(c), int(row.cells[size_t(c)].size()), link});
                }
                if (segment.image) {
                    part.image = new KnowledgeImage(source, pageID, *segment.image, segment.text.text, listings, this);
                    part.image->setLink(segment.link);
                    connect(part.image, &KnowledgeImage::linkActivated, this, &KnowledgeTableRows::linkActivated);
                    connect(part.image, &KnowledgeImage::stateChanged, this, [this] {
                        measure();
                        update();
                    });
                }
                row.cells[size_t(c)].push_back(std::move(part));
            }
        }
        m_rows.push_back(std::move(row));
    }
    setFixedWidth(m_columns * columnWidth + 2);
    // The columns that a page shows before it is scrolled sideways.
    layOutColumns(0, 1'000);
    measure();
    followTheme(this, [this] {
        for (Row &row : m_rows)
            for (std::vector<Part> &cell : row.cells)
                for (Part &part : cell)
                    if (part.text)
                        part.text->recolour();
        measure();
    });
}

bool KnowledgeTableRows::layOutColumns(int left, int right)
{
    const int first = std::max(0, (left - 1) / columnWidth);
    const int last = std::min(m_columns - 1, (right - 1) / columnWidth);
    bool changed = false;
    for (Row &row : m_rows) {
        const QFont font = MireloFont::ui(13, row.header ? QFont::DemiBold : QFont::Normal);
        for (int c = first; c <= last && c < int(row.cells.size()); ++c) {
            for (Part &part : row.cells[size_t(c)]) {
                if (part.text || part.image)
                    continue;
                part.text = std::make_unique<KnowledgeTextLayout>(part.written, font, 19, m_alignments[size_t(c)]);
                changed |= part.text->heightForWidth(cellWidth) != part.height;
            }
        }
    }
    return changed;
}

void KnowledgeTableRows::measure()
{
    int y = m_top ? 1 : 0;
    for (Row &row : m_rows) {
        row.top = y;
        int tallest = 0;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            int at = 0;
            for (Part &part : row.cells[c]) {
                if (&part != &row.cells[c].front())
                    at += segmentSpacing;
                part.top = at;
                if (part.text) {
                    part.height = part.text->heightForWidth(cellWidth);
                } else if (part.image) {
                    part.height = part.image->heightForWidth(cellWidth);
                    if (part.height < 0)
                        part.height = part.image->sizeHint().height();
                } else {
                    // Most cells hold a line or two: guessed from the length, on the cell's 19-point lines.
                    part.height = 19 * std::max(1, int(std::ceil(double(part.written.text.size()) * 6.6 / cellWidth)));
                }
                at += part.height;
            }
            tallest = std::max(tallest, at);
        }
        row.height = tallest + 2 * cellPadding;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            for (const Part &part : row.cells[c]) {
                if (part.image)
                    part.image->setGeometry(1 + int(c) * columnWidth + cellPadding, row.top + cellPadding + part.top,
                                            cellWidth, part.height);
            }
        }
        // The divider under the row.
        y += row.height + 1;
    }
    m_height = y + (m_bottom ? 1 : 0);
    if (height() != m_height)
        resize(width(), m_height);
    updateGeometry();
}

const KnowledgeTextLayout *KnowledgeTableRows::cellText(int row, int column) const
{
    for (const Part &part : m_rows[size_t(row)].cells[size_t(column)])
        if (part.text)
            return part.text.get();
    return nullptr;
}

QString KnowledgeTableRows::spokenCell(int row, int column) const
{
    if (column >= int(m_rows[size_t(row)].cells.size()))
        return {};
    QString text;
    for (const Part &part : m_rows[size_t(row)].cells[size_t(column)])
        text += part.written.text;
    return text;
}

QRect KnowledgeTableRows::cellBox(int row, int column) const
{
    const Row &shown = m_rows[size_t(row)];
    return QRect(1 + column * columnWidth, shown.top, columnWidth, shown.height);
}

QSize KnowledgeTableRows::sizeHint() const
{
    return {m_columns * columnWidth + 2, m_height};
}

void KnowledgeTableRows::paintEvent(QPaintEvent *event)
{
    const QRect exposed = event->rect();
    // Columns scrolled into sight for the first time: their heights, where the guess was wrong,
    // come with the next layout.
    if (layOutColumns(exposed.left(), exposed.right()))
        QMetaObject::invokeMethod(this, &KnowledgeTableRows::measure, Qt::QueuedConnection);
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    const int inner = width() - 2;
    // Only the rows and the columns that the exposed part crosses: a wide table shows a few of them.
    const int firstColumn = std::max(0, (exposed.left() - 1) / columnWidth);
    const int lastColumn = std::min(m_columns - 1, (exposed.right() - 1) / columnWidth);
    auto row = std::upper_bound(m_rows.begin(), m_rows.end(), exposed.top(),
                                [](int y, const Row &row) { return y < row.top + row.height + 1; });
    for (; row != m_rows.end() && row->top <= exposed.bottom(); ++row) {
        painter.fillRect(QRect(1, row->top, inner, row->height), row->header ? chrome.ground : chrome.surface);
        painter.fillRect(QRect(1, row->top + row->height, inner, 1), chrome.hairline);
        for (int c = firstColumn; c <= lastColumn && c < int(row->cells.size()); ++c) {
            for (Part &part : row->cells[size_t(c)]) {
                if (part.text)
                    part.text->draw(painter, QPointF(1 + c * columnWidth + cellPadding, row->top + cellPadding + part.top),
                                    cellWidth, QRectF(exposed));
            }
        }
    }
    // The frame's sides, and its top and bottom where the table begins and ends.
    painter.fillRect(QRect(0, 0, 1, height()), chrome.hairline);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), chrome.hairline);
    if (m_top)
        painter.fillRect(QRect(0, 0, width(), 1), chrome.hairline);
    if (m_bottom)
        painter.fillRect(QRect(0, height() - 1, width(), 1), chrome.hairline);
    paintLinkRing(painter);
}

QString KnowledgeTableRows::linkText(int link) const
{
    const CellLink &cell = m_links[size_t(link)];
    const QString &text = m_rows[size_t(cell.row)].cells[size_t(cell.column)][size_t(cell.part)].written.text;
    return text.mid(cell.link.start, cell.link.end - cell.link.start);
}

std::vector<QRect> KnowledgeTableRows::linkBoxes(int link)
{
    const CellLink &cell = m_links[size_t(link)];
    const int left = 1 + cell.column * columnWidth;
    // A column that has not come near the view is laid out now, and the rows take their heights.
    if (layOutColumns(left, left + columnWidth - 1))
        measure();
    const Row &row = m_rows[size_t(cell.row)];
    const Part &part = row.cells[size_t(cell.column)][size_t(cell.part)];
    std::vector<QRect> boxes;
    for (const QRectF &box : part.text->boxes(cell.link.start, cell.link.end, cellWidth))
        boxes.push_back(box.translated(left + cellPadding, row.top + cellPadding + part.top).toAlignedRect());
    return boxes;
}

void KnowledgeTableRows::keyPressEvent(QKeyEvent *event)
{
    if (!linkKey(event))
        QWidget::keyPressEvent(event);
}

void KnowledgeTableRows::focusInEvent(QFocusEvent *event)
{
    linksFocusIn(event);
    QWidget::focusInEvent(event);
}

void KnowledgeTableRows::focusOutEvent(QFocusEvent *event)
{
    linksFocusOut();
    QWidget::focusOutEvent(event);
}

bool KnowledgeTableRows::focusNextPrevChild(bool next)
{
    return stepLink(next) || QWidget::focusNextPrevChild(next);
}

QString KnowledgeTableRows::linkAt(QPoint point)
{
    const auto row = std::upper_bound(m_rows.begin(), m_rows.end(), point.y(),
                                      [](int y, const Row &row) { return y < row.top + row.height + 1; });
    const int x = point.x() - 1;
    if (row == m_rows.end() || point.y() < row->top || x < 0)
        return {};
    const int column = x / columnWidth;
    if (column >= int(row->cells.size()))
        return {};
    const QPointF inCell(x - column * columnWidth - cellPadding, point.y() - row->top - cellPadding);
    for (Part &part : row->cells[size_t(column)]) {
        if (part.text && inCell.y() >= part.top && inCell.y() < part.top + part.height)
            return part.text->linkAt(inCell - QPointF(0, part.top), cellWidth);
    }
    return {};
}

void KnowledgeTableRows::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void KnowledgeTableRows::mousePressEvent(QMouseEvent *event)
{
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(event);
}

void KnowledgeTableRows::mouseReleaseEvent(QMouseEvent *event)
{
    const QString pressed = std::exchange(m_pressedLink, QString());
    if (!pressed.isEmpty() && event->button() == Qt::LeftButton && linkAt(event->position().toPoint()) == pressed) {
        Q_EMIT linkActivated(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

#include "moc_KnowledgeMarkdownView.cpp"
