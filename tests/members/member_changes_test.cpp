/*
 * Drives the store's writing calls, from invitations to the transfer of ownership, against the
 * fake web API. The tests check three things: the body that was sent, the outcome or failure text
 * handed back, and whether the workspace was read again afterwards. To see how a refusal is
 * worded, a test puts its own reply in place of the fake's through answerInstead. Most calls work
 * on the workspace the store has loaded, but invite reads the account's current workspace first.
 */
#include "members/MembersStore.h"
#include "members/MembersFixture.h"
#include "support/Errors.h"

#include <QDateTime>

namespace {

// These paths serve both to swap a reply and to find what was sent. A GET of fullPath is the store
// reading the whole workspace, so counting those shows whether a call reloaded.
const QByteArray invitePath = "api/auth/organization/invite-member";
const QByteArray cancelPath = "api/auth/organization/cancel-invitation";
const QByteArray fullPath = "api/auth/organization/get-full-organization";

// Only the id is filled in, for calls on an invitation that the store does not list.
FullWorkspace::Invitation invitation(const char *id)
{
    FullWorkspace::Invitation invitation;
    invitation.id = QString::fromLatin1(id);
    return invitation;
}

using MemberInvitations = MembersFixture;

TEST_F(MemberInvitations, EachDistinctLowerCasedAddressIsSentOnceAndMalformedOnesNever)
{
    loadAcme();
    // Loading Acme already made a request, so the test compares with this count instead of a fixed
    // number.
    const int loads = web.requestsTo("GET", fullPath).size();
    const std::vector<InviteOutcome> outcomes =
        runTask(members.invite(QStringLiteral("A@x.io, a@x.io;b@y\nc@d@e.io first.last@x.io\tbob@EXAMPLE.com"), WorkspaceRole::admin));
    EXPECT_EQ(outcomes, (std::vector<InviteOutcome>{{"a@x.io", InviteStatus::sent},
                                                    {"b@y", InviteStatus::invalid},
                                                    {"c@d@e.io", InviteStatus::invalid},
                                                    {"first.last@x.io", InviteStatus::sent},
                                                    {"bob@example.com", InviteStatus::member}}));
    const QList<QJsonObject> bodies = bodiesTo(invitePath);
    // The two malformed addresses are not sent, but Bob's is: his status as a member comes from
    // the server's refusal and not from a check against the loaded list.
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies.first(), (QJsonObject{{"email", "a@x.io"}, {"role", "admin"}, {"organizationId", acme}}));
    // The whole batch costs one reload, not one for each address.
    EXPECT_EQ(web.requestsTo("GET", fullPath).size(), loads + 1);
    EXPECT_EQ(members.pendingInvitations().size(), 2u);

    EXPECT_TRUE(runTask(members.invite(QStringLiteral(" ,;\n"), WorkspaceRole::member)).empty());
    EXPECT_EQ(web.requestsTo("GET", fullPath).size(), loads + 2) << "even an empty text reloads";
}

// The account menu invites without the members page: the store reads the account's workspace first.
TEST_F(MemberInvitations, AnInvitationGoesToTheAccountsWorkspaceWhateverTheStoreHeld)
{
    startSignedInAcme();
    // Signing in does not load the store, so the invitation below starts with no workspace held.
    ASSERT_FALSE(members.workspace().has_value());
    EXPECT_EQ(runTask(members.invite(QStringLiteral("dan@x.io"), WorkspaceRole::member)),
              (std::vector<InviteOutcome>{{"dan@x.io", InviteStatus::sent}}));
    ASSERT_EQ(bodiesTo(invitePath).size(), 1);
    EXPECT_EQ(bodiesTo(invitePath).last().value("organizationId").toString(), acme);

    ASSERT_TRUE(runTask(account.workspaces().switchWorkspace({globex, QStringLiteral("Globex")})).has_value());
    // Switching changes the account only. If invite trusted the store here, Eve's invitation would
    // go to Acme.
    EXPECT_EQ(members.workspace()->id, acme) << "the store still holds Acme";
    EXPECT_EQ(runTask(members.invite(QStringLiteral("eve@x.io"), WorkspaceRole::admin)),
              (std::vector<InviteOutcome>{{"eve@x.io", InviteStatus::sent}}));
    ASSERT_EQ(bodiesTo(invitePath).size(), 2);
    EXPECT_EQ(bodiesTo(invitePath).last().value("organizationId").toString(), globex);
    // The read that invite makes also replaces what the store holds.
    EXPECT_EQ(members.workspace()->id, globex);
}

