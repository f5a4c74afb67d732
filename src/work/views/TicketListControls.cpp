/*
 * Paints and sizes the controls above a ticket list, and the panel in which a board is chosen. The
 * buttons paint themselves from the current theme, and each repeats in its painting the widths
 * that its size hint adds up, so the two have to be changed together. They hold just what they
 * display and leave the action to whoever listens for their click. The board panel filters its
 * boards as the search text changes, rebuilds its rows from the result and reports a clicked row
 * by the board's id.
 */
#include "work/views/TicketListControls.h"

#include "ui/BoardChoices.h"
#include "ui/Boxes.h"
#include "ui/Choice.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

QString controlText(const std::string &value)
{
    return QString::fromStdString(value);
}

QFont keyChipFont()
{
    return MireloFont::mono(11, QFont::Medium);
}

// Six pixels of padding on either side of the key. Callers add this width to their own position to
// find where the next part starts.
qreal keyChipWidth(const QString &key)
{
    return QFontMetricsF(keyChipFont()).horizontalAdvance(key) + 12;
}

// The point is the middle of the chip's left edge, not its corner: a centre at 22 puts the box
// from 12 to 32. Callers can thus pass half their height, whatever it is.
void paintKeyChip(QPainter &painter, const QString &key, QPointF centreLeft)
{
    const ChromeColors<QColor> &chrome = currentChrome();
    const QRectF box(centreLeft.x(), centreLeft.y() - 10, keyChipWidth(key), 20);
    paintBox(painter, box, 6, {chrome.note, chrome.hairline, 1, false});
    painter.setFont(keyChipFont());
    painter.setPen(chrome.ink2);
    painter.drawText(box, Qt::AlignCenter, key);
}

void paintChevron(QPainter &painter, QPointF centreLeft, const QColor &colour)
{
    paintSymbol(painter, QStringLiteral("chevron.down"), QRectF(centreLeft.x(), centreLeft.y() - 4.5, 9, 9), colour);
}

class BoardRow : public QAbstractButton
{
public:
    // The board is copied, as the list it comes from lasts only as long as the call that builds
    // the rows. The detail is worked out once against the present time and stays so until the row
    // is built again.
    BoardRow(const v1::Board &board, QWidget *parent)
        : QAbstractButton(parent)
        , m_board(board)
        , m_detail(boardDetail(board, QDateTime::currentDateTimeUtc()))
    {
        setAccessibleName(QStringLiteral("Choose the board %1").arg(controlText(board.name())));
        setCursor(Qt::PointingHandCursor);
        followTheme(this);
    }
    QSize sizeHint() const override { return {400, 44}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        if (m_hovering)
            painter.fillRect(rect(), chrome.hover);
        const qreal centre = height() / 2.0;
        qreal x = 22;
        const QString key = controlText(m_board.project_key());
        if (!key.isEmpty())
            paintKeyChip(painter, key, QPointF(x, centre));
        // The key's column takes its 78 pixels even when the board has no key, so the names of the
        // rows line up.
        x += 64 + 14;
        const qreal chevronX = width() - 22 - 8;
        const QFont detailFont = MireloFont::regular12();
        // The detail gets at most half the room between the key's column and the chevron. In a row
        // 400 wide the chevron starts at 370 and the name at 100, which leaves 256: a long detail
        // is held to 128, and the name gets 114 after the gap of 14. Both are kept from going
        // below zero in a very narrow row.
        const qreal detailWidth = std::min<qreal>(QFontMetricsF(detailFont).horizontalAdvance(m_detail),
                                                  std::max<qreal>(0, (chevronX - 14 - x) / 2));
        const qreal nameWidth = std::max<qreal>(0, chevronX - 14 - detailWidth - 14 - x);
        const QFont nameFont = MireloFont::ui(13, QFont::Medium);
        painter.setFont(nameFont);
        painter.setPen(chrome.ink);
        painter.drawText(QRectF(x, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(nameFont).elidedText(controlText(m_board.name()), Qt::ElideRight, nameWidth));
        painter.setFont(detailFont);
        painter.setPen(chrome.faint);
        // The detail's box ends 14 before the chevron and is exactly as wide as its text, so short
        // details end at the same edge in each row.
        painter.drawText(QRectF(chevronX - 14 - detailWidth, 0, detailWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(detailFont).elidedText(m_detail, Qt::ElideRight, detailWidth));
        paintSymbol(painter, QStringLiteral("chevron.right"), QRectF(chevronX, centre - 5, 8, 10),
                    m_hovering ? chrome.ink : chrome.faint);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        m_hovering = true;
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        m_hovering = false;
        update();
    }

private:
    v1::Board m_board;
    QString m_detail;
    bool m_hovering = false;
};

} // namespace

ChooserButton::ChooserButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    followTheme(this);
}

