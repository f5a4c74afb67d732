#include "app/IncomingLinks.h"

IncomingLinks::IncomingLinks(QObject *parent)
    : QObject(parent)
{
}

IncomingLinks::Destination IncomingLinks::destinationOf(const QUrl &link)
{
    return link.host() == QLatin1StringView("connections") ? Destination::connections : Destination::account;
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
    // Taken out first: a handler may deliver further addresses while it runs.
    const QList<QUrl> kept = std::exchange(route.kept, {});
    for (const QUrl &link : kept)
        deliver(link);
}

void IncomingLinks::deliver(const QUrl &link)
{
    Route &route = routeTo(destinationOf(link));
    if (route.receiver && route.handler) {
        route.handler(link);
        return;
    }
    route.kept.append(link);
    if (route.kept.size() > maxKept)
        route.kept.removeFirst();
}

#include "moc_IncomingLinks.cpp"
