// The members' side of the fake web API: what the members page and its sheets read and change.
#include "support/FakeWebApi.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Takes an object directly, so the routes here can pass a braced list of fields.
HttpResponse answerJson(const QJsonObject &object, int status = 200)
{
    return HttpResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

// The server names a refusal by an upper-case code in "code", as its organization routes do.
HttpResponse refusal(int status, const char *code, const char *message)
{
    // The key is "code" here, while failure() on the other routes writes "error"; a client has to
    // read the one its route uses.
    return answerJson({{QStringLiteral("code"), QString::fromLatin1(code)}, {QStringLiteral("message"), QString::fromUtf8(message)}},
                      status);
}

// Every member gets the same joining time, which keeps answers equal from one run to the next.
const QString memberSince = QStringLiteral("2026-03-04T09:30:00.000Z");

// An invitation, new or renewed, lasts a week from when it was sent.
QString expiryOfNewInvitation()
{
    // The time is in UTC with milliseconds, the same form as the fixed joining time above.
    return QDateTime::currentDateTimeUtc().addDays(7).toString(Qt::ISODateWithMs);
}

} // namespace

// The id is computed from the address, so nothing has to be stored and tests can work it out
// themselves. The JWT's subject is the bare address, not this id.
QString FakeWebApi::userIdOf(const QString &email)
{
    return QStringLiteral("user-") + email;
}

// The workspace is part of the id, so one person has a different membership id in each: "ann" in
// ws-1 is member-ws-1-ann. Passing both values in one arg() call keeps a percent sign in the first
// from being taken for a placeholder.
QString FakeWebApi::memberIdOf(const QString &workspaceID, const QString &email)
{
    return QStringLiteral("member-%1-%2").arg(workspaceID, email);
}

// For someone who already belongs, this only replaces the role. An unknown workspace is ignored.
void FakeWebApi::addMember(const QString &workspaceID, const QString &email, const QString &role)
{
    if (WorkspaceRecord *record = workspace(workspaceID)) {
        // Both entries are needed: members decides who belongs, and roles what they may do.
        record->members.insert(email);
        record->roles.insert(email, role);
        // As with a workspace made with its members, a person's first workspace is the active one.
        if (!m_active.contains(email))
            m_active.insert(email, workspaceID);
    }
}

// Joins the lookup and the membership check, so null means an unknown workspace or a person
// outside it. The pointer holds only until the list of workspaces changes.
const FakeWebApi::WorkspaceRecord *FakeWebApi::memberOf(const QString &email, const QString &workspaceID) const
{
    for (const WorkspaceRecord &record : m_workspaces) {
        if (record.id == workspaceID && record.members.contains(email))
            return &record;
    }
    return nullptr;
}

// The checks run in a fixed order: the caller's membership, the simulated rate limit, the form of
// the address, existing members, and pending invitations. A name part ending in "+busy" therefore
// gets 429 even when the address is otherwise malformed, but only from a caller who is a member.
HttpResponse FakeWebApi::inviteMember(const QString &email, const QJsonObject &body)
{
    const QString id = body.value(QLatin1StringView("organizationId")).toString();
    const QString invited = body.value(QLatin1StringView("email")).toString();
    const bool resend = body.value(QLatin1StringView("resend")).toBool();
    if (!isMember(id, email))
        return failure403();
    // As a rate limiter in front of the server answers: a bare status, no code.
    if (invited.section(u'@', 0, 0).endsWith(QLatin1StringView("+busy")))
        return answerJson({{QStringLiteral("message"), QStringLiteral("Too many requests. Try again later.")}}, 429);
    // This asks only for an @ with something on both sides: "a@b" passes, "a@" and "@b" do not.
    if (!invited.contains(u'@') || invited.startsWith(u'@') || invited.endsWith(u'@'))
        return refusal(400, "INVALID_EMAIL", "Enter a valid e-mail address.");
    // Case is ignored, so the same address in capitals counts as the same person. The lookup
    // cannot be null here, as isMember() has just found the workspace.
    for (const QString &member : workspace(id)->members) {
        if (member.compare(invited, Qt::CaseInsensitive) == 0)
            return refusal(400, "USER_IS_ALREADY_A_MEMBER_OF_THIS_ORGANIZATION", "This person is already a member.");
    }
    // A missing role, or one that is not a string, becomes "member".
    const QString role = body.value(QLatin1StringView("role")).toString(QStringLiteral("member"));
    for (Invitation &pending : m_invitations) {
        if (pending.workspaceID != id || pending.email.compare(invited, Qt::CaseInsensitive) != 0)
            continue;
        // A pending invitation blocks a second one unless the caller asks to resend it.
        if (!resend)
            return refusal(400, "USER_IS_ALREADY_INVITED_TO_THIS_ORGANIZATION", "This person is already invited.");
        // Tests choose between two server behaviours: renewing in place under the same id, or
        // issuing a second invitation under a new one.
        if (renewalKeepsId) {
            pending.role = role;
            pending.expiresAt = expiryOfNewInvitation();
            return answerJson(invitationJson(pending));
        }
        // A new invitation beside the old one, which stays valid until the person who resent it cancels it.
        Invitation renewed = pending;
        // If inv-3 is pending and the counter stands at 5, the renewal becomes inv-6 and both are
        // held.
        renewed.id = QStringLiteral("inv-%1").arg(++m_serial);
        renewed.role = role;
        renewed.expiresAt = expiryOfNewInvitation();
        // Appending may move the list and leave pending and the loop invalid, so the function
        // returns without touching either again.
        m_invitations.append(renewed);
        return answerJson(invitationJson(renewed));
    }
    // An inviter never added through addPerson() is named by the address.
    const Person inviter = m_people.value(email, Person{email, email});
    Invitation invitation{QStringLiteral("inv-%1").arg(++m_serial), id, invited, role, expiryOfNewInvitation(), inviter};
    // A renewal of an invitation the server no longer holds issues a new one beside nothing to cancel.
    m_invitations.append(invitation);
    return answerJson(invitationJson(invitation));
}

