/*
 * Lays out one confirmation sheet from its request and runs the requested change when the confirm
 * button is clicked. The click goes through startConfirm to the coroutine runPerform, which marks
 * the sheet busy, awaits the change, then either shows the error text or accepts the dialog. The
 * busy flag and the request's confirmDisabled together decide which buttons respond, and reject is
 * ignored while the flag is set. BusySpinner turns only between its show and hide events, so
 * setBusy drives it through visibility alone.
 */
#include "ui/ConfirmSheet.h"

#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The box is returned without a parent; the layout the caller adds it to takes it over.
QWidget *section(const QString &label, const QStringList &lines)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SectionLabel(label));
    for (const QString &line : lines)
        layout->addWidget(new DashLine(line));
    return box;
}

} // namespace

// The buttons read their texts from m_request, not from the moved-from parameter. This relies on
// m_request being declared before them in the class, since members are initialised in declaration
// order.
ConfirmSheet::ConfirmSheet(ConfirmRequest request, QWidget *parent)
    : Sheet(parent)
    , m_request(std::move(request))
    , m_cancel(new StyledButton(m_request.cancel, ButtonKind::secondary, 28))
    , m_confirm(new StyledButton(m_request.confirm, m_request.destructive ? ButtonKind::destructive : ButtonKind::primary, 28))
    , m_spinner(new BusySpinner)
    // A failure may carry what a server or a program said, of any size.
    , m_errorText(new BoundedText(QString(), MireloFont::regular12(), &ChromeColors<QColor>::danger,
                                  BoundedText::longPreview))
{
    setModal(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new ThemedLabel(m_request.title, MireloFont::semibold14(), &ChromeColors<QColor>::ink, true));
    if (m_request.message) {
        // A caller may put a program's or a server's words in it, of any size.
        QWidget *message = BoundedText::wrapped(*m_request.message, MireloFont::regular13(), &ChromeColors<QColor>::ink2);
        message->setObjectName(QStringLiteral("confirmMessage"));
        column->addWidget(message);
    }
    if (!m_request.changes.isEmpty())
        column->addWidget(section(QStringLiteral("What changes"), m_request.changes));
    if (!m_request.stays.isEmpty())
        column->addWidget(section(QStringLiteral("What stays"), m_request.stays));
    if (m_request.note)
        column->addWidget(new NoteBox(*m_request.note));
    if (m_request.content)
        column->addWidget(m_request.content);
    // Hidden explicitly, so that showing the sheet does not show an empty error line along with
    // the other children.
    m_errorText->hide();
    column->addWidget(m_errorText);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_spinner->hide();
    buttons->addWidget(m_spinner, 0, Qt::AlignVCenter);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_confirm, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SheetFrame(m_request.width, content));
    // The sheet keeps to its layout's size hint, so it grows when the error text appears and
    // cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_confirm->setAccessibleDescription(m_request.destructive ? QStringLiteral("Destructive") : QString());
    m_confirm->setEnabled(!m_request.confirmDisabled);
    connect(m_cancel, &QAbstractButton::clicked, this, &ConfirmSheet::reject);
    setKeyButtons(m_cancel, m_cancel);
    connect(m_confirm, &QAbstractButton::clicked, this, &ConfirmSheet::startConfirm);
    m_cancel->setFocus();
}

// Asks for the explicit hidden state, so the answer is right even while the sheet itself is not on
// screen.
bool ConfirmSheet::spinnerShown() const
{
    return !m_spinner->isHidden();
}

void ConfirmSheet::reject()
{
    if (!m_busy)
        QDialog::reject();
}

void ConfirmSheet::startConfirm()
{
    // A request without a change leaves the sheet open. The busy check stops a second run from
    // starting beside the first.
    if (m_busy || !m_request.perform)
        return;
    // The returned task is dropped; the coroutine still runs to its end.
    runPerform();
}

QCoro::Task<> ConfirmSheet::runPerform()
{
    // The sheet may be destroyed while the change runs, so no member may be touched after the
    // await until this pointer has been checked.
    QPointer<ConfirmSheet> self(this);
    setBusy(true);
    // A copy in the coroutine's frame: a lambda coroutine reaches its captures through the
    // function object, which would die with m_request if the sheet went away.
    auto perform = m_request.perform;
    const std::expected<void, Error> performed = co_await perform();
    if (!self)
        co_return;
    // The old message stays until the new attempt has ended.
    m_error = performed ? std::nullopt : std::optional<QString>(performed.error().message);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    setBusy(false);
    if (performed)
        accept();
}

// A condition set while the change runs is only stored; setBusy(false) applies it, so after a
// failure the confirm button stays off if the page disabled it meanwhile.
void ConfirmSheet::setConfirmDisabled(bool disabled)
{
    m_request.confirmDisabled = disabled;
    m_confirm->setEnabled(!m_busy && !disabled);
}

void ConfirmSheet::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_cancel->setEnabled(!busy);
    m_confirm->setEnabled(!busy && !m_request.confirmDisabled);
}

BusySpinner::BusySpinner(QWidget *parent)
    : QWidget(parent)
    , m_turn(new QVariantAnimation(this))
{
    setFixedSize(16, 16);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    followTheme(this);
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre first, so the rotation turns the arc in place.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_turn->currentValue().toReal());
    painter.setPen(QPen(currentChrome().muted, 2, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, so 270 * 16 draws three quarters of a circle. The 12
    // pixel circle with its 2 pixel pen covers 14 of the 16 pixels, and nothing is clipped.
    painter.drawArc(QRectF(-6, -6, 12, 12), 0, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    m_turn->start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_turn->stop();
    QWidget::hideEvent(event);
}

#include "moc_ConfirmSheet.cpp"
