// The operations that change invitations and members. Each is one request (invite: one per address) to
// the web JSON API; after a success the store loads the workspace again, so the pages show the server's
// state instead of editing their copy.
#include "members/MembersStore.h"

#include "account/AccountStore.h"

#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString authPrefix = QStringLiteral("api/auth");
const QString appPrefix = QStringLiteral("api/app");

// Maps the server's refusal code to the status that invite reports for one address. The text is
// compared exactly, and a code not listed here ends as the general error, so a new server code
// needs its own line before it gets its own status.
InviteStatus statusOfRefusal(const ServerError &error)
{
    const QString &code = error.code;
    if (code == QLatin1StringView("USER_IS_ALREADY_A_MEMBER_OF_THIS_ORGANIZATION"))
        return InviteStatus::member;
    if (code == QLatin1StringView("USER_IS_ALREADY_INVITED_TO_THIS_ORGANIZATION"))
        return InviteStatus::invited;
    // Two different codes give the same outcome, since for the person inviting both mean that a
    // limit was hit.
    if (code == QLatin1StringView("INVITATION_LIMIT_REACHED") || code == QLatin1StringView("429"))
        return InviteStatus::limit;
    if (code == QLatin1StringView("INVALID_EMAIL"))
        return InviteStatus::invalid;
    return InviteStatus::error;
}

// The sentence that changeRole shows for a refused request. Known codes get an explanation of what
// to do, and every other failure gets the last, general sentence instead of the server's own
// message.
QString roleRefusal(const ServerError &error)
{
    const QString &code = error.code;
    if (code == QLatin1StringView("YOU_ARE_NOT_ALLOWED_TO_UPDATE_THIS_MEMBER"))
        return QStringLiteral("You cannot change this person's role. Only the owner can change the owner's role.");
    if (code == QLatin1StringView("YOU_CANNOT_LEAVE_THE_ORGANIZATION_WITHOUT_AN_OWNER"))
        return QStringLiteral("A workspace needs an owner. Transfer ownership first.");
    if (code == QLatin1StringView("MEMBER_NOT_FOUND"))
        return QStringLiteral("This person is no longer a member of the workspace.");
    return QStringLiteral("Mirelo could not change the role. Try again.");
}

// The pieces between whitespace, "," and ";", lower-cased, each kept once where it first appears.
QStringList invitedAddresses(const QString &text)
{
    // The "+" takes a run of separators as one, so ", " between two addresses makes a single cut.
    // SkipEmptyParts then drops the empty pieces that leading or trailing separators leave.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QStringList addresses;
    QSet<QString> seen;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString address = piece.toLower();
        if (!seen.contains(address)) {
            seen.insert(address);
            addresses.append(address);
        }
    }
    return addresses;
}

bool wellFormed(const QString &address)
{
    static const QRegularExpression form(QStringLiteral("\\A[^@\\s]+@[^@\\s]+\\.[^@\\s]+\\z"));
    return form.match(address).hasMatch();
}

} // namespace

