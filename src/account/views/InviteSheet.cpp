/*
 * Builds the invitation form and drives one sending at a time. Typing in the address field
 * recounts the addresses and sets the send button; a click starts the send() coroutine, which
 * calls the injected function with the raw text and the chosen role, waits, then shows one line
 * per outcome and leaves the unsent addresses in the field for another try. The outcomes, once
 * present, also turn Cancel into Done. The workspace name and the connections arrive through two
 * setters, which redraw just their own part.
 */
#include "account/views/InviteSheet.h"

#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>

#include <algorithm>

namespace {

ThemedLabel *line(const QString &text, const QFont &font, ChromeRole colour, QWidget *parent = nullptr)
{
    // Wrapping, as tall as its width asks: a long sentence takes more lines, never an ellipsis.
    return new ThemedLabel(text, font, colour, true, parent);
}

// Returns the new box for the caller to place and hands out its layout through `layout`, so that a
// block can be filled after it is placed.
QWidget *column(QWidget *parent, int spacing, QVBoxLayout **layout)
{
    auto *box = new QWidget(parent);
    *layout = new QVBoxLayout(box);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return box;
}

// The address field's frame: a rounded hairline around the plain text editor.
class FieldFrame : public QWidget
{
public:
    explicit FieldFrame(QWidget *field, QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(field);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 8, {.border = currentChrome().hairline});
    }
};

// One radio button. The integer value of `role` is also its id in the button group, which is how
// role() and setRole() get from one to the other.
struct RoleOption
{
    WorkspaceRole role;
    const char *name;
    const char *description;
};

// The owner role is never given by invitation.
constexpr RoleOption roleOptions[] = {
    {WorkspaceRole::member, "Member", "Reviews, corrects, reports"},
    {WorkspaceRole::admin, "Administrator", "Connections and invitations"},
};

} // namespace

InviteSheet::InviteSheet(Invite invite, QWidget *parent)
    : Sheet(parent)
    , m_invite(std::move(invite))
    , m_title(line(QString(), MireloFont::semibold15(), &ChromeColors<QColor>::ink))
    , m_resultScroll(new QScrollArea)
    , m_resultLines(new QWidget)
    , m_addresses(new QPlainTextEdit)
    , m_roles(new QButtonGroup(this))
    , m_afterJoin(new QVBoxLayout)
    , m_cancel(new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28))
    , m_send(new StyledButton(sendLabel(0, false), ButtonKind::primary, 28))
{
    setModal(true);
    followTheme(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    // The sheet takes its layout's size hint as its fixed size, so it grows and shrinks with its
    // content.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(this);
    // 500 wide with the padding.
    content->setFixedWidth(500 - 2 * 22);
    stack->addWidget(content);
    auto *parts = new QVBoxLayout(content);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(14);

    setWorkspaceName(std::nullopt);
    parts->addWidget(m_title);

    auto *results = new QVBoxLayout(m_resultLines);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(4);
    m_resultScroll->setFrameShape(QFrame::NoFrame);
    m_resultScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resultScroll->setWidgetResizable(true);
    m_resultScroll->setWidget(m_resultLines);
    m_resultScroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns this fill on, so it is switched off after that call, letting the sheet
    // show through.
    m_resultLines->setAutoFillBackground(false);
    m_resultScroll->hide();
    parts->addWidget(m_resultScroll);

    QVBoxLayout *addressBlock = nullptr;
    parts->addWidget(column(content, 6, &addressBlock));
    addressBlock->addWidget(line(QStringLiteral("Email addresses"), MireloFont::ui(12, QFont::DemiBold),
                                 &ChromeColors<QColor>::ink));
    m_addresses->setFont(MireloFont::mono(12));
    m_addresses->setFrameShape(QFrame::NoFrame);
    m_addresses->setAccessibleName(QStringLiteral("Email addresses"));
    m_addresses->setTabChangesFocus(true);
    auto *frame = new FieldFrame(m_addresses, content);
    // Less the frame's margins of 4 above and below, 62 remain for the editor; longer lists scroll
    // inside it and do not stretch the sheet.
    frame->setFixedHeight(70);
    addressBlock->addWidget(frame);
    addressBlock->addWidget(line(QStringLiteral("One or more addresses, separated by spaces, commas or lines. The invitee "
                                                "must be able to receive mail there."),
                                 MireloFont::medium11(), &ChromeColors<QColor>::muted));

    QVBoxLayout *roleBlock = nullptr;
    parts->addWidget(column(content, 6, &roleBlock));
    roleBlock->addWidget(line(QStringLiteral("Role"), MireloFont::ui(12, QFont::DemiBold), &ChromeColors<QColor>::ink));
    for (const RoleOption &option : roleOptions) {
        auto *radio = new QRadioButton(QString::fromUtf8(option.name) + QStringLiteral(" — ")
                                       + QString::fromUtf8(option.description));
        radio->setFont(MireloFont::regular12());
        m_roles->addButton(radio, int(option.role));
        roleBlock->addWidget(radio);
    }
    // Needs the buttons above. From here on the exclusive group keeps one role checked, so role()
    // has an id to return.
    setRole(WorkspaceRole::member);

    QVBoxLayout *afterBlock = nullptr;
    parts->addWidget(column(content, 6, &afterBlock));
    afterBlock->addWidget(line(QStringLiteral("After they join"), MireloFont::ui(12, QFont::DemiBold),
                               &ChromeColors<QColor>::ink));
    m_afterJoin->setSpacing(4);
    afterBlock->addLayout(m_afterJoin);
    // Comes after addLayout(), since a row gets its parent from the layout: without one,
    // row->show() would open the row as a window of its own.
    showAfterJoin();

    parts->addWidget(line(QStringLiteral("Each invitation link works once and expires after 7 days. An invitation grants a "
                                         "role in Mirelo only, never repository access."),
                          MireloFont::medium11(), &ChromeColors<QColor>::muted));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_send, 0, Qt::AlignVCenter);
    parts->addLayout(buttons);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_send, &QAbstractButton::clicked, this, [this] { send(); });
    connect(m_addresses, &QPlainTextEdit::textChanged, this, &InviteSheet::refreshSendButton);
    // Comes after the buttons are laid out: refreshSendButton() reaches the content's layout
    // through m_send's parent, which addLayout() has just set.
    refreshSendButton();
    setKeyButtons(m_send, m_cancel);
}

