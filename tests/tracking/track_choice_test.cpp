// What the track sheet lists on a tab, the order in which the chosen repositories are tracked, and the
// sentences that follow the choice.
#include "tracking/TrackChoice.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// The full name is put together from owner and name, so the two fields cannot disagree in a test.
// The first std::string conversion is needed because two plain character pointers cannot be added.
// Fields not set here keep protobuf's defaults.
v1::Repository repo(v1::Provider provider, const char *id, const char *owner, const char *name)
{
    v1::Repository repository;
    repository.set_provider(provider);
    repository.set_id(id);
    repository.set_owner(owner);
    repository.set_full_name(std::string(owner) + "/" + name);
    return repository;
}

std::vector<std::string> fullNames(const std::vector<v1::Repository> &repositories)
{
    std::vector<std::string> names;
    for (const v1::Repository &repository : repositories)
        names.push_back(repository.full_name());
    return names;
}

std::vector<std::string> fullNames(const std::vector<const v1::Repository *> &repositories)
{
    std::vector<std::string> names;
    for (const v1::Repository *repository : repositories)
        names.push_back(repository->full_name());
    return names;
}

RepoKey key(v1::Provider provider, const char *id)
{
    return RepoKey{provider, QString::fromLatin1(id)};
}

// Hosts in their fixed order, and within each host owners and names in plain character order, so
// "Zeta" comes before "acme"; what is selected but not listed, and what is listed but not selected, is
// left out, whatever the filter shows.
TEST(TrackChoiceTest, TheChosenAreTrackedByHostThenOwnerThenNameWithUpperCaseFirst)
{
    TrackChoice::Lists lists;
    // Bitbucket goes in before GitHub, yet team/api is expected last: the order in which the lists
    // are filled must not show in the result.
    lists[v1::PROVIDER_BITBUCKET] = TrackChoice::ShownList({repo(v1::PROVIDER_BITBUCKET, "b1", "team", "api")});
    lists[v1::PROVIDER_GITHUB] = TrackChoice::ShownList(
        {repo(v1::PROVIDER_GITHUB, "g1", "acme", "widget"), repo(v1::PROVIDER_GITHUB, "g2", "Zeta", "tool"),
         repo(v1::PROVIDER_GITHUB, "g3", "acme", "Gadget"), repo(v1::PROVIDER_GITHUB, "g4", "acme", "unticked")});
    // Two of the six keys must find nothing. GitLab has no list at all, and "g1" is an identifier
    // of GitHub's, so under Bitbucket it names no listed repository; matching by identifier alone
    // would be wrong. g4 is listed but has no key here.
    const QSet<RepoKey> selected{key(v1::PROVIDER_GITHUB, "g1"), key(v1::PROVIDER_GITHUB, "g2"),
                                 key(v1::PROVIDER_GITHUB, "g3"), key(v1::PROVIDER_BITBUCKET, "b1"),
                                 key(v1::PROVIDER_GITLAB, "never-listed"), key(v1::PROVIDER_BITBUCKET, "g1")};
    // In character order "Z" is before "a" and "G" before "w", which puts Zeta/tool before the
    // acme names and acme/Gadget before acme/widget.
    EXPECT_EQ(fullNames(TrackChoice::chosen(lists, selected)),
              (std::vector<std::string>{"Zeta/tool", "acme/Gadget", "acme/widget", "team/api"}));
}

