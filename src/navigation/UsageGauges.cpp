/*
 * Turns the usage reported for each agent into a row of small gauges and, on a click, a card with
 * the details. A report enters at `AgentUsageItems::setUsage`; the row's `refresh` asks
 * `UsageTexts` which gauges are due, reuses or creates one item per agent, and sets an alarm for
 * the next change. Each item passes the report on to its card if one exists, and the card also
 * refreshes on a timer of its own. The clock is handed down from row to item to card, so all three
 * read the same source of time.
 */
#include "navigation/UsageGauges.h"

#include "agents/UsageTexts.h"
#include "ui/Boxes.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr qreal meterHeight = 6;

} // namespace

UsageMeter::UsageMeter(qint64 value, qint64 total, qreal width, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_total(total)
    , m_width(width)
{
    // `sizeHint` reads `m_width`, so this has to come after the member is set.
    setFixedSize(sizeHint());
    followTheme(this);
}

QSize UsageMeter::sizeHint() const
{
    return QSizeF(m_width, meterHeight).toSize();
}

void UsageMeter::paintEvent(QPaintEvent *)
{
    const ChromeColors<QColor> &c = currentChrome();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, m_width, meterHeight);
    paintBox(painter, track, meterHeight / 2, {c.hairline});
    // A total of zero or less gives an empty bar instead of a division by zero. At a width of 228,
    // 25 of 100 fills 57, while 150 of 100 is held at the full 228; a negative value draws no
    // fill.
    const qreal share = m_total > 0 ? std::clamp(qreal(m_value) / qreal(m_total), 0.0, 1.0) : 0.0;
    if (share > 0)
        paintBox(painter, QRectF(0, 0, m_width * share, meterHeight), meterHeight / 2, {c.ink2});
}

AgentUsageCard::AgentUsageCard(AgentKind kind, AgentUsage usage, UsageClock clock, QWidget *parent)
    : QFrame(parent)
    , m_kind(kind)
    , m_usage(std::move(usage))
    , m_clock(std::move(clock))
{
    // Less the margin of 14 on either side this leaves 228, the width `refresh` gives each meter.
    setFixedWidth(256);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(7);
    heading->addWidget(agentMark(agentKindRawValue(kind), 14, this));
    heading->addWidget(new ThemedLabel(agentKindDisplayName(kind), MireloFont::semibold13(), &ChromeColors<QColor>::ink,
                                       false, this));
    heading->addSpacing(12);
    heading->addStretch(1);
    m_freshness = new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this);
    heading->addWidget(m_freshness);
    column->addLayout(heading);

    // The windows have a container of their own, so `refresh` can empty or hide them without
    // touching the heading and the spend line.
    m_windows = new QWidget(this);
    auto *windows = new QVBoxLayout(m_windows);
    windows->setContentsMargins(0, 0, 0, 0);
    windows->setSpacing(12);
    column->addWidget(m_windows);
    m_spend = new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this);
    column->addWidget(m_spend);

    // The freshness and the countdowns age even when no new report arrives.
    connect(&m_timer, &TimetableTimer::timeout, this, &AgentUsageCard::refresh);
    m_timer.start();
    followTheme(this);
    refresh();
}

void AgentUsageCard::setUsage(AgentUsage usage)
{
    m_usage = std::move(usage);
    refresh();
}

