#include "app/HandOffMessage.h"
#include "app/InstanceChannel.h"
#include "support/Eventually.h"
#include "support/ScratchDir.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QUrl callback(QStringLiteral("mirelo://auth/callback?code=abc&state=xyz"));

// The suite's limit: the machine may be loaded; every wait ends as soon as its event happens.
constexpr int eventTimeoutMs = int(eventLimit.count());

// A launch seen from the outside: a plain socket that sends bytes and reads what comes back.
class RawClient
{
public:
    explicit RawClient(const QString &socketPath)
    {
        m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_connected = ::connect(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_descriptor); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }

    bool send(const QByteArray &bytes)
    {
        return ::send(m_descriptor, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // Reads what has arrived; true once the other side has closed.
    bool closedByPeer()
    {
        readAvailable();
        return m_closed;
    }

    QByteArray received()
    {
        readAvailable();
        return m_received;
    }

private:
    void readAvailable()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, 0);
            if (got > 0) {
                m_received.append(buffer, got);
                continue;
            }
            m_closed = m_closed || got == 0 || (errno != EAGAIN && errno != EINTR);
            return;
        }
    }

    int m_descriptor = -1;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_received;
};

class InstanceChannelTest : public testing::Test
{
protected:
    // A channel that has claimed the socket and serves.
    std::unique_ptr<InstanceChannel> serving(InstanceChannel::Limits limits = {})
    {
        auto channel = std::make_unique<InstanceChannel>(socketPath, limits);
        EXPECT_EQ(channel->claim(), InstanceChannel::Claim::ours);
        channel->serve();
        return channel;
    }

    // Forwards from another thread, as the blocking second launch would, while this one runs the loop.
    std::expected<void, QString> forwardFromAnotherLaunch(QList<QUrl> links)
    {
        std::expected<void, QString> result;
        std::atomic<bool> done = false;
        std::thread launcher([&] {
            result = InstanceChannel::forward(socketPath, links);
            done = true;
        });
        const bool finished = eventually([&] { return done.load(); });
        launcher.join();
        EXPECT_TRUE(finished);
        return result;
    }

    ScratchDir folder;
    QString socketPath = QDir(folder.path()).filePath(QStringLiteral("instance"));
};

TEST_F(InstanceChannelTest, OnlyOneInstanceClaimsTheChannel)
{
    InstanceChannel first(socketPath);
    InstanceChannel second(socketPath);
    EXPECT_EQ(first.claim(), InstanceChannel::Claim::ours);
    EXPECT_EQ(second.claim(), InstanceChannel::Claim::taken);
}

TEST_F(InstanceChannelTest, ASocketLeftByACrashIsReclaimed)
{
    QFile stale(socketPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    InstanceChannel channel(socketPath);
    EXPECT_EQ(channel.claim(), InstanceChannel::Claim::ours);
}

// The runtime folder may not exist yet when the first copy starts, and Qt makes it soon after. The copy
// launched next must still meet the first one's channel rather than open a second window.
TEST_F(InstanceChannelTest, ALaterLaunchMeetsTheFirstAfterQtMadeTheRuntimeFolder)
{
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", savedTmp); });
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QDir(folder.path()).filePath(QStringLiteral("not-yet"))));

    const std::expected<QString, QString> firstPath = InstanceChannel::defaultSocketPath();
    ASSERT_TRUE(firstPath.has_value()) << firstPath.error().toStdString();
    InstanceChannel first(*firstPath);
    EXPECT_EQ(first.claim(), InstanceChannel::Claim::ours);

    QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const std::expected<QString, QString> laterPath = InstanceChannel::defaultSocketPath();
    ASSERT_TRUE(laterPath.has_value()) << laterPath.error().toStdString();
    InstanceChannel later(*laterPath);
    EXPECT_EQ(later.claim(), InstanceChannel::Claim::taken);
}

TEST_F(InstanceChannelTest, ALaterLaunchHandsItsCallbackToTheRunningInstance)
{
    const auto running = serving();
    QSignalSpy urls(running.get(), &InstanceChannel::urlReceived);
    QSignalSpy activations(running.get(), &InstanceChannel::activationRequested);

    const std::expected<void, QString> handedOver = forwardFromAnotherLaunch({callback});

    ASSERT_TRUE(handedOver.has_value()) << handedOver.error().toStdString();
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toUrl(), callback);
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(InstanceChannelTest, ForwardingFailsWhenNoInstanceAnswers)
{
    EXPECT_FALSE(InstanceChannel::forward(socketPath, {callback}, 100ms).has_value()) << "no socket";

    // A socket that takes the connection but never answers, as a hung instance would.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, QFile::encodeName(socketPath).constData());
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    const std::expected<void, QString> handedOver = InstanceChannel::forward(socketPath, {callback}, 100ms);
    ::close(silent);
    ASSERT_FALSE(handedOver.has_value());
    EXPECT_TRUE(handedOver.error().startsWith(QStringLiteral("Mirelo is already running but did not answer.")));
}

