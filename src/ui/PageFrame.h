// Holds a page in a scroll area whose widget's height follows its width. Such an area gives its widget
// the height it prefers for the width: a page whose list scrolls by itself would prefer the list's whole
// height and scroll again as a whole, two scroll bars over one page. The frame asks the area for the least
// height the page needs at that width instead, so that only a page that cannot get as low as the area
// scrolls as a whole.
#pragma once

#include <QWidget>

class PageFrame : public QWidget
{
public:
    explicit PageFrame(QWidget *page, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
};
