// A small floating panel on the `raised` colour, anchored to a control. A click outside closes it, and
// that click is not passed on, so a click on its own control closes it rather than opening it again.
// Escape closes it too, and the arrows reach its rows from the keyboard. For screen readers it is a
// pop-up menu under the control that opened it: a pop-up window is no child of the application's
// tree, so it hangs from its anchor, as a drop-down's list does.
#pragma once

#include <QFrame>
#include <QPointer>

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
    // The control the panel opened from; null before it opens.
    QWidget *anchor() const { return m_anchor; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Down or Up with no row in focus goes to the first or the last row.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QVBoxLayout *m_content;
    QPointer<QWidget> m_anchor;
};
