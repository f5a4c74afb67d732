// What the last step of a flow says for each status the server or the store gives, and which button
// follows it.
#include "connections/FlowOutcomeTexts.h"
#include "connections/ProviderCopy.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// Builds an outcome with the login fixed to "ada", which is why the expected texts name ada. The
// defaults give a connect flow with no account and no workspace, so a row spells out just what
// differs from that.
FlowOutcome outcomeOf(v1::Provider provider, const char *status, const char *kind = "connect",
                      const char *account = "", std::optional<Workspace> workspace = std::nullopt)
{
    FlowOutcome outcome;
    outcome.provider = provider;
    outcome.status = QString::fromLatin1(status);
    outcome.kind = QString::fromLatin1(kind);
    outcome.login = QStringLiteral("ada");
    outcome.account = QString::fromLatin1(account);
    outcome.workspace = std::move(workspace);
    return outcome;
}

// Its ID "w1" is what the workspace test compares, while its name is what the titles and the
// switch note show.
const Workspace acme{QStringLiteral("w1"), QStringLiteral("Acme")};

TEST(OutcomeTextsTest, EachStatusHasItsTitleAndFirstParagraph)
{
    struct Case {
        FlowOutcome outcome;
        const char *title;
        const char *first;
    };
    // Rows with the same status differ in one input to show what it changes. With the account
    // "acme", already_connected gets the short text; without one, a clause about the chosen
    // organization is added. For cancelled, the kind "link" gives "was not linked" and an empty
    // kind reads like a connect. GitHub and GitLab logins carry an @, the Jira login does not. The
    // unknown status "surprise" gets the general failure text, and the unknown provider 42 is
    // called "Provider" in it.
    const Case cases[] = {
        {outcomeOf(v1::PROVIDER_GITHUB, "connected", "connect", "acme", acme), "GitHub is connected to Acme",
         "Authorized by @ada · account acme."},
        {outcomeOf(v1::PROVIDER_GITHUB, "connected"), "GitHub is connected", "Authorized by @ada."},
        {outcomeOf(v1::PROVIDER_JIRA, "connected", "connect", "acme.atlassian.net", acme), "Acme Jira is connected to Acme",
         "Authorized by ada · site acme.atlassian.net."},
        {outcomeOf(v1::PROVIDER_GITHUB, "already_connected", "connect", "acme"), "This GitHub organization is already connected",
         "Mirelo added no connection. To connect another organization, try again and choose a different organization at "
         "GitHub."},
        {outcomeOf(v1::PROVIDER_GITHUB, "already_connected"), "This GitHub organization is already connected",
         "Mirelo added no connection: the organization that you chose is connected already. To connect another "
         "organization, try again and choose a different organization at GitHub."},
        {outcomeOf(v1::PROVIDER_JIRA, "already_connected", "connect", "acme"), "This Jira site is already connected",
         "Mirelo added no connection. To connect another site, try again and choose a different site at Atlassian."},
        {outcomeOf(v1::PROVIDER_GITLAB, "linked", "link", "acme"), "Your GitLab account is linked",
         "Mirelo shows you the repositories that @ada can read in acme. Your Mirelo sign-in is unchanged."},
        {outcomeOf(v1::PROVIDER_GITHUB, "cancelled", "link"), "GitHub was not linked",
         "The authorization was cancelled at GitHub. Mirelo received no access and stored nothing."},
        {outcomeOf(v1::PROVIDER_GITHUB, "cancelled", ""), "GitHub was not connected",
         "The authorization was cancelled at GitHub. Mirelo received no access and stored nothing."},
        {outcomeOf(v1::PROVIDER_GITHUB, "unavailable", "link"), "GitHub did not respond",
         "Mirelo could not finish the link. GitHub did not answer."},
        {outcomeOf(v1::PROVIDER_GITHUB, "expired"), "This result is no longer available",
         "It expired, or it was already shown. Connections shows the current state of each provider."},
        {outcomeOf(v1::PROVIDER_GITHUB, "load_failed"), "Mirelo could not load the result",
         "Connections shows the current state of each provider. Open the result link again to try once more."},
        {outcomeOf(v1::Provider(42), "surprise"), "Provider did not complete the connection",
         "Nothing was stored. Try again. If it fails again, the Provider connection needs an administrator."},
    };
    for (const Case &c : cases) {
        // The name passed to title() is separate from the outcome's provider. The Jira row shows
        // it in "Acme Jira is connected to Acme". The GitLab row is passed "GitHub" and still
        // expects "Your GitLab account is linked", so that title must take its name from the
        // provider, as must the one for provider 42.
        const QString name = c.outcome.provider == v1::PROVIDER_JIRA ? QStringLiteral("Acme Jira")
                                                                     : QStringLiteral("GitHub");
        EXPECT_EQ(OutcomeTexts::title(c.outcome, name), QString::fromUtf8(c.title)) << c.title;
        const std::vector<OutcomeParagraph> paragraphs = OutcomeTexts::paragraphs(c.outcome);
        // Stops the test before front() is called on an empty vector, which would be undefined
        // behaviour.
        ASSERT_FALSE(paragraphs.empty()) << c.title;
        // Later paragraphs are not compared, so a change to them passes here.
        EXPECT_EQ(paragraphs.front(), (OutcomeParagraph{QString::fromUtf8(c.first), false})) << c.title;
    }
}

