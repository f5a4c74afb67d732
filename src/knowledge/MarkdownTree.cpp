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
void visitNodes(const Document &document, const std::function<void(const QString &, Shown)> &visit)
{
    cmark_iter *iterator = cmark_iter_new(document.root());
    // Links and images open around the current node: text within any of them is not plain.
    int openLinks = 0;
    cmark_event_type event;
    while ((event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iterator);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            visit(literal(node), openLinks == 0 ? Shown::plain : Shown::within);
            break;
        case CMARK_NODE_CODE:
            visit(literal(node), document.isFoldedText(node) ? Shown::asWritten : Shown::within);
            break;
        case CMARK_NODE_CODE_BLOCK:
            visit(literal(node), Shown::within);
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
// heading, a fence, a rule or a heading's underline, a list item or a block of HTML. A table starts
// only at a row that a delimiter row follows.
bool mayStartBlock(QByteArrayView rest)
{
    const bool fence = rest.startsWith("```") || rest.startsWith("~~~");
    return isAtxHeading(rest) || fence || isThematicBreak(rest) || isUnderline(rest) || textStart(rest) > 0 || opensHtmlBlock(rest);
}

// The characters at which cmark's inline parser, with the extensions, stops to try a node: each
// costs a node or two, except that a run of one emphasis mark is one delimiter.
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

bool isDelimiter(char c)
{
    return c == '*' || c == '_' || c == '~';
}

bool isSpaceChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isAsciiPunctuation(char c)
{
    return c > ' ' && c < 127 && !std::isalnum(static_cast<unsigned char>(c));
}

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isLetterOrDigit(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

qsizetype runAt(QByteArrayView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && text[end] == text[at])
        ++end;
    return end - at;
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

QByteArrayView lineAt(QByteArrayView text, qsizetype start)
{
    qsizetype end = text.indexOf('\n', start);
    if (end < 0)
        end = text.size();
    if (end > start && text[end - 1] == '\r')
        --end;
    return text.sliced(start, end - start);
}

// A paragraph's inline text as cmark reads it: its lines joined by line feeds, without the quote
// markers and indentation before each. Positions are those of the note's text.
class ParagraphCursor
{
public:
    // From `from` on the line numbered `line` to `end`, the end of the paragraph's last line.
    // `steps` counts every character read, by this cursor and its copies.
    ParagraphCursor(QByteArrayView text, qsizetype from, qsizetype end, int line, qsizetype *steps)
        : m_text(text)
        , m_end(end)
        , m_lineStart(from)
        , m_at(from)
        , m_line(line)
        , m_steps(steps)
    {
        m_lineEnd = from + lineAt(text, from).size();
    }

    bool atEnd() const { return m_at >= m_end; }
    char peek() const { return m_at == m_lineEnd ? '\n' : m_text[m_at]; }
    qsizetype position() const { return m_at; }
    int line() const { return m_line; }
    bool atLineStart() const { return m_at == m_lineStart; }

    void advance()
    {
        ++*m_steps;
        if (m_at < m_lineEnd) {
            ++m_at;
            return;
        }
        const qsizetype next = m_text.indexOf('\n', m_at) + 1;
        const QByteArrayView line = lineAt(m_text, next);
        ++m_line;
        m_lineStart = next + lineStart(line).content;
        m_lineEnd = next + line.size();
        m_at = m_lineStart;
    }

    // To a position on this line or a later one, past the containers of the lines between.
    void seek(qsizetype position)
    {
        while (m_lineEnd < position) {
            m_at = m_lineEnd;
            advance();
        }
        m_at = position;
    }

    bool startsWith(QByteArrayView mark) const
    {
        if (atEnd() || peek() != mark[0])
            return false;
        ParagraphCursor ahead = *this;
        for (const char c : mark) {
            if (ahead.atEnd() || ahead.peek() != c)
                return false;
            ahead.advance();
        }
        return true;
    }

    void advance(qsizetype count)
    {
        for (qsizetype i = 0; i < count; ++i)
            advance();
    }

    qsizetype skipSpaces()
    {
        qsizetype count = 0;
        for (; !atEnd() && isSpaceChar(peek()); ++count)
            advance();
        return count;
    }

private:
    QByteArrayView m_text;
    qsizetype m_end = 0;
    qsizetype m_lineStart = 0;
    qsizetype m_lineEnd = 0;
    qsizetype m_at = 0;
    int m_line = 0;
    qsizetype *m_steps = nullptr;
};

// Where cmark closes a code span: the next run of exactly as many backticks, however far on in the
// paragraph. As cmark does, a search that reached the paragraph's end keeps the last run of each
// length, so that an opening run with none after it costs nothing more.
class ClosingBackticks
{
public:
    ClosingBackticks(QByteArrayView text, qsizetype end)
        : m_text(text.first(end))
    {
    }

    std::optional<qsizetype> after(qsizetype from, qsizetype length)
    {
        if (m_scannedToEnd) {
            const auto last = m_last.find(length);
            if (last == m_last.end() || last->second < from)
                return std::nullopt;
        }
        for (qsizetype at = m_text.indexOf('`', from); at >= 0; at = m_text.indexOf('`', at)) {
            const qsizetype run = runAt(m_text, at);
            m_last[run] = at;
            if (run == length)
                return at;
            at += run;
        }
        m_scannedToEnd = true;
        return std::nullopt;
    }

private:
    QByteArrayView m_text;
    std::unordered_map<qsizetype, qsizetype> m_last;
    bool m_scannedToEnd = false;
};

// Where the rest of a long paragraph is to be wrapped as written, and what the wrapping must outrun.
struct InlineFold {
    qsizetype at = 0;
    int line = 0;
    // The longest run of backticks before it.
    qsizetype ticksBefore = 0;
    // It follows a character of a word, which an autolink would take up.
    bool spaced = false;
};

// Counts a paragraph's inline runs as cmark will parse them: a code span, a tag of HTML, an autolink
// and a link's destination and title are one run each, over line ends too, and nothing inside them
// opens another, nor may a wrapping open inside them.
class InlineCount
{
public:
    InlineCount(QByteArrayView text, qsizetype from, qsizetype end, int line)
        : m_text(text)
        , m_from(from)
        , m_end(end)
        , m_line(line)
        , m_closers(text, end)
    {
    }

    std::optional<InlineFold> fold();

private:
    std::optional<ParagraphCursor> pastAngle(ParagraphCursor c);
    std::optional<ParagraphCursor> pastAutolink(ParagraphCursor c) const;
    std::optional<ParagraphCursor> pastTag(ParagraphCursor c);
    std::optional<ParagraphCursor> pastLinkTail(ParagraphCursor c);
    bool skipPast(ParagraphCursor &c, QByteArrayView mark, bool escapes = false);

    QByteArrayView m_text;
    qsizetype m_from = 0;
    qsizetype m_end = 0;
    int m_line = 0;
    qsizetype m_steps = 0;
    ClosingBackticks m_closers;
    // For each mark searched for to the paragraph's end in vain, from where: no later search can find it.
    std::vector<std::pair<QByteArray, qsizetype>> m_missing;
};

bool InlineCount::skipPast(ParagraphCursor &c, QByteArrayView mark, bool escapes)
{
    const QByteArray key = (escapes ? QByteArray("\\") : QByteArray()) + mark.toByteArray();
    for (const auto &[missing, from] : m_missing) {
        if (missing == key && from <= c.position())
            return false;
    }
    const qsizetype start = c.position();
    while (!c.atEnd()) {
        if (c.startsWith(mark)) {
            c.advance(mark.size());
            return true;
        }
        const bool escaped = escapes && c.peek() == '\\';
        c.advance();
        if (escaped && !c.atEnd() && isAsciiPunctuation(c.peek()))
            c.advance();
    }
    m_missing.emplace_back(key, start);
    return false;
}

// "<scheme:address>" or "<name@domain>", on one line.
std::optional<ParagraphCursor> InlineCount::pastAutolink(ParagraphCursor c) const
{
    ParagraphCursor uri = c;
    qsizetype scheme = 0;
    while (!uri.atEnd() && scheme < 33
           && (scheme == 0 ? isLetter(uri.peek())
                           : isLetterOrDigit(uri.peek()) || uri.peek() == '.' || uri.peek() == '+' || uri.peek() == '-')) {
        uri.advance();
        ++scheme;
    }
    if (scheme >= 2 && scheme <= 32 && !uri.atEnd() && uri.peek() == ':') {
        uri.advance();
        while (!uri.atEnd() && static_cast<unsigned char>(uri.peek()) > ' ' && uri.peek() != '<' && uri.peek() != '>')
            uri.advance();
        if (!uri.atEnd() && uri.peek() == '>') {
            uri.advance();
            return uri;
        }
    }
    static const QByteArrayView localCharacters(".!#$%&'*+/=?^_`{|}~-");
    qsizetype local = 0;
    for (; !c.atEnd() && (isLetterOrDigit(c.peek()) || localCharacters.contains(c.peek())); ++local)
        c.advance();
    if (local == 0 || c.atEnd() || c.peek() != '@')
        return std::nullopt;
    c.advance();
    for (;;) {
        qsizetype label = 0;
        char last = 0;
        for (; !c.atEnd() && (isLetterOrDigit(c.peek()) || (label > 0 && c.peek() == '-')); ++label) {
            last = c.peek();
            c.advance();
        }
        if (label == 0 || label > 63 || last == '-')
            return std::nullopt;
        if (c.atEnd() || c.peek() != '.')
            break;
        c.advance();
    }
    if (c.atEnd() || c.peek() != '>')
        return std::nullopt;
    c.advance();
    return c;
}

// An open or closing tag, a comment, a processing instruction, a declaration or a CDATA section;
// `c` stands past the "<".
std::optional<ParagraphCursor> InlineCount::pastTag(ParagraphCursor c)
{
    if (c.atEnd())
        return std::nullopt;
    const auto isTagName = [](char x) { return isLetterOrDigit(x) || x == '-'; };
    const char first = c.peek();
    if (isLetter(first)) {
        while (!c.atEnd() && isTagName(c.peek()))
            c.advance();
        for (;;) {
            const ParagraphCursor beforeSpaces = c;
            const char name = c.skipSpaces() > 0 && !c.atEnd() ? c.peek() : 0;
            if (!isLetter(name) && name != '_' && name != ':') {
                c = beforeSpaces;
                break;
            }
            while (!c.atEnd() && (isLetterOrDigit(c.peek()) || QByteArrayView("_.:-").contains(c.peek())))
                c.advance();
            const ParagraphCursor beforeValue = c;
            c.skipSpaces();
            if (c.atEnd() || c.peek() != '=') {
                c = beforeValue;
                continue;
            }
            c.advance();
            c.skipSpaces();
            if (c.atEnd())
                return std::nullopt;
            if (const char quote = c.peek(); quote == '"' || quote == '\'') {
                c.advance();
                if (!skipPast(c, QByteArrayView(&quote, 1)))
                    return std::nullopt;
                continue;
            }
            qsizetype value = 0;
            for (; !c.atEnd() && !isSpaceChar(c.peek()) && !QByteArrayView("\"'=<>`").contains(c.peek()); ++value)
                c.advance();
            if (value == 0)
                return std::nullopt;
        }
        c.skipSpaces();
        if (!c.atEnd() && c.peek() == '/')
            c.advance();
    } else if (first == '/') {
        c.advance();
        if (c.atEnd() || !isLetter(c.peek()))
            return std::nullopt;
        while (!c.atEnd() && isTagName(c.peek()))
            c.advance();
        c.skipSpaces();
    } else if (first == '?') {
        c.advance();
        return skipPast(c, "?>") ? std::optional(c) : std::nullopt;
    } else if (first == '!') {
        c.advance();
        if (c.startsWith("--")) {
            c.advance(2);
            if (c.startsWith("-->")) {
                c.advance(3);
                return c;
            }
            // A comment neither starts with ">" or "->" nor holds "--" before its end.
            if (c.startsWith(">") || c.startsWith("->") || !skipPast(c, "--"))
                return std::nullopt;
        } else if (c.startsWith("[CDATA[")) {
            c.advance(7);
            return skipPast(c, "]]>") ? std::optional(c) : std::nullopt;
        } else {
            qsizetype letters = 0;
            for (; !c.atEnd() && c.peek() >= 'A' && c.peek() <= 'Z'; ++letters)
                c.advance();
            if (letters == 0 || c.skipSpaces() == 0)
                return std::nullopt;
            return skipPast(c, ">") ? std::optional(c) : std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    if (c.atEnd() || c.peek() != '>')
        return std::nullopt;
    c.advance();
    return c;
}

std::optional<ParagraphCursor> InlineCount::pastAngle(ParagraphCursor c)
{
    c.advance();
    if (std::optional<ParagraphCursor> link = pastAutolink(c))
        return link;
    return pastTag(c);
}

// "(destination "title")" after a link's text, over line ends; `c` stands on the "(".
std::optional<ParagraphCursor> InlineCount::pastLinkTail(ParagraphCursor c)
{
    c.advance();
    c.skipSpaces();
    if (c.atEnd())
        return std::nullopt;
    if (c.peek() == '<') {
        for (c.advance();; c.advance()) {
            if (c.atEnd() || c.peek() == '\n' || c.peek() == '<')
                return std::nullopt;
            if (c.peek() == '>')
                break;
            if (c.peek() == '\\') {
                c.advance();
                if (c.atEnd())
                    return std::nullopt;
            }
        }
        c.advance();
    } else {
        int depth = 0;
        while (!c.atEnd() && !isSpaceChar(c.peek()) && !(c.peek() == ')' && depth == 0)) {
            const char x = c.peek();
            c.advance();
            if (x == '\\' && !c.atEnd() && isAsciiPunctuation(c.peek()))
                c.advance();
            else if (x == '(' && ++depth > 32)
                return std::nullopt;
            else if (x == ')')
                --depth;
        }
        if (c.atEnd() || depth != 0)
            return std::nullopt;
    }
    if (c.skipSpaces() > 0 && !c.atEnd()) {
        const char open = c.peek();
        const char close = open == '(' ? ')' : open;
        if (open == '"' || open == '\'' || open == '(') {
            ParagraphCursor title = c;
            title.advance();
            // A title in parentheses holds none unescaped.
            bool closed = skipPast(title, QByteArrayView(&close, 1), true);
            if (closed && open == '(') {
                ParagraphCursor inside = c;
                inside.advance();
                while (closed && inside.position() < title.position() - 1) {
                    const char x = inside.peek();
                    inside.advance();
                    if (x == '\\' && !inside.atEnd() && isAsciiPunctuation(inside.peek()))
                        inside.advance();
                    else if (x == '(')
                        closed = false;
                }
            }
            if (closed) {
                c = title;
                c.skipSpaces();
            }
        }
    }
    if (c.atEnd() || c.peek() != ')')
        return std::nullopt;
    c.advance();
    return c;
}

std::optional<InlineFold> InlineCount::fold()
{
    ParagraphCursor c(m_text, m_from, m_end, m_line, &m_steps);
    // What a search read in vain is read again by the next; past this much, the paragraph is cut
    // where it stands.
    const qsizetype stepBudget = 2 * (m_end - m_from) + (1 << 20);
    // The open brackets of links (false) and images (true); links below `activeFrom` are inside
    // a link that closed, and open none.
    std::vector<bool> brackets;
    size_t activeFrom = 0;
    qsizetype runs = 0;
    qsizetype ticks = 0;
    while (!c.atEnd()) {
        const char x = c.peek();
        if (x != '\n' && !startsInlineRun(x)) {
            c.advance();
            continue;
        }
        // Within the line's text, so that the line still starts as it did.
        if ((++runs > inlineRunLimit || m_steps > stepBudget) && !c.atLineStart()) {
            const char before = m_text[c.position() - 1];
            return InlineFold{c.position(), c.line(), ticks, before != ' ' && before != '\t'};
        }
        switch (x) {
        case '\\':
            c.advance();
            if (!c.atEnd() && (isAsciiPunctuation(c.peek()) || c.peek() == '\n'))
                c.advance();
            break;
        case '`': {
            const qsizetype length = runAt(m_text, c.position());
            ticks = std::max(ticks, length);
            const qsizetype opened = c.position() + length;
            const std::optional<qsizetype> closing = m_closers.after(opened, length);
            c.seek(closing ? *closing + length : opened);
            break;
        }
        case '<':
            if (std::optional<ParagraphCursor> past = pastAngle(c))
                c = *past;
            else
                c.advance();
            break;
        case '!':
            c.advance();
            if (!c.atEnd() && c.peek() == '[') {
                c.advance();
                brackets.push_back(true);
            }
            break;
        case '[':
            c.advance();
            brackets.push_back(false);
            break;
        case ']': {
            c.advance();
            if (brackets.empty())
                break;
            const bool image = brackets.back();
            const bool active = image || brackets.size() > activeFrom;
            brackets.pop_back();
            if (!active || c.atEnd() || c.peek() != '(')
                break;
            if (std::optional<ParagraphCursor> past = pastLinkTail(c)) {
                c = *past;
                if (!image)
                    activeFrom = brackets.size();
            }
            break;
        }
        default:
            c.advance();
            while (isDelimiter(x) && !c.atEnd() && c.peek() == x)
                c.advance();
            break;
        }
    }
    return std::nullopt;
}

// A table's delimiter row: pipes, dashes, colons and spaces only.
bool isDelimiterRow(QByteArrayView rest)
{
    return rest.contains('|') && rest.contains('-')
        && std::all_of(rest.begin(), rest.end(), [](char c) { return c == '|' || c == '-' || c == ':' || isSpace(c); });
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
        bool spaced = false;
    };
    std::vector<Fold> folds;
    std::vector<int> lines;
    const QByteArrayView note(text);
    char fence = 0;
    qsizetype fenceLength = 0;
    // Lines of indented code or HTML, up to the next blank line.
    bool skipping = false;
    // A table's rows, which are bounded by their cells and split before their spans are read.
    bool inTable = false;
    // Where the text of each list item that earlier lines opened starts, innermost last, for lines
    // outside quotes: a line there is code only when indented four spaces past its item's text.
    std::vector<qsizetype> items;
    int number = 0;
    for (qsizetype start = 0; start < text.size(); start = lineEnd(text, start) + 1) {
        ++number;
        const QByteArrayView line = lineAt(note, start);
        const LineStart at = lineStart(line);
        const QByteArrayView rest = line.sliced(at.content);
        if (fenceLength > 0) {
            opensOrClosesFence(rest, fence, fenceLength);
            continue;
        }
        if (rest.isEmpty()) {
            skipping = false;
            inTable = false;
            continue;
        }
        if (skipping || (inTable && (rest.contains('|') || !mayStartBlock(rest))))
            continue;
        inTable = false;
        while (at.quotes == 0 && !items.empty() && items.back() > at.content)
            items.pop_back();
        const qsizetype itemText = at.quotes == 0 && !items.empty() ? items.back() : 0;
        if (at.indent - itemText >= 4 || opensHtmlBlock(rest)) {
            skipping = true;
            continue;
        }
        // A list item's fence opens after its marker.
        const qsizetype marked = textStart(rest);
        if (marked > 0 && at.quotes == 0)
            items.push_back(at.content + marked + (marked == rest.size() ? 1 : 0));
        if (marked == rest.size() || opensOrClosesFence(rest.sliced(marked), fence, fenceLength) || isThematicBreak(rest)
            || isUnderline(rest))
            continue;
        // The paragraph's further lines; a heading is a line of its own.
        const bool heading = isAtxHeading(rest);
        qsizetype last = start;
        int lastNumber = number;
        while (!heading && lineEnd(text, last) + 1 < text.size()) {
            const qsizetype next = lineEnd(text, last) + 1;
            const QByteArrayView more = lineAt(note, next);
            // Indented as code, and not blank: it goes on, however deep its indentation.
            if (more.size() > 4 && more.first(4) == "    " && !isSpace(more.back())) {
                last = next;
                ++lastNumber;
                continue;
            }
            const LineStart moreAt = lineStart(more);
            const QByteArrayView moreRest = more.sliced(moreAt.content);
            if (moreRest.isEmpty() || (moreAt.indent < 4 && (moreAt.quotes > at.quotes || mayStartBlock(moreRest))))
                break;
            // A table's header row, which ends the paragraph above it.
            if (moreRest.contains('|') && lineEnd(text, next) + 1 < text.size()) {
                const QByteArrayView below = lineAt(note, lineEnd(text, next) + 1);
                if (isDelimiterRow(below.sliced(lineStart(below).content)))
                    break;
            }
            last = next;
            ++lastNumber;
        }
        const qsizetype end = last + lineAt(note, last).size();
        const qsizetype next = lineEnd(text, last) + 1;
        if (last == start && rest.contains('|') && next < text.size()) {
            const QByteArrayView below = lineAt(note, next);
            if (isDelimiterRow(below.sliced(lineStart(below).content))) {
                inTable = true;
                continue;
            }
        }
        qsizetype from = start + at.content + marked;
        while (heading && from < end && text[from] == '#')
            ++from;
        // Every run starts at one of these characters or a line end: a paragraph of fewer can hold
        // no more runs than the bound, and is not read again.
        const QByteArrayView paragraph = note.sliced(from, end - from);
        const qsizetype mostRuns = std::count_if(paragraph.begin(), paragraph.end(), [](char c) { return c == '\n' || startsInlineRun(c); });
        if (mostRuns <= inlineRunLimit) {
            start = last;
            number = lastNumber;
            continue;
        }
        if (const std::optional<InlineFold> fold = InlineCount(note, from, end, number).fold()) {
            folds.push_back({fold->at, end, fold->ticksBefore, fold->spaced});
            lines.push_back(fold->line);
        }
        start = last;
        number = lastNumber;
    }
    if (folds.empty())
        return lines;
    QByteArray bounded;
    qsizetype copied = 0;
    for (const Fold &span : folds) {
        const QByteArrayView inside = QByteArrayView(text).sliced(span.open, span.close - span.open);
        const QByteArray backticks(std::max(span.ticksBefore, longestRun(inside, '`')) + 1, '`');
        bounded += QByteArrayView(text).sliced(copied, span.open - copied);
        if (span.spaced)
            bounded += ' ';
        bounded += backticks;
        // A line end opens the span's text as a space would.
        if (!inside.startsWith('\n') && !inside.startsWith('\r'))
            bounded += ' ';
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
    // The wrapping runs to the end of its paragraph, outside any other inline, so it is the code span
    // that ends a paragraph holding a folded line. The lines of inlines are no help: without source
    // positions, cmark does not count the line ends inside code spans.
    if (cmark_node_get_type(node) != CMARK_NODE_CODE || cmark_node_next(node))
        return false;
    cmark_node *block = cmark_node_parent(node);
    const cmark_node_type type = block ? cmark_node_get_type(block) : CMARK_NODE_NONE;
    return (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING)
        && inlineFolded(cmark_node_get_start_line(block), cmark_node_get_end_line(block));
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
               const std::function<void(const QString &, Shown)> &visit)
{
    const Document document(markdown.toUtf8(), token);
    if (document.root())
        visitNodes(document, visit);
}

} // namespace markdownTree
