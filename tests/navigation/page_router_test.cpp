// Which page each selection opens, what stands in when a look-up fails, and which changes build the
// page anew.
#include "navigation/PageRouter.h"
#include "navigation/PendingPages.h"
#include "shell/PageChrome.h"

#include <QLabel>

#include <gtest/gtest.h>

using I = SidebarItem;

namespace {

// Of the two reviews and the two agents, the look-ups in facts() know the first of each pair. The
// second is there to reach the fallback.
const QUuid openReview = QUuid::fromString(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
const QUuid closedReview = QUuid::fromString(QStringLiteral("{22222222-2222-2222-2222-222222222222}"));
const QUuid liveAgent = QUuid::fromString(QStringLiteral("{33333333-3333-3333-3333-333333333333}"));
const QUuid goneAgent = QUuid::fromString(QStringLiteral("{44444444-4444-4444-4444-444444444444}"));
const QUrl ownFolder = QUrl::fromLocalFile(QStringLiteral("/home/ada/src/app"));
const QUrl otherFolder = QUrl::fromLocalFile(QStringLiteral("/home/ada/src/other"));
// One source for all the container and page cases, so that in the host's steps two knowledge pages
// differ by their page alone.
const KnowledgeSource notes{KnowledgeSource::Vault{QUrl::fromLocalFile(QStringLiteral("/home/ada/notes"))}};

// A workspace with one open review, one folder, one agent and one remote agent; "jira" is connected
// and linked, "linear-off" is connected but not linked, "pending" is linked but needs action, "relink"
// is connected but its link needs action; pins belong to them and to a connection that is gone.
RouteFacts facts(std::optional<SidebarItem> selection, std::optional<QString> workspace = QStringLiteral("ws-1"))
{
    // The look-ups answer from constants and capture nothing, so a test can take these facts,
    // replace one field and route again without touching another test.
    return RouteFacts{
        .selection = std::move(selection),
        .workspaceID = std::move(workspace),
        .reviewOpen = [](const QUuid &id) { return id == openReview; },
        .folderOfWorkspace = [](const QUrl &url) { return url == ownFolder; },
        .pinConnection =
            [](const QString &pin) -> std::optional<QString> {
            // ENG-1 and ENG-5 both belong to "jira", which gives two usable pins on one
            // connection: moving from one to the other has to change the page by the pin, as the
            // connection stays the same.
            if (pin == QLatin1String("linear:jira:ENG-1"))
                return QStringLiteral("jira");
            if (pin == QLatin1String("linear:linear-off:ENG-2"))
                return QStringLiteral("linear-off");
            if (pin == QLatin1String("linear:gone:ENG-3"))
                return QStringLiteral("gone");
            if (pin == QLatin1String("linear:pending:ENG-4"))
                return QStringLiteral("pending");
            if (pin == QLatin1String("linear:jira:ENG-5"))
                return QStringLiteral("jira");
            return std::nullopt;
        },
        .workConnection =
            [](const QString &id) -> std::optional<WorkConnectionStatus> {
            // The pair 3, 2 is the one here that lets a ticket open. The others each differ from
            // it in a single number (3, 1 and 3, 3 in the second, 4, 2 in the first), so a check
            // that reads just one of the two numbers fails a case.
            if (id == QLatin1String("jira"))
                return WorkConnectionStatus{3, 2};
            if (id == QLatin1String("linear-off"))
                return WorkConnectionStatus{3, 1};
            if (id == QLatin1String("pending"))
                return WorkConnectionStatus{4, 2};
            if (id == QLatin1String("relink"))
                return WorkConnectionStatus{3, 3};
            return std::nullopt;
        },
        .agentSession = [](const QUuid &id) { return id == liveAgent; },
        .remoteAgent = [](const QUuid &id) { return id == liveAgent; },
    };
}

} // namespace

// Each row gives a selection with the kind and key it should route to. A key lists the fields that
// the route should set and leaves the others at their defaults, so an empty key stands for a page
// with nothing to tell it apart beyond its kind. A new kind of sidebar item needs a row for its
// page and, if it depends on a look-up, one for each way the look-up can fail.
TEST(PageRouter, EverySelectionOpensItsPageOrItsFallback)
{
    const QString ws = QStringLiteral("ws-1");
    const struct
    {
        const char *name;
        std::optional<SidebarItem> selection;
        PageKind kind;
        PageKey key;
    } cases[] = {
        {"nothing selected", std::nullopt, PageKind::welcome, {}},
        {"new review", I{I::NewReview{}}, PageKind::welcome, {}},
        {"open review", I{I::Review{openReview}}, PageKind::review, {.id = openReview}},
        {"review not open", I{I::Review{closedReview}}, PageKind::welcome, {}},
        {"folder of the workspace", I{I::Folder{ownFolder}}, PageKind::folder, {.folder = ownFolder}},
        {"folder of another workspace", I{I::Folder{otherFolder}}, PageKind::welcome, {}},
        {"connections", I{I::Connections{}}, PageKind::connections, {}},
        {"repository", I{I::Repository{RepoKey{mirelo::v1::PROVIDER_GITHUB, QStringLiteral("42")}}},
         PageKind::repository, {.repository = RepoKey{mirelo::v1::PROVIDER_GITHUB, QStringLiteral("42")}}},
        {"all reviews", I{I::AllReviews{}}, PageKind::allReviews, {}},
        {"members", I{I::Members{}}, PageKind::members, {}},
        {"access", I{I::Access{}}, PageKind::access, {}},
        {"add repositories", I{I::AddRepositories{}}, PageKind::addRepositories, {}},
        {"repositories", I{I::Repositories{}}, PageKind::repositories, {}},
        {"work connections", I{I::WorkConnections{}}, PageKind::workConnections, {}},
        {"knowledge settings", I{I::Knowledge{}}, PageKind::knowledgeSettings, {}},
        {"add knowledge", I{I::AddKnowledge{}}, PageKind::addKnowledge, {}},
        {"knowledge connection", I{I::KnowledgeConnection{QStringLiteral("k")}}, PageKind::knowledgeSource,
         {.item = I{I::KnowledgeConnection{QStringLiteral("k")}}}},
        {"knowledge vault", I{I::KnowledgeVault{QUrl::fromLocalFile(QStringLiteral("/home/ada/notes"))}},
         PageKind::knowledgeSource, {.item = I{I::KnowledgeVault{QUrl::fromLocalFile(QStringLiteral("/home/ada/notes"))}}}},
        {"knowledge container", I{I::KnowledgeContainer{notes, QStringLiteral("d"), QStringLiteral("Docs")}},
         PageKind::knowledgeSource, {.item = I{I::KnowledgeContainer{notes, QStringLiteral("d"), QStringLiteral("Docs")}}}},
        {"knowledge page", I{I::KnowledgePage{notes, QStringLiteral("p1"), QStringLiteral("intro")}},
         PageKind::knowledgeSource, {.item = I{I::KnowledgePage{notes, QStringLiteral("p1"), QStringLiteral("intro")}}}},
        {"work connection", I{I::WorkConnection{QStringLiteral("jira")}}, PageKind::workConnection,
         {.workspaceID = ws, .connectionID = QStringLiteral("jira")}},
        {"pinned ticket, usable", I{I::LinearTicket{QStringLiteral("linear:jira:ENG-1")}}, PageKind::pinnedLinearTicket,
         {.pinID = QStringLiteral("linear:jira:ENG-1")}},
        {"pinned ticket, not linked", I{I::LinearTicket{QStringLiteral("linear:linear-off:ENG-2")}},
         PageKind::workConnections, {.standIn = true}},
        {"pinned ticket, connection gone", I{I::LinearTicket{QStringLiteral("linear:gone:ENG-3")}},
         PageKind::workConnections, {.standIn = true}},
        {"pinned ticket, not connected", I{I::LinearTicket{QStringLiteral("linear:pending:ENG-4")}},
         PageKind::workConnections, {.standIn = true}},
        {"pinned ticket, no pin", I{I::LinearTicket{QStringLiteral("linear:jira:ENG-9")}}, PageKind::workConnections,
         {.standIn = true}},
        {"work settings", I{I::WorkSettings{QStringLiteral("jira")}}, PageKind::workSettings,
         {.connectionID = QStringLiteral("jira")}},
        {"automations", I{I::Automations{}}, PageKind::automations, {.workspaceID = ws}},
        {"ticket, usable", I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}}, PageKind::ticket,
         {.workspaceID = ws, .connectionID = QStringLiteral("jira"), .ticketKey = QStringLiteral("ENG-1")}},
        {"ticket, not linked", I{I::Ticket{QStringLiteral("linear-off"), QStringLiteral("ENG-2")}},
         PageKind::workConnection, {.standIn = true}},
        {"ticket, not connected", I{I::Ticket{QStringLiteral("pending"), QStringLiteral("ENG-2")}},
         PageKind::workConnection, {.standIn = true}},
        {"ticket, link needs action", I{I::Ticket{QStringLiteral("relink"), QStringLiteral("ENG-2")}},
         PageKind::workConnection, {.standIn = true}},
        {"ticket, connection gone", I{I::Ticket{QStringLiteral("gone"), QStringLiteral("ENG-3")}},
         PageKind::workConnection, {.standIn = true}},
        {"agent session", I{I::Agent{liveAgent}}, PageKind::agent, {.id = liveAgent}},
        {"agent session gone", I{I::Agent{goneAgent}}, PageKind::welcome, {}},
        {"installed agent", I{I::InstalledAgent{AgentKind::codex}}, PageKind::localAgent,
         {.workspaceID = ws, .agentKind = AgentKind::codex}},
        {"remote agent", I{I::RemoteAgent{liveAgent}}, PageKind::remoteAgent, {.id = liveAgent}},
        {"remote agent gone", I{I::RemoteAgent{goneAgent}}, PageKind::welcome, {}},
        {"agent settings", I{I::AgentSettings{}}, PageKind::agentSettings, {.item = I{I::AgentSettings{}}}},
        {"add agent", I{I::AddAgent{}}, PageKind::agentSettings, {.item = I{I::AddAgent{}}}},
    };
    for (const auto &c : cases) {
        const PageRoute route = routePage(facts(c.selection));
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it. The name
        // says which row failed.
        EXPECT_EQ(route.kind, c.kind) << c.name;
        EXPECT_TRUE(route.key == c.key) << c.name;
        // The route keeps the item that was asked for even where the page is a fallback: the
        // closed review routes to the welcome, but its item is still that review.
        EXPECT_EQ(route.item, c.selection) << c.name;
    }
}

