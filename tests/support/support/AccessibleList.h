// What a screen reader reads of a list: the names of its rows and which row it stands on.
#pragma once

#include <QAccessible>
#include <QStringList>
#include <QWidget>

inline QStringList accessibleRowNames(QWidget *list)
{
    QStringList names;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; iface && i < iface->childCount(); ++i)
        names << (iface->child(i) ? iface->child(i)->text(QAccessible::Name) : QString());
    return names;
}

// The one row marked selected (and, when `focused`, focused as well); -1 when none or several are.
inline int accessibleCurrentRow(QWidget *list, bool focused)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
    int found = -1;
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        const QAccessible::State state = iface->child(i)->state();
        if (state.selected && (!focused || state.focused)) {
            if (found >= 0)
                return -1;
            found = i;
        }
    }
    if (focused && found >= 0 && iface->focusChild() != iface->child(found))
        return -1;
    return found;
}
