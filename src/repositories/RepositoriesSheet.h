// The frame that the repositories pages' sheets share: the kit's sheet frame at a fixed width, a
// column of items 14 apart under a heading, and a row of buttons at the trailing end. Escape
// presses Cancel; none of these sheets gives Return a button.
#pragma once

#include "ui/Sheet.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class StyledButton;

class RepositoriesSheet : public Sheet
{
    Q_OBJECT
public:
    RepositoriesSheet(int width, const QString &title, QWidget *parent);

    QLabel *title() const { return m_title; }

protected:
    // The items between the heading and the buttons go here, in order.
    QVBoxLayout *column() const { return m_column; }
    // The button row: `leading` (may be none) before the flexible space, then "Cancel", then the
    // sheet's own button.
    void addButtons(QWidget *leading, StyledButton *action, int spacing = 8);

private:
    QVBoxLayout *m_column;
    QLabel *m_title;
    StyledButton *m_cancel;
};
