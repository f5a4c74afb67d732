/*
 * Turns JSON bytes into account records and writes the stored account back to JSON. A reader first
 * parses the body, then takes typed fields through the small text helpers, and gives nothing as
 * soon as a required part is missing or has the wrong type. Lists run one element decoder over the
 * whole array, so a caller gets a complete list or none. The functions keep no state between
 * calls. The expiry rules of an invitation and the display names of sign-in providers are here
 * too.
 */
#include "account/AccountRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Nothing means the bytes are not JSON, an empty body included. A readable document is either an
// array or an object, so callers only have to test which of the two they got.
std::optional<QJsonValue> parse(QByteArrayView body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

// Absent, null and non-text values all fail alike. Empty text passes, so a record can hold an
// empty id or name.
std::optional<QString> requiredText(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Absent and null read as none; `ok` turns false for any other value that is not text.
std::optional<QString> optionalText(const QJsonObject &object, QLatin1StringView key, bool &ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // `ok` is only ever lowered here, so one flag can gather the outcome of several calls. The
    // caller has to start it at true and test it after the last call.
    if (!value.isString()) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

// One bad element discards the list: of three workspaces where the second lacks an id, none are
// returned. An empty array is a success and gives an empty vector, which callers must keep apart
// from nothing.
template<class T>
std::optional<std::vector<T>> arrayOf(QByteArrayView body, std::optional<T> (*decode)(const QJsonValue &))
{
    const std::optional<QJsonValue> document = parse(body);
    if (!document || !document->isArray())
        return std::nullopt;
    std::vector<T> decoded;
    for (const QJsonValue &element : document->toArray()) {
        std::optional<T> record = decode(element);
        if (!record)
            return std::nullopt;
        decoded.push_back(std::move(*record));
    }
    return decoded;
}

std::optional<UserInvitation> invitationFromJson(const QJsonValue &value)
{
    // toObject gives an empty object for a value of another type, so this is harmless before the
    // type test below.
    const QJsonObject object = value.toObject();
    UserInvitation invitation;
    // Pairs each key with the member it fills. The pointers lead into the local `invitation`, so
    // the loop writes straight into the record that is returned.
    const std::pair<QLatin1StringView, QString *> fields[] = {
        {QLatin1StringView("id"), &invitation.id},
        {QLatin1StringView("organizationId"), &invitation.organizationId},
        {QLatin1StringView("organizationName"), &invitation.organizationName},
        {QLatin1StringView("role"), &invitation.role},
        {QLatin1StringView("email"), &invitation.email},
        {QLatin1StringView("expiresAt"), &invitation.expiresAt},
    };
    if (!value.isObject())
        return std::nullopt;
    for (const auto &[key, field] : fields) {
        std::optional<QString> text = requiredText(object, key);
        if (!text)
            return std::nullopt;
        *field = std::move(*text);
    }
    return invitation;
}

std::optional<LinkedAccountRow> linkedAccountFromJson(const QJsonValue &value)
{
    // A value that is not an object reads as an empty one here, and the check below then refuses
    // it.
    const QJsonObject object = value.toObject();
    std::optional<QString> id = requiredText(object, QLatin1StringView("id"));
    std::optional<QString> provider = requiredText(object, QLatin1StringView("providerId"));
    if (!value.isObject() || !id || !provider)
        return std::nullopt;
    return LinkedAccountRow{*id, *provider};
}

} // namespace

// The form with fractional seconds is tried first, then the plain one. "2030-05-01T12:00:00Z" and
// the same time ending in "+02:00" are accepted; without a zone the text parses as local time and
// gives nothing.
std::optional<QDateTime> UserInvitation::expiry() const
{
    QDateTime date = QDateTime::fromString(expiresAt, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(expiresAt, Qt::ISODate);
    // Only internet date-times with a zone count: a local time would depend on this machine's zone.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return date;
}

bool UserInvitation::isExpiredAt(const QDateTime &now) const
{
    const std::optional<QDateTime> date = expiry();
    // The moment of expiry itself already counts as expired: with an expiry of 12:00:00, a `now`
    // of 12:00:00 gives true and 11:59:59 gives false.
    return date && *date <= now;
}

// The match is exact and minds case, so "github" becomes "GitHub" while "Github" matches no entry
// and comes back unchanged.
QString SignInMethod::providerName(const QString &provider)
{
    static const std::pair<QLatin1StringView, QLatin1StringView> names[] = {
        {QLatin1StringView("credential"), QLatin1StringView("Password")},
        {QLatin1StringView("google"), QLatin1StringView("Google")},
        {QLatin1StringView("apple"), QLatin1StringView("Apple")},
        {QLatin1StringView("github"), QLatin1StringView("GitHub")},
    };
    for (const auto &[id, name] : names) {
        if (provider == id)
            return name;
    }
    return provider;
}

QJsonObject accountToJson(const Account &account)
{
    QJsonObject object{{QStringLiteral("name"), account.name}, {QStringLiteral("email"), account.email}};
    // A missing value is left out and not written as empty text. accountFromJson then reads it as
    // none again, which keeps the round trip equal; empty text would come back as a present value.
    if (account.workspaceID)
        object.insert(QStringLiteral("workspaceID"), *account.workspaceID);
    if (account.workspaceName)
        object.insert(QStringLiteral("workspaceName"), *account.workspaceName);
    return object;
}

std::optional<Account> accountFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::optional<QString> name = requiredText(object, QLatin1StringView("name"));
    std::optional<QString> email = requiredText(object, QLatin1StringView("email"));
    // Shared by both optional fields: a workspaceID of 7 fails the whole account instead of
    // dropping just that field. The two are independent, so an account may have a workspace ID and
    // no name.
    bool ok = true;
    std::optional<QString> workspaceID = optionalText(object, QLatin1StringView("workspaceID"), ok);
    std::optional<QString> workspaceName = optionalText(object, QLatin1StringView("workspaceName"), ok);
    if (!name || !email || !ok)
        return std::nullopt;
    return Account{*name, *email, std::move(workspaceID), std::move(workspaceName)};
}

// Also used for the single workspace inside a code exchange, not just as the element decoder of
// the list.
std::optional<Workspace> workspaceFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    std::optional<QString> id = requiredText(object, QLatin1StringView("id"));
    std::optional<QString> name = requiredText(object, QLatin1StringView("name"));
    if (!value.isObject() || !id || !name)
        return std::nullopt;
    return Workspace{*id, *name};
}

std::optional<std::vector<Workspace>> workspacesFromJson(QByteArrayView body)
{
    return arrayOf<Workspace>(body, &workspaceFromJson);
}

std::optional<std::vector<UserInvitation>> invitationsFromJson(QByteArrayView body)
{
    return arrayOf<UserInvitation>(body, &invitationFromJson);
}

std::optional<MembershipNotice> noticeFromAnswer(QByteArrayView body)
{
    const std::optional<QJsonValue> document = parse(body);
    if (!document || !document->isObject())
        return std::nullopt;
    const QJsonValue value = document->toObject().value(QLatin1StringView("notice"));
    // A null notice, an absent one and one of another type all end here as nothing, so the caller
    // cannot tell "no notice" from a malformed one.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1StringView("id"));
    std::optional<QString> workspaceName = requiredText(object, QLatin1StringView("workspaceName"));
    std::optional<QString> reason = requiredText(object, QLatin1StringView("reason"));
    bool ok = true;
    std::optional<QString> actorName = optionalText(object, QLatin1StringView("actorName"), ok);
    // A whole number a double holds exactly; anything beyond it would not convert.
    const double number = id.toDouble();
    const bool wholeId = id.isDouble() && std::trunc(number) == number && std::fabs(number) <= 9.0e15;
    if (!wholeId || !workspaceName || !reason || !ok)
        return std::nullopt;
    return MembershipNotice{qint64(number), *workspaceName, *reason, std::move(actorName)};
}

std::optional<CodeExchange> codeExchangeFromJson(QByteArrayView body)
{
    const std::optional<QJsonValue> document = parse(body);
    if (!document || !document->isObject())
        return std::nullopt;
    const QJsonObject object = document->toObject();
    std::optional<QString> token = requiredText(object, QLatin1StringView("token"));
    const QJsonValue user = object.value(QLatin1StringView("user"));
    // Reading from a `user` of the wrong type finds nothing and is harmless; the test below
    // refuses it together with missing fields.
    std::optional<QString> name = requiredText(user.toObject(), QLatin1StringView("name"));
    std::optional<QString> email = requiredText(user.toObject(), QLatin1StringView("email"));
    if (!token || !user.isObject() || !name || !email)
        return std::nullopt;

    CodeExchange exchange{*token, Account{*name, *email, std::nullopt, std::nullopt}};
    const QJsonValue workspace = object.value(QLatin1StringView("workspace"));
    // No workspace is a valid answer and leaves both workspace fields unset. One that is present
    // but malformed fails the exchange, so the sign-in does not go on with half an account.
    if (workspace.isUndefined() || workspace.isNull())
        return exchange;
    std::optional<Workspace> current = workspaceFromJson(workspace);
    if (!current)
        return std::nullopt;
    exchange.account.workspaceID = current->id;
    exchange.account.workspaceName = current->name;
    return exchange;
}

std::optional<std::vector<LinkedAccountRow>> linkedAccountsFromJson(QByteArrayView body)
{
    return arrayOf<LinkedAccountRow>(body, &linkedAccountFromJson);
}

QString linkedAccountLabel(QByteArrayView body)
{
    const std::optional<QJsonValue> document = parse(body);
    // Unreadable bytes, an array, or a `user` that is not an object all lead to an empty object
    // here, and so to an empty label.
    const QJsonObject user = document ? document->toObject().value(QLatin1StringView("user")).toObject() : QJsonObject();
    for (const char *key : {"email", "name"}) {
        // The first key that holds text wins, even when that text is empty: with an email of ""
        // the name is not tried.
        if (const QJsonValue value = user.value(QLatin1StringView(key)); value.isString())
            return value.toString();
    }
    return {};
}

std::optional<QString> tokenFromJson(QByteArrayView body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Stricter than the other readers, which skip keys they do not know: {"token":"a","ttl":5}
    // gives nothing because 5 is not text, while {"token":"a"} gives "a".
    for (const QJsonValue &value : object) {
        if (!value.isString())
            return std::nullopt;
    }
    const QJsonValue token = object.value(QLatin1StringView("token"));
    if (!token.isString())
        return std::nullopt;
    return token.toString();
}

std::optional<QString> inviterFromJson(QByteArrayView body)
{
    const std::optional<QJsonValue> document = parse(body);
    if (!document || !document->isObject())
        return std::nullopt;
    const QJsonValue inviter = document->toObject().value(QLatin1StringView("inviter"));
    if (!inviter.isObject())
        return std::nullopt;
    const QJsonObject object = inviter.toObject();
    // Every value must be text, as the answer promises; anything else makes the sender unknown.
    for (const QJsonValue &value : object) {
        if (!value.isString())
            return std::nullopt;
    }
    QStringList parts;
    for (const char *key : {"name", "email"}) {
        // A missing key reads as empty text, so an absent part and an empty one are both left out
        // and no stray separator appears.
        const QString text = object.value(QLatin1StringView(key)).toString();
        if (!text.isEmpty())
            parts.append(text);
    }
    // An inviter with neither part gives empty text, not nothing; a caller that needs something to
    // show has to test for both.
    return parts.join(QStringLiteral(" · "));
}
