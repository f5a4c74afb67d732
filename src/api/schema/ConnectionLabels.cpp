/*
 * Maps provider, link, tracking and connection values of the protobuf messages to user-facing
 * English texts, and answers the yes-or-no questions that go with them. The functions keep no
 * state and can be called in any order. Provider names come from one function, which the access
 * label and the callback lookup also use, so changing a name there changes what both of them
 * produce or accept. The switches end in a default, so an enum value without a case of its own
 * still gets an answer.
 */
#include "api/schema/ConnectionLabels.h"

using namespace mirelo::v1;

namespace ConnectionLabels {

QString provider(Provider provider)
{
    switch (provider) {
    case PROVIDER_GITHUB: return QStringLiteral("GitHub");
    case PROVIDER_GITLAB: return QStringLiteral("GitLab");
    case PROVIDER_BITBUCKET: return QStringLiteral("Bitbucket");
    case PROVIDER_JIRA: return QStringLiteral("Jira");
    case PROVIDER_LINEAR: return QStringLiteral("Linear");
    case PROVIDER_CONFLUENCE: return QStringLiteral("Confluence");
    case PROVIDER_NOTION: return QStringLiteral("Notion");
    case PROVIDER_SLACK: return QStringLiteral("Slack");
    default: return QStringLiteral("Provider");
    }
}

// Compares with the lower-cased display names rather than a list of its own: "github" is found,
// "GitHub" is not. Rewording a display name therefore also changes which callback name is
// recognised.
std::optional<Provider> providerFromCallbackName(QStringView name)
{
    // Starting at PROVIDER_GITHUB leaves out the lower enum numbers, which name no provider.
    for (int number = PROVIDER_GITHUB; number <= Provider_MAX; ++number) {
        const auto candidate = static_cast<Provider>(number);
        if (name == provider(candidate).toLower())
            return candidate;
    }
    return std::nullopt;
}

bool isCodeHost(Provider provider)
{
    return provider == PROVIDER_GITHUB || provider == PROVIDER_GITLAB
        || provider == PROVIDER_BITBUCKET;
}

bool isWorkTracker(Provider provider)
{
    return provider == PROVIDER_JIRA || provider == PROVIDER_LINEAR;
}

bool isKnowledgeSource(Provider provider)
{
    return provider == PROVIDER_CONFLUENCE || provider == PROVIDER_NOTION;
}

QString accountNoun(Provider provider)
{
    switch (provider) {
    case PROVIDER_GITHUB: return QStringLiteral("organization");
    case PROVIDER_GITLAB: return QStringLiteral("group");
    case PROVIDER_JIRA:
    case PROVIDER_CONFLUENCE: return QStringLiteral("site");
    case PROVIDER_BITBUCKET:
    case PROVIDER_LINEAR:
    case PROVIDER_NOTION:
    case PROVIDER_SLACK: return QStringLiteral("workspace");
    default: return QStringLiteral("account");
    }
}

QString changeRequests(Provider provider, bool titled)
{
    if (provider == PROVIDER_GITLAB)
        return titled ? QStringLiteral("Merge Requests") : QStringLiteral("merge requests");
    return titled ? QStringLiteral("Pull Requests") : QStringLiteral("pull requests");
}

QString manageAccess(Provider provider)
{
    // The qualification is needed because the parameter hides the function of the same name.
    return QStringLiteral("Manage Access at %1").arg(ConnectionLabels::provider(provider));
}

QString linkState(LinkState state, const QString &linkedLogin)
{
    switch (state) {
    case LINK_STATE_LINKED: return QStringLiteral("@%1 · linked").arg(linkedLogin);
    case LINK_STATE_ACTION_REQUIRED: return QStringLiteral("@%1 · link it again").arg(linkedLogin);
    // A login is ignored here, even if one was passed.
    default: return QStringLiteral("Not linked");
    }
}

// The member's own link counts only while the connection itself is connected. A connected one
// whose link needs action gives true; in a state other than these two the link is not looked at,
// and the answer is false.
bool needsAttention(const Connection &connection)
{
    if (connection.state() == CONNECTION_STATE_ACTION_REQUIRED)
        return true;
    return connection.state() == CONNECTION_STATE_CONNECTED
        && connection.link_state() == LINK_STATE_ACTION_REQUIRED;
}

bool showsPullRequests(TrackedState state)
{
    // These are the four states for which trackedState shows words instead of a count. Keep both
    // switches in step, or a row could show a count without its pull requests.
    switch (state) {
    case TRACKED_STATE_NO_ACCESS:
    case TRACKED_STATE_NOT_LINKED:
    case TRACKED_STATE_NOT_CONNECTED:
    case TRACKED_STATE_UNAVAILABLE: return false;
    default: return true;
    }
}

QString trackedState(TrackedState state, int openPullRequests)
{
    switch (state) {
    case TRACKED_STATE_NO_ACCESS: return QStringLiteral("No access");
    case TRACKED_STATE_NOT_LINKED: return QStringLiteral("Not linked");
    case TRACKED_STATE_NOT_CONNECTED: return QStringLiteral("Not connected");
    case TRACKED_STATE_UNAVAILABLE: return QStringLiteral("No answer");
    default: return QStringLiteral("%1 open").arg(openPullRequests);
    }
}

QString trackedBy(int members)
{
    if (members == 0)
        return QStringLiteral("tracked by no member");
    if (members == 1)
        return QStringLiteral("tracked by 1 member");
    return QStringLiteral("tracked by %1 members").arg(members);
}

QString visibility(const Repository &repository)
{
    return repository.private_() ? QStringLiteral("Private") : QStringLiteral("Public");
}

QString commitTitle(const Commit &commit)
{
    // Keeps the first seven characters, so "0123456789abcdef" gives "Commit 0123456"; a shorter id
    // is shown whole.
    return QStringLiteral("Commit %1").arg(QString::fromStdString(commit.sha()).left(7));
}

QString repositoriesError()
{
    return QStringLiteral("Mirelo could not read the repositories");
}

QString tryAgain()
{
    return QStringLiteral("Try Again");
}

QString connectionGone()
{
    return QStringLiteral("This connection is no longer in this workspace.");
}

QString workspaceChangedWhileLabelSaved()
{
    return QStringLiteral("The workspace changed while the label was saving.");
}

QString noWorkConnections(const ListWorkConnectionsResponse &response)
{
    // Checked before the member's rights: when the server offers no tracker, asking an
    // administrator to add one would not help.
    if (response.available().empty())
        return QStringLiteral("This Mirelo server cannot connect Jira or Linear.");
    if (!response.can_manage())
        return QStringLiteral("Only an owner or an administrator can connect Jira or Linear. "
                              "Ask one of them to add a connection.");
    return QStringLiteral("Add a Jira site or a Linear workspace. Each member then links their "
                          "own account.");
}

} // namespace ConnectionLabels
