// Takes a replaced part of the page off the screen at once and deletes it once the event loop
// returns, since the click that replaced it may still be running inside it.
#pragma once

#include <QWidget>

inline void retireWidget(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}
