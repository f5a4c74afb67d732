/*
 * Runs a searchable popup list from the click that opens it to the choice it reports. ChoiceButton
 * builds a popup around a ChoiceSearch, whose text field keeps the keyboard focus. Each edit asks
 * the content's `rows` function for the matching rows and hands them to ChoiceList, which places
 * and paints them itself. Arrow keys reach the list through an event filter on the field. A picked
 * id travels from the list or the Return key through the search to the button, which closes the
 * popup, stores the id and emits `selectionChanged`.
 */
#include "ui/ChoicePopover.h"

#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr qreal kListPadding = 6;
constexpr qreal kRowMinHeight = 28;
constexpr qreal kRowPaddingX = 8;
constexpr qreal kHeaderPaddingX = 10;

// With a font height of 14, the first row's header takes 4 + 14 + 2 = 20 and a later one 26. The
// paint event insets the header text by the same numbers, so the two must change together.
qreal headerHeight(int index)
{
    // 4 above the first row's header, 10 above any later one; 2 below.
    return (index == 0 ? 4 : 10) + QFontMetricsF(MireloFont::semibold11()).height() + 2;
}

} // namespace

ChoiceList::ChoiceList(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves would arrive only while a mouse button is held, and the highlight
    // could not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // A click on a row must not take the focus from the search field, where the arrow keys and
    // Return are handled.
    setFocusPolicy(Qt::NoFocus);
    // The rows are drawn on the viewport, so that is the widget to repaint.
    followTheme(this, [this] { viewport()->update(); });
}

// The highlight keeps its old index, which may mean another row now or none, so the caller sets it
// again after this call.
void ChoiceList::setRows(QList<Choice> rows, qint64 selection)
{
    m_rows = std::move(rows);
    m_selection = selection;
    place();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

// Stacks the rows from the top in content coordinates, each with the header it may carry. With a
// header of 20 and rows of 28, the first entry is {6, 20, 48} and the next, without a header, {54,
// 0, 28}. The content then ends at 82 + 6 = 88, and a viewport 60 high scrolls from 0 to 28.
void ChoiceList::place()
{
    m_placed.clear();
    qreal top = kListPadding;
    for (int i = 0; i < m_rows.size(); ++i) {
        const qreal header = sectionHeaderAt(m_rows, i) ? headerHeight(i) : 0;
        const qreal row = std::max(kRowMinHeight, QFontMetricsF(MireloFont::regular13()).height() + 10);
        m_placed.push_back({top, header, header + row});
        top += header + row;
    }
    m_contentHeight = top + kListPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(int(kRowMinHeight));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewport()->height()));
}

void ChoiceList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Row heights do not depend on the width, but the page step and scroll range depend on the
    // viewport's height.
    place();
}

// In content coordinates, like `headerRect`: the scroll value is applied by whoever uses them. The
// header is left out, so pointing at it does not hit the row below it.
QRectF ChoiceList::rowRect(int index) const
{
    const Placed &p = m_placed.at(size_t(index));
    return {kListPadding, p.top + p.headerHeight, viewport()->width() - 2 * kListPadding, p.height - p.headerHeight};
}

QRectF ChoiceList::headerRect(int index) const
{
    const Placed &p = m_placed.at(size_t(index));
    return {kListPadding, p.top, viewport()->width() - 2 * kListPadding, p.headerHeight};
}

int ChoiceList::rowAt(QPoint point) const
{
    const qreal y = point.y() + verticalScrollBar()->value();
    for (int i = 0; i < int(m_placed.size()); ++i) {
        if (rowRect(i).contains(QPointF(point.x(), y)))
            return i;
    }
    // The point is on a header, in the padding or past the last row.
    return -1;
}

void ChoiceList::setHighlighted(int index)
{
    // An unchanged index neither scrolls nor repaints.
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    ensureVisible(index);
    viewport()->update();
}

