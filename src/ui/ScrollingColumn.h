// The frame of a page that reads top to bottom: its ground, and a column centred on it that scrolls.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLayout;
class QScrollArea;

// The ground of a page: the surface colour from edge to edge.
class SurfacePage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// `column` on the page's ground, centred, at most `maxWidth` wide inside `margins`, in a scroll area
// that moves only up and down. `scroll` is the area to fill when the page keeps one, else one is made.
QScrollArea *centredScrollingColumn(QLayout *column, int maxWidth, const QMargins &margins,
                                    QScrollArea *scroll = nullptr);

// `content` in a frameless scroll area that moves only up and down and draws no background of its
// own, so that whatever lies behind it shows through.
QScrollArea *plainScrollArea(QWidget *content);

// Keeps a scrolling page at its place while its content is made again: the named part nearest the view's
// top stays where it was on screen (a notice added above it moves nothing), else the scroll bar keeps its
// value. Rows added to a shown layout show only from the event loop, so the content lies empty for a moment
// and the scroll bar would clamp the place to the top; while a hold lasts the content keeps its height, and
// the place comes back once the new rows have shown and been laid out.
class ScrollPlace
{
public:
    explicit ScrollPlace(QScrollArea *scroll);

    class Hold
    {
    public:
        explicit Hold(ScrollPlace &place);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        ScrollPlace &m_place;
    };

    // Taken for the whole of a rebuild, from before the old content goes to after the new is added.
    [[nodiscard]] Hold hold() { return Hold(*this); }

private:
    void begin();
    void end();

    QPointer<QScrollArea> m_scroll;
    int m_place = 0;
    QString m_anchor;
    int m_anchorOffset = 0;
    int m_minimumHeight = 0;
    // Holds whose end has not come back from the event loop; the last one gives the place back.
    int m_pending = 0;
};
