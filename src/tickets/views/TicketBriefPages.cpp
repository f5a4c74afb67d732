// The knowledge pages of the brief: the links of the ticket's HTML that lead to a page of the
// workspace's Confluence sites or of Notion, and the titles their addresses carry.
#include "tickets/views/TicketBrief.h"

#include "widgets/RenderedHtml.h"

#include <QUrlQuery>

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

} // namespace

namespace TicketBrief {

QList<std::pair<QString, QUrl>> links(const QString &html)
{
    QList<std::pair<QString, QUrl>> found;
    if (!html.contains(QStringLiteral("<a"), Qt::CaseInsensitive))
        return found;
    // The conversion keeps only https links with a host and never loads what the HTML names.
    for (const HtmlRun &run : RenderedHtml::convert(html).runs) {
        if (run.link.isEmpty())
            continue;
        // A link split into runs by emphasis is one link.
        if (!found.isEmpty() && found.last().second == run.link)
            found.last().first += run.text;
        else
            found.append({run.text, run.link});
    }
    return found;
}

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
    const QStringList segments = segmentsOf(path);
    if (segments == QStringList{QStringLiteral("pages"), QStringLiteral("viewpage.action")}) {
        if (allDigits(QUrlQuery(url).queryItemValue(QStringLiteral("pageId"), QUrl::FullyDecoded)))
            return QString();
        return std::nullopt;
    }
    if (segments.isEmpty())
        return std::nullopt;
    if (segments.first() == QStringLiteral("display") && segments.size() == 3)
        return decoded(segments.at(2));
    qsizetype id = -1;
    if (segments.first() == QStringLiteral("spaces") && segments.size() >= 4 && segments.at(2) == QStringLiteral("pages"))
        id = 3;
    else if (segments.first() == QStringLiteral("pages") && segments.size() >= 2)
        id = 1;
    if (id < 0 || !allDigits(segments.at(id)))
        return std::nullopt;
    return id + 1 < segments.size() ? decoded(segments.at(id + 1)) : QString();
}

bool isConfluencePage(const QString &site, const QString &host, const QUrl &url)
{
    const QString address = host + url.path(QUrl::FullyEncoded);
    if (!address.startsWith(site + QLatin1Char('/')))
        return false;
    return confluenceTitle(address.mid(site.size()), url).has_value();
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

QList<Page> pages(const v1::TicketDetails &details, const std::vector<v1::Connection> &knowledge)
{
    QStringList sites;
    bool notion = false;
    for (const v1::Connection &connection : knowledge) {
        if (connection.provider() == v1::PROVIDER_CONFLUENCE && !connection.account().empty())
            sites.append(QString::fromStdString(connection.account()).toLower());
        notion = notion || connection.provider() == v1::PROVIDER_NOTION;
    }
    QStringList texts{QString::fromStdString(details.description_html())};
    for (const v1::TicketComment &comment : details.comments())
        texts.append(QString::fromStdString(comment.body_html()));
    QList<Page> found;
    for (const QString &text : std::as_const(texts)) {
        for (const auto &[linkText, url] : links(text)) {
            const QString host = url.host().toLower();
            if (url.scheme() != QStringLiteral("https") || host.isEmpty())
                continue;
            const bool page = (notion && notionTitle(url))
                              || std::ranges::any_of(sites, [&](const QString &site) { return isConfluencePage(site, host, url); });
            if (!page || std::ranges::any_of(found, [&url](const Page &known) { return known.url == url; }))
                continue;
            found.append({title(linkText, url), url});
        }
    }
    return found;
}

} // namespace TicketBrief
