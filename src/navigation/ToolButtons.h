// The buttons of the window's edges: the square tool buttons of the strip and the panel header, which
// share one look (symbol in ink when on or hovered, ink2 otherwise, on `toolOn` when on), and the two
// toolbar styles, a wide button that holds a small composition and a square icon button.
#pragma once

#include <QAbstractButton>

class QHBoxLayout;

// A square button with one symbol. The on state belongs to the caller, who sets it from its model;
// a click never changes it by itself.
class ToolButton : public QAbstractButton
{
    Q_OBJECT
public:
    ToolButton(const QString &symbol, qreal side, qreal symbolSize, qreal radius, QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool hovering() const { return m_hovering; }
    QString symbol() const { return m_symbol; }
    // The background drawn now: clear, the hover tint or `toolOn`.
    QColor backgroundNow() const;
    QColor symbolColorNow() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // What a subclass lays over the button: a badge or a dot.
    virtual void paintOverlay(QPainter &) {}

private:
    QString m_symbol;
    qreal m_side;
    qreal m_symbolSize;
    qreal m_radius;
    bool m_on = false;
    bool m_hovering = false;
};

// The small icon button of the sidebar panel's header: 26 points, its tooltip names its action.
class SidebarIconButton : public ToolButton
{
    Q_OBJECT
public:
    SidebarIconButton(const QString &symbol, const QString &help, QWidget *parent = nullptr);
};

// The wide toolbar button: its label is a row of widgets laid out by the caller, padded 8 at each
// side, 30 high, with a hover and pressed tint; drawn at half opacity while disabled. A press keeps
// its tint until the button is released, also when the pointer is dragged off it.
class ToolbarWidgetButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToolbarWidgetButton(QWidget *parent = nullptr);
    // The row the label goes into; widgets added to it let clicks through to the button.
    void addToLabel(QWidget *widget, int stretch = 0);
    QHBoxLayout *label() const { return m_label; }
    bool hovering() const { return m_hovering; }
    bool pressing() const { return m_pressing; }
    QColor backgroundNow() const;
    qreal opacityNow() const { return isEnabled() ? 1.0 : 0.5; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setPressing(bool pressing);

    QHBoxLayout *m_label;
    bool m_hovering = false;
    // QAbstractButton lets go of its down state when the pointer leaves; the tint does not.
    bool m_pressing = false;
};

// The square toolbar button: 30 points, the symbol in ink while hovered; its tint shows only while the
// pointer is over it, so a press dragged off draws nothing. Drawn at 0.45 opacity while disabled.
class ToolbarIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    ToolbarIconButton(const QString &symbol, const QString &help, const QString &accessibleName,
                      QWidget *parent = nullptr);
    bool hovering() const { return m_hovering; }
    QColor backgroundNow() const;
    qreal opacityNow() const { return isEnabled() ? 1.0 : 0.45; }
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_hovering = false;
};

// The hover tint shared by the edge buttons: ink at 0.09, or 0.14 while pressed.
QColor hoverTint(bool pressed = false);
