/*
 * Turns state held by the account and navigation stores into sheets over the window. AccountSheets
 * listens to the stores' signals, and each follow method re-reads its field, opens a sheet when
 * the field is raised and none is visible, and closes it when the field is cleared. The buttons of
 * the sheets defined here mostly write back to the store, and the resulting signal closes the
 * sheet. Sheets are held by QPointer and delete themselves on closing, so a pointer may be null or
 * point to a hidden sheet awaiting deletion.
 */
#include "navigation/AccountSheets.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "navigation/ReviewNotFoundSheet.h"
#include "shell/AppNavigation.h"
#include "shell/WindowServices.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "account/views/SignInViews.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// The recorded name serves while no notice has arrived; once one is there, its name wins even if
// the two differ.
QString removedWorkspaceName(const std::optional<MembershipNotice> &notice, const std::optional<QString> &removedFrom)
{
    if (notice)
        return notice->workspaceName;
    return removedFrom.value_or(QStringLiteral("the workspace"));
}

// Without an actor's name, a "removed" notice for "Design" reads "The owner or an administrator
// removed you from Design. Its reviews are closed on this computer." A missing notice or any other
// reason leaves just the last sentence.
QString removedExplanation(const std::optional<MembershipNotice> &notice, const QString &workspaceName)
{
    const QString closed = QStringLiteral("Its reviews are closed on this computer.");
    if (!notice)
        return closed;
    if (notice->reason == QLatin1String("removed"))
        return notice->actorName.value_or(QStringLiteral("The owner or an administrator")) +
               QStringLiteral(" removed you from ") + workspaceName + QStringLiteral(". ") + closed;
    if (notice->reason == QLatin1String("deleted"))
        return notice->actorName.value_or(QStringLiteral("The owner")) + QStringLiteral(" deleted ") + workspaceName +
               QStringLiteral(". ") + closed;
    return closed;
}

// The title and explanation are created empty in the initialiser list, in the order the members
// are declared, which also puts them into the sheet in that order. The closing call to follow()
// fills them.
RemovedSheet::RemovedSheet(AccountStore &account, QWidget *parent)
    : Sheet(420, parent)
    , m_account(account)
    , m_title(addTitle({}))
    , m_explanation(addText({}, true))
    , m_spinner(new BusySpinner)
{
    setObjectName(QStringLiteral("removedSheet"));
    auto *stays = new QVBoxLayout;
    stays->setSpacing(6);
    stays->addWidget(new ThemedLabel(QStringLiteral("What stays"), MireloFont::ui(12, QFont::DemiBold),
                                     &ChromeColors<QColor>::ink, false));
    for (const QString &entry : {QStringLiteral("Your Mirelo account and your other workspaces"),
                                 QStringLiteral("Your folders and clones on this computer"),
                                 QStringLiteral("Your access at GitHub, GitLab and Bitbucket, which Mirelo does not "
                                                "control")}) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        // Aligned to the top so that the dash stays beside the first line when the entry wraps.
        line->addWidget(new ThemedLabel(QStringLiteral("—"), MireloFont::ui(13), &ChromeColors<QColor>::ink2, false), 0,
                        Qt::AlignTop);
        line->addWidget(new ThemedLabel(entry, MireloFont::ui(13), &ChromeColors<QColor>::ink, true), 1);
        stays->addLayout(line);
    }
    stack()->addLayout(stays);
    QHBoxLayout *row = addButtonRow();
    row->addWidget(m_spinner);
    connect(addDefaultButton(row, QStringLiteral("OK")), &QAbstractButton::clicked, this, [this] { markSeen(); });
    connect(&m_account.notices(), &AccountNotices::noticeChanged, this, &RemovedSheet::follow);
    connect(&m_account.notices(), &AccountNotices::removedFromChanged, this, &RemovedSheet::follow);
    follow();
}

QString RemovedSheet::titleText() const
{
    return m_title->text();
}

QString RemovedSheet::explanationText() const
{
    return m_explanation->text();
}

