/*
 * Turns painted lists into accessible ones: the installed factory gives a `RowsInterface` to a
 * widget that also derives from `AccessibleRows`, and that interface makes a `RowInterface` for a
 * row when it is asked for. Neither stores what a row says or where it is; both ask the list at
 * each call, so answers follow its present content. The announce functions send events naming the
 * list and, for a moved row, its index. Apart from this, an application-wide event filter clears
 * the stale current item of closed drop-downs.
 */
#include "ui/AccessibleRows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace {

// A cast across to an unrelated base, so it has to be dynamic: a widget that does not implement
// `AccessibleRows` gives null, and so does a null `list`.
const AccessibleRows *rowsOf(const QWidget *list)
{
    return dynamic_cast<const AccessibleRows *>(list);
}

// One row of a list, known by its index alone. After the rows are replaced, the same interface
// speaks for whatever row now has that index.
class RowInterface : public QAccessibleInterface
{
public:
    RowInterface(QWidget *list, int row)
        : m_list(list)
        , m_row(row)
    {
    }

    // With five rows, an interface for index 5 or above is invalid, and it becomes valid again if
    // the list grows. The `QPointer` covers a list destroyed while a reader still holds the row.
    bool isValid() const override { return m_list && m_row < rowsOf(m_list)->accessibleRowCount(); }
    // No object stands behind a row, so Qt cannot drop the interface along with one;
    // `RowsInterface` deletes it by id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return rowsOf(m_list)->accessibleRowName(m_row);
        case QAccessible::Description: return rowsOf(m_list)->accessibleRowHint(m_row);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = rowsOf(m_list)->accessibleRowRect(m_row);
        // Assistive technology works in screen coordinates. A row out of sight stays an empty
        // rectangle instead of being mapped to a point on screen.
        return local.isEmpty() ? QRect() : QRect(m_list->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        // Validity is tested first, so the list is never asked about a row it no longer has.
        return isValid() && rowsOf(m_list)->accessibleRowIsHeading(m_row) ? QAccessible::StaticText
                                                                           : QAccessible::ListItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const AccessibleRows *rows = rowsOf(m_list);
        // A heading returns here, before it could be called selectable or focusable.
        if (rows->accessibleRowIsHeading(m_row))
            return state;
        state.selectable = true;
        state.focusable = true;
        const bool current = rows->accessibleCurrentRow() == m_row;
        // The current row counts as selected even while the focus is elsewhere, but as focused
        // only while the keys walk the rows.
        state.selected = current;
        state.focused = current && rows->accessibleRowsFocused();
        state.invisible = rows->accessibleRowRect(m_row).isEmpty();
        state.offscreen = state.invisible;
        return state;
    }

private:
    QPointer<QWidget> m_list;
    int m_row;
};

// The list itself. Its children are made on demand and stay registered until it is destroyed.
class RowsInterface : public QAccessibleWidget
{
public:
    explicit RowsInterface(QWidget *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }

    ~RowsInterface() override
    {
        // The rows were registered by id with no object to end their life, so they would outlive
        // the list without this.
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return rows()->accessibleRowCount(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Rows keep one interface for their index, so a reader that holds a row by its id finds it again.
        while (int(m_children.size()) <= index)
            m_children.push_back(
                QAccessible::registerAccessibleInterface(new RowInterface(widget(), int(m_children.size()))));
        // The loop above fills gaps, so that a position in `m_children` equals the row's index:
        // asking for row 3 first registers rows 0 to 3. The vector is not shortened when rows go;
        // the surplus interfaces report themselves invalid until their index exists again.
        return QAccessible::accessibleInterface(m_children[size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares with the interfaces already made and creates none. One kept for an index past
        // the present count gives -1, in step with `child`.
        for (size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child)
                return int(i) < childCount() ? int(i) : -1;
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (rows()->accessibleRowRect(i).contains(local))
                return child(i);
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        // A current row of -1 means none, and an index past the end becomes null in `child`.
        const int current = rows()->accessibleCurrentRow();
        return rows()->accessibleRowsFocused() && current >= 0 ? child(current) : nullptr;
    }

private:
    const AccessibleRows *rows() const { return rowsOf(widget()); }

    mutable std::vector<QAccessible::Id> m_children;
};

class FocusFollower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Opening the list makes the drop-down's choice its current item again. The drop-down takes the
        // item chosen by a click or Return from the list's current item after the list closed, so the
        // current item goes in a call queued for after it, unless the list opened again meanwhile.
        if (event->type() == QEvent::Hide && watched->inherits("QComboBoxPrivateContainer")) {
            // The container class is private to Qt, hence the test by class name above and the
            // search for its list here.
            for (QAbstractItemView *list : watched->findChildren<QAbstractItemView *>()) {
                // Passing `list` as the context drops the queued call if the list is destroyed
                // first.
                QMetaObject::invokeMethod(
                    list,
                    [list] {
                        if (!list->isVisible() && list->selectionModel())
                            list->selectionModel()->clearCurrentIndex();
                    },
                    Qt::QueuedConnection);
            }
        }
        // The filter only watches; the event goes on to its receiver.
        return false;
    }
};

QAccessibleInterface *rowsFactory(const QString &, QObject *object)
{
    // The factory is asked about objects of other kinds too. The widget check makes the cast below
    // valid, and null leaves the object to Qt's other factories.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *list = static_cast<QWidget *>(object);
    return rowsOf(list) ? new RowsInterface(list) : nullptr;
}

} // namespace

bool AccessibleRows::accessibleRowsFocused() const
{
    // An implementer that is not itself a widget has no focus of its own and gives false unless it
    // overrides this.
    const auto *list = dynamic_cast<const QWidget *>(this);
    return list && list->hasFocus();
}

void enableAccessibleRows()
{
    // A static initialiser runs once, so however many lists call this, the factory is installed a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(&rowsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceAccessibleRow(QWidget *list)
{
    const AccessibleRows *rows = rowsOf(list);
    if (!rows || !QAccessible::isActive())
        return;
    const int current = rows->accessibleCurrentRow();
    // The list may name a row beyond its count while its content changes; no event is sent for it.
    if (current < 0 || current >= rows->accessibleRowCount())
        return;
    QAccessibleEvent event(list, rows->accessibleRowsFocused() ? QAccessible::Focus : QAccessible::Selection);
    event.setChild(current);
    QAccessible::updateAccessibility(&event);
}

void announceAccessibleRowsReset(QWidget *list)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(list, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void followFocusForAssistiveTechnology()
{
    // The application owns the follower, so the pointer turns null when the application goes. A
    // call made before a QApplication exists does nothing and can be repeated later.
    static QPointer<FocusFollower> follower;
    if (follower || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    follower = new FocusFollower(qApp);
    qApp->installEventFilter(follower);
}
