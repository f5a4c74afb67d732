/*
 * Feeds response bodies to ServerError::decode and compares the whole error, meaning code, message
 * and optional reason, with what the client should hold. Small helpers build the bodies: a reason
 * is serialised as a real protobuf message, turned into base64, placed in a detail and wrapped in
 * a Connect error. The expected side comes from denied(), which repeats the code and message that
 * withDetails() writes, so those two helpers must change together. The last test pins the errors
 * that the client makes itself.
 */
#include "api/ServerError.h"
#include "mirelo/v1/errors.pb.h"
#include "support/ServerErrors.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// Expected wherever a body has a usable code but its message is missing, null or empty.
const QString fallback = QString::fromLatin1(ServerErrorText::unknown);

QByteArray reasonBytes(const char *reason)
{
    mirelo::v1::ErrorReason message;
    message.set_reason(reason);
    return QByteArray::fromStdString(message.SerializeAsString());
}

// "not_a_member" encoded three ways, plus a reason whose encoding needs both alphabet differences.
const QByteArray notAMember = reasonBytes("not_a_member");
// Constants in one file are initialised from top to bottom, so notAMember has to stay above the
// three that encode it.
const QByteArray unpadded = notAMember.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
const QByteArray padded = notAMember.toBase64(QByteArray::Base64UrlEncoding);
const QByteArray standard = notAMember.toBase64();

// The parts are joined without JSON escaping, so neither argument may contain a quote or a
// backslash. Text such as "%%%" passes through and fails later, at the base64 step.
QByteArray detail(const QByteArray &type, const QByteArray &value)
{
    return "{\"type\":\"" + type + "\",\"value\":\"" + value + "\"}";
}

QByteArray withDetails(std::initializer_list<QByteArray> details)
{
    QList<QByteArray> list(details);
    return R"({"code":"permission_denied","message":"No.","details":[)" + list.join(',') + "]}";
}

// A missing reason is nullopt and an empty one is a QString without text; the cases rely on the
// two being unequal.
ServerError denied(std::optional<QString> reason)
{
    return {QStringLiteral("permission_denied"), QStringLiteral("No."), std::move(reason)};
}

struct ServerErrorCase
{
    const char *name;
    QByteArray body;
    ServerError want;
};

