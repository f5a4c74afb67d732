// Turning one note's text into a page: its front matter taken apart, its wiki links rewritten into
// knowledge links, its tags gathered, and the address that opens it in Obsidian.
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/MarkdownTree.h"
#include "knowledge/VaultReader.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QRegularExpression &wikiLinkPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(!?\[\[([^\[\]\n]+)\]\])"));
    return pattern;
}

const QRegularExpression &tagPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\p{L}\p{N}_/#-])#([\p{L}\p{N}_/-]+))"));
    return pattern;
}

struct Match {
    qsizetype start = 0;
    qsizetype length = 0;
    QString inner;

    qsizetype end() const { return start + length; }
    bool intersects(const Match &other) const { return start < other.end() && other.start < end(); }
};

QList<Match> matchesOf(const QRegularExpression &pattern, const QString &text)
{
    QList<Match> matches;
    auto iterator = pattern.globalMatch(text);
    while (iterator.hasNext()) {
        const QRegularExpressionMatch match = iterator.next();
        matches.append({match.capturedStart(0), match.capturedLength(0), match.captured(1)});
    }
    return matches;
}

bool isEscaped(const QString &text, qsizetype position)
{
    qsizetype backslashes = 0;
    while (position - backslashes - 1 >= 0 && text.at(position - backslashes - 1) == QLatin1Char('\\'))
        ++backslashes;
    return backslashes % 2 == 1;
}

// How the page shows each of the wiki links and tags of `body`: in plain text, as written (past what
// a page lays out, Markdown and all), or within code, a link's text or an image's description.
//
// Each match is swapped for a word that Markdown leaves alone, the text is parsed, and each word is
// looked for in the tree: a word found in plain text marks its match plain. A word that the parse
// swallowed (into a link's destination, say) marks its match within, which leaves it as written.
QList<markdownTree::Shown> shownMatches(const QString &body, const QList<Match> &matches, const CancellationToken *token)
{
    using markdownTree::Shown;
    if (matches.isEmpty())
        return {};
    const QString nonce = QString::number(QRandomGenerator::global()->generate64(), 36);
    auto word = [&nonce](qsizetype index) { return QStringLiteral("mirelo%1x%2z").arg(nonce).arg(index); };

    QString marked;
    marked.reserve(body.size() + matches.size() * 32);
    qsizetype position = 0;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        marked += QStringView(body).mid(position, matches[i].start - position);
        marked += word(i);
        position = matches[i].end();
    }
    marked += QStringView(body).mid(position);

    QList<Shown> shown(matches.size(), Shown::within);
    const QString prefix = QStringLiteral("mirelo") + nonce + QLatin1Char('x');
    const auto visit = [&](const QString &text, Shown how) {
        if (how == Shown::within)
            return;
        for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
            const qsizetype numberStart = at + prefix.size();
            const qsizetype end = text.indexOf(QLatin1Char('z'), numberStart);
            bool ok = false;
            const qsizetype index = text.mid(numberStart, end - numberStart).toLongLong(&ok);
            if (ok && index >= 0 && index < shown.size() && shown[index] != Shown::plain)
                shown[index] = how;
        }
    };
    // Read as the page reads it: a stretch at a time, and what the page shows as written stays so.
    KnowledgeMarkdown::readStretches(
        marked,
        [&](const QString &stretch) {
            markdownTree::visitText(stretch, token, visit);
            return !token || !token->isCancelled();
        },
        [&](const QString &rest) { visit(rest, Shown::asWritten); });
    return shown;
}

QString escapedLabel(QString label)
{
    label.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    for (const QChar c : {u'[', u']', u'*', u'_', u'`', u'<', u'>', u'~'})
        label.replace(c, QStringLiteral("\\") + c);
    return label;
}

// The knowledge link a wiki link names, or nothing when it names no note or image of the vault.
std::optional<QString> rewrittenLink(const Match &match, const QString &text, const QString &notePath,
                                     const VaultFileIndex &files)
{
    const QString &inner = match.inner;
    const qsizetype bar = inner.indexOf(QLatin1Char('|'));
    const QString targetPart = bar >= 0 ? inner.left(bar) : inner;
    const QString label = bar >= 0 ? inner.mid(bar + 1) : inner;
    const qsizetype hash = targetPart.indexOf(QLatin1Char('#'));
    const QString target = hash >= 0 ? targetPart.left(hash) : targetPart;
    const QString heading = hash >= 0 ? targetPart.mid(hash + 1) : QString();

    const auto path = VaultReader::resolveTarget(target, notePath, files);
    if (!path)
        return std::nullopt;
    QString kind;
    QString id;
    if (VaultReader::isNotePath(*path)) {
        kind = QStringLiteral("page");
        id = vaultNoteID(*path);
    } else if (VaultReader::isImagePath(*path)) {
        kind = QStringLiteral("asset");
        id = *path;
    } else {
        return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("mirelo"));
    url.setHost(QStringLiteral("knowledge"));
    url.setPath(QLatin1Char('/') + kind);
    url.setQuery(QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(id, "/:")), QUrl::StrictMode);
    if (!heading.isEmpty())
        url.setFragment(heading, QUrl::DecodedMode);
    const bool embedded = kind == QLatin1String("asset") && text.at(match.start) == QLatin1Char('!');
    return QStringLiteral("%1[%2](<%3>)")
        .arg(embedded ? QStringLiteral("!") : QString(), escapedLabel(label), url.toString(QUrl::FullyEncoded));
}

// The line without a comment that starts, outside quotes, with "#" at its start or after a blank.
QString withoutComment(const QString &line)
{
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            if (quote == QLatin1Char('"') && c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char('#') && (i == 0 || line.at(i - 1).isSpace()))
            return line.left(i).trimmed();
    }
    return line;
}