TEST_F(MemberInvitations, RefusalsBecomeStatusesByTheirExactCode)
{
    loadAcme();
    struct Case
    {
        QByteArray body;
        int status;
        InviteStatus want;
    };
    // The code decides and must match to the letter, so the lower-case spelling ends as a plain
    // error. The status counts only when no code came: a bare 429 means the limit, while a 429
    // with an unknown code is an error.
    const Case cases[] = {
        {R"({"code":"USER_IS_ALREADY_INVITED_TO_THIS_ORGANIZATION","message":"m"})", 400, InviteStatus::invited},
        {R"({"code":"INVITATION_LIMIT_REACHED","message":"m"})", 400, InviteStatus::limit},
        {R"({"code":"INVALID_EMAIL","message":"m"})", 400, InviteStatus::invalid},
        {R"({"message":"Slow down."})", 429, InviteStatus::limit},
        {R"({"code":"invitation_limit_reached","message":"m"})", 400, InviteStatus::error},
        {R"({"code":"RATE","message":"m"})", 429, InviteStatus::error},
    };
    for (const Case &c : cases) {
        answerInstead(invitePath, json(c.body, c.status));
        EXPECT_EQ(runTask(members.invite(QStringLiteral("new@x.io"), WorkspaceRole::member)),
                  (std::vector<InviteOutcome>{{"new@x.io", c.want}}))
            << c.body.constData();
    }
    // Gives the fake its own answers back.
    web.answerInstead = {};
}

TEST_F(MemberInvitations, ResendRenewsThenCancelsTheOldInvitationOnlyWhenItsIdChanged)
{
    web.addInvitation({QStringLiteral("inv-old"), acme, QStringLiteral("dan@x.io"), QStringLiteral("owner"),
                       QStringLiteral("2099-01-01T00:00:00Z"), {QStringLiteral("Ada Lovelace"), ada}});
    loadAcme();
    // A copy, because the list it comes from is replaced when the store reloads, and `old` is used
    // again further down.
    const FullWorkspace::Invitation old = members.pendingInvitations().front();

    // The fake now renews in place, under the same id. Cancelling that id would take back the
    // invitation just renewed.
    web.renewalKeepsId = true;
    // The pair holds the note to show and the id of the invitation that stands after the call.
    auto [note, id] = runTask(members.resendInvitation(old));
    EXPECT_EQ(id, "inv-old");
    EXPECT_TRUE(note.startsWith("Sent again. It expires on ")) << note.toStdString();
    EXPECT_TRUE(bodiesTo(cancelPath).isEmpty()) << "the same id cancels nothing";
    const QJsonObject sent = bodiesTo(invitePath).last();
    EXPECT_EQ(sent.value("role"), "member") << "an owner invitation is renewed as a member's";
    EXPECT_EQ(sent.value("resend"), true);

    // From here a renewal makes a new invitation, so the old one has to be cancelled or two would
    // be pending for the same address.
    web.renewalKeepsId = false;
    std::tie(note, id) = runTask(members.resendInvitation(old));
    EXPECT_NE(id, "inv-old");
    EXPECT_TRUE(note.startsWith("Sent again. It expires on ")) << "the old invitation is cancelled: " << note.toStdString();
    EXPECT_EQ(bodiesTo(cancelPath), (QList<QJsonObject>{{{"invitationId", "inv-old"}}}));
    ASSERT_EQ(members.pendingInvitations().size(), 1u);
    EXPECT_EQ(members.pendingInvitations().front().id, id);
    // The old invitation ran until 2099, so an expiry within 8 days can only belong to the renewed
    // one.
    const QDateTime expires = QDateTime::fromString(members.pendingInvitations().front().expiresAt, Qt::ISODateWithMs);
    EXPECT_LT(expires, QDateTime::currentDateTimeUtc().addDays(8)) << "a renewed invitation lasts about a week";

    // The renewed invitation's expiry, read strictly, and a cancel that fails.
    web.answerInstead = [](const QByteArray &path, const QJsonObject &) -> std::optional<HttpResponse> {
        // Only these two paths are taken over. The empty optional at the end leaves each other
        // request to the fake itself.
        if (path == invitePath)
            return HttpResponse::json(R"({"id":"inv-new","email":"dan@x.io","role":"member","status":"pending",
                                          "expiresAt":"2099-02-03","inviterId":"u"})");
        if (path == cancelPath)
            return HttpResponse::json(R"({"code":"X","message":"No."})", 500);
        return std::nullopt;
    };
    // The pending id differs from inv-new, so a cancel is tried and fails. The renewal still
    // stands: the new id is returned, and the note tells the user what is left to do.
    EXPECT_EQ(runTask(members.resendInvitation(members.pendingInvitations().front())),
              std::pair(QStringLiteral("Sent again, but Mirelo could not cancel the earlier invitation. Revoke it in the list."),
                        QStringLiteral("inv-new")));

    answerInstead(invitePath, json(R"({"id":"inv-new","email":"dan@x.io","role":"member","status":"pending",
                                       "expiresAt":"2099-02-03","inviterId":"u"})"));
    // With the id already equal to inv-new, the renewal counts as done in place and no cancel
    // follows. The expiry 2099-02-03 has no time or zone, so it is not read as a date and the
    // note's place for it stays empty.
    FullWorkspace::Invitation renewedInPlace = old;
    renewedInPlace.id = QStringLiteral("inv-new");
    EXPECT_EQ(runTask(members.resendInvitation(renewedInPlace)).first, "Sent again. It expires on .");
    answerInstead(invitePath, json(R"({"code":"X","message":"The server is busy."})", 503));
    // When the renewal itself fails, the server's message becomes the note and the old id is
    // handed back, as that invitation is still the current one.
    EXPECT_EQ(runTask(members.resendInvitation(old)), std::pair(QStringLiteral("The server is busy."), QStringLiteral("inv-old")));
}

