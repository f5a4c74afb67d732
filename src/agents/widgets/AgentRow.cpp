/*
 * Shows an agent session's state as a coloured dot with an optional label, and as a two-line row
 * that holds such a dot. Both widgets work the same way: signals from the model call follow(),
 * which reads the current state afresh, and each constructor calls it once so that the widget is
 * filled before the first signal. The dot caches its result in m_status, from which both its size
 * and its painting come. The row shows either the dot or the "Ended" chip, depending on whether
 * the session runs.
 */
#include "agents/widgets/AgentRow.h"

#include "agents/AgentConversation.h"
#include "agents/sessions/AgentSession.h"
#include "ui/Boxes.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr qreal statusDotSize = 7;
constexpr qreal statusDotSpacing = 5;

QFont statusLabelFont()
{
    return MireloFont::ui(11, QFont::Medium);
}

} // namespace

std::optional<AgentStatusDot::Status> AgentStatusDot::status(const AgentConversation &conversation)
{
    using C = ChromeColors<QColor>;
    using Activity = AgentConversation::Activity;
    if (!conversation.requests().isEmpty())
        return Status{QStringLiteral("Waiting for you"), &C::accent, &C::accent};
    switch (conversation.activity()) {
    case Activity::idle:
        return Status{QStringLiteral("Idle"), &C::control, &C::muted};
    case Activity::working:
        return Status{QStringLiteral("Working"), &C::good, &C::good};
    // Both leave the switch for the empty result, which hides the dot.
    case Activity::starting:
    case Activity::ended:
        break;
    }
    return std::nullopt;
}

AgentStatusDot::AgentStatusDot(const AgentConversation &conversation, bool showsLabel, QWidget *parent)
    : QWidget(parent)
    , m_conversation(&conversation)
    , m_showsLabel(showsLabel)
{
    // Set on the widget because sizeHint() measures with font() and a painter on the widget starts
    // with that same font, so the label fits the width reserved for it.
    setFont(statusLabelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&conversation, &AgentConversation::requestsChanged, this, &AgentStatusDot::follow);
    connect(&conversation, &AgentConversation::activityChanged, this, &AgentStatusDot::follow);
    followTheme(this);
    follow();
}

void AgentStatusDot::follow()
{
    // The pointer is null once the conversation is destroyed, which counts as having no status.
    m_status = m_conversation ? status(*m_conversation) : std::nullopt;
    const QString label = m_status ? m_status->label : QString();
    setToolTip(label);
    // The label names the state for assistive technology also when only the dot shows.
    setAccessibleName(label);
    setVisible(m_status.has_value());
    // The width depends on the label, so going from "Idle" to "Waiting for you" needs a new layout
    // pass as well as a repaint.
    updateGeometry();
    update();
}

QSize AgentStatusDot::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal width = statusDotSize;
    if (m_showsLabel && m_status)
        width += statusDotSpacing + metrics.horizontalAdvance(m_status->label);
    // toSize() rounds to the nearest pixel and could cut the label: 7 + 5 + 40.4 gives 52.4,
    // rounded to 52. The extra pixel makes it 53.
    return QSizeF(width, std::max(statusDotSize, metrics.height())).toSize() + QSize(1, 0);
}

void AgentStatusDot::paintEvent(QPaintEvent *)
{
    if (!m_status)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const qreal middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    // The status holds a pointer to a colour member, resolved here at paint time, so a theme
    // change needs no new status.
    painter.setBrush(chrome.*(m_status->dot));
    painter.drawEllipse(QRectF(0, middle - statusDotSize / 2, statusDotSize, statusDotSize));
    if (!m_showsLabel)
        return;
    painter.setPen(chrome.*(m_status->text));
    const QRectF text(statusDotSize + statusDotSpacing, 0, width() - statusDotSize - statusDotSpacing, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_status->label);
}

// The row must not have a layout yet. The mark and the second widget become children of the row
// through its layout, so they are deleted with it.
QHBoxLayout *layOutAgentLines(QWidget *row, AgentKind kind, QWidget *second)
{
    auto *columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(8);
    auto *mark = agentMark(agentKindRawValue(kind), 16);
    mark->setContentsMargins(0, 1, 0, 0);
    columns->addWidget(mark, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(6);
    lines->addLayout(first);
    lines->addWidget(second);
    columns->addLayout(lines, 1);
    // As tall as its two lines, so the sidebar row centres it rather than spreading the lines apart.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return first;
}

AgentRow::AgentRow(AgentSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_folder(new ElidedLabel(QString(), MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::muted,
                               Qt::ElideRight))
    , m_title(new ElidedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight))
    , m_ended(new Chip(QStringLiteral("Ended"), [] { return currentChrome().chips.context; }, false))
    , m_dot(new AgentStatusDot(session.conversation(), true))
{
    QHBoxLayout *first = layOutAgentLines(this, session.kind(), m_title);
    // The folder takes the spare width, which pushes the chip or the dot to the right edge.
    first->addWidget(m_folder, 1);
    first->addSpacing(4);
    first->addWidget(m_ended);
    // The dot sits in a holder so that an ended session hides it whatever the dot decides.
    auto *dotHolder = new QWidget;
    auto *dotLayout = new QHBoxLayout(dotHolder);
    dotLayout->setContentsMargins(0, 0, 0, 0);
    dotLayout->addWidget(m_dot);
    first->addWidget(dotHolder);

    connect(&session, &AgentSession::stateChanged, this, &AgentRow::follow);
    connect(&session, &AgentSession::titleChanged, this, &AgentRow::follow);
    follow();
}

void AgentRow::follow()
{
    // Once the session is gone the row keeps its last texts.
    if (!m_session)
        return;
    const QString name = m_session->title().isEmpty() ? agentKindDisplayName(m_session->kind()) : m_session->title();
    m_folder->setText(m_session->folderName());
    m_title->setText(name);
    const bool ended = !m_session->isRunning();
    m_ended->setVisible(ended);
    m_dot->parentWidget()->setVisible(!ended);
    // An untitled session of an agent named "Claude Code" in the folder "app" gets "Claude Code in
    // app"; a titled one gets just its title. Passing both values to one arg() call keeps a "%2"
    // inside the name from being replaced.
    setToolTip(plainToolTip(m_session->title().isEmpty() ? QStringLiteral("%1 in %2").arg(name, m_session->folderName()) : name));
}

QString AgentRow::folderText() const
{
    return m_folder->text();
}

QString AgentRow::titleText() const
{
    return m_title->text();
}

bool AgentRow::endedChipShown() const
{
    // isHidden() reflects the chip's own flag, so the answer also holds while the row itself is
    // not on screen, where isVisible() would be false.
    return !m_ended->isHidden();
}

#include "moc_AgentRow.cpp"