// 64 kB of empty lines used to raise the window 65,536 times.
TEST_F(InstanceChannelTest, ALaunchActivatesOnceAndAnOversizedMessageNotAtAll)
{
    const auto running = serving();
    QSignalSpy activations(running.get(), &InstanceChannel::activationRequested);

    RawClient flood(socketPath);
    ASSERT_TRUE(flood.send(QByteArray(HandOffMessage::maxSize, '\n')));
    ASSERT_TRUE(eventually([&] { return flood.received() == HandOffMessage::acknowledgement; }));
    EXPECT_EQ(activations.count(), 1);

    RawClient oversized(socketPath);
    ASSERT_TRUE(oversized.send(QByteArray(HandOffMessage::maxSize + 1, 'a')));
    ASSERT_TRUE(eventually([&] { return oversized.closedByPeer(); }));
    EXPECT_TRUE(oversized.received().isEmpty());
    EXPECT_EQ(activations.count(), 1);
}

// Idle connections used to pile up until the process ran out of descriptors.
TEST_F(InstanceChannelTest, IdleConnectionsAreBoundedAndALaunchStillGetsThrough)
{
    const auto running = serving({.maxClients = 4, .clientTimeLimit = 10min});
    QSignalSpy urls(running.get(), &InstanceChannel::urlReceived);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 10; ++i)
        idle.push_back(std::make_unique<RawClient>(socketPath));

    ASSERT_TRUE(eventually([&] { return idle.front()->closedByPeer() && idle[5]->closedByPeer(); }))
        << "the oldest are closed";
    EXPECT_LE(running->clientCount(), 4);
    ASSERT_TRUE(forwardFromAnotherLaunch({callback}).has_value());
    EXPECT_EQ(urls.count(), 1);
    EXPECT_LE(running->clientCount(), 4);
}

// Launches that arrive together used to be taken from the queue all at once, and each past the sixteenth
// closed the oldest before its message, though already there, was read: the desktop's "did not answer".
TEST_F(InstanceChannelTest, LaunchesThatArriveTogetherAreAllServed)
{
    const auto running = serving();
    QSignalSpy urls(running.get(), &InstanceChannel::urlReceived);
    const auto launchMessage = [](int i) {
        return HandOffMessage::encode({QUrl(QStringLiteral("mirelo://auth/callback?code=%1&state=s").arg(i))});
    };
    // All of them are queued before the channel runs: one launch, connections that stay silent, then 40
    // launches at once.
    std::vector<std::unique_ptr<RawClient>> launches;
    std::vector<std::unique_ptr<RawClient>> silent;
    launches.push_back(std::make_unique<RawClient>(socketPath));
    ASSERT_TRUE(launches.back()->send(launchMessage(0)));
    for (int i = 0; i < 20; ++i)
        silent.push_back(std::make_unique<RawClient>(socketPath));
    for (int i = 1; i <= 40; ++i) {
        launches.push_back(std::make_unique<RawClient>(socketPath));
        ASSERT_TRUE(launches.back()->connected());
        ASSERT_TRUE(launches.back()->send(launchMessage(i)));
    }

    ASSERT_TRUE(eventually([&] { return urls.count() == 41; })) << urls.count() << " of 41 links arrived";
    for (const auto &launch : launches)
        EXPECT_EQ(launch->received(), HandOffMessage::acknowledgement);
    EXPECT_LE(running->clientCount(), 16);
}

// Each connection used to start a timer of its own, and ending one walked all the others: a flood of
// silent connections held the window for minutes after it ended. They share one timer now.
TEST_F(InstanceChannelTest, SilentConnectionsWaitUnderOneTimer)
{
    const auto running = serving({.clientTimeLimit = 10min});
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const qsizetype before = dispatcher->children().size();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 12; ++i)
        silent.push_back(std::make_unique<RawClient>(socketPath));
    ASSERT_TRUE(eventually([&] { return running->clientCount() == 12; }));
    EXPECT_LE(dispatcher->children().size(), before + 1);
}

TEST_F(InstanceChannelTest, AConnectionThatSendsNothingIsClosedAfterItsTimeLimit)
{
    const auto running = serving({.clientTimeLimit = 50ms});
    RawClient idle(socketPath);
    ASSERT_TRUE(idle.connected());
    EXPECT_TRUE(eventually([&] { return idle.closedByPeer(); }));
    EXPECT_TRUE(eventually([&] { return running->clientCount() == 0; }));
}

