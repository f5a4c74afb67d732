/*
 * Builds the panels, badges, labels and row layouts that the repository cards share. Colours are
 * passed as functions or theme roles and not as fixed values, so each is looked up again when a
 * widget paints or the theme changes. The layout helpers attach a layout to the widget they are
 * given, which must not have one yet, and hand back the part the caller fills.
 */
#include "repositories/CardPieces.h"

#include "ui/MireloFont.h"
#include "ui/Rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

RoundedPanel::RoundedPanel(qreal radius, std::function<QColor()> fill, std::function<QColor()> border, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(std::move(fill))
    , m_border(std::move(border))
{
    followTheme(this);
}

// Wraps both roles in functions and delegates, so the role is resolved against the current theme
// at each call. A null border role must be tested before it is used, and gives a transparent
// colour.
RoundedPanel::RoundedPanel(qreal radius, ChromeRole fill, ChromeRole border, QWidget *parent)
    : RoundedPanel(
          radius, [fill] { return currentChrome().*fill; },
          [border] { return border ? currentChrome().*border : QColor(Qt::transparent); }, parent)
{
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, rect(), m_radius, {m_fill(), m_border()});
}

CardBadge::CardBadge(std::function<QColor()> fill, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
{
    setFixedSize(40, 40);
    auto *centred = new QHBoxLayout(this);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(content, 0, Qt::AlignCenter);
    followTheme(this);
}

void CardBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this, the default pen would draw an outline around the circle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill());
    painter.drawEllipse(QRectF(rect()));
}

QVBoxLayout *cardFrame(QWidget *card, QWidget *badge, std::function<QColor()> border)
{
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new RoundedPanel(12, [] { return currentChrome().raised; }, std::move(border));
    outer->addWidget(panel);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    // The stretch gives the column all the width that the badge leaves.
    row->addLayout(column, 1);
    return column;
}

QLabel *eyebrowLabel(const QString &text, std::function<QColor()> colour)
{
    QFont font = MireloFont::ui(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    auto *label = new QLabel(text);
    // Keeps text that looks like markup from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // A palette stores a finished colour, so it has to be written again after each theme change.
    // The function runs once now for the first paint and is then handed to `followTheme`.
    const auto recolour = [label, colour = std::move(colour)] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour());
        label->setPalette(palette);
    };
    recolour();
    followTheme(label, recolour);
    return label;
}

QWidget *folderList(const QList<QWidget *> &rows)
{
    // The null border role leaves the panel without a visible edge.
    auto *list = new RoundedPanel(8, &ChromeColors<QColor>::ground, nullptr);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget *row : rows) {
        // The rule goes before each row except the first, so 3 rows get 2 rules. An empty list
        // never reaches `first()`, which needs at least one element.
        if (row != rows.first())
            column->addWidget(new Rule(Qt::Horizontal));
        column->addWidget(row);
    }
    return list;
}

QHBoxLayout *folderRowLayout(QWidget *row)
{
    // A minimum and not a fixed height, so a row with taller contents can grow.
    row->setMinimumHeight(36);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    return layout;
}

#include "moc_CardPieces.cpp"
