/*
 * Checks what MembersStore holds after it reads the workspace, the provider links and the access
 * matrix, and what it keeps, clears or drops when the role, the account or the server's answer
 * changes. The fixture's `web` answers for the workspace and `server` for the link and access
 * calls. A changed role on `web` shows in the store only after another load. For answers that come
 * too late, a test holds the reply back, changes the account and then lets it go.
 */
#include "members/MembersStore.h"
#include "members/MembersFixture.h"
#include "support/Errors.h"

#include <QSignalSpy>

namespace {

namespace v1 = mirelo::v1;

// Builds one link as the server would list it; an empty login is allowed and matters to the phrase
// test at the end.
v1::ProviderLink link(v1::Provider provider, v1::LinkState state, const char *login)
{
    v1::ProviderLink link;
    link.set_provider(provider);
    link.set_state(state);
    link.set_login(login);
    return link;
}

// The full name is the repository id with "acme/" in front. No login is set, as the tests here
// look only at the user, provider and state.
v1::AccessRow row(const QString &user, v1::Provider provider, const char *repository, v1::AccessState state)
{
    v1::AccessRow row;
    row.set_user_id(user.toStdString());
    row.set_provider(provider);
    row.set_repository_id(repository);
    row.set_full_name(std::string("acme/") + repository);
    row.set_state(state);
    return row;
}

using MembersStoreLoad = MembersFixture;

TEST_F(MembersStoreLoad, LoadsTheWorkspaceAndDerivesTheUsersOwnPlaceInIt)
{
    web.addInvitation({QStringLiteral("inv-a"), acme, QStringLiteral("dan@x.io"), QStringLiteral("member"),
                       QStringLiteral("2099-01-01T00:00:00Z"), {QStringLiteral("Ada Lovelace"), ada}});
    loadAcme();
    EXPECT_EQ(members.workspace()->name, "Acme");
    QStringList names;
    for (const FullWorkspace::Member &member : members.members())
        names.append(member.user.name);
    // Ada comes first as the owner; the others follow by name.
    EXPECT_EQ(names, (QStringList{"Ada Lovelace", "Bob Stone", "Cleo Park"}));
    ASSERT_TRUE(members.me().has_value());
    EXPECT_EQ(members.me()->userId, FakeWebApi::userIdOf(ada));
    EXPECT_TRUE(members.isManager());
    ASSERT_EQ(members.pendingInvitations().size(), 1u);
    EXPECT_EQ(members.pendingInvitations().front().inviterId, FakeWebApi::userIdOf(ada));
    EXPECT_FALSE(members.loading());

    // Seen by a plain member, or by an account whose e-mail differs only in letter case.
    web.setRole(acme, ada, QStringLiteral("member"));
    runTask(members.load());
    EXPECT_FALSE(members.isManager());
    // The invitation is still on the server, but a plain member is shown none.
    EXPECT_TRUE(members.pendingInvitations().empty());
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ADA@example.com"), acme, QStringLiteral("Acme")}});
    web.setRole(acme, ada, QStringLiteral("owner"));
    runTask(members.load());
    EXPECT_FALSE(members.me().has_value());
    EXPECT_FALSE(members.isManager());
}

TEST_F(MembersStoreLoad, ARenameOfTheWorkspaceReachesTheLoadedOneAtOnce)
{
    loadAcme();
    int announced = 0;
    // Connected after loadAcme, so the signals of that first load are not counted.
    QObject::connect(&members, &MembersStore::workspaceChanged, [&announced] { ++announced; });
    const std::expected<void, ServerError> renamed = runTask(account.workspaces().renameWorkspace(QStringLiteral("Acme Labs")));
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(members.workspace().has_value());
    EXPECT_EQ(members.workspace()->name, "Acme Labs");
    // At least one signal is asked for, not an exact number, so the store may announce the change
    // more than once.
    EXPECT_GE(announced, 1);
}

TEST_F(MembersStoreLoad, AnAnswerThatDoesNotDecodeFailsAsAWhole)
{
    startSignedInAcme();
    // The %1 stands for the workspace id. Each use works on a copy, so the template itself stays
    // whole.
    const QByteArray good = R"({"id":"%1","name":"Acme","members":[{"id":"m1","userId":"u1","role":"owner",
        "createdAt":"2026-01-01T00:00:00Z","user":{"id":"u1","name":"Ada","email":"ada@example.com"}}],"invitations":[]})";
    answerInstead("api/auth/organization/get-full-organization", json(QByteArray(good).replace("%1", acme.toUtf8())));
    runTask(members.load());
    // Proves that the unbroken template decodes. The failures below can then only come from the
    // one field changed in each round.
    ASSERT_TRUE(members.workspace().has_value());

    for (const auto &[from, to] : {std::pair{"\"createdAt\":\"2026-01-01T00:00:00Z\",", ""},
                                  std::pair{"\"name\":\"Ada\"", "\"name\":null"}}) {
        answerInstead("api/auth/organization/get-full-organization",
                      json(QByteArray(good).replace("%1", acme.toUtf8()).replace(from, to)));
        runTask(members.load());
        // The workspace from the earlier good answer is gone too: a failed read does not leave the
        // old data on show.
        EXPECT_FALSE(members.workspace().has_value()) << to;
        EXPECT_TRUE(members.error().has_value()) << to;
    }

    // A well-formed answer for another workspace is dropped without an error.
    answerInstead("api/auth/organization/get-full-organization", json(QByteArray(good).replace("%1", "ws-other")));
    // The id ws-other is not the account's workspace, so the store stays empty even though the
    // answer decodes.
    runTask(members.load());
    EXPECT_FALSE(members.workspace().has_value());
    // Without this the fake would go on sending the other workspace's answer and the next load
    // could not succeed.
    web.answerInstead = {};
    runTask(members.load());
    EXPECT_TRUE(members.workspace().has_value());
    EXPECT_FALSE(members.error().has_value()) << "a success of the same workspace clears the error";
}

