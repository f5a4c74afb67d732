/*
 * Puts an invitation to the user and sends the answer to AccountStore. Join and Decline both run
 * answer(), which blocks a second answer, awaits the server and then either closes the sheet or
 * shows the error in it. "Not Now" only rejects the dialog and sends nothing.
 */
#include "navigation/JoinSheet.h"

#include "account/AccountStore.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPointer>

JoinSheet::JoinSheet(UserInvitation invitation, AccountStore &account, QWidget *parent)
    : Sheet(420, parent)
    , m_invitation(std::move(invitation))
    , m_account(account)
    , m_decline(new StyledButton(QStringLiteral("Decline"), ButtonKind::secondary))
    , m_errorLabel(new ThemedLabel({}, MireloFont::ui(12), &ChromeColors<QColor>::danger, true))
{
    setObjectName(QStringLiteral("joinSheet"));
    addTitle(QStringLiteral("Join %1").arg(m_invitation.organizationName));
    addText(QStringLiteral("You were invited to %1 as %2. Joining switches Mirelo to it.")
                .arg(m_invitation.organizationName, m_invitation.role),
            true);
    m_errorLabel->setObjectName(QStringLiteral("sheetError"));
    m_errorLabel->hide();
    stack()->addWidget(m_errorLabel);
    QHBoxLayout *row = addButtonRow();
    row->insertWidget(0, m_decline);
    connect(m_decline, &QAbstractButton::clicked, this, [this] { answer(false); });
    connect(addCancelButton(row, QStringLiteral("Not Now")), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(addDefaultButton(row, QStringLiteral("Join")), &QAbstractButton::clicked, this, [this] { answer(true); });
}

QCoro::Task<> JoinSheet::answer(bool join)
{
    // Drops a second answer while the first is still awaited; the busy flag is set before the
    // coroutine first suspends.
    if (m_busy)
        co_return;
    setBusy(true);
    const QPointer<JoinSheet> self(this);
    auto answering = join ? m_account.acceptInvitation(m_invitation) : m_account.declineInvitation(m_invitation);
    const std::expected<void, ServerError> answered = co_await std::move(answering);
    // The sheet may be destroyed during the wait, so no member may be touched before this check.
    if (!self)
        co_return;
    // Buttons come back before the result is read, so after a failure the user can try again
    // beside the message.
    setBusy(false);
    if (answered) {
        accept();
        co_return;
    }
    m_errorLabel->setText(answered.error().message);
    m_errorLabel->show();
}

void JoinSheet::setBusy(bool busy)
{
    m_busy = busy;
    m_decline->setEnabled(!busy);
    defaultButton()->setEnabled(!busy);
}