TEST(TrackChoiceTest, ATabShowsTheFilteredAndOfferedRepositoriesGroupedByOwner)
{
    const TrackChoice::ShownList list({
        repo(v1::PROVIDER_GITLAB, "1", "platform", "widget-api"), repo(v1::PROVIDER_GITLAB, "2", "Apps", "Widget"),
        repo(v1::PROVIDER_GITLAB, "3", "platform", "billing"), repo(v1::PROVIDER_GITLAB, "4", "platform", "Widgets"),
    });
    // Turns the groups into plain owner and name pairs, since the groups hold pointers, which
    // would compare by address and not by name.
    const auto groupsOf = [&](const QString &filter, const std::optional<TrackOffer> &offer) {
        std::vector<std::pair<QString, std::vector<std::string>>> groups;
        for (const TrackChoice::Group &group : list.visibleGroups(filter, offer))
            groups.emplace_back(group.owner, fullNames(group.repositories));
        return groups;
    };
    using Groups = std::vector<std::pair<QString, std::vector<std::string>>>;
    EXPECT_EQ(groupsOf({}, {}), (Groups{{QStringLiteral("Apps"), {"Apps/Widget"}},
                                        {QStringLiteral("platform"), {"platform/Widgets", "platform/billing", "platform/widget-api"}}}));
    EXPECT_EQ(groupsOf(QStringLiteral("WIDGET"), {}),
              (Groups{{QStringLiteral("Apps"), {"Apps/Widget"}}, {QStringLiteral("platform"), {"platform/Widgets", "platform/widget-api"}}}));
    EXPECT_EQ(groupsOf(QStringLiteral(" "), {}), Groups{}) << "blanks are not trimmed";
    // Identifier 9 is offered but not listed and is passed over. Apps has no offered repository,
    // so its group is gone and not shown empty.
    EXPECT_EQ(groupsOf({}, TrackOffer{v1::PROVIDER_GITLAB, {QStringLiteral("3"), QStringLiteral("9")}}),
              (Groups{{QStringLiteral("platform"), {"platform/billing"}}}));
    // Identifier 3 is in this list, but the offer's provider has to match as well.
    EXPECT_EQ(groupsOf({}, TrackOffer{v1::PROVIDER_GITHUB, {QStringLiteral("3")}}), Groups{}) << "another provider's offer";

    // Names that run into each other in the list's order: a match lies inside one name, in any case
    // the server spells it.
    const TrackChoice::ShownList neighbours({
        repo(v1::PROVIDER_GITHUB, "1", "ab", "xy"), repo(v1::PROVIDER_GITHUB, "2", "ab", "zab"),
        repo(v1::PROVIDER_GITHUB, "3", "cd", "Ärger"), repo(v1::PROVIDER_GITHUB, "4", "cd", ""),
    });
    const auto namesOf = [&](const QString &filter) {
        std::vector<std::string> names;
        for (const TrackChoice::Group &group : neighbours.visibleGroups(filter, {}))
            std::ranges::move(fullNames(group.repositories), std::back_inserter(names));
        return names;
    };
    // ab/xy is followed by ab/zab, so the two run together as ab/xyab/zab, which holds "xyab". A
    // search over joined names has to refuse such a match.
    EXPECT_EQ(namesOf(QStringLiteral("xyab")), std::vector<std::string>{}) << "across two names";
    EXPECT_EQ(namesOf(QStringLiteral("ab/")), (std::vector<std::string>{"ab/xy", "ab/zab"}));
    EXPECT_EQ(namesOf(QStringLiteral("b")), (std::vector<std::string>{"ab/xy", "ab/zab"})) << "twice in one name, listed once";
    // The filter has a small ä and a capital R, the name the reverse, so the folding of case has
    // to work in both directions and beyond ASCII.
    EXPECT_EQ(namesOf(QStringLiteral("äR")), std::vector<std::string>{"cd/Ärger"});
    // A repository with an empty name is still found, and sorts first because "cd/" is the
    // beginning of the other name.
    EXPECT_EQ(namesOf(QStringLiteral("cd/")), (std::vector<std::string>{"cd/", "cd/Ärger"}));
}

