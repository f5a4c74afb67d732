// Saves what a widget shows as a PNG so that a person can look at every view after a test run.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Writes "<name>.png" into the folder named by $MIRELO_TEST_PICTURES and returns its path;
// does nothing and returns an empty path when the variable is unset.
QString savePicture(QWidget *widget, const QString &name);

// The texts among `view`'s shown labels that do not show whole: a label narrower or shorter than its
// text needs, or one that reaches past the edge of a parent, which cuts it off. Rows of a list that
// scrolls count as shown, since scrolling brings them into sight.
QStringList cutTexts(const QWidget *view);