// Gives one outcome per distinct address, in the order of typing. The arguments are taken by value
// because the coroutine outlives the call that started it.
QCoro::Task<std::vector<InviteOutcome>> MembersStore::invite(QString text, WorkspaceRole role)
{
    std::vector<InviteOutcome> outcomes;
    // The store may be destroyed while a request is awaited. The pointer turns null then, so it is
    // tested after a wait before any member of the store is touched.
    const QPointer<MembersStore> self(this);
    // Invited from outside the members page (the account menu): the store may hold another workspace, or
    // none yet. The invitations go to the account's.
    if (!m_workspace || !signedInWith(m_workspace->id)) {
        auto loading = load();
        co_await std::move(loading);
        if (!self)
            co_return outcomes;
    }
    // The load reports no result of its own, so the same condition is tested again: it may have
    // failed, or the account may have moved on meanwhile.
    if (!m_workspace || !signedInWith(m_workspace->id))
        co_return outcomes;
    // Copied before the first request, because m_workspace can be replaced or emptied during the
    // waits below. Every invitation of this call thus names the same workspace.
    const QString workspace = m_workspace->id;
    for (const QString &address : invitedAddresses(text)) {
        // Tested before the store's lifetime, so a malformed address is reported as invalid even
        // when the store is gone. The well-formed ones that were not sent by then count as errors.
        if (!wellFormed(address)) {
            outcomes.push_back({address, InviteStatus::invalid});
            continue;
        }
        if (!self) {
            outcomes.push_back({address, InviteStatus::error});
            continue;
        }
        const QJsonObject body{{QStringLiteral("email"), address},
                               {QStringLiteral("role"), MemberRules::roleText(role)},
                               {QStringLiteral("organizationId"), workspace}};
        auto inviting = m_account.webRequest(QStringLiteral("organization/invite-member"), authPrefix, {}, body);
        const std::expected<WebBody, ServerError> answer = co_await std::move(inviting);
        // A refusal is recorded and the loop goes on, so one bad address does not hold back those
        // after it.
        outcomes.push_back({address, answer ? InviteStatus::sent : statusOfRefusal(answer.error())});
    }
    // One load serves the whole batch, and it runs whatever the outcomes were.
    if (self) {
        auto loading = load();
        co_await std::move(loading);
    }
    co_return outcomes;
}

// Sends the invitation again, reads the renewed one from the answer, cancels the earlier one if it
// is a different one, and loads the workspace.
QCoro::Task<std::pair<QString, QString>> MembersStore::resendInvitation(FullWorkspace::Invitation invitation)
{
    if (!m_workspace)
        co_return std::pair{QString(), invitation.id};
    // Any role text other than "admin" is sent as "member", so the request carries one of these
    // two words whatever the invitation held.
    const QJsonObject body{{QStringLiteral("email"), invitation.email},
                           {QStringLiteral("role"), invitation.role == QLatin1StringView("admin") ? QStringLiteral("admin")
                                                                                                   : QStringLiteral("member")},
                           {QStringLiteral("organizationId"), m_workspace->id},
                           {QStringLiteral("resend"), true}};
    const QPointer<MembersStore> self(this);
    auto sending = m_account.webRequest(QStringLiteral("organization/invite-member"), authPrefix, {}, body);
    const std::expected<WebBody, ServerError> answer = co_await std::move(sending);
    if (!answer)
        co_return std::pair{answer.error().message, invitation.id};
    // The answer's content matters here, unlike in the other operations: it holds the new expiry
    // date and the id that decides whether an earlier invitation is left over.
    const std::expected<FullWorkspace::Invitation, ServerError> renewed = MemberRules::decodeInvitation(answer->bytes);
    if (!renewed)
        co_return std::pair{renewed.error().message, invitation.id};
    const std::optional<QDateTime> expiry = MemberRules::readInternetDate(renewed->expiresAt);
    QString message = QStringLiteral("Sent again. It expires on ") + (expiry ? MemberRules::dayAndMonth(*expiry) : QString())
                      + u'.';
    if (!self)
        co_return std::pair{message, renewed->id};
    // With an unchanged id there is nothing left over, and cancelling would withdraw the
    // invitation that was just sent.
    if (renewed->id != invitation.id) {
        auto cancelling = m_account.webRequest(QStringLiteral("organization/cancel-invitation"), authPrefix, {},
                                               QJsonObject{{QStringLiteral("invitationId"), invitation.id}});
        const std::expected<WebBody, ServerError> cancelled = co_await std::move(cancelling);
        // The resend itself has succeeded, so only the message changes. The renewed id is still
        // returned, and the load below still runs to show both invitations as the server has them.
        if (!cancelled)
            message = QStringLiteral("Sent again, but Mirelo could not cancel the earlier invitation. Revoke it in the list.");
        if (!self)
            co_return std::pair{message, renewed->id};
    }
    auto loading = load();
    co_await std::move(loading);
    co_return std::pair{message, renewed->id};
}

