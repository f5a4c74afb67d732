#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

// Routes every mirelo: address that reaches the application, from its own command line or from a later
// launch, to the store that handles it: host "connections" (the end of a connect flow) to the connections
// store, every other one (the sign-in callback) to the account store. Addresses that arrive before their
// store has registered are kept, in order, and handed over when it does.
class IncomingLinks : public QObject
{
    Q_OBJECT
public:
    enum class Destination { connections, account };
    using Handler = std::function<void(const QUrl &)>;

    // Only the newest are kept for a destination that has no handler yet.
    static constexpr qsizetype maxKept = 16;

    explicit IncomingLinks(QObject *parent = nullptr);

    static Destination destinationOf(const QUrl &link);

    // From now on, `handler` takes the addresses for `destination`, beginning with those kept, until
    // `receiver` is destroyed.
    void setHandler(Destination destination, QObject *receiver, Handler handler);

    void deliver(const QUrl &link);

private:
    struct Route
    {
        QPointer<QObject> receiver;
        Handler handler;
        QList<QUrl> kept;
    };

    Route &routeTo(Destination destination);

    Route m_connections;
    Route m_account;
};