// A group of five with two tracked: three can be ticked; Select All ticks them, Clear All clears them.
TEST(TrackChoiceTest, AGroupsButtonCountsOnlyWhatCanStillBeTicked)
{
    std::vector<v1::Repository> list;
    for (const char *id : {"1", "2", "3", "4", "5"})
        list.push_back(repo(v1::PROVIDER_GITHUB, id, "acme", id));
    TrackChoice::Group group{QStringLiteral("acme"), {}};
    // A second loop, because the group points into the vector: pushing more repositories after
    // this could move the elements and leave the pointers dangling.
    for (const v1::Repository &repository : list)
        group.repositories.push_back(&repository);
    // Repositories 1 and 4 are tracked, which leaves 2, 3 and 5 to tick.
    std::vector<v1::TrackedRepository> trackedList(2);
    *trackedList[0].mutable_repository() = list[0];
    *trackedList[1].mutable_repository() = list[3];
    const auto tracked = TrackChoice::trackedByKey(trackedList);
    const QList<RepoKey> selectable = TrackChoice::selectableKeys(v1::PROVIDER_GITHUB, group, tracked);
    EXPECT_EQ(selectable.size(), 3);
    EXPECT_EQ(TrackChoice::groupButton(selectable, {}), QStringLiteral("Select All 3"));
    // With one of three ticked the text still says 3: it counts what can be ticked, not what is
    // left to tick.
    EXPECT_EQ(TrackChoice::groupButton(selectable, {key(v1::PROVIDER_GITHUB, "2")}), QStringLiteral("Select All 3"));
    const QSet<RepoKey> all(selectable.begin(), selectable.end());
    EXPECT_EQ(TrackChoice::groupButton(selectable, all), QStringLiteral("Clear All"));
    // With no selectable key there is no button. This case needs its own answer, since "every key
    // is selected" is also true of an empty list.
    EXPECT_EQ(TrackChoice::groupButton({}, all), std::nullopt) << "everything tracked";
}

TEST(TrackChoiceTest, TheSheetsSentencesFollowTheCount)
{
    // A missing count shows as a dash, so a list that has not been loaded does not read as an
    // empty one.
    EXPECT_EQ(TrackChoice::segmentText(v1::PROVIDER_GITHUB, 12), QStringLiteral("GitHub  12"));
    EXPECT_EQ(TrackChoice::segmentText(v1::PROVIDER_GITLAB, std::nullopt), QStringLiteral("GitLab  —"));
    EXPECT_EQ(TrackChoice::countLine(0), QStringLiteral("Nothing is selected. You can track repositories later from the sidebar."));
    EXPECT_EQ(TrackChoice::countLine(1), QStringLiteral("1 selected across all providers. You can change this at any time."));
    EXPECT_EQ(TrackChoice::trackButton(0), QStringLiteral("Track Repositories"));
    EXPECT_EQ(TrackChoice::trackButton(1), QStringLiteral("Track 1 Repository"));
    EXPECT_EQ(TrackChoice::trackButton(4), QStringLiteral("Track 4 Repositories"));
    EXPECT_EQ(TrackChoice::pullRequestLine(v1::PROVIDER_GITLAB, 1), QStringLiteral("1 open merge request"));
    EXPECT_EQ(TrackChoice::pullRequestLine(v1::PROVIDER_GITHUB, 0), QStringLiteral("No open pull requests"));
    EXPECT_EQ(TrackChoice::pullRequestLine(v1::PROVIDER_BITBUCKET, 2), QStringLiteral("2 open pull requests"));
    EXPECT_EQ(TrackChoice::helpText(v1::PROVIDER_GITHUB, {}),
              QStringLiteral("Mirelo lists only the repositories that both the Mirelo app and your account @ can read. "
                             "An organization owner chooses the app's repositories at GitHub."));
    // Both calls pass true for the last argument; a filter that is set decides the sentence before
    // that argument does.
    EXPECT_EQ(TrackChoice::emptyLine(v1::PROVIDER_GITLAB, {}, true),
              QStringLiteral("Your GitLab account can no longer read the new repositories."));
    EXPECT_EQ(TrackChoice::emptyLine(v1::PROVIDER_GITLAB, QStringLiteral("x"), true),
              QStringLiteral("No repository matches the filter."));
}

} // namespace
