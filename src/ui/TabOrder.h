// The order Tab walks a window's widgets in. A widget made later joins the end of the window's focus
// chain, so a view whose parts are built again at different times puts its parts back in order itself.
#pragma once

#include <QList>

class QWidget;

// The widgets in `region` that Tab stops at, in the window's focus chain order. A widget that passes its
// focus to a child of its own (the diff and its canvas) carries its children along in the chain, so they
// are left out: ordering them apart from it would tie the chain into a small loop.
QList<QWidget *> tabStopsIn(const QWidget *region);

// Chains `order` so that Tab walks it from the first to the last.
void chainTabs(const QList<QWidget *> &order);
