/*
 * Covers invitations from both ends, those the user receives and those the user sends, with the
 * functions that read their answers. On the receiving side loadWorkspaces() fills the list, and
 * accepting or declining one then changes the list and, for an accepted one, the current
 * workspace. On the sending side inviteMembers() splits a typed text into addresses and returns
 * one outcome for each. The tests look at both the store and the fake web server, so that a change
 * made on one side only does not pass.
 */
#include "WebAccountFixture.h"

#include "account/AccountRecords.h"
#include "account/MemberInvites.h"
#include "support/Eventually.h"

#include <QJsonDocument>
#include <QTest>

namespace {

class Invitations : public WebAccountFixture
{
protected:
    void SetUp() override
    {
        startSignedInAcme();
        // Has Bob as its only member, so Ada can get in by an invitation alone.
        initech = web.addWorkspace(QStringLiteral("Initech"), {QStringLiteral("bob@example.com")});
    }

    // Builds an invitation by hand, without loading it, so a test can use one that the store's
    // list does not hold or the server does not know. The expiry lies far ahead to keep it out of
    // the way.
    UserInvitation invitation(const QString &id) const
    {
        return {id, initech, QStringLiteral("Initech"), QStringLiteral("member"), ada, QStringLiteral("2099-01-01T00:00:00Z")};
    }

