/*
 * Builds the sign-in and API addresses of the web side, matches a sign-in callback to the attempt
 * that started it, and checks or converts workspace names, identifiers and error answers. The
 * state travels from authorizationURL, directly or inside the sign-up address, to the callback,
 * where callbackCode compares it. Nothing is remembered here: the caller keeps the pending state
 * between the two steps.
 */
#include "account/WebAddresses.h"

#include "api/UrlPath.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

namespace {

QString encodedQuery(const QueryItems &query)
{
    QStringList pairs;
    // Encoding each name and value keeps a "&" or "=" inside them from splitting a pair. The
    // result is plain ASCII, so reading it as Latin-1 loses nothing.
    for (const auto &[name, value] : query)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return pairs.join(u'&');
}

ServerError invalid(const char *message)
{
    return {QStringLiteral("invalid"), QString::fromUtf8(message), std::nullopt};
}

} // namespace

QUrl webURL(const QUrl &base, const QString &path, const QueryItems &query)
{
    QUrl url = urlUnder(base, path);
    if (!query.isEmpty())
        url.setQuery(encodedQuery(query), QUrl::StrictMode);
    return url;
}

QString originOf(const QUrl &base)
{
    // The authority would otherwise carry the user info along: "user@host:8443" has to become
    // "host:8443".
    const QUrl bare = base.adjusted(QUrl::RemoveUserInfo);
    return bare.scheme() + QStringLiteral("://") + bare.authority(QUrl::FullyEncoded);
}

QUrl authorizationURL(const QUrl &web, const QString &state)
{
    const QueryItems query{{QStringLiteral("redirect_uri"), QString::fromLatin1(signInCallbackURL)},
                           {QStringLiteral("state"), state}};
    return webURL(web, QStringLiteral("app/authorize"), query);
}

QUrl signUpURL(const QUrl &web, const QString &state)
{
    const QUrl authorize = authorizationURL(web, state);
    // Path and query only, so the value names no host. It is already encoded and is encoded once
    // more as the value of "next": a "%3A" travels as "%253A", and decoding "next" once gives back
    // a working query.
    const QString next = authorize.path(QUrl::FullyEncoded) + u'?' + authorize.query(QUrl::FullyEncoded);
    return webURL(web, QStringLiteral("sign-up"), {{QStringLiteral("next"), next}});
}

bool isSignInCallback(const QUrl &url)
{
    return url.scheme() == QLatin1StringView("mirelo") && url.host() == QLatin1StringView("auth");
}

std::optional<QString> callbackCode(const QUrl &url, const std::optional<QString> &pendingState)
{
    // Needed before the comparison below: a callback without a state would otherwise equal an
    // absent pending state and be accepted.
    if (!pendingState)
        return std::nullopt;
    const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // When a name is repeated, its first value counts.
    const auto first = [&items](QLatin1StringView name) -> std::optional<QString> {
        for (const auto &[key, value] : items) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    };
    const std::optional<QString> code = first(QLatin1StringView("code"));
    if (!code || code->isEmpty())
        return std::nullopt;
    if (first(QLatin1StringView("state")) != pendingState)
        return std::nullopt;
    return code;
}

ServerError webAnswerError(int status, QByteArrayView body)
{
    const QString statusText = QString::number(status);
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray());
    if (!document.isObject())
        return {statusText, QString::fromLatin1(ServerErrorText::unknown), std::nullopt};
    const QJsonObject object = document.object();
    QString code = statusText;
    // A string "code" goes before a string "error", and the status number stands in when neither
    // is a string.
    if (const QJsonValue value = object.value(QLatin1StringView("code")); value.isString())
        code = value.toString();
    else if (const QJsonValue error = object.value(QLatin1StringView("error")); error.isString())
        code = error.toString();
    // An empty message would leave the user without a sentence.
    const QString message = object.value(QLatin1StringView("message")).toString();
    return {code, message.isEmpty() ? QString::fromLatin1(ServerErrorText::unknown) : message, std::nullopt};
}

std::expected<QString, ServerError> checkedWorkspaceName(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return std::unexpected(invalid("Enter a name for the workspace."));
    // Counted as the user sees characters, not as UTF-16 units: an emoji is one.
    int characters = 0;
    // The finder starts at position 0 and returns -1 after the end, so "abc" stops at 1, 2 and 3
    // and counts three.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    while (graphemes.toNextBoundary() != -1)
        ++characters;
    if (characters > 80)
        return std::unexpected(invalid("Use 80 characters or fewer."));
    return name;
}

QString workspaceSlug(const QString &name, const QString &suffix)
{
    QString slug;
    bool inRun = false;
    for (const QChar c : name.toLower()) {
        // Only ASCII letters and digits stay: "Ann's Team!" becomes "ann-s-team-" here, and the
        // trimming below takes off the last "-". A name with none of them leaves just "-" and the
        // suffix.
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (kept)
            slug.append(c);
        else if (!inRun)
            slug.append(u'-');
        inRun = !kept;
    }
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug + u'-' + suffix;
}

std::optional<QString> pathSegment(const QString &identifier)
{
    // Percent-encoding turns "/" into "%2F" but leaves dots alone, so "." and ".." would still act
    // as steps in the path.
    if (identifier.isEmpty() || identifier == QLatin1StringView(".") || identifier == QLatin1StringView(".."))
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}
