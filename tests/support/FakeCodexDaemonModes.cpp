// The two modes of the fake `codex` that join a running daemon:
//
//     mirelo-fake-codex app-server daemon version
//     mirelo-fake-codex app-server proxy
//
// Both read their scenario from the JSON file named by MIRELO_FAKE_CODEX_SCENARIO, when set;
// without one, as in the demo, the proxy stands for a daemon that holds one session. The daemon
// counts as stopped once the file named by MIRELO_FAKE_CODEX_DAEMON_STOPPED exists. As Codex's own
// proxy does, a proxy whose daemon stopped goes on until the client writes its next frame, and then
// ends with a line on standard error and status 1; `daemon version` then reports no running daemon.
// `daemon version` prints the scenario's "daemonLog" lines and then its "daemonState" object (a
// running daemon by default). `proxy` plays the server side of a WebSocket over standard input and
// output: it reads the upgrade request, answers it as "answer" says, runs "afterSwitch", then reads
// the client's frames (which must be masked) and runs the actions listed under each message's
// "method" in "on" (for a request, a reply echoing the params by default; for a notification, nothing). The server side is written here from
// the WebSocket standard on its own, so a fault in the application's codec is not mirrored.
//
// Actions, each an object with one key: {"reply": result}, {"send": message},
// {"sendInPieces": message} (a text frame and two continuations), {"ping": text} (the pong that
// comes back is reported as the message {"method": "fake/pong", "params": {"payload": text}}),
// {"pong": text}, {"frame": {"opcode": n, "payload": text}}, {"big": bytes} (one text frame of
// that many bytes; past 64 MiB only its header), {"close": code}, {"stderr": line}, {"exit": status}.
#include "support/FakeCodexDaemonModes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace FakeCodexDaemon {
namespace {

constexpr qint64 largestWrittenPayload = 64 * 1024 * 1024;

[[noreturn]] void quit(int status, const char *why)
{
    if (why)
        std::fprintf(stderr, "mirelo-fake-codex: %s\n", why);
    std::exit(status);
}

void writeAll(int descriptor, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            quit(1, nullptr);
        bytes = bytes.sliced(written);
    }
}

class Input
{
public:
    // Bytes up to and including `delimiter`; none at the end of the input.
    std::optional<QByteArray> until(QByteArrayView delimiter)
    {
        for (;;) {
            if (const qsizetype at = m_buffer.indexOf(delimiter); at >= 0) {
                const QByteArray taken = m_buffer.first(at + delimiter.size());
                m_buffer.remove(0, taken.size());
                return taken;
            }
            if (!fill())
                return std::nullopt;
        }
    }

    std::optional<QByteArray> exactly(qsizetype count)
    {
        while (m_buffer.size() < count) {
            if (!fill())
                return std::nullopt;
        }
        const QByteArray taken = m_buffer.first(count);
        m_buffer.remove(0, count);
        return taken;
    }

private:
    bool fill()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            m_buffer.append(chunk, got);
            return true;
        }
    }

    QByteArray m_buffer;
};

QByteArray serverFrame(int opcode, QByteArrayView payload, bool fin = true)
{
    QByteArray frame;
    frame.append(char((fin ? 0x80 : 0x00) | opcode));
    const auto length = quint64(payload.size());
    if (length < 126) {
        frame.append(char(length));
    } else if (length < 65536) {
        frame.append(char(126));
        frame.append(char(length >> 8));
        frame.append(char(length & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((length >> shift) & 0xFF));
    }
    return frame + payload.toByteArray();
}

struct ClientFrame {
    int opcode = 0;
    bool fin = false;
    QByteArray payload;
};

std::optional<ClientFrame> readClientFrame(Input &input)
{
    const std::optional<QByteArray> start = input.exactly(2);
    if (!start)
        return std::nullopt;
    ClientFrame frame;
    frame.fin = (uchar(start->at(0)) & 0x80) != 0;
    frame.opcode = uchar(start->at(0)) & 0x0F;
    if ((uchar(start->at(1)) & 0x80) == 0)
        quit(3, "the client sent an unmasked frame");
    quint64 length = uchar(start->at(1)) & 0x7F;
    if (length >= 126) {
        const std::optional<QByteArray> extended = input.exactly(length == 126 ? 2 : 8);
        if (!extended)
            return std::nullopt;
        length = 0;
        for (const char byte : *extended)
            length = (length << 8) | uchar(byte);
    }
    const std::optional<QByteArray> key = input.exactly(4);
    if (!key || length > quint64(largestWrittenPayload))
        return std::nullopt;
    std::optional<QByteArray> payload = input.exactly(qsizetype(length));
    if (!payload)
        return std::nullopt;
    for (qsizetype i = 0; i < payload->size(); ++i)
        (*payload)[i] = char((*payload)[i] ^ key->at(i % 4));
    frame.payload = std::move(*payload);
    return frame;
}

QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

QByteArray bigMessage(qint64 bytes)
{
    const QByteArray open = R"({"method":"fake/big","params":{"pad":")";
    const QByteArray close = R"("}})";
    return open + QByteArray(bytes - open.size() - close.size(), 'x') + close;
}

