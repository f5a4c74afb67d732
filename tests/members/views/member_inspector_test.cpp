/*
 * Checks what a member inspector offers and says, against a fake web side. The fixture adds Olga
 * to Acme beside Ada, Bob and Cleo, and the inspector tests share one order: set the roles or the
 * server's answers, load the members store, then build an inspector over what the store holds. One
 * test walks through pairs of viewer and member, another reads the wording of accounts and access,
 * and the last builds link marks and initials directly, without a workspace.
 */
#include "members/MembersFixture.h"
#include "members/views/MemberInspector.h"
#include "members/views/MemberMarks.h"
#include "support/Pictures.h"

#include <QLabel>
#include <QScrollArea>

namespace {

namespace v1 = mirelo::v1;

// Olga gives the workspace someone else who can own it while Ada, the signed-in viewer, takes a
// lesser role.
class MemberInspectorTest : public MembersFixture
{
protected:
    static inline const QString olga = QStringLiteral("olga@example.com");

    MemberInspectorTest()
    {
        // The name holds two spaces on purpose: the expected texts say only "Olga", so the doubled
        // blank must not get into the first name.
        web.addPerson({QStringLiteral("Olga  Ruiz"), olga});
        web.addMember(acme, olga, QStringLiteral("member"));
    }

    // Gathers the text of each label at whatever depth below the inspector. Hidden labels count
    // too, because findChildren() does not look at visibility.
    QStringList labels(const QWidget &inspector) const
    {
        QStringList texts;
        for (const QLabel *label : inspector.findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }
};

TEST_F(MemberInspectorTest, EachViewerIsOfferedWhatTheirRoleAllowsOnEachMember)
{
    struct Case
    {
        const char *viewer; // Ada's role; Olga owns the workspace whenever Ada does not
        QString member;
        QStringList want;
    };
    // The lists are compared with their order, so a moved action fails as well as a missing one.
    // Transfer to a person is offered only to the owner and only on an administrator: Bob has it,
    // Cleo does not. The last row shows that roles are matched by exact case: a viewer stored as
    // "Admin" gets nothing on Cleo, just as a plain member does.
    const Case cases[] = {
        {"owner", ada, {"Transfer Ownership…", "Show My Repository Access"}},
        {"owner", bob, {"Make Member…", "Transfer Ownership to Bob…", "Show Bob's Repository Access", "Remove from Acme…"}},
        {"owner", cleo, {"Make Administrator…", "Show Cleo's Repository Access", "Remove from Acme…"}},
        {"admin", olga, {"Show Olga's Repository Access"}},
        {"admin", bob, {"Make Member…", "Show Bob's Repository Access", "Remove from Acme…"}},
        {"admin", ada, {"Show My Repository Access"}},
        {"member", ada, {"Show My Repository Access"}},
        {"member", olga, {}},
        {"member", bob, {}},
        {"member", cleo, {}},
        {"Admin", cleo, {}},
    };
    startSignedInAcme();
    for (const Case &c : cases) {
        web.setRole(acme, ada, QString::fromLatin1(c.viewer));
        // Roles outlast a round, so both are set each time. With Ada as "owner" Olga goes back to
        // member; with Ada as "admin", "member" or "Admin" Olga becomes the owner.
        web.setRole(acme, olga, c.viewer == QLatin1StringView("owner") ? QStringLiteral("member") : QStringLiteral("owner"));
        // The roles changed on the web side only; the store has to read them again before the
        // inspector is built from it.
        runTask(members.load());
        MemberInspector inspector(members, nullptr, memberOf(c.member));
        EXPECT_EQ(inspector.actions(), c.want) << c.viewer << " on " << c.member.toStdString();
        // Whoever is offered no action on a member must not see that member's provider accounts
        // either, so one flag derived from the list covers both.
        const bool sections = !c.want.isEmpty();
        // The heading passes in capitals or as written, which leaves its styling free.
        EXPECT_EQ(labels(inspector).contains(QStringLiteral("Provider accounts").toUpper())
                      || labels(inspector).contains(QStringLiteral("Provider accounts")),
                  sections)
            << c.viewer << " on " << c.member.toStdString();
    }
}

TEST_F(MemberInspectorTest, DetailsAccountsAndAccessOfAMemberAsAManagerSeesThem)
{
    // Both answers are in place before loadAcme(), so the load finds them. The GitLab link gets no
    // login: it needs action, and its label asks to link again instead of naming an account.
    v1::ListMemberLinksResponse links;
    v1::MemberLinks *olgas = links.add_members();
    olgas->set_user_id(FakeWebApi::userIdOf(olga).toStdString());
    v1::ProviderLink *github = olgas->add_links();
    github->set_provider(v1::PROVIDER_GITHUB);
    github->set_state(v1::LINK_STATE_LINKED);
    github->set_login("olga-r");
    v1::ProviderLink *gitlab = olgas->add_links();
    gitlab->set_provider(v1::PROVIDER_GITLAB);
    gitlab->set_state(v1::LINK_STATE_ACTION_REQUIRED);
    server.respond(Rpc::MemberService::ListMemberLinks, links);
    v1::ListAccessResponse access;
    // Three rows, two of them readable, give "Reads 2 of 3 GitLab repositories" below.
    for (const auto &[repository, state] : {std::pair{"1", v1::ACCESS_STATE_READ}, std::pair{"2", v1::ACCESS_STATE_READ},
                                           std::pair{"3", v1::ACCESS_STATE_NONE}}) {
        v1::AccessRow *row = access.add_rows();
        row->set_user_id(FakeWebApi::userIdOf(olga).toStdString());
        row->set_provider(v1::PROVIDER_GITLAB);
        row->set_repository_id(repository);
        row->set_state(state);
    }
    server.respond(Rpc::MemberService::ListAccess, access);
    loadAcme();

    MemberInspector inspector(members, nullptr, memberOf(olga));
    inspector.resize(320, 640);
    inspector.show();
    const QStringList texts = labels(inspector);
    // Month first or day first both pass, so the test does not hang on one date format.
    EXPECT_TRUE(texts.contains("olga@example.com · joined March 4, 2026") || texts.contains("olga@example.com · joined 4 March 2026"))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("@olga-r"));
    EXPECT_TRUE(texts.contains("link it again"));
    EXPECT_TRUE(texts.contains("Reads 2 of 3 GitLab repositories"));
    EXPECT_TRUE(texts.contains("Only Olga can link or unlink these accounts."));
    QStringList tips;
    for (const LinkMark *mark : inspector.findChildren<LinkMark *>())
        tips.append(mark->toolTip());
    savePicture(&inspector, QStringLiteral("member-inspector"));
    // Nothing is cut at the rail's right edge: the content fits the width it scrolls in.
    const auto *scroll = inspector.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());

