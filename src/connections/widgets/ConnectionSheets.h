// The confirmations of the connection pages: unlinking the member's own provider account, and
// disconnecting a provider from the workspace. Each runs the store's operation and stays open on failure.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "ui/ConfirmSheet.h"

class ConnectionsStore;

// `login` is the member's own login at the provider; it may be empty.
ConfirmRequest unlinkConfirmation(ConnectionsStore &connections, mirelo::v1::Provider provider, const QString &login);

// `workspace` is the workspace's name, or none when signed out or unnamed.
ConfirmRequest disconnectConfirmation(ConnectionsStore &connections, mirelo::v1::Provider provider,
                                      const std::optional<QString> &workspace);