// The page that stands in for an item it cannot show is not the page its kind's own item opens: the
// work connections page of a missing pin is not the one of the work connections item.
TEST(PageRouter, AStandInIsNotThePageOfItsKindsOwnItem)
{
    const struct
    {
        const char *name;
        SidebarItem standIn;
        SidebarItem own;
    } cases[] = {
        {"missing pin", I{I::LinearTicket{QStringLiteral("nope")}}, I{I::WorkConnections{}}},
        {"ticket of a gone connection", I{I::Ticket{QStringLiteral("gone"), QStringLiteral("ENG-3")}},
         I{I::WorkConnection{QStringLiteral("gone")}}},
    };
    for (const auto &c : cases) {
        const PageRoute standIn = routePage(facts(c.standIn));
        const PageRoute own = routePage(facts(c.own));
        EXPECT_EQ(standIn.kind, own.kind) << c.name;
        EXPECT_FALSE(standIn.samePageAs(own)) << c.name;
    }
    // A fallback to the welcome is the welcome itself.
    EXPECT_TRUE(routePage(facts(I{I::Agent{goneAgent}})).samePageAs(routePage(facts(std::nullopt))));
}

// These fields travel on the route beside the key. They tell a page what to show or focus when it
// is created.
TEST(PageRouter, PassesWhatThePagesAreCreatedWith)
{
    const PageRoute page = routePage(facts(I{I::KnowledgePage{notes, QStringLiteral("p1"), QStringLiteral("intro")}}));
    EXPECT_EQ(page.kind, PageKind::knowledgeSource);
    EXPECT_EQ(page.pageID, QStringLiteral("p1"));
    // A container belongs to the same kind of page as a knowledge page but names no page to open,
    // so the field stays unset rather than taking the container's id.
    EXPECT_EQ(routePage(facts(I{I::KnowledgeContainer{notes, QStringLiteral("d"), QStringLiteral("Docs")}})).pageID,
              std::nullopt);

    // Add agent and agent settings open the same kind of page. This flag asks for the adding part,
    // and the item in the key keeps the two apart for the host.
    EXPECT_TRUE(routePage(facts(I{I::AddAgent{}})).focusAdd);
    EXPECT_FALSE(routePage(facts(I{I::AgentSettings{}})).focusAdd);

    const PageRoute standIn = routePage(facts(I{I::Ticket{QStringLiteral("gone"), QStringLiteral("ENG-3")}}));
    EXPECT_EQ(standIn.connectionID, QStringLiteral("gone"));
}

