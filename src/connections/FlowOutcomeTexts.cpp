/*
 * Turns the end of a connect or link flow into the title, paragraphs and button of its result. The
 * status string picks the case, and the kind of provider then picks the wording. The functions
 * keep no state and depend only on their arguments, so they may be called in any order. Each one
 * tests the status by itself, and one it does not know falls through to its last return, so a new
 * status has to be added to each function that should treat it specially.
 */
#include "connections/FlowOutcomeTexts.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ProviderCopy.h"

namespace v1 = mirelo::v1;

namespace {

// Together with isKnowledge and isSlack this sorts the providers. One that fits none of the three
// is worded as a code host, with repositories, so a new tracker or knowledge source has to be
// added here or in isKnowledge.
bool isWork(v1::Provider provider)
{
    return int(provider) == v1::PROVIDER_JIRA || int(provider) == v1::PROVIDER_LINEAR;
}

bool isKnowledge(v1::Provider provider)
{
    return int(provider) == v1::PROVIDER_CONFLUENCE || int(provider) == v1::PROVIDER_NOTION;
}

bool isSlack(v1::Provider provider)
{
    return int(provider) == v1::PROVIDER_SLACK;
}

// The plural for what an account can read, as in "so you see the tickets that it can read" for
// Jira. The default is meant for code hosts; Slack's texts return before they would ask for it.
QString items(v1::Provider provider)
{
    switch (int(provider)) {
    case v1::PROVIDER_JIRA: return QStringLiteral("tickets");
    case v1::PROVIDER_LINEAR: return QStringLiteral("issues");
    case v1::PROVIDER_CONFLUENCE:
    case v1::PROVIDER_NOTION: return QStringLiteral("pages");
    default: return QStringLiteral("repositories");
    }
}

// Any other kind, an empty one included, reads as a connection.
bool isLink(const FlowOutcome &outcome)
{
    return outcome.kind == QLatin1StringView("link");
}

QString linkOrConnection(const FlowOutcome &outcome)
{
    return isLink(outcome) ? QStringLiteral("link") : QStringLiteral("connection");
}

// The fallback is in lower case because it stands inside a sentence. The cancelled note opens with
// the name and therefore brings its own capitalized fallback.
QString workspaceOf(const FlowOutcome &outcome)
{
    return outcome.workspace ? outcome.workspace->name : QStringLiteral("the workspace");
}

// The provider's account is preferred, then the Mirelo workspace. With account "acme" the result
// is "acme"; with no account and workspace "Core" it is "Core"; with neither it is "the
// workspace".
QString placeOf(const FlowOutcome &outcome)
{
    if (!outcome.account.isEmpty())
        return outcome.account;
    return workspaceOf(outcome);
}

// The leading space belongs to the result, so the sentence closes up when there is no account: "as
// @ana in acme." or just "as @ana."
QString inAccount(const FlowOutcome &outcome)
{
    return outcome.account.isEmpty() ? QString() : QStringLiteral(" in ") + outcome.account;
}

OutcomeParagraph plain(QString text)
{
    return {std::move(text), false};
}

// The flag sets a side remark apart from the main text. In the lists below, notes come after the
// plain paragraphs.
OutcomeParagraph note(QString text)
{
    return {std::move(text), true};
}

} // namespace

