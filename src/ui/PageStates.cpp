/*
 * Puts the header bar and the state boxes together in their constructors; what remains afterwards
 * is mostly answering size questions and painting. The empty and error boxes cap an offered width
 * at their maximum before measuring, so the wrapped text is measured at the width the box can
 * really take. The loading box instead fixes its height once, from its number of rows. Colours
 * painted here are read from currentChrome() at paint time and not stored.
 */
#include "ui/PageStates.h"

#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPadding = 14;
constexpr int kBarHeight = 11;
constexpr int kBarSpacing = 7;

// The round "!" of the error banner.
class ErrorBadge : public QWidget
{
public:
    explicit ErrorBadge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(18, 18);
        setFont(MireloFont::ui(11, QFont::Bold));
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(currentChrome().danger, 1.5));
        // The 1.5 pen is centred on the outline, so an inset of half of it, 0.75, keeps the whole
        // stroke inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("!"));
    }
};

} // namespace

IslandHeader::IslandHeader(const QString &title, const std::optional<QString> &subtitle, QWidget *accessory,
                           QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 6, 0);
    layout->setSpacing(6);
    auto *titleLabel = new ElidedLabel(title, MireloFont::semibold13(), &ChromeColors<QColor>::ink, Qt::ElideRight, this);
    titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(titleLabel, 0, Qt::AlignVCenter);
    // An empty subtitle counts as none, so no blank label takes up spacing beside the title.
    if (subtitle && !subtitle->isEmpty())
        layout->addWidget(new ThemedLabel(*subtitle, MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this), 0,
                          Qt::AlignVCenter);
    // Takes the spare width, which keeps the accessory at the far end with or without a subtitle.
    layout->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (accessory)
        layout->addWidget(accessory, 0, Qt::AlignVCenter);
    setFixedHeight(38);
    setAccessibleName(title);
}

EmptyStateView::EmptyStateView(const QString &title, const std::optional<QString> &message, QList<QWidget *> actions,
                               QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new ThemedLabel(title, MireloFont::semibold14(), &ChromeColors<QColor>::ink, true));
    if (message)
        column->addWidget(BoundedText::wrapped(*message, MireloFont::regular13(), &ChromeColors<QColor>::ink2));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    for (QWidget *action : actions)
        row->addWidget(action, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    m_panel = new PanelBox(QMargins(18, 16, 18, 16), content, this);
    setMaximumWidth(kStateBoxMaxWidth);
    // Across, the box grows up to its maximum width; down, it does not ask for more than its hint,
    // so spare height goes to whatever surrounds it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize EmptyStateView::sizeHint() const
{
    // The maximum width set in the constructor is also the preferred one, and the height is the
    // one that belongs to it.
    return {maximumWidth(), heightForWidth(maximumWidth())};
}

QSize EmptyStateView::minimumSizeHint() const
{
    // The height is taken at the panel's narrowest width, where the text wraps onto the most
    // lines.
    const int width = m_panel->minimumSizeHint().width();
    return {width, heightForWidth(width)};
}

int EmptyStateView::heightForWidth(int width) const
{
    // In a column 900 wide the box gets 560, so the text is measured at 560; in one 400 wide it is
    // measured at 400.
    return m_panel->heightForWidth(std::min(width, maximumWidth()));
}

void EmptyStateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout does this here: without it the panel would keep its old size when the box changes.
    m_panel->setGeometry(rect());
}

// With no layout on the box, a size change inside the panel arrives here as an event and has to be
// passed up by hand.
bool EmptyStateView::event(QEvent *event)
{
    // The panel's text or actions changed size: the column asks again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

ErrorBanner::ErrorBanner(const QString &title, const QString &detail, const QString &actionTitle,
                         std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_button(new StyledButton(actionTitle, ButtonKind::secondary, 28))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(11);
    layout->addWidget(new ErrorBadge(this), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(new ThemedLabel(title, MireloFont::ui(13, QFont::DemiBold), &ChromeColors<QColor>::ink, true));
    // The detail is often what a server or a program said: plain text of any size.
    column->addWidget(BoundedText::wrapped(detail, MireloFont::regular13(), &ChromeColors<QColor>::ink2));
    column->addWidget(m_button, 0, Qt::AlignLeft);
    // Joining the outer layout gives the column's labels and the button this banner as their
    // parent. At the full 560 the column is 560 - 28 - 18 - 11 = 503 wide: padding, badge and
    // spacing come off first.
    layout->addLayout(column, 1);
    // The connection owns the action and ends with the banner. An empty function is skipped, since
    // calling one would throw.
    connect(m_button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    setMaximumWidth(kStateBoxMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setAccessibleName(title + QStringLiteral(", ") + BoundedText::shownOf(detail));
    followTheme(this);
}

QSize ErrorBanner::sizeHint() const
{
    return {maximumWidth(), heightForWidth(maximumWidth())};
}

int ErrorBanner::heightForWidth(int width) const
{
    // The layout's total includes the padding, and the badge sets the least height when the text
    // is short.
    return layout()->totalHeightForWidth(std::min(width, maximumWidth()));
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), 8, {currentChrome().dangerBackground, currentChrome().dangerBorder});
}

LoadingPlaceholder::LoadingPlaceholder(QList<qreal> widths, QWidget *parent)
    : QWidget(parent)
    , m_widths(std::move(widths))
{
    setAccessibleName(QStringLiteral("Loading"));
    setMaximumWidth(kStateBoxMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The widths are already stored by the initialiser list, so the hint counts the real rows.
    setFixedHeight(sizeHint().height());
    followTheme(this);
}

QSize LoadingPlaceholder::sizeHint() const
{
    const int rows = int(m_widths.size());
    // There is one gap fewer than there are bars: three bars give 33 + 14 = 47, and 75 with the
    // padding. The zero case avoids a gap of -7 for an empty list.
    const int bars = rows == 0 ? 0 : rows * kBarHeight + (rows - 1) * kBarSpacing;
    return {kStateBoxMaxWidth, 2 * kPadding + bars};
}

QRectF LoadingPlaceholder::barRect(int index) const
{
    // In a box 560 wide 532 is available, so a fraction of 0.88 in row 1 gives a bar 468.16 wide
    // with its top at 14 + 18 = 32. An index outside the list reads as 0 and gives a bar without
    // width.
    const qreal available = width() - 2 * kPadding;
    return {qreal(kPadding), qreal(kPadding + index * (kBarHeight + kBarSpacing)),
            available * std::clamp(m_widths.value(index), 0.0, 1.0), qreal(kBarHeight)};
}

void LoadingPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), 8, {Qt::transparent, currentChrome().hairline});
    for (int i = 0; i < m_widths.size(); ++i) {
        const QRectF bar = barRect(i);
        // A zero fraction, or a box narrower than its padding, leaves nothing to draw.
        if (bar.width() > 0)
            paintBox(painter, bar, 3, {currentChrome().hairlineSoft});
    }
}

QWidget *centredStateBox(QWidget *box, int inset)
{
    // The room is returned without a parent, so the caller has to place it; the box becomes its
    // child. The equal stretches above and below share the spare height.
    auto *room = new QWidget;
    auto *column = new QVBoxLayout(room);
    column->setContentsMargins(inset, inset, inset, inset);
    column->addStretch(1);
    column->addWidget(box);
    column->addStretch(1);
    return room;
}

#include "moc_PageStates.cpp"
