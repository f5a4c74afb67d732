/*
 * Sorts a link by testing for web and mail schemes first, then for the app's own link form through
 * appID, then by what a reference without scheme or host contains. The order matters, as later
 * tests rely on the earlier ones having failed.
 */
#include "knowledge/KnowledgeLink.h"

#include <QUrlQuery>

namespace {

KnowledgeLink linkOf(KnowledgeLink::Kind kind, QString id = {}, std::optional<QString> anchor = {}, QUrl url = {})
{
    return KnowledgeLink{kind, std::move(id), std::move(anchor), std::move(url)};
}

} // namespace

std::optional<QString> KnowledgeLink::appID(const QUrl &url, const QString &path)
{
    if (!url.isValid() || url.scheme() != QLatin1String("mirelo") || url.host() != QLatin1String("knowledge")
        || url.path() != path || !url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return std::nullopt;
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    // Decoding waits until the query is split, so id=a%26b gives "a&b". A missing, repeated or
    // empty id yields nothing.
    const QStringList values = query.allQueryItemValues(QStringLiteral("id"), QUrl::FullyDecoded);
    if (values.size() != 1 || values.first().isEmpty())
        return std::nullopt;
    return values.first();
}

KnowledgeLink KnowledgeLink::classify(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return linkOf(Kind::external, {}, {}, url);
    if (const auto id = appID(url, QStringLiteral("/page"))) {
        if (id->startsWith(QStringLiteral("database:")))
            return linkOf(Kind::container, *id);
        std::optional<QString> anchor;
        if (url.hasFragment())
            anchor = url.fragment(QUrl::FullyDecoded);
        return linkOf(Kind::page, *id, anchor);
    }
    // Comes after appID, since app links have a scheme too. What passes is a bare reference:
    // "#intro" becomes an anchor with id "intro", and "b.md#x" a relative link with its URL kept
    // whole.
    if (!scheme.isEmpty() || !url.host().isEmpty() || url.authority().size() > 0)
        return linkOf(Kind::unsupported);
    if (url.path().isEmpty() && url.hasFragment())
        return linkOf(Kind::anchor, url.fragment(QUrl::FullyDecoded));
    if (!url.path().isEmpty())
        return linkOf(Kind::relative, {}, {}, url);
    return linkOf(Kind::unsupported);
}