// Tests for a null key, while the size hint and the painting test for an empty one. A key that is
// empty but not null therefore gets the heavier font without a chip.
QFont ChooserButton::titleFont() const
{
    // The board's name stands out more than the sprint's.
    return m_keyChip.isNull() ? MireloFont::ui(12.5, QFont::Medium) : MireloFont::ui(13, QFont::DemiBold);
}

// The key also decides the title's font, so the width can change even when the title does not;
// hence the call to the layout.
void ChooserButton::setLabel(QString keyChip, QString title, std::optional<QString> detail, bool activeDot)
{
    m_keyChip = std::move(keyChip);
    setText(std::move(title));
    m_detail = std::move(detail);
    m_activeDot = activeDot;
    updateGeometry();
    update();
}

// The left margin is 6 in front of a key chip and 10 otherwise, the right one 10. Without a key, a
// dot, a title 70 wide and a detail 60 wide give 20 + 15 + 78 + 68 + 9 = 190.
QSize ChooserButton::sizeHint() const
{
    qreal width = (m_keyChip.isEmpty() ? 10 : 6) + 10;
    if (!m_keyChip.isEmpty())
        width += keyChipWidth(m_keyChip) + 8;
    if (m_activeDot)
        width += 7 + 8;
    width += QFontMetricsF(titleFont()).horizontalAdvance(text()) + 8;
    if (m_detail)
        width += QFontMetricsF(MireloFont::regular12()).horizontalAdvance(*m_detail) + 8;
    width += 9;
    return {int(std::ceil(width)), 30};
}

void ChooserButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, rect(), 6, {chrome.raised, chrome.controlBorder, 1, false});
    const qreal centre = height() / 2.0;
    qreal x = m_keyChip.isEmpty() ? 10 : 6;
    if (!m_keyChip.isEmpty()) {
        paintKeyChip(painter, m_keyChip, QPointF(x, centre));
        x += keyChipWidth(m_keyChip) + 8;
    }
    if (m_activeDot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(chrome.chips.business.foreground);
        painter.drawEllipse(QRectF(x, centre - 3.5, 7, 7));
        x += 7 + 8;
    }
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    // A bar short of room gives the chooser less than it asked for; the name gives way, the
    // sprint's dates and the chevron keep their place.
    const qreal fullWidth = metrics.horizontalAdvance(text());
    // The title alone pays for missing width. With a hint of 190 and a real width of 160, a title
    // of 70 shrinks to 40, and the chevron still ends 10 before the edge. A button wider than its
    // hint keeps the full title and leaves the spare room after the chevron.
    const qreal titleWidth = std::max(0.0, std::min(fullWidth, fullWidth - (sizeHint().width() - width())));
    painter.setFont(font);
    painter.setPen(chrome.ink);
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text(), Qt::ElideRight, titleWidth + 1));
    x += titleWidth + 8;
    if (m_detail) {
        const QFont detailFont = MireloFont::regular12();
        const qreal detailWidth = QFontMetricsF(detailFont).horizontalAdvance(*m_detail);
        painter.setFont(detailFont);
        painter.setPen(chrome.faint);
        painter.drawText(QRectF(x, 0, detailWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, *m_detail);
        x += detailWidth + 8;
    }
    // The chevron follows the last text instead of being tied to the right edge, so the steps of x
    // above must match the size hint.
    paintChevron(painter, QPointF(x, centre), chrome.muted);
}

FiltersButton::FiltersButton(QWidget *parent)
    : StyledButton(QStringLiteral("Filters"), ButtonKind::secondary, 28, parent)
{
    setToolTip(QStringLiteral("Change the board, the sprint and the filters"));
    // Sets the accessible name for the state without filters.
    setCount(0);
}

