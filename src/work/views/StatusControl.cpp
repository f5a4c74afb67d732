/*
 * Shows a ticket's status as a chip and runs two asynchronous jobs for it: reading the states on
 * offer and moving the ticket to one of them. A click on the chip opens the menu at once with a
 * waiting line, and the answer refills it. Choosing an item starts the move, during which the chip
 * is disabled. One method derives the progress line, the chip's enabled state and the failure box
 * from the stored move and failure, so it has to run after either changes. Both jobs check after
 * their wait that the control still exists. The shown status changes only through setStatus.
 */
#include "work/views/StatusControl.h"

#include "ui/Buttons.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "work/views/TicketTable.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The status as a chip in its category's colours, with a chevron that says it opens a list.
class StatusChipButton : public QAbstractButton
{
public:
    // The kind comes from a function called at each paint, so the chip holds no copy that could go
    // stale, but whoever changes the kind must ask for a repaint.
    explicit StatusChipButton(std::function<QString()> kind, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_kind(std::move(kind))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        followTheme(this);
    }

    QSize sizeHint() const override
    {
        // Margin, dot, gap, text, gap, chevron, margin, in the order they are painted: a text 52
        // wide gives 100. The painting does not shorten the text, so a narrower chip would cut off
        // its end.
        const qreal width = 10 + 7 + 6 + QFontMetricsF(font()).horizontalAdvance(text()) + 6 + 9 + 10;
        return {int(std::ceil(width)), 28};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        const ChipStyle style = statusChipStyle(chrome, m_kind());
        // Half a pixel inwards, so that a border one pixel wide falls on whole pixels instead of
        // blurring over two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        paintBox(painter, box, 7, {style.background, hasFocus() ? chrome.accent : style.border, hasFocus() ? 2.0 : 1.0, false});
        qreal x = 10;
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.foreground);
        painter.drawEllipse(QRectF(x, height() / 2.0 - 3.5, 7, 7));
        x += 7 + 6;
        const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
        painter.setPen(style.foreground);
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += textWidth + 6;
        paintSymbol(painter, QStringLiteral("chevron.down"), QRectF(x, height() / 2.0 - 4.5, 9, 9), style.foreground);
    }

private:
    std::function<QString()> m_kind;
};

} // namespace

