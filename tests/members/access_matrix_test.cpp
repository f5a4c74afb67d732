/*
 * Checks the wording of access cells and the matrix built from the members store. The AccessTexts
 * cases are plain tests: they pass in hand-built messages and a fixed `now`, so no store or server
 * takes part. The AccessMatrix cases run on MembersFixture: the fake server is given a ListAccess
 * answer, the store loads it, and AccessMatrix::build turns what the store then holds into people,
 * repositories and cells. The order matters there, as the answer must be set before loadAcme, and
 * a changed role needs another load before the next build.
 */
#include "members/AccessMatrix.h"
#include "members/MembersFixture.h"

namespace {

namespace v1 = mirelo::v1;

// Only whole seconds are carried; the nanos field stays at zero, so a fraction of a second is
// lost.
google::protobuf::Timestamp at(const QDateTime &moment)
{
    google::protobuf::Timestamp stamp;
    stamp.set_seconds(moment.toSecsSinceEpoch());
    return stamp;
}

// Every row gets the same login. The lost flag, the review count and the time of change stay
// unset, so a test about losses has to add them to the returned row.
v1::AccessRow row(const QString &user, v1::Provider provider, const char *id, const char *name, v1::AccessState state)
{
    v1::AccessRow row;
    row.set_user_id(user.toStdString());
    row.set_provider(provider);
    row.set_repository_id(id);
    row.set_full_name(name);
    row.set_state(state);
    row.set_login("login");
    return row;
}

TEST(AccessCells, StateChipsAndReasonsForEachState)
{
    // The state is an optional int instead of the enum, so that the table can also hold a bare
    // number such as 17 and no state at all. Both must give the chip of an unspecified state.
    const struct
    {
        std::optional<int> state;
        AccessChipText want;
    } chips[] = {
        {v1::ACCESS_STATE_READ, {"Can read", AccessChipKind::ok}},
        {v1::ACCESS_STATE_NONE, {"No access", AccessChipKind::mechanical}},
        {v1::ACCESS_STATE_NOT_LINKED, {"Not linked", AccessChipKind::none}},
        {v1::ACCESS_STATE_ACTION_REQUIRED, {"Link again", AccessChipKind::none}},
        {v1::ACCESS_STATE_UNSPECIFIED, {"Not checked", AccessChipKind::mechanical}},
        {17, {"Not checked", AccessChipKind::mechanical}},
        {std::nullopt, {"Not checked", AccessChipKind::mechanical}},
    };
    // The -1 only labels the case without a state in a failure message; stateChip itself gets the
    // empty optional.
    for (const auto &c : chips)
        EXPECT_EQ(AccessTexts::stateChip(c.state), c.want) << c.state.value_or(-1);

    const QDateTime now(QDate(2026, 12, 18), QTime(6, 0), Qt::UTC);
    const AccessPerson bo{"u-bo", "Bo Lind", "Bo", WorkspaceRole::member, false};
    const AccessPerson me{"u-me", "Ada", "Ada", WorkspaceRole::owner, true};
    // An empty `changed` leaves changed_at absent. That is not the same as a zero time, because
    // calling mutable_changed_at would already make the field present.
    const auto cell = [](v1::AccessState state, v1::Provider provider, const char *login, bool lost, std::optional<QDateTime> changed) {
        v1::AccessRow r;
        r.set_state(state);
        r.set_provider(provider);
        r.set_login(login);
        r.set_lost(lost);
        if (changed)
            *r.mutable_changed_at() = at(*changed);
        return std::optional(r);
    };
    // An age is told only when the row is marked lost and also has a time: lost at now minus two
    // days reads "2 days ago". Lost without a time, or a time without the lost flag, falls back to
    // "cannot read it". The person's self flag turns "Only Bo" into "Only you".
    const struct
    {
        std::optional<v1::AccessRow> row;
        AccessPerson person;
        const char *want;
    } reasons[] = {
        {std::nullopt, bo, "Not checked with the provider yet."},
        {cell(v1::ACCESS_STATE_READ, v1::PROVIDER_GITHUB, "bo", false, {}), bo, "Through GitHub account @bo"},
        {cell(v1::ACCESS_STATE_READ, v1::PROVIDER_GITLAB, "", false, {}), bo, "Through GitLab account @"},
        {cell(v1::ACCESS_STATE_NONE, v1::PROVIDER_GITHUB, "bo", true, now.addDays(-2)), bo, "@bo lost read access at GitHub 2 days ago"},
        {cell(v1::ACCESS_STATE_NONE, v1::PROVIDER_GITHUB, "bo", true, {}), bo, "@bo cannot read it at GitHub"},
        {cell(v1::ACCESS_STATE_NONE, v1::PROVIDER_BITBUCKET, "bo", false, now), bo, "@bo cannot read it at Bitbucket"},
        {cell(v1::ACCESS_STATE_NOT_LINKED, v1::PROVIDER_GITLAB, "", false, {}), bo, "No GitLab account linked. Only Bo can link one."},
        {cell(v1::ACCESS_STATE_NOT_LINKED, v1::PROVIDER_GITLAB, "", false, {}), me, "No GitLab account linked. Only you can link one."},
        {cell(v1::ACCESS_STATE_ACTION_REQUIRED, v1::PROVIDER_GITHUB, "", false, {}), bo, "Bo's GitHub link must be made again. Only Bo can do it."},
        {cell(v1::ACCESS_STATE_UNSPECIFIED, v1::PROVIDER_UNSPECIFIED, "", false, {}), me, "Your Provider link must be made again. Only you can do it."},
    };
    // A missing row is passed as a null pointer, which is how a cell nobody has checked reaches
    // reasonText.
    for (const auto &c : reasons)
        EXPECT_EQ(AccessTexts::reasonText(c.row ? &*c.row : nullptr, c.person, now), c.want);
    // The key is the provider's number, a slash and the repository id with its own slashes kept.
    // The number keeps equal ids at two providers apart, and a number without a name, such as 42,
    // still gives a usable key.
    EXPECT_EQ(AccessTexts::repoKey(v1::PROVIDER_GITLAB, "group/sub/app"), "2/group/sub/app");
    EXPECT_EQ(AccessTexts::repoKey(v1::Provider(42), "x"), "42/x");
}

TEST(AccessCells, LinkChipsFollowTheProvidersOfTheAnswer)
{
    // The chips and their order come from this provider list, not from the links. GitLab has no
    // link below and still gets its chip, "not linked".
    v1::ListAccessResponse access;
    for (const v1::Provider provider : {v1::PROVIDER_GITHUB, v1::PROVIDER_GITLAB, v1::PROVIDER_BITBUCKET})
        access.add_providers()->set_provider(provider);
    // GitHub appears twice on purpose: the linked entry comes first and wins over the later one
    // that says not linked.
    std::vector<v1::ProviderLink> links(3);
    links[0].set_provider(v1::PROVIDER_GITHUB);
    links[0].set_state(v1::LINK_STATE_LINKED);
    links[0].set_login("ada");
    links[1].set_provider(v1::PROVIDER_GITHUB);
    links[1].set_state(v1::LINK_STATE_NOT_LINKED);
    links[2].set_provider(v1::PROVIDER_BITBUCKET);
    links[2].set_state(v1::LINK_STATE_ACTION_REQUIRED);
    EXPECT_EQ(AccessTexts::linkChips(true, false, links, access),
              (std::vector<AccessChipText>{{"GitHub · @ada", AccessChipKind::ok},
                                           {"GitLab · not linked", AccessChipKind::none},
                                           {"Bitbucket · link again", AccessChipKind::none}}));
    // The second flag says that reading the links failed. For a manager one chip then replaces the
    // whole list, even though links were passed in.
    EXPECT_EQ(AccessTexts::linkChips(true, true, links, access),
              (std::vector<AccessChipText>{{"Links not loaded", AccessChipKind::none}}));
    EXPECT_EQ(AccessTexts::linkChips(false, true, links, access).size(), 3u) << "only a manager's failed links are reported";
    // Without an access answer no providers are known, so there is nothing to make a chip for.
    EXPECT_TRUE(AccessTexts::linkChips(false, false, links, std::nullopt).empty());
}

TEST(AccessCells, StatusLineAndHiddenRepositories)
{
    const QDateTime now(QDate(2026, 12, 18), QTime(6, 0), Qt::UTC);
    v1::ListAccessResponse access;
    // The first half of the pair is the line itself. The second half is empty until there is a
    // time of checking, as the next two blocks show.
    EXPECT_EQ(AccessTexts::statusLine(std::nullopt, now).first, "Not checked with the providers yet.");
    EXPECT_EQ(AccessTexts::statusLine(access, now), std::pair(QStringLiteral("Not checked with the providers yet."), std::optional<QString>()));
    *access.mutable_checked_at() = at(now.addSecs(-600));
    // 600 seconds before `now` reads as 10 minutes.
    EXPECT_EQ(AccessTexts::statusLine(access, now).first, "Checked with the providers 10 minutes ago · every 30 minutes");
    EXPECT_TRUE(AccessTexts::statusLine(access, now).second.has_value());
    access.set_partial(true);
    *access.mutable_checked_at() = at(now.addSecs(90));
    // A time ahead of `now` is accepted and told as the future: 90 seconds are rounded to 2
    // minutes. A partial answer also swaps the "every 30 minutes" ending for the note about the
    // unchecked provider.
    EXPECT_EQ(AccessTexts::statusLine(access, now).first, "Checked with the providers in 2 minutes. A provider was not checked yet");

    // The counts pick the grammar: 1 takes the singular sentence, 0 the plural one. Number 99 has
    // no provider name, so the text falls back to "Provider".
    for (const auto &[provider, count] : {std::pair{v1::PROVIDER_GITLAB, 1}, std::pair{v1::Provider(99), 0}}) {
        v1::HiddenRepositories *hidden = access.add_hidden();
        hidden->set_provider(provider);
        hidden->set_count(count);
    }
    // Without a workspace name both lines must say "in the workspace". The second expected text is
    // written with Acme and rewritten by replaceInStrings, which leaves the first as it is.
    EXPECT_EQ(AccessTexts::hiddenLines(access, std::nullopt),
              (QStringList{"1 more GitLab repository is in the workspace. Your own GitLab account cannot read it, so Mirelo does not show it to you.",
                           "0 more Provider repositories are in Acme. Your own Provider account cannot read them, so Mirelo does not show them to you."}
                   .replaceInStrings("in Acme", "in the workspace")));
    EXPECT_EQ(AccessTexts::hiddenLines(access, QStringLiteral("Acme")).last(),
              "0 more Provider repositories are in Acme. Your own Provider account cannot read them, so Mirelo does not show them to you.");
}

using AccessMatrixTest = MembersFixture;

TEST_F(AccessMatrixTest, PeopleRepositoriesIndexAndCountsInOnePass)
{
    const QString adaId = FakeWebApi::userIdOf(ada);
    const QString bobId = FakeWebApi::userIdOf(bob);
    // The second row repeats the cell of the first with another name and state, and the last row
    // belongs to someone who is not a member of Acme.
    v1::ListAccessResponse access;
    *access.add_rows() = row(bobId, v1::PROVIDER_GITHUB, "7", "acme/web", v1::ACCESS_STATE_READ);
    *access.add_rows() = row(bobId, v1::PROVIDER_GITHUB, "7", "acme/renamed", v1::ACCESS_STATE_NONE);
    *access.add_rows() = row(adaId, v1::PROVIDER_GITLAB, "g/api", "Acme/api", v1::ACCESS_STATE_READ);
    *access.add_rows() = row(adaId, v1::PROVIDER_GITHUB, "7", "acme/web", v1::ACCESS_STATE_ACTION_REQUIRED);
    *access.add_rows() = row(QStringLiteral("user-gone"), v1::PROVIDER_BITBUCKET, "b", "zeta", v1::ACCESS_STATE_READ);
    server.respond(Rpc::MemberService::ListAccess, access);
    loadAcme();

    const AccessMatrix matrix = AccessMatrix::build(members);
    ASSERT_EQ(matrix.people().size(), 3u);
    EXPECT_EQ(matrix.people().front(), (AccessPerson{adaId, "Ada Lovelace", "Ada", WorkspaceRole::owner, true}));
    // Five rows give three repositories, because three of them share the key 1/7. The order
    // follows the full names, not the rows or the keys, which run 2, 1, 3 here. The repository
    // known only through user-gone is listed as well.
    EXPECT_EQ(matrix.repositories(), (std::vector<AccessRepository>{{"2/g/api", v1::PROVIDER_GITLAB, "Acme/api"},
                                                                    {"1/7", v1::PROVIDER_GITHUB, "acme/web"},
                                                                    {"3/b", v1::PROVIDER_BITBUCKET, "zeta"}}));
    EXPECT_TRUE(matrix.canRead(bobId, "1/7")) << "the first row of a cell wins";
    EXPECT_EQ(matrix.row(bobId, "1/7")->full_name(), "acme/web");
    EXPECT_FALSE(matrix.canRead(adaId, "1/7"));
    EXPECT_EQ(matrix.row(QStringLiteral("user-x"), "1/7"), nullptr);
    // Ada has two rows, but the one that needs action is not a read, so only Acme/api counts.
    EXPECT_EQ(matrix.readsOf(adaId), 1);
    EXPECT_EQ(matrix.readsOf(FakeWebApi::userIdOf(cleo)), 0);
    EXPECT_EQ(matrix.readersOf("1/7"), 1);
    EXPECT_EQ(matrix.readersOf("3/b"), 0) << "someone who is not listed does not count";

    web.setRole(acme, ada, QStringLiteral("member"));
    // setRole changes the fake web API alone; the store learns of it through this load. As a plain
    // member Ada sees only herself, so Bob's read of 1/7 no longer counts and its readers drop
    // from 1 to 0.
    runTask(members.load());
    const AccessMatrix mine = AccessMatrix::build(members);
    ASSERT_EQ(mine.people().size(), 1u);
    EXPECT_TRUE(mine.people().front().isSelf);
    EXPECT_EQ(mine.readersOf("2/g/api"), 1);
    EXPECT_EQ(mine.readersOf("1/7"), 0);
}

TEST_F(AccessMatrixTest, ALossIsRecentForLessThanSevenDays)
{
    const QDateTime now = clock.clock()();
    const QString adaId = FakeWebApi::userIdOf(ada);
    const QString bobId = FakeWebApi::userIdOf(bob);
    v1::ListAccessResponse access;
    // The name serves as repository id and full name alike. A negative `secondsAgo` puts the loss
    // in the future, and an empty one leaves the row without a time.
    const auto lost = [&](const QString &user, const char *name, std::optional<qint64> secondsAgo, int reviews) {
        v1::AccessRow r = row(user, v1::PROVIDER_GITHUB, name, name, v1::ACCESS_STATE_NONE);
        r.set_lost(true);
        r.set_reviews(reviews);
        if (secondsAgo)
            *r.mutable_changed_at() = at(now.addSecs(-*secondsAgo));
        return r;
    };
    *access.add_rows() = lost(bobId, "acme/a", 604'799, 1);
    *access.add_rows() = lost(bobId, "acme/b", 604'800, 3);
    *access.add_rows() = lost(adaId, "acme/c", 2 * 86400, 3);
    *access.add_rows() = lost(adaId, "acme/d", std::nullopt, 3);
    *access.add_rows() = lost(QStringLiteral("user-gone"), "acme/e", 60, 0);
    *access.add_rows() = lost(bobId, "acme/f", -120, 0);
    // The loss takes its manage address from the provider entry that matches its row, here GitHub.
    v1::ProviderManage *manage = access.add_providers();
    manage->set_provider(v1::PROVIDER_GITHUB);
    manage->set_manage_url("https://github.com/orgs/acme/people");
    server.respond(Rpc::MemberService::ListAccess, access);
    loadAcme();

    const std::vector<AccessLoss> losses = AccessMatrix::build(members).recentLosses(now);
    // Seven days are 604,800 seconds, so acme/a at 604,799 stays and acme/b at 604,800 goes.
    // acme/d has no time and acme/e belongs to nobody listed, so both are left out. That leaves a,
    // c and f, in the order of their rows.
    ASSERT_EQ(losses.size(), 3u);
    // The sentence comes in two halves around the repository name, so the test joins them to
    // compare the whole text.
    EXPECT_EQ(losses[0].sentenceStart + losses[0].repository + losses[0].sentenceEnd,
              "Bob Stone lost read access to acme/a at GitHub 1 week ago. Mirelo now hides 1 review from Bob.")
        << "a second short of 7 days reads as the week it nearly is";
    EXPECT_EQ(losses[1].sentenceStart + losses[1].repository + losses[1].sentenceEnd,
              "You lost read access to acme/c at GitHub 2 days ago. Mirelo now hides 3 reviews from you.");
    EXPECT_EQ(losses[1].manageUrl, "https://github.com/orgs/acme/people");
    // With no hidden reviews the second sentence is left out, and a loss 120 seconds ahead is told
    // as the future.
    EXPECT_EQ(losses[2].sentenceEnd, " at GitHub in 2 minutes.");
}

} // namespace