TEST_F(MembersStoreLoad, AnAnswerThatArrivesAfterTheWorkspaceChangedIsDropped)
{
    for (const bool success : {true, false}) {
        SCOPED_TRACE(success ? "success" : "failure");
        startSignedInAcme();
        runTask(members.load());
        account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), ada, std::nullopt, std::nullopt}});
        // This load with no workspace empties the store. Otherwise Acme would still be held, and
        // the check at the end could not tell old data from the late answer.
        runTask(members.load());
        ASSERT_FALSE(members.workspace().has_value());
        startSignedInAcme();

        // The test and the response share the held answer, so the test can see when a request
        // waits on it and decide when it is let go.
        auto held = std::make_shared<HeldAnswer>(success ? HttpResponse::json(R"({"id":")" + acme.toUtf8() + R"(","name":"Acme","members":[],"invitations":[]})")
                                                         : HttpResponse::json(R"({"code":"internal","message":"Down."})", 500));
        HttpResponse holding;
        holding.held = held;
        answerInstead("api/auth/organization/get-full-organization", holding);
        // The load is started but not yet run to its end; runTask finishes it below.
        auto loading = members.load();
        // The request must be waiting before the account changes, or the load would not be caught
        // in the middle.
        ASSERT_TRUE(eventually([&] { return held->waiting(); }));
        EXPECT_TRUE(members.loading());
        // The account moves to Globex while the answer for Acme is still on its way.
        account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), ada, globex, QStringLiteral("Globex")}});
        held->release();
        runTask(std::move(loading));
        // Neither the late data nor the late failure may show under Globex, but the loading state
        // must still end.
        EXPECT_FALSE(members.workspace().has_value());
        EXPECT_FALSE(members.error().has_value());
        EXPECT_FALSE(members.loading());
        // The second round begins with a normal load, which needs the fake's own answer.
        web.answerInstead = {};
    }
}

TEST_F(MembersStoreLoad, SigningOutClearsEverythingWithoutARequest)
{
    // The lambda is called on the spot, so respond gets a finished message and not a function.
    server.respond(Rpc::MemberService::ListAccess, [] {
        v1::ListAccessResponse access;
        *access.add_rows() = row(QStringLiteral("u1"), v1::PROVIDER_GITHUB, "1", v1::ACCESS_STATE_READ);
        return access;
    }());
    loadAcme();
    ASSERT_TRUE(members.access().has_value());
    // Taken after the first load, so an equal count later means that the signed-out load sent
    // nothing.
    const int requests = web.requestCount();
    account.setState(AccountStore::SignedOut{});
    // Created after the sign-out, so it watches only the load that follows. With no account, that
    // load must not even announce that it is loading.
    QSignalSpy loadingSpy(&members, &MembersStore::loadingChanged);
    runTask(members.load());
    EXPECT_FALSE(members.workspace().has_value());
    EXPECT_FALSE(members.access().has_value());
    EXPECT_TRUE(members.links().isEmpty());
    EXPECT_EQ(web.requestCount(), requests);
    EXPECT_EQ(loadingSpy.size(), 0);
}

using MemberLinksAndAccess = MembersFixture;

