/*
 * Drives the members page as a manager and as a plain member, and checks its counts, footnote, row
 * menus, inspector and invitation lines. The tests prepare people, roles and invitations on the
 * fake web side, sign in, show the page and wait until it has loaded before they look at it. The
 * page keeps following the account and the members store afterwards, so removals, failed requests
 * and signing out are checked on the same open page.
 */
#include "members/MembersFixture.h"
#include "members/views/MemberInspector.h"
#include "members/views/MembersView.h"
#include "support/Errors.h"
#include "support/Pictures.h"
#include "ui/Buttons.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

using MembersPage = MembersFixture;

// Finds a button by its object name and returns null if there is none, which the tests read as
// "not offered". With several of one name it returns the first, so tests that click "resend" keep
// to a single invitation.
StyledButton *button(QWidget *view, const char *name)
{
    return view->findChild<StyledButton *>(QString::fromLatin1(name));
}

TEST_F(MembersPage, AManagerSeesInvitationsAndActionsAndPicksAMemberForTheInspector)
{
    // The far expiry keeps the invitation open whenever the test runs.
    web.addInvitation({QStringLiteral("inv-1"), acme, QStringLiteral("dan@x.io"), QStringLiteral("admin"),
                       QStringLiteral("2099-01-01T00:00:00Z"), {QStringLiteral("Ada Lovelace"), ada}});
    startSignedInAcme();
    MembersView page(members, nullptr);
    page.resize(980, 640);
    page.show();
    // Both conditions are needed: the page can show its loaded face while the store is still
    // reading.
    ASSERT_TRUE(eventually([&] { return page.face() == MembersView::Face::loaded && !members.loading(); }));
    EXPECT_EQ(page.pageHeading()->title(), (PageTitle{"Members", "Acme"}));
    EXPECT_EQ(page.countLine(), "3 members · 1 invitation");
    EXPECT_EQ(page.footnote(), "An invitation grants a role in Mirelo only, never repository access.");
    EXPECT_NE(button(&page, "inviteMembers"), nullptr);
    EXPECT_EQ(button(&page, "myRepositoryAccess"), nullptr);
    EXPECT_EQ(page.findChildren<QWidget *>(QStringLiteral("invitationRow")).size(), 1);

    EXPECT_TRUE(page.menuFor(memberOf(ada)).isEmpty()) << "not on one's own row, nor on the owner's";
    // The menu holds only changes to the member; transfer and repository access are not among its
    // entries.
    EXPECT_EQ(page.menuFor(memberOf(bob)), (QStringList{"Make Member…", "Remove from Acme…"}));
    EXPECT_EQ(page.menuFor(memberOf(cleo)), (QStringList{"Make Administrator…", "Remove from Acme…"}));

    page.select(memberOf(bob).id);
    ASSERT_NE(page.inspector(), nullptr);
    EXPECT_EQ(page.inspector()->member().user.email, bob);
    ASSERT_TRUE(eventually([&] { return page.inspector()->isVisible() && page.findChild<QLabel *>(QStringLiteral("countLine"))->isVisible(); }));
    savePicture(&page, QStringLiteral("members-page-inspector"));

    // The selected member goes away with the reload after their removal; the selection itself stays.
    EXPECT_EQ(failureOf(runTask(members.removeMember(memberOf(bob)))), std::nullopt);
    EXPECT_EQ(page.inspector(), nullptr);
    EXPECT_TRUE(page.selected().has_value());
    // Invitations share the selection with members by their id, but there is no member behind this
    // one to inspect.
    page.select(QStringLiteral("inv-1"));
    EXPECT_EQ(page.inspector(), nullptr) << "an invitation opens no inspector";
}