    QString initech;
};

TEST_F(Invitations, AcceptingJoinsAndSwitchesToTheWorkspace)
{
    web.addInvitation({.id = QStringLiteral("inv-1"), .workspaceID = initech, .email = ada});
    runTask(account.workspaces().loadWorkspaces());
    ASSERT_EQ(account.workspaces().invitations().size(), 1u);

    ASSERT_TRUE(runTask(account.workspaces().acceptInvitation(account.workspaces().invitations()[0])).has_value());
    // Only the id is sent; the rest of the invitation is known to the server.
    EXPECT_EQ(QJsonDocument::fromJson(web.requestsTo("POST", "api/auth/organization/accept-invitation")[0].body).object(),
              (QJsonObject{{QStringLiteral("invitationId"), QStringLiteral("inv-1")}}));
    EXPECT_TRUE(account.workspaces().invitations().empty());
    EXPECT_EQ(current().workspaceID, initech);
    EXPECT_EQ(current().workspaceName, QStringLiteral("Initech"));
    // The switch has to reach the server as well as the local account.
    EXPECT_EQ(web.activeWorkspace(ada), initech);
}

TEST_F(Invitations, DecliningDropsTheInvitationAndStays)
{
    web.addInvitation({.id = QStringLiteral("inv-1"), .workspaceID = initech, .email = ada});
    runTask(account.workspaces().loadWorkspaces());
    ASSERT_TRUE(runTask(account.workspaces().declineInvitation(account.workspaces().invitations()[0])).has_value());
    EXPECT_TRUE(account.workspaces().invitations().empty());
    EXPECT_EQ(current().workspaceID, acme);

    // The list no longer holds the invitation, so it is built again with the same id. Declining it
    // twice gives not_found with a sentence meant for the user.
    const auto gone = runTask(account.workspaces().declineInvitation(invitation(QStringLiteral("inv-1"))));
    EXPECT_EQ(errorOf(gone), (ServerError{QStringLiteral("not_found"), QStringLiteral("This invitation is no longer valid."), {}}));
}

TEST_F(Invitations, AcceptingWhileASwitchRunsJoinsButStays)
{
    web.addInvitation({.id = QStringLiteral("inv-1"), .workspaceID = initech, .email = ada});
    HttpResponse silent;
    silent.neverAnswer = true;
    // A switch that never gets its answer keeps switching() true for the rest of the test.
    server.http().handle("POST", "/web/api/auth/organization/set-active", [silent](const HttpRequest &) { return silent; });
    auto switching = account.workspaces().switchWorkspace({globex, QStringLiteral("Globex")});
    ASSERT_TRUE(eventually([this] { return account.workspaces().switching(); }));

    EXPECT_TRUE(runTask(account.workspaces().acceptInvitation(invitation(QStringLiteral("inv-1")))).has_value());
    // The user has already chosen Globex, so accepting does not start a switch of its own. The
    // current workspace is still Acme because that choice has not completed, while the list grows
    // to three: Acme, Globex and Initech.
    EXPECT_EQ(current().workspaceID, acme);
    EXPECT_EQ(account.workspaces().list().size(), 3u);
}

TEST_F(Invitations, TheSenderIsReadFromTheInvitationsOwnAddress)
{
    // An id with slashes and dots must stay one path segment, so its slashes are sent as %2F. Left
    // as they are, they would lead to a different address.
    web.addInvitation({.id = QStringLiteral("inv/../1"), .workspaceID = initech, .email = ada,
                       .inviter = {QStringLiteral("Bob"), QStringLiteral("bob@example.com")}});
    EXPECT_EQ(runTask(account.workspaces().loadInviter(invitation(QStringLiteral("inv/../1")))), QStringLiteral("Bob · bob@example.com"));
    EXPECT_EQ(web.requestsTo("GET", "api/app/invitations/inv%2F..%2F1").size(), 1);

    const int before = web.requestCount();
    // Percent-encoding does not help with these: an empty segment or a dot segment changes the
    // path itself. They are refused before anything is sent, as the unchanged request count shows.
    for (const char *refused : {"", ".", ".."})
        EXPECT_EQ(runTask(account.workspaces().loadInviter(invitation(QString::fromLatin1(refused)))), std::nullopt) << refused;
    EXPECT_EQ(web.requestCount(), before);
    EXPECT_EQ(runTask(account.workspaces().loadInviter(invitation(QStringLiteral("unknown")))), std::nullopt);
}

TEST(InviterAnswer, JoinsWhatIsThere)
{
    struct Case
    {
        const char *body;
        std::optional<QString> want;
    };
    // Missing and empty parts are left out, and if both are empty the result is an empty text.
    // That differs from nullopt, which stands for an answer of the wrong shape. A null name or a
    // numeric id is enough for that, even though the id is not shown.
    const Case cases[] = {
        {R"({"inviter":{"name":"Bob","email":"bob@x"}})", QStringLiteral("Bob · bob@x")},
        {R"({"inviter":{"name":"","email":"bob@x"}})", QStringLiteral("bob@x")},
        {R"({"inviter":{"email":"bob@x","id":"u1"}})", QStringLiteral("bob@x")},
        {R"({"inviter":{"name":"","email":""}})", QString()},
        {R"({"inviter":{"name":null,"email":"bob@x"}})", std::nullopt},
        {R"({"inviter":{"name":"Bob","id":7}})", std::nullopt},
        {R"({"inviter":"Bob"})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inviterFromJson(QByteArray(c.body)), c.want) << c.body;
}

TEST(InvitationExpiry, ReadsBothInternetFormsAndNeverExpiresWhenUnreadable)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2030-01-01T00:00:00Z"), Qt::ISODate);
    struct Case
    {
        const char *expiresAt;
        bool want;
    };
    // The moment of expiry itself already counts as expired. Offsets are taken into account: 01:00
    // at +02:00 is 23:00 UTC on the day before, so that invitation has expired although its clock
    // time looks later.
    const Case cases[] = {
        {"2030-01-01T00:00:00.000Z", true},
        {"2030-01-01T00:00:00Z", true},
        {"2030-01-01T00:00:01Z", false},
        {"2030-01-01T01:00:00+02:00", true},
        {"2029-12-31T23:59:59.999Z", true},
        {"next week", false},
        {"", false},
    };
    for (const Case &c : cases) {
        UserInvitation invitation;
        invitation.expiresAt = QString::fromLatin1(c.expiresAt);
        EXPECT_EQ(invitation.isExpiredAt(now), c.want) << c.expiresAt;
    }
}

TEST_F(Invitations, InvitingSendsEachDistinctAddressOnceAndNamesEachRefusal)
{
    web.addPerson({QStringLiteral("Bob"), QStringLiteral("bob@example.com")});
    web.addInvitation({QStringLiteral("inv-9"), acme, QStringLiteral("carol@example.com")});
    // Commas, semicolons, spaces and line breaks all separate addresses. Upper and lower case
    // count as the same, and the first spelling stays, so four entries become two.
    EXPECT_EQ(distinctAddresses(QStringLiteral(" dan@x.io, DAN@x.io;\nEve@x.io  dan@x.io")),
              (QStringList{"dan@x.io", "Eve@x.io"}));

    const std::vector<InviteOutcome> outcomes = runTask(inviteMembers(
        account, QStringLiteral("dan@x.io, ada@example.com carol@example.com;nobody DAN@x.io"), WorkspaceRole::admin));
    EXPECT_EQ(outcomes, (std::vector<InviteOutcome>{{"dan@x.io", InviteStatus::sent},
                                                    {"ada@example.com", InviteStatus::member},
                                                    {"carol@example.com", InviteStatus::invited},
                                                    {"nobody", InviteStatus::invalid}}));
    // The four include the entry nobody, so an address is judged invalid by the server's reply and
    // not by a check before sending.
    EXPECT_EQ(web.requestsTo("POST", "api/auth/organization/invite-member").size(), 4) << "a repeat is sent once";
    const QList<FakeWebApi::Invitation> pending = web.invitations();
    // Carol's earlier invitation and the new one for Dan; the refused addresses added nothing.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending.last().email, "dan@x.io");
    EXPECT_EQ(pending.last().workspaceID, acme);
    EXPECT_EQ(pending.last().role, "admin");

    // Takes the workspace away, so there is nothing to invite to. The address still gets an
    // outcome, an error, and the count of requests stays at four.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, std::nullopt, std::nullopt}});
    EXPECT_EQ(runTask(inviteMembers(account, QStringLiteral("fay@x.io"), WorkspaceRole::member)),
              (std::vector<InviteOutcome>{{"fay@x.io", InviteStatus::error}}))
        << "without a workspace nothing is sent";
    EXPECT_EQ(web.requestsTo("POST", "api/auth/organization/invite-member").size(), 4);
}

} // namespace
