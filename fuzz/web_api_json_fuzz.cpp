// Reads any bytes as every answer of the web JSON API and checks what the account relies on: whole
// arrays or nothing, records that write back to themselves, and a sentence for every error.
#include "FuzzCheck.h"
#include "account/AccountRecords.h"
#include "account/WebAddresses.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Gives -1 for anything that is not an array, unreadable bytes included. No decoded list has that
// size, so a decoder that made a list out of an object would fail the size check: "[]" gives 0 and
// "{}" gives -1.
qsizetype arraySize(QByteArrayView body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray());
    return document.isArray() ? document.array().size() : -1;
}

void checkSegment(const QString &identifier)
{
    // An identifier that pathSegment turns down passes; the rules bind only a segment it hands
    // back.
    if (const std::optional<QString> segment = pathSegment(identifier)) {
        require(!segment->isEmpty() && !segment->contains(u'/') && !segment->contains(u'?') && !segment->contains(u'#'),
                "an identifier stays one path segment");
        require(*segment != QLatin1StringView(".") && *segment != QLatin1StringView(".."), "an identifier never moves the path");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView body = fuzzBytes(data, size);
    const qsizetype elements = arraySize(body);

    if (const auto workspaces = workspacesFromJson(body)) {
        // The cast keeps the comparison signed, so that -1 stays below every real size.
        require(qsizetype(workspaces->size()) == elements, "every workspace of the array or none");
        for (const Workspace &workspace : *workspaces)
            checkSegment(workspace.id);
    }
    if (const auto invitations = invitationsFromJson(body)) {
        require(qsizetype(invitations->size()) == elements, "every invitation of the array or none");
        for (const UserInvitation &invitation : *invitations) {
            // The result does not matter here; the call drives the date parser with whatever text
            // the invitation carried.
            static_cast<void>(invitation.isExpiredAt(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
            checkSegment(invitation.id);
        }
    }
    if (const auto linked = linkedAccountsFromJson(body))
        require(qsizetype(linked->size()) == elements, "every linked account of the array or none");
    if (const auto exchange = codeExchangeFromJson(body))
        require(accountFromJson(accountToJson(exchange->account)) == exchange->account, "an account writes back to itself");
    // A body that is not an object reads as an empty object, which has no name and so yields no
    // account.
    if (const auto account = accountFromJson(QJsonDocument::fromJson(body.toByteArray()).object()))
        require(accountFromJson(accountToJson(*account)) == *account, "a stored account writes back to itself");
    // These three have no rule to compare with; they only have to return for any bytes.
    static_cast<void>(noticeFromAnswer(body));
    static_cast<void>(linkedAccountLabel(body));
    static_cast<void>(inviterFromJson(body));

    for (const int status : {0, 400, 503}) {
        const ServerError error = webAnswerError(status, body);
        require(!error.message.isEmpty(), "the user always gets a sentence");
        // An empty code is accepted only when the body is a JSON object; for an array or
        // unreadable bytes webAnswerError has to supply one.
        require(!error.code.isEmpty() || QJsonDocument::fromJson(body.toByteArray()).isObject(),
                "the status is the code of an answer that is not an object");
    }
    return 0;
}