// The initialisers rely on the order of the members: the relink button reads the stored provider,
// as the parameter has been moved from by then, and the failure box must exist before its
// children.
StatusControl::StatusControl(QString key, QString provider, Options options, Move move, QWidget *parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_provider(std::move(provider))
    , m_readOptions(std::move(options))
    , m_move(std::move(move))
    , m_chip(new StatusChipButton([this] { return m_kind; }, this))
    , m_detail(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::muted, false, this))
    , m_list(new QMenu(this))
    , m_progress(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::muted, false, this))
    , m_failureBox(new QWidget(this))
    , m_failureText(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::danger, true, m_failureBox))
    , m_relink(new StyledButton(QStringLiteral("Link %1 Again").arg(m_provider), ButtonKind::secondary, 28, m_failureBox))
{
    setObjectName(QStringLiteral("statusControl"));
    setMaximumWidth(520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    m_chip->setObjectName(QStringLiteral("statusChip"));
    m_chip->setFont(MireloFont::ui(12.5, QFont::Medium));
    m_chip->setToolTip(QStringLiteral("Move %1 to another status").arg(m_key));
    line->addWidget(m_chip);
    m_detail->setObjectName(QStringLiteral("statusDetail"));
    line->addWidget(m_detail, 1);
    column->addLayout(line);
    m_progress->setObjectName(QStringLiteral("statusProgress"));
    column->addWidget(m_progress);

    m_failureBox->setObjectName(QStringLiteral("statusFailure"));
    auto *failure = new QVBoxLayout(m_failureBox);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(6);
    failure->addWidget(m_failureText);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto *dismiss = new StyledButton(QStringLiteral("Dismiss"), ButtonKind::secondary, 28, m_failureBox);
    dismiss->setObjectName(QStringLiteral("dismissFailure"));
    connect(dismiss, &QAbstractButton::clicked, this, [this] {
        m_failure.reset();
        follow();
    });
    actions->addWidget(dismiss);
    m_relink->setObjectName(QStringLiteral("relink"));
    connect(m_relink, &QAbstractButton::clicked, this, &StatusControl::relinkRequested);
    actions->addWidget(m_relink);
    actions->addStretch(1);
    failure->addLayout(actions);
    column->addWidget(m_failureBox);

    connect(m_chip, &QAbstractButton::clicked, this, &StatusControl::openList);
    // Hides the progress line and the failure box, which would otherwise show empty at the start.
    follow();
}

// An empty status becomes "No status" in the chip, and status() gives back that text, not the
// empty string.
void StatusControl::setStatus(const QString &status, const QString &kind, const QString &detail)
{
    m_chip->setText(status.isEmpty() ? QStringLiteral("No status") : status);
    m_chip->setAccessibleName(QStringLiteral("Status: %1").arg(m_chip->text()));
    m_kind = kind;
    m_chip->updateGeometry();
    // A new kind under an unchanged text alters just the colours, so the repaint is asked for
    // explicitly.
    m_chip->update();
    m_detail->setText(detail);
}

QString StatusControl::status() const
{
    return m_chip->text();
}

std::optional<QString> StatusControl::movingText() const
{
    if (!m_moving)
        return std::nullopt;
    return QStringLiteral("Moving %1 to %2\u2026").arg(m_key, *m_moving);
}

void StatusControl::openList()
{
    // Numbers this opening. If the list is opened twice, the first reading carries 1 and the
    // second 2; an answer to 1 that comes late no longer matches and is dropped.
    const quint64 opening = ++m_openings;
    m_options.clear();
    m_optionsError.reset();
    m_reading = true;
    fillList();
    // A control that is not on screen opens no menu but still reads the states. The popup returns
    // at once, so the reading starts while the waiting line is shown.
    if (isVisible())
        m_list->popup(m_chip->mapToGlobal(QPoint(0, m_chip->height() + 4)));
    readOptions(opening);
}

QCoro::Task<> StatusControl::readOptions(quint64 opening)
{
    // The control may be deleted during the wait. The pointer is tested before the count, because
    // the count is itself a member of the control.
    const QPointer<StatusControl> self(this);
    auto reading = m_readOptions();
    std::expected<std::vector<StatusOption>, ServerError> read = co_await std::move(reading);
    // A later opening asked again; its answer is the one to show.
    if (!self || opening != m_openings)
        co_return;
    m_reading = false;
    if (read)
        m_options = std::move(*read);
    else
        m_optionsError = read.error().message;
    fillList();
}

// Rebuilds the menu from the stored state. While reading or after an error the options are empty,
// since opening cleared them, so the single disabled line stands alone.
void StatusControl::fillList()
{
    m_list->clear();
    if (m_reading) {
        m_list->addAction(QStringLiteral("Reading the statuses\u2026"))->setEnabled(false);
    } else if (m_optionsError) {
        m_list->addAction(*m_optionsError)->setEnabled(false);
    } else if (m_options.empty()) {
        m_list->addAction(QStringLiteral("No other status"))->setEnabled(false);
    }
    for (const StatusOption &option : m_options) {
        QString name = option.name;
        QAction *item = m_list->addAction(name.replace(u'&', QStringLiteral("&&")));
        item->setCheckable(true);
        item->setChecked(option.isCurrent);
        // The current state is ticked but cannot be chosen, and no state can be while a move runs.
        // This is settled when the list is filled.
        item->setEnabled(!option.isCurrent && !m_moving);
        // The option is captured by value: the stored options are cleared at the next opening.
        connect(item, &QAction::triggered, this, [this, option] { choose(option); });
    }
    styleMenu(m_list);
    // An open menu keeps the size of the waiting line unless it is told to fit its new items.
    if (m_list->isVisible())
        m_list->adjustSize();
}

// Takes the option by value because it is used after the wait, when the menu item that passed it
// may be gone. An earlier failure is cleared before the new move starts.
QCoro::Task<> StatusControl::choose(StatusOption option)
{
    const QPointer<StatusControl> self(this);
    m_failure.reset();
    m_moving = option.name;
    follow();
    auto moving = m_move(option);
    const std::expected<void, ServerError> moved = co_await std::move(moving);
    if (!self)
        co_return;
    m_moving.reset();
    // A success leaves the chip's text as it is. A failure keeps its sentence and the server's
    // message, and the code "permission_denied" alone brings up the button to link the account
    // again.
    if (!moved)
        m_failure = Failure{QStringLiteral("Mirelo could not move %1 to %2.").arg(m_key, option.name),
                            moved.error().message, moved.error().code == u"permission_denied"};
    follow();
}

void StatusControl::follow()
{
    const std::optional<QString> moving = movingText();
    m_progress->setText(moving.value_or(QString()));
    m_progress->setVisible(moving.has_value());
    // Disabling the chip keeps a click from opening the list during a move.
    m_chip->setEnabled(!moving);
    m_failureBox->setVisible(m_failure.has_value());
    if (m_failure) {
        m_failureText->setText(QStringLiteral("%1 %2").arg(m_failure->sentence, m_failure->message));
        m_relink->setVisible(m_failure->permissionDenied);
    }
}

#include "moc_StatusControl.cpp"
