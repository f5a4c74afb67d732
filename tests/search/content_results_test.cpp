// The Repositories scope (local folders, tracked repositories), the Agents scope (sessions, agents
// found on this computer, remote agents) and the Knowledge scope (pinned pages, knowledge connections,
// vaults).
#include "SearchSourcesFixture.h"

#include "agents/sessions/AgentSession.h"
#include "review/model/ReviewModel.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QSignalSpy>

namespace {

namespace v1 = mirelo::v1;
using ConnectionsTesting::connectionOf;

// mutable_repository() creates the nested message on its first call and returns the same one
// afterwards, so the three setters fill one repository and also mark it as present.
v1::TrackedRepository tracked(v1::Provider provider, const char *id, const char *fullName)
{
    v1::TrackedRepository entry;
    entry.mutable_repository()->set_provider(provider);
    entry.mutable_repository()->set_id(id);
    entry.mutable_repository()->set_full_name(fullName);
    return entry;
}

// Only the id is filled, with a new random one, so that two such reviews do not share an id. The
// other fields keep their defaults.
Review makeEmptyReview()
{
    Review review;
    review.id = QUuid::createUuid();
    return review;
}

} // namespace

using ContentResults = SearchSourcesFixture;

TEST_F(ContentResults, RepositoriesAreTheWorkspaceFoldersThenTheTrackedRepositories)
{
    ScratchDir parent;
    const QString existing = parent.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(existing));
    // This path is never created. It lies under the home folder, so its row is expected to shorten
    // the parent: "<home>/code/gone-since" gives the title "gone-since" and the detail "~/code".
    const QString missing = QDir::homePath() + QStringLiteral("/code/gone-since");
    app.folderStore().addFolders({LocalFolder::fromPath(existing), LocalFolder::fromPath(missing)}, QStringLiteral("ws-1"));
    // A folder of a second workspace. It has no row in the expected list, which holds just the
    // folders added under "ws-1".
    app.folderStore().addFolders({LocalFolder::fromPath(QStringLiteral("/elsewhere/other"))}, QStringLiteral("ws-2"));
    v1::ListTrackedResponse listed;
    *listed.add_repositories() = tracked(v1::PROVIDER_GITHUB, "101", "acme/app");
    *listed.add_repositories() = tracked(v1::PROVIDER_BITBUCKET, "{202}", "acme/infra");
    // Getters of an unset nested message return defaults in protobuf, so the provider reads as 0
    // and the id as empty. The entry still gets a row, with the id "repository:0:" and the
    // fallback text "Provider".
    listed.add_repositories(); // an entry without a repository
    // The answer has to be in place before refresh(), which is what brings the tracked
    // repositories into the results.
    server.respond(Rpc::ConnectionService::ListTracked, listed);
    refresh();

    const std::vector<SearchResult> found = results(SearchScope::repositories);
    // A repository's id joins the number of its provider and the provider's own id, unchanged:
    // Bitbucket is 3, so "{202}" becomes "repository:3:{202}" with its braces kept. The provider
    // is part of the id because two providers may use the same one.
    const std::vector<Shown> expected{
        {"folder:" + existing, "app", QDir::cleanPath(parent.path()), std::nullopt, "This computer"},
        {"folder:" + missing, "gone-since", "~/code", std::nullopt, "Missing"},
        {"repository:1:101", "acme/app", "", std::nullopt, "GitHub"},
        {"repository:3:{202}", "acme/infra", "", std::nullopt, "Bitbucket"},
        {"repository:0:", "", "", std::nullopt, "Provider"},
    };
    EXPECT_EQ(shown(found), expected);
    EXPECT_EQ(found[0].mark, SearchResult::Mark{SearchResult::Mark::Symbol{"folder"}});
    EXPECT_EQ(found[2].mark, SearchResult::Mark{SearchResult::Mark::Provider{v1::PROVIDER_GITHUB}});

    found[1].open();
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::Folder{LocalFolder::fromPath(missing).url}})
        << "a missing folder still opens";
    found[3].open();
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::Repository{{v1::PROVIDER_BITBUCKET, "{202}"}}}));
}