// Rebuilds the window blocks from scratch each time, since the set of open windows changes as they
// reset. The clock is read once, so the freshness, the choice of windows and the countdowns agree
// with each other.
void AgentUsageCard::refresh()
{
    const QDateTime now = m_clock();
    m_freshness->setText(UsageTexts::freshness(m_usage.updated, now));
    QLayout *windows = m_windows->layout();
    clearLayout(windows);
    const QList<AgentUsage::Window> open = UsageTexts::openWindows(m_usage, now);
    m_windows->setVisible(!open.isEmpty());
    for (const AgentUsage::Window &window : open) {
        auto *block = new QWidget(m_windows);
        block->setObjectName(window.id);
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(5);
        auto *top = new QHBoxLayout;
        top->addWidget(new ThemedLabel(UsageTexts::windowLabel(window), MireloFont::ui(12, QFont::DemiBold),
                                       &ChromeColors<QColor>::ink, false, block));
        top->addStretch(1);
        top->addWidget(new ThemedLabel(QStringLiteral("%1% used").arg(window.percent), MireloFont::regular12(),
                                       &ChromeColors<QColor>::muted, false, block));
        lines->addLayout(top);
        lines->addWidget(new UsageMeter(window.percent, 100, 228, block));
        lines->addWidget(new ThemedLabel(QStringLiteral("Resets in ") + UsageTexts::durationBetween(now, window.resetsAt),
                                         MireloFont::regular12(), &ChromeColors<QColor>::muted, false, block));
        windows->addWidget(block);
    }
    m_spend->setText(m_usage.spend ? QStringLiteral("All sessions: ") + UsageTexts::spendSummary(*m_usage.spend) : QString());
    m_spend->setVisible(m_usage.spend.has_value());
    // The number of blocks may have changed, and the height with it.
    adjustSize();
}

void AgentUsageCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().raised);
}

AgentUsageItem::AgentUsageItem(AgentKind kind, UsageClock clock, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_clock(std::move(clock))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(5);
    row->addWidget(agentMark(agentKindRawValue(kind), 12, this));
    m_percent = new ThemedLabel(QString(), MireloFont::ui(12, QFont::DemiBold), &ChromeColors<QColor>::ink, false, this);
    row->addWidget(m_percent);
    m_reset = new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this);
    row->addWidget(m_reset);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, &AgentUsageItem::toggleCard);
    followTheme(this);
}

void AgentUsageItem::showWindow(const AgentUsage &usage, const AgentUsage::Window &window, const QDateTime &now)
{
    // Kept even while no card is open: `toggleCard` builds the next card from it.
    m_usage = usage;
    m_percent->setText(QStringLiteral("%1%").arg(window.percent));
    m_reset->setText(UsageTexts::durationBetween(now, window.resetsAt));
    // The same gauge may have shown a spend before, which hides this label.
    m_reset->show();
    setAccessibleName(UsageTexts::gaugeAccessibleName(m_kind, window, now));
    if (m_card)
        m_card->setUsage(usage);
}

void AgentUsageItem::showSpend(const AgentUsage &usage, const AgentUsage::Spend &spend)
{
    m_usage = usage;
    // Without a cost the four token counts are added up and grouped in the US manner: 1000 + 200 +
    // 30 + 4 reads "1,234 tokens".
    m_percent->setText(spend.costUSD ? UsageTexts::cost(*spend.costUSD)
                                     : QLocale(QLocale::English, QLocale::UnitedStates)
                                               .toString(spend.inputTokens + spend.cacheReadTokens + spend.cacheWriteTokens
                                                         + spend.outputTokens)
                                           + QStringLiteral(" tokens"));
    // A spend has no reset to count down to.
    m_reset->hide();
    setAccessibleName(UsageTexts::spendAccessibleName(m_kind, spend));
    if (m_card)
        m_card->setUsage(usage);
}

AgentUsageCard *AgentUsageItem::card() const
{
    // A closed popover lingers until its deferred deletion.
    return m_popover && m_popover->isVisible() ? m_card.data() : nullptr;
}

void AgentUsageItem::toggleCard()
{
    if (card()) {
        m_popover->close();
        return;
    }
    // Each opening builds a new popover. It deletes itself once closed, and the two guarded
    // pointers then turn null on their own.
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new AgentUsageCard(m_kind, m_usage, m_clock, popover);
    layout->addWidget(m_card);
    m_popover = popover;
    // The width has to be settled before the move, which centres by it: with the anchor at x 500,
    // a popover 256 wide starts at 372.
    popover->adjustSize();
    // Below the gauge, centred on it: the status bar sits at the bottom of the window.
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, height()));
    popover->move(anchor.x() - popover->width() / 2, anchor.y());
    popover->show();
}

