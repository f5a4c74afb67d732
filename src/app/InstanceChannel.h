// Keeps Mirelo to one running instance per user. The desktop starts a new process for every
// mirelo:// address it opens (the end of a sign-in or connect flow); that process hands the
// address to the running instance through a local socket in the private folder and quits, before
// it creates any window, so it needs no display.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <expected>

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
        // Connections taken from the queue before the event loop runs again, so that a flood cannot hold
        // the window, and what it leaves to delete stays small.
        int acceptsPerWake = 64;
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
    using Clock = std::chrono::steady_clock;
    // A launch that has connected and not yet sent its whole message.
    struct Client
    {
        int descriptor = -1;
        QSocketNotifier *notifier = nullptr;
        QByteArray received;
        Clock::time_point deadline;
    };
    // What reading a client found: more to come, a whole message (answered), or a close or too much.
    enum class Read { waiting, complete, refused };

    void acceptClients();
    void adopt(int descriptor);
    void readFrom(int descriptor);
    // Reads what has arrived, and acknowledges a whole message; the caller closes a client that is done.
    Read receive(Client &client);
    void announce(const QByteArray &message);
    void dropExpired();
    void armSweep();

    QString m_socketPath;
    Limits m_limits;
    int m_lockDescriptor = -1;
    int m_listenDescriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::deque<Client> m_clients; // oldest first, so also by deadline
    // One timer for every client's deadline: one per client made each connection cost a walk over all
    // the others' timers when it ended.
    QTimer m_sweep;
};
