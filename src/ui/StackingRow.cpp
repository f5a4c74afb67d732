#include "ui/StackingRow.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace {

int heightAt(const QWidget *part, int width)
{
    if (part->isHidden())
        return 0;
    return part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
}

} // namespace

// The parts are placed by hand rather than by a box layout: a widget with a layout answers its
// parent's height-for-width question through the layout, which knows only one direction.
StackingRow::StackingRow(QWidget *lead, QWidget *trail, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_lead(lead)
    , m_trail(trail)
    , m_spacing(spacing)
{
    lead->setParent(this);
    trail->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool StackingRow::stacked() const
{
    return m_stacked;
}

int StackingRow::sideBySideWidth() const
{
    return m_lead->sizeHint().width() + m_spacing + m_trail->minimumSizeHint().width();
}

int StackingRow::trailWidth(int width) const
{
    const int least = m_trail->minimumSizeHint().width();
    const int room = width - m_spacing - m_lead->sizeHint().width();
    // A lead of a fixed width, such as a column of titles, leaves all the rest to the trailing part;
    // otherwise the lead takes what the trailing part does not need.
    if (m_lead->maximumWidth() <= m_lead->sizeHint().width())
        return std::max(least, room);
    return std::max(least, std::min(m_trail->sizeHint().width(), room));
}

QSize StackingRow::minimumSizeHint() const
{
    const int width = std::max(m_lead->minimumSizeHint().width(), m_trail->minimumSizeHint().width());
    return QSize(width, heightForWidth(width));
}

QSize StackingRow::sizeHint() const
{
    const int width = m_lead->sizeHint().width() + m_spacing + m_trail->sizeHint().width();
    return QSize(width, heightForWidth(width));
}

bool StackingRow::hasHeightForWidth() const
{
    return true;
}

int StackingRow::heightForWidth(int width) const
{
    if (width >= sideBySideWidth()) {
        const int trail = trailWidth(width);
        return std::max(heightAt(m_lead, width - m_spacing - trail), heightAt(m_trail, trail));
    }
    const int trail = heightAt(m_trail, width);
    return heightAt(m_lead, width) + (trail > 0 ? m_spacing + trail : 0);
}

bool StackingRow::event(QEvent *event)
{
    // A part that changed its size or came and went.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

void StackingRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void StackingRow::arrange()
{
    const int width = this->width();
    const bool stacked = width < sideBySideWidth();
    if (stacked != m_stacked) {
        m_stacked = stacked;
        updateGeometry();
    }
    if (stacked) {
        const int lead = heightAt(m_lead, width);
        m_lead->setGeometry(0, 0, width, lead);
        m_trail->setGeometry(0, lead > 0 ? lead + m_spacing : 0, width, heightAt(m_trail, width));
        return;
    }
    const int trail = trailWidth(width);
    const int lead = width - m_spacing - trail;
    const int leadHeight = heightAt(m_lead, lead);
    const int trailHeight = heightAt(m_trail, trail);
    const int height = std::max(leadHeight, trailHeight);
    m_lead->setGeometry(0, (height - leadHeight) / 2, lead, leadHeight);
    m_trail->setGeometry(width - trail, (height - trailHeight) / 2, trail, trailHeight);
}

#include "moc_StackingRow.cpp"