TEST_F(ContentResults, AgentsAreTheSessionsThenTheAgentsFoundThenTheRemoteAgents)
{
    auto *named = new AgentSession(AgentKind::claude, "/work/app");
    named->setTitle(QStringLiteral("Fix the login form"));
    agents.registerSession(named);
    // This session gets no title, so its row falls back to the name of its working folder:
    // "/work/infra/" gives "infra" in spite of the trailing slash. The named session shows its
    // title and keeps "app" as the detail.
    auto *ended = new AgentSession(AgentKind::gemini, "/work/infra/");
    agents.registerSession(ended);
    // A finished session stays in the list and changes its last text from "Runs" to "Ended".
    ended->finish(1);
    RemoteAgent remote;
    remote.name = QStringLiteral("Build box");
    remote.host = QStringLiteral("build.example.com");
    remote.kind = AgentKind::codex;
    remote.executable = QStringLiteral("/usr/local/bin/codex");
    ASSERT_TRUE(agents.saveRemote(remote));
    // The three rows are the two sessions and the remote agent.
    EXPECT_EQ(ids(SearchScope::agents).size(), 3) << "nothing is listed as found before discovery has run";

    // The order differs from the expected one: droid, claude, codex comes out as codex, claude,
    // droid. The default agent leads, and the others do not keep the order in which they were
    // found.
    installed = {{AgentKind::droid, "/bin/droid"}, {AgentKind::claude, "/bin/claude"}, {AgentKind::codex, "/bin/codex"}};
    agents.setDefaultAgent(AgentKind::codex);
    runTask(agents.discoverAgents());

    const std::vector<SearchResult> found = results(SearchScope::agents);
    const QString onThisComputer = QStringLiteral("Start a session on this computer");
    const std::vector<Shown> expected{
        {"agent:" + ResultTexts::uuid(named->id()), "Fix the login form", "app", std::nullopt, "Runs"},
        {"agent:" + ResultTexts::uuid(ended->id()), "infra", "infra", std::nullopt, "Ended"},
        {"installed:codex", "Codex", onThisComputer, std::nullopt, ""},
        {"installed:claude", "Claude Code", onThisComputer, std::nullopt, ""},
        {"installed:droid", "Droid", onThisComputer, std::nullopt, ""},
        {"remote:" + ResultTexts::uuid(remote.id), "Build box", "build.example.com", std::nullopt, "Remote"},
    };
    EXPECT_EQ(shown(found), expected);
    EXPECT_EQ(found[1].mark, SearchResult::Mark{SearchResult::Mark::Agent{AgentKind::gemini}});
    EXPECT_EQ(found[5].mark, SearchResult::Mark{SearchResult::Mark::Agent{AgentKind::codex}});

    // The selection carries the id of the session, so a session that has ended can be shown in the
    // same way as a running one.
    found[1].open();
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::Agent{ended->id()}});
    EXPECT_EQ(agents.sessions().size(), 2) << "opening a session only shows it";
    found[5].open();
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::RemoteAgent{remote.id}});
    // Without a default folder a click on an agent shows its page, which asks for one.
    found[3].open();
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::InstalledAgent{AgentKind::claude}});
}

