// Painted lists draw their rows without a widget per row, so nothing would tell a screen reader that a
// row exists. A list that implements `AccessibleRows` is shown to assistive technology as a list whose
// children are its rows: each named, placed on screen, and marked selected or focused as the list's
// current row moves.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

class AccessibleRows
{
public:
    virtual ~AccessibleRows() = default;

    virtual int accessibleRowCount() const = 0;
    virtual QString accessibleRowName(int row) const = 0;
    // In the list widget's coordinates; empty when the row is scrolled out of sight.
    virtual QRect accessibleRowRect(int row) const = 0;
    // The row the keyboard stands on, -1 for none.
    virtual int accessibleCurrentRow() const = 0;
    // What choosing the row does, read after its name; none by default.
    virtual QString accessibleRowHint(int) const { return {}; }
    // A heading row is shown as static text, not as an item to choose.
    virtual bool accessibleRowIsHeading(int) const { return false; }
    // Whether the keys walk the rows now: the list has the focus, or the widget that passes it the keys.
    virtual bool accessibleRowsFocused() const;
};

// Installs the kit's accessibility factory for lists that implement `AccessibleRows` (once; every
// such list calls it in its constructor).
void enableAccessibleRows();

// Tells assistive technology that `list`'s current row moved (a focus event on that row while the
// list holds the focus, a selection event otherwise).
void announceAccessibleRow(QWidget *list);
// Tells assistive technology that the rows were replaced.
void announceAccessibleRowsReset(QWidget *list);

// Keeps what assistive technology reads as focused true to the focus where Qt leaves it stale: a drop-down's
// list keeps its current item after it closed, which Qt's interface then reports as focused. Once per
// application; needs a QApplication.
void followFocusForAssistiveTechnology();