TEST_F(MembersPage, APlainMemberSeesNamesRolesAndWhomToAsk)
{
    // Ada becomes a plain member and Cleo the owner, while Bob stays administrator. The footnote
    // must then name both people who can invite, whichever of the two roles they have.
    web.setRole(acme, ada, QStringLiteral("member"));
    web.setRole(acme, cleo, QStringLiteral("owner"));
    web.addInvitation({QStringLiteral("inv-1"), acme, QStringLiteral("dan@x.io")});
    startSignedInAcme();
    MembersView page(members, nullptr);
    page.resize(760, 520);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.face() == MembersView::Face::loaded && !members.loading(); }));
    // The invitation exists on the web side, yet a plain member gets neither its count nor its
    // row.
    EXPECT_EQ(page.countLine(), "3 members");
    EXPECT_EQ(page.footnote(), "To invite someone, ask Bob Stone or Cleo Park.");
    EXPECT_EQ(button(&page, "inviteMembers"), nullptr);
    EXPECT_TRUE(page.findChildren<QWidget *>(QStringLiteral("invitationRow")).isEmpty());
    EXPECT_TRUE(page.menuFor(memberOf(bob)).isEmpty());
    // The spy has to listen before the click, or the signal would be missed.
    QSignalSpy asked(&page, &MembersView::accessRequested);
    ASSERT_NE(button(&page, "myRepositoryAccess"), nullptr);
    button(&page, "myRepositoryAccess")->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).value<std::optional<QString>>(), std::optional(FakeWebApi::userIdOf(ada)));
    ASSERT_TRUE(eventually([&] { return page.findChild<QLabel *>(QStringLiteral("countLine"))->isVisible(); }));
    savePicture(&page, QStringLiteral("members-page-member"));

    // Signing out changes the face at once, without a turn of the event loop.
    account.setState(AccountStore::SignedOut{});
    EXPECT_EQ(page.face(), MembersView::Face::noWorkspace);
}

TEST_F(MembersPage, InvitationLinesTellWhoInvitedAndWhenItExpires)
{
    loadAcme();
    MembersView page(members, nullptr);
    // A fixed present makes the remaining times exact and independent of the day the test runs.
    const QDateTime now(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    // Fills in only the two fields that the line is made from, expiry and inviter.
    const auto status = [&](const char *expiresAt, const QString &inviter) {
        FullWorkspace::Invitation invitation;
        invitation.expiresAt = QString::fromLatin1(expiresAt);
        invitation.inviterId = inviter;
        return page.invitationStatus(invitation, now);
    };
    const QString adaId = FakeWebApi::userIdOf(ada);
    EXPECT_EQ(status("2030-01-01T00:00:00Z", adaId), "Invited by Ada Lovelace · Expired") << "expiring now has expired";
    // One o'clock at +01:00 is midnight UTC, the same instant as now, so the offset has to be
    // taken into account.
    EXPECT_EQ(status("2030-01-01T01:00:00.000+01:00", adaId), "Invited by Ada Lovelace · Expired");
    EXPECT_EQ(status("2030-01-03T00:00:00Z", adaId), "Invited by Ada Lovelace · expires in 2 days");
    // One second short of 7 days is told as a whole week, not as 6 days.
    EXPECT_EQ(status("2030-01-07T23:59:59Z", adaId), "Invited by Ada Lovelace · expires in 1 week")
        << "sent a second ago and valid for 7 days";
    // 47.5 hours are told as 2 days; cutting off the fraction would give 1.
    EXPECT_EQ(status("2030-01-02T23:30:00Z", adaId), "Invited by Ada Lovelace · expires in 2 days");
    EXPECT_EQ(status("2020-01-01", adaId), "Invited by Ada Lovelace · expires ") << "a bare date never expires";
    EXPECT_EQ(status("2020-01-01T00:00:00", adaId), "Invited by Ada Lovelace · expires ") << "nor a time without a zone";
    // An inviter who is not among the members is called "a member", and the expiry is still told.
    EXPECT_EQ(status("2030-01-03T00:00:00Z", QStringLiteral("user-gone")), "Invited by a member · expires in 2 days");
}

TEST_F(MembersPage, AFailedResendShowsWhyUnderTheSameInvitationAndFreesItsButtons)
{
    web.addInvitation({QStringLiteral("inv-1"), acme, QStringLiteral("dan@x.io")});
    startSignedInAcme();
    MembersView page(members, nullptr);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.face() == MembersView::Face::loaded && !members.loading(); }));
    // Set only after the page has loaded, so just the resend meets the failure.
    answerInstead("api/auth/organization/invite-member", json(R"({"code":"X","message":"The mail server is down."})", 503));
    button(&page, "resend")->click();
    // The invitation is busy as soon as click() returns, before an answer can arrive.
    EXPECT_TRUE(page.busy().contains("inv-1"));
    ASSERT_TRUE(eventually([&] { return page.notes().contains("inv-1"); }));
    EXPECT_EQ(page.notes().value("inv-1"), "The mail server is down.");
    EXPECT_TRUE(page.busy().isEmpty());
    ASSERT_TRUE(eventually([&] { return page.findChild<QLabel *>(QStringLiteral("invitationNote")) != nullptr; }));
    // Looked up again instead of kept from before, so the check holds even if the row was rebuilt
    // to show the note.
    EXPECT_TRUE(button(&page, "resend")->isEnabled());
}

} // namespace
