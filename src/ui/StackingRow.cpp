#include "ui/StackingRow.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace {

int heightAt(const QWidget *part, int width)
{
    if (part->isHidden())
        return 0;
    if (part->hasHeightForWidth())
        return part->heightForWidth(width);
    return std::clamp(part->sizeHint().height(), part->minimumHeight(), part->maximumHeight());
}

// The width a part asks for, within the least and the most it was given: a fixed size wins over the
// size its layout would want.
int naturalWidth(const QWidget *part)
{
    return std::clamp(part->sizeHint().width(), part->minimumWidth(), part->maximumWidth());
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

void StackingRow::setVerticalAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    arrange();
}

int StackingRow::sideBySideWidth() const
{
    return naturalWidth(m_lead) + m_spacing + m_trail->minimumSizeHint().width();
}

int StackingRow::trailWidth(int width) const
{
    const int least = m_trail->minimumSizeHint().width();
    const int room = width - m_spacing - naturalWidth(m_lead);
    // A lead of a fixed width, such as a column of titles, leaves all the rest to the trailing part;
    // otherwise the lead takes what the trailing part does not need.
    if (m_lead->maximumWidth() <= naturalWidth(m_lead))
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
    const int width = naturalWidth(m_lead) + m_spacing + m_trail->sizeHint().width();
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
    const auto top = [&](int partHeight) { return m_alignment & Qt::AlignTop ? 0 : (height - partHeight) / 2; };
    m_lead->setGeometry(0, top(leadHeight), lead, leadHeight);
    m_trail->setGeometry(width - trail, top(trailHeight), trail, trailHeight);
}

#include "moc_StackingRow.cpp"