// Needs no loaded workspace, since the invitation's id is all that is sent. A failure gives a
// fixed sentence, not the server's message.
QCoro::Task<std::expected<void, Error>> MembersStore::revokeInvitation(FullWorkspace::Invitation invitation)
{
    const QPointer<MembersStore> self(this);
    auto cancelling = m_account.webRequest(QStringLiteral("organization/cancel-invitation"), authPrefix, {},
                                           QJsonObject{{QStringLiteral("invitationId"), invitation.id}});
    const std::expected<WebBody, ServerError> answer = co_await std::move(cancelling);
    if (!answer)
        co_return std::unexpected(Error{QStringLiteral("Mirelo could not revoke the invitation. Try again.")});
    if (self) {
        auto loading = load();
        co_await std::move(loading);
    }
    co_return {};
}

// Sends the id of the membership, not that of the person (userId). The request, the error text and
// the load afterwards come from changeMembers.
QCoro::Task<std::expected<void, Error>> MembersStore::removeMember(FullWorkspace::Member member)
{
    auto removing = changeMembers(QStringLiteral("members/remove"), QJsonObject{{QStringLiteral("memberId"), member.id}});
    co_return co_await std::move(removing);
}

QCoro::Task<std::expected<void, Error>> MembersStore::transferOwnership(FullWorkspace::Member member, QString confirmation)
{
    // Closing the sheet as if the transfer had happened would hide that nothing was sent.
    if (!m_workspace)
        co_return std::unexpected(Error{QString::fromLatin1(MemberTexts::cannotFinish)});
    // Requests under this prefix name the workspace "workspaceId", while those under the other
    // prefix call it "organizationId". The two keys are not interchangeable.
    const QJsonObject body{{QStringLiteral("workspaceId"), m_workspace->id},
                           {QStringLiteral("memberId"), member.id},
                           {QStringLiteral("confirmation"), confirmation}};
    auto transferring = changeMembers(QStringLiteral("members/transfer"), body);
    co_return co_await std::move(transferring);
}

// The shared path of removeMember and transferOwnership. On a refusal the server's message is
// passed on unchanged and nothing is loaded, so the store keeps the state it had.
QCoro::Task<std::expected<void, Error>> MembersStore::changeMembers(QString path, QJsonObject body)
{
    const QPointer<MembersStore> self(this);
    auto changing = m_account.webRequest(path, appPrefix, {}, body);
    const std::expected<WebBody, ServerError> answer = co_await std::move(changing);
    if (!answer)
        co_return std::unexpected(Error{answer.error().message});
    // The change is already made on the server at this point. If the store is gone, only the load
    // is left out and the result is still a success.
    if (self) {
        auto loading = load();
        co_await std::move(loading);
    }
    co_return {};
}

// Asking for the owner role returns success without a request or a load, so a caller can't tell
// from the result that nothing changed.
QCoro::Task<std::expected<void, Error>> MembersStore::changeRole(FullWorkspace::Member member, WorkspaceRole role)
{
    // Ownership moves only through a transfer.
    if (role == WorkspaceRole::owner)
        co_return {};
    if (!m_workspace)
        co_return std::unexpected(Error{QString::fromLatin1(MemberTexts::cannotFinish)});
    const QJsonObject body{{QStringLiteral("memberId"), member.id},
                           {QStringLiteral("role"), MemberRules::roleText(role)},
                           {QStringLiteral("organizationId"), m_workspace->id}};
    const QPointer<MembersStore> self(this);
    auto changing = m_account.webRequest(QStringLiteral("organization/update-member-role"), authPrefix, {}, body);
    const std::expected<WebBody, ServerError> answer = co_await std::move(changing);
    // The refusal goes through roleRefusal, so the page shows one of its sentences rather than the
    // server's message.
    if (!answer)
        co_return std::unexpected(Error{roleRefusal(answer.error())});
    if (self) {
        auto loading = load();
        co_await std::move(loading);
    }
    co_return {};
}
