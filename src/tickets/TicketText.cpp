/*
 * Turns the details of a ticket into one plain text, line by line. `ticketText` writes the short
 * fields as labelled lines and passes the description and each comment body, which are HTML,
 * through `plainText`. That function answers from a cache keyed by the HTML, or else runs a fresh
 * `HtmlText` over it, which walks the source once and appends to a single output string. The cache
 * is a static map without a lock, so calls to both functions belong on one thread.
 */
#include "tickets/TicketText.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Conversions kept for the process; emptied whole when full, which costs no bookkeeping per entry.
constexpr qsizetype maxCached = 256;

// Protobuf string fields hold UTF-8, which is the encoding that `fromStdString` expects.
QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Keys are the names between "&" and ";", and the lookup is case-sensitive. Each value is one
// UTF-16 unit, so a character above U+FFFF does not fit in this table. A name that is missing here
// stays in the text as it was written.
const QHash<QString, QChar> &namedEntities()
{
    static const QHash<QString, QChar> entities{
        {QStringLiteral("amp"), u'&'},     {QStringLiteral("lt"), u'<'},      {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},    {QStringLiteral("apos"), u'\''},   {QStringLiteral("nbsp"), QChar(0xA0)},
        {QStringLiteral("ndash"), QChar(0x2013)}, {QStringLiteral("mdash"), QChar(0x2014)},
        {QStringLiteral("hellip"), QChar(0x2026)}, {QStringLiteral("rsquo"), QChar(0x2019)},
        {QStringLiteral("lsquo"), QChar(0x2018)}, {QStringLiteral("rdquo"), QChar(0x201D)},
        {QStringLiteral("ldquo"), QChar(0x201C)}, {QStringLiteral("bull"), QChar(0x2022)},
    };
    return entities;
}