namespace OutcomeTexts {

// Trackers and knowledge sources show the login as it is, "ana"; code hosts and Slack show it as a
// handle, "@ana".
QString login(const FlowOutcome &outcome)
{
    if (isWork(outcome.provider) || isKnowledge(outcome.provider))
        return outcome.login;
    return QStringLiteral("@") + outcome.login;
}

// connectionName is used only for a connected tracker or knowledge source; every other title
// speaks of the provider.
QString title(const FlowOutcome &outcome, const QString &connectionName)
{
    const QString name = ConnectionLabels::provider(outcome.provider);
    const QString &status = outcome.status;
    if (status == QLatin1StringView("connected")) {
        // A tracker connection named "Support" in workspace "Core" gives "Support is connected to
        // Core", while Slack gives "Slack is connected to Core". Without a workspace the title
        // ends after "connected".
        const QString subject = isWork(outcome.provider) || isKnowledge(outcome.provider) ? connectionName : name;
        if (outcome.workspace)
            return QStringLiteral("%1 is connected to %2").arg(subject, outcome.workspace->name);
        return subject + QStringLiteral(" is connected");
    }
    if (status == QLatin1StringView("already_connected"))
        return QStringLiteral("This %1 %2 is already connected").arg(name, choiceNoun(outcome.provider));
    if (status == QLatin1StringView("linked"))
        return QStringLiteral("Your %1 account is linked").arg(name);
    if (status == QLatin1StringView("linked_no_access"))
        return QStringLiteral("%1 account linked, with no access").arg(name);
    // One status serves both flows, so the kind decides between "was not linked" and "was not
    // connected".
    if (status == QLatin1StringView("cancelled"))
        return QStringLiteral("%1 was not %2").arg(name, isLink(outcome) ? QStringLiteral("linked") : QStringLiteral("connected"));
    if (status == QLatin1StringView("wrong_account"))
        return QStringLiteral("This %1 account cannot see the connection").arg(name);
    if (status == QLatin1StringView("several_sites"))
        return QStringLiteral("Mirelo received more than one %1 site").arg(name);
    if (status == QLatin1StringView("pending"))
        return QStringLiteral("An owner must approve Mirelo at %1").arg(name);
    if (status == QLatin1StringView("unavailable"))
        return QStringLiteral("%1 did not respond").arg(name);
    if (status == QLatin1StringView("expired"))
        return QStringLiteral("This result is no longer available");
    if (status == QLatin1StringView("load_failed"))
        return QStringLiteral("Mirelo could not load the result");
    // Reached by every status not named above, so a status that the server adds later still gets a
    // title.
    return QStringLiteral("%1 did not complete the %2").arg(name, linkOrConnection(outcome));
}

// Within a status, the special providers are tested first and return; what is left at the end of
// most branches is the code host's text. Keep that order when adding a provider.
std::vector<OutcomeParagraph> paragraphs(const FlowOutcome &outcome)
{
    const v1::Provider provider = outcome.provider;
    const QString name = ConnectionLabels::provider(provider);
    const QString who = login(outcome);
    const QString noun = choiceNoun(provider);
    const QString &account = outcome.account;
    const QString &status = outcome.status;
    // All three values go into one arg call, so a percent sign in a login or account name is not
    // taken for the next marker. Chained calls would fill it in.
    const QString authorized = QStringLiteral("Authorized by %1 · %2 %3.").arg(who, noun, account);

    if (status == QLatin1StringView("connected")) {
        if (isKnowledge(provider))
            return {plain(authorized),
                    plain(QStringLiteral("Your %1 account is linked. Mirelo only reads the pages that your account can "
                                         "access.")
                              .arg(name)),
                    note(QStringLiteral("The connection appears under Knowledge base in the sidebar. You can change its "
                                        "label in Knowledge Base settings."))};
        // %1 occurs twice in the second paragraph, and the single arg fills both.
        if (isSlack(provider))
            return {plain(authorized),
                    plain(QStringLiteral("Your Slack account %1 is linked, so Notify sends the messages that you approve "
                                         "as %1.")
                              .arg(who)),
                    note(QStringLiteral("Each member links their own Slack account on the Connections page."))};
        // Built only after the knowledge and Slack cases have returned, since it fits just
        // trackers and code hosts. For Jira and the login "ana" it ends "account ana is linked, so
        // you see the tickets that it can read."
        const QString linked =
            QStringLiteral("Your %1 account %2 is linked, so you see the %3 that it can read.").arg(name, who, items(provider));
        if (isWork(provider))
            return {plain(authorized), plain(linked),
                    note(QStringLiteral("The connection appears under Work in the sidebar. You can change its label in "
                                        "Work Connections."))};
        // Code hosts do not use the authorized text: it would end in a bare noun when the account
        // is empty, so that part is left out here.
        return {plain(account.isEmpty() ? QStringLiteral("Authorized by %1.").arg(who)
                                        : QStringLiteral("Authorized by %1 · account %2.").arg(who, account)),
                plain(linked)};
    }
    if (status == QLatin1StringView("already_connected")) {
        // The clause appears only without an account name, which is exactly when showsDetailRows
        // is false for this status. With a name it stays empty and the sentence ends after "no
        // connection".
        const QString clause =
            account.isEmpty() ? QStringLiteral(": the %1 that you chose is connected already").arg(noun) : QString();
        return {plain(QStringLiteral("Mirelo added no connection%1. To connect another %2, try again and choose a "
                                     "different %2 at %3.")
                          .arg(clause, noun, FlowRules::vendorName(provider))),
                note(QStringLiteral("To give the existing connection a new name, change its label."))};
    }
    if (status == QLatin1StringView("linked")) {
        if (isSlack(provider))
            return {plain(QStringLiteral("Notify sends the messages that you approve as %1%2. Your Mirelo sign-in is "
                                         "unchanged.")
                              .arg(who, inAccount(outcome)))};
        return {plain(QStringLiteral("Mirelo shows you the %1 that %2 can read%3. Your Mirelo sign-in is unchanged.")
                          .arg(items(provider), who, inAccount(outcome)))};
    }
    if (status == QLatin1StringView("linked_no_access")) {
        // The place that the account was meant to reach, not the one it belongs to: the texts
        // below ask for access to it.
        const QString place = placeOf(outcome);
        if (int(provider) == v1::PROVIDER_LINEAR)
            return {plain(QStringLiteral("Your account is linked to a different Linear workspace. Link an account for %1.")
                              .arg(place))};
        if (int(provider) == v1::PROVIDER_JIRA)
            return {plain(QStringLiteral("%1 is linked, but it cannot read the Jira site %2.").arg(who, place)),
                    plain(QStringLiteral("Ask an administrator of %1 to give %2 access, or link another Atlassian account.")
                              .arg(place, who)),
                    note(QStringLiteral("Your Mirelo sign-in is unchanged."))};
        if (isKnowledge(provider))
            return {plain(QStringLiteral("%1 is linked, but it cannot read pages in %2.").arg(who, place)),
                    plain(QStringLiteral("Link an account with access to this %1. Your Mirelo sign-in is unchanged.")
                              .arg(noun))};
        return {plain(QStringLiteral("%1 is linked, but it cannot read any repository of %2.").arg(who, place)),
                plain(QStringLiteral("To use another account, sign out of %1 at %2 first. Or ask an owner of %3 at %2 to "
                                     "give %1 access.")
                          .arg(who, name, place)),
                note(QStringLiteral("Your Mirelo sign-in is unchanged."))};
    }
    // Confluence has its own text and every other provider gets the one about Jira sites. Another
    // provider that reports this status would need a case of its own.
    if (status == QLatin1StringView("several_sites")) {
        if (int(provider) == v1::PROVIDER_CONFLUENCE)
            return {plain(QStringLiteral("Atlassian gave Mirelo access to more than one Confluence site, so Mirelo cannot "
                                         "tell which one to add.")),
                    plain(QStringLiteral("Try again and choose one site. Existing connections and account links are "
                                         "unchanged."))};
        return {plain(QStringLiteral("Atlassian gave Mirelo more than one Jira site that %1 does not connect yet, so "
                                     "Mirelo cannot tell which one to add. Mirelo stored nothing.")
                          .arg(workspaceOf(outcome))),
                plain(QStringLiteral("Remove Mirelo from your connected apps at Atlassian, then add each site in its own "
                                     "connection."))};
    }
    if (status == QLatin1StringView("cancelled"))
        return {plain(QStringLiteral("The authorization was cancelled at %1. Mirelo received no access and stored "
                                     "nothing.")
                          .arg(name)),
                note(QStringLiteral("%1 keeps working without it.")
                         .arg(outcome.workspace ? outcome.workspace->name : QStringLiteral("The workspace")))};
    if (status == QLatin1StringView("wrong_account")) {
        // An empty account does not fall back to workspaceOf here: that names a Mirelo workspace,
        // while the sentence asks the user to pick one on Slack's page.
        if (isSlack(provider))
            return {plain(QStringLiteral("This authorization is for another Slack workspace. Try again, and choose %1 at "
                                         "the top right of Slack's page.")
                              .arg(account.isEmpty() ? QStringLiteral("the connected Slack workspace") : account)),
                    note(QStringLiteral("The existing connection and account link are unchanged."))};
        if (isKnowledge(provider))
            return {plain(QStringLiteral("This authorization cannot read the %1 of this connection. Try again and choose "
                                         "an account with access to that %1.")
                              .arg(noun)),
                    note(QStringLiteral("The existing connection and account link are unchanged."))};
        return {plain(QStringLiteral("Connected as %1.").arg(who)),
                plain(QStringLiteral("Sign out of %1 at %2, then try again with the account that you use for %3.")
                          .arg(who, name, workspaceOf(outcome))),
                note(QStringLiteral("Mirelo kept nothing from %1.").arg(who))};
    }
    if (status == QLatin1StringView("pending"))
        return {plain(QStringLiteral("The installation waits for an organization owner at %1. Mirelo stored no "
                                     "connection. Connect again after the approval.")
                          .arg(name))};
    if (status == QLatin1StringView("unavailable")) {
        const QString kind = linkOrConnection(outcome);
        // The arguments change places between the two sentences: kind then name in the first, name
        // then kind in the second. A Jira link gives "could not finish the link. Jira did not
        // answer." and "The previous Jira link, if any, is unchanged."
        return {plain(QStringLiteral("Mirelo could not finish the %1. %2 did not answer.").arg(kind, name)),
                plain(QStringLiteral("Nothing was stored. The previous %1 %2, if any, is unchanged.").arg(name, kind)),
                note(QStringLiteral("%1 may have a service problem. Try again in a few minutes.").arg(name))};
    }
    if (status == QLatin1StringView("expired"))
        return {plain(QStringLiteral("It expired, or it was already shown. Connections shows the current state of each "
                                     "provider."))};
    if (status == QLatin1StringView("load_failed"))
        return {plain(QStringLiteral("Connections shows the current state of each provider. Open the result link again "
                                     "to try once more."))};
    // The answer to unknown statuses, in step with the last title above.
    return {plain(QStringLiteral("Nothing was stored. Try again. If it fails again, the %1 %2 needs an administrator.")
                      .arg(name, linkOrConnection(outcome)))};
}

// Rows need an account to show; without one the paragraph itself says what is connected already.
bool showsDetailRows(const FlowOutcome &outcome)
{
    return outcome.status == QLatin1StringView("already_connected") && !outcome.account.isEmpty();
}

// The order of the tests matters, because several of them overlap: a foreign workspace outranks
// each status, and the cases without a button come before the general ones that would give them
// one.
OutcomeButtons buttons(const FlowOutcome &outcome, bool current)
{
    const QString &status = outcome.status;
    const bool connectedOrLinked = status == QLatin1StringView("connected") || status == QLatin1StringView("linked");
    // An outcome of another workspace offers no action, whatever its status, only the hint to
    // switch.
    if (!current)
        return {QStringLiteral("Switch to %1 to continue.").arg(workspaceOf(outcome)), OutcomeAction::none, {}};
    // Nothing is left to choose for these providers, so they get no button. Without this test they
    // would reach the one for tracking repositories, which is meant for code hosts.
    if ((isWork(outcome.provider) || isKnowledge(outcome.provider) || isSlack(outcome.provider)) && connectedOrLinked)
        return {};
    if (status == QLatin1StringView("already_connected"))
        return {std::nullopt, OutcomeAction::chooseAnother,
                QStringLiteral("Choose Another ") + choiceNounTitle(outcome.provider)};
    // Without this test, both would end in Try Again at the bottom.
    if (status == QLatin1StringView("expired") || status == QLatin1StringView("load_failed"))
        return {};
    if (connectedOrLinked)
        return {std::nullopt, OutcomeAction::track, QStringLiteral("Track Repositories…")};
    if (status == QLatin1StringView("wrong_account"))
        return {std::nullopt, OutcomeAction::tryAnotherAccount, QStringLiteral("Try Another Account")};
    if (status == QLatin1StringView("linked_no_access"))
        return {std::nullopt, OutcomeAction::linkAnotherAccount, QStringLiteral("Link Another Account")};
    // Left for cancelled, pending, several_sites, unavailable and every status not known here.
    return {std::nullopt, OutcomeAction::tryAgain, QStringLiteral("Try Again")};
}

// An outcome that carries no workspace counts as current, since there is nothing to compare.
// Otherwise the ids must match, not the names, and with nobody's workspace given the answer is
// false.
bool isCurrentWorkspace(const FlowOutcome &outcome, const std::optional<QString> &workspaceID)
{
    if (!outcome.workspace)
        return true;
    return workspaceID && *workspaceID == outcome.workspace->id;
}

} // namespace OutcomeTexts
