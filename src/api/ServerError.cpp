/*
 * Turns the JSON error body of an answer into a ServerError, and builds the fixed errors for cases
 * where no body is read. decode first has parseBody check the JSON and collect code, message and
 * details, then has reasonOf search those details for a protobuf ErrorReason. Code and message
 * come straight from the JSON, so a detail whose value does not decode leaves both in place.
 */
#include "api/ServerError.h"

#include "api/Base64URL.h"
#include "api/MessageCodec.h"
#include "mirelo/v1/errors.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Detail
{
    QString type;
    QString value;
};

struct Body
{
    std::optional<QString> code;
    std::optional<QString> message;
    QList<Detail> details;
};

// Null counts as absent; any other value must be a string.
bool readOptionalString(const QJsonObject &object, QLatin1StringView key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

std::optional<Body> parseBody(QByteArrayView bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    Body body;
    if (!readOptionalString(object, QLatin1StringView("code"), body.code)
        || !readOptionalString(object, QLatin1StringView("message"), body.message))
        return std::nullopt;

    const QJsonValue details = object.value(QLatin1StringView("details"));
    if (details.isUndefined() || details.isNull())
        return body;
    if (!details.isArray())
        return std::nullopt;
    for (const QJsonValue &entry : details.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonValue type = entry[QLatin1StringView("type")];
        const QJsonValue value = entry[QLatin1StringView("value")];
        if (!type.isString() || !value.isString())
            return std::nullopt;
        body.details.append({type.toString(), value.toString()});
    }
    return body;
}

// The first ErrorReason that decodes wins. Details of another type, with bad base64url or with
// bytes that do not parse are passed over, so a damaged ErrorReason followed by a sound one still
// yields the second one's reason.
std::optional<QString> reasonOf(const QList<Detail> &details)
{
    for (const Detail &detail : details) {
        if (detail.type != QLatin1StringView("mirelo.v1.ErrorReason"))
            continue;
        const std::optional<QByteArray> bytes = decodeBase64URL(detail.value);
        if (!bytes)
            continue;
        mirelo::v1::ErrorReason reason;
        if (!decodeMessage(*bytes, reason))
            continue;
        return QString::fromStdString(reason.reason());
    }
    return std::nullopt;
}

} // namespace

ServerError ServerError::decode(QByteArrayView bytes)
{
    const std::optional<Body> body = parseBody(bytes);
    // Callers steer by the code, so a body without one becomes the general error even if it
    // carries a message.
    if (!body || !body->code)
        return unknown();
    // An absent, null or empty message is replaced by the general sentence while the server's code
    // is kept: {"code":"not_found"} gives "not_found", that sentence and no reason.
    const bool hasMessage = body->message && !body->message->isEmpty();
    return {*body->code, hasMessage ? *body->message : QString::fromLatin1(ServerErrorText::unknown),
            reasonOf(body->details)};
}

ServerError ServerError::unavailable()
{
    return {QStringLiteral("unavailable"), QString::fromLatin1(ServerErrorText::unavailable), std::nullopt};
}

ServerError ServerError::unknown()
{
    return {QStringLiteral("unknown"), QString::fromLatin1(ServerErrorText::unknown), std::nullopt};
}

ServerError ServerError::answerTooLarge()
{
    // Has the same code as unknown(), so only the message tells the two apart.
    return {QStringLiteral("unknown"), QString::fromLatin1(ServerErrorText::answerTooLarge), std::nullopt};
}

ServerError ServerError::unreadableAnswer()
{
    return {QStringLiteral("unknown"), QString::fromLatin1(ServerErrorText::unreadableAnswer), std::nullopt};
}
