/*
 * Checks how the account learns that its person lost a workspace and what happens when the notice
 * is dismissed. Notices come one at a time from the server; dismissing one posts its id and brings
 * up the next. The name kept in removedFrom is separate from the notice and is acted on only when
 * no notice is left: the account then moves to another workspace, or to none. A load's answer
 * counts only if nothing newer has overtaken it.
 */
#include "WebAccountFixture.h"
#include "account/AccountRecords.h"

#include <QJsonDocument>

#include <functional>
#include <QTest>

namespace {

class Notices : public WebAccountFixture
{
protected:
    void SetUp() override { startSignedInAcme(); }

    static FakeWebApi::Notice notice(qint64 id, const char *workspace)
    {
        return {id, QString::fromLatin1(workspace), QStringLiteral("removed"), QStringLiteral("Bob")};
    }
};

TEST_F(Notices, DismissingShowsTheNextNoticeBeforeTheLostWorkspaceIsHandled)
{
    web.addNotice(ada, notice(1, "Acme"));
    web.addNotice(ada, notice(2, "Initech"));
    web.removeMember(acme, ada);
    account.notices().setRemovedFrom(QStringLiteral("Acme"));

    runTask(account.notices().loadNotices());
    ASSERT_TRUE(account.notices().notice().has_value());
    EXPECT_EQ(*account.notices().notice(), (MembershipNotice{1, QStringLiteral("Acme"), QStringLiteral("removed"), QStringLiteral("Bob")}));

    runTask(account.notices().markNoticeSeen());
    EXPECT_EQ(QJsonDocument::fromJson(web.requestsTo("POST", "api/app/notices/seen")[0].body).object(),
              (QJsonObject{{QStringLiteral("id"), 1}}));
    // The test starts no load here: dismissing notice 1 itself brings up notice 2.
    EXPECT_EQ(account.notices().notice()->id, 2);
    EXPECT_EQ(account.notices().removedFrom(), QStringLiteral("Acme"));
    EXPECT_EQ(current().workspaceID, acme) << "the move waits for the second dismissal";

    runTask(account.notices().markNoticeSeen());
    EXPECT_EQ(account.notices().notice(), std::nullopt);
    EXPECT_EQ(account.notices().removedFrom(), std::nullopt);
    // With no notice left the lost workspace is handled: the account goes to Globex, removedFrom
    // is cleared and the server's active workspace follows.
    EXPECT_EQ(current().workspaceID, globex);
    EXPECT_EQ(current().workspaceName, QStringLiteral("Globex"));
    EXPECT_EQ(web.activeWorkspace(ada), globex);
}

TEST_F(Notices, ALostWorkspaceAloneMovesTheAccountWithoutMarkingAnything)
{
    struct Case
    {
        const char *name;
        bool stillListed;
        bool otherWorkspace;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"removed from the list", false, true, globex},
        {"still listed but reported lost", true, true, globex},
        {"no other workspace", false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        // A world of its own for each case; it takes over the server's web side from the fixture's.
        FakeWebApi fresh(server);
        fresh.addPerson({QStringLiteral("Ada Lovelace"), ada});
        const QString lost = fresh.addWorkspace(QStringLiteral("Acme"), {ada});
        const QString other = fresh.addWorkspace(QStringLiteral("Globex"), {ada});
        // Puts the account back into the lost workspace, since the case before may have moved it
        // elsewhere or left it without one.
        account.workspaces().setWorkspace(lost, QStringLiteral("Acme"));
        keyring.items.insert(QStringLiteral("mirelo-session"), fresh.openSession(ada).toUtf8());
        if (!c.stillListed)
            fresh.removeMember(lost, ada);
        if (!c.otherWorkspace)
            fresh.removeMember(other, ada);
        account.notices().setRemovedFrom(QStringLiteral("Acme"));

        runTask(account.notices().markNoticeSeen());
        // No notice was loaded, so there is no id to post, yet the call still deals with the lost
        // workspace.
        EXPECT_TRUE(fresh.requestsTo("POST", "api/app/notices/seen").isEmpty()) << c.name;
        // Here want only tells whether a move is expected; the id to compare comes from the case's
        // own world.
        EXPECT_EQ(current().workspaceID, c.want ? std::optional(other) : std::nullopt) << c.name;
        EXPECT_EQ(account.notices().removedFrom(), std::nullopt) << c.name;
    }
}

TEST_F(Notices, DismissingANoticeOfAnotherWorkspaceChangesOnlyTheNotice)
{
    web.addNotice(ada, notice(5, "Initech"));
    runTask(account.notices().loadNotices());
    runTask(account.notices().markNoticeSeen());
    EXPECT_EQ(account.notices().notice(), std::nullopt);
    EXPECT_EQ(current().workspaceID, acme);
    EXPECT_TRUE(web.requestsTo("POST", "api/auth/organization/set-active").isEmpty());
}

TEST_F(Notices, AnswersWithoutANoticeClearIt)
{
    // The third answer has an id, but as a string instead of a number, so it too counts as no
    // notice.
    for (const char *answer : {R"({"notice":null})", "{}", R"({"notice":{"id":"1"}})", "not json"}) {
        web.addNotice(ada, notice(1, "Acme"));
        // A notice is put in place first, so that its absence at the end means cleared and not
        // merely never loaded.
        server.http().handle("GET", "/web/api/app/notices", [](const HttpRequest &) {
            return HttpResponse::json(R"({"notice":{"id":1,"workspaceName":"Acme","reason":"removed"}})");
        });
        runTask(account.notices().loadNotices());
        ASSERT_TRUE(account.notices().notice().has_value()) << answer;
        EXPECT_EQ(account.notices().notice()->actorName, std::nullopt) << answer;
        server.http().handle("GET", "/web/api/app/notices", [answer](const HttpRequest &) { return HttpResponse::json(answer); });
        runTask(account.notices().loadNotices());
        EXPECT_EQ(account.notices().notice(), std::nullopt) << answer;
    }
}

TEST_F(Notices, AnswersOfSupersededLoadsAreIgnored)
{
    struct Case
    {
        const char *name;
        std::function<void()> meanwhile;
    };
    HttpResponse silent;
    silent.neverAnswer = true;
    const Case cases[] = {
        // The later load stays unanswered, so only the counter can tell the first answer is stale.
        {"a later load", [this, silent] {
             server.http().handle("GET", "/web/api/app/notices", [silent](const HttpRequest &) { return silent; });
             // Started from inside the server's handler and not awaited, so it becomes the newest
             // load before the first one's answer goes out.
             account.notices().loadNotices();
         }},
        {"another sign-in", [this] { keyring.items.insert(QStringLiteral("mirelo-session"), web.openSession(ada).toUtf8()); }},
    };
    for (const Case &c : cases) {
        server.http().handle("GET", "/web/api/app/notices", [&c](const HttpRequest &) {
            c.meanwhile();
            return HttpResponse::json(R"({"notice":{"id":9,"workspaceName":"Old","reason":"removed"}})");
        });
        runTask(account.notices().loadNotices());
        EXPECT_EQ(account.notices().notice(), std::nullopt) << c.name;
    }
}

TEST_F(Notices, NothingIsLoadedWhileSignedOut)
{
    account.signOut();
    runTask(account.notices().loadNotices());
    EXPECT_EQ(web.requestCount(), 0);
}

TEST(NoticeAnswer, ReadsOnlyWholeNumbersAsTheId)
{
    const auto answer = [](const char *id) {
        return QByteArray(R"({"notice":{"workspaceName":"Acme","reason":"removed","id":)") + id + "}}";
    };
    EXPECT_EQ(noticeFromAnswer(answer("12")),
              (MembershipNotice{12, QStringLiteral("Acme"), QStringLiteral("removed"), std::nullopt}));
    // 1e300 is whole but far outside a 64-bit integer, and 1.5 is no whole number. The last one is
    // 2^53 + 1, which a double cannot hold: it would round to 9007199254740992 and stand for a
    // different notice, so it is refused.
    for (const char *id : {"1e300", "-1e300", "1.5", "9007199254740993"})
        EXPECT_EQ(noticeFromAnswer(answer(id)), std::nullopt) << id;
}

} // namespace