TEST(PageRouter, WithoutAWorkspaceTheKeysNameNone)
{
    const SidebarItem ticket = I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}};
    // An explicit nullopt is needed here, since leaving the argument out gives "ws-1".
    const PageRoute outside = routePage(facts(ticket, std::nullopt));
    EXPECT_EQ(outside.key.workspaceID, std::nullopt);
    // The workspace is part of a ticket's identity: the same ticket on the same connection is
    // another page once a workspace is set.
    EXPECT_FALSE(outside.samePageAs(routePage(facts(ticket))));
    EXPECT_EQ(routePage(facts(I{I::Automations{}}, std::nullopt)).key.workspaceID, std::nullopt);
}

TEST(PageRouter, AnUnknownStateNumberPassesWhenItCarriesTheConnectedNumbers)
{
    RouteFacts numbers = facts(I{I::Ticket{QStringLiteral("odd"), QStringLiteral("ENG-5")}});
    numbers.workConnection = [](const QString &) { return std::optional(WorkConnectionStatus{3, 2}); };
    EXPECT_EQ(routePage(numbers).kind, PageKind::ticket);
}

TEST(PageRouter, EmptyLookUpsFindNothing)
{
    // None of the look-ups is set, so routePage has to take a missing one as finding nothing
    // instead of calling it.
    RouteFacts bare;
    bare.selection = I{I::Review{openReview}};
    // The same review opens its own page with the look-ups of facts(), so the welcome here comes
    // from the missing look-up.
    EXPECT_EQ(routePage(bare).kind, PageKind::welcome);
    bare.selection = I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}};
    // A ticket falls back to the work connection page, not to the welcome, also when there is no
    // look-up to ask.
    EXPECT_EQ(routePage(bare).kind, PageKind::workConnection);
}