TEST_F(MemberLinksAndAccess, TheFirstEntryOfAUserWinsAndOnlyManagersAskForLinks)
{
    // Bob gets two entries. The later one is ignored as a whole and not merged, so his GitLab link
    // does not appear.
    v1::ListMemberLinksResponse answer;
    v1::MemberLinks *first = answer.add_members();
    first->set_user_id(FakeWebApi::userIdOf(bob).toStdString());
    *first->add_links() = link(v1::PROVIDER_GITHUB, v1::LINK_STATE_LINKED, "bob");
    v1::MemberLinks *again = answer.add_members();
    again->set_user_id(first->user_id());
    *again->add_links() = link(v1::PROVIDER_GITLAB, v1::LINK_STATE_LINKED, "bobby");
    server.respond(Rpc::MemberService::ListMemberLinks, answer);
    loadAcme();
    const auto bobs = members.links().value(FakeWebApi::userIdOf(bob));
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs.front().login(), "bob");

    web.setRole(acme, ada, QStringLiteral("member"));
    // Ada is a plain member now, so this count must not grow with the next load.
    const qsizetype asked = server.requestsTo(Rpc::MemberService::ListMemberLinks).size();
    runTask(members.load());
    EXPECT_EQ(server.requestsTo(Rpc::MemberService::ListMemberLinks).size(), asked);
    EXPECT_EQ(members.links().size(), 1) << "a member's load keeps what it held";

    web.setRole(acme, ada, QStringLiteral("owner"));
    server.fail(Rpc::MemberService::ListMemberLinks, {QStringLiteral("internal"), QStringLiteral("Down."), {}, 500});
    runTask(members.load());
    // A manager's failed read clears the links and sets the flag, unlike a member's load, which
    // does not ask and keeps them.
    EXPECT_TRUE(members.links().isEmpty());
    EXPECT_TRUE(members.linksFailed());
    EXPECT_TRUE(members.access().has_value()) << "the access matrix still loads";
}

TEST_F(MemberLinksAndAccess, LateLinksAndAccessAnswersOfAnotherWorkspaceAreDropped)
{
    loadAcme();
    v1::ListMemberLinksResponse links;
    v1::MemberLinks *entry = links.add_members();
    entry->set_user_id("u-late");
    *entry->add_links() = link(v1::PROVIDER_GITHUB, v1::LINK_STATE_LINKED, "late");
    // The answer is complete and valid. Only its lateness may keep it out of the store.
    auto heldLinks = std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(links));
    server.handleHttp(Rpc::MemberService::ListMemberLinks, [heldLinks](const v1::ListMemberLinksRequest &) {
        HttpResponse response;
        response.held = heldLinks;
        return response;
    });
    auto reloading = members.load();
    // By now the store has asked for the links while Acme was the account's workspace.
    ASSERT_TRUE(eventually([&] { return heldLinks->waiting(); }));
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), ada, globex, QStringLiteral("Globex")}});
    heldLinks->release();
    runTask(std::move(reloading));
    // The late entry is the only one that names u-late, so its absence shows that the whole answer
    // was dropped.
    EXPECT_FALSE(members.links().contains(QStringLiteral("u-late")));

    v1::ListAccessResponse access;
    *access.add_rows() = row(QStringLiteral("u-late"), v1::PROVIDER_GITHUB, "1", v1::ACCESS_STATE_READ);
    auto heldAccess = std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(access));
    server.handleHttp(Rpc::MemberService::ListAccess, [heldAccess](const v1::ListAccessRequest &) {
        HttpResponse response;
        response.held = heldAccess;
        return response;
    });
    // Calls loadAccess alone, so that only the matrix is being read when the user signs out.
    auto reading = members.loadAccess();
    ASSERT_TRUE(eventually([&] { return heldAccess->waiting(); }));
    account.setState(AccountStore::SignedOut{});
    heldAccess->release();
    runTask(std::move(reading));
    // The matrix held from before stays in place. It has no rows, so a single row here could only
    // come from the late answer.
    ASSERT_TRUE(members.access().has_value());
    EXPECT_EQ(members.access()->rows_size(), 0) << "the signed-out account's late matrix is dropped";
}