using MemberChanges = MembersFixture;

TEST_F(MemberChanges, RevokeRemoveAndRoleChangesSendTheMembershipAndReload)
{
    web.addInvitation({QStringLiteral("inv-1"), acme, QStringLiteral("dan@x.io")});
    loadAcme();
    EXPECT_EQ(failureOf(runTask(members.revokeInvitation(members.pendingInvitations().front()))), std::nullopt);
    EXPECT_TRUE(members.pendingInvitations().empty());
    // The server does not know this id, so the refusal is told in the store's own words.
    EXPECT_EQ(failureOf(runTask(members.revokeInvitation(invitation("inv-gone")))),
              std::optional<QString>("Mirelo could not revoke the invitation. Try again."));

    // This copy keeps the role Cleo had before the changes. The calls below still work with it
    // because they send its id.
    const FullWorkspace::Member cleoMember = memberOf(cleo);
    EXPECT_EQ(failureOf(runTask(members.changeRole(cleoMember, WorkspaceRole::admin))), std::nullopt);
    EXPECT_EQ(bodiesTo("api/auth/organization/update-member-role").last(),
              (QJsonObject{{"memberId", cleoMember.id}, {"role", "admin"}, {"organizationId", acme}}));
    EXPECT_EQ(memberOf(cleo).role, "admin");
    // Asking for the owner role reports no failure and sends nothing: the count of role requests
    // stays at 1.
    EXPECT_EQ(failureOf(runTask(members.changeRole(cleoMember, WorkspaceRole::owner))), std::nullopt);
    EXPECT_EQ(bodiesTo("api/auth/organization/update-member-role").size(), 1) << "ownership moves only by transfer";

    EXPECT_EQ(failureOf(runTask(members.removeMember(cleoMember))), std::nullopt);
    EXPECT_EQ(bodiesTo("api/app/members/remove").last(), (QJsonObject{{"memberId", cleoMember.id}}));
    EXPECT_EQ(members.members().size(), 2u);
    // The second removal of the same person is refused, as the first one took her off the list.
    EXPECT_EQ(failureOf(runTask(members.removeMember(cleoMember))), std::optional<QString>("This person is no longer a member of the workspace."));

    struct Case
    {
        const char *code;
        const char *want;
    };
    // Known codes get a sentence of their own and others the general one. The match is exact, so
    // the lower-case member_not_found gets the general text, and the server's message is not shown
    // in any of these cases.
    const Case refusals[] = {
        {"YOU_ARE_NOT_ALLOWED_TO_UPDATE_THIS_MEMBER", "You cannot change this person's role. Only the owner can change the owner's role."},
        {"YOU_CANNOT_LEAVE_THE_ORGANIZATION_WITHOUT_AN_OWNER", "A workspace needs an owner. Transfer ownership first."},
        {"MEMBER_NOT_FOUND", "This person is no longer a member of the workspace."},
        {"member_not_found", "Mirelo could not change the role. Try again."},
    };
    for (const Case &c : refusals) {
        answerInstead("api/auth/organization/update-member-role",
                      json(QByteArray(R"({"code":")") + c.code + R"(","message":"server words"})", 400));
        // Counted anew in each round, so that only this refusal is measured.
        const int loads = web.requestsTo("GET", fullPath).size();
        EXPECT_EQ(failureOf(runTask(members.changeRole(memberOf(bob), WorkspaceRole::member))), std::optional<QString>(c.want)) << c.code;
        EXPECT_EQ(web.requestsTo("GET", fullPath).size(), loads) << "a refusal reloads nothing";
    }
}

TEST_F(MemberChanges, TransferSendsTheConfirmationAsTypedAndNeedsALoadedWorkspace)
{
    loadAcme();
    const FullWorkspace::Member bobMember = memberOf(bob);
    // One letter too many is enough for the confirmation to be refused.
    EXPECT_EQ(failureOf(runTask(members.transferOwnership(bobMember, QStringLiteral("Acmee")))),
              std::optional<QString>("Type the workspace's name to confirm."));
    EXPECT_EQ(failureOf(runTask(members.transferOwnership(bobMember, QStringLiteral(" Acme\t")))), std::nullopt);
    // The spaces around the name do not stop the transfer, and the body carries them exactly as
    // typed.
    EXPECT_EQ(bodiesTo("api/app/members/transfer").last(),
              (QJsonObject{{"workspaceId", acme}, {"memberId", bobMember.id}, {"confirmation", " Acme\t"}}));
    // Both roles are read from the store after its reload: Bob is the owner now, and Ada has
    // become an administrator.
    EXPECT_EQ(memberOf(bob).role, "owner");
    EXPECT_EQ(members.me()->role, "admin");

    // With nothing loaded, nothing is sent and the sheet is told so instead of closing as if done.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), ada, std::nullopt, std::nullopt}});
    // The account has no workspace any more, but the store lets go of Acme only when it loads
    // again.
    runTask(members.load());
    ASSERT_FALSE(members.workspace().has_value());
    // The writes to both paths are added up here and again at the end, so a single stray request
    // would show.
    const int writes = bodiesTo("api/app/members/transfer").size() + bodiesTo("api/auth/organization/update-member-role").size();
    const std::optional<QString> cannot = QString::fromLatin1(MemberTexts::cannotFinish);
    EXPECT_EQ(failureOf(runTask(members.transferOwnership(bobMember, QStringLiteral("Acme")))), cannot);
    EXPECT_EQ(failureOf(runTask(members.changeRole(bobMember, WorkspaceRole::member))), cannot);
    // The two invitation calls have no failure to return. Without a workspace, invite gives an
    // empty list, and resendInvitation an empty note with the id it was given.
    EXPECT_TRUE(runTask(members.invite(QStringLiteral("z@x.io"), WorkspaceRole::member)).empty());
    EXPECT_EQ(runTask(members.resendInvitation(invitation("inv-9"))),
              std::pair(QString(), QStringLiteral("inv-9")));
    EXPECT_EQ(bodiesTo("api/app/members/transfer").size() + bodiesTo("api/auth/organization/update-member-role").size(), writes);
}

} // namespace
