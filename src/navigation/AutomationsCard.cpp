/*
 * Paints a two-line card and turns a click into a selection of the Automations page. The selection
 * itself lives in AppNavigation: a click only calls setSelection(), and selectionChanged brings
 * the repaint that reads it back. The summary comes in through setSummary(), which stores it,
 * renames the card for assistive tools and schedules a repaint. Hover is a flag set by the enter
 * and leave events, and paintEvent() works out the whole look from these three inputs.
 */
#include "navigation/AutomationsCard.h"

#include "shell/AppNavigation.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// The card's box inside the widget: 2 in at the sides, 10 clear below.
constexpr int sideInset = 2;
constexpr int bottomInset = 10;
constexpr int cardHeight = 9 + 30 + 9;

// The mechanical case leaves the switch and shares the return after it, so a value that matches no
// case still gets a style. With no default label, a compiler can warn when a new tile is added but
// not handled here.
ChipStyle tileStyle(AutomationsSummary::Tile tile, const ChromeColors<QColor> &chrome)
{
    switch (tile) {
    case AutomationsSummary::Tile::action:
        return chrome.chips.action;
    case AutomationsSummary::Tile::business:
        return chrome.chips.business;
    case AutomationsSummary::Tile::failed:
        return chrome.chips.failed;
    case AutomationsSummary::Tile::mechanical:
        break;
    }
    return chrome.chips.mechanical;
}

} // namespace

AutomationsCard::AutomationsCard(AppNavigation &navigation, QWidget *parent)
    : QAbstractButton(parent)
    , m_navigation(navigation)
{
    setObjectName(QStringLiteral("automationsCard"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click does not leave a focus ring on it.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Run saved chains on the tickets of Jira lists"));
    // The fixed vertical policy holds the card at its hinted height of 48 + 10 = 58, which the
    // drawing relies on: it measures from cardHeight and never reads height().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTheme(this);
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_navigation.setSelection(SidebarItem{SidebarItem::Automations{}}); });
    // The card keeps no copy of the selection, so without this repaint it would still look
    // selected after the user moved to another page.
    connect(&m_navigation, &AppNavigation::selectionChanged, this, [this] { update(); });
    // Gives the card a text and an accessible name before its owner hands it the first real
    // summary.
    setSummary(AutomationsSummary::of({}, {}));
}

void AutomationsCard::setSummary(AutomationsSummary summary)
{
    m_summary = std::move(summary);
    setAccessibleName(m_summary.accessibleText());
    update();
}

bool AutomationsCard::isSelectedCard() const
{
    // Wrapping the item in an optional makes the comparison come out false when nothing is
    // selected.
    return m_navigation.selection() == std::optional(SidebarItem{SidebarItem::Automations{}});
}

QSize AutomationsCard::sizeHint() const
{
    return {200, cardHeight + bottomInset};
}

QSize AutomationsCard::minimumSizeHint() const
{
    return {120, cardHeight + bottomInset};
}

void AutomationsCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const bool selected = isSelectedCard();
    // The half-unit offsets put the centre of the 1-wide border on pixel centres, which keeps it
    // sharp. At a width of 200 the box runs from 2.5 to 197.5 across and from 0.5 to 47.5 down.
    const QRectF card(sideInset + 0.5, 0.5, width() - 2 * sideInset - 1, cardHeight - 1);
    // Selection wins over hover, so a selected card does not change its fill under the pointer.
    const QColor fill = selected ? chrome.selection : m_hovering ? chrome.hover : chrome.raised;
    paintBox(painter, card, 8, {fill, selected ? chrome.controlBorder : chrome.hairline, 1, false});
    if (hasFocus())
        paintBox(painter, card.adjusted(1, 1, -1, -1), 7, {Qt::transparent, chrome.accent, 2, false});

    const ChipStyle tile = tileStyle(m_summary.tile, chrome);
    const QRectF tileBox(card.left() + 9, card.top() + 9, 30, 30);
    paintBox(painter, tileBox.adjusted(0.5, 0.5, -0.5, -0.5), 7, {tile.background, tile.border, 1, false});
    paintSymbol(painter, QStringLiteral("arrow.triangle.2.circlepath"), tileBox.adjusted(8, 8, -8, -8), tile.foreground);

    const qreal chevronRight = card.right() - 10;
    paintSymbol(painter, QStringLiteral("chevron.right"), QRectF(chevronRight - 10, card.center().y() - 5, 10, 10),
                chrome.faint);

    // Text gets what lies between the tile and the chevron. At a width of 200 the tile ends at
    // 41.5, so x starts at 51.5; the chevron starts at 177.5, so textRight is 173.5 and 122
    // remain. From here x moves right past each part of the second line.
    qreal x = tileBox.right() + 10;
    const qreal textRight = chevronRight - 10 - 4;
    const QFont titleFont = MireloFont::semibold13();
    const QFontMetricsF titleMetrics(titleFont);
    const qreal lineGap = 3;
    const QFont textFont = MireloFont::ui(11, QFont::Medium);
    const QFontMetricsF textMetrics(textFont);
    const qreal blockHeight = titleMetrics.height() + lineGap + textMetrics.height();
    const qreal titleTop = card.center().y() - blockHeight / 2;
    painter.setFont(titleFont);
    painter.setPen(chrome.ink);
    painter.drawText(QRectF(x, titleTop, textRight - x, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(QStringLiteral("Automations"), Qt::ElideRight, textRight - x));

    const QRectF line(x, titleTop + titleMetrics.height() + lineGap, textRight - x, textMetrics.height());
    QColor colour = chrome.muted;
    if (m_summary.colour == AutomationsSummary::Colour::accent)
        colour = chrome.accent;
    else if (m_summary.colour == AutomationsSummary::Colour::danger)
        colour = chrome.danger;
    // The dot takes 6 plus a gap of 5, so a line that began at 51.5 goes on at 62.5. Without a
    // dot, the key or text starts right under the title.
    if (m_summary.dot) {
        const QColor dot = *m_summary.dot == AutomationsSummary::Dot::accent ? chrome.accent
                                                                             : chrome.chips.business.foreground;
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(x, line.center().y() - 3, 6, 6));
        x += 6 + 5;
    }
    painter.setPen(colour);
    if (m_summary.key) {
        const QFont keyFont = MireloFont::mono(11, QFont::Medium);
        // The key is measured in its own mono font and capped at the room left. The extra 1 in the
        // box and in the elision width keeps rounding from shortening a key that just fits.
        const qreal keyWidth = std::min(QFontMetricsF(keyFont).horizontalAdvance(*m_summary.key), textRight - x);
        painter.setFont(keyFont);
        painter.drawText(QRectF(x, line.top(), keyWidth + 1, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(keyFont).elidedText(*m_summary.key, Qt::ElideRight, keyWidth + 1));
        x += keyWidth + 5;
    }
    painter.setFont(textFont);
    // A long key can use up the line: x then ends 5 past textRight and the difference is -5. The
    // clamp to 0 keeps a negative width out of the box and the elision.
    painter.drawText(QRectF(x, line.top(), std::max<qreal>(textRight - x, 0), line.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     textMetrics.elidedText(m_summary.text, Qt::ElideRight, std::max<qreal>(textRight - x, 0)));
}

void AutomationsCard::keyPressEvent(QKeyEvent *event)
{
    // Return opens the page, as it does on every row of the sidebar.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits the same signal as the mouse, so both ways run one handler. Returning here
        // keeps the key from the base class, which still gets Space and the rest.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AutomationsCard::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AutomationsCard::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

#include "moc_AutomationsCard.cpp"
