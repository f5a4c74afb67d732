// The clickable line every sidebar list is made of: the caller fills its content, the row draws the
// selection, highlight and hover, and selects its item or runs the caller's action on a click.
#pragma once

#include "app/SidebarItem.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class AppNavigation;
class QHBoxLayout;
class QMenu;

class SidebarRow : public QAbstractButton
{
    Q_OBJECT
public:
    SidebarRow(AppNavigation &navigation, std::optional<SidebarItem> item, qreal height, qreal indent,
               bool highlighted, std::function<void()> action = {}, QWidget *parent = nullptr);

    // The row's content goes here, 8 apart, vertically centred.
    QHBoxLayout *content() const { return m_content; }
    void addContent(QWidget *widget, int stretch = 0);

    bool isSelectedRow() const;
    bool highlighted() const { return m_highlighted; }
    bool hovering() const { return m_hovering; }
    QColor backgroundNow() const;
    // The highlight's outline shows only on a row that is not selected.
    bool outlinedNow() const { return m_highlighted && !isSelectedRow(); }

    bool hasItem() const { return m_item.has_value(); }
    // What the row's content says, its shown labels in order: what a screen reader reads for the row
    // when it has no name of its own.
    QString contentText() const;

    // The tooltip a pointer at `at` shows when the row has none of its own: that of the content under
    // it, else the first one the content carries, which then stands for the whole row.
    QString contentToolTipAt(const QPoint &at) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Return opens the row; the arrows move to the row drawn above or below.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void clickRow();
    void followSelection();
    void recolour();
    SidebarRow *neighbour(int step) const;

    AppNavigation &m_navigation;
    std::optional<SidebarItem> m_item;
    qreal m_height;
    bool m_highlighted;
    std::function<void()> m_action;
    QHBoxLayout *m_content;
    bool m_hovering = false;
};

// Gives `row` a context menu that `fill` builds each time it opens. The menu does not block and is
// not the row's child, so a list rebuilt while it is open takes the row away but leaves the menu.
void attachContextMenu(SidebarRow *row, std::function<void(QMenu &)> fill);

// A symbol of the bundled set at a given size in a theme colour, hidden from accessibility.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(const QString &symbol, qreal size, qreal frameWidth, std::function<QColor()> colour,
               QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_size;
    qreal m_frameWidth;
    std::function<QColor()> m_colour;
};

// The muted line that stands in an empty sidebar list and says what would show there.
class SidebarNote : public QWidget
{
    Q_OBJECT
public:
    explicit SidebarNote(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }

private:
    QString m_text;
};