void FiltersButton::setCount(int count)
{
    m_count = count;
    setAccessibleName(count == 0 ? QStringLiteral("Filters") : QStringLiteral("Filters, %1 on").arg(count));
    // The hint differs between no filters and some, so the layout must make or take back the
    // badge's room.
    updateGeometry();
    update();
}

QSize FiltersButton::sizeHint() const
{
    const QSize plain = StyledButton::sizeHint();
    // As the label is centred, just half of the added 50 pixels lands on its right. That is why
    // the badge's least width of 18 counts twice.
    return m_count > 0 ? QSize(plain.width() + 2 * 18 + 14, plain.height()) : plain;
}

void FiltersButton::paintEvent(QPaintEvent *event)
{
    // The plain button comes first, so the badge lies on top of it. Its painter is finished by the
    // time this method opens its own, as a widget takes one painter at a time.
    StyledButton::paintEvent(event);
    if (m_count <= 0)
        return;
    // The label stays centred; the badge sits in the room the size hint added on the right.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const QFont font = MireloFont::ui(10.5, QFont::DemiBold);
    const QString number = QString::number(m_count);
    // The least width equals the height, so a single digit sits in a circle. A number 13 wide
    // stretches the badge to 23.
    const qreal badgeWidth = std::max<qreal>(18, QFontMetricsF(font).horizontalAdvance(number) + 10);
    const QRectF badge(width() - 10 - badgeWidth, height() / 2.0 - 9, badgeWidth, 18);
    paintBox(painter, badge, 9, {chrome.primary, Qt::transparent, 0, false});
    painter.setFont(font);
    painter.setPen(chrome.onPrimary);
    painter.drawText(badge, Qt::AlignCenter, number);
}

// The whole chip is the button and the cross is merely drawn on it, so a click anywhere on the
// chip counts. The accessible name carries the full label even when the painted one is shortened.
FilterChip::FilterChip(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(label);
    setToolTip(QStringLiteral("Remove this filter"));
    setAccessibleName(QStringLiteral("Remove the filter %1").arg(label));
    setCursor(Qt::PointingHandCursor);
    followTheme(this);
}

QSize FilterChip::sizeHint() const
{
    const qreal width = 10 + QFontMetricsF(MireloFont::regular12()).horizontalAdvance(text()) + 6 + 8 + 8;
    // Margins, gap and cross take 32 pixels, so a label wider than 288 meets the limit of 320 and
    // is shortened when painted.
    return {int(std::min<qreal>(320, std::ceil(width))), 24};
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, rect(), 6, {m_hovering ? chrome.hover : chrome.note, chrome.hairline, 1, false});
    const QFont font = MireloFont::regular12();
    // The same 32 pixels as in the size hint, taken from the real width, so the cross keeps its
    // place at the right edge.
    const qreal textWidth = width() - 10 - 6 - 8 - 8;
    painter.setFont(font);
    painter.setPen(chrome.ink2);
    // Shortened in the middle, so that both the start and the end of a long label stay readable.
    painter.drawText(QRectF(10, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideMiddle, textWidth));
    paintSymbol(painter, QStringLiteral("xmark"), QRectF(width() - 8 - 8, height() / 2.0 - 4, 8, 8), chrome.ink2);
}

void FilterChip::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void FilterChip::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

