// The links that a knowledge page paints itself (in its texts and in the cells of its tables),
// within reach of the keyboard and of screen readers. A widget that paints links is a
// `KnowledgeLinkHolder`: while it has the focus, one of its links is the focused one, drawn with
// the keyboard's focus ring; Tab and Shift+Tab move through its links before the focus leaves it,
// and Return or Space follows the focused one. A screen reader meets each link as a child of the
// widget (of its cell, in a table), with the role of a link, its text as its name and the action to
// press it.
#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

#include <utility>
#include <vector>

class QFocusEvent;
class QKeyEvent;
class QPainter;
class QWidget;

class KnowledgeLinkHolder
{
public:
    virtual ~KnowledgeLinkHolder() = default;
    KnowledgeLinkHolder(const KnowledgeLinkHolder &) = delete;
    KnowledgeLinkHolder &operator=(const KnowledgeLinkHolder &) = delete;

    // The links in reading order.
    virtual int linkCount() const = 0;
    virtual QString linkText(int link) const = 0;
    virtual QString linkTarget(int link) const = 0;
    // The link's box on each line it takes, in the widget's coordinates.
    virtual std::vector<QRect> linkBoxes(int link) = 0;
    // Follows the link, as a click on it does.
    virtual void activateLink(int link) = 0;
    // What the widget reads as to a screen reader.
    virtual QAccessible::Role linksRole() const = 0;

    // A widget that paints a table reads to a screen reader as one: rows of cells, each named by
    // its text and holding its links. Without columns it is no table, and its links are its own.
    virtual int cellRows() const { return 0; }
    virtual int cellColumns() const { return 0; }
    virtual QString spokenCell(int, int) const { return {}; }
    // The cell's box, in the widget's coordinates.
    virtual QRect cellBox(int, int) const { return {}; }
    virtual bool isHeaderRow(int) const { return false; }
    // The row and the column of the cell that holds the link.
    virtual std::pair<int, int> cellOfLink(int) const { return {-1, -1}; }

    QWidget *linkWidget() const { return m_widget; }
    // The link the keyboard is on while the widget has the focus; -1 before it was on any.
    int focusedLink() const { return m_focused; }
    // Gives the widget the focus on the link, as a screen reader asks.
    void focusLink(int link);

protected:
    explicit KnowledgeLinkHolder(QWidget *widget);

    // The focus arrived: on the first link from Tab, on the last from Shift+Tab, else where it was.
    void linksFocusIn(const QFocusEvent *event);
    void linksFocusOut();
    // Moves to the next link, or the one before; false past the last or the first, where the focus
    // goes on to the rest of the page.
    bool stepLink(bool next);
    // Return and Space follow the focused link; true when the key was taken.
    bool linkKey(QKeyEvent *event);
    // Draws the focus ring around the focused link, when the keyboard brought the focus.
    void paintLinkRing(QPainter &painter);

private:
    void setFocusedLink(int link);
    // Scrolls every scroll area around the widget until the focused link is in sight.
    void revealFocusedLink();
    void announce();

    QWidget *m_widget;
    int m_focused = -1;
};