void InviteSheet::setWorkspaceName(std::optional<QString> name)
{
    m_workspaceName = std::move(name);
    m_title->setText(title());
}

QString InviteSheet::title() const
{
    return QStringLiteral("Invite Members to ") + m_workspaceName.value_or(QStringLiteral("the Workspace"));
}

void InviteSheet::setConnections(std::vector<mirelo::v1::Connection> connections)
{
    m_connections = std::move(connections);
    showAfterJoin();
}

WorkspaceRole InviteSheet::role() const
{
    return WorkspaceRole(m_roles->checkedId());
}

// `role` must be one of roleOptions; another id has no button in the group.
void InviteSheet::setRole(WorkspaceRole role)
{
    m_roles->button(int(role))->setChecked(true);
}

// Brings labels and enabled states in line with the address field, m_sending and m_results, so it
// must run after a change to any of them. Cancel stays enabled during a sending, which lets the
// user close the sheet while the invitations go out.
void InviteSheet::refreshSendButton()
{
    const int count = countAddresses(m_addresses->toPlainText());
    m_send->setText(sendLabel(count, m_sending));
    m_send->setEnabled(!m_sending && count > 0);
    m_addresses->setEnabled(!m_sending);
    m_cancel->setText(m_results ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    // The fixed-size sheet fits the new labels now, not at the next turn of the event loop.
    m_send->parentWidget()->layout()->activate();
    layout()->activate();
}

void InviteSheet::showResults()
{
    QLayout *lines = m_resultLines->layout();
    // The layout item does not own its widget, so both are deleted. No row holds a button that
    // could be in the middle of a click, so there is no need to wait with deleteLater().
    while (QLayoutItem *item = lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const InviteOutcome &outcome : *m_results) {
        // Every status but `sent` is shown in the danger colour.
        const ChromeRole colour = outcome.status == InviteStatus::sent ? &ChromeColors<QColor>::good
                                                                        : &ChromeColors<QColor>::danger;
        auto *row = new QWidget(m_resultLines);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new ThemedLabel(outcome.email, MireloFont::mono(12), colour, false, row));
        layout->addWidget(new ThemedLabel(QStringLiteral(" · ") + inviteStatusText(outcome.status),
                                          MireloFont::regular12(), colour, false, row));
        layout->addStretch(1);
        lines->addWidget(row);
        // A row added to a sheet on screen stays hidden until shown.
        row->show();
    }
    m_resultLines->layout()->activate();
    m_resultScroll->setFixedHeight(std::min(m_resultLines->sizeHint().height(), resultsHeight));
    m_resultScroll->setVisible(true);
}

void InviteSheet::showAfterJoin()
{
    while (QLayoutItem *item = m_afterJoin->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &text : afterJoinLines(m_connections)) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // Aligned to the top, the bullet stays beside the first line when the text wraps.
        auto *bullet = new ThemedLabel(QStringLiteral("•"), MireloFont::regular12(), &ChromeColors<QColor>::muted, false);
        // Outside text (a connection's account) stays plain.
        layout->addWidget(bullet, 0, Qt::AlignTop);
        layout->addWidget(line(text, MireloFont::regular12(), &ChromeColors<QColor>::ink), 1, Qt::AlignTop);
        m_afterJoin->addWidget(row);
        row->show();
    }
}

QCoro::Task<> InviteSheet::send()
{
    // The button is disabled in these cases too; the check here keeps a second call from starting
    // the same invitations again.
    if (m_sending || countAddresses(m_addresses->toPlainText()) == 0)
        co_return;
    // The pointer is a local of the coroutine, so it can still be read when the sheet has been
    // deleted during the wait.
    const QPointer<InviteSheet> self(this);
    m_sending = true;
    refreshSendButton();
    auto inviting = m_invite(m_addresses->toPlainText(), role());
    std::vector<InviteOutcome> outcomes = co_await std::move(inviting);
    // A closed sheet is gone, but the invitations it started have still gone out.
    if (!self)
        co_return;
    m_results = std::move(outcomes);
    // Setting the text fires refreshSendButton() while m_sending is still true, so the button
    // stays disabled here; the call at the end enables it if addresses are left.
    m_addresses->setPlainText(unsentAddresses(*m_results));
    m_sending = false;
    showResults();
    refreshSendButton();
}

#include "moc_InviteSheet.cpp"