void ChoiceList::ensureVisible(int index)
{
    // Also lets -1, for no highlight, pass without scrolling.
    if (index < 0 || index >= int(m_placed.size()))
        return;
    // Just enough to show the row: no anchor.
    const QRectF row = rowRect(index);
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    // Rounded outwards in both directions, so no fraction of the row stays hidden. A row from 54
    // to 82 in a viewport 60 high, scrolled to 0, moves the value to 82 - 60 = 22.
    if (row.top() < top)
        verticalScrollBar()->setValue(int(std::floor(row.top())));
    else if (row.bottom() > top + height)
        verticalScrollBar()->setValue(int(std::ceil(row.bottom())) - height);
}

void ChoiceList::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const ChromeColors<QColor> &c = currentChrome();
    const qreal scroll = verticalScrollBar()->value();
    painter.translate(0, -scroll);
    for (int i = 0; i < int(m_placed.size()); ++i) {
        const QRectF row = rowRect(i);
        // Rows wholly above the view are skipped, and the first one whose header starts below it
        // ends the loop, which relies on the rows being placed from top to bottom.
        if (row.bottom() < scroll)
            continue;
        if (headerRect(i).top() > scroll + viewport()->height())
            break;
        if (const std::optional<QString> header = sectionHeaderAt(m_rows, i)) {
            painter.setFont(MireloFont::semibold11());
            painter.setPen(c.muted);
            const QRectF text = headerRect(i).adjusted(kHeaderPaddingX, i == 0 ? 4 : 10, -kHeaderPaddingX, -2);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, *header);
        }
        // Painted before the row's texts, which would otherwise be covered.
        if (i == m_highlighted)
            paintBox(painter, row, 5, {c.selection});
        const Choice &choice = m_rows[i];
        const QRectF content = row.adjusted(kRowPaddingX, 5, -kRowPaddingX, -5);
        if (choice.id == m_selection)
            paintSymbol(painter, QStringLiteral("checkmark"), QRectF(content.left(), content.center().y() - 5, 10, 10), c.ink);
        // Room for the checkmark, 10 and a gap of 8, is kept on every row, so titles line up
        // whether or not their row is selected.
        qreal x = content.left() + 10 + 8;
        painter.setFont(MireloFont::regular12());
        // The detail reserves at most a third of the row. In a content width of 300, a detail of
        // 140 reserves 100 and a gap of 8, which leaves the title 300 - 18 - 108 = 174.
        const qreal detailWidth = choice.detail.isEmpty() ? 0 : QFontMetricsF(MireloFont::regular12()).horizontalAdvance(choice.detail);
        // The title has the priority: the detail gives way first.
        const qreal titleRoom = content.right() - x - (detailWidth > 0 ? 8 + std::min(detailWidth, content.width() / 3) : 0);
        painter.setFont(MireloFont::regular13());
        painter.setPen(c.ink);
        const QFontMetricsF titleMetrics(MireloFont::regular13());
        painter.drawText(QRectF(x, content.top(), titleRoom, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(choice.title, Qt::ElideRight, titleRoom));
        if (detailWidth > 0) {
            // The detail gets whatever the title does not use, which can be more than was
            // reserved: in that same row a title of 60 leaves it 300 - 86 = 214, so its 140 shows
            // in full.
            const qreal used = std::min(titleMetrics.horizontalAdvance(choice.title), titleRoom);
            const qreal detailLeft = x + used + 8;
            painter.setFont(MireloFont::regular12());
            painter.setPen(c.faint);
            const QFontMetricsF detailMetrics(MireloFont::regular12());
            painter.drawText(QRectF(detailLeft, content.top(), content.right() - detailLeft, content.height()),
                             Qt::AlignRight | Qt::AlignVCenter,
                             detailMetrics.elidedText(choice.detail, Qt::ElideRight, content.right() - detailLeft));
        }
    }
}

void ChoiceList::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // Over a header or the padding the last highlight stays.
    if (row >= 0)
        setHighlighted(row);
}

