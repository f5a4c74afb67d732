/*
 * Checks the sheets that change a role, remove a member, hand over ownership or leave the
 * workspace. Confirmations are plain requests built from the members store, so their wording is
 * read without showing a dialog. The transfer and leave sheets are live widgets: they follow
 * reloads of the store while open, and their buttons send requests to the fake web side, whose
 * answers decide what the sheet shows next.
 */
#include "members/MembersFixture.h"
#include "members/views/MemberSheets.h"
#include "support/Errors.h"

#include <QLineEdit>

namespace {

namespace v1 = mirelo::v1;

using MemberSheetsTest = MembersFixture;

TEST_F(MemberSheetsTest, RoleAndRemovalConfirmationsNameThePersonAndTheirProviders)
{
    v1::ListMemberLinksResponse links;
    v1::MemberLinks *bobs = links.add_members();
    bobs->set_user_id(FakeWebApi::userIdOf(bob).toStdString());
    // Bob is linked at two providers under the same login, so the notes below must name both; Cleo
    // has no links in this answer.
    for (const v1::Provider provider : {v1::PROVIDER_GITHUB, v1::PROVIDER_GITLAB}) {
        v1::ProviderLink *link = bobs->add_links();
        link->set_provider(provider);
        link->set_state(v1::LINK_STATE_LINKED);
        link->set_login("bob");
    }
    server.respond(Rpc::MemberService::ListMemberLinks, links);
    loadAcme();

    const ConfirmRequest demote = MemberSheets::roleChangeRequest(members, memberOf(bob));
    EXPECT_EQ(demote.title, "Make Bob Stone a member?");
    EXPECT_EQ(demote.message, "Bob can then no longer");
    EXPECT_EQ(demote.note, "Bob still sees only the repositories that @bob can read at GitHub and @bob can read at GitLab.");
    EXPECT_EQ(demote.confirm, "Make Member");
    FullWorkspace::Member capitalised = memberOf(cleo);
    // "Admin" is not the stored spelling of the role, so this member is still offered the
    // promotion, not the demotion.
    capitalised.role = QStringLiteral("Admin");
    EXPECT_EQ(MemberSheets::roleChangeRequest(members, capitalised).confirm, "Make Administrator");

    const ConfirmRequest removeBob = MemberSheets::removeRequest(members, memberOf(bob));
    EXPECT_EQ(removeBob.title, "Remove Bob Stone from Acme?");
    EXPECT_EQ(removeBob.note, "This does not change Bob's access at GitHub and GitLab. To remove that, change it at GitHub and GitLab.");
    EXPECT_EQ(removeBob.confirm, "Remove Bob");
    // With no linked provider to name, the note falls back to "the provider".
    EXPECT_EQ(MemberSheets::removeRequest(members, memberOf(cleo)).note,
              "This does not change Cleo's access at the provider. To remove that, change it at the provider.");
    // Runs the removal itself. Once the task ends the store already holds the new list: three
    // members less Bob makes two.
    EXPECT_EQ(failureOf(runTask(removeBob.perform())), std::nullopt);
    EXPECT_EQ(members.members().size(), 2u);
}

TEST_F(MemberSheetsTest, TransferNeedsAnAdministratorWhoStillIsOneAndTheNameAsTyped)
{
    loadAcme();
    TransferSheet sheet(members, std::nullopt);
    EXPECT_EQ(sheet.chosen(), memberOf(bob).id) << "the one administrator is preselected";
    ASSERT_NE(sheet.confirmationField(), nullptr);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // Blanks and tabs around the name are forgiven, but a newline is not, nor a blank inside it or
    // a different case.
    for (const auto &[typed, enabled] : {std::pair{"acme", false}, std::pair{"Ac me", false}, std::pair{" Acme\t", true},
                                        std::pair{"Acme\n", false}, std::pair{"Acme", true}}) {
        sheet.confirmationField()->setText(QString::fromLatin1(typed));
        EXPECT_EQ(sheet.confirmButton()->isEnabled(), enabled) << typed;
    }
    // Typed once and then left alone: the button can only come back after the two reloads below if
    // the sheet keeps this text.
    sheet.confirmationField()->setText(QStringLiteral(" Acme\t"));

    // Bob stops being an administrator while the sheet is open: nobody left to choose.
    web.setRole(acme, bob, QStringLiteral("member"));
    runTask(members.load());
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    web.setRole(acme, bob, QStringLiteral("admin"));
    runTask(members.load());
    // Bob is an administrator again, and the button works with no new choice or typing.
    ASSERT_TRUE(sheet.confirmButton()->isEnabled());
    sheet.confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return sheet.result() == QDialog::Accepted; }));
    // The body carries the text exactly as typed, blanks included; the trimming serves only the
    // check in the sheet.
    EXPECT_EQ(bodiesTo("api/app/members/transfer").last().value("confirmation"), " Acme\t");

    // The transfer brought the new role into the store without a load() by the test.
    EXPECT_EQ(memberOf(bob).role, "owner");
    // Undoes the transfer but leaves Bob a plain member, so there is no administrator to hand over
    // to and the new sheet has no field for the name.
    web.setRole(acme, bob, QStringLiteral("member"));
    web.setRole(acme, ada, QStringLiteral("owner"));
    runTask(members.load());
    TransferSheet nobody(members, std::nullopt);
    EXPECT_EQ(nobody.confirmationField(), nullptr);
    EXPECT_FALSE(nobody.confirmButton()->isEnabled());
}

