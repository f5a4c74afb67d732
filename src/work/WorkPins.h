// The tickets and Linear issues that the user pinned, per account and workspace, kept in one user
// default for every account that used this machine. Main thread only; nothing here waits.
#pragma once

#include "account/PinsStore.h"

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/linear.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class ConnectionsStore;

// A small copy of a ticket's or an issue's list fields.
struct WorkPin
{
    mirelo::v1::Provider provider = mirelo::v1::PROVIDER_JIRA;
    // Jira: the ticket key; Linear: the issue's id.
    QString identifier;
    QString key;
    QString title;
    QString status;
    // Jira: the status category; Linear: the status type.
    QString statusKind;
    QString assignee;
    QString priority;
    QString team;
    QString url;
    // Empty for a pin stored before pins named their connection.
    QString connection;
    // The Jira site such an older pin named, until reconciliation gives it a connection.
    std::optional<QString> legacySite;

    // "<provider number>:<connection>:<identifier>"; pins with one id are one pin.
    QString id() const;

    static WorkPin fromTicket(const mirelo::v1::Ticket &ticket, const QString &connection);
    static WorkPin fromIssue(const mirelo::v1::LinearIssue &issue, const QString &connection);

    bool operator==(const WorkPin &) const = default;
};

// The stored form of a work pin.
struct WorkPinFormat {
    static constexpr const char *storageKey = "work.pins.v1";
    static std::optional<WorkPin> decodePin(const QJsonValue &value);
    static QJsonObject encodePin(const WorkPin &pin);
    static bool isSamePin(const WorkPin &a, const WorkPin &b) { return a.id() == b.id(); }
};

class WorkPinsStore : public PinsStore<WorkPin, WorkPinFormat>
{
    Q_OBJECT

public:
    using PinsStore::PinsStore;

    QList<WorkPin> pinsOfConnection(const QString &connection) const;
    // Puts fresher copies in place of stored pins with the same id; never adds or removes one.
    void update(const QList<WorkPin> &pins);
    // Drops the pins of connections the workspace no longer has and gives older pins their connection.
    // `workspace` is the workspace the list was read for; another workspace's list changes nothing.
    void reconcile(const std::vector<mirelo::v1::Connection> &connections, const QString &workspace);
    // Reconciles with the work connections that the connections store last read successfully; while
    // its last read failed, or before any read, the list says nothing about which connections are gone.
    void reconcile(const ConnectionsStore &connections);
};