// Decodes in one pass and never reads its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
QString decodedEntities(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype end = text.at(i) == u'&' ? text.indexOf(u';', i) : -1;
        // An entity may have at most nine characters between "&" and ";", enough for "#x10FFFF"
        // with its eight. An ampersand in ordinary prose, with its next semicolon far away or
        // absent, is therefore copied as it is.
        if (end < 0 || end - i > 10) {
            out += text.at(i);
            continue;
        }
        const QStringView name = text.sliced(i + 1, end - i - 1);
        bool ok = false;
        char32_t code = 0;
        // The hexadecimal form is tested first because "#x41" also starts with "#", and "x41" is
        // no decimal number. Here "41" in base 16 gives 65, the letter A.
        if (name.startsWith(u"#x") || name.startsWith(u"#X"))
            code = name.sliced(2).toUInt(&ok, 16);
        else if (name.startsWith(u'#'))
            code = name.sliced(1).toUInt(&ok, 10);
        // Zero and values above the last Unicode code point are refused. They then miss the name
        // table as well, so the source text remains.
        if (ok && code > 0 && code <= 0x10FFFF) {
            out += QString::fromUcs4(&code, 1);
            // Leaves `i` on the semicolon, which the loop's increment then passes.
            i = end;
        } else if (const auto named = namedEntities().constFind(name.toString()); named != namedEntities().cend()) {
            out += *named;
            i = end;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// Takes the inside of a tag without its angle brackets and returns the decoded value of the first
// attribute with that name, or an empty string. Names are captured whole, so "data-href" is not
// taken for "href".
QString attribute(QStringView tag, QStringView name)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\s([A-Za-z_:-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"));
    QRegularExpressionMatchIterator matches = pattern.globalMatch(tag.toString());
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedView(1).compare(name, Qt::CaseInsensitive) == 0) {
            // Groups 2 to 4 are the double-quoted, single-quoted and bare forms, of which one
            // takes part in a match. `hasCaptured` also accepts an empty value such as href="".
            for (int group = 2; group <= 4; ++group) {
                if (match.hasCaptured(group))
                    return decodedEntities(match.capturedView(group));
            }
        }
    }
    return {};
}

// Reads HTML as a browser's text view would: runs of blanks become one, blocks start lines of their own.
class HtmlText
{
public:
    // Appends to `m_text` without clearing it first, so an object serves for one document.
    QString read(QStringView html)
    {
        qsizetype i = 0;
        while (i < html.size()) {
            if (html.at(i) != u'<') {
                const qsizetype next = html.indexOf(u'<', i);
                const qsizetype end = next < 0 ? html.size() : next;
                // Entities are decoded only after the text is cut at "<", so "&lt;b&gt;" ends up
                // as visible text and is not read as a tag.
                addText(decodedEntities(html.sliced(i, end - i)));
                i = end;
                continue;
            }
            // Comes before the search for ">", because a comment may hold that character itself. A
            // comment that is never closed takes the rest of the input with it.
            if (html.sliced(i).startsWith(u"<!--")) {
                const qsizetype close = html.indexOf(u"-->", i + 4);
                i = close < 0 ? html.size() : close + 3;
                continue;
            }
            const qsizetype close = html.indexOf(u'>', i);
            // With no ">" left, the "<" was not a tag: "a < b" keeps its sign and its tail.
            if (close < 0) {
                addText(decodedEntities(html.sliced(i)));
                break;
            }
            const QStringView tag = html.sliced(i + 1, close - i - 1);
            i = close + 1;
            const bool closing = tag.startsWith(u'/');
            static const QRegularExpression namePattern(QStringLiteral("^/?\\s*([A-Za-z][A-Za-z0-9]*)"));
            const QRegularExpressionMatch named = namePattern.match(tag.toString());
            // Markup without an element name, such as a doctype, adds nothing. `i` is already past
            // it.
            if (!named.hasMatch())
                continue;
            const QString name = named.captured(1).toLower();
            // The content of these elements is not for reading, so the walk jumps to the end tag,
            // which the next round handles as any other tag. Without an end tag the rest is
            // dropped.
            if (!closing && (name == u"script" || name == u"style" || name == u"head" || name == u"title")) {
                const qsizetype end = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
                i = end < 0 ? html.size() : end;
                continue;
            }
            element(name, closing, tag);
        }
        return m_text.trimmed();
    }

private:
    // Block elements ask for a line break at both their start and their end: "<p>a</p><p>b</p>"
    // gives "a" and "b" on two lines with no empty line between. Tags that have no branch here
    // leave only their text.
    void element(const QString &name, bool closing, QStringView tag)
    {
        static const QStringList blocks{
            QStringLiteral("p"),  QStringLiteral("div"),  QStringLiteral("h1"),  QStringLiteral("h2"),
            QStringLiteral("h3"), QStringLiteral("h4"),   QStringLiteral("h5"),  QStringLiteral("h6"),
            QStringLiteral("ul"), QStringLiteral("ol"),   QStringLiteral("table"), QStringLiteral("tr"),
            QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("section"), QStringLiteral("hr"),
        };
        // Added without a check, unlike `lineBreak`, so two in a row make an empty line.
        if (name == u"br") {
            m_text += u'\n';
        } else if (name == u"li") {
            lineBreak();
            if (!closing)
                m_text += QStringLiteral("- ");
        } else if (name == u"td" || name == u"th") {
            if (closing)
                m_text += u'\t';
        } else if (name == u"a") {
            // The address is printed after the link's text, once the end tag shows what that text
            // was: a link "docs" to "u" becomes "docs (u)". When both are equal, or there is no
            // address, the text stands alone.
            if (!closing) {
                m_link = attribute(tag, u"href");
                m_linkStart = m_text.size();
            } else if (m_link) {
                const QString shown = m_text.sliced(*m_linkStart).trimmed();
                if (!m_link->isEmpty() && *m_link != shown)
                    m_text += QStringLiteral(" (") + *m_link + u')';
                m_link.reset();
                m_linkStart.reset();
            }
        } else if (blocks.contains(name)) {
            if (name == u"pre")
                m_preformatted = !closing;
            lineBreak();
        }
    }

    // Adds a break only when the output has a line to end, so nested blocks do not pile up empty
    // lines.
    void lineBreak()
    {
        if (!m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_text += u'\n';
    }

    void addText(const QString &text)
    {
        if (m_preformatted) {
            m_text += text;
            return;
        }
        for (const QChar c : text) {
            // A no-break space is written as the author meant it; other blanks fold into one.
            if (c.isSpace() && c != QChar(0xA0)) {
                // Looks at the end of the output and not at the current piece, so blanks fold
                // across tags too: "a <b> b</b>" gives "a b". Blanks at the start of a line are
                // dropped.
                if (!m_text.isEmpty() && !m_text.endsWith(u' ') && !m_text.endsWith(u'\n'))
                    m_text += u' ';
            } else {
                m_text += c;
            }
        }
    }

    QString m_text;
    std::optional<QString> m_link;
    // Position in `m_text` where the open link's text begins. It is set and cleared together with
    // `m_link`, and stays valid because the output only grows during the walk.
    std::optional<qsizetype> m_linkStart;
    bool m_preformatted = false;
};

// Uses the time zone and locale of this computer, so the same comment can read differently
// elsewhere. Fractions of a second are ignored.
QString timeText(const google::protobuf::Timestamp &timestamp)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(timestamp.seconds()).toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

namespace TicketWorktrees {

QString plainText(const QString &html)
{
    static QHash<QString, QString> cache;
    // The whole HTML is the key, so an edited text is simply a new entry.
    if (const auto hit = cache.constFind(html); hit != cache.cend())
        return *hit;
    static const QRegularExpression images(QStringLiteral("<img[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    QString withoutImages = html;
    withoutImages.remove(images);
    const QString text = HtmlText().read(withoutImages);
    // Clearing before the insert keeps the map at 256 entries or fewer: the 257th distinct text
    // empties it and becomes the first.
    if (cache.size() >= maxCached)
        cache.clear();
    cache.insert(html, text);
    return text;
}

QString ticketText(const mirelo::v1::TicketDetails &details)
{
    const mirelo::v1::Ticket &ticket = details.ticket();
    QStringList lines{
        fromStd(ticket.key()) + QStringLiteral(": ") + fromStd(ticket.summary()),
        QStringLiteral("Type: ") + fromStd(ticket.type()),
        QStringLiteral("Status: ") + fromStd(ticket.status()),
        QStringLiteral("Priority: ") + fromStd(ticket.priority()),
        QStringLiteral("Assignee: ") + (ticket.has_assignee() ? fromStd(ticket.assignee().name()) : QStringLiteral("Unassigned")),
    };
    // Reading an unset protobuf message gives an empty default, so without the check a bare
    // "Reporter: " line would appear.
    if (details.has_reporter())
        lines << QStringLiteral("Reporter: ") + fromStd(details.reporter().name());
    if (details.labels_size() > 0) {
        QStringList labels;
        for (const std::string &label : details.labels())
            labels << fromStd(label);
        lines << QStringLiteral("Labels: ") + labels.join(QStringLiteral(", "));
    }
    if (details.has_parent())
        lines << QStringLiteral("Parent: ") + fromStd(details.parent().key()) + u' ' + fromStd(details.parent().summary());
    if (!details.url().empty())
        lines << QStringLiteral("Link: ") + fromStd(details.url());
    for (const mirelo::v1::LinkedTicket &linked : details.links())
        lines << QStringLiteral("Linked: ") + fromStd(linked.relation()) + u' ' + fromStd(linked.key()) + u' '
                     + fromStd(linked.summary()) + QStringLiteral(" (") + fromStd(linked.status()) + u')';
    for (const mirelo::v1::TicketAttachment &attachment : details.attachments())
        lines << QStringLiteral("Attachment: ") + fromStd(attachment.filename());
    // The empty string becomes an empty line when the list is joined, which sets the description
    // apart from the fields.
    if (!details.description_html().empty())
        lines << QString() << QStringLiteral("Description:") << plainText(fromStd(details.description_html()));
    for (const mirelo::v1::TicketComment &comment : details.comments()) {
        QString heading = QStringLiteral("Comment by ") + fromStd(comment.author().name());
        // Without this check an unset time would be printed as a date at the start of 1970.
        if (comment.has_created_at())
            heading += QStringLiteral(" on ") + timeText(comment.created_at());
        lines << QString() << heading + u':' << plainText(fromStd(comment.body_html()));
    }
    return lines.join(u'\n');
}

} // namespace TicketWorktrees
