// Plain HTTP/1.1 on the loopback interface for the agents' callbacks: one request per
// connection, no keep-alive, no chunked bodies, no TLS. Paths, methods and authorisation are
// the owner's concern; these are the pure parts, with the listener and connections beside them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace LocalHTTP {

struct Request {
    // The first word of the request line, or "".
    QString method;
    // The second word exactly as sent, query included, or "".
    QString path;
    // Names lower-cased, values trimmed of spaces and tabs; a repeated name keeps its last value.
    QMap<QString, QString> headers;
    QByteArray body;

    bool operator==(const Request &) const = default;
};

inline constexpr qsizetype maxBodyBytes = 4'194'304;

// What a connection may cost before its request is whole. Any process on this machine can open
// connections without knowing a token, so a stranger gets short waits and one of many slots, and
// when the slots are full the oldest stranger makes room: a few silent peers that reconnect as soon
// as they are dropped can then no longer keep an agent out. The slots are shared by every listener
// of the process, so that many tabs, each with its listeners, cannot multiply what strangers hold.
// Every time counts from the connection.
struct Limits {
    // To the first byte: an agent writes its request as soon as it has connected.
    std::chrono::milliseconds firstByteTime = std::chrono::seconds(2);
    // To the blank line that ends the head.
    std::chrono::milliseconds headTime = std::chrono::seconds(5);
    // To the end of the body. Only a head that carries the token waits for its body at all.
    std::chrono::milliseconds requestTime = std::chrono::seconds(15);
    // Connections still sending a head that has not shown the token, across all the listeners of
    // the process.
    int waitingConnections = 256;
    // Descriptors kept free for the rest of the application (a file, a pipe, a thread's wake-up):
    // a connection that would leave fewer free is turned away, after the oldest stranger if any.
    int descriptorReserve = 128;
    // Bytes before the blank line that ends the head.
    qsizetype headBytes = 65'536;
};

// Raises the process's soft limit of open descriptors to its hard limit, so that the reserve above
// is a small part of what the process may open. Call once at start, before threads are made.
void raiseDescriptorLimit();

// Whether the process may open another descriptor and still keep `reserve` free.
bool descriptorsLeft(int reserve);

// The request held at the start of `buffer`, or nothing while it is incomplete. A Content-Length
// that is not a decimal integer from 0 to 4 MiB yields at once the method and path with neither
// headers nor body, so an owner that requires authorisation refuses it.
std::optional<Request> parseRequest(QByteArrayView buffer);

// The method, path and headers of the head at the start of `buffer`, with no body, or nothing while
// the blank line that ends the head is still to come.
std::optional<Request> parseHead(QByteArrayView buffer);

// Whether `buffer` already holds more head than `limits` allow, so it can never become a request.
bool headTooLarge(QByteArrayView buffer, const Limits &limits);

enum class Access {
    granted,
    // No "Bearer <token>" authorization: 401.
    unauthorized,
    // Authorised, but sent by a browser page or addressed to another host name: 403. A page can
    // reach loopback too; its requests carry Origin, and a rebound name shows in Host.
    forbidden,
};

// Whether the request's authorization is "Bearer <token>", compared in constant time.
bool carriesToken(const Request &request, const QString &token);

// The token check first, in constant time, then Origin and Host against our own port.
Access checkAccess(const Request &request, const QString &token, quint16 port);

// Compares without stopping at the first difference, so the time taken tells nothing of the token.
bool equalInConstantTime(QByteArrayView left, QByteArrayView right);

// "HTTP/1.1 <status>" with a JSON body that closes the connection.
QByteArray responseBytes(QByteArrayView status, QByteArrayView body);
QByteArray eventStreamHead();
// One server-sent event whose data line is `data`.
QByteArray eventBytes(QByteArrayView data);

} // namespace LocalHTTP
