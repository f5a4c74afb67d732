// Two parts of a row, side by side while the row has room for the first at its natural width and the
// second at its least, and the second under the first otherwise. The row asks only for the wider of
// its parts, so a narrow column takes it without scrolling sideways or cutting a part off.
#pragma once

#include <QWidget>

class StackingRow : public QWidget
{
    Q_OBJECT
public:
    StackingRow(QWidget *lead, QWidget *trail, int spacing, QWidget *parent = nullptr);

    bool stacked() const;
    // Side by side, the shorter part stands centred beside the taller unless told Qt::AlignTop.
    void setVerticalAlignment(Qt::Alignment alignment);
    // The least width that puts the parts side by side.
    int sideBySideWidth() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The trailing part's width beside the lead in a row `width` wide.
    int trailWidth(int width) const;
    void arrange();

    QWidget *m_lead;
    QWidget *m_trail;
    int m_spacing;
    bool m_stacked = false;
    Qt::Alignment m_alignment = Qt::AlignVCenter;
};
