#include "knowledge/MarkdownTree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QByteArrayView>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace markdownTree {

namespace {

cmark_parser *newParser(Syntax syntax)
{
    if (syntax == Syntax::commonMarkWithPositions)
        return cmark_parser_new(CMARK_OPT_SOURCEPOS);
    // Registering the extensions touches cmark's global registry: once, whichever thread parses first.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char *name : {"table", "strikethrough", "autolink"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    return parser;
}

// Walks with cmark's iterator rather than a call a level: a note may nest thousands of quotes.
void visitNodes(cmark_node *root, const std::function<void(const QString &, bool)> &visit)
{
    cmark_iter *iterator = cmark_iter_new(root);
    // Links and images open around the current node: text within any of them is not plain.
    int openLinks = 0;
    cmark_event_type event;
    while ((event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iterator);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            visit(literal(node), openLinks == 0);
            break;
        case CMARK_NODE_CODE:
        case CMARK_NODE_CODE_BLOCK:
            visit(literal(node), false);
            break;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            openLinks += event == CMARK_EVENT_ENTER ? 1 : -1;
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iterator);
}

// Where a line of the text ends, without its line feed.
qsizetype lineEnd(const QByteArray &text, qsizetype start)
{
    const qsizetype end = text.indexOf('\n', start);
    return end < 0 ? text.size() : end;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// A fence of three or more backticks or tildes that opens a code block, or closes the one open.
bool opensOrClosesFence(QByteArrayView line, char &fence, qsizetype &fenceLength)
{
    qsizetype at = 0;
    while (at < line.size() && at < 4 && line[at] == ' ')
        ++at;
    if (at > 3 || at == line.size() || (line[at] != '`' && line[at] != '~'))
        return false;
    const char mark = line[at];
    qsizetype length = 0;
    while (at + length < line.size() && line[at + length] == mark)
        ++length;
    if (length < 3)
        return false;
    if (fenceLength == 0) {
        fence = mark;
        fenceLength = length;
        return true;
    }
    const bool onlySpaces = std::all_of(line.begin() + at + length, line.end(), isSpace);
    if (mark == fence && length >= fenceLength && onlySpaces)
        fenceLength = 0;
    return true;
}

// Three or more of one of "-", "*" and "_", with only spaces between: a rule, not a list item.
bool isThematicBreak(QByteArrayView rest)
{
    char mark = 0;
    int count = 0;
    for (const char c : rest) {
        if (isSpace(c))
            continue;
        if ((c != '-' && c != '*' && c != '_') || (count > 0 && c != mark))
            return false;
        mark = c;
        ++count;
    }
    return count >= 3;
}

// A quote or list item marker at `at`: where it ends, and the character a backslash in front of
// reads as text.
struct Marker {
    qsizetype escape = 0;
    qsizetype end = 0;
    bool list = false;
};

std::optional<Marker> markerAt(QByteArrayView line, qsizetype at)
{
    const auto spaceOrEnd = [&](qsizetype i) { return i >= line.size() || isSpace(line[i]); };
    const char c = line[at];
    if (c == '>')
        return Marker{at, at + 1, false};
    if ((c == '-' || c == '+' || c == '*') && spaceOrEnd(at + 1))
        return isThematicBreak(line.sliced(at)) ? std::nullopt : std::optional(Marker{at, at + 1, true});
    qsizetype digits = at;
    while (digits < line.size() && digits - at < 9 && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    // A backslash before a digit stays in the text; before the "." or ")" it makes the number text.
    if (digits > at && digits < line.size() && (line[digits] == '.' || line[digits] == ')') && spaceOrEnd(digits + 1))
        return Marker{digits, digits + 1, true};
    return std::nullopt;
}

// Where a line's content starts past its quote markers and the spaces around them, with how many
// quote markers it passed and how many spaces follow the last.
struct LineStart {
    qsizetype content = 0;
    int quotes = 0;
    qsizetype indent = 0;
};

LineStart lineStart(QByteArrayView line)
{
    LineStart start;
    while (start.content < line.size()) {
        const char c = line[start.content];
        if (isSpace(c)) {
            ++start.indent;
        } else if (c == '>' && start.indent < 4) {
            ++start.quotes;
            start.indent = 0;
        } else {
            break;
        }
        ++start.content;
    }
    return start;
}

// Where the text of a line's content starts past the list item markers that open it.
qsizetype textStart(QByteArrayView rest)
{
    qsizetype at = 0;
    while (at < rest.size()) {
        const std::optional<Marker> marker = markerAt(rest, at);
        if (!marker || !marker->list)
            break;
        at = marker->end;
        while (at < rest.size() && isSpace(rest[at]))
            ++at;
    }
    return at;
}

bool isUnderline(QByteArrayView rest)
{
    const QByteArrayView marks = QByteArrayView(rest).trimmed();
    return !marks.isEmpty() && (marks[0] == '=' || marks[0] == '-')
        && std::all_of(marks.begin(), marks.end(), [&](char c) { return c == marks[0]; });
}

// Raw HTML at the start of a line that may open a block of HTML, which no paragraph holds: a comment,
// a declaration, an instruction or a tag of one of the block elements.
bool opensHtmlBlock(QByteArrayView rest)
{
    if (rest.size() < 2 || rest[0] != '<')
        return false;
    if (rest[1] == '!' || rest[1] == '?')
        return true;
    qsizetype at = rest[1] == '/' ? 2 : 1;
    QByteArray name;
    while (at < rest.size() && std::isalnum(static_cast<unsigned char>(rest[at])))
        name += char(std::tolower(static_cast<unsigned char>(rest[at++])));
    static const QByteArrayList blockNames = {
        "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
        "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
        "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
        "optgroup", "option", "p", "param", "pre", "script", "section", "source", "style", "summary", "table",
        "tbody", "td", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul"};
    return blockNames.contains(name);
}

bool isAtxHeading(QByteArrayView rest)
{
    qsizetype hashes = 0;
    while (hashes < rest.size() && rest[hashes] == '#')
        ++hashes;
    return hashes > 0 && hashes <= 6 && (hashes == rest.size() || isSpace(rest[hashes]));
}

// Whether a line's content may start a block of its own, and so end the paragraph before it: a
// heading, a fence, a rule or a heading's underline, a list item, a block of HTML or a table's row.
bool mayStartBlock(QByteArrayView rest)
{
    const bool fence = rest.startsWith("```") || rest.startsWith("~~~");
    return isAtxHeading(rest) || fence || isThematicBreak(rest) || isUnderline(rest) || textStart(rest) > 0 || opensHtmlBlock(rest)
        || rest.contains('|');
}

// The characters where cmark's inline parser, with the extensions, may start a node: each run of
// one of them costs a node or two.
bool startsInlineRun(char c)
{
    switch (c) {
    case '*':
    case '_':
    case '`':
    case '~':
    case '[':
    case ']':
    case '!':
    case '<':
    case '&':
    case '\\':
    case ':':
    case '@':
    case 'w':
        return true;
    default:
        return false;
    }
}

qsizetype runAt(QByteArrayView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text[end] == text[at])
        ++end;
    return end - at;
}

// The code spans of a line, from their opening backticks to past their closing ones: a run of
// backticks opens one when a run as long follows it. A span over a line end is not seen.
std::vector<std::pair<qsizetype, qsizetype>> codeSpansOf(QByteArrayView line)
{
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype at = line.indexOf('`'); at >= 0; at = line.indexOf('`', at)) {
        const qsizetype length = runAt(line, at);
        runs.emplace_back(at, length);
        at += length;
    }
    // The next run as long as each.
    std::vector<size_t> next(runs.size(), runs.size());
    std::unordered_map<qsizetype, size_t> later;
    for (size_t run = runs.size(); run-- > 0;) {
        const auto found = later.find(runs[run].second);
        if (found != later.end())
            next[run] = found->second;
        later[runs[run].second] = run;
    }
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (size_t run = 0; run < runs.size(); ++run) {
        if (next[run] == runs.size())
            continue;
        spans.emplace_back(runs[run].first, runs[next[run]].first + runs[next[run]].second);
        run = next[run];
    }
    return spans;
}

qsizetype longestRun(QByteArrayView text, char c)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const char at : text) {
        run = at == c ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

std::vector<int> foldLongInlines(QByteArray &text)
{
    // The rest of a paragraph past the bound: the span opens before `open` and closes at `close`,
    // with backticks more than any run of them in the paragraph before it.
    struct Fold {
        qsizetype open = 0;
        qsizetype close = 0;
        qsizetype ticksBefore = 0;
    };
    std::vector<Fold> folds;
    std::vector<int> lines;
    std::optional<Fold> fold;
    // A line end past the bound, where a span opens if the paragraph goes on.
    std::optional<qsizetype> openAtEnd;
    char fence = 0;
    qsizetype fenceLength = 0;
    bool inParagraph = false;
    // Lines of indented code or HTML, up to the next blank line.
    bool skipping = false;
    int quotes = 0;
    qsizetype runs = 0;
    qsizetype ticks = 0;
    const auto endParagraph = [&] {
        if (fold)
            folds.push_back(*fold);
        fold.reset();
        openAtEnd.reset();
        inParagraph = false;
        runs = 0;
        ticks = 0;
    };
    int number = 0;
    for (qsizetype start = 0; start < text.size(); start = lineEnd(text, start) + 1) {
        ++number;
        qsizetype end = lineEnd(text, start);
        if (end > start && text[end - 1] == '\r')
            --end;
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        const LineStart at = lineStart(line);
        const QByteArrayView rest = line.sliced(at.content);
        if (fenceLength > 0) {
            opensOrClosesFence(rest, fence, fenceLength);
            continue;
        }
        if (rest.isEmpty()) {
            endParagraph();
            skipping = false;
            continue;
        }
        if (skipping)
            continue;
        const bool continues = inParagraph && (at.indent >= 4 || (at.quotes <= quotes && !mayStartBlock(rest)));
        if (continues && fold) {
            fold->close = start + line.size();
            continue;
        }
        if (continues && openAtEnd) {
            fold = Fold{*openAtEnd, start + line.size(), ticks};
            lines.push_back(number - 1);
            openAtEnd.reset();
            continue;
        }
        if (!continues) {
            endParagraph();
            if (at.indent >= 4 || opensHtmlBlock(rest)) {
                skipping = true;
                continue;
            }
            // A list item's fence opens after its marker.
            if (opensOrClosesFence(rest.sliced(textStart(rest)), fence, fenceLength) || isThematicBreak(rest)
                || isUnderline(rest))
                continue;
            inParagraph = true;
            quotes = at.quotes;
            // A table's rows are bounded by their cells, and split before their spans are read.
            if (rest.contains('|'))
                continue;
        }
        const qsizetype textAt = at.content + textStart(rest);
        // Within a code span nothing starts a node, and a span opened there would be its text.
        const std::vector<std::pair<qsizetype, qsizetype>> codeSpans = codeSpansOf(line);
        auto codeSpan = codeSpans.begin();
        for (qsizetype i = at.content; i < line.size(); ++i) {
            const char c = line[i];
            if (!startsInlineRun(c) || (i > 0 && line[i - 1] == c))
                continue;
            while (codeSpan != codeSpans.end() && codeSpan->second <= i)
                ++codeSpan;
            if (codeSpan != codeSpans.end() && codeSpan->first < i)
                continue;
            // Opened within the line's text, so that the line still starts as it did, and not after a
            // backtick, which would join the span's own.
            if (++runs > inlineRunLimit && i > textAt && line[i - 1] != '`') {
                fold = Fold{start + i, start + line.size(), ticks};
                lines.push_back(number);
                break;
            }
            if (c == '`')
                ticks = std::max(ticks, runAt(line, i));
        }
        // A heading is a line of its own.
        if (!continues && isAtxHeading(rest)) {
            endParagraph();
            continue;
        }
        if (!fold && ++runs > inlineRunLimit && line.size() > textAt && !line.endsWith('`'))
            openAtEnd = start + line.size();
    }
    endParagraph();
    if (folds.empty())
        return lines;
    QByteArray bounded;
    qsizetype copied = 0;
    for (const Fold &span : folds) {
        const QByteArrayView inside = QByteArrayView(text).sliced(span.open, span.close - span.open);
        const QByteArray backticks(std::max(span.ticksBefore, longestRun(inside, '`')) + 1, '`');
        bounded += QByteArrayView(text).sliced(copied, span.open - copied);
        bounded += backticks + ' ';
        bounded += inside;
        bounded += ' ' + backticks;
        copied = span.close;
    }
    bounded += QByteArrayView(text).sliced(copied);
    text = std::move(bounded);
    return lines;
}

std::vector<int> foldDeepNesting(QByteArray &text)
{
    std::vector<int> folded;
    QByteArray bounded;
    qsizetype copied = 0;
    char fence = 0;
    qsizetype fenceLength = 0;
    // Where the text of each list item that earlier lines opened starts, innermost last: a line
    // indented that far is inside it, and its own markers nest deeper.
    std::vector<qsizetype> items;
    int number = 0;
    for (qsizetype start = 0; start < text.size(); start = lineEnd(text, start) + 1) {
        ++number;
        const QByteArrayView line = QByteArrayView(text).sliced(start, lineEnd(text, start) - start);
        if (opensOrClosesFence(line, fence, fenceLength) || fenceLength > 0)
            continue;
        qsizetype at = 0;
        while (at < line.size() && isSpace(line[at]))
            ++at;
        if (at == line.size())
            continue;
        const bool quoted = line[at] == '>';
        if (quoted)
            items.clear();
        while (!items.empty() && items.back() > at)
            items.pop_back();
        // Indented past the item it is in: code, whose markers are text.
        if (at >= (items.empty() ? 0 : items.back()) + 4)
            continue;
        int depth = int(items.size());
        for (bool first = true;; first = false) {
            if (!first) {
                const qsizetype marked = at;
                while (at < line.size() && isSpace(line[at]))
                    ++at;
                if (at - marked >= 5)
                    break;
            }
            if (at >= line.size())
                break;
            const std::optional<Marker> marker = markerAt(line, at);
            if (!marker)
                break;
            if (depth >= nestingLimit) {
                bounded += QByteArrayView(text).sliced(copied, start + marker->escape - copied);
                bounded += '\\';
                copied = start + marker->escape;
                folded.push_back(number);
                break;
            }
            ++depth;
            at = marker->end;
            if (marker->list && !quoted)
                items.push_back(at + 1);
        }
    }
    if (!folded.empty()) {
        bounded += QByteArrayView(text).sliced(copied);
        text = std::move(bounded);
    }
    return folded;
}

Document::Document(const QString &markdown, Syntax syntax)
    : Document(markdown.toUtf8(), syntax)
{
}

Document::Document(const QByteArray &bytes, Syntax syntax)
{
    parse(bytes, syntax, nullptr);
}

Document::Document(const QByteArray &bytes, const CancellationToken *token)
{
    parse(bytes, Syntax::github, token);
}

void Document::parse(const QByteArray &utf8, Syntax syntax, const CancellationToken *token)
{
    QByteArray bytes = utf8;
    m_folded = foldDeepNesting(bytes);
    // A reader of positions maps every node back to the line it was typed on.
    if (syntax == Syntax::github)
        m_inlineFolded = foldLongInlines(bytes);
    // Fed a slice at a time: the parser keeps its state between slices, and a slice ending inside
    // a line or a character is taken up by the next.
    constexpr qsizetype slice = 65'536;
    cmark_parser *parser = newParser(syntax);
    for (qsizetype from = 0; from < bytes.size(); from += slice) {
        if (token && token->isCancelled()) {
            cmark_parser_free(parser);
            return;
        }
        cmark_parser_feed(parser, bytes.constData() + from, size_t(std::min(slice, bytes.size() - from)));
    }
    if (!token || !token->isCancelled())
        m_root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
}

bool Document::folded(int first, int last) const
{
    const auto at = std::lower_bound(m_folded.begin(), m_folded.end(), first);
    return at != m_folded.end() && *at <= last;
}

bool Document::inlineFolded(int first, int last) const
{
    const auto at = std::lower_bound(m_inlineFolded.begin(), m_inlineFolded.end(), first);
    return at != m_inlineFolded.end() && *at <= last;
}

bool Document::isFoldedText(cmark_node *node) const
{
    if (cmark_node_get_type(node) != CMARK_NODE_CODE)
        return false;
    // A code span that ends its line, opened on a line where a rest was wrapped: the rest opens
    // after every code span of the note's own on that line.
    cmark_node *next = cmark_node_next(node);
    const cmark_node_type after = next ? cmark_node_get_type(next) : CMARK_NODE_NONE;
    if (after != CMARK_NODE_NONE && after != CMARK_NODE_SOFTBREAK && after != CMARK_NODE_LINEBREAK)
        return false;
    const int line = cmark_node_get_start_line(node);
    return std::binary_search(m_inlineFolded.begin(), m_inlineFolded.end(), line);
}

Document::~Document()
{
    if (m_root)
        cmark_node_free(m_root);
}

QString typeName(cmark_node *node)
{
    return QString::fromLatin1(cmark_node_get_type_string(node));
}

QString literal(cmark_node *node)
{
    const char *text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

void visitText(const QString &markdown, const CancellationToken *token,
               const std::function<void(const QString &, bool)> &visit)
{
    const Document document(markdown.toUtf8(), token);
    if (document.root())
        visitNodes(document.root(), visit);
}

} // namespace markdownTree
