/*
 * Prepares the dialogs that change a membership: revoking an invitation, changing a role, removing
 * a member, transferring ownership and leaving. The simple ones are ConfirmRequest values whose
 * perform function calls the store when the user confirms. TransferSheet adds a choice and a typed
 * confirmation, which it shares with its perform function. LeaveSheet stacks a confirmation, a
 * "transfer first" panel and, on demand, a TransferSheet in one dialog. Requests can outlast the
 * stores, so they hold them through QPointers and test them before use.
 */
#include "members/views/MemberSheets.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "core/Error.h"
#include "members/MembersStore.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <expected>
#include <functional>

namespace {

// The caller chooses the fallback, because a running sentence needs words such as "the workspace"
// where no workspace is loaded.
QString workspaceName(const MembersStore &members, const QString &none)
{
    return members.workspace() ? members.workspace()->name : none;
}

// Spaces, tabs and the other space separators, but not line breaks.
QString trimmedHorizontally(const QString &text)
{
    const auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    // start and end bound a half-open range. Two spaces, "Acme" and one space give start 2 and end
    // 6, hence four characters from position 2. For blank text start meets end, the second loop
    // does not run and the result is empty. Spaces between words stay.
    while (start < end && horizontal(text.at(start)))
        ++start;
    while (end > start && horizontal(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// What a sheet does once the store it would ask is gone.
QCoro::Task<std::expected<void, Error>> nothingToDo()
{
    // An empty braced value is success, so the caller gets no error to display.
    co_return {};
}

} // namespace

namespace MemberSheets {

// Both the invitation and the callback are copied into the request, so the caller's objects need
// not survive until the user confirms. The callback may be empty.
ConfirmRequest revokeRequest(MembersStore &members, FullWorkspace::Invitation invitation,
                             std::function<void(const QString &id, bool busy)> busy)
{
    ConfirmRequest request;
    request.title = QStringLiteral("Revoke the invitation to %1?").arg(invitation.email);
    request.message = QStringLiteral("The link in the email stops working. You can invite the address again at any time.");
    request.confirm = QStringLiteral("Revoke");
    request.destructive = true;
    request.width = 460;
    const QPointer<MembersStore> store(&members);
    request.perform = [store, invitation, busy]() -> QCoro::Task<std::expected<void, Error>> {
        // The coroutine receives its data as parameters, which are copied into its frame. Captures
        // would live in the lambda object instead, and reading them after the co_await would fail
        // if the request had been destroyed in the meantime.
        return [](QPointer<MembersStore> store, FullWorkspace::Invitation invitation,
                  std::function<void(const QString &, bool)> busy) -> QCoro::Task<std::expected<void, Error>> {
            if (busy)
                busy(invitation.id, true);
            auto revoking = store ? store->revokeInvitation(invitation) : nothingToDo();
            std::expected<void, Error> result = co_await std::move(revoking);
            // The result is kept until the busy mark has been cleared, so the mark goes away after
            // a refusal as well as after a success.
            if (busy)
                busy(invitation.id, false);
            co_return result;
        }(store, invitation, busy);
    };
    return request;
}

ConfirmRequest roleChangeRequest(MembersStore &members, const FullWorkspace::Member &member)
{
    // Any role other than "admin" leads to a promotion, the owner's included. Callers therefore
    // must not offer this for the owner; MemberInspector's button checks for that.
    const bool toAdmin = member.role != QLatin1StringView("admin");
    const QString first = MemberRules::firstName(member.user.name);
    ConfirmRequest request;
    request.title = toAdmin ? QStringLiteral("Make %1 an administrator?").arg(member.user.name)
                            : QStringLiteral("Make %1 a member?").arg(member.user.name);
    // The message is the opening of a sentence that the list of changes completes. One list thus
    // serves both directions, "can then" for a promotion and "can then no longer" for the reverse.
    request.message = toAdmin ? QStringLiteral("%1 can then").arg(first) : QStringLiteral("%1 can then no longer").arg(first);
    request.changes = {QStringLiteral("Connect and disconnect GitHub, GitLab and Bitbucket"),
                       QStringLiteral("Invite members, and revoke invitations")};
    request.note = QStringLiteral("%1 still sees only the repositories that %2.").arg(first, members.linksPhrase(member));
    request.confirm = toAdmin ? QStringLiteral("Make Administrator") : QStringLiteral("Make Member");
    request.width = 460;
    const QPointer<MembersStore> store(&members);
    const WorkspaceRole role = toAdmin ? WorkspaceRole::admin : WorkspaceRole::member;
    // The direction and the member were fixed when the request was made, so a reload while the
    // sheet is open does not turn the action round. Nothing has to follow the call, so the store's
    // task is handed on directly, without a coroutine as in revokeRequest().
    request.perform = [store, member, role] {
        return store ? store->changeRole(member, role) : nothingToDo();
    };
    return request;
}

// Each link is named whatever its state. Two give "GitHub and GitLab"; a member without an entry
// or without links gives "the provider", which still fits the sentence in removeRequest().
QString providersOf(const MembersStore &members, const FullWorkspace::Member &member)
{
    QStringList names;
    for (const mirelo::v1::ProviderLink &link : members.links().value(member.userId))
        names.append(ConnectionLabels::provider(link.provider()));
    return names.isEmpty() ? QStringLiteral("the provider") : names.join(QStringLiteral(" and "));
}

ConfirmRequest removeRequest(MembersStore &members, const FullWorkspace::Member &member)
{
    const QString first = MemberRules::firstName(member.user.name);
    const QString workspace = workspaceName(members, QStringLiteral("the workspace"));
    const QString providers = providersOf(members, member);
    ConfirmRequest request;
    request.title = QStringLiteral("Remove %1 from %2?").arg(member.user.name, workspace);
    request.changes = {QStringLiteral("%1 can no longer open %2 reviews on any device").arg(first, workspace),
                       QStringLiteral("%1's Mirelo account stays. %1's other workspaces are not affected.").arg(first),
                       QStringLiteral("Folders and clones on %1's computer are not touched").arg(first)};
    // Each argument fills every occurrence of its placeholder, so the providers appear twice here.
    // Passing both in one call keeps a percent sign in a name from being taken for a placeholder.
    request.note = QStringLiteral("This does not change %1's access at %2. To remove that, change it at %2.").arg(first, providers);
    request.confirm = QStringLiteral("Remove %1").arg(first);
    request.destructive = true;
    request.width = 460;
    const QPointer<MembersStore> store(&members);
    request.perform = [store, member] {
        return store ? store->removeMember(member) : nothingToDo();
    };
    return request;
}

// Returns copies in the store's order, so a caller's list remains valid when the store reloads. An
// empty result means that nobody can receive ownership, and TransferSheet then shows an
// explanation in place of its form.
std::vector<FullWorkspace::Member> transferCandidates(const MembersStore &members)
{
    std::vector<FullWorkspace::Member> candidates;
    for (const FullWorkspace::Member &member : members.members()) {
        if (member.role == QLatin1StringView("admin"))
            candidates.push_back(member);
    }
    return candidates;
}

} // namespace MemberSheets

// Delegates so that the choice, the typed text and the content widget exist before the base class
// is built. ConfirmSheet needs the finished request, and the sheet's own members are initialised
// only after it. Without candidates the content is null.
TransferSheet::TransferSheet(MembersStore &members, std::optional<FullWorkspace::Member> target, QWidget *parent)
    : TransferSheet(members, std::move(target), std::make_shared<Choice>(), std::make_shared<QString>(),
                    MemberSheets::transferCandidates(members).empty() ? nullptr : new QWidget, parent)
{
}

// The lambda runs at once, while the base is being initialised. It copies the shared pointers into
// perform before they are moved into the members, so the sheet and its action see the same choice
// and text.
TransferSheet::TransferSheet(MembersStore &members, std::optional<FullWorkspace::Member> target,
                             std::shared_ptr<Choice> chosen, std::shared_ptr<QString> typed, QWidget *content, QWidget *parent)
    : ConfirmSheet(
          [&] {
              const std::vector<FullWorkspace::Member> candidates = MemberSheets::transferCandidates(members);
              const QString workspace = workspaceName(members, QString());
              ConfirmRequest request;
              request.title = QStringLiteral("Transfer ownership of %1").arg(workspace);
              if (candidates.empty())
                  request.message = QStringLiteral("Only an administrator can receive ownership. Make someone an administrator first.");
              request.confirm = QStringLiteral("Transfer");
              request.destructive = true;
              // The button starts disabled; updateConfirm(), called last in the constructor, sets
              // its real state.
              request.confirmDisabled = true;
              request.width = 440;
              request.content = content;
              const QPointer<MembersStore> store(&members);
              request.perform = [store, chosen, typed]() -> QCoro::Task<std::expected<void, Error>> {
                  if (!store)
                      return nothingToDo();
                  // The choice is looked up again at the moment of confirming. The store thus gets
                  // the current record, and someone who has lost the administrator role since is
                  // no longer found and receives nothing.
                  for (const FullWorkspace::Member &candidate : MemberSheets::transferCandidates(*store)) {
                      if (chosen->value && candidate.id == *chosen->value) {
                          return store->transferOwnership(candidate, *typed);
                      }
                  }
                  return nothingToDo();
              };
              return request;
          }(),
          parent)
    , m_members(members)
    , m_chosen(std::move(chosen))
    , m_typed(std::move(typed))
{
    setObjectName(QStringLiteral("transferSheet"));
    const std::vector<FullWorkspace::Member> candidates = MemberSheets::transferCandidates(members);
    // A given target wins, and a sole administrator is taken without asking. With two or more and
    // no target nothing is selected, so the user has to pick.
    if (target)
        m_chosen->value = target->id;
    else if (candidates.size() == 1)
        m_chosen->value = candidates.front().id;
    if (content) {
        const QString workspace = workspaceName(members, QString());
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new ThemedLabel(QStringLiteral("New owner"), MireloFont::ui(12, QFont::DemiBold), &ChromeColors<QColor>::ink2, false));
        m_group = new QButtonGroup(content);
        for (const FullWorkspace::Member &candidate : candidates) {
            auto *option = new QRadioButton(QStringLiteral("%1 · Administrator").arg(candidate.user.name));
            option->setObjectName(QStringLiteral("candidate-") + candidate.id);
            // An empty choice equals no id, so every option then starts unchecked. This runs
            // before the signal is connected, so the initial state does not pass through choose().
            option->setChecked(m_chosen->value == candidate.id);
            m_group->addButton(option);
            column->addWidget(option);
            // Switching options emits toggled twice, once for the option going off and once for
            // the one coming on; only the latter may set the choice. The id is captured by value
            // because the list of candidates ends with the constructor.
            connect(option, &QRadioButton::toggled, this, [this, id = candidate.id](bool on) {
                if (on)
                    choose(id);
            });
        }
        column->addWidget(new ThemedLabel(QStringLiteral("You become an administrator."), MireloFont::ui(13), &ChromeColors<QColor>::ink, true));
        column->addWidget(new ThemedLabel(QStringLiteral("Type %1 to confirm").arg(workspace), MireloFont::ui(12), &ChromeColors<QColor>::ink2, true));
        m_field = new QLineEdit;
        m_field->setObjectName(QStringLiteral("transferConfirmation"));
        m_field->setPlaceholderText(workspace);
        column->addWidget(m_field);
        connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
            *m_typed = text;
            updateConfirm();
        });
    }
    // A reload can take the role from the chosen person or rename the workspace, and either
    // affects whether the button may be enabled.
    connect(&members, &MembersStore::workspaceChanged, this, &TransferSheet::updateConfirm);
    updateConfirm();
}

