#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The one error of the server API. Views show `message` unchanged; callers steer by `code` and `reason`.
struct ServerError
{
    QString code;
    QString message;
    std::optional<QString> reason;

    // Reads the Connect JSON error body of an answer whose status is not 200. Never fails: a defective
    // body becomes an "unknown" error, a defective detail only costs the reason.
    static ServerError decode(QByteArrayView body);

    static ServerError unavailable();
    static ServerError unknown();
    // The server answered, but with more than the client holds, or in a form it cannot read.
    static ServerError answerTooLarge();
    static ServerError unreadableAnswer();

    bool operator==(const ServerError &) const = default;
};

namespace ServerErrorText {
inline constexpr auto unavailable = "Mirelo cannot reach its server. Check your connection, then try again.";
inline constexpr auto unknown = "Mirelo could not finish the request. Try again.";
inline constexpr auto answerTooLarge = "Mirelo cannot read the server's answer because it is larger than 256 MB. Try again later.";
inline constexpr auto unreadableAnswer = "The server answered in a way Mirelo cannot read. Try again later.";
} // namespace ServerErrorText