TEST_F(MemberLinksAndAccess, AFailedAccessRequestKeepsTheMatrixAndCheckNowReportsWhatFailed)
{
    v1::ListAccessResponse access;
    *access.add_rows() = row(FakeWebApi::userIdOf(bob), v1::PROVIDER_GITLAB, "1", v1::ACCESS_STATE_READ);
    *access.add_rows() = row(FakeWebApi::userIdOf(bob), v1::PROVIDER_GITLAB, "2", v1::ACCESS_STATE_READ);
    *access.add_rows() = row(FakeWebApi::userIdOf(bob), v1::PROVIDER_GITLAB, "3", v1::ACCESS_STATE_NONE);
    *access.add_rows() = row(FakeWebApi::userIdOf(bob), v1::PROVIDER_SLACK, "4", v1::ACCESS_STATE_READ);
    *access.add_rows() = row(FakeWebApi::userIdOf(bob), v1::PROVIDER_GITHUB, "5", v1::ACCESS_STATE_NOT_LINKED);
    server.respond(Rpc::MemberService::ListAccess, access);
    loadAcme();
    // The numbers are the repositories Bob can read and all of his rows at that provider: 2 of 3
    // at GitLab, 0 of 1 at GitHub, where the missing link still counts as a row. Slack is left
    // out, and GitHub comes first although its row was added last.
    EXPECT_EQ(members.accessCounts(FakeWebApi::userIdOf(bob)),
              (std::vector<MembersStore::AccessCount>{{v1::PROVIDER_GITHUB, 0, 1}, {v1::PROVIDER_GITLAB, 2, 3}}));
    EXPECT_TRUE(members.accessCounts(FakeWebApi::userIdOf(cleo)).empty());

    // Only the reading of the matrix fails from here on; the check itself still goes through.
    server.fail(Rpc::MemberService::ListAccess, {QStringLiteral("internal"), QStringLiteral("Access is down."), {}, 500});
    EXPECT_EQ(failureOf(runTask(members.checkAccessNow())), std::optional<QString>("Access is down."));
    EXPECT_EQ(server.requestsTo(Rpc::MemberService::CheckAccessNow).size(), 1);
    // The failure has its own place, accessError, so the rest of the page is not marked as failed.
    // The five rows from before stay in use.
    EXPECT_EQ(members.error(), std::nullopt);
    EXPECT_EQ(members.accessError(), std::optional<QString>("Access is down."));
    EXPECT_EQ(members.access()->rows_size(), 5);
    EXPECT_EQ(server.requestsTo(Rpc::MemberService::CheckAccessNow).size(), 1);

    // Now the check itself is refused, and checkAccessNow hands back its message without going on
    // to a reload.
    server.fail(Rpc::MemberService::CheckAccessNow, {QStringLiteral("unavailable"), QStringLiteral("Checking is off."), {}, 503});
    const int loads = web.requestsTo("GET", "api/auth/organization/get-full-organization").size();
    EXPECT_EQ(failureOf(runTask(members.checkAccessNow())), std::optional<QString>("Checking is off."));
    EXPECT_EQ(web.requestsTo("GET", "api/auth/organization/get-full-organization").size(), loads) << "a failed check reloads nothing";

    server.respond(Rpc::MemberService::CheckAccessNow, v1::CheckAccessNowResponse());
    server.respond(Rpc::MemberService::ListAccess, access);
    // Both calls answer again, and the successful read clears the access error left from before.
    EXPECT_EQ(failureOf(runTask(members.checkAccessNow())), std::nullopt);
    EXPECT_FALSE(members.accessError().has_value());
}

TEST_F(MemberLinksAndAccess, TheLinksPhraseNamesOnlyUsableLinks)
{
    // Bob's five links cover the cases: the unlinked GitLab account and the Bitbucket link without
    // a login are left out, Linear is named with the condition that it is renewed, and number 42
    // appears as "Provider".
    v1::ListMemberLinksResponse answer;
    v1::MemberLinks *bobs = answer.add_members();
    bobs->set_user_id(FakeWebApi::userIdOf(bob).toStdString());
    *bobs->add_links() = link(v1::PROVIDER_GITHUB, v1::LINK_STATE_LINKED, "bob");
    *bobs->add_links() = link(v1::PROVIDER_GITLAB, v1::LINK_STATE_NOT_LINKED, "bob-gl");
    *bobs->add_links() = link(v1::PROVIDER_BITBUCKET, v1::LINK_STATE_LINKED, "");
    *bobs->add_links() = link(v1::PROVIDER_LINEAR, v1::LINK_STATE_ACTION_REQUIRED, "bl");
    *bobs->add_links() = link(v1::Provider(42), v1::LINK_STATE_LINKED, "x");
    server.respond(Rpc::MemberService::ListMemberLinks, answer);
    loadAcme();
    EXPECT_EQ(members.linksPhrase(memberOf(bob)),
              "@bob can read at GitHub and @bl can read at Linear once the link is renewed and @x can read at Provider");
    EXPECT_EQ(members.linksPhrase(memberOf(cleo)), "their provider accounts can read. No account is linked yet");
    server.fail(Rpc::MemberService::ListMemberLinks, {QStringLiteral("internal"), QStringLiteral("Down."), {}, 500});
    runTask(members.load());
    // After a failed read the store cannot tell whether Cleo has a link, so the phrase no longer
    // claims that none exists.
    EXPECT_EQ(members.linksPhrase(memberOf(cleo)), "their provider accounts can read");
}

} // namespace