namespace {

// The host over pending pages, as the window builds them.
struct Host
{
    // Builds the same class for every kind, so the tests below tell a new page by the build count
    // and the pointer, not by its type.
    PageHost host{[](const PageRoute &route) { return new PendingPage(route); }};

    // Routes the facts and hands the route to the host, as one change of selection would. The page
    // returned may be the one from the call before, brought up to date.
    QWidget *show(const RouteFacts &f)
    {
        host.show(routePage(f));
        return host.page();
    }
};

} // namespace

// The steps run on one host, so each expectation is relative to the step before it, and a step
// moved or added in the middle can change what the next one should expect. For example, "nope"
// after the work connections item builds anew, because the key gains standIn, but "nope either"
// after "nope" does not, because both keys hold standIn and nothing else.
TEST(PageHostTest, BuildsAnewOnlyWhenThePageOrItsIdentityChanges)
{
    Host h;
    const struct
    {
        const char *name;
        RouteFacts facts;
        bool rebuilt;
    } steps[] = {
        {"first page", facts(std::nullopt), true},
        {"new review still shows welcome", facts(I{I::NewReview{}}), false},
        {"members", facts(I{I::Members{}}), true},
        {"access is another alternative", facts(I{I::Access{}}), true},
        {"ticket", facts(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}}), true},
        {"same ticket", facts(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}}), false},
        {"same ticket in another workspace", facts(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}},
                                                   QStringLiteral("ws-2")),
         true},
        {"another ticket", facts(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-7")}}, QStringLiteral("ws-2")),
         true},
        {"agent settings", facts(I{I::AgentSettings{}}), true},
        {"add agent", facts(I{I::AddAgent{}}), true},
        {"agent settings again", facts(I{I::AgentSettings{}}), true},
        {"knowledge page", facts(I{I::KnowledgePage{notes, QStringLiteral("p1"), std::nullopt}}), true},
        {"another page of the source", facts(I{I::KnowledgePage{notes, QStringLiteral("p2"), std::nullopt}}), true},
        {"work connections", facts(I{I::WorkConnections{}}), true},
        {"a missing pin's stand-in is its own alternative", facts(I{I::LinearTicket{QStringLiteral("nope")}}), true},
        {"another missing pin", facts(I{I::LinearTicket{QStringLiteral("nope either")}}), false},
        {"a pinned issue", facts(I{I::LinearTicket{QStringLiteral("linear:jira:ENG-1")}}), true},
        {"the same pinned issue", facts(I{I::LinearTicket{QStringLiteral("linear:jira:ENG-1")}}), false},
        {"another pinned issue is a page of its own", facts(I{I::LinearTicket{QStringLiteral("linear:jira:ENG-5")}}), true},
    };
    for (const auto &step : steps) {
        const int before = h.host.builds();
        // Kept for the comparison of addresses alone. The page behind it may be gone once the next
        // one is shown, so it must not be read after that.
        QWidget *previous = h.host.page();
        QWidget *now = h.show(step.facts);
        // The count and the pointer have to agree: a host that built a page but went on showing
        // the old one would pass the first check and fail the second.
        EXPECT_EQ(h.host.builds() != before, step.rebuilt) << step.name;
        EXPECT_EQ(now != previous, step.rebuilt) << step.name;
    }
}

