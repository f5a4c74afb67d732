// An agent's own server program (the Codex app-server, opencode's server), started so that a
// driver can connect to the loopback address the program prints when it is ready.
//
// How a driver uses it, all on the main thread:
//
//     AgentServerSetup setup(program, arguments);
//     setup.environment = childEnvironment(shell);        // the whole environment
//     setup.environment.insert("AGENT_TOKEN", token);       // secrets only here, never in arguments
//     setup.folder = workingFolder;
//     auto *server = new AgentServerProcess(std::move(setup), owner);
//     connect(server, &AgentServerProcess::exited, owner, ...);   // before start
//     const auto address = co_await server->start();        // "ws://127.0.0.1:4500" or an error
//     ... connect to *address ...
//     server->terminate();                                   // when the session stops
//     co_await server->waitForExit();
//
// The program runs in a session, and so a process group, of its own: terminating and killing
// reach everything it started. Destroying the object kills whatever is still running.
#pragma once

#include "core/Async.h"
#include "process/ProcessRunner.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

class LongProcess;
class QTimer;

struct AgentServerSetup {
    static constexpr std::chrono::seconds defaultStartLimit{30};

    AgentServerSetup(QString program, QStringList arguments);

    // An absolute path, started directly (pass the login shell here to go through it).
    QString program;
    // Visible to every user of the machine through /proc: never put a token here.
    QStringList arguments;
    // The child's whole environment, and the one place for tokens and other secrets.
    QMap<QString, QString> environment;
    // The working folder as the file system's bytes; empty keeps ours.
    QByteArray folder;
    // How long the program may take to print its address.
    std::chrono::milliseconds startLimit = defaultStartLimit;
    // The program as its sentences name it ("opencode").
    QString name = QStringLiteral("The agent's server");
};

class AgentServerProcess : public QObject
{
    Q_OBJECT
public:
    // How long `waitForExit` gives a terminated program before killing it.
    static constexpr std::chrono::seconds exitGrace{2};

    explicit AgentServerProcess(AgentServerSetup setup, QObject *parent = nullptr);
    ~AgentServerProcess() override;

    // Launches the program and completes with the first "ws://127.0.0.1:<port>" or
    // "http://127.0.0.1:<port>" it prints on standard output or error. Fails when it cannot
    // start, ends first, or prints no address within the start limit; the message then ends
    // with the program's last three non-empty output lines. A program that failed to come up
    // is terminated. Called once.
    QCoro::Task<std::expected<QString, AgentServerError>> start();

    // Asks the program's group to end (SIGTERM).
    void terminate();
    // Completes once the program has ended; after `exitGrace`, or at once when `cancellation`
    // fires, its group and whatever it started are killed.
    QCoro::Task<> waitForExit(CancellationToken cancellation = {});
    bool isRunning() const;

    // The pattern of an address, searched in everything printed so far.
    static std::optional<QString> findAddress(QStringView output);
    // `message`, followed by a line feed and the last three non-empty lines of `output` when it has any.
    static QString withLastLines(const QString &message, QStringView output);

Q_SIGNALS:
    // Once for every program that was launched, when it ends, after a start that failed
    // too: its exit status, or none when a signal ended it.
    void exited(std::optional<int> status);

private:
    struct Shared {
        std::optional<std::expected<QString, AgentServerError>> address;
        Latch addressKnown;
    };

    void read(const QByteArray &data);
    void fail(const QString &message);
    void resolve(std::expected<QString, AgentServerError> result);
    void onExited(std::optional<int> status);

    AgentServerSetup m_setup;
    LongProcess *m_process = nullptr;
    QTimer *m_startTimer = nullptr;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    // Collected only while the address is awaited, and kept short: the address and the
    // last three lines are all that is ever read from it.
    QString m_output;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
