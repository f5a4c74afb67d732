// The layout of a ticket list's board bar: the choosers on the left, then the search field and two
// buttons flush right, on one row while the width allows, else the choosers on a first row and the
// search field with the buttons on a second.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

struct BoardBarGeometry
{
    QList<QRect> frames;
    QSize size;
};

// The frames of the views whose ideal sizes are `ideal` (leading views, the search field at
// `search`, trailing views) in a bar `width` wide, and the bar's size. No width means the ideal
// one-row width.
BoardBarGeometry boardBarGeometry(const QList<QSize> &ideal, qsizetype search, std::optional<int> width);

class BoardBarLayout : public QLayout
{
    Q_OBJECT
public:
    using QLayout::QLayout;
    ~BoardBarLayout() override;

    // The views before it lead, the views after it trail; hidden views take no place.
    void setSearchField(QWidget *field) { m_search = field; }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    // The shown items and the search field's position among them; none without a shown field.
    std::optional<qsizetype> shownItems(QList<QLayoutItem *> &shown, QList<QSize> &ideal) const;

    QList<QLayoutItem *> m_items;
    QWidget *m_search = nullptr;
};
