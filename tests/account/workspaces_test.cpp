#include "WebAccountFixture.h"

#include "account/AccountRecords.h"
#include "account/WebAddresses.h"
#include "support/Eventually.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

const auto invalid = [](const char *message) {
    return ServerError{QStringLiteral("invalid"), QString::fromUtf8(message), std::nullopt};
};

class Workspaces : public WebAccountFixture
{
protected:
    void SetUp() override { startSignedInAcme(); }

    std::vector<Workspace> listed() const
    {
        std::vector<Workspace> all;
        for (const FakeWebApi::WorkspaceRecord &record : web.workspaces()) {
            if (record.members.contains(ada))
                all.push_back({record.id, record.name});
        }
        return all;
    }

    QJsonObject lastBody(const QByteArray &path) const
    {
        return QJsonDocument::fromJson(web.requestsTo("POST", path).last().body).object();
    }
};

TEST_F(Workspaces, LoadFillsTheListCorrectsTheNameAndHidesInvitationsToListedWorkspaces)
{
    account.workspaces().setWorkspace(acme, QStringLiteral("Old name"));
    const QString initech = web.addWorkspace(QStringLiteral("Initech"), {QStringLiteral("bob@example.com")});
    web.addInvitation({.id = QStringLiteral("inv-1"), .workspaceID = initech, .email = ada});
    web.addInvitation({.id = QStringLiteral("inv-2"), .workspaceID = globex, .email = ada});
    const quint64 generation = account.generation();

    runTask(account.workspaces().loadWorkspaces());

    EXPECT_EQ(account.workspaces().list(), listed());
    EXPECT_EQ(current().workspaceName, QStringLiteral("Acme"));
    EXPECT_EQ(account.generation(), generation + 1) << "the name correction is a change of workspace";
    ASSERT_EQ(account.workspaces().invitations().size(), 1u);
    EXPECT_EQ(account.workspaces().invitations()[0].id, QStringLiteral("inv-1"));
    EXPECT_EQ(account.workspaces().invitations()[0].organizationName, QStringLiteral("Initech"));
}

TEST_F(Workspaces, FailedOrDefectiveLoadsKeepWhatWasThere)
{
    runTask(account.workspaces().loadWorkspaces());
    const std::vector<Workspace> before = account.workspaces().list();
    struct Case
    {
        const char *name;
        HttpResponse list;
        HttpResponse invitations;
        std::optional<size_t> wantInvitations;
    };
    const Case cases[] = {
        {"list fails", HttpResponse::json(R"({"error":"boom"})", 500), HttpResponse::json("[]"), std::nullopt},
        {"list element lacks a name", HttpResponse::json(R"([{"id":"x"}])"), HttpResponse::json("[]"), 0},
        {"invitations undecodable", HttpResponse::json("[]"), HttpResponse::json(R"([{"id":1}])"), 0},
    };
    for (const Case &c : cases) {
        server.http().handle("GET", "/web/api/auth/organization/list", [r = c.list](const HttpRequest &) { return r; });
        server.http().handle("GET", "/web/api/auth/organization/list-user-invitations",
                             [r = c.invitations](const HttpRequest &) { return r; });
        runTask(account.workspaces().loadWorkspaces());
        if (c.list.status == 200 && c.list.body == "[]") {
            EXPECT_TRUE(account.workspaces().list().empty()) << c.name;
        } else {
            EXPECT_EQ(account.workspaces().list(), before) << c.name;
        }
        if (c.wantInvitations) {
            EXPECT_EQ(account.workspaces().invitations().size(), *c.wantInvitations) << c.name;
        }
    }
}