BoardPicker::BoardPicker(std::vector<v1::Board> boards, QWidget *parent)
    : QWidget(parent)
    , m_boards(std::move(boards))
    , m_rows(new QVBoxLayout)
    , m_header(new QWidget(this))
{
    setObjectName(QStringLiteral("boardPicker"));
    auto *column = new QVBoxLayout(this);
    // One pixel on each side keeps the header and the rows off the border that this widget paints
    // around itself.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(22, 22, 22, 16);
    header->setSpacing(8);
    header->addWidget(new SectionLabel(QStringLiteral("No board yet"), m_header));
    header->addWidget(new ThemedLabel(QStringLiteral("Choose a board to see its tickets"), MireloFont::semibold15(),
                                      &ChromeColors<QColor>::ink, false, m_header));
    auto *explanation = new ThemedLabel(
        QStringLiteral("Mirelo shows the tickets of one board at a time, as your own Jira account sees them. The boards "
                       "with the latest ticket changes come first. The board and its filters stay on this computer."),
        MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, m_header);
    // The layout asks a wrapped label its height at the column's width, not at its narrower
    // maximum: the lines it needs at that maximum are its least height.
    explanation->setMaximumWidth(560);
    explanation->setMinimumHeight(explanation->heightForWidth(560));
    header->addWidget(explanation);
    // Without boards there is nothing to search, so the field is not made; the code that fills the
    // rows has to allow for its absence.
    if (!m_boards.empty()) {
        header->addSpacing(8);
        auto *search = new QHBoxLayout;
        search->setSpacing(12);
        m_search = new QLineEdit(m_header);
        m_search->setObjectName(QStringLiteral("boardSearch"));
        m_search->setPlaceholderText(QStringLiteral("Find a board or a project"));
        m_search->setAccessibleName(QStringLiteral("Find a board"));
        m_search->setFont(MireloFont::regular13());
        m_search->setMaximumWidth(380);
        search->addWidget(m_search, 1);
        const QString count = m_boards.size() == 1
            ? QStringLiteral("1 board your Jira account can read")
            : QStringLiteral("%1 boards your Jira account can read").arg(m_boards.size());
        search->addWidget(new ThemedLabel(count, MireloFont::regular12(), &ChromeColors<QColor>::faint, false, m_header));
        header->addLayout(search);
        // Refills the rows at each change of the text, from the boards already held.
        connect(m_search, &QLineEdit::textChanged, this, &BoardPicker::showRows);
    }
    column->addWidget(m_header);
    m_rows->setContentsMargins(0, 6, 0, 6);
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    followTheme(this);
    // Comes last because it reads the search field, if there is one.
    showRows();
}

// The search is one phrase, sought in the name, the project key and the project's name without
// regard to case: "eng" finds a board with the key ENG. An empty phrase keeps all boards, and the
// given order is kept.
std::vector<v1::Board> BoardPicker::matchingBoards(const std::vector<v1::Board> &boards, const QString &search)
{
    // Spaces and tabs only: the board search is one line.
    const QString trimmed = trimmedQuery(search);
    std::vector<v1::Board> found;
    for (const v1::Board &board : boards) {
        if (trimmed.isEmpty() || controlText(board.name()).contains(trimmed, Qt::CaseInsensitive)
            || controlText(board.project_key()).contains(trimmed, Qt::CaseInsensitive)
            || controlText(board.project_name()).contains(trimmed, Qt::CaseInsensitive))
            found.push_back(board);
    }
    return found;
}

void BoardPicker::showRows()
{
    // Taking an item out of the layout deletes neither it nor its widget, so both are deleted
    // here; otherwise the old rows would stay on screen under the new ones. They go at once, so
    // calling this from a row's own click would destroy the sender in the middle of its signal.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString search = m_search ? m_search->text() : QString();
    const std::vector<v1::Board> found = matchingBoards(m_boards, search);
    auto message = [this](const QString &line) {
        auto *label = new ThemedLabel(line, MireloFont::regular13(), &ChromeColors<QColor>::muted, true, this);
        label->setObjectName(QStringLiteral("boardMessage"));
        label->setContentsMargins(22, 0, 22, 0);
        label->setMinimumHeight(44);
        m_rows->addWidget(label);
    };
    // No boards at all and no match are told apart. A search of spaces alone matches everything,
    // so it does not reach the second message.
    if (m_boards.empty())
        message(QStringLiteral("Your Jira account can read no boards on this site."));
    else if (found.empty())
        message(QStringLiteral("No board matches \u201C%1\u201D.").arg(search));
    for (const v1::Board &board : found) {
        auto *row = new BoardRow(board, this);
        // The handler takes the id by value, because the matching boards are gone when this method
        // returns.
        const qint64 id = board.id();
        connect(row, &QAbstractButton::clicked, this, [this, id] { emit boardChosen(id); });
        m_rows->addWidget(row);
    }
}

// Paints the panel behind its children. The header is a plain widget without a background of its
// own, so what is drawn here shows through it.
void BoardPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, rect(), 10, {chrome.raised, chrome.hairline, 1, false});
    const QRect header = m_header->geometry();
    // QRect's bottom is the last row inside the rectangle, so the dividing line lies within the
    // header: with a top of 1 and a height of 200 it is drawn at 200, and the rows start below it.
    painter.fillRect(QRect(header.left(), header.bottom(), header.width(), 1), chrome.hairlineSoft);
}

#include "moc_TicketListControls.cpp"
