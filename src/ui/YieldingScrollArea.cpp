#include "ui/YieldingScrollArea.h"

#include "ui/EnclosingScrollArea.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr auto pageScrollsProperty = "mireloPageScrolls";

bool pageScrolls(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (const QVariant scrolls = up->property(pageScrollsProperty); scrolls.isValid())
            return scrolls.toBool();
    }
    return false;
}

} // namespace

YieldingScrollArea::YieldingScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
}

void YieldingScrollArea::setPageScrolls(QWidget *page, bool scrolls)
{
    if (const QVariant was = page->property(pageScrollsProperty); was.isValid() && was.toBool() == scrolls)
        return;
    page->setProperty(pageScrollsProperty, scrolls);
    for (YieldingScrollArea *area : page->findChildren<YieldingScrollArea *>())
        area->follow();
}

void YieldingScrollArea::follow()
{
    const bool yields = pageScrolls(this);
    if (yields == m_yields)
        return;
    if (yields) {
        m_ownPolicy = verticalScrollBarPolicy();
        m_ownResizable = widgetResizable();
    }
    m_yields = yields;
    setVerticalScrollBarPolicy(yields ? Qt::ScrollBarAlwaysOff : m_ownPolicy);
    // A resizable area would give what it holds at least its least height, which for a content whose
    // height follows its width is the one at its narrowest: the area places it itself while it yields.
    setWidgetResizable(!yields && m_ownResizable);
    placeContent();
    updateGeometry();
    watchPage();
}

void YieldingScrollArea::setFollowsEnd(bool follows)
{
    m_followsEnd = follows;
    watchPage();
}

void YieldingScrollArea::watchPage()
{
    QAbstractScrollArea *page = m_yields && widget() ? enclosingScrollArea(this) : nullptr;
    if ((page ? page->viewport() : nullptr) == m_pageViewport.data())
        return;
    if (m_pageBar)
        m_pageBar->disconnect(this);
    if (m_pageViewport)
        m_pageViewport->removeEventFilter(this);
    m_pageViewport = page ? page->viewport() : nullptr;
    m_pageBar = page ? page->verticalScrollBar() : nullptr;
    m_endFromFoot.reset();
    if (!page)
        return;
    // Only the reader's scroll, or a control brought into sight, says where the reader is.
    connect(m_pageBar, &QScrollBar::valueChanged, this, [this] {
        if (!m_scrollingPage)
            measureEnd();
        Q_EMIT partInSightChanged();
    });
    connect(m_pageBar, &QScrollBar::rangeChanged, this, &YieldingScrollArea::followPage);
    m_pageViewport->installEventFilter(this);
    measureEnd();
}

QRect YieldingScrollArea::partInSight() const
{
    const QWidget *content = widget();
    if (!content)
        return {};
    if (!watchesPage())
        return QRect(content->mapFrom(viewport(), QPoint(0, 0)), viewport()->size());
    return QRect(viewport()->mapFrom(m_pageViewport, QPoint(0, 0)), m_pageViewport->size());
}

void YieldingScrollArea::followPage()
{
    keepEnd();
    Q_EMIT partInSightChanged();
}

bool YieldingScrollArea::watchesPage() const
{
    return m_pageViewport && m_pageBar && widget();
}

int YieldingScrollArea::endFromFoot() const
{
    // Measured from the area's top: while it yields, what it holds starts there, whatever moves it
    // for a moment.
    const int end = viewport()->mapTo(m_pageViewport, QPoint(0, widget()->height())).y();
    return m_pageViewport->height() - end;
}

void YieldingScrollArea::measureEnd()
{
    if (!m_followsEnd || !watchesPage())
        return;
    const int fromFoot = endFromFoot();
    m_endFromFoot = fromFoot >= 0 ? std::optional(fromFoot) : std::nullopt;
}

void YieldingScrollArea::keepEnd()
{
    if (!m_followsEnd || !watchesPage())
        return;
    if (!m_endFromFoot) {
        measureEnd();
        return;
    }
    // The page grows after what the area holds does, so a scroll its range cuts short now is made
    // whole when the range follows.
    const int moved = *m_endFromFoot - endFromFoot();
    if (moved == 0)
        return;
    const QScopedValueRollback scrolling(m_scrollingPage, true);
    m_pageBar->setValue(m_pageBar->value() + moved);
}

void YieldingScrollArea::placeContent()
{
    QWidget *content = widget();
    if (!m_yields || !content)
        return;
    const int width = std::max(viewport()->width(), content->minimumSizeHint().width());
    content->setGeometry(0, 0, width, wholeHeight(width + 2 * frameWidth()) - 2 * frameWidth());
}

void YieldingScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeContent();
    followPage();
}

int YieldingScrollArea::wholeHeight(int width) const
{
    const QWidget *content = widget();
    const int frame = 2 * frameWidth();
    if (!content)
        return frame;
    // The least height of a content whose height follows its width is the one at its narrowest, far more
    // than it needs at the width it has.
    const int height = content->hasHeightForWidth() ? content->heightForWidth(std::max(0, width - frame))
                                                    : std::max(content->sizeHint().height(), content->minimumSizeHint().height());
    return frame + std::max(height, content->minimumHeight());
}

QSize YieldingScrollArea::sizeHint() const
{
    if (!m_yields)
        return QScrollArea::sizeHint();
    return {QScrollArea::sizeHint().width(), wholeHeight(width())};
}

QSize YieldingScrollArea::minimumSizeHint() const
{
    if (!m_yields)
        return QScrollArea::minimumSizeHint();
    return {QScrollArea::minimumSizeHint().width(), wholeHeight(width())};
}

bool YieldingScrollArea::hasHeightForWidth() const
{
    return m_yields || QScrollArea::hasHeightForWidth();
}

int YieldingScrollArea::heightForWidth(int width) const
{
    return m_yields ? wholeHeight(width) : QScrollArea::heightForWidth(width);
}

bool YieldingScrollArea::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // What the area holds grows as rows come and go, and with it the area's height while it yields.
        if (QWidget *content = widget())
            content->installEventFilter(this);
        follow();
        watchPage();
    }
    if (event->type() == QEvent::Move)
        followPage();
    return QScrollArea::event(event);
}

bool YieldingScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (m_yields && watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeContent();
    }
    const bool endMoved = (watched == widget() && event->type() == QEvent::Resize)
        || (watched == m_pageViewport.data() && event->type() == QEvent::Resize);
    if (endMoved)
        followPage();
    return QScrollArea::eventFilter(watched, event);
}

#include "moc_YieldingScrollArea.cpp"
