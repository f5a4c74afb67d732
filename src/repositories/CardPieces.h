// The pieces the add-repositories page and its cards are built from: rounded panels in theme colours,
// the round badge of a card, the list of folders with a hairline between rows, and their texts.
#pragma once

#include "ui/Theming.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// A rounded rectangle filled and bordered in colours read from the theme at each paint; the border is
// drawn inside the edge. The caller gives it a layout.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    RoundedPanel(qreal radius, std::function<QColor()> fill, std::function<QColor()> border, QWidget *parent = nullptr);
    // A null `border` draws none.
    RoundedPanel(qreal radius, ChromeRole fill, ChromeRole border, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    std::function<QColor()> m_fill;
    std::function<QColor()> m_border;
};

// A 40-point circle with `content` in its centre; hidden from accessibility, the card's texts say it all.
class CardBadge : public QWidget
{
    Q_OBJECT
public:
    CardBadge(std::function<QColor()> fill, QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_fill;
};

// The frame the two cards share: the badge, then a column of items 10 apart, 24 in from the edges of a
// raised panel with corner radius 12, bordered in `border`. Returns the column for the caller to fill.
QVBoxLayout *cardFrame(QWidget *card, QWidget *badge, std::function<QColor()> border);

// The small capitals above a card's title, 0.5 apart.
QLabel *eyebrowLabel(const QString &text, std::function<QColor()> colour);

// Rows on the ground colour with corner radius 8, a hairline between each two.
QWidget *folderList(const QList<QWidget *> &rows);

// A row of that list: items 10 apart, 12 in from both sides, at least 36 high.
QHBoxLayout *folderRowLayout(QWidget *row);