TEST_F(Workspaces, SwitchMakesTheWorkspaceCurrentAndDropsTheToken)
{
    ASSERT_TRUE(runTask(account.apiToken()).has_value());
    const quint64 generation = account.generation();
    ASSERT_TRUE(runTask(account.workspaces().switchWorkspace({globex, QStringLiteral("Globex")})).has_value());

    EXPECT_EQ(current().workspaceID, globex);
    EXPECT_EQ(current().workspaceName, QStringLiteral("Globex"));
    EXPECT_EQ(accountFromJson(defaults.json(QStringLiteral("account"))), current());
    EXPECT_EQ(web.activeWorkspace(ada), globex);
    EXPECT_FALSE(account.jwt().has_value());
    EXPECT_EQ(account.generation(), generation + 1);
    EXPECT_FALSE(account.workspaces().switching());
}

TEST_F(Workspaces, FailedSwitchKeepsTheWorkspaceAndReportsTheServersWords)
{
    const auto result = runTask(account.workspaces().switchWorkspace({QStringLiteral("ws-foreign"), QStringLiteral("Foreign")}));
    EXPECT_EQ(errorOf(result), (ServerError{QStringLiteral("not_a_member"), QStringLiteral("You are not a member of this workspace."), {}}));
    EXPECT_EQ(current().workspaceID, acme);
    EXPECT_FALSE(account.workspaces().switching());
}

TEST_F(Workspaces, ASecondSwitchWhileOneRunsIsANoOp)
{
    HttpResponse silent;
    silent.neverAnswer = true;
    server.http().handle("POST", "/web/api/auth/organization/set-active", [silent](const HttpRequest &) { return silent; });
    auto first = account.workspaces().switchWorkspace({globex, QStringLiteral("Globex")});
    ASSERT_TRUE(eventually([this] { return account.workspaces().switching(); }));
    EXPECT_TRUE(runTask(account.workspaces().switchWorkspace({acme, QStringLiteral("Acme")})).has_value());
    EXPECT_TRUE(eventually([this] { return web.requestsTo("POST", "api/auth/organization/set-active").size() == 1; }));
    EXPECT_EQ(web.requestsTo("POST", "api/auth/organization/set-active").size(), 1);
}