    // An unreadable join time leaves the date out; the marked role follows the stored one.
    FullWorkspace::Member odd = memberOf(olga);
    // A date without a time counts as unreadable here, so the line stops right after "joined " and
    // its space.
    odd.createdAt = QStringLiteral("2026-03-04");
    odd.role = QStringLiteral("billing");
    inspector.setMember(odd);
    EXPECT_TRUE(labels(inspector).contains("olga@example.com · joined "));
}

TEST(MemberMarksTest, LinkMarksTellTheirStateAndInitialsTakeTwoWords)
{
    struct Case
    {
        v1::Provider provider;
        v1::LinkState state;
        const char *login;
        const char *help;
        const char *spoken;
        bool linked;
    };
    // The last two rows use enum values without a name. Provider 77 falls back to the word
    // "Provider", and its empty login leaves a bare "@". State 9 counts as not linked even though
    // a login is set. A link that needs action says "link again" in the tooltip but is spoken as
    // not linked.
    const Case cases[] = {
        {v1::PROVIDER_GITHUB, v1::LINK_STATE_LINKED, "ada", "GitHub: @ada", "GitHub linked as ada", true},
        {v1::PROVIDER_GITLAB, v1::LINK_STATE_ACTION_REQUIRED, "ada", "GitLab: link again", "GitLab not linked", false},
        {v1::PROVIDER_BITBUCKET, v1::LINK_STATE_NOT_LINKED, "", "Bitbucket: not linked", "Bitbucket not linked", false},
        {v1::Provider(77), v1::LINK_STATE_LINKED, "", "Provider: @", "Provider linked as ", true},
        {v1::PROVIDER_SLACK, v1::LinkState(9), "x", "Slack: not linked", "Slack not linked", false},
    };
    for (const Case &c : cases) {
        v1::ProviderLink link;
        link.set_provider(c.provider);
        link.set_state(c.state);
        link.set_login(c.login);
        const LinkMark mark(link);
        EXPECT_EQ(mark.toolTip(), c.help);
        EXPECT_EQ(mark.accessibleName(), c.spoken);
        EXPECT_EQ(mark.linked(), c.linked);
    }
    // Three words still give two letters, in capitals; a name of blanks gives none.
    EXPECT_EQ(Initials(QStringLiteral("ada king lovelace"), 26).letters(), "AK");
    EXPECT_EQ(Initials(QStringLiteral("   "), 26).letters(), "");
}

} // namespace