// "OK" is the way out for the user, as reject() does nothing here. Closing is left to
// AccountSheets::followRemoval(), which acts once both the notice and the recorded removal are
// gone.
QCoro::Task<> RemovedSheet::markSeen()
{
    // A second call during the request ends here, so the notice is not marked twice at the same
    // time.
    if (m_busy)
        co_return;
    m_busy = true;
    follow();
    const QPointer<RemovedSheet> self(this);
    auto marking = m_account.notices().markNoticeSeen();
    co_await std::move(marking);
    // Marking the notice can clear the store's fields, which closes and deletes this sheet during
    // the wait. If it still exists, the button is enabled again so that the user can repeat the
    // step.
    if (!self)
        co_return;
    m_busy = false;
    follow();
}

// Runs for either signal and after each change of m_busy, and derives everything shown from the
// current state. The title can thus change from the recorded name to the notice's while the sheet
// is open.
void RemovedSheet::follow()
{
    const QString name = removedWorkspaceName(m_account.notices().notice(), m_account.notices().removedFrom());
    m_title->setText(QStringLiteral("You no longer belong to ") + name);
    m_explanation->setText(removedExplanation(m_account.notices().notice(), name));
    m_spinner->setVisible(m_busy);
    defaultButton()->setEnabled(!m_busy);
    // The new lines may wrap differently: the sheet takes their height now, not at the next layout pass.
    layout()->activate();
}

// The whole question, buttons included, sits in one child widget, so signIn() can hide it in one
// step and put the sign-in panel in its place.
SessionExpiredSheet::SessionExpiredSheet(AccountStore &account, QWidget *parent)
    : Sheet(440, parent)
    , m_account(account)
    , m_question(new QWidget)
{
    setObjectName(QStringLiteral("sessionExpiredSheet"));
    auto *question = new QVBoxLayout(m_question);
    question->setContentsMargins(0, 0, 0, 0);
    question->setSpacing(12);
    auto *title = new ThemedLabel(QStringLiteral("Session expired"), MireloFont::ui(15, QFont::DemiBold),
                                  &ChromeColors<QColor>::ink, true);
    title->setObjectName(QStringLiteral("sheetTitle"));
    question->addWidget(title);
    question->addWidget(new ThemedLabel(
        QStringLiteral("Your Mirelo session ended, for example after a password reset or a sign-out on the web. "
                       "Sign in again to continue. Your open reviews stay where they are."),
        MireloFont::ui(13), &ChromeColors<QColor>::ink2, true));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *notNow = new StyledButton(QStringLiteral("Not Now"), ButtonKind::secondary);
    auto *signInButton = new StyledButton(QStringLiteral("Sign In…"), ButtonKind::primary);
    row->addWidget(notNow);
    row->addWidget(signInButton);
    question->addLayout(row);
    stack()->addWidget(m_question);
    setKeyButtons(signInButton, notNow);
    connect(notNow, &QAbstractButton::clicked, this, &SessionExpiredSheet::reject);
    connect(signInButton, &QAbstractButton::clicked, this, &SessionExpiredSheet::signIn);
}

// "Not Now", Escape and the panel's callback all end here. The store's flag must be cleared as
// well as the sheet closed: while it stays set, the next followSessionExpired() would open a new
// sheet.
void SessionExpiredSheet::reject()
{
    m_account.signInFlow().dismissSessionExpired();
    done(QDialog::Rejected);
}

// The panel is built and shown before the flow starts, so it is already in place when the flow
// begins to report.
void SessionExpiredSheet::signIn()
{
    m_signingIn = true;
    m_question->hide();
    // Return belongs to the panel from here on; Escape still leaves as "Not Now" does.
    setKeyButtons(nullptr, cancelButton());
    auto *panel = new SignInPanel(m_account, [this] { reject(); });
    stack()->addWidget(panel);
    // A child added to a shown sheet would appear only at the next turn of the event loop.
    panel->show();
    m_account.signInFlow().signIn(false);
}