void sendInPieces(const QByteArray &message)
{
    const qsizetype third = message.size() / 3;
    writeAll(STDOUT_FILENO, serverFrame(0x1, message.first(third), false) + serverFrame(0x0, message.sliced(third, third), false)
                                + serverFrame(0x0, message.sliced(2 * third)));
}

void run(const QJsonArray &actions, const QJsonObject &request)
{
    for (const QJsonValue &value : actions) {
        const QJsonObject action = value.toObject();
        const QString kind = action.keys().value(0);
        const QJsonValue argument = action.value(kind);
        if (kind == u"reply") {
            writeAll(STDOUT_FILENO, serverFrame(0x1, compact(QJsonObject{{QStringLiteral("id"), request.value(QStringLiteral("id"))},
                                                                         {QStringLiteral("result"), argument}})));
        } else if (kind == u"send") {
            writeAll(STDOUT_FILENO, serverFrame(0x1, compact(argument)));
        } else if (kind == u"sendInPieces") {
            sendInPieces(compact(argument));
        } else if (kind == u"ping") {
            writeAll(STDOUT_FILENO, serverFrame(0x9, argument.toString().toUtf8()));
        } else if (kind == u"pong") {
            writeAll(STDOUT_FILENO, serverFrame(0xA, argument.toString().toUtf8()));
        } else if (kind == u"frame") {
            const QJsonObject frame = argument.toObject();
            writeAll(STDOUT_FILENO, serverFrame(frame.value(QStringLiteral("opcode")).toInt(),
                                                frame.value(QStringLiteral("payload")).toString().toUtf8()));
        } else if (kind == u"big") {
            const auto bytes = qint64(argument.toDouble());
            if (bytes > largestWrittenPayload) {
                QByteArray header{"\x81\x7f", 2};
                for (int shift = 56; shift >= 0; shift -= 8)
                    header.append(char((quint64(bytes) >> shift) & 0xFF));
                writeAll(STDOUT_FILENO, header);
            } else {
                writeAll(STDOUT_FILENO, serverFrame(0x1, bigMessage(bytes)));
            }
        } else if (kind == u"close") {
            const int code = argument.toInt();
            writeAll(STDOUT_FILENO, serverFrame(0x8, QByteArray{char(code >> 8), char(code & 0xFF)}));
        } else if (kind == u"stderr") {
            writeAll(STDERR_FILENO, argument.toString().toUtf8() + '\n');
        } else if (kind == u"exit") {
            quit(argument.toInt(), nullptr);
        } else {
            quit(2, "the scenario names an unknown action");
        }
    }
}

// Without a scenario, as in the demo: the person's daemon holds one session, begun in this folder an hour ago.
QJsonObject demoDaemon()
{
    const QJsonObject thread{{QStringLiteral("id"), QStringLiteral("demo-thread")},
                             {QStringLiteral("cwd"), QDir::currentPath()},
                             {QStringLiteral("name"), QStringLiteral("Tidy up the README")},
                             {QStringLiteral("updatedAt"), double(QDateTime::currentSecsSinceEpoch() - 3600)},
                             {QStringLiteral("status"), QJsonObject{{QStringLiteral("type"), QStringLiteral("idle")}}}};
    const auto reply = [](const QJsonObject &result) { return QJsonArray{QJsonObject{{QStringLiteral("reply"), result}}}; };
    return {{QStringLiteral("thread/loaded/list"), reply({{QStringLiteral("data"), QJsonArray{thread.value(QStringLiteral("id"))}}})},
            {QStringLiteral("thread/read"), reply({{QStringLiteral("thread"), thread}})},
            {QStringLiteral("thread/resume"), reply({{QStringLiteral("thread"), thread}})}};
}

QByteArray acceptFor(QByteArrayView head)
{
    for (const QByteArray &line : head.toByteArray().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().toLower() == "sec-websocket-key")
            return QCryptographicHash::hash(line.sliced(colon + 1).trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                            QCryptographicHash::Sha1)
                .toBase64();
    }
    quit(3, "the upgrade request has no Sec-WebSocket-Key");
}

