/*
 * Builds the requests that open a provider's browser flow and translates the status text of the
 * outcome into a Status. Both kinds of request carry the same return URI. The table in status also
 * holds the two texts that the client records itself, so callers handle server outcomes and local
 * failures through one enum.
 */
#include "api/schema/ConnectFlow.h"

#include "api/schema/ConnectionLabels.h"

#include <string_view>
#include <utility>

using namespace mirelo::v1;

namespace ConnectFlow {

StartConnectionRequest startConnectionRequest(Provider provider, const QString &label,
                                              const QString &connectionId)
{
    StartConnectionRequest request;
    request.set_provider(provider);
    request.set_return_uri(returnUri);
    request.set_label(label.toStdString());
    request.set_connection_id(connectionId.toStdString());
    // The add flag needs both a provider that may have several connections and an empty id: Jira
    // without an id sets it, while Jira with an id, or GitHub, does not.
    const bool severalPerWorkspace = ConnectionLabels::isWorkTracker(provider)
        || ConnectionLabels::isKnowledgeSource(provider);
    request.set_add(severalPerWorkspace && connectionId.isEmpty());
    return request;
}

StartLinkRequest startLinkRequest(Provider provider, const QString &connectionId)
{
    StartLinkRequest request;
    request.set_provider(provider);
    request.set_return_uri(returnUri);
    request.set_connection_id(connectionId.toStdString());
    return request;
}

Status status(const GetFlowResultResponse &outcome)
{
    static constexpr std::pair<std::string_view, Status> known[] = {
        {"connected", Status::Connected},
        {"already_connected", Status::AlreadyConnected},
        {"linked", Status::Linked},
        {"linked_no_access", Status::LinkedNoAccess},
        {"cancelled", Status::Cancelled},
        {"wrong_account", Status::WrongAccount},
        {"several_sites", Status::SeveralSites},
        {"pending", Status::Pending},
        {"unavailable", Status::Unavailable},
        {expiredStatus, Status::Expired},
        {loadFailedStatus, Status::LoadFailed},
    };
    // The match is exact and case-sensitive, so "Connected" or an empty text ends as Incomplete.
    for (const auto &[text, value] : known) {
        if (outcome.status() == text)
            return value;
    }
    return Status::Incomplete;
}

bool isLinkFlow(const GetFlowResultResponse &outcome)
{
    return outcome.kind() == "link";
}

} // namespace ConnectFlow
