/*
 * Wraps a single page edge to edge and answers the height question with the page's minimum height
 * instead of its preferred one.
 */
#include "ui/PageFrame.h"

#include <QVBoxLayout>

PageFrame::PageFrame(QWidget *page, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

int PageFrame::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->totalMinimumHeightForWidth(width) : QWidget::heightForWidth(width);
}
