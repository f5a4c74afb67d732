/*
 * Checks the sheet that answers a workspace invitation, against a fake server and a clock the
 * tests move by hand. The fixture signs Ada in to Acme and adds a second workspace, Initech, to
 * which Bob invites her. The tests open the sheet on such an invitation, join, decline or let it
 * expire, and then compare the visible texts with what the server was asked. The inviter's name
 * arrives later than the sheet, so tests that compare texts containing it wait for it first.
 */
#include "ViewProbes.h"
#include "account/WebAccountFixture.h"

#include "account/views/JoinSheet.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/Eventually.h"
#include "ui/Buttons.h"
#include "ui/Theming.h"

#include <QTest>

namespace {

// Passed to each sheet so that dates read the same on every machine, as in "March 14".
const QString english = QStringLiteral("en_US");
const QString memberCan =
    QStringLiteral("As a member you can Read and analyze reviews in this workspace, and mark your own reading progress.");
const QString memberCannot =
    QStringLiteral("You cannot Connect or disconnect providers, invite people, or delete workspace data.");
const QString linkNext = QStringLiteral("Next, link your provider account in Connections, so that you see the pull "
                                        "requests you can read. Joining gives you no access to its repositories at the "
                                        "provider.");

class JoinSheetTest : public WebAccountFixture
{
protected:
    void SetUp() override
    {
        startSignedInAcme();
        initech = web.addWorkspace(QStringLiteral("Initech"), {QStringLiteral("bob@example.com")});
    }

    // An invitation from Bob to Initech that the server knows, expiring `expiresAt`.
    UserInvitation invite(const QString &expiresAt, const QString &role = QStringLiteral("member"))
    {
        // The server's record and the returned value share id, workspace, role, address and
        // expiry, so what the sheet sends for the one is found as the other.
        web.addInvitation({.id = QStringLiteral("inv-1"), .workspaceID = initech, .email = ada, .role = role,
                           .expiresAt = expiresAt, .inviter = {QStringLiteral("Bob"), QStringLiteral("bob@example.com")}});
        return {QStringLiteral("inv-1"), initech, QStringLiteral("Initech"), role, ada, expiresAt};
    }

    // Counts from the test clock, not from the real date, so the relative texts stay the same
    // whenever the test runs.
    QString inDays(int days) const { return clock.now->addDays(days).toString(Qt::ISODateWithMs); }

    static void waitForInviter(const JoinSheet &sheet)
    {
        ASSERT_TRUE(eventually([&] { return sheet.inviter().has_value(); }));
    }

    QString initech;
};

TEST(InvitedRoleTest, OnlyTheExactAdminRoleGrantsAdministration)
{
    struct Case
    {
        const char *role;
        bool administrator;
    };
    // The match is exact. "Admin" with a capital, "owner" and an empty role all come out as a
    // plain member, so an unexpected role never promises more rights.
    for (const Case &c : {Case{"admin", true}, Case{"Admin", false}, Case{"owner", false}, Case{"member", false},
                          Case{"", false}}) {
        SCOPED_TRACE(c.role);
        const InvitedRole role = InvitedRole::of(QString::fromLatin1(c.role));
        EXPECT_EQ(role.administrator, c.administrator);
        EXPECT_EQ(role.article(), c.administrator ? "an administrator" : "a member");
    }
}

TEST_F(JoinSheetTest, ValidInvitationNamesTheInviterOnceLoadedAndTheRelativeExpiry)
{
    JoinSheet sheet(account, invite(inDays(6)), nullptr, english);
    sheet.show();
    // Until the lookup answers the sender reads as "A member".
    EXPECT_EQ(shownTexts(&sheet).value(1), "A member invited you as a member.");
    waitForInviter(sheet);
    EXPECT_EQ(shownTexts(&sheet),
              (QStringList{"Join Initech", "Bob · bob@example.com invited you as a member.", memberCan, memberCannot,
                           "You accept as " + ada + " · expires in 6 days", linkNext, "Decline", "Join Initech"}));
    EXPECT_FALSE(sheet.showsExpired());
    savePicture(&sheet, QStringLiteral("join-sheet-member"));
}

TEST_F(JoinSheetTest, AdministratorInvitationListsTheAdministratorsRights)
{
    JoinSheet sheet(account, invite(inDays(1), QStringLiteral("admin")), nullptr, english);
    sheet.show();
    waitForInviter(sheet);
    // value() gives an empty string for a missing index, so a sheet with too few texts fails the
    // comparison instead of stopping the program.
    const QStringList texts = shownTexts(&sheet);
    EXPECT_EQ(texts.value(1), "Bob · bob@example.com invited you as an administrator.");
    EXPECT_EQ(texts.value(2), "As an administrator you can Connect and disconnect providers, invite members, and read "
                              "and analyze reviews.");
    EXPECT_EQ(texts.value(3), "You cannot Delete the workspace or transfer its ownership.");
    // One day ahead reads as "tomorrow", where six days ahead read as "in 6 days".
    EXPECT_EQ(texts.value(4), "You accept as " + ada + " · expires tomorrow");
    savePicture(&sheet, QStringLiteral("join-sheet-administrator"));
}

TEST_F(JoinSheetTest, UnreadableExpiryNeverExpiresAndLeavesTheDateOut)
{
    JoinSheet sheet(account, invite(QStringLiteral("next tuesday")), nullptr, english);
    // The clock counts in seconds, so this is 100 days. A text that cannot be read as a date gives
    // nothing to compare with, and the sentence ends after "expires".
    clock.advance(100 * 24 * 3600);
    sheet.show();
    EXPECT_FALSE(sheet.showsExpired());
    EXPECT_TRUE(shownTexts(&sheet).contains("You accept as " + ada + " · expires "));
}

TEST_F(JoinSheetTest, JoiningRunsOnceSwitchesToTheWorkspaceAndCloses)
{
    JoinSheet sheet(account, invite(inDays(6)), nullptr, english);
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.defaultButton()->isEnabled());
    EXPECT_FALSE(sheet.declineButton()->isEnabled());
    // A second attempt while the first is under way. click() does nothing on a disabled button, so
    // the server sees a single request in the end.
    sheet.defaultButton()->click();
    ASSERT_TRUE(eventually([&] { return !sheet.isVisible(); }));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(web.requestsTo("POST", "api/auth/organization/accept-invitation").size(), 1);
    // Joining also makes the new workspace the current one, though Ada started in Acme.
    EXPECT_EQ(current().workspaceID, initech);
}