// Escape is turned off, so the notice leaves through "OK", which runs reject(), or when the limit
// is cleared elsewhere.
LimitNotice::LimitNotice(AppNavigation &navigation, QWidget *parent)
    : Sheet(420, parent)
    , m_navigation(navigation)
{
    setObjectName(QStringLiteral("limitNotice"));
    setEscapeRejects(false);
    stack()->setSpacing(10);
    addTitle(QStringLiteral("The review cannot start yet"));
    m_message = addText({});
    m_message->setObjectName(QStringLiteral("limitMessage"));
    addText(QStringLiteral("Your folder and your comparison stay selected. Nothing was sent."), true);
    connect(addDefaultButton(addButtonRow(), QStringLiteral("OK")), &QAbstractButton::clicked, this,
            &LimitNotice::reject);
    // A second refusal while the notice is up says its own words in the same notice.
    connect(&m_navigation, &AppNavigation::limitReachedChanged, this, &LimitNotice::follow);
    follow();
}

QString LimitNotice::message() const
{
    return m_message->text();
}

// When the limit is cleared the text becomes empty; AccountSheets::followLimit() closes the notice
// on the same signal.
void LimitNotice::follow()
{
    m_message->setText(m_navigation.limitReached().value_or(QString()));
    layout()->activate();
}

// Clearing the field keeps followLimit() from raising the notice again. The result is Accepted
// although the method is reject(), because "OK" is an acknowledgement and not a refusal.
void LimitNotice::reject()
{
    m_navigation.setLimitReached(std::nullopt);
    done(QDialog::Accepted);
}

namespace {

// Nobody signed in and an account without a workspace both give an empty value, so moving between
// these two does not count as a change of workspace.
std::optional<QString> signedInWorkspace(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn ? signedIn->workspaceID : std::nullopt;
}

} // namespace

// The recorded removal and the workspace are taken as the starting values to compare with, so a
// removal already recorded at this point shows its sheet without running removalRecorded(). The
// window is the parent and so deletes this object with itself.
AccountSheets::AccountSheets(AccountStore &account, AppNavigation &navigation, const WindowServices &services,
                             QWidget *window)
    : QObject(window)
    , m_account(account)
    , m_navigation(navigation)
    , m_services(services)
    , m_window(window)
    , m_removedFrom(account.notices().removedFrom())
    , m_workspaceID(signedInWorkspace(account))
{
    connect(&m_account, &AccountStore::stateChanged, this, &AccountSheets::followWorkspace);
    connect(&m_account.notices(), &AccountNotices::removedFromChanged, this, &AccountSheets::followRemoval);
    connect(&m_account.notices(), &AccountNotices::noticeChanged, this, &AccountSheets::followRemoval);
    AccountSignIn &signIn = m_account.signInFlow();
    // Qt calls slots in the order they were connected, so the expired sheet is handled before the
    // sign-in sheet: when a session ends it opens first, and when the flag clears it closes before
    // the sign-in sheet may return.
    connect(&signIn, &AccountSignIn::sessionExpiredChanged, this, &AccountSheets::followSessionExpired);
    connect(&signIn, &AccountSignIn::sessionExpiredChanged, this, &AccountSheets::followSignIn);
    connect(&signIn, &AccountSignIn::signInPresentedChanged, this, &AccountSheets::followSignIn);
    connect(&m_navigation, &AppNavigation::reviewNotFoundChanged, this, &AccountSheets::followReviewNotFound);
    connect(&m_navigation, &AppNavigation::limitReachedChanged, this, &AccountSheets::followLimit);
    // What is already raised when the window comes up shows; only later changes start the reactions.
    followRemoval();
    followSessionExpired();
    followSignIn();
    followReviewNotFound();
    followLimit();
}

void AccountSheets::followRemoval()
{
    // The new value is stored before the reaction runs. Should loading the notices signal at once
    // and lead back here, the values are already equal and the reaction does not repeat.
    if (m_account.notices().removedFrom() != m_removedFrom) {
        m_removedFrom = m_account.notices().removedFrom();
        if (m_removedFrom)
            removalRecorded();
    }
    const bool raised = m_account.notices().removedFrom() || m_account.notices().notice();
    // A closed sheet lives on until its deferred deletion, so the pointer alone does not show that
    // one is on screen. While a visible sheet exists nothing is opened; that sheet updates its own
    // texts.
    if (raised && !(m_removed && m_removed->isVisible())) {
        m_removed = new RemovedSheet(m_account, m_window);
        m_removed->setAttribute(Qt::WA_DeleteOnClose);
        m_removed->open();
    } else if (!raised && m_removed) {
        // done() and not reject(), which RemovedSheet overrides to do nothing.
        m_removed->done(QDialog::Accepted);
    }
}

