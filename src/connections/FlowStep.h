// The steps of the connect and link flows, their outcome, and the pure rules the store applies to them:
// how a callback address names its provider and result, and how providers are named in the flows.
#pragma once

#include "account/Account.h"
#include "mirelo/v1/connections.pb.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

// Repositories of one provider offered for tracking.
struct TrackOffer
{
    mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
    QStringList ids;

    bool operator==(const TrackOffer &) const = default;
};

// What a connect or link flow ended with. `status` is the server's word, or "expired" and "load_failed",
// which the store gives when there is no result to read or it could not be read.
struct FlowOutcome
{
    QUuid id = QUuid::createUuid();
    mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
    QString kind;
    QString status;
    QString login;
    QString account;
    QString connectionID;
    // The workspace the flow started in, which may no longer be the current one.
    std::optional<Workspace> workspace;

    bool operator==(const FlowOutcome &) const = default;
};

namespace FlowSteps {

// What a new connection of the provider reads, before the browser opens.
struct Explain
{
    mirelo::v1::Provider provider;
    bool operator==(const Explain &) const = default;
};
// The label of another connection of a work tracker or knowledge source.
struct AddWork
{
    mirelo::v1::Provider provider;
    bool operator==(const AddWork &) const = default;
};
// The member may not manage the workspace's connections.
struct NotConnected
{
    mirelo::v1::Provider provider;
    bool operator==(const NotConnected &) const = default;
};
// Offers to link the member's own account at a connected provider.
struct LinkPrompt
{
    mirelo::v1::Provider provider;
    bool operator==(const LinkPrompt &) const = default;
};
// The provider's sign-in is open in the browser at `url` since `since`.
struct Waiting
{
    mirelo::v1::Provider provider;
    QDateTime since;
    bool link = false;
    QUrl url;
    bool operator==(const Waiting &) const = default;
};
struct Outcome
{
    FlowOutcome outcome;
    bool operator==(const Outcome &) const = default;
};
// Choose repositories to track.
struct Track
{
    std::optional<TrackOffer> offer;
    bool operator==(const Track &) const = default;
};

} // namespace FlowSteps

// The step that the connect-flow sheet shows.
using FlowStep = std::variant<FlowSteps::Explain, FlowSteps::AddWork, FlowSteps::NotConnected, FlowSteps::LinkPrompt,
                              FlowSteps::Waiting, FlowSteps::Outcome, FlowSteps::Track>;

// The arguments of the last connect or link, which a retry of the same provider and kind repeats.
struct FlowStart
{
    mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
    bool link = false;
    QString label;
    QString connectionID;

    bool operator==(const FlowStart &) const = default;
};

namespace FlowRules {

// The value of the first query item called `name`, exactly; empty when there is none.
QString queryValue(const QUrl &url, const QString &name);

// The provider a callback names, by the lower-case form of its shown name ("github", "jira"); other
// letter case names none.
std::optional<mirelo::v1::Provider> callbackProvider(const QUrl &callback);

// The workspace of a signed-in account, named by its id and its name (empty when it has none).
std::optional<Workspace> workspaceOf(const Account &account);

// Whose sign-in page the user meets: "Atlassian" for Jira and Confluence.
QString vendorName(mirelo::v1::Provider provider);

// What a provider's connection gives access to: "pages", "issues" or "tickets".
QString itemsNoun(mirelo::v1::Provider provider);

} // namespace FlowRules
