// The 1-point rules between panels and the handle that resizes a panel by dragging.
#pragma once

#include <QPointer>
#include <QWidget>

// A hairline, exactly 1 point thick along `orientation`'s cross axis.
class Rule : public QWidget
{
    Q_OBJECT
public:
    explicit Rule(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The arithmetic of one drag: every move works from the width at the start of the drag and the
// total movement, so the width follows the pointer without drift.
class ResizeDrag
{
public:
    ResizeDrag(double minimum, double maximum, bool growsLeading);
    // The width to write after the pointer moved `dx` in total since the drag began.
    double moved(double currentWidth, double dx);
    void end() { m_start.reset(); }
    bool dragging() const { return m_start.has_value(); }

private:
    double clamp(double width) const;

    double m_minimum;
    double m_maximum;
    bool m_growsLeading;
    std::optional<double> m_start;
};

// An invisible 6-point strip on a panel's edge; its 8-point grip reaches 1 point past each side.
// The page owns the width: the handle reads it through `width` and writes through `setWidth`.
class ResizeHandle : public QWidget
{
    Q_OBJECT
public:
    ResizeHandle(std::function<double()> width, std::function<void(double)> setWidth, double minimum, double maximum,
                 bool growsLeading, QWidget *parent = nullptr);
    ~ResizeHandle() override;
    QWidget *grip() const { return m_grip; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeGrip();

    std::function<double()> m_width;
    std::function<void(double)> m_setWidth;
    ResizeDrag m_drag;
    // The handle's own until it is placed beside the handle in its parent; it goes with the handle.
    QPointer<QWidget> m_grip;
    std::optional<double> m_pressX;
};