void ChoiceList::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // What counts is the row under the pointer at release, not the one where the button went down.
    if (event->button() == Qt::LeftButton && row >= 0)
        Q_EMIT chosen(m_rows[row].id);
}

namespace {

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("divider"));
    // A style sheet holds the colour as fixed text, so it has to be written again for each theme.
    // The ARGB form keeps the alpha of a translucent hairline.
    const auto recolour = [line] {
        line->setStyleSheet(QStringLiteral("background: %1").arg(currentChrome().hairline.name(QColor::HexArgb)));
    };
    recolour();
    followTheme(line, recolour);
    return line;
}

ChoiceSearch::Content plainContent(const QString &prompt, QList<Choice> choices, qint64 selection)
{
    ChoiceSearch::Content content;
    content.prompt = prompt;
    // The function owns the full list and filters it afresh for each query, so rows come back when
    // letters are deleted. The selection is the same for every query.
    content.rows = [choices = std::move(choices), selection](const QString &query) {
        return ChoiceRows{filterChoices(choices, query), selection};
    };
    content.emptyMessage = [](const QString &query) {
        // The query as typed, untrimmed.
        return QStringLiteral("Nothing matches \u201C") + query + QStringLiteral("\u201D.");
    };
    return content;
}

} // namespace

ChoiceSearch::ChoiceSearch(const QString &prompt, QList<Choice> choices, qint64 selection, QWidget *parent)
    : ChoiceSearch(plainContent(prompt, std::move(choices), selection), parent)
{
}

ChoiceSearch::ChoiceSearch(Content content, QWidget *parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_field(new QLineEdit)
    , m_list(new ChoiceList)
    , m_empty(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, true))
{
    setFixedSize(m_content.size);
    m_field->setPlaceholderText(m_content.prompt);
    m_field->setAccessibleName(m_content.prompt);
    m_field->setFont(MireloFont::regular13());
    m_field->setFrame(false);
    m_field->setFixedHeight(28);
    m_field->setTextMargins(8, 0, 8, 0);
    // Sees the arrow keys before the line edit does.
    m_field->installEventFilter(this);
    m_empty->setAlignment(Qt::AlignCenter);

    auto *fieldBox = new QWidget;
    auto *fieldLayout = new QVBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(10, 10, 10, 10);
    fieldLayout->addWidget(m_field);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fieldBox);
    layout->addWidget(divider());
    // List and empty message have the same stretch, and just one of them is visible at a time, so
    // that one fills the space.
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty, 1);
    if (!m_content.footnote.isEmpty()) {
        m_footnote = new ThemedLabel(m_content.footnote, MireloFont::medium11(), &ChromeColors<QColor>::muted, true);
        m_footnote->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(divider());
        layout->addWidget(m_footnote);
    }

    auto recolour = [this] {
        const ChromeColors<QColor> &c = currentChrome();
        QPalette palette = m_field->palette();
        // The field's own background is transparent because its frame and fill are painted by this
        // widget behind it.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, c.ink);
        palette.setColor(QPalette::PlaceholderText, c.faint);
        m_field->setPalette(palette);
    };
    recolour();
    followTheme(this, recolour);

    connect(m_field, &QLineEdit::textChanged, this, &ChoiceSearch::refilter);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        const int index = m_list->highlighted();
        // With no rows the highlight can still be 0, so the size check is what makes Return do
        // nothing after a query without matches.
        if (index >= 0 && index < m_list->rows().size())
            Q_EMIT chosen(m_list->rows()[index].id);
    });
    connect(m_list, &ChoiceList::chosen, this, &ChoiceSearch::chosen);

    // The first fill highlights the selected row, whereas `refilter` goes to the first match. The
    // rows must be in the list before `emptyMessage` is called, since it reads them from there.
    const ChoiceRows first = m_content.rows(QString());
    m_list->setRows(first.rows, first.selection);
    m_list->setHighlighted(int(initialHighlight(first.rows, first.selection)));
    m_list->setVisible(!first.rows.isEmpty());
    m_empty->setText(emptyMessage());
    m_empty->setVisible(first.rows.isEmpty());
    m_field->setFocus();
}

