// The failure of an action started from a window, shown over it until the user dismisses it.
#pragma once

#include "ui/Sheet.h"

class FailureSheet : public Sheet
{
    Q_OBJECT
public:
    FailureSheet(const QString &message, QWidget *parent);

    // A failure that replaces the shown one while the sheet is up.
    void follow(const QString &message);

private:
    QLabel *m_message;
};