bool daemonStopped()
{
    const QString mark = qEnvironmentVariable("MIRELO_FAKE_CODEX_DAEMON_STOPPED");
    return !mark.isEmpty() && QFile::exists(mark);
}

int proxy(const QJsonObject &scenario)
{
    for (const QJsonValue &line : scenario.value(QStringLiteral("stderr")).toArray())
        writeAll(STDERR_FILENO, line.toString().toUtf8() + '\n');

    Input input;
    const std::optional<QByteArray> head = input.until("\r\n\r\n");
    if (!head)
        return 0;
    if (!head->startsWith("GET / HTTP/1.1\r\n") || !head->contains("\r\nUpgrade: websocket\r\n")
        || !head->contains("\r\nSec-WebSocket-Version: 13\r\n"))
        quit(3, "the upgrade request is not the one expected");

    const QString answer = scenario.value(QStringLiteral("answer")).toString(QStringLiteral("switch"));
    if (answer == u"refuse") {
        writeAll(STDOUT_FILENO, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    } else if (answer == u"wrongAccept") {
        writeAll(STDOUT_FILENO, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: c29tZXRoaW5nIGVsc2U=\r\n\r\n");
    } else if (answer == u"switch") {
        writeAll(STDOUT_FILENO, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: "
                                    + acceptFor(*head) + "\r\n\r\n");
    }
    if (answer != u"switch") {
        // Silent or refused: wait until the client gives up.
        while (input.exactly(1)) {
        }
        return 0;
    }
    run(scenario.value(QStringLiteral("afterSwitch")).toArray(), {});

    const QJsonObject handlers = scenario.isEmpty() ? demoDaemon() : scenario.value(QStringLiteral("on")).toObject();
    QByteArray message;
    while (const std::optional<ClientFrame> frame = readClientFrame(input)) {
        if (daemonStopped()) {
            writeAll(STDERR_FILENO, "Error: lost the connection to the app-server daemon: it is not running\n");
            return 1;
        }
        if (frame->opcode == 0xA) {
            run(QJsonArray{QJsonObject{{QStringLiteral("send"),
                                        QJsonObject{{QStringLiteral("method"), QStringLiteral("fake/pong")},
                                                    {QStringLiteral("params"),
                                                     QJsonObject{{QStringLiteral("payload"),
                                                                  QString::fromUtf8(frame->payload)}}}}}}},
                {});
            continue;
        }
        if (frame->opcode == 0x8)
            return 0;
        message += frame->payload;
        if (!frame->fin)
            continue;
        const QJsonObject request = QJsonDocument::fromJson(std::exchange(message, QByteArray())).object();
        const QString method = request.value(QStringLiteral("method")).toString();
        if (handlers.contains(method))
            run(handlers.value(method).toArray(), request);
        else if (request.contains(QStringLiteral("id")))
            run(QJsonArray{QJsonObject{{QStringLiteral("reply"), request.value(QStringLiteral("params")).toObject()}}}, request);
        // A notification without a handler, such as "initialized", is taken without an answer.
    }
    return 0;
}

int daemonVersion(const QJsonObject &scenario)
{
    for (const QJsonValue &line : scenario.value(QStringLiteral("daemonLog")).toArray())
        writeAll(STDOUT_FILENO, line.toString().toUtf8() + '\n');
    const QJsonObject running{{QStringLiteral("status"), QStringLiteral("running")},
                              {QStringLiteral("socketPath"), QStringLiteral("/tmp/fake-codex/daemon.sock")},
                              {QStringLiteral("cliVersion"), QStringLiteral("0.0.0-fake")},
                              {QStringLiteral("appServerVersion"), QStringLiteral("0.0.0-fake")}};
    const QJsonObject stopped{{QStringLiteral("status"), QStringLiteral("stopped")}};
    const QJsonValue state = scenario.value(QStringLiteral("daemonState"));
    writeAll(STDOUT_FILENO, compact(daemonStopped() ? stopped : state.isObject() ? state : QJsonValue(running)) + '\n');
    return 0;
}

QJsonObject scenario()
{
    const QString path = qEnvironmentVariable("MIRELO_FAKE_CODEX_SCENARIO");
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        quit(2, "cannot read the scenario");
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace
} // namespace FakeCodexDaemon

int runFakeCodexProxy(const QStringList &)
{
    return FakeCodexDaemon::proxy(FakeCodexDaemon::scenario());
}

int runFakeCodexDaemonVersion(const QStringList &)
{
    return FakeCodexDaemon::daemonVersion(FakeCodexDaemon::scenario());
}