QString ChoiceSearch::emptyMessage() const
{
    if (!m_list->rows().isEmpty())
        return {};
    return m_content.emptyMessage(m_field->text());
}

void ChoiceSearch::refilter()
{
    const ChoiceRows filtered = m_content.rows(m_field->text());
    m_list->setRows(filtered.rows, filtered.selection);
    // Going through -1 makes the next call run in full even when row 0 was highlighted before.
    m_list->setHighlighted(-1);
    m_list->setHighlighted(0);
    const bool empty = m_list->rows().isEmpty();
    m_list->setVisible(!empty);
    m_empty->setText(emptyMessage());
    m_empty->setVisible(empty);
}

bool ChoiceSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int count = int(m_list->rows().size());
        if (key == Qt::Key_Down) {
            // Stops at the last row without wrapping round. In an empty list `count - 1` is -1,
            // and the outer bound turns it into 0. Returning true keeps the key from the line
            // edit.
            m_list->setHighlighted(std::max(0, std::min(m_list->highlighted() + 1, count - 1)));
            return true;
        }
        if (key == Qt::Key_Up) {
            m_list->setHighlighted(std::max(0, m_list->highlighted() - 1));
            return true;
        }
    }
    // Other keys go on to the field, so typing and Return work as usual.
    return QWidget::eventFilter(watched, event);
}

void ChoiceSearch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A parent paints before its children, so this fill and the frame lie beneath the transparent
    // field. The field's geometry is relative to its box and is shifted by the box's position to
    // fit this widget.
    painter.fillRect(rect(), currentChrome().raised);
    // The search field's frame: the standard single-line field look.
    const QRectF field = QRectF(m_field->geometry()).translated(m_field->parentWidget()->pos());
    paintBox(painter, field, 6, {currentChrome().field, currentChrome().controlBorder});
}

// Parented to the button, so it lives as long as the button does and needs no other owner.
ChoiceButton::ChoiceButton(QAbstractButton *button, const QString &prompt, QList<Choice> choices, qint64 selection)
    : QObject(button)
    , m_button(button)
    , m_prompt(prompt)
    , m_choices(std::move(choices))
    , m_selection(selection)
{
    connect(button, &QAbstractButton::clicked, this, &ChoiceButton::open);
}

ChoiceSearch *ChoiceButton::openSearch() const
{
    // A popup that was closed but not yet deleted is hidden and counts as closed, so the button
    // can open a new one.
    return m_popover && m_popover->isVisible() ? m_popover->findChild<ChoiceSearch *>() : nullptr;
}

void ChoiceButton::open()
{
    if (!m_button || openSearch())
        return;
    // A popup closes when the user clicks elsewhere; the selection then stays as it was.
    auto *popover = new QFrame(m_button, Qt::Popup);
    // Each opening builds a new popup, which therefore starts with an empty query and the current
    // selection.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *search = new ChoiceSearch(m_prompt, m_choices, m_selection, popover);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(search);
    // Closing only schedules the deletion, so the search that is emitting this signal outlives the
    // call. The selection is stored before the signal goes out, and picking the current choice
    // again emits it too.
    connect(search, &ChoiceSearch::chosen, this, [this, popover](qint64 id) {
        popover->close();
        m_selection = id;
        Q_EMIT selectionChanged(id);
    });
    // Centred under the button with a gap of 4: a button 100 wide and a search 300 wide give 50 -
    // 150 = -100, so the popup starts 100 to the left of the button. The search fixes its size in
    // its constructor, so its width is known before it is shown.
    const QPoint below = m_button->mapToGlobal(QPoint(m_button->width() / 2 - search->width() / 2, m_button->height() + 4));
    popover->move(below);
    popover->show();
    // Asked again once the popup is visible, so that typing goes straight into the query.
    search->field()->setFocus();
    m_popover = popover;
}

#include "moc_ChoicePopover.cpp"
