// The requests that start a connect or link flow in the browser, and the reading of the
// outcome that the server reports when the flow comes back.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QString>

namespace ConnectFlow {

// Where the provider's authorisation hands control back to the application.
inline constexpr char returnUri[] = "mirelo://connections/callback";

// A non-empty connection id connects that connection again. Otherwise trackers and knowledge
// sources, of which a workspace may hold several, add a new connection; a code host or Slack
// has one per workspace.
mirelo::v1::StartConnectionRequest startConnectionRequest(mirelo::v1::Provider provider,
                                                          const QString &label,
                                                          const QString &connectionId);

// An empty connection id links the member's account for no particular connection.
mirelo::v1::StartLinkRequest startLinkRequest(mirelo::v1::Provider provider,
                                              const QString &connectionId);

enum class Status {
    Connected,
    AlreadyConnected,
    Linked,
    LinkedNoAccess,
    Cancelled,
    WrongAccount,
    SeveralSites,
    Pending,
    Unavailable,
    Expired,
    LoadFailed,
    // Any text the client does not know: the flow did not complete and nothing was stored.
    Incomplete,
};

Status status(const mirelo::v1::GetFlowResultResponse &outcome);

// The status text the client records itself when there is no outcome to fetch or it is gone
// ("expired"), or when fetching it failed ("load_failed").
inline constexpr char expiredStatus[] = "expired";
inline constexpr char loadFailedStatus[] = "load_failed";

// Any kind other than "link" is a connection flow.
bool isLinkFlow(const mirelo::v1::GetFlowResultResponse &outcome);

} // namespace ConnectFlow
