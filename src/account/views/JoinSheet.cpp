/*
 * Shows one invitation and sends the user's answer. The visible content hangs on one widget, which
 * rebuild() replaces whole when the shown facts change: the inviter's name has loaded, an answer
 * has failed, or the invitation has run out. Whether it is valid or expired is decided once per
 * rebuild and kept in m_shownExpired, on which the text, the buttons and the check in paintEvent()
 * rely. Two coroutines wait on the account store, one for the name and one for the answer, and
 * each checks that the sheet still exists before it goes on.
 */
#include "account/views/JoinSheet.h"

#include "account/AccountStore.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

namespace {

ThemedLabel *wrappingLine(const QString &text, const QFont &font, ChromeRole colour, QWidget *parent)
{
    // Wrapping, as tall as its width asks: a long sentence takes more lines, never an ellipsis.
    return new ThemedLabel(text, font, colour, true, parent);
}

// A wrapping line that opens with a bold lead. Both parts are the sheet's own sentences.
ThemedLabel *boldLead(const QString &lead, const QString &rest, QWidget *parent)
{
    ThemedLabel *label = wrappingLine(QString(), MireloFont::regular12(), &ChromeColors<QColor>::ink, parent);
    label->setTextFormat(Qt::RichText);
    // Rich text reads markup, so both parts are escaped and the bold tags stay the only markup in
    // the label.
    label->setText(QStringLiteral("<b>") + lead.toHtmlEscaped() + QStringLiteral("</b>") + rest.toHtmlEscaped());
    return label;
}

} // namespace

// Completes sentences such as "A member invited you as an administrator.", where article and noun
// must fit together.
QString InvitedRole::article() const
{
    return administrator ? QStringLiteral("an administrator") : QStringLiteral("a member");
}

QString InvitedRole::permissions() const
{
    return administrator ? QStringLiteral("Connect and disconnect providers, invite members, and read and analyze reviews.")
                         : QStringLiteral("Read and analyze reviews in this workspace, and mark your own reading progress.");
}

QString InvitedRole::limits() const
{
    return administrator ? QStringLiteral("Delete the workspace or transfer its ownership.")
                         : QStringLiteral("Connect or disconnect providers, invite people, or delete workspace data.");
}

