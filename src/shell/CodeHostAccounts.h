// What the window reads of the workspace's code-host connections and asks of them. The connections
// store provides it; a window without one knows no connection and offers no link.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class CodeHostAccounts : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The first code-host connection of `provider` in the workspace, or none.
    virtual std::optional<mirelo::v1::Connection> connection(mirelo::v1::Provider provider) const = 0;
    // Starts linking the user's own account at `provider`; the connect flow carries on from there and
    // reports its own failures. An empty `connectionID` lets the server choose.
    virtual QCoro::Task<> link(mirelo::v1::Provider provider, QString connectionID) = 0;

Q_SIGNALS:
    void connectionsChanged();
};