// A failed accept used to close the listener and delete the socket file: the next launch opened a second
// window. The launch that waited through the shortage must be served once descriptors are free again.
TEST_F(InstanceChannelTest, RunningOutOfDescriptorsKeepsTheChannel)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The sanitizers' runtime needs descriptors of its own to check memory, and finds none here.";
#endif
    const auto running = serving({.acceptPause = 10ms});
    QSignalSpy urls(running.get(), &InstanceChannel::urlReceived);
    RawClient launch(socketPath);
    ASSERT_TRUE(launch.send(HandOffMessage::encode({callback})));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int descriptor; (descriptor = ::dup(STDERR_FILENO)) >= 0;)
        fillers.push_back(descriptor);
    const int exhausted = errno;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    struct stat info {};
    const bool socketKept = ::lstat(QFile::encodeName(socketPath).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
    for (const int descriptor : fillers)
        ::close(descriptor);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_EQ(exhausted, EMFILE);
    EXPECT_TRUE(socketKept);
    ASSERT_TRUE(eventually([&] { return urls.count() == 1; }));
    EXPECT_TRUE(eventually([&] { return launch.received() == HandOffMessage::acknowledgement; }));
    EXPECT_TRUE(forwardFromAnotherLaunch({callback}).has_value());
}

// The application itself: a first instance offscreen, and later launches as the desktop starts them.
class InstanceHandOff : public testing::Test
{
protected:
    ~InstanceHandOff() override
    {
        for (QProcess *process : {&first, &later}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(eventTimeoutMs);
            }
        }
    }

    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Without any display: the later launch must not need one.
    static QProcessEnvironment withoutDisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    QString stderrOf(QProcess &process)
    {
        return QString::fromLocal8Bit(process.readAllStandardError());
    }

    QProcess first;
    QProcess later;
};

TEST_F(InstanceHandOff, ALaterLaunchWithoutADisplayHandsOverAndQuits)
{
    const std::expected<QString, QString> socketPath = InstanceChannel::defaultSocketPath();
    ASSERT_TRUE(socketPath.has_value());
    first.setProcessEnvironment(environment());
    first.start(QStringLiteral(MIRELO_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted(eventTimeoutMs));
    // Until it answers, a start-up slowed by a loaded machine would count against the later launch's time limit.
    const std::expected<void, QString> answering =
        InstanceChannel::forward(*socketPath, {}, std::chrono::milliseconds(eventTimeoutMs));
    ASSERT_TRUE(answering.has_value()) << stderrOf(first).toStdString();

    // The desktop passes the address as bytes; the second one is not UTF-8.
    later.setProcessEnvironment(withoutDisplay());
    later.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" \"$(printf 'mirelo:\\377\\376')\""),
                                           QStringLiteral(MIRELO_EXECUTABLE), callback.toString()});
    ASSERT_TRUE(later.waitForFinished(eventTimeoutMs));
    const QString said = stderrOf(later);
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("not a valid mirelo: link"))) << said.toStdString();
    EXPECT_TRUE(InstanceChannel::forward(*socketPath, {}, std::chrono::milliseconds(eventTimeoutMs)).has_value())
        << "the first instance still serves";
}

// Every local user can read a process's arguments; a sign-in address among them used to stay there for
// as long as Mirelo ran, and a stranger's process cashed its one-time code first.
TEST_F(InstanceHandOff, TheSignInAddressDoesNotStayInTheArguments)
{
    const std::expected<QString, QString> socketPath = InstanceChannel::defaultSocketPath();
    ASSERT_TRUE(socketPath.has_value());
    first.setProcessEnvironment(environment());
    // The scheme in any letter case is the same address, with the same code in it.
    first.start(QStringLiteral(MIRELO_EXECUTABLE),
                {callback.toString(), QStringLiteral("MIRELO://auth/callback?code=def&state=xyz"), QStringLiteral("--kept"),
                 QStringLiteral("Mirelo://connections/callback?provider=github&result=ghi")});
    ASSERT_TRUE(first.waitForStarted(eventTimeoutMs));
    ASSERT_TRUE(InstanceChannel::forward(*socketPath, {}, std::chrono::milliseconds(eventTimeoutMs)).has_value())
        << stderrOf(first).toStdString();

    QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(first.processId()));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    const QByteArray readable = arguments.readAll();
    for (const char *secret : {"code=abc", "code=def", "result=ghi"})
        EXPECT_FALSE(readable.contains(secret)) << secret << " in " << readable.toStdString();
    EXPECT_FALSE(readable.toLower().contains("mirelo:")) << readable.toStdString();
    EXPECT_TRUE(readable.contains("--kept")) << "only the addresses are blanked";
}

TEST_F(InstanceHandOff, NoPrivateFolderIsSaidAtStart)
{
    ScratchDir shared;
    const QString taken = QDir(shared.path()).filePath(QStringLiteral("mirelo-%1").arg(::geteuid()));
    ASSERT_TRUE(QDir().mkdir(taken));
    ::chmod(QFile::encodeName(taken).constData(), 0777);
    const QString notAFolder = QDir(shared.path()).filePath(QStringLiteral("cache"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), shared.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), notAFolder);
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(MIRELO_EXECUTABLE), {});
    QString said;
    EXPECT_TRUE(eventually([&] {
        said += stderrOf(first);
        return said.contains(QStringLiteral("Mirelo cannot make sure that it runs only once"));
    })) << said.toStdString();
    EXPECT_TRUE(said.contains(taken)) << said.toStdString();
    EXPECT_FALSE(first.waitForFinished(0)) << "the window opens all the same";
}

} // namespace