TEST_F(ContentResults, KnowledgeIsThePinnedPagesThenTheConnectionsThenTheVaults)
{
    v1::ListKnowledgeConnectionsResponse listed;
    v1::Connection labelled = connectionOf(v1::PROVIDER_NOTION, "notion-1");
    // A label replaces the title that is otherwise built from the provider and the account, as the
    // unlabelled Confluence connection shows with "Confluence account-confluence-1".
    labelled.set_label("Team wiki");
    *listed.add_connections() = labelled;
    *listed.add_connections() = connectionOf(v1::PROVIDER_CONFLUENCE, "confluence-1");
    server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, listed);
    refresh();
    const QString handbook = QDir::home().filePath(QStringLiteral("notes/Handbook"));
    // Obsidian marks a vault by a ".obsidian" folder inside it, so this one call creates both the
    // notes folder and its marker.
    ASSERT_TRUE(QDir().mkpath(handbook + QStringLiteral("/.obsidian")));
    runTask(vaults.add(QUrl::fromLocalFile(handbook)));
    ASSERT_EQ(vaults.vaults().size(), 1);
    // The url is read back from the store, so that the pin, the expected id and the expected
    // selections all use the form which the store holds.
    const QUrl folder = vaults.vaults().first().url;
    // The same page id under two sources is two pins.
    knowledgePins.toggle({KnowledgeSource::ofVault(folder), QStringLiteral("note:Start.md"), QStringLiteral("Start here"), {}});
    // If the page id alone identified a pin, this toggle would meet the pin made just before, and
    // the list would not hold two pages.
    knowledgePins.toggle({KnowledgeSource::ofConnection(QStringLiteral("notion-1")), QStringLiteral("note:Start.md"),
                          QStringLiteral("Onboarding"), QStringLiteral("https://notion.so/onboarding")});

    const std::vector<SearchResult> found = results(SearchScope::knowledge);
    // An assertion that stops the test, because the lines below index up to found[4].
    ASSERT_EQ(found.size(), 5u);
    // The ids of pages are checked by prefix and for being different. They are then copied into
    // the expected rows, so the table below tests the other columns of these two rows, not their
    // ids.
    EXPECT_TRUE(found[0].id.startsWith(QStringLiteral("page:")));
    EXPECT_TRUE(found[1].id.startsWith(QStringLiteral("page:")));
    EXPECT_NE(found[0].id, found[1].id);
    const std::vector<Shown> expected{
        {found[0].id, "Start here", "", std::nullopt, "Pinned"},
        {found[1].id, "Onboarding", "", std::nullopt, "Pinned"},
        {"knowledge:notion-1", "Team wiki", "Knowledge base", std::nullopt, ""},
        {"knowledge:confluence-1", "Confluence account-confluence-1", "Knowledge base", std::nullopt, ""},
        {"vault:" + folder.path(), "Handbook", "~/notes/Handbook", std::nullopt, "Vault"},
    };
    EXPECT_EQ(shown(found), expected);
    EXPECT_EQ(found[0].mark, SearchResult::Mark{SearchResult::Mark::Symbol{QStringLiteral("doc.richtext")}});
    EXPECT_EQ(found[3].mark, SearchResult::Mark{SearchResult::Mark::Provider{v1::PROVIDER_CONFLUENCE}});
    EXPECT_EQ(found[4].mark, SearchResult::Mark{SearchResult::Mark::Symbol{QStringLiteral("books.vertical")}});

    // A pinned page opens without an anchor; the vault and the connection open their pages.
    const struct
    {
        std::size_t index;
        SidebarItem selected;
    } opened[] = {
        {1, SidebarItem{SidebarItem::KnowledgePage{KnowledgeSource::ofConnection(QStringLiteral("notion-1")),
                                                   QStringLiteral("note:Start.md"), std::nullopt}}},
        {3, SidebarItem{SidebarItem::KnowledgeConnection{"confluence-1"}}},
        {4, SidebarItem{SidebarItem::KnowledgeVault{folder}}},
    };
    // The three expected selections differ from each other, so a result that did nothing would
    // leave the previous selection and fail here.
    for (const auto &c : opened) {
        found[c.index].open();
        EXPECT_EQ(navigation.selection(), c.selected) << c.index;
    }
    // An open acts on what its result captured, even after the store changed.
    vaults.remove(folder);
    // Moves the selection away first, so that the page seen afterwards can come from nothing but
    // found[0].open().
    navigation.setSelection(SidebarItem{SidebarItem::Knowledge{}});
    found[0].open();
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::KnowledgePage{KnowledgeSource::ofVault(folder),
                                                                              QStringLiteral("note:Start.md"), std::nullopt}}));
    // The old results still work, but a new query no longer offers the removed vault.
    EXPECT_FALSE(ids(SearchScope::knowledge).contains("vault:" + folder.path()));
}

// Each entry of the table makes one change to one store. The entries run in order on the same
// fixture, so a later one starts from the state that the earlier ones left.
TEST_F(ContentResults, AChangeOfAStoreThatASourceReadsAnnouncesNewCandidates)
{
    const std::function<void()> changes[] = {
        [this] { app.folderStore().addFolders({LocalFolder::fromPath(QStringLiteral("/work/app"))}, QStringLiteral("ws-1")); },
        [this] { app.reviewStore().open(makeEmptyReview(), false); },
        [this] { agents.registerSession(new AgentSession(AgentKind::claude, "/work/app")); },
        [this] { agents.setDefaultAgent(AgentKind::codex); },
        [this] { work.setConnectionID(QStringLiteral("jira-1")); },
        [this] { setWorkConnections({}); },
        [this] {
            knowledgePins.toggle({KnowledgeSource::ofConnection(QStringLiteral("notion-1")), QStringLiteral("page-1"),
                                  QStringLiteral("Onboarding"), {}});
        },
        [this] {
            const QString notes = QDir::home().filePath(QStringLiteral("changes/Notes"));
            QDir().mkpath(notes + QStringLiteral("/.obsidian"));
            runTask(vaults.add(QUrl::fromLocalFile(notes)));
        },
        [this] { defaults.setValue(QStringLiteral("panelShown"), false); },
        [this] { account.setState(AccountStore::SignedOut{}); },
    };
    int step = 0;
    for (const std::function<void()> &change : changes) {
        // A new spy for each change starts with no signals, so an announcement from an earlier
        // step cannot satisfy a later one.
        QSignalSpy changed(&sources, &SearchCandidates::changed);
        change();
        // One signal or several will do, but at least one must have arrived by the time change()
        // returns. The step in the message counts from 0, so "change 3" is the new default agent.
        EXPECT_FALSE(changed.isEmpty()) << "change " << step;
        ++step;
    }
}
