// Decodes any bytes as a Connect error body, and as the ErrorReason detail of one, and checks that
// the user always gets a sentence and that what was read survives being written out and read again.
#include "FuzzCheck.h"
#include "api/MessageCodec.h"
#include "api/ServerError.h"
#include "mirelo/v1/errors.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray bodyWithReason(QByteArrayView reasonBytes)
{
    const QJsonObject detail{{QStringLiteral("type"), QStringLiteral("mirelo.v1.ErrorReason")},
                             {QStringLiteral("value"), QString::fromLatin1(reasonBytes.toByteArray().toBase64(
                                                           QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))}};
    const QJsonObject body{{QStringLiteral("code"), QStringLiteral("permission_denied")},
                           {QStringLiteral("details"), QJsonArray{detail}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray bodyOf(const ServerError &error)
{
    QJsonObject body{{QStringLiteral("code"), error.code}, {QStringLiteral("message"), error.message}};
    if (error.reason) {
        mirelo::v1::ErrorReason reason;
        reason.set_reason(error.reason->toStdString());
        QByteArray bytes;
        require(encodeMessage(reason, bytes), "a reason encodes");
        const QJsonObject detail{{QStringLiteral("type"), QStringLiteral("mirelo.v1.ErrorReason")},
                                 {QStringLiteral("value"), QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding))}};
        body.insert(QStringLiteral("details"), QJsonArray{detail});
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses: the bytes are the whole body, or the reason inside a well-formed one.
    const QByteArrayView rest = fuzzBytes(data + 1, size - 1);
    const bool asReason = data[0] & 1;
    const QByteArray body = asReason ? bodyWithReason(rest) : rest.toByteArray();
    const ServerError error = ServerError::decode(body);

    require(!error.message.isEmpty(), "the user always gets a sentence");
    if (asReason) {
        mirelo::v1::ErrorReason reason;
        require(error.code == QLatin1StringView("permission_denied"), "a defective detail only costs the reason");
        require(error.reason.has_value() == decodeMessage(rest, reason), "a reason is read when its message decodes");
    }
    if (!QJsonDocument::fromJson(body).isObject())
        require(error == ServerError::unknown(), "a body that is not a JSON object is an unknown error");
    require(ServerError::decode(bodyOf(error)) == error, "an error reads back as it was written");
    return 0;
}