TEST_F(Workspaces, CreateTrimsSlugsSwitchesAndReloads)
{
    ASSERT_TRUE(runTask(account.workspaces().createWorkspace(QStringLiteral("  Team \n"))).has_value());
    const QJsonObject body = lastBody("api/auth/organization/create");
    EXPECT_EQ(body.value(QStringLiteral("name")), QStringLiteral("Team"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^team-[0-9a-f]{4}$")).match(body.value(QStringLiteral("slug")).toString()).hasMatch())
        << body.value(QStringLiteral("slug")).toString().toStdString();
    EXPECT_EQ(current().workspaceName, QStringLiteral("Team"));
    EXPECT_EQ(web.activeWorkspace(ada), current().workspaceID);
    EXPECT_EQ(account.workspaces().list(), listed());
}

TEST_F(Workspaces, NamesAreCheckedBeforeAnythingIsSent)
{
    const QString eighty(80, u'a');
    // A flag emoji is one character the user sees, though four UTF-16 units.
    const QString eightyWithEmoji = QString(79, u'b') + QString::fromUtf8("🇵🇹");
    struct Case
    {
        const char *name;
        QString typed;
        std::optional<ServerError> want;
    };
    const Case cases[] = {
        {"spaces only", QStringLiteral(" \t\n "), invalid("Enter a name for the workspace.")},
        {"81 characters", eighty + u'a', invalid("Use 80 characters or fewer.")},
        {"80 characters", eighty, std::nullopt},
        {"80 with an emoji", eightyWithEmoji, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto checked = checkedWorkspaceName(c.typed);
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.want) << c.name;
    }
    const int before = web.requestCount();
    EXPECT_EQ(errorOf(runTask(account.workspaces().createWorkspace(QStringLiteral("   ")))), invalid("Enter a name for the workspace."));
    EXPECT_EQ(errorOf(runTask(account.workspaces().renameWorkspace(eighty + u'a'))), invalid("Use 80 characters or fewer."));
    EXPECT_EQ(web.requestCount(), before);
}

TEST(WorkspaceSlug, KeepsLowerCaseLettersAndDigits)
{
    struct Case
    {
        const char *name;
        const char *want;
    };
    const Case cases[] = {
        {"Team", "team-3f9a"},
        {"Équipe Nord 2", "quipe-nord-2-3f9a"},
        {"!!!", "-3f9a"},
        {"a  --  b", "a-b-3f9a"},
        {"Straße 9!", "stra-e-9-3f9a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(workspaceSlug(QString::fromUtf8(c.name), QStringLiteral("3f9a")), QString::fromLatin1(c.want)) << c.name;
}

TEST_F(Workspaces, CreateWhileSwitchingCreatesButStays)
{
    HttpResponse silent;
    silent.neverAnswer = true;
    server.http().handle("POST", "/web/api/auth/organization/set-active", [silent](const HttpRequest &) { return silent; });
    auto switching = account.workspaces().switchWorkspace({globex, QStringLiteral("Globex")});
    ASSERT_TRUE(eventually([this] { return account.workspaces().switching(); }));

    EXPECT_TRUE(runTask(account.workspaces().createWorkspace(QStringLiteral("Side"))).has_value());
    EXPECT_EQ(current().workspaceID, acme);
    EXPECT_EQ(account.workspaces().list().size(), 3u);
}

TEST_F(Workspaces, RenameWritesTheNameAndTheNextCallMintsAFreshToken)
{
    ASSERT_TRUE(runTask(account.apiToken()).has_value());
    ASSERT_TRUE(runTask(account.workspaces().renameWorkspace(QStringLiteral(" Acme Labs "))).has_value());
    EXPECT_EQ(lastBody("api/auth/organization/update"),
              (QJsonObject{{QStringLiteral("organizationId"), acme},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Acme Labs")}}}}));
    EXPECT_EQ(current().workspaceName, QStringLiteral("Acme Labs"));
    EXPECT_FALSE(account.jwt().has_value());
    ASSERT_TRUE(runTask(account.apiToken()).has_value());
    EXPECT_EQ(web.requestsTo("GET", "api/auth/token").size(), 2);
}

TEST_F(Workspaces, DeleteMovesToTheNextWorkspaceOrToNone)
{
    ASSERT_TRUE(runTask(account.workspaces().deleteWorkspace()).has_value());
    EXPECT_EQ(current().workspaceID, globex);
    EXPECT_EQ(current().workspaceName, QStringLiteral("Globex"));
    EXPECT_EQ(web.activeWorkspace(ada), globex);

    ASSERT_TRUE(runTask(account.workspaces().deleteWorkspace()).has_value());
    EXPECT_EQ(current().workspaceID, std::nullopt);
    EXPECT_EQ(current().workspaceName, std::nullopt);
    EXPECT_TRUE(account.workspaces().list().empty());

    const int before = web.requestCount();
    EXPECT_TRUE(runTask(account.workspaces().deleteWorkspace()).has_value()) << "no current workspace: nothing to do";
    EXPECT_EQ(web.requestCount(), before);
}

TEST_F(Workspaces, LeaveFollowsTheServersNextWorkspace)
{
    ASSERT_TRUE(runTask(account.workspaces().leaveWorkspace()).has_value());
    EXPECT_EQ(lastBody("api/app/members/leave"), (QJsonObject{{QStringLiteral("workspaceId"), acme}}));
    EXPECT_EQ(current().workspaceID, globex);
    EXPECT_EQ(current().workspaceName, QStringLiteral("Globex")) << "the list load supplies the name";

    ASSERT_TRUE(runTask(account.workspaces().leaveWorkspace()).has_value());
    EXPECT_EQ(current().workspaceID, std::nullopt);

    // A failure is the server's sentence, and the workspace stays.
    account.workspaces().setWorkspace(acme, QStringLiteral("Acme"));
    EXPECT_EQ(errorOf(runTask(account.workspaces().leaveWorkspace())).value().code, QStringLiteral("not_a_member"));
    EXPECT_EQ(current().workspaceID, acme);
}

} // namespace
