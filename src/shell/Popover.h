// A small floating panel on the `raised` colour, anchored to a control. A click outside closes it, and
// that click is not passed on, so a click on its own control closes it rather than opening it again.
#pragma once

#include <QFrame>

class QVBoxLayout;

class Popover : public QFrame
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 10;

    Popover(int width, QWidget *parent);
    QVBoxLayout *content() const { return m_content; }
    // Opens under the anchor's bottom edge, or beside its trailing edge.
    void openBelow(QWidget *anchor);
    void openBeside(QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *m_content;
};