// Paints only the background, under the pointer or while the card is open; the mark and the labels
// are child widgets that draw themselves.
void AgentUsageItem::paintEvent(QPaintEvent *)
{
    if (!underMouse() && !card())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor hover = currentChrome().ink;
    hover.setAlphaF(0.08f);
    paintBox(painter, QRectF(rect()), 5, {hover});
}

AgentUsageItems::AgentUsageItems(UsageClock clock, QWidget *parent, Timetable *timetable)
    : QWidget(parent)
    , m_clock(std::move(clock))
    , m_refresh(timetable)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(2);
    m_used = new ThemedLabel(QStringLiteral("Used"), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this);
    m_used->setContentsMargins(0, 0, 4, 0);
    m_row->addWidget(m_used, 0, Qt::AlignVCenter);
    refresh();
}

void AgentUsageItems::setUsage(QMap<AgentKind, AgentUsage> usage)
{
    // An equal report changes nothing here; the passing of time is left to the alarm.
    if (usage == m_usage)
        return;
    m_usage = std::move(usage);
    refresh();
}

// Matches the gauges on screen to the ones now due. Items are taken out of `m_items` as they are
// reused, so what remains there belongs to agents without a gauge. Reuse matters for an open card:
// its popover is a child of the item and would be destroyed with it.
void AgentUsageItems::refresh()
{
    const QDateTime now = m_clock();
    const auto gauges = UsageTexts::gauges(m_usage, now);
    QMap<AgentKind, AgentUsageItem *> kept;
    for (const auto &[kind, window] : gauges) {
        AgentUsageItem *item = m_items.take(kind);
        if (!item)
            item = new AgentUsageItem(kind, m_clock, this);
        const AgentUsage usage = m_usage.value(kind);
        if (window)
            item->showWindow(usage, *window, now);
        else
            item->showSpend(usage, *usage.spend);
        kept.insert(kind, item);
    }
    // Deletes the leftovers at once; the next line replaces the map, so no pointer to them stays
    // behind.
    qDeleteAll(m_items);
    m_items = kept;
    // The order of the kinds, whichever came first.
    int position = 1;
    for (const auto &gauge : gauges) {
        AgentUsageItem *item = m_items.value(gauge.first);
        // Position 0 belongs to the "Used" label, so the gauges count from 1. A kept item leaves
        // its old place first; for a new one, not yet in the row, the removal does nothing.
        m_row->removeWidget(item);
        m_row->insertWidget(position++, item, 0, Qt::AlignVCenter);
    }
    m_used->setVisible(!gauges.isEmpty());
    // Only a countdown moves with time: a spend, or no gauge at all, stays as it is until the next report.
    if (const std::optional<qint64> change = UsageTexts::gaugesChangeIn(m_usage, now)) {
        const std::chrono::milliseconds changes = std::chrono::seconds(*change);
        // The second time is the latest one: a change due in 45 seconds is shown between 45 and 75
        // seconds from now. Each run sets the alarm again, so the countdown goes on until no
        // change is due.
        m_refresh.set(changes, changes + usageRefreshInterval, [this] { refresh(); });
    } else {
        // This also makes `countsDown` false.
        m_refresh.clear();
    }
}

QList<AgentUsageItem *> AgentUsageItems::items() const
{
    QList<AgentUsageItem *> shown;
    // Matches the row on screen as long as `UsageTexts::gauges` lists the kinds in this same
    // order. An agent without a gauge yields null and is skipped.
    for (const AgentKind kind : allAgentKinds) {
        if (AgentUsageItem *item = m_items.value(kind))
            shown.append(item);
    }
    return shown;
}

#include "moc_UsageGauges.cpp"
