// Buttons whose checked look only shows the choice they stand for: an area of the tool strip, a
// segment, a tab, a pane's row. The app acts on their clicks.
#pragma once

#include <QAccessible>
#include <QLatin1StringView>

// A screen reader then meets a button of `className` (a class with Q_OBJECT) as one that a press
// clicks, read as checked or not. Qt's own offers a checkable button only Toggle, which turns its
// look without a click, so nothing happened. Call it first in the class's constructor, before
// anything there names the button or sets its state: what that tells assistive technology fixes the
// interface the button keeps.
// `role` is what the reader calls it: a button by default, a radio button for one of a row of which one is
// chosen, so that the reader says which.
void pressChoiceButtonsOfClass(QLatin1StringView className, QAccessible::Role role = QAccessible::Button);