TEST(OutcomeTextsTest, TheButtonsFollowTheStatusAndTheWorkspace)
{
    struct Case {
        FlowOutcome outcome;
        // Whether the outcome's workspace is the one in view. It is passed in rather than worked
        // out from the outcome, so a row can combine it with any status.
        bool current;
        // Holds an optional note, the action and the button's label, in that order. An empty {}
        // expects the default value of all three.
        OutcomeButtons want;
    };
    // A status does not settle the button alone: connected offers tracking for GitHub but nothing
    // extra for Slack. The unknown status "surprise" gets the same Try Again as pending. The last
    // row repeats pending with false, and the note about switching takes the place of the retry.
    const Case cases[] = {
        {outcomeOf(v1::PROVIDER_GITHUB, "connected"), true,
         {std::nullopt, OutcomeAction::track, QStringLiteral("Track Repositories…")}},
        {outcomeOf(v1::PROVIDER_SLACK, "connected"), true, {}},
        {outcomeOf(v1::PROVIDER_LINEAR, "linked", "link"), true, {}},
        {outcomeOf(v1::PROVIDER_GITHUB, "already_connected", "connect", "acme"), true,
         {std::nullopt, OutcomeAction::chooseAnother, QStringLiteral("Choose Another Organization")}},
        {outcomeOf(v1::PROVIDER_GITHUB, "expired"), true, {}},
        {outcomeOf(v1::PROVIDER_GITHUB, "wrong_account"), true,
         {std::nullopt, OutcomeAction::tryAnotherAccount, QStringLiteral("Try Another Account")}},
        {outcomeOf(v1::PROVIDER_GITHUB, "linked_no_access", "link"), true,
         {std::nullopt, OutcomeAction::linkAnotherAccount, QStringLiteral("Link Another Account")}},
        {outcomeOf(v1::PROVIDER_GITHUB, "pending"), true, {std::nullopt, OutcomeAction::tryAgain, QStringLiteral("Try Again")}},
        {outcomeOf(v1::PROVIDER_GITHUB, "surprise"), true, {std::nullopt, OutcomeAction::tryAgain, QStringLiteral("Try Again")}},
        // Another workspace's outcome only closes, whatever its status.
        {outcomeOf(v1::PROVIDER_GITHUB, "pending", "connect", "", acme), false,
         {QStringLiteral("Switch to Acme to continue."), OutcomeAction::none, {}}},
    };
    // The status is printed on failure because the rows have no names; pending occurs twice, so
    // the printed buttons tell those two apart.
    for (const Case &c : cases)
        EXPECT_EQ(OutcomeTexts::buttons(c.outcome, c.current), c.want) << c.outcome.status.toStdString();
}

TEST(OutcomeTextsTest, AnOutcomeBelongsToTheWorkspaceItStartedIn)
{
    const FlowOutcome without = outcomeOf(v1::PROVIDER_GITHUB, "connected");
    const FlowOutcome within = outcomeOf(v1::PROVIDER_GITHUB, "connected", "connect", "", acme);
    // Covers the outcome without a workspace while none is open. The last check is the reverse: an
    // outcome that has a workspace does not match when none is open.
    EXPECT_TRUE(OutcomeTexts::isCurrentWorkspace(without, std::nullopt));
    EXPECT_TRUE(OutcomeTexts::isCurrentWorkspace(within, QStringLiteral("w1")));
    EXPECT_FALSE(OutcomeTexts::isCurrentWorkspace(within, QStringLiteral("w2")));
    EXPECT_FALSE(OutcomeTexts::isCurrentWorkspace(within, std::nullopt));
}

TEST(ProviderCopyTest, AnUnknownProviderReadsAsGitHubWithTheNounAccount)
{
    // Compares the unknown provider's model with GitHub's instead of a literal, so GitHub's copy
    // can change without breaking this line. The noun is looked up separately and is the neutral
    // "account".
    EXPECT_EQ(providerCopy(v1::Provider(42)).model, providerCopy(v1::PROVIDER_GITHUB).model);
    EXPECT_FALSE(providerCopy(v1::PROVIDER_GITHUB).scopes);
    EXPECT_TRUE(providerCopy(v1::PROVIDER_GITLAB).scopes);
    EXPECT_TRUE(providerCopy(v1::PROVIDER_GITLAB).notes.empty());
    EXPECT_EQ(choiceNoun(v1::Provider(42)), QStringLiteral("account"));
    EXPECT_EQ(choiceNounTitle(v1::PROVIDER_JIRA), QStringLiteral("Site"));
}

} // namespace
