/*
 * Draws a ticket's status as a coloured pill and runs the list and the move behind it. A click
 * opens a popup while a coroutine awaits the host's statuses; a chosen row closes the popup and
 * starts a second coroutine that awaits the move. Both record their result in optionals of the
 * control (loaded rows, load error, move under way, failure), and follow() then redraws the pill,
 * labels, failure box and list from these. A counter of openings ties a pending load to its popup,
 * so an answer that comes after closing is dropped. The ticket's own status changes only through
 * setStatus().
 */
#include "work/widgets/TicketStatus.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/StackingRow.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace TicketStatus {

// Several kinds share one style, so tickets look alike whichever word the tracker uses: "started"
// and "indeterminate" both get the business colours, "canceled" and "duplicate" both the failed
// ones.
ChipStyle categoryColor(const ChromeColors<QColor> &chrome, const QString &kind)
{
    if (kind == u"indeterminate" || kind == u"started")
        return chrome.chips.business;
    if (kind == u"done" || kind == u"completed")
        return chrome.chips.ok;
    if (kind == u"canceled" || kind == u"duplicate")
        return chrome.chips.failed;
    if (kind == u"triage")
        return chrome.chips.uncertain;
    // Takes "backlog" too, which has its own label in categoryLabel() but no colour of its own,
    // along with the empty kind and unknown ones.
    return chrome.chips.mechanical;
}

ChipStyle categoryColor(const QString &kind)
{
    return categoryColor(currentChrome(), kind);
}

// The pairs must stay the same as in categoryColor(), or a row's dot and its label would
// contradict each other.
QString categoryLabel(const QString &kind)
{
    if (kind == u"indeterminate" || kind == u"started")
        return QStringLiteral("In progress");
    if (kind == u"done" || kind == u"completed")
        return QStringLiteral("Done");
    if (kind == u"canceled" || kind == u"duplicate")
        return QStringLiteral("Canceled");
    if (kind == u"triage")
        return QStringLiteral("Triage");
    if (kind == u"backlog")
        return QStringLiteral("Backlog");
    return QStringLiteral("To do");
}

std::vector<StatusOption> shownRows(const std::vector<StatusOption> &answer, const QString &status, const QString &kind)
{
    if (std::any_of(answer.begin(), answer.end(), [](const StatusOption &option) { return option.isCurrent; }))
        return answer;
    // With the status "In Review" and an answer of "Done" and "Canceled", the list gets three
    // rows, "In Review" first; an empty answer still gives that one row. The added row is marked
    // current, so StatusRow disables it and choose() ignores it, and its empty id is not sent as a
    // move.
    std::vector<StatusOption> rows;
    rows.reserve(answer.size() + 1);
    rows.push_back({QString(), status, kind, true});
    rows.insert(rows.end(), answer.begin(), answer.end());
    return rows;
}

} // namespace TicketStatus