void TransferSheet::choose(const QString &memberId)
{
    m_chosen->value = memberId;
    updateConfirm();
}

void TransferSheet::updateConfirm()
{
    // The chosen administrator must still be one: a reload may have made them a member meanwhile.
    bool candidate = false;
    for (const FullWorkspace::Member &member : MemberSheets::transferCandidates(m_members))
        candidate = candidate || (m_chosen->value && member.id == *m_chosen->value);
    const QString workspace = workspaceName(m_members, QString());
    // Surrounding blanks are forgiven, but case is not: for a workspace called "Acme", "Acme"
    // followed by a space passes and "acme" does not.
    setConfirmDisabled(!candidate || trimmedHorizontally(*m_typed) != workspace);
}

// Builds the confirmation and the "transfer first" panel up front and lets showFace() pick one.
// The transfer page is created only when asked for.
LeaveSheet::LeaveSheet(MembersStore &members, QWidget *parent)
    : QDialog(parent)
    , m_members(members)
{
    setObjectName(QStringLiteral("leaveSheet"));
    setModal(true);
    const QString workspace = workspaceName(members, QStringLiteral("the workspace"));
    auto *stack = new QStackedLayout(this);

    ConfirmRequest request;
    request.title = QStringLiteral("Leave %1?").arg(workspace);
    request.message = QStringLiteral("You can no longer open %1 reviews on any device. To come back, you need a new invitation.").arg(workspace);
    request.stays = {QStringLiteral("Your Mirelo account and your other workspaces"),
                     QStringLiteral("Your folders and clones on your computer"),
                     QStringLiteral("Your access at the provider, which Mirelo does not control")};
    request.confirm = QStringLiteral("Leave");
    request.destructive = true;
    request.width = 460;
    const QPointer<LeaveSheet> self(this);
    const QPointer<AccountStore> account(&members.account());
    request.perform = [self, account]() -> QCoro::Task<std::expected<void, Error>> {
        // As in revokeRequest(), the pointers go in as parameters so that they live in the
        // coroutine's frame. The account is needed only before the wait; the sheet is touched only
        // after it and may have been closed by then, hence the test of self.
        return [](QPointer<LeaveSheet> self, QPointer<AccountStore> account) -> QCoro::Task<std::expected<void, Error>> {
            if (!account)
                co_return {};
            auto leaving = account->workspaces().leaveWorkspace();
            const std::expected<void, ServerError> left = co_await std::move(leaving);
            if (left)
                co_return {};
            // The server may know of the ownership before the local store does. The flag then
            // brings up the panel, and the error is still returned so that the refused request
            // does not count as having left.
            if (left.error().code == QLatin1StringView("owner_must_transfer")) {
                if (self) {
                    self->m_ownerMustTransfer = true;
                    self->showFace();
                }
                co_return std::unexpected(Error{QStringLiteral("You are the only owner. Transfer ownership first.")});
            }
            co_return std::unexpected(Error{left.error().message});
        }(self, account);
    };
    m_confirm = new ConfirmSheet(std::move(request));
    // A dialog is a window of its own by default. This flag makes it an ordinary child that can be
    // a page of the stack.
    m_confirm->setWindowFlags(Qt::Widget);
    stack->addWidget(m_confirm);
    // The embedded dialog closes only itself, so both outcomes are passed on to close the sheet
    // around it.
    connect(m_confirm, &QDialog::accepted, this, &QDialog::accept);
    connect(m_confirm, &QDialog::rejected, this, &QDialog::reject);

    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("transferFirst"));
    auto *panelContent = new QWidget;
    auto *column = new QVBoxLayout(panelContent);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(8);
    column->addWidget(new ThemedLabel(QStringLiteral("Transfer ownership first"), MireloFont::ui(15, QFont::DemiBold), &ChromeColors<QColor>::ink, false));
    column->addWidget(new ThemedLabel(
        QStringLiteral("You are the only owner of %1. Before you leave, choose an administrator to become the owner.").arg(workspace),
        MireloFont::ui(13), &ChromeColors<QColor>::ink, true));
    column->addWidget(new ThemedLabel(QStringLiteral("The owner holds billing and can delete the workspace."), MireloFont::ui(12),
                                      &ChromeColors<QColor>::muted, true));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28);
    auto *transfer = new StyledButton(QStringLiteral("Transfer Ownership…"), ButtonKind::primary, 28);
    transfer->setObjectName(QStringLiteral("transferOwnership"));
    buttons->addWidget(cancel);
    buttons->addWidget(transfer);
    column->addLayout(buttons);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(new SheetFrame(460, panelContent));
    stack->addWidget(m_panel);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(transfer, &QAbstractButton::clicked, this, &LeaveSheet::startTransfer);

    connect(&members, &MembersStore::workspaceChanged, this, &LeaveSheet::showFace);
    showFace();
}