QString trimmedOf(QString text, QStringView characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

VaultFrontMatter VaultReader::frontMatter(const QString &text)
{
    const QString source = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    QString working = source;
    working.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = working.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first() != QLatin1String("---"))
        return {source, {}};
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i] == QLatin1String("---") || lines[i] == QLatin1String("...")) {
            closing = i;
            break;
        }
    }
    if (closing < 0)
        return {source, {}};

    QList<VaultProperty> properties;
    for (qsizetype i = 1; i < closing; ++i) {
        const QString &line = lines[i];
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (line.at(0).isSpace() || colon < 0) {
            if (properties.isEmpty())
                continue;
            QString &value = properties.last().value;
            if (!value.isEmpty())
                value += QLatin1Char('\n');
            value += line.trimmed();
            continue;
        }
        properties.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return {lines.mid(closing + 1).join(QLatin1Char('\n')), properties};
}

QStringList VaultReader::tagList(const QString &value)
{
    QStringList lines = value.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = withoutComment(line);
    const QString whole = trimmedOf(lines.join(QLatin1Char('\n')), u"[] \n");
    static const QRegularExpression separators(QStringLiteral("[,\\n\\r\\x{2028}\\x{2029}\\x{85}\\v\\f]"));
    QStringList tags;
    for (QString piece : whole.split(separators)) {
        piece = piece.trimmed();
        if (piece.startsWith(QStringLiteral("- ")))
            piece = piece.mid(2);
        piece = trimmedOf(piece, u"\"' #");
        if (isTag(piece))
            tags.append(piece);
    }
    return tags;
}

bool VaultReader::isTag(const QString &text)
{
    if (text.isEmpty())
        return false;
    bool hasNonDigit = false;
    for (const char32_t scalar : text.toUcs4()) {
        const bool allowed = QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'_'
            || scalar == U'-' || scalar == U'/';
        if (!allowed)
            return false;
        if (QChar::category(scalar) != QChar::Number_DecimalDigit)
            hasNonDigit = true;
    }
    return hasNonDigit;
}

QUrl VaultReader::obsidianLink(const QString &filePath)
{
    QUrl url;
    url.setScheme(QStringLiteral("obsidian"));
    url.setHost(QStringLiteral("open"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), filePath);
    // A "+" of a file name would read as a blank.
    QString encoded = query.query(QUrl::FullyEncoded);
    encoded.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    url.setQuery(encoded, QUrl::TolerantMode);
    return url;
}

std::optional<VaultRendering> VaultReader::render(const QString &text, const QString &notePath,
                                                  const VaultFileIndex &files, const CancellationToken *token)
{
    const auto cancelled = [token] { return token && token->isCancelled(); };
    VaultFrontMatter front = frontMatter(text);
    const QString &body = front.body;

    // Both lists are in text order, and links do not overlap: one pass finds the tags inside links.
    const QList<Match> links = matchesOf(wikiLinkPattern(), body);
    QList<Match> textTags;
    qsizetype link = 0;
    for (const Match &tag : matchesOf(tagPattern(), body)) {
        while (link < links.size() && links[link].end() <= tag.start)
            ++link;
        const bool inLink = link < links.size() && links[link].intersects(tag);
        if (!inLink && !isEscaped(body, tag.start))
            textTags.append(tag);
    }
    if (cancelled())
        return std::nullopt;
    QList<Match> all = links;
    all.append(textTags);
    std::ranges::sort(all, {}, &Match::start);
    // No two matches start at one place: links do not overlap, and tags inside links were left out.
    const QList<markdownTree::Shown> shown = shownMatches(body, all, token);
    if (cancelled())
        return std::nullopt;
    QHash<qsizetype, markdownTree::Shown> shownAt;
    for (qsizetype i = 0; i < all.size(); ++i)
        shownAt.insert(all[i].start, shown[i]);
    const auto isPlain = [&shownAt](const Match &match) {
        return shownAt.value(match.start, markdownTree::Shown::within) == markdownTree::Shown::plain;
    };
    // A tag reads as a tag wherever the page shows it, as written too; a link shown as written stays
    // text, since it is not drawn as a link.
    const auto isShown = [&shownAt](const Match &match) {
        return shownAt.value(match.start, markdownTree::Shown::within) != markdownTree::Shown::within;
    };

    // Built in one pass: replacing each link in place moved the rest of the text once a link.
    QString markdown;
    markdown.reserve(body.size());
    qsizetype copied = 0;
    for (const Match &each : links) {
        if (cancelled())
            return std::nullopt;
        if (!isPlain(each) || isEscaped(body, each.start))
            continue;
        if (const auto replacement = rewrittenLink(each, body, notePath, files)) {
            markdown += QStringView(body).mid(copied, each.start - copied);
            markdown += *replacement;
            copied = each.end();
        }
    }
    markdown += QStringView(body).mid(copied);

    QStringList tags;
    for (const VaultProperty &property : front.properties) {
        if (trimmedOf(property.name, u"\"'").toLower() == QLatin1String("tags"))
            tags.append(tagList(property.value));
    }
    for (const Match &tag : textTags) {
        if (isShown(tag) && isTag(tag.inner))
            tags.append(tag.inner);
    }
    QStringList unique;
    QSet<QString> seen;
    for (const QString &tag : std::as_const(tags)) {
        if (!seen.contains(tag.toLower())) {
            seen.insert(tag.toLower());
            unique.append(tag);
        }
    }
    return VaultRendering{std::move(markdown), std::move(front.properties), std::move(unique)};
}