namespace {

// StatusRow::sizeHint() takes 12 from this for the 6 pixel margins that open() puts on either
// side, which makes a row 278 wide. The width and the margins must change together.
constexpr int listWidth = 290;

// The floating list under the pill; a click outside closes it.
class StatusListFrame : public QFrame
{
public:
    StatusListFrame(QWidget *parent, std::function<void()> hidden)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
        , m_hidden(std::move(hidden))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        // Without this Qt would replay the click that closes the popup to the widget under the
        // mouse; on the pill, that could open the list again at once.
        setAttribute(Qt::WA_NoMouseReplay);
        setObjectName(QStringLiteral("statusList"));
        setFixedWidth(listWidth);
        followTheme(this);
    }
    // The control that owns the list is going: nothing is to be told any more.
    void disarm() { m_hidden = nullptr; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintBox(painter, QRectF(rect()), 8, {currentChrome().raised, currentChrome().hairline});
    }
    // Up and Down go from status to status, wrapping at the ends; Return or Space chooses.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool down = event->key() == Qt::Key_Down;
        if (!down && event->key() != Qt::Key_Up) {
            // The base class closes a popup on Escape, so other keys have to reach it.
            QFrame::keyPressEvent(event);
            return;
        }
        QList<QAbstractButton *> rows;
        // The rows are looked up afresh for each key, since fillList() replaces them while the
        // list is open. Discarded rows stay children until their deferred deletion and are left
        // out because they are hidden; the current status is left out because its row is disabled.
        for (QAbstractButton *row : findChildren<QAbstractButton *>(QStringLiteral("statusRow"))) {
            if (row->isEnabled() && row->isVisible())
                rows.append(row);
        }
        // findChildren() follows the order of the children and not that of the layout, hence the
        // sort by vertical position.
        std::ranges::sort(rows, {}, [this](const QWidget *row) { return row->mapTo(this, QPoint()).y(); });
        if (rows.isEmpty())
            return;
        // The index is -1 when no listed row has the focus: Down then starts at the first row and
        // Up at the last. Otherwise adding size - 1 steps back without going below zero: with
        // three rows, Up from row 0 gives (0 + 2) % 3 = 2, and Down from row 2 gives (2 + 1) % 3 =
        // 0.
        const qsizetype at = rows.indexOf(focusWidget());
        const qsizetype next = at < 0 ? (down ? 0 : rows.size() - 1) : (at + (down ? 1 : rows.size() - 1)) % rows.size();
        rows.at(next)->setFocus(Qt::TabFocusReason);
    }
    // A click outside hides the list as "Escape" and a choice do.
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        // The callback leaves the member before it runs, so a second hide event tells nothing and
        // a disarmed list stays silent.
        if (auto hidden = std::exchange(m_hidden, nullptr))
            hidden();
    }

private:
    std::function<void()> m_hidden;
};

// One status of the list: its dot and name, then its kind's label, or a check for the current one.
class StatusRow : public QAbstractButton
{
public:
    StatusRow(StatusOption option, QWidget *parent)
        : QAbstractButton(parent)
        , m_option(std::move(option))
    {
        setObjectName(QStringLiteral("statusRow"));
        setEnabled(!m_option.isCurrent);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_option.name);
        setMouseTracking(true);
        followTheme(this);
    }
    const StatusOption &option() const { return m_option; }
    QSize sizeHint() const override { return {listWidth - 12, 6 + QFontMetrics(nameFont()).height() + 6}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        if (m_option.isCurrent)
            paintBox(painter, QRectF(rect()), 6, {chrome.selection, Qt::transparent, 0});
        else if (underMouse() || hasFocus())
            paintBox(painter, QRectF(rect()), 6, {chrome.hover, Qt::transparent, 0});
        const ChipStyle style = TicketStatus::categoryColor(chrome, m_option.kind);
        const qreal middle = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.foreground);
        painter.drawEllipse(QRectF(10, middle - 4, 8, 8));
        // The left edge of what stands at the right end; it moves left as that is drawn, and the
        // name gets what remains. In a row 278 wide with a check it ends at 278 - 10 - 11 = 257,
        // which leaves the name 257 - 12 - 27 = 218 before it is elided.
        qreal trailing = width() - 10;
        if (m_option.isCurrent) {
            paintSymbol(painter, QStringLiteral("checkmark"), QRectF(trailing - 11, middle - 5.5, 11, 11), chrome.ink);
            trailing -= 11;
        } else {
            const QString label = TicketStatus::categoryLabel(m_option.kind);
            const QFont font = MireloFont::ui(11, QFont::Medium);
            const qreal labelWidth = QFontMetricsF(font).horizontalAdvance(label);
            painter.setFont(font);
            painter.setPen(chrome.muted);
            painter.drawText(QRectF(trailing - labelWidth, 0, labelWidth, height()), Qt::AlignVCenter, label);
            trailing -= labelWidth;
        }
        const QFont font = nameFont();
        const qreal left = 10 + 8 + 9;
        // Clamped at zero, because a long label in a narrow row would otherwise give the name a
        // negative width.
        const qreal room = std::max<qreal>(0, trailing - 12 - left);
        painter.setFont(font);
        painter.setPen(chrome.ink);
        painter.drawText(QRectF(left, 0, room, height()), Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(m_option.name, Qt::ElideRight, room));
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void focusInEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusOutEvent(event);
        update();
    }
    // Return chooses the row as Space does.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            click();
        else
            QAbstractButton::keyPressEvent(event);
    }