void AccountSheets::followWorkspace()
{
    // stateChanged is not limited to workspace changes, so the comparison filters out the rest.
    // Signing out of a workspace counts as a change, from its ID to an empty value.
    const std::optional<QString> workspaceID = signedInWorkspace(m_account);
    if (workspaceID == m_workspaceID)
        return;
    m_workspaceID = workspaceID;
    // A review waiting for a code host to be linked belongs to the workspace it was asked in.
    if (AppStore *store = m_navigation.store())
        store->reviewStore().setReviewAfterLink(std::nullopt);
}

void AccountSheets::removalRecorded()
{
    if (m_services.closeServerReviews)
        m_services.closeServerReviews();
    m_account.notices().loadNotices();
}

void AccountSheets::followSessionExpired()
{
    if (m_account.signInFlow().sessionExpired() && !(m_expired && m_expired->isVisible())) {
        m_expired = new SessionExpiredSheet(m_account, m_window);
        m_expired->setAttribute(Qt::WA_DeleteOnClose);
        m_expired->open();
    } else if (!m_account.signInFlow().sessionExpired() && m_expired) {
        // done() closes the sheet without passing through its reject(), which would write to the
        // sign-in flow again.
        m_expired->done(QDialog::Accepted);
    }
}

void AccountSheets::followSignIn()
{
    // With a sign-in presented and the session expired, this is false: SessionExpiredSheet has its
    // own sign-in panel, and two sheets would compete. When the expiry clears and the presentation
    // remains, it turns true and the sheet opens.
    const bool raised = m_account.signInFlow().signInPresented() && !m_account.signInFlow().sessionExpired();
    if (raised && !(m_signIn && m_signIn->isVisible())) {
        m_signIn = new SignInSheet(m_account, m_window);
        m_signIn->setObjectName(QStringLiteral("signInSheet"));
        m_signIn->setAttribute(Qt::WA_DeleteOnClose);
        m_signIn->setWindowModality(Qt::WindowModal);
        m_signIn->open();
    } else if (!raised && m_signIn) {
        // Closed without writing to the store: an ended session only holds the sheet back, and it
        // comes again once that sheet has gone while the presentation still stands.
        m_signIn->done(QDialog::Accepted);
    }
}

void AccountSheets::followReviewNotFound()
{
    const std::optional<ReviewNotFound> &missing = m_navigation.reviewNotFound();
    // Another missing review replaces the one on screen: the sheet is made for one item.
    if (m_notFound && (!missing || m_notFound->missing() != *missing)) {
        // A visible sheet is deleted through its closing; one already hidden is scheduled for
        // deletion directly.
        if (m_notFound->isVisible())
            m_notFound->done(QDialog::Accepted);
        else
            m_notFound->deleteLater();
        // Deletion is deferred, so the QPointer would still be set below and keep the sheet for
        // the new item from opening.
        m_notFound = nullptr;
    }
    if (missing && !m_notFound) {
        m_notFound = new ReviewNotFoundSheet(m_navigation, m_services.codeHosts, *missing, m_window);
        m_notFound->setAttribute(Qt::WA_DeleteOnClose);
        m_notFound->open();
    }
}

void AccountSheets::followLimit()
{
    const bool raised = m_navigation.limitReached().has_value();
    // A changed message with the notice already visible opens nothing here; LimitNotice::follow()
    // puts the new words in.
    if (raised && !(m_limit && m_limit->isVisible())) {
        m_limit = new LimitNotice(m_navigation, m_window);
        m_limit->setAttribute(Qt::WA_DeleteOnClose);
        m_limit->open();
    } else if (!raised && m_limit) {
        m_limit->done(QDialog::Accepted);
    }
}

#include "moc_AccountSheets.cpp"
