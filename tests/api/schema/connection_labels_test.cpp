// What the connection pages show and send, read from the schema's values.
#include "WireBytes.h"

#include "api/schema/ConnectFlow.h"
#include "api/schema/ConnectionLabels.h"
#include "api/schema/LinearLabels.h"

#include <gtest/gtest.h>

using namespace mirelo::v1;

namespace {

// A number that matches none of the providers named in the table below. A protobuf enum field can
// carry such a value, and the labels must then fall back as they do for PROVIDER_UNSPECIFIED.
const auto unnamedProvider = static_cast<Provider>(42);

TEST(ConnectionLabels, ProvidersAreShownByNameAndCallbacksNameThemInLowerCase)
{
    struct Case
    {
        Provider provider;
        const char *shown;
        const char *noun;
    };
    const Case cases[] = {
        {PROVIDER_UNSPECIFIED, "Provider", "account"},   {PROVIDER_GITHUB, "GitHub", "organization"},
        {PROVIDER_GITLAB, "GitLab", "group"},            {PROVIDER_BITBUCKET, "Bitbucket", "workspace"},
        {PROVIDER_JIRA, "Jira", "site"},                 {PROVIDER_LINEAR, "Linear", "workspace"},
        {PROVIDER_CONFLUENCE, "Confluence", "site"},     {PROVIDER_NOTION, "Notion", "workspace"},
        {PROVIDER_SLACK, "Slack", "workspace"},          {unnamedProvider, "Provider", "account"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ConnectionLabels::provider(c.provider), c.shown);
        EXPECT_EQ(ConnectionLabels::accountNoun(c.provider), c.noun);
    }
    EXPECT_EQ(ConnectionLabels::manageAccess(PROVIDER_GITLAB), "Manage Access at GitLab");

    EXPECT_EQ(ConnectionLabels::providerFromCallbackName(u"github"), PROVIDER_GITHUB);
    EXPECT_EQ(ConnectionLabels::providerFromCallbackName(u"confluence"), PROVIDER_CONFLUENCE);
    EXPECT_EQ(ConnectionLabels::providerFromCallbackName(u"slack"), PROVIDER_SLACK);
    // The callback name must match exactly. GitHub is the shown label and fails on its capitals;
    // provider is the fallback label in lower case and must give nullopt, not
    // PROVIDER_UNSPECIFIED.
    for (const char16_t *other : {u"GitHub", u"provider", u"", u"git hub", u"gitea"})
        EXPECT_EQ(ConnectionLabels::providerFromCallbackName(other), std::nullopt);
}

TEST(ConnectionLabels, ProviderFamilies)
{
    EXPECT_TRUE(ConnectionLabels::isCodeHost(PROVIDER_BITBUCKET));
    EXPECT_FALSE(ConnectionLabels::isCodeHost(PROVIDER_JIRA));
    EXPECT_TRUE(ConnectionLabels::isWorkTracker(PROVIDER_LINEAR));
    EXPECT_FALSE(ConnectionLabels::isWorkTracker(PROVIDER_SLACK));
    EXPECT_TRUE(ConnectionLabels::isKnowledgeSource(PROVIDER_NOTION));
    EXPECT_FALSE(ConnectionLabels::isKnowledgeSource(unnamedProvider));
}

TEST(ConnectionLabels, LinkStateNeverClaimsALinkTheServerDidNotConfirm)
{
    EXPECT_EQ(ConnectionLabels::linkState(LINK_STATE_LINKED, "octo"), "@octo · linked");
    EXPECT_EQ(ConnectionLabels::linkState(LINK_STATE_ACTION_REQUIRED, "octo"), "@octo · link it again");
    // The account name is passed but must not be shown: a state that is unset or has no name reads
    // the same as not linked.
    for (const auto state : {LINK_STATE_NOT_LINKED, LINK_STATE_UNSPECIFIED, static_cast<LinkState>(9)})
        EXPECT_EQ(ConnectionLabels::linkState(state, "octo"), "Not linked");
}

TEST(ConnectionLabels, AttentionComesFromTheConnectionOrAWorkingConnectionsLink)
{
    struct Case
    {
        ConnectionState state;
        LinkState link;
        bool attention;
    };
    // The link counts only while the connection is CONNECTED. In the last two rows a link that
    // needs action raises nothing, because the connection itself is absent or unavailable; in the
    // first row the connection asks for attention although its link is fine.
    const Case cases[] = {
        {CONNECTION_STATE_ACTION_REQUIRED, LINK_STATE_LINKED, true},
        {CONNECTION_STATE_CONNECTED, LINK_STATE_ACTION_REQUIRED, true},
        {CONNECTION_STATE_CONNECTED, LINK_STATE_LINKED, false},
        {CONNECTION_STATE_CONNECTED, LINK_STATE_NOT_LINKED, false},
        {CONNECTION_STATE_NOT_CONNECTED, LINK_STATE_ACTION_REQUIRED, false},
        {CONNECTION_STATE_UNAVAILABLE, LINK_STATE_ACTION_REQUIRED, false},
    };
    for (const Case &c : cases) {
        Connection connection;
        connection.set_state(c.state);
        connection.set_link_state(c.link);
        EXPECT_EQ(ConnectionLabels::needsAttention(connection), c.attention) << c.state << " " << c.link;
    }
}

TEST(ConnectionLabels, TrackedStatesExplainWhyPullRequestsAreMissing)
{
    struct Case
    {
        TrackedState state;
        const char *shown;
        bool pullRequests;
    };
    // Unset and unnamed states fall on the side of READABLE, so a state added later still shows
    // its count and pull requests. In the four other rows the reason replaces the count of 3, and
    // showsPullRequests() must agree with that text.
    const Case cases[] = {
        {TRACKED_STATE_READABLE, "3 open", true},
        {TRACKED_STATE_UNSPECIFIED, "3 open", true},
        {static_cast<TrackedState>(9), "3 open", true},
        {TRACKED_STATE_NO_ACCESS, "No access", false},
        {TRACKED_STATE_NOT_LINKED, "Not linked", false},
        {TRACKED_STATE_NOT_CONNECTED, "Not connected", false},
        {TRACKED_STATE_UNAVAILABLE, "No answer", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ConnectionLabels::trackedState(c.state, 3), c.shown);
        EXPECT_EQ(ConnectionLabels::showsPullRequests(c.state), c.pullRequests);
    }
}

TEST(ConnectionLabels, RowsCountMembersAndShortenShas)
{
    EXPECT_EQ(ConnectionLabels::trackedBy(0), "tracked by no member");
    EXPECT_EQ(ConnectionLabels::trackedBy(1), "tracked by 1 member");
    EXPECT_EQ(ConnectionLabels::trackedBy(2), "tracked by 2 members");

    // Seven characters of the sha are shown; a shorter one is used as it is.
    Commit commit;
    commit.set_sha("0123456789abcdef");
    EXPECT_EQ(ConnectionLabels::commitTitle(commit), "Commit 0123456");
    commit.set_sha("abc");
    EXPECT_EQ(ConnectionLabels::commitTitle(commit), "Commit abc");

    Repository repository;
    // A repository whose private flag was not set reads as public. The setter below ends in an
    // underscore because private is a C++ keyword.
    EXPECT_EQ(ConnectionLabels::visibility(repository), "Public");
    repository.set_private_(true);
    EXPECT_EQ(ConnectionLabels::visibility(repository), "Private");
}

TEST(ConnectionLabels, EmptyWorkConnectionsPageSaysWhatTheMemberCanDo)
{
    // One response is changed step by step, so the order counts. With no provider available, even
    // a member who can manage is told that the server cannot connect any. Jira is added next and
    // stays for the last check, where losing can_manage turns the advice into whom to ask.
    ListWorkConnectionsResponse response;
    response.set_can_manage(true);
    EXPECT_EQ(ConnectionLabels::noWorkConnections(response), "This Mirelo server cannot connect Jira or Linear.");

    response.add_available(PROVIDER_JIRA);
    EXPECT_EQ(ConnectionLabels::noWorkConnections(response),
              "Add a Jira site or a Linear workspace. Each member then links their own account.");

    response.set_can_manage(false);
    EXPECT_EQ(ConnectionLabels::noWorkConnections(response),
              "Only an owner or an administrator can connect Jira or Linear. Ask one of them to add a connection.");
}

TEST(ConnectFlow, StartRequestsAddOnlyNewTrackerAndKnowledgeConnections)
{
    struct Case
    {
        Provider provider;
        const char *connectionId;
        bool add;
    };
    // add is true for a work tracker or knowledge source with an empty connection id. Jira with c1
    // names a connection that exists, so nothing is added; a code host, Slack and an unset
    // provider do not set it even without an id.
    const Case cases[] = {
        {PROVIDER_JIRA, "", true},       {PROVIDER_LINEAR, "", true},     {PROVIDER_CONFLUENCE, "", true},
        {PROVIDER_NOTION, "", true},     {PROVIDER_JIRA, "c1", false},    {PROVIDER_GITHUB, "", false},
        {PROVIDER_SLACK, "", false},     {PROVIDER_UNSPECIFIED, "", false},
    };
    for (const Case &c : cases) {
        const auto request = ConnectFlow::startConnectionRequest(c.provider, {}, c.connectionId);
        EXPECT_EQ(request.add(), c.add) << c.provider << " '" << c.connectionId << "'";
        EXPECT_EQ(request.return_uri(), "mirelo://connections/callback");
    }

    // Tag 12 is field 2 with a length, and 1d is that length: the 29 bytes of the return address.
    const QByteArray callback = QByteArray::fromHex("12 1d") + "mirelo://connections/callback";
    // Field 1 holds provider 5, field 3 the three letters of Ops, and 28 01 is field 5 set to
    // true, the add flag. The empty connection id leaves no bytes.
    EXPECT_EQ(encoded(ConnectFlow::startConnectionRequest(PROVIDER_LINEAR, "Ops", {})),
              QByteArray::fromHex("08 05") + callback + QByteArray::fromHex("1a 03 4f 70 73 28 01"));
    // In a link request field 3 carries the connection id, c1 as 63 31, where the request above
    // has the name. With an empty id the field is left out, as the next check shows.
    EXPECT_EQ(encoded(ConnectFlow::startLinkRequest(PROVIDER_JIRA, "c1")),
              QByteArray::fromHex("08 04") + callback + QByteArray::fromHex("1a 02 63 31"));
    EXPECT_EQ(encoded(ConnectFlow::startLinkRequest(PROVIDER_GITHUB, {})), QByteArray::fromHex("08 01") + callback);
}

TEST(ConnectFlow, OutcomeStatusAndKindAreReadFromText)
{
    struct Case
    {
        const char *text;
        ConnectFlow::Status status;
    };
    // Each text must match in spelling and case: Connected with a capital is as unknown as
    // exploded. An empty or unknown status becomes Incomplete, so it is not taken for a success
    // that the server did not report.
    const Case cases[] = {
        {"connected", ConnectFlow::Status::Connected},
        {"already_connected", ConnectFlow::Status::AlreadyConnected},
        {"linked", ConnectFlow::Status::Linked},
        {"linked_no_access", ConnectFlow::Status::LinkedNoAccess},
        {"cancelled", ConnectFlow::Status::Cancelled},
        {"wrong_account", ConnectFlow::Status::WrongAccount},
        {"several_sites", ConnectFlow::Status::SeveralSites},
        {"pending", ConnectFlow::Status::Pending},
        {"unavailable", ConnectFlow::Status::Unavailable},
        {"expired", ConnectFlow::Status::Expired},
        {"load_failed", ConnectFlow::Status::LoadFailed},
        {"", ConnectFlow::Status::Incomplete},
        {"Connected", ConnectFlow::Status::Incomplete},
        {"exploded", ConnectFlow::Status::Incomplete},
    };
    for (const Case &c : cases) {
        GetFlowResultResponse outcome;
        outcome.set_status(c.text);
        EXPECT_EQ(ConnectFlow::status(outcome), c.status) << '"' << c.text << '"';
    }

    // A new outcome has an empty kind, which is not a link flow. The comparison is exact, so Link
    // with a capital does not count either.
    GetFlowResultResponse outcome;
    EXPECT_FALSE(ConnectFlow::isLinkFlow(outcome));
    outcome.set_kind("link");
    EXPECT_TRUE(ConnectFlow::isLinkFlow(outcome));
    outcome.set_kind("Link");
    EXPECT_FALSE(ConnectFlow::isLinkFlow(outcome));
}

TEST(LinearLabels, NobodyAssignedReadsUnassigned)
{
    LinearIssue issue;
    EXPECT_EQ(LinearLabels::assignee(issue), "Unassigned");
    issue.set_assignee("Ada");
    EXPECT_EQ(LinearLabels::assignee(issue), "Ada");
}

} // namespace