private:
    // The current row is bolder, so sizeHint() and the painting both take the font from here to
    // agree on its height.
    QFont nameFont() const { return MireloFont::ui(13, m_option.isCurrent ? QFont::DemiBold : QFont::Normal); }

    StatusOption m_option;
};

// The note of a failed move, tinted as a failure, with its buttons.
class FailureBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintBox(painter, QRectF(rect()), 8, {currentChrome().dangerBackground, currentChrome().dangerBorder});
    }
};

} // namespace

StatusPill::StatusPill(QWidget *parent)
    : QAbstractButton(parent)
    , m_spinner(new BusySpinner(this))
{
    setObjectName(QStringLiteral("statusPill"));
    setCursor(Qt::PointingHandCursor);
    m_spinner->setFixedSize(12, 12);
    m_spinner->hide();
    followTheme(this);
}

// The name becomes the button's text, which sizeHint() measures. updateGeometry() must therefore
// tell the layout of the new width, or a longer name would be cut.
void StatusPill::present(const QString &name, const QString &kind, bool moving, bool open)
{
    setText(name);
    m_kind = kind;
    m_moving = moving;
    m_open = open;
    m_spinner->setVisible(moving);
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetricsF metrics(MireloFont::ui(13.5, QFont::DemiBold));
    // From left to right: inset 11, dot 8, gap 8, the name, gap 8, chevron 10, inset 10. That is
    // 55 beside the name, so a name 80 wide needs 135. paintEvent() uses the same numbers, and a
    // change here must be made there too.
    const qreal width = 11 + 8 + 8 + metrics.horizontalAdvance(text()) + 8 + 10 + 10;
    // Rounded up, since a lost fraction would leave the name too little room and elide it.
    return {int(std::ceil(width)), int(std::ceil(6 + metrics.height() + 6))};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChipStyle style = TicketStatus::categoryColor(m_kind);
    paintBox(painter, QRectF(rect()), 7, {style.background, m_open ? style.foreground : style.border});
    const qreal middle = height() / 2.0;
    if (m_moving) {
        // The spinner is a child widget that paints itself, so it is just placed here, where the
        // height is known. It is 12 wide against the dot's 8; starting 2 further left keeps the
        // centre, as 9 + 6 and 11 + 4 are both 15.
        m_spinner->move(11 - 2, int(middle - 6));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.foreground);
        painter.drawEllipse(QRectF(11, middle - 4, 8, 8));
    }
    const QFont font = MireloFont::ui(13.5, QFont::DemiBold);
    const qreal left = 11 + 8 + 8;
    const qreal room = std::max<qreal>(0, width() - left - 8 - 10 - 10);
    painter.setFont(font);
    painter.setPen(style.foreground);
    painter.drawText(QRectF(left, 0, room, height()), Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room));
    paintSymbol(painter, QStringLiteral("chevron.down"), QRectF(width() - 10 - 10, middle - 5, 10, 10), style.foreground);
}

