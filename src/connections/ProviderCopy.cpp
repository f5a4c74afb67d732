#include "connections/ProviderCopy.h"

#include "api/schema/ConnectionLabels.h"

namespace v1 = mirelo::v1;

ProviderCopy providerCopy(v1::Provider provider)
{
    switch (int(provider)) {
    case v1::PROVIDER_GITLAB:
        return {
            .summary = QStringLiteral("Merge requests from groups and projects"),
            .model = QStringLiteral("You authorize Mirelo with your GitLab account. Mirelo then sees the groups and "
                                    "projects that you can read."),
            .permissions = {{QStringLiteral("read_api"), QStringLiteral("Merge requests, their commits, and the changed files")},
                            {QStringLiteral("read_user"), QStringLiteral("Your GitLab username, to show who connected")}},
            .scopes = true,
            .never = {QStringLiteral("Writes code, comments, approves or merges")},
            .notes = {},
        };
    case v1::PROVIDER_BITBUCKET:
        return {
            .summary = QStringLiteral("Pull requests from Bitbucket workspaces"),
            .model = QStringLiteral("You authorize Mirelo with your Atlassian account. Mirelo then sees the Bitbucket "
                                    "workspaces and repositories that you can read."),
            .permissions = {{QStringLiteral("repository"), QStringLiteral("Both versions of each changed file")},
                            {QStringLiteral("pullrequest"), QStringLiteral("Pull requests, branches and commits")},
                            {QStringLiteral("account"), QStringLiteral("Your username, to show who connected")}},
            .scopes = true,
            .never = {QStringLiteral("Writes code, comments, approves or merges")},
            .notes = {QStringLiteral("pullrequest also allows comments. Mirelo never uses that part.")},
        };
    case v1::PROVIDER_JIRA:
        return {
            .summary = QStringLiteral("Tickets from a Jira Cloud site"),
            .model = QStringLiteral("You authorize Mirelo with your Atlassian account, and choose one Jira site at "
                                    "Atlassian. Mirelo then sees the boards and tickets that you can read there."),
            .permissions = {{QStringLiteral("read:jira-work"),
                             QStringLiteral("Tickets, their comments, and the names of their attachments")},
                            {QStringLiteral("read:jira-user"), QStringLiteral("The names and pictures of the assignees")},
                            {QStringLiteral("read:board-scope"), QStringLiteral("Boards, their filters and quick filters")},
                            {QStringLiteral("read:sprint"), QStringLiteral("Sprints")}},
            .scopes = true,
            .never = {QStringLiteral("Creates, changes or comments on tickets")},
            .notes = {QStringLiteral("Choose one site at Atlassian. Add another connection for another site.")},
        };
    case v1::PROVIDER_LINEAR:
        return {
            .summary = QStringLiteral("Issues from your Linear workspace"),
            .model = QStringLiteral("Choose your Linear workspace when you authorize Mirelo. Each member links their "
                                    "own Linear account to read the issues they can access."),
            .permissions = {{QStringLiteral("read"),
                             QStringLiteral("Read access to your Linear account, including teams and issues")}},
            .scopes = true,
            .never = {QStringLiteral("Creates, changes or comments on issues")},
            .notes = {QStringLiteral("Each connection reads one Linear workspace. Add another connection for another "
                                     "Linear workspace.")},
        };
    case v1::PROVIDER_CONFLUENCE:
        return {
            .summary = QStringLiteral("Spaces and pages from a Confluence Cloud site"),
            .model = QStringLiteral("Choose one Confluence site at Atlassian. Each member links their own account and "
                                    "reads only the spaces and pages that account can access."),
            .permissions = {{QStringLiteral("Spaces and pages"),
                             QStringLiteral("Page content, titles and links in the chosen site")},
                            {QStringLiteral("People"),
                             QStringLiteral("Your name and page authors, to show who connected and wrote a page")}},
            .scopes = false,
            .never = {QStringLiteral("Creates, changes or deletes pages or spaces"),
                      QStringLiteral("Stores copies of page content")},
            .notes = {QStringLiteral("Add another connection for another site. Jira access is separate.")},
        };
    case v1::PROVIDER_NOTION:
        return {
            .summary = QStringLiteral("Pages shared from a Notion workspace"),
            .model = QStringLiteral("Choose a Notion workspace, then select the pages to share with Mirelo. Their "
                                    "child pages are included. Each member links their own account and chooses what "
                                    "to share."),
            .permissions = {{QStringLiteral("Shared content"),
                             QStringLiteral("Selected pages, child pages and database entries")},
                            {QStringLiteral("People"), QStringLiteral("Names and pictures, without email addresses")}},
            .scopes = false,
            .never = {QStringLiteral("Creates, changes or deletes content"), QStringLiteral("Stores copies of page content")},
            .notes = {QStringLiteral("In Notion's page picker, select the parent pages you want to read in Mirelo. You "
                                     "can renew access later to change the selection.")},
        };
    case v1::PROVIDER_SLACK:
        return {
            .summary = QStringLiteral("Notify sends the messages that you approve to Slack"),
            .model = QStringLiteral("You authorize Mirelo with your Slack account in one Slack workspace. Each member "
                                    "links their own Slack account, so a message goes as that member, only where that "
                                    "member can post."),
            .permissions = {{QStringLiteral("chat:write"), QStringLiteral("Send the messages that you approve, as you")},
                            {QStringLiteral("channels:read, groups:read"), QStringLiteral("The channels that you are in")},
                            {QStringLiteral("im:read, mpim:read"),
                             QStringLiteral("Your direct messages, to offer their people")},
                            {QStringLiteral("users:read"), QStringLiteral("The names of the people")},
                            {QStringLiteral("search:read"), QStringLiteral("The threads that mention a ticket key")}},
            .scopes = true,
            .never = {QStringLiteral("Sends a message that you did not approve"), QStringLiteral("Stores your Slack messages")},
            .notes = {QStringLiteral("The agent drafts the message. Mirelo sends it only after you approve it in the "
                                     "ticket view.")},
        };
    default:
        return {
            .summary = QStringLiteral("Pull requests from organizations and personal accounts"),
            .model = QStringLiteral("Mirelo installs its GitHub App on an organization or personal account. You choose "
                                    "all or some repositories at GitHub."),
            .permissions = {{QStringLiteral("Contents"), QStringLiteral("Both versions of each changed file")},
                            {QStringLiteral("Pull requests"), QStringLiteral("Titles, branches and commits")},
                            {QStringLiteral("Metadata"), QStringLiteral("Repository names and access")},
                            {QStringLiteral("Email addresses"), QStringLiteral("Optional: your email, to show who connected")}},
            .scopes = false,
            .never = {QStringLiteral("Writes code, comments, approves or merges"),
                      QStringLiteral("Shows a private repository to a member who cannot read it on GitHub")},
            .notes = {QStringLiteral("An organization owner may need to approve the installation at GitHub.")},
        };
    }
}

QString choiceNoun(v1::Provider provider)
{
    return ConnectionLabels::accountNoun(provider);
}

QString choiceNounTitle(v1::Provider provider)
{
    QString noun = choiceNoun(provider);
    if (!noun.isEmpty())
        noun[0] = noun[0].toUpper();
    return noun;
}