// The status can be fixed because accepted, rejected and cancelled invitations are removed from
// the list; whatever is still held is pending.
QJsonObject FakeWebApi::invitationJson(const Invitation &invitation) const
{
    return {{QStringLiteral("id"), invitation.id},
            {QStringLiteral("email"), invitation.email},
            {QStringLiteral("role"), invitation.role},
            {QStringLiteral("status"), QStringLiteral("pending")},
            {QStringLiteral("expiresAt"), invitation.expiresAt},
            {QStringLiteral("inviterId"), userIdOf(invitation.inviter.email)}};
}

// Shared by the member routes for callers outside the workspace. Its code is in lower case, unlike
// most refusals here.
HttpResponse FakeWebApi::failure403()
{
    return refusal(403, "not_a_member", "You are not a member of this workspace.");
}

// Handlers look the workspace up anew at each request, so changes a test makes between requests
// show in the next answer.
void FakeWebApi::serveMembers()
{
    serve("GET", "api/auth/organization/get-full-organization", [this](const HttpRequest &, const QString &email, const QJsonObject &) {
        const std::optional<QString> active = activeWorkspace(email);
        // An active entry can outlast the membership or the workspace, so both are checked before
        // anything is shown.
        const WorkspaceRecord *record = active ? memberOf(email, *active) : nullptr;
        if (!record)
            return refusal(400, "NO_ACTIVE_ORGANIZATION", "No active workspace.");
        QJsonArray members;
        // A set has no fixed order; sorting the addresses gives the same list each time.
        QStringList emails(record->members.begin(), record->members.end());
        emails.sort();
        for (const QString &member : emails) {
            const Person person = m_people.value(member, Person{member, member});
            members.append(QJsonObject{{QStringLiteral("id"), memberIdOf(record->id, member)},
                                       {QStringLiteral("userId"), userIdOf(member)},
                                       {QStringLiteral("role"), record->roles.value(member, QStringLiteral("member"))},
                                       {QStringLiteral("createdAt"), memberSince},
                                       {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), userIdOf(member)},
                                                                           {QStringLiteral("name"), person.name},
                                                                           {QStringLiteral("email"), person.email}}}});
        }
        // After a resend that issued a new id, both the old and the new invitation appear here.
        QJsonArray invitations;
        for (const Invitation &invitation : std::as_const(m_invitations)) {
            if (invitation.workspaceID == record->id)
                invitations.append(invitationJson(invitation));
        }
        return answerJson({{QStringLiteral("id"), record->id},
                           {QStringLiteral("name"), record->name},
                           {QStringLiteral("members"), members},
                           {QStringLiteral("invitations"), invitations}});
    });
    serve("POST", "api/auth/organization/cancel-invitation", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const QString id = body.value(QLatin1StringView("invitationId")).toString();
        for (qsizetype i = 0; i < m_invitations.size(); ++i) {
            if (m_invitations.at(i).id != id)
                continue;
            // The caller's right is judged in the invitation's own workspace, which need not be
            // the active one.
            const WorkspaceRecord *record = memberOf(email, m_invitations.at(i).workspaceID);
            if (!record || record->roles.value(email) == QLatin1StringView("member"))
                return refusal(403, "YOU_ARE_NOT_ALLOWED_TO_CANCEL_THIS_INVITATION", "You cannot cancel this invitation.");
            m_invitations.removeAt(i);
            return answerJson({});
        }
        return refusal(404, "INVITATION_NOT_FOUND", "This invitation no longer exists.");
    });
    // The member behind a membership id, within the signed-in person's active workspace.
    const auto target = [this](const QString &email, const QString &memberId) -> std::pair<WorkspaceRecord *, QString> {
        // There are three outcomes: no record when the caller has no usable active workspace, a
        // record with an empty address when the id matches nobody, and both when it matches.
        // Callers must test the record first.
        const std::optional<QString> active = activeWorkspace(email);
        WorkspaceRecord *record = active ? workspace(*active) : nullptr;
        if (!record || !record->members.contains(email))
            return {nullptr, {}};
        // Ids are rebuilt and compared rather than taken apart, since an address may itself
        // contain hyphens.
        for (const QString &member : std::as_const(record->members)) {
            if (memberIdOf(record->id, member) == memberId)
                return {record, member};
        }
        return {record, {}};
    };
    // The helper is captured by value because it is a local that is gone once registration ends.
    serve("POST", "api/auth/organization/update-member-role", [this, target](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const auto [record, member] = target(email, body.value(QLatin1StringView("memberId")).toString());
        if (!record)
            return failure403();
        if (member.isEmpty())
            return refusal(400, "MEMBER_NOT_FOUND", "Member not found.");
        const QString own = record->roles.value(email);
        // A plain member may change nobody, and only an owner gets past this line with an owner as
        // target. An admin acting on the owner gets 403 here.
        if (own == QLatin1StringView("member") || (record->roles.value(member) == QLatin1StringView("owner") && own != QLatin1StringView("owner")))
            return refusal(403, "YOU_ARE_NOT_ALLOWED_TO_UPDATE_THIS_MEMBER", "You are not allowed to update this member.");
        // What remains is an owner targeting an owner, themselves included. That is refused with
        // 400, so an owner's role changes hands through the transfer route.
        if (record->roles.value(member) == QLatin1StringView("owner"))
            return refusal(400, "YOU_CANNOT_LEAVE_THE_ORGANIZATION_WITHOUT_AN_OWNER", "The workspace needs an owner.");
        record->roles.insert(member, body.value(QLatin1StringView("role")).toString());
        return answerJson({});
    });
    serve("POST", "api/app/members/remove", [this, target](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const auto [record, member] = target(email, body.value(QLatin1StringView("memberId")).toString());
        if (!record)
            return failure403();
        if (member.isEmpty())
            return refusal(404, "member_not_found", "This person is no longer a member of the workspace.");
        // The owner cannot be removed by anyone, not even by themselves, while an admin may remove
        // another admin.
        if (record->roles.value(email) == QLatin1StringView("member") || record->roles.value(member) == QLatin1StringView("owner"))
            return refusal(403, "forbidden", "You cannot remove this person.");
        // The role goes too, unlike in removeMember(), so someone who returns does not get the old
        // role back. The address is a copy, so it stays usable after the first removal.
        record->members.remove(member);
        record->roles.remove(member);
        return answerJson({});
    });
    serve("POST", "api/app/members/transfer", [this, target](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const auto [record, member] = target(email, body.value(QLatin1StringView("memberId")).toString());
        // The workspace named in the body must also be the active one, or a stale page could
        // transfer a different workspace.
        if (!record || record->id != body.value(QLatin1StringView("workspaceId")).toString())
            return failure403();
        if (record->roles.value(email) != QLatin1StringView("owner"))
            return refusal(403, "forbidden", "Only the owner can transfer the workspace.");
        // An unknown member gets the same answer as one who is not an admin.
        if (member.isEmpty() || record->roles.value(member) != QLatin1StringView("admin"))
            return refusal(400, "not_an_admin", "Only an administrator can receive ownership.");
        // Spaces around the typed name are forgiven, but its case must match.
        if (body.value(QLatin1StringView("confirmation")).toString().trimmed() != record->name)
            return refusal(400, "confirmation_mismatch", "Type the workspace's name to confirm.");
        // The caller is an owner and the target an admin, so they are two different people and
        // neither write undoes the other. The former owner stays on as an admin.
        record->roles.insert(member, QStringLiteral("owner"));
        record->roles.insert(email, QStringLiteral("admin"));
        return answerJson({});
    });
}