TEST(ServerErrorDecode, ReadsConnectErrorBodies)
{
    const ServerError unknown = ServerError::unknown();
    // A body without a text code is unknown as a whole, and so is one with a member of the wrong
    // type, such as a numeric message or a detail without a value. Null counts as missing for
    // message and details, but not for code. Well-formed details are more forgiving: one with
    // another type, bad base64 or a broken message is passed over and the next one is tried. The
    // broken message is 0a 05 and one letter, which promises five bytes and has one. Type names
    // must match exactly, with no prefix and the same case.
    const ServerErrorCase cases[] = {
        {"empty body", "", unknown},
        {"HTML page", "<html><body>Bad gateway</body></html>", unknown},
        {"top level array", "[1,2]", unknown},
        {"code only", R"({"code":"not_found"})", {QStringLiteral("not_found"), fallback, std::nullopt}},
        {"empty message", R"({"code":"not_found","message":""})", {QStringLiteral("not_found"), fallback, std::nullopt}},
        {"null message", R"({"code":"not_found","message":null})", {QStringLiteral("not_found"), fallback, std::nullopt}},
        {"message kept", R"({"code":"resource_exhausted","message":"Too many reviews today."})",
         {QStringLiteral("resource_exhausted"), QStringLiteral("Too many reviews today."), std::nullopt}},
        {"empty code kept", R"({"code":"","message":"Odd."})", {QString(), QStringLiteral("Odd."), std::nullopt}},
        {"unknown members ignored", R"({"code":"aborted","message":"Busy.","retry":3,"extra":{"a":[]}})",
         {QStringLiteral("aborted"), QStringLiteral("Busy."), std::nullopt}},
        {"no code drops message and details",
         R"({"message":"Gone.","details":[)" + detail("mirelo.v1.ErrorReason", unpadded) + "]}", unknown},
        {"null code", R"({"code":null,"message":"Gone."})", unknown},
        {"numeric code", R"({"code":5,"message":"Gone."})", unknown},
        {"numeric message", R"({"code":"not_found","message":5})", unknown},
        {"details not an array", R"({"code":"not_found","details":{}})", unknown},
        {"detail without value", R"({"code":"not_found","details":[{"type":"mirelo.v1.ErrorReason"}]})", unknown},
        {"detail with null type", R"({"code":"not_found","details":[{"type":null,"value":""}]})", unknown},
        {"null details", R"({"code":"not_found","details":null})", {QStringLiteral("not_found"), fallback, std::nullopt}},
        {"unpadded base64url", withDetails({detail("mirelo.v1.ErrorReason", unpadded)}), denied(QStringLiteral("not_a_member"))},
        {"padded base64url", withDetails({detail("mirelo.v1.ErrorReason", padded)}), denied(QStringLiteral("not_a_member"))},
        {"standard base64", withDetails({detail("mirelo.v1.ErrorReason", standard)}), denied(QStringLiteral("not_a_member"))},
        {"empty value is an empty reason", withDetails({detail("mirelo.v1.ErrorReason", "")}), denied(QString())},
        {"other type first",
         withDetails({detail("google.rpc.RetryInfo", "CgIIAQ"), detail("mirelo.v1.ErrorReason", unpadded)}),
         denied(QStringLiteral("not_a_member"))},
        {"first usable reason wins",
         withDetails({detail("mirelo.v1.ErrorReason", unpadded),
                      detail("mirelo.v1.ErrorReason", reasonBytes("head_moved").toBase64())}),
         denied(QStringLiteral("not_a_member"))},
        {"invalid base64 skipped",
         withDetails({detail("mirelo.v1.ErrorReason", "%%%"), detail("mirelo.v1.ErrorReason", unpadded)}),
         denied(QStringLiteral("not_a_member"))},
        {"invalid message skipped",
         withDetails({detail("mirelo.v1.ErrorReason", QByteArray("\x0a\x05x", 3).toBase64()),
                      detail("mirelo.v1.ErrorReason", unpadded)}),
         denied(QStringLiteral("not_a_member"))},
        {"prefixed type does not match",
         withDetails({detail("type.googleapis.com/mirelo.v1.ErrorReason", unpadded)}), denied(std::nullopt)},
        {"type case matters", withDetails({detail("mirelo.v1.errorreason", unpadded)}), denied(std::nullopt)},
        {"unknown fields of the reason ignored",
         withDetails({detail("mirelo.v1.ErrorReason", (notAMember + QByteArray("\x10\x01", 2)).toBase64())}),
         denied(QStringLiteral("not_a_member"))},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the row's name tells which body failed.
    for (const ServerErrorCase &c : cases)
        EXPECT_EQ(ServerError::decode(c.body), c.want) << c.name;
}

TEST(ServerErrorDecode, AbsentAndEmptyReasonsDiffer)
{
    // An empty reason means a reason detail was found with nothing in it, which the "empty value"
    // row above produces; nullopt means none was usable.
    EXPECT_NE(denied(std::nullopt), denied(QString()));
    EXPECT_EQ(denied(QString()), denied(QString()));
}

TEST(ServerErrorDecode, ClientMadeErrorsCarryTheirSentences)
{
    EXPECT_EQ(ServerError::unavailable(),
              (ServerError{QStringLiteral("unavailable"),
                           QStringLiteral("Mirelo cannot reach its server. Check your connection, then try again."),
                           std::nullopt}));
    // The same sentence stands in for a missing message, through ServerErrorText::unknown, so a
    // change of wording also reaches errors that do have a code.
    EXPECT_EQ(ServerError::unknown(), (ServerError{QStringLiteral("unknown"),
                                                   QStringLiteral("Mirelo could not finish the request. Try again."),
                                                   std::nullopt}));
}

} // namespace
