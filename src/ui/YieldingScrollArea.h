// A scroll area in a part of a page that gives way to the page. While the page scrolls as a whole, as a
// page whose columns are stacked does, the area shows no bar of its own and is as high as what it holds
// at its width: one bar scrolls the page, and the wheel moves it wherever the pointer is. Otherwise it
// scrolls by the policies it was given.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <optional>

class YieldingScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit YieldingScrollArea(QWidget *parent = nullptr);

    // Whether `page` scrolls as a whole: followed by every yielding area in it, and by any built later.
    static void setPageScrolls(QWidget *page, bool scrolls);
    bool yields() const { return m_yields; }
    // Whether, while the area yields, the page's scroll follows what grows at the end of what the area
    // holds: as long as the reader has that end in sight or has read past it, it keeps its distance
    // from the page's foot, as an area anchored at its newest content does when it scrolls by itself.
    // A reader who scrolled the page up to read earlier content is left where they are.
    void setFollowsEnd(bool follows);
    // The part of what the area holds that is in sight, in its coordinates: while the area yields, the
    // part under the page's viewport, which may lie wholly above or below it; otherwise the part its
    // own viewport shows.
    QRect partInSight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void partInSightChanged();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    // While yielding, what the area holds at the viewport's width and at the height it needs there.
    void placeContent();
    int wholeHeight(int width) const;

    // The area that scrolls the page this one yields to, while it follows that page's scroll.
    void watchPage();
    bool watchesPage() const;
    void followPage();
    int endFromFoot() const;
    void measureEnd();
    void keepEnd();

    bool m_yields = false;
    // The vertical policy the area scrolls by when it does not yield.
    Qt::ScrollBarPolicy m_ownPolicy = Qt::ScrollBarAsNeeded;
    bool m_ownResizable = true;
    bool m_followsEnd = false;
    // The viewport and the bar of the area that scrolls the page, kept by themselves: each outlives
    // the area only while that is destroyed.
    QPointer<QWidget> m_pageViewport;
    QPointer<QScrollBar> m_pageBar;
    // How far above the page's foot the end of what the area holds is kept; none while the reader is
    // above that end.
    std::optional<int> m_endFromFoot;
    bool m_scrollingPage = false;
};
