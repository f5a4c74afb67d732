// A scroll area in a part of a page that gives way to the page. While the page scrolls as a whole, as a
// page whose columns are stacked does, the area shows no bar of its own and is as high as what it holds
// at its width: one bar scrolls the page, and the wheel moves it wherever the pointer is. Otherwise it
// scrolls by the policies it was given.
#pragma once

#include <QScrollArea>

class YieldingScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit YieldingScrollArea(QWidget *parent = nullptr);

    // Whether `page` scrolls as a whole: followed by every yielding area in it, and by any built later.
    static void setPageScrolls(QWidget *page, bool scrolls);
    bool yields() const { return m_yields; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    // While yielding, what the area holds at the viewport's width and at the height it needs there.
    void placeContent();
    int wholeHeight(int width) const;

    bool m_yields = false;
    // The vertical policy the area scrolls by when it does not yield.
    Qt::ScrollBarPolicy m_ownPolicy = Qt::ScrollBarAsNeeded;
    bool m_ownResizable = true;
};