StatusControl::StatusControl(ConnectionsStore &connections, QString key, v1::Provider provider, QString connection,
                             Options options, Move move, QWidget *parent)
    : QWidget(parent)
    , m_connections(connections)
    , m_key(std::move(key))
    , m_provider(provider)
    , m_connection(std::move(connection))
    , m_options(std::move(options))
    , m_move(std::move(move))
    , m_pill(new StatusPill(this))
    , m_detailLabel(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::faint, false, this))
    , m_movingLabel(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, true, this))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("statusControl"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_detailLabel->setObjectName(QStringLiteral("statusDetail"));
    m_detailLabel->setTextFormat(Qt::PlainText);
    // The detail ("Updated 27 Dec 2026, 17:42") goes under the pill in a narrow column rather than
    // lose its end.
    m_pillHolder = new QWidget(this);
    auto *pillRow = new QHBoxLayout(m_pillHolder);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->addWidget(m_pill);
    pillRow->addStretch(1);
    m_column->addWidget(new StackingRow(m_pillHolder, m_detailLabel, 10, this));
    m_movingLabel->setObjectName(QStringLiteral("statusMoving"));
    m_column->addWidget(m_movingLabel);
    m_pill->setToolTip(QStringLiteral("Change the status of %1").arg(m_key));
    connect(m_pill, &QAbstractButton::clicked, this, &StatusControl::open);
    // Comes last, as it uses the pill holder and the labels set up above. It gives them a defined
    // state before the first setStatus().
    follow();
}

StatusControl::~StatusControl()
{
    // The list has to go before the control's members do, since its callback writes to them and
    // calls follow(). Left to the base class as an ordinary child, it would be deleted after them.
    if (m_popup) {
        static_cast<StatusListFrame *>(m_popup.data())->disarm();
        delete m_popup;
    }
}

void StatusControl::setStatus(const QString &status, const QString &kind, const QString &detail)
{
    // Returning early keeps follow() from rebuilding the failure box and the rows for nothing,
    // which would take the keyboard focus from them.
    if (status == m_status && kind == m_kind && detail == m_detail)
        return;
    m_status = status;
    m_kind = kind;
    m_detail = detail;
    follow();
}

void StatusControl::follow()
{
    if (m_moving)
        m_pill->present(m_moving->name, m_moving->kind, true, isOpen());
    else
        m_pill->present(m_status, m_kind, false, isOpen());
    // The disabled pill stops clicks during a move; open() and choose() test m_moving as well,
    // because they can be called directly.
    m_pill->setEnabled(!m_moving);
    // As wide as the pill, so that the detail follows right after it.
    m_pillHolder->setMaximumWidth(m_pill->sizeHint().width());
    // Named after the status the ticket has, also while a move is under way.
    m_pill->setAccessibleName(QStringLiteral("Status: %1. Change the status").arg(m_status));
    m_detailLabel->setText(m_detail);
    m_detailLabel->setVisible(!m_detail.isEmpty() && !m_moving);
    m_movingLabel->setVisible(m_moving.has_value());
    if (m_moving)
        m_movingLabel->setText(QStringLiteral("Moving %1 to %2\u2026").arg(m_key, m_moving->name));

    // Replaced even when the failure is still the same, since the box fixes its text and buttons
    // when it is built.
    if (m_failureBox) {
        m_column->removeWidget(m_failureBox);
        // The box may hold the sender: its own "Dismiss" gets here.
        m_failureBox->hide();
        m_failureBox->deleteLater();
        m_failureBox = nullptr;
    }
    if (m_failure) {
        m_failureBox = failureBox();
        m_column->addWidget(m_failureBox);
    }
    // The list may show the current status as a row of its own, so a new status has to refill it.
    if (m_popup)
        fillList();
    // Emitted last, so that listeners find the widgets in step with the state.
    emit stateChanged();
}

