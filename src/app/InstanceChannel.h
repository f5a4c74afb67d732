// Keeps Mirelo to one running instance per user. The desktop starts a new process for every
// mirelo:// address it opens (the end of a sign-in or connect flow); that process hands the
// address to the running instance through a local socket in the private folder and quits, before
// it creates any window, so it needs no display.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <deque>
#include <expected>

class QLocalSocket;
class QSocketNotifier;

class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        // Connections held at once; a new one closes the oldest.
        int maxClients = 16;
        // A launch sends its message at once; one that is still connected after this is dropped.
        std::chrono::milliseconds clientTimeLimit{2000};
        // How long accepting rests when the process has run out of descriptors.
        std::chrono::milliseconds acceptPause{200};
    };
    enum class Claim { ours, taken };

    explicit InstanceChannel(QString socketPath, QObject *parent = nullptr);
    InstanceChannel(QString socketPath, Limits limits, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The channel of the user's Mirelo in the private folder, or why there is none.
    static std::expected<QString, QString> defaultSocketPath();

    // Takes the channel for this process, without needing the application object: `ours` for the first
    // instance, which then listens, `taken` while another instance holds it. Fails with a sentence when the
    // channel cannot be used at all.
    std::expected<Claim, QString> claim();

    // Starts taking hand-offs from later launches; needs the application's event loop.
    void serve();

    int clientCount() const { return int(m_clients.size()); }

    // Hands `links` to the instance that holds the channel at `socketPath` and waits until it has taken
    // them. Blocks for at most `timeLimit`; needs no application object.
    static std::expected<void, QString> forward(const QString &socketPath, const QList<QUrl> &links,
                                                std::chrono::milliseconds timeLimit = std::chrono::seconds(5));

Q_SIGNALS:
    void urlReceived(const QUrl &url);
    // At most once for each launch that hands over.
    void activationRequested();

private:
    void acceptClients();
    void adopt(int descriptor);
    void readFrom(QLocalSocket *client, QByteArray &received);
    void drop(QLocalSocket *client);

    QString m_socketPath;
    Limits m_limits;
    int m_lockDescriptor = -1;
    int m_listenDescriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::deque<QLocalSocket *> m_clients; // oldest first
};
