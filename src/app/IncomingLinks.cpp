/*
 * Sorts each delivered address into a lane by its host and kind, and a timer pass later calls the
 * handler registered for its destination. deliver and setHandler only start that timer; handOver
 * makes the calls and starts it again while addresses with a live handler remain.
 */
#include "app/IncomingLinks.h"

#include "account/WebAddresses.h"
#include "core/Logging.h"

IncomingLinks::IncomingLinks(QObject *parent)
    : QObject(parent)
{
    // Single shot at zero: the pass runs once from the event loop, so deliver returns before a
    // handler is called.
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &IncomingLinks::handOver);
}

IncomingLinks::Destination IncomingLinks::destinationOf(const QUrl &link)
{
    return link.host() == QLatin1StringView("connections") ? Destination::connections : Destination::account;
}

IncomingLinks::Lane IncomingLinks::laneOf(const QUrl &link)
{
    if (destinationOf(link) == Destination::connections)
        return connections;
    return isSignInCallback(link) ? signIn : otherAccount;
}

IncomingLinks::Destination IncomingLinks::destinationOf(Lane lane)
{
    return lane == connections ? Destination::connections : Destination::account;
}

IncomingLinks::Route &IncomingLinks::routeTo(Destination destination)
{
    return destination == Destination::connections ? m_connections : m_account;
}

void IncomingLinks::setHandler(Destination destination, QObject *receiver, Handler handler)
{
    Route &route = routeTo(destination);
    route.receiver = receiver;
    route.handler = std::move(handler);
    scheduleHandOver();
}

void IncomingLinks::deliver(const QUrl &link)
{
    std::deque<QUrl> &lane = m_lanes[laneOf(link)];
    // With 16 waiting, the 17th pushes out the first, so a lane keeps its newest addresses in
    // order.
    if (qsizetype(lane.size()) >= maxWaiting) {
        lane.pop_front();
        ++m_dropped;
        ++m_droppedUnsaid;
    }
    lane.push_back(link);
    scheduleHandOver();
}

qsizetype IncomingLinks::waiting() const
{
    qsizetype total = 0;
    for (const std::deque<QUrl> &lane : m_lanes)
        total += qsizetype(lane.size());
    return total;
}

// The receiver is a QPointer and turns null when the object is destroyed; from then on its lanes
// only fill, until setHandler names a new one.
bool IncomingLinks::canHandOver(Lane lane)
{
    const Route &route = routeTo(destinationOf(lane));
    return !m_lanes[lane].empty() && route.receiver && route.handler;
}

void IncomingLinks::scheduleHandOver()
{
    if (!m_pass.isActive())
        m_pass.start();
}

// The lane is chosen anew for each address. With 3 sign-ins and 16 connections waiting, one pass
// hands over 3 and 13, the next the last 3.
void IncomingLinks::handOver()
{
    if (m_droppedUnsaid > 0) {
        qCInfo(lcLinks).nospace() << "Dropped " << std::exchange(m_droppedUnsaid, 0) << " of the addresses handed to "
                                  << "Mirelo: more than " << maxWaiting << " of one kind were waiting.";
    }
    for (int handed = 0; handed < perPass; ++handed) {
        // Lanes in order of precedence: the sign-in first.
        Lane next = laneCount;
        for (const Lane lane : {signIn, connections, otherAccount}) {
            if (canHandOver(lane)) {
                next = lane;
                break;
            }
        }
        if (next == laneCount)
            return;
        // Taken out first: a handler may deliver further addresses while it runs.
        const QUrl link = std::move(m_lanes[next].front());
        m_lanes[next].pop_front();
        routeTo(destinationOf(next)).handler(link);
    }
    // Reached only when the pass used up its allowance. Lanes without a live handler don't restart
    // the timer, which would otherwise fire without end.
    for (const Lane lane : {signIn, connections, otherAccount}) {
        if (canHandOver(lane)) {
            scheduleHandOver();
            return;
        }
    }
}

#include "moc_IncomingLinks.cpp"
