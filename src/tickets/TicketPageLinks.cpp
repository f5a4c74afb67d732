// What the address of a Confluence or Notion page says: whether it is one, the title it carries and
// the page it names on each of the workspace's knowledge connections.
#include "tickets/TicketPageLinks.h"

#include <QUrlQuery>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

bool allDigits(const QString &text)
{
    return !text.isEmpty() && std::ranges::all_of(text, [](QChar c) { return c.isDigit(); });
}

bool isHex(QStringView text)
{
    return std::ranges::all_of(text, [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); });
}

// The id at the end of a Notion path, in its plain or its dashed form.
bool endsWithPageID(QStringView path, qsizetype length)
{
    if (path.size() < length)
        return false;
    const QStringView id = path.right(length);
    if (length == 32)
        return isHex(id);
    for (qsizetype i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (id.at(i) == u'-') || (!dash && !isHex(id.mid(i, 1))))
            return false;
    }
    return true;
}

bool isNotionHost(const QString &host)
{
    const auto within = [&host](const QString &domain) { return host == domain || host.endsWith(QLatin1Char('.') + domain); };
    return within(QStringLiteral("notion.so")) || within(QStringLiteral("notion.site")) || host == QStringLiteral("app.notion.com");
}

// "+" is a blank, then percent escapes; invalid escapes leave the blanked text.
QString decoded(QString segment)
{
    segment.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QByteArray bytes = segment.toUtf8();
    const QByteArray unescaped = QByteArray::fromPercentEncoding(bytes);
    const QString text = QString::fromUtf8(unescaped);
    // A stray "%" is no escape: fromPercentEncoding keeps it, and a bad sequence gives no valid UTF-8.
    if (text.contains(QChar::ReplacementCharacter))
        return segment;
    return text;
}

QStringList segmentsOf(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A Confluence page's address: its page id (empty for an older address that names the page by title
// alone) and the title the address carries, maybe empty.
struct ConfluencePage {
    QString id;
    QString title;
};

std::optional<ConfluencePage> confluencePage(const QString &path, const QUrl &url)
{
    const QStringList segments = segmentsOf(path);
    if (segments == QStringList{QStringLiteral("pages"), QStringLiteral("viewpage.action")}) {
        const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("pageId"), QUrl::FullyDecoded);
        if (allDigits(id))
            return ConfluencePage{id, QString()};
        return std::nullopt;
    }
    if (segments.isEmpty())
        return std::nullopt;
    if (segments.first() == QStringLiteral("display") && segments.size() == 3)
        return ConfluencePage{QString(), decoded(segments.at(2))};
    qsizetype id = -1;
    if (segments.first() == QStringLiteral("spaces") && segments.size() >= 4 && segments.at(2) == QStringLiteral("pages"))
        id = 3;
    else if (segments.first() == QStringLiteral("pages") && segments.size() >= 2)
        id = 1;
    if (id < 0 || !allDigits(segments.at(id)))
        return std::nullopt;
    return ConfluencePage{segments.at(id), id + 1 < segments.size() ? decoded(segments.at(id + 1)) : QString()};
}

// The page of the site (a lower-cased host with an optional path) that the link leads to.
std::optional<ConfluencePage> confluencePageOfSite(const QString &site, const QString &host, const QUrl &url)
{
    const QString address = host + url.path(QUrl::FullyEncoded);
    if (!address.startsWith(site + QLatin1Char('/')))
        return std::nullopt;
    return confluencePage(address.mid(site.size()), url);
}

} // namespace

namespace TicketBrief {

std::optional<QString> notionTitle(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty() || !isNotionHost(host))
        return std::nullopt;
    QString path = url.path();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (host == QStringLiteral("app.notion.com")) {
        if (!path.startsWith(QStringLiteral("p/")))
            return std::nullopt;
        path.remove(0, 2);
    }
    if (path.isEmpty() || path.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const qsizetype length : {32, 36}) {
        if (!endsWithPageID(path, length))
            continue;
        const QString slug = path.left(path.size() - length);
        if (slug.isEmpty())
            return QString();
        if (slug.endsWith(QLatin1Char('-')))
            return slug.chopped(1).replace(QLatin1Char('-'), QLatin1Char(' '));
    }
    return std::nullopt;
}

std::optional<QString> confluenceTitle(const QString &path, const QUrl &url)
{
    const std::optional<ConfluencePage> page = confluencePage(path, url);
    return page ? std::optional(page->title) : std::nullopt;
}

bool isConfluencePage(const QString &site, const QString &host, const QUrl &url)
{
    return confluencePageOfSite(site, host, url).has_value();
}

QString title(const QString &text, const QUrl &url)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && trimmed != url.toString(QUrl::FullyEncoded))
        return trimmed;
    if (const std::optional<QString> notion = notionTitle(url))
        return notion->isEmpty() ? QStringLiteral("A Notion page") : *notion;
    QStringList segments = segmentsOf(url.path(QUrl::FullyEncoded));
    QString path = url.path(QUrl::FullyEncoded);
    if (const qsizetype wiki = segments.indexOf(QStringLiteral("wiki")); wiki >= 0)
        path = QLatin1Char('/') + segments.mid(wiki + 1).join(QLatin1Char('/'));
    const std::optional<QString> confluence = confluenceTitle(path, url);
    return confluence && !confluence->isEmpty() ? *confluence : QStringLiteral("A Confluence page");
}

namespace {

// The id at the end of a Notion page's address, as the address writes it.
std::optional<QString> notionPageID(const QUrl &url)
{
    if (!notionTitle(url))
        return std::nullopt;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const qsizetype length : {36, 32})
        if (endsWithPageID(path, length))
            return path.right(length);
    return std::nullopt;
}

} // namespace

std::vector<PageRef> pageRefs(const QUrl &url, const std::vector<v1::Connection> &knowledge)
{
    std::vector<PageRef> refs;
    const QString host = url.host().toLower();
    if (url.scheme() != QStringLiteral("https") || host.isEmpty())
        return refs;
    for (const v1::Connection &connection : knowledge) {
        std::optional<QString> page;
        if (connection.provider() == v1::PROVIDER_NOTION) {
            page = notionPageID(url);
        } else if (connection.provider() == v1::PROVIDER_CONFLUENCE && !connection.account().empty()) {
            const QString site = QString::fromStdString(connection.account()).toLower();
            if (const std::optional<ConfluencePage> found = confluencePageOfSite(site, host, url); found && !found->id.isEmpty())
                page = found->id;
        }
        // A page that an address names goes to the knowledge service as a page reference.
        if (page)
            refs.push_back({QString::fromStdString(connection.id()), QStringLiteral("page:") + *page});
    }
    return refs;
}

} // namespace TicketBrief