TEST_F(JoinSheetTest, FailedAnswerStaysOnScreenThroughTheNextAttempt)
{
    // The server no longer knows this invitation.
    const UserInvitation stale{QStringLiteral("inv-9"), initech, QStringLiteral("Initech"), QStringLiteral("member"), ada,
                               inDays(3)};
    JoinSheet sheet(account, stale, nullptr, english);
    sheet.show();
    // The server holds no inv-9, so declining fails. The sheet has to stay open with the reason,
    // and both answers must be possible again.
    sheet.declineButton()->click();
    ASSERT_TRUE(eventually([&] { return !sheet.busy(); }));
    const QString failure = QStringLiteral("This invitation is no longer valid.");
    EXPECT_EQ(sheet.error(), failure);
    QLabel *error = labelShowing(&sheet, failure);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->palette().color(QPalette::WindowText), currentChrome().danger);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.defaultButton()->isEnabled());
    savePicture(&sheet, QStringLiteral("join-sheet-failed"));

    // Now the server knows the id, so the same button succeeds on the second try.
    web.addInvitation({.id = QStringLiteral("inv-9"), .workspaceID = initech, .email = ada});
    sheet.declineButton()->click();
    EXPECT_TRUE(sheet.busy());
    // The old message stays while the new attempt runs and is not cleared at its start.
    EXPECT_NE(labelShowing(&sheet, failure), nullptr);
    ASSERT_TRUE(eventually([&] { return !sheet.isVisible(); }));
    // Declining removes the invitation from the server and leaves the current workspace as it was.
    EXPECT_EQ(current().workspaceID, acme);
    EXPECT_TRUE(web.invitations().isEmpty());
}

TEST_F(JoinSheetTest, ExpiredInvitationOnlyOffersClose)
{
    // Expiring exactly now counts as expired.
    const QDateTime noon = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
    *clock.now = noon;
    JoinSheet sheet(account, invite(noon.toString(Qt::ISODateWithMs)), nullptr, english);
    sheet.show();
    EXPECT_TRUE(sheet.showsExpired());
    // An expired sheet has no decline button at all, so callers must expect null here.
    EXPECT_EQ(sheet.declineButton(), nullptr);
    // The inviter is looked up for an expired invitation too, because the sheet names the person
    // to ask for a new one.
    waitForInviter(sheet);
    EXPECT_EQ(shownTexts(&sheet),
              (QStringList{"This invitation no longer works",
                           "The invitation to Initech expired on March 14. Invitations last 7 days.",
                           "Ask for a new one: Bob · bob@example.com", "You can still review your own local folders.",
                           "Close"}));
    savePicture(&sheet, QStringLiteral("join-sheet-expired"));
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    // Return only closes the sheet; it must not count as declining.
    EXPECT_EQ(web.requestsTo("POST", "api/auth/organization/reject-invitation").size(), 0);
}

TEST_F(JoinSheetTest, InvitationThatRunsOutWhileOpenTurnsExpiredAtTheNextRedraw)
{
    JoinSheet sheet(account, invite(inDays(1)), nullptr, english);
    sheet.show();
    EXPECT_FALSE(sheet.showsExpired());
    // One day is 86,400 seconds, which lands exactly on the expiry made by inDays(1).
    clock.advance(24 * 3600);
    // Moving the clock tells the sheet nothing; it notices when it is drawn again. The change may
    // follow the drawing, hence the wait after it.
    sheet.repaint();
    ASSERT_TRUE(eventually([&] { return sheet.showsExpired(); }));
    EXPECT_EQ(shownTexts(&sheet).value(0), "This invitation no longer works");
}

} // namespace
