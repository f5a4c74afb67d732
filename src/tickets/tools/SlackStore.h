// The Slack destinations of the current workspace (threads, channels and people the developer can
// write to) and the sending of one message to one of them as the developer. The workspace's Slack
// connection lives on the server: the store only asks for destinations and hands it approved
// messages. Every destination listed since the start stays known by its id, whatever ticket listed
// it, so that an agent can name one it saw earlier.
#pragma once

#include "api/ServerError.h"
#include "core/Async.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <expected>
#include <optional>

class AccountStore;
class ConnectionsStore;

class SlackStore : public QObject
{
    Q_OBJECT
public:
    struct Destination {
        enum class Kind {
            thread,
            channel,
            person,
        };

        QString id;
        Kind kind = Kind::channel;
        QString name;
        // A thread's text, shown after its name; may be empty.
        QString thread;

        // "thread", "channel" or "person".
        static QString kindName(Kind kind);
        // The name, and the thread's text in quotes after it when there is one.
        QString label() const;

        bool operator==(const Destination &) const = default;
    };

    // Server calls go through `account`, the store the connections store was made with.
    SlackStore(AccountStore &account, ConnectionsStore &connections, QObject *parent = nullptr);

    // The workspace is connected to Slack and the developer has linked their own Slack account.
    bool isConnected() const;
    // Every destination a listing returned, by id.
    const QHash<QString, Destination> &listed() const { return m_listed; }
    // The cached destination of that id; never asks the server.
    std::optional<Destination> destination(const QString &id) const;

    // The destinations the server finds for `query`, in its order; each is kept in `listed`. A failed
    // listing leaves `listed` as it was. Callers check `isConnected` themselves: without a connection
    // the server is asked with an empty connection id and answers for itself.
    QCoro::Task<std::expected<QList<Destination>, ServerError>> list(QString query, CancellationToken cancellation = {});
    // Sends `text` unchanged and gives the message's permalink, which may be empty.
    QCoro::Task<std::expected<QString, ServerError>> send(QString text, Destination to,
                                                          CancellationToken cancellation = {});

signals:
    void listedChanged();

private:
    QString connectionID() const;

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    QHash<QString, Destination> m_listed;
};

size_t qHash(const SlackStore::Destination &destination, size_t seed = 0);
