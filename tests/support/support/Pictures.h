// Saves what a widget shows as a PNG so that a person can look at every view after a test run.
#pragma once

#include <QString>

class QWidget;

// Writes "<name>.png" into the folder named by $MIRELO_TEST_PICTURES and returns its path;
// does nothing and returns an empty path when the variable is unset.
QString savePicture(QWidget *widget, const QString &name);