// `account` is kept by reference and must outlive the sheet. rebuild() comes last because it adds
// the content to the layout installed here.
JoinSheet::JoinSheet(AccountStore &account, UserInvitation invitation, QWidget *parent, QString locale)
    : Sheet(parent)
    , m_account(account)
    , m_invitation(std::move(invitation))
    , m_locale(std::move(locale))
{
    setModal(true);
    followTheme(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    rebuild();
}

void JoinSheet::rebuild()
{
    // The old content may hold the button whose click led here, so it goes once that click is done.
    if (m_content) {
        // Hidden at once, since a layout gives no room to hidden widgets: old and new content
        // would otherwise share the sheet until the deletion.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    // 460 wide with the padding.
    m_content->setFixedWidth(416);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    // Set before the parts are built, because addButtons() picks its buttons by it.
    m_shownExpired = m_invitation.isExpiredAt(m_account.now());
    if (m_shownExpired)
        buildExpired(stack);
    else
        buildValid(stack);
    if (m_error)
        stack->addWidget(wrappingLine(*m_error, MireloFont::regular12(), &ChromeColors<QColor>::danger, m_content));
    addButtons(stack);
    layout()->addWidget(m_content);
    m_content->show();
    // The new buttons start out enabled. When the inviter's name arrives while an answer is on its
    // way, this disables them again, so that no second answer can be given.
    setBusy(m_busy);
}

void JoinSheet::buildValid(QVBoxLayout *stack)
{
    const InvitedRole role = InvitedRole::of(m_invitation.role);
    const QString workspace = m_invitation.organizationName;
    stack->addWidget(wrappingLine(QStringLiteral("Join ") + workspace, MireloFont::semibold15(), &ChromeColors<QColor>::ink,
                          m_content));
    stack->addWidget(wrappingLine(m_inviter.value_or(QStringLiteral("A member")) + QStringLiteral(" invited you as ")
                              + role.article() + u'.',
                          MireloFont::regular13(), &ChromeColors<QColor>::ink, m_content));
    stack->addWidget(boldLead(QStringLiteral("As ") + role.article() + QStringLiteral(" you can "), role.permissions(),
                              m_content));
    stack->addWidget(boldLead(QStringLiteral("You cannot "), role.limits(), m_content));
    // An unreadable expiry does not count as expired, so it can reach this point and has to be
    // tested before use.
    const std::optional<QDateTime> expiry = m_invitation.expiry();
    const QString expires = expiry ? relativeTime(*expiry, m_account.now(), m_locale) : QString();
    stack->addWidget(wrappingLine(QStringLiteral("You accept as ") + m_invitation.email + QStringLiteral(" · expires ") + expires,
                          MireloFont::regular12(), &ChromeColors<QColor>::ink, m_content));
    stack->addWidget(wrappingLine(QStringLiteral("Next, link your provider account in Connections, so that you see the pull "
                                         "requests you can read. Joining gives you no access to its repositories at the "
                                         "provider."),
                          MireloFont::regular12(), &ChromeColors<QColor>::muted, m_content));
}

void JoinSheet::buildExpired(QVBoxLayout *stack)
{
    stack->addWidget(wrappingLine(QStringLiteral("This invitation no longer works"), MireloFont::semibold15(),
                          &ChromeColors<QColor>::ink, m_content));
    // Expired implies a readable expiry.
    const QString expiredOn = dayAndMonth(*m_invitation.expiry(), m_locale);
    stack->addWidget(wrappingLine(QStringLiteral("The invitation to ") + m_invitation.organizationName
                              + QStringLiteral(" expired on ") + expiredOn + QStringLiteral(". Invitations last 7 days."),
                          MireloFont::regular13(), &ChromeColors<QColor>::ink, m_content));
    if (m_inviter)
        stack->addWidget(wrappingLine(QStringLiteral("Ask for a new one: ") + *m_inviter, MireloFont::regular13(),
                              &ChromeColors<QColor>::ink, m_content));
    stack->addWidget(wrappingLine(QStringLiteral("You can still review your own local folders."), MireloFont::regular12(),
                          &ChromeColors<QColor>::muted, m_content));
}

void JoinSheet::addButtons(QVBoxLayout *stack)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // The old button is about to be deleted, and the expired content has no successor for it, so
    // the pointer must not outlive this rebuild.
    m_decline = nullptr;
    if (m_shownExpired) {
        auto *close = new StyledButton(QStringLiteral("Close"), ButtonKind::primary, 28, m_content);
        connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
        row->addWidget(close, 0, Qt::AlignVCenter);
        m_default = close;
    } else {
        auto *decline = new StyledButton(QStringLiteral("Decline"), ButtonKind::secondary, 28, m_content);
        connect(decline, &QAbstractButton::clicked, this, [this] { answer(false); });
        auto *join = new StyledButton(QStringLiteral("Join ") + m_invitation.organizationName, ButtonKind::primary, 28,
                                      m_content);
        connect(join, &QAbstractButton::clicked, this, [this] { answer(true); });
        row->addWidget(decline, 0, Qt::AlignVCenter);
        row->addWidget(join, 0, Qt::AlignVCenter);
        m_decline = decline;
        m_default = join;
    }
    stack->addLayout(row);
}

void JoinSheet::setBusy(bool busy)
{
    m_busy = busy;
    // Without a decline button the sheet shows Close, which stays enabled so that the sheet can be
    // dismissed. Otherwise m_default is the join button, and both are switched together.
    if (m_decline) {
        m_decline->setEnabled(!busy);
        m_default->setEnabled(!busy);
    }
}

void JoinSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once per appearance; a window manager's own show (after a minimise) is no new appearance.
    if (!event->spontaneous())
        loadInviter();
}

// An absent name leaves the sheet as it is: the text says "A member", or keeps the name that an
// earlier appearance loaded.
QCoro::Task<> JoinSheet::loadInviter()
{
    const QPointer<JoinSheet> self(this);
    auto loading = m_account.workspaces().loadInviter(m_invitation);
    const std::optional<QString> inviter = co_await std::move(loading);
    if (!self || !inviter)
        co_return;
    m_inviter = inviter;
    rebuild();
}

// Sends the answer and closes the sheet on success. On failure the server's message goes into the
// rebuilt content, with the buttons enabled for another try.
QCoro::Task<> JoinSheet::answer(bool join)
{
    if (m_busy)
        co_return;
    const QPointer<JoinSheet> self(this);
    setBusy(true);
    AccountWorkspaces &workspaces = m_account.workspaces();
    auto answering = join ? workspaces.acceptInvitation(m_invitation) : workspaces.declineInvitation(m_invitation);
    const std::expected<void, ServerError> answered = co_await std::move(answering);
    if (!self)
        co_return;
    if (answered) {
        accept();
        setBusy(false);
        co_return;
    }
    m_error = answered.error().message;
    // Set before rebuild(), which ends with setBusy(m_busy) and would otherwise disable the new
    // buttons too.
    m_busy = false;
    rebuild();
}

// Rebuilding replaces child widgets, so a zero timer puts it off until painting is over. rebuild()
// updates m_shownExpired, which ends the mismatch and keeps later redraws from asking again. The
// timer is bound to the sheet and does not fire once that is deleted.
void JoinSheet::paintEvent(QPaintEvent *event)
{
    // An invitation that ran out while the sheet was open shows as expired from its next redraw on.
    if (m_invitation.isExpiredAt(m_account.now()) != m_shownExpired)
        QTimer::singleShot(0, this, &JoinSheet::rebuild);
    Sheet::paintEvent(event);
}

#include "moc_JoinSheet.cpp"
