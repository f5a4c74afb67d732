// Looks a typed ticket key up on the user's Jira connections once the query has rested a moment.
// Only a walk over every connection that finishes replaces what was found; a newer query cancels
// the walk under way.
#pragma once

#include "core/Async.h"
#include "search/TicketResults.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>

class ConnectionsStore;
class WorkStore;

class TicketKeyLookup : public QObject
{
    Q_OBJECT
public:
    // Waits the given time; false when cancelled first. Tests replace it to need no clock.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

    // How long the query must stay unchanged before anything is asked.
    static constexpr std::chrono::milliseconds quietTime{250};

    TicketKeyLookup(ConnectionsStore &connections, WorkStore &work, Sleep sleep = &sleepFor, QObject *parent = nullptr);
    ~TicketKeyLookup() override;

    // Cancels the lookup under way and, when the query reads as a ticket key, starts one for it.
    void setQuery(const QString &query);

    const FoundTickets &found() const { return m_found; }
    // The work connections whose answer is awaited.
    const QSet<QString> &looking() const { return m_looking; }

Q_SIGNALS:
    void foundChanged();
    void lookingChanged();

private:
    QCoro::Task<> lookUp(QString key, CancellationToken cancel);
    void setLooking(const QString &connection, bool looking);

    QPointer<ConnectionsStore> m_connections;
    QPointer<WorkStore> m_work;
    Sleep m_sleep;
    CancellationToken m_cancel;
    FoundTickets m_found;
    QSet<QString> m_looking;
};
