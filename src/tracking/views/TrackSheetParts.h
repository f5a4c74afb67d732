// Small pieces the track sheet's two stages share.
#pragma once

#include "ui/Theming.h"

#include <QWidget>

class QHBoxLayout;

// The footer band: a row on the theme's strip colour.
class StripBar : public QWidget
{
    Q_OBJECT
public:
    explicit StripBar(QWidget *parent = nullptr);
    QHBoxLayout *row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
};
