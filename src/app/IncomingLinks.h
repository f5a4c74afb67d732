#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <array>
#include <deque>
#include <functional>

// Routes every mirelo: address that reaches the application, from its own command line, a later launch or
// the session bus, to the store that handles it: host "connections" (the end of a connect flow) to the
// connections store, every other one (the sign-in callback) to the account store.
//
// Any program of the user can hand addresses over, as many as it likes, so they wait here in lanes of a
// bounded length and reach the stores a few at a time, each in a later pass of the event loop: a flood
// leaves the window answering, and costs no more memory than the lanes hold. A sign-in callback has a
// lane of its own and goes first, so that no flood of other addresses pushes out or holds back the one
// whose code ends a sign-in. Addresses whose store has not registered yet wait in their lane, in order,
// and are handed over once it does.
class IncomingLinks : public QObject
{
    Q_OBJECT
public:
    enum class Destination { connections, account };
    using Handler = std::function<void(const QUrl &)>;

    // Addresses that wait in one lane; past that the oldest of the lane is dropped. A person's flows hand
    // over one or two at a time.
    static constexpr qsizetype maxWaiting = 16;
    // Addresses handed to the stores in one pass of the event loop.
    static constexpr int perPass = 16;

    explicit IncomingLinks(QObject *parent = nullptr);

    static Destination destinationOf(const QUrl &link);

    // From now on, `handler` takes the addresses for `destination`, beginning with those waiting, until
    // `receiver` is destroyed.
    void setHandler(Destination destination, QObject *receiver, Handler handler);

    // Queues `link` for its store, which gets it in a later pass of the event loop.
    void deliver(const QUrl &link);

    // What waits in all the lanes together, and how many addresses were dropped since the start.
    qsizetype waiting() const;
    quint64 dropped() const { return m_dropped; }

private:
    enum Lane { signIn, connections, otherAccount, laneCount };
    struct Route
    {
        QPointer<QObject> receiver;
        Handler handler;
    };

    static Lane laneOf(const QUrl &link);
    static Destination destinationOf(Lane lane);
    Route &routeTo(Destination destination);
    bool canHandOver(Lane lane);
    void handOver();
    void scheduleHandOver();

    Route m_connections;
    Route m_account;
    std::array<std::deque<QUrl>, laneCount> m_lanes;
    QTimer m_pass;
    quint64 m_dropped = 0;
    quint64 m_droppedUnsaid = 0;
};