TEST_F(MemberSheetsTest, TheOnlyOwnerIsAskedToTransferFirstAndTheServerCanSaySoToo)
{
    loadAcme();
    // Ada is the only owner here, so the sheet opens on the panel that asks for a transfer.
    LeaveSheet owner(members);
    EXPECT_TRUE(owner.showsTransferFirst());
    owner.show();
    owner.startTransfer();
    ASSERT_NE(owner.transfer(), nullptr);
    // The transfer replaces the panel inside the sheet: no second window over the panel's frame.
    EXPECT_FALSE(owner.transfer()->isWindow());
    EXPECT_TRUE(owner.transfer()->isVisible());
    EXPECT_FALSE(owner.findChild<QWidget *>(QStringLiteral("transferFirst"))->isVisible());
    runTask(members.load());
    EXPECT_TRUE(owner.transfer()->isVisible()) << "a reload leaves the transfer in front";
    owner.transfer()->reject();
    EXPECT_EQ(owner.result(), QDialog::Rejected) << "closing the transfer closes the leave sheet";
    EXPECT_FALSE(owner.isVisible());

    // Now Cleo owns the workspace, and by the roles in the store Ada may leave.
    web.setRole(acme, ada, QStringLiteral("admin"));
    web.setRole(acme, cleo, QStringLiteral("owner"));
    runTask(members.load());
    LeaveSheet admin(members);
    EXPECT_FALSE(admin.showsTransferFirst());
    // The server can still refuse. This code turns the sheet to the transfer panel, and the error
    // is the sheet's own sentence, not the server's "Transfer first."
    answerInstead("api/app/members/leave", json(R"({"code":"owner_must_transfer","message":"Transfer first."})", 400));
    admin.confirmation()->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return admin.showsTransferFirst(); }));
    // Waited for separately, because the panel may change before the request has finished.
    ASSERT_TRUE(eventually([&] { return !admin.confirmation()->busy(); }));
    EXPECT_EQ(admin.confirmation()->error(), "You are the only owner. Transfer ownership first.");

    // Any other code passes the server's message on and leaves the transfer panel away.
    answerInstead("api/app/members/leave", json(R"({"code":"internal","message":"The server is down."})", 500));
    LeaveSheet again(members);
    again.confirmation()->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return again.confirmation()->error().has_value(); }));
    EXPECT_EQ(again.confirmation()->error(), "The server is down.");
    EXPECT_FALSE(again.showsTransferFirst());
}

} // namespace