// Both tickets route to a workConnection page whose key holds just standIn. To the host they are
// the same page, so it is not built again, and the new connection has to reach the page that is
// already there.
TEST(PageHostTest, APageWithoutIdentityStaysAndTakesTheNewItem)
{
    Host h;
    const struct
    {
        const char *name;
        SidebarItem selection;
        QString detail;
    } steps[] = {
        {"a ticket whose connection is gone", I{I::Ticket{QStringLiteral("gone"), QStringLiteral("ENG-3")}},
         QStringLiteral("gone")},
        {"another ticket of an unlinked connection", I{I::Ticket{QStringLiteral("linear-off"), QStringLiteral("ENG-2")}},
         QStringLiteral("linear-off")},
    };
    for (const auto &step : steps) {
        auto *page = qobject_cast<PendingPage *>(h.show(facts(step.selection)));
        ASSERT_NE(page, nullptr) << step.name;
        EXPECT_EQ(page->detail(), step.detail) << step.name;
        // The heading keeps a copy of the detail as its subtitle, which goes stale if an update of
        // the page reaches just one of them.
        EXPECT_EQ(page->pageHeading()->title()->subtitle, step.detail) << step.name;
        // Reads the texts of all labels after the update, so the check does not depend on which
        // label shows the detail. It catches a page whose values changed while its labels still
        // show the old connection.
        const QStringList shown = [page] {
            QStringList texts;
            for (const QLabel *label : page->findChildren<QLabel *>())
                texts.append(label->text());
            return texts;
        }();
        EXPECT_TRUE(shown.contains(step.detail)) << step.name;
    }
    // Two shows and one build: the second step's detail can then have come from nothing but an
    // update in place.
    EXPECT_EQ(h.host.builds(), 1) << "one stand-in page";
}

TEST(PageHostTest, AStandInTicketPageBecomesTheTicketOnceTheConnectionIsLinked)
{
    Host h;
    // Kept as a variable because the second half changes the connection's status in it and leaves
    // the selection alone, as happens when a link is made while the ticket is selected.
    RouteFacts waiting = facts(I{I::Ticket{QStringLiteral("linear-off"), QStringLiteral("ENG-2")}});
    auto *standIn = qobject_cast<PendingPage *>(h.show(waiting));
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->name(), QStringLiteral("Work connection"));
    EXPECT_EQ(standIn->detail(), QStringLiteral("linear-off"));

    // The pair for "linear-off" goes from 3, 1 to 3, 2, so the same selection now routes to the
    // ticket.
    waiting.workConnection = [](const QString &) { return std::optional(WorkConnectionStatus{3, 2}); };
    // Kind and key both change, from a workConnection with standIn to a ticket with its workspace,
    // connection and key, so the host builds a new page. The earlier standIn pointer is not used
    // from here on.
    auto *ticket = qobject_cast<PendingPage *>(h.show(waiting));
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(ticket->name(), QStringLiteral("Ticket"));
    EXPECT_EQ(ticket->detail(), QStringLiteral("ENG-2"));
}