// Needs m_failure to be set, which follow() checks before the call.
QWidget *StatusControl::failureBox()
{
    auto *box = new FailureBox(this);
    box->setObjectName(QStringLiteral("statusFailure"));
    box->setAccessibleName(QStringLiteral("The move failed"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    auto *title = new ThemedLabel(QStringLiteral("Mirelo could not move %1 to %2.").arg(m_key, m_failure->name),
                                  MireloFont::ui(12.5, QFont::DemiBold), &ChromeColors<QColor>::danger, true, box);
    title->setObjectName(QStringLiteral("statusFailureTitle"));
    column->addWidget(title);
    // The tracker's own words, of any size.
    QWidget *detail = BoundedText::wrapped(m_failure->error.message, MireloFont::regular12(),
                                           &ChromeColors<QColor>::danger, box);
    detail->setObjectName(QStringLiteral("statusFailureDetail"));
    column->addWidget(detail);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (m_failure->error.serverCode == u"permission_denied") {
        auto *relinkButton = new StyledButton(
            QStringLiteral("Link %1 Again\u2026").arg(ConnectionLabels::provider(m_provider)), ButtonKind::secondary, 26, box);
        relinkButton->setObjectName(QStringLiteral("statusRelink"));
        connect(relinkButton, &QAbstractButton::clicked, this, &StatusControl::relink);
        buttons->addWidget(relinkButton, 0, Qt::AlignVCenter);
    }
    auto *dismiss = new LinkButton(QStringLiteral("Dismiss"), box);
    dismiss->setObjectName(QStringLiteral("statusDismiss"));
    connect(dismiss, &QAbstractButton::clicked, this, &StatusControl::dismissFailure);
    buttons->addWidget(dismiss, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return box;
}

void StatusControl::open()
{
    if (m_popup || m_moving)
        return;
    // Each opening lists afresh; closing the list drops what its load brings back.
    const quint64 opening = ++m_openings;
    // Say this opening is number 5. Closing raises the counter to 6, so the answer that load(5)
    // still awaits no longer matches, and the next opening is number 7. Both pointers are cleared
    // before follow(), which would otherwise refill a list that is going away.
    auto *popup = new StatusListFrame(this, [this, opening] {
        if (m_openings == opening)
            ++m_openings;
        m_popup = nullptr;
        m_listRows = nullptr;
        follow();
    });
    m_popup = popup;
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(1);
    auto *title = new ThemedLabel(QStringLiteral("Move %1 to").arg(m_key), MireloFont::ui(11, QFont::Medium),
                                  &ChromeColors<QColor>::muted, false, popup);
    title->setContentsMargins(10, 4, 10, 2);
    column->addWidget(title);
    auto *rows = new QWidget(popup);
    m_listRows = new QVBoxLayout(rows);
    m_listRows->setContentsMargins(0, 0, 0, 0);
    m_listRows->setSpacing(1);
    column->addWidget(rows);
    column->addSpacing(4);
    column->addWidget(new Rule(Qt::Horizontal, popup));
    column->addSpacing(4);
    auto *footer = new ThemedLabel(QStringLiteral("%1 changes the status with your account.")
                                       .arg(ConnectionLabels::provider(m_provider)),
                                   MireloFont::ui(11, QFont::Medium), &ChromeColors<QColor>::muted, true, popup);
    footer->setObjectName(QStringLiteral("statusFooter"));
    footer->setContentsMargins(10, 0, 10, 4);
    column->addWidget(footer);

    // Cleared before the list is first filled, so that it shows the spinner and not the statuses
    // of the last opening.
    m_loaded.reset();
    m_loadError.reset();
    fillList();
    popup->adjustSize();
    // The popup is a window of its own and needs screen coordinates: 4 pixels under the pill's
    // lower left corner.
    popup->move(m_pill->mapToGlobal(QPoint(0, m_pill->height() + 4)));
    popup->show();
    follow();
    // Comes last, because the task runs at once up to its first real wait and may have its answer
    // by then; the list must exist to show it.
    load(opening);
}

void StatusControl::close()
{
    if (m_popup)
        m_popup->close();
}

QCoro::Task<> StatusControl::load(quint64 opening)
{
    const QPointer<StatusControl> self(this);
    auto answer = co_await m_options();
    // The control may be gone after the wait, so self is tested before any member is read.
    if (!self || m_openings != opening)
        co_return;
    if (answer)
        m_loaded = std::move(*answer);
    else
        m_loadError = answer.error().message;
    follow();
}

// Shows the rows once m_loaded is set, else the load error, else a spinner. Without an open list
// it does nothing.
void StatusControl::fillList()
{
    if (!m_listRows)
        return;
    while (QLayoutItem *item = m_listRows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop. Until then a visible old row would overlap the
            // new ones and still answer to the arrow keys.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the item, which does not own its widget, so the two are disposed of
        // separately.
        delete item;
    }
    QWidget *rows = m_listRows->parentWidget();
    if (m_loaded) {
        for (const StatusOption &option : TicketStatus::shownRows(*m_loaded, m_status, m_kind)) {
            auto *row = new StatusRow(option, rows);
            // The option is captured as a copy, because the loop variable refers into a temporary
            // vector that ends with the loop.
            connect(row, &QAbstractButton::clicked, this, [this, option] { choose(option); });
            m_listRows->addWidget(row);
            // The popup may be on screen already, and a child added then stays hidden, and counts
            // for nothing in the layout, until it is shown.
            row->show();
        }
        // shownRows() has still given the current status, so this note stands below that one row.
        if (m_loaded->empty()) {
            auto *none = new ThemedLabel(QStringLiteral("The workflow allows no other status now."),
                                         MireloFont::regular12(), &ChromeColors<QColor>::muted, true, rows);
            none->setObjectName(QStringLiteral("statusNone"));
            none->setContentsMargins(10, 10, 10, 10);
            m_listRows->addWidget(none);
            none->show();
        }
    } else if (m_loadError) {
        QWidget *error = BoundedText::wrapped(*m_loadError, MireloFont::regular12(), &ChromeColors<QColor>::danger, rows);
        error->setObjectName(QStringLiteral("statusLoadError"));
        error->setContentsMargins(10, 10, 10, 10);
        m_listRows->addWidget(error);
        error->show();
    } else {
        auto *spinner = new BusySpinner(rows);
        spinner->setObjectName(QStringLiteral("statusLoading"));
        auto *holder = new QWidget(rows);
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(10, 10, 10, 10);
        line->addWidget(spinner);
        line->addStretch(1);
        m_listRows->addWidget(holder);
        holder->show();
    }
    if (m_popup) {
        // The width is fixed, so new rows change the height. Activating the layout first lets
        // adjustSize() measure them and not the old ones.
        m_popup->layout()->activate();
        m_popup->adjustSize();
    }
}

void StatusControl::choose(const StatusOption &option)
{
    if (m_moving || option.isCurrent)
        return;
    // Closing runs follow() once with the old state, so the move is entered after it. The clicked
    // row outlives close(), as Qt defers its deletion, and option stays valid for the lines below.
    close();
    m_failure.reset();
    m_moving = option;
    follow();
    performMove(option);
}

// Takes the option by value, since a reference would dangle once the row and its handler are
// deleted during the wait.
QCoro::Task<> StatusControl::performMove(StatusOption option)
{
    const QPointer<StatusControl> self(this);
    // The move always runs to its end, even when the control goes meanwhile.
    const Move move = m_move;
    // Called on the local copy, which the coroutine keeps alive: m_move and what it captured go
    // with the control.
    auto moved = co_await move(option);
    if (!self)
        co_return;
    if (!moved)
        m_failure = Failure{option.name, moved.error()};
    // From here the pill shows m_status again, which setStatus() may have changed during the wait.
    // The loaded statuses are dropped, as they were listed for the status before the move.
    m_moving.reset();
    m_loaded.reset();
    follow();
}

void StatusControl::relink()
{
    // Leaves the failure box up; it goes with "Dismiss" or with the next choice.
    m_connections.link(m_provider, m_connection);
}

void StatusControl::dismissFailure()
{
    if (!m_failure)
        return;
    m_failure.reset();
    follow();
}

#include "moc_TicketStatus.cpp"