// The server's refusal outranks the store's copy of the role, and the flag stays set for the life
// of the sheet. While the current user is unknown, the ordinary confirmation is shown.
bool LeaveSheet::showsTransferFirst() const
{
    if (m_ownerMustTransfer)
        return true;
    const std::optional<FullWorkspace::Member> me = m_members.me();
    return me && me->role == QLatin1StringView("owner");
}

void LeaveSheet::showFace()
{
    // Once the transfer page is up it must stay: a workspace reload during the transfer also
    // arrives here and would otherwise switch back to one of the first two pages.
    if (m_transfer)
        return;
    // The cast relies on the constructor having installed a QStackedLayout as this dialog's
    // layout.
    static_cast<QStackedLayout *>(layout())->setCurrentWidget(showsTransferFirst() ? m_panel : static_cast<QWidget *>(m_confirm));
}

void LeaveSheet::startTransfer()
{
    // A second request must not put another transfer page on top of the first.
    if (m_transfer)
        return;
    // The transfer takes the panel's place in this sheet, so that only its own frame is drawn, never the
    // panel's round it.
    m_transfer = new TransferSheet(m_members, std::nullopt);
    // Must be set before the page joins the stack, for the same reason as with the confirmation:
    // it is to be a child, not a window.
    m_transfer->setWindowFlags(Qt::Widget);
    auto *stack = static_cast<QStackedLayout *>(layout());
    stack->addWidget(m_transfer);
    stack->setCurrentWidget(m_transfer);
    m_transfer->setFocus(Qt::OtherFocusReason);
    // However the transfer ends, the user is still a member afterwards: leaving takes another step.
    connect(m_transfer, &QDialog::finished, this, [this] { reject(); });
}

#include "moc_MemberSheets.cpp"
