#include "ui/ScrollingColumn.h"

#include "ui/Theming.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

void SurfacePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

QScrollArea *centredScrollingColumn(QLayout *column, int maxWidth, const QMargins &margins, QScrollArea *scroll)
{
    if (!scroll)
        scroll = new QScrollArea;
    // The column's controls take the focus, and the area scrolls each into sight; the area itself
    // would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new SurfacePage;
    auto *centred = new QHBoxLayout(content);
    centred->setContentsMargins(margins);
    auto *holder = new QWidget;
    holder->setMaximumWidth(maxWidth);
    holder->setLayout(column);
    column->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(holder, maxWidth);
    centred->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

#include "moc_ScrollingColumn.cpp"

QScrollArea *plainScrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}

ScrollPlace::ScrollPlace(QScrollArea *scroll)
    : m_scroll(scroll)
{
}

ScrollPlace::Hold::Hold(ScrollPlace &place)
    : m_place(place)
{
    m_place.begin();
}

ScrollPlace::Hold::~Hold()
{
    m_place.end();
}

void ScrollPlace::begin()
{
    if (m_pending++ > 0 || !m_scroll || !m_scroll->widget())
        return;
    QWidget *content = m_scroll->widget();
    m_place = m_scroll->verticalScrollBar()->value();
    // The named part nearest the view's top is what the reader looks at; the page is rebuilt with the same names.
    m_anchor.clear();
    int anchorTop = 0;
    for (const QWidget *part : content->findChildren<QWidget *>()) {
        if (part->objectName().isEmpty() || !part->isVisibleTo(content))
            continue;
        const int top = part->mapTo(content, QPoint(0, 0)).y();
        if (top >= m_place && (m_anchor.isEmpty() || top < anchorTop)) {
            m_anchor = part->objectName();
            anchorTop = top;
        }
    }
    m_anchorOffset = anchorTop - m_place;
    m_minimumHeight = content->minimumHeight();
    content->setMinimumHeight(std::max(m_minimumHeight, content->height()));
}

void ScrollPlace::end()
{
    if (!m_scroll) {
        --m_pending;
        return;
    }
    // Posted after the new rows' own showing, which their layouts posted as they were added.
    QTimer::singleShot(0, m_scroll, [this] {
        if (--m_pending > 0)
            return;
        QWidget *content = m_scroll->widget();
        if (!content)
            return;
        // The new rows are laid out, then the content lets go of the height it held, so that the
        // anchor's new place and the scroll bar's range are the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        content->setMinimumHeight(m_minimumHeight);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QWidget *anchor = m_anchor.isEmpty() ? nullptr : content->findChild<QWidget *>(m_anchor);
        const int place = anchor && anchor->isVisibleTo(content) ? anchor->mapTo(content, QPoint(0, 0)).y() - m_anchorOffset
                                                                  : m_place;
        m_scroll->verticalScrollBar()->setValue(place);
    });
}
