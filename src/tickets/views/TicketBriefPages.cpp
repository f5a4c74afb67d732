// The knowledge pages of the brief: the links of the ticket's HTML that lead to a page of the
// workspace's Confluence sites or of Notion, and the titles their addresses carry.
#include "tickets/views/TicketBrief.h"

#include "tickets/TicketPageLinks.h"
#include "work/widgets/RenderedHtml.h"

namespace v1 = mirelo::v1;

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
