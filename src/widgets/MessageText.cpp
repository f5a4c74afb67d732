/*
 * Converts message text with light Markdown into plain text plus a list of styled spans.
 * markdownText() works line by line, handling fences, headings and blank lines, and gives other
 * lines to an InlineReader. That reader first cuts a line into pieces, then pairs the emphasis
 * runs, and only then joins the pieces, because whether a `*` is markup depends on what follows
 * it. Span positions count from the start of their own piece or line and are shifted whenever text
 * is joined. Markup that does not work out stays visible as typed.
 */
#include "widgets/MessageText.h"

#include "core/ExternalUrl.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

#include <vector>

namespace {

// Both tests are needed: Unicode classes characters such as `+`, `<` and `~` as symbols, not
// punctuation.
bool isPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

// Characters outside the line count as white space, as at the start and end of a paragraph.
bool isSpaceAt(QStringView text, qsizetype index)
{
    return index < 0 || index >= text.size() || text[index].isSpace();
}

// Positions outside the line give false here, since isSpaceAt() already counts them as white
// space.
bool isPunctuationAt(QStringView text, qsizetype index)
{
    return index >= 0 && index < text.size() && isPunctuation(text[index]);
}

bool isEscapable(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

// One piece of a line as it is read: plain characters with spans of their own, or a run of `*` or
// `_` that may still open or close emphasis.
struct Piece
{
    QString text;
    QList<TextSpan> spans;
    bool delimiter = false;
    QChar marker;
    // What is left of the run. Each pair takes one or two characters, and assemble() prints the
    // rest.
    qsizetype count = 0;
    // The length as typed. The rule of three needs it after `count` has shrunk.
    qsizetype original = 0;
    bool canOpen = false;
    bool canClose = false;
    // Cleared when a pair closes around this run, which then can no longer serve as an opener.
    bool active = false;
};

// Indexes into m_pieces, made only after the last piece is in place.
struct Pair
{
    size_t opener;
    size_t closer;
    bool strong;
};

// Reads one line, once: read() fills the members and does not clear them. Only a view of the line
// is kept, so the text must outlive the reader.
class InlineReader
{
public:
    explicit InlineReader(QStringView line)
        : m_line(line)
    {
    }

    StyledText read()
    {
        qsizetype i = 0;
        while (i < m_line.size()) {
            const QChar c = m_line[i];
            // A backslash at the end of the line or before a character that cannot be escaped
            // falls through to the last branch and is shown.
            if (c == u'\\' && i + 1 < m_line.size() && isEscapable(m_line[i + 1])) {
                appendText(m_line[i + 1]);
                i += 2;
            } else if (c == u'`') {
                i = readCode(i);
            } else if (c == u'*' || c == u'_') {
                i = readDelimiters(i);
            } else if (c == u'[') {
                i = readLink(i);
            } else if (c == u'<') {
                i = readAutolink(i);
            } else {
                appendText(c);
                ++i;
            }
        }
        matchEmphasis();
        return assemble();
    }

private:
    void appendText(QStringView text)
    {
        // Plain text may join a piece that already has spans, because it is added at the end and
        // moves none of them. A delimiter run must stay a piece of its own.
        if (m_pieces.empty() || m_pieces.back().delimiter)
            m_pieces.push_back(Piece{});
        m_pieces.back().text += text;
    }
    void appendText(QChar c) { appendText(QStringView(&c, 1)); }

    // Needs a new piece because the spans count from the start of this text.
    void appendSpanned(StyledText styled)
    {
        Piece piece;
        piece.text = std::move(styled.text);
        piece.spans = std::move(styled.spans);
        m_pieces.push_back(std::move(piece));
    }

    static qsizetype runLength(QStringView text, qsizetype from, QChar c)
    {
        qsizetype end = from;
        while (end < text.size() && text[end] == c)
            ++end;
        return end - from;
    }

    // A run of n backticks opens a code span closed by the next run of exactly n; without one the
    // backticks are plain characters.
    qsizetype readCode(qsizetype from)
    {
        // With "``a`b``" the run of two skips the single backtick at index 3 and closes at index
        // 5, so the content is "a`b" and reading goes on at 7.
        const qsizetype ticks = runLength(m_line, from, u'`');
        qsizetype search = from + ticks;
        while (search < m_line.size()) {
            const qsizetype next = m_line.indexOf(u'`', search);
            if (next < 0)
                break;
            const qsizetype closing = runLength(m_line, next, u'`');
            if (closing == ticks) {
                QString content = m_line.mid(from + ticks, next - from - ticks).toString();
                // One space on each side lets a span start or end with a backtick.
                if (content.size() >= 2 && content.front() == u' ' && content.back() == u' '
                    && content.trimmed().size() > 0)
                    content = content.mid(1, content.size() - 2);
                StyledText code{content, {}};
                if (!content.isEmpty())
                    code.spans.append(TextSpan{TextSpan::Kind::code, 0, content.size(), {}});
                appendSpanned(std::move(code));
                return next + closing;
            }
            search = next + closing;
        }
        // The whole run is passed over, so its remaining backticks are not tried again as a
        // shorter opener.
        appendText(m_line.mid(from, ticks));
        return from + ticks;
    }

    qsizetype readDelimiters(qsizetype from)
    {
        const QChar c = m_line[from];
        const qsizetype count = runLength(m_line, from, c);
        const qsizetype before = from - 1;
        const qsizetype after = from + count;
        // A run can open when text follows it directly and can close when text comes directly
        // before it. Next to punctuation that holds only if the other side is white space or
        // punctuation: in `a*"b"` the run has a letter before and a quote after, so it cannot
        // open.
        const bool leftFlanking = !isSpaceAt(m_line, after)
            && (!isPunctuationAt(m_line, after) || isSpaceAt(m_line, before) || isPunctuationAt(m_line, before));
        const bool rightFlanking = !isSpaceAt(m_line, before)
            && (!isPunctuationAt(m_line, before) || isSpaceAt(m_line, after) || isPunctuationAt(m_line, after));
        Piece piece;
        piece.delimiter = true;
        piece.marker = c;
        piece.count = piece.original = count;
        piece.active = true;
        if (c == u'*') {
            piece.canOpen = leftFlanking;
            piece.canClose = rightFlanking;
        } else {
            // An underscore inside a word (snake_case) is no emphasis.
            piece.canOpen = leftFlanking && (!rightFlanking || isPunctuationAt(m_line, before));
            // In snake_case the run touches letters on both sides, so both flags stay false. In
            // "_a_" the first run can only open and the last only close.
            piece.canClose = rightFlanking && (!leftFlanking || isPunctuationAt(m_line, after));
        }
        // Stored even when it can neither open nor close; assemble() then prints it unchanged.
        m_pieces.push_back(std::move(piece));
        return after;
    }

    // The index just past the `]` that closes the `[` at `from`, skipping escapes and code spans;
    // -1 when there is none.
    qsizetype closingBracket(qsizetype from) const
    {
        // The bracket at `from` raises this to 1, and inner pairs cancel out: for "[a[b]c]" the
        // depth reaches 0 at index 6 and the result is 7.
        int depth = 0;
        for (qsizetype i = from; i < m_line.size(); ++i) {
            const QChar c = m_line[i];
            if (c == u'\\') {
                ++i;
            } else if (c == u'`') {
                const qsizetype ticks = runLength(m_line, i, u'`');
                const qsizetype close = m_line.indexOf(QString(ticks, u'`'), i + ticks);
                if (close >= 0)
                    i = close + ticks - 1;
                else
                    i += ticks - 1;
            } else if (c == u'[') {
                ++depth;
            } else if (c == u']') {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return -1;
    }

    // `[label](destination)` or `[label](destination "title")`. A target that is no openable web
    // address leaves the whole link as typed, so the reader sees where it would have gone.
    qsizetype readLink(qsizetype from)
    {
        const qsizetype labelEnd = closingBracket(from);
        // A parenthesis must follow directly. When the form fails, here or further down, only the
        // `[` becomes plain text, so markup in the rest is still read.
        if (labelEnd < 0 || labelEnd >= m_line.size() || m_line[labelEnd] != u'(') {
            appendText(u'[');
            return from + 1;
        }
        qsizetype i = labelEnd + 1;
        while (i < m_line.size() && m_line[i] == u' ')
            ++i;
        QString destination;
        // Angle brackets allow a destination with spaces or unbalanced parentheses.
        if (i < m_line.size() && m_line[i] == u'<') {
            const qsizetype close = m_line.indexOf(u'>', i + 1);
            if (close < 0) {
                appendText(u'[');
                return from + 1;
            }
            destination = m_line.mid(i + 1, close - i - 1).toString();
            i = close + 1;
        } else {
            // Balanced parentheses belong to the address. In "x(y))" the first `)` brings the
            // count from 1 to 0 and is kept; the second finds 0 and stops there, leaving `i` on
            // the one that ends the link.
            int parens = 0;
            const qsizetype start = i;
            while (i < m_line.size() && !m_line[i].isSpace() && m_line[i].category() != QChar::Other_Control) {
                if (m_line[i] == u'(')
                    ++parens;
                else if (m_line[i] == u')' && parens-- == 0)
                    break;
                ++i;
            }
            destination = m_line.mid(start, i - start).toString();
        }
        while (i < m_line.size() && m_line[i] == u' ')
            ++i;
        if (i < m_line.size() && (m_line[i] == u'"' || m_line[i] == u'\'')) {
            // The title ends at the next quote of the same kind. It is skipped and does not appear
            // in the result.
            const qsizetype close = m_line.indexOf(m_line[i], i + 1);
            if (close < 0) {
                appendText(u'[');
                return from + 1;
            }
            i = close + 1;
            while (i < m_line.size() && m_line[i] == u' ')
                ++i;
        }
        if (i >= m_line.size() || m_line[i] != u')') {
            appendText(u'[');
            return from + 1;
        }
        const qsizetype end = i + 1;
        // The source goes in as plain text, so markup within the label is not read either.
        if (openableExternalUrl(destination).isEmpty()) {
            appendText(m_line.mid(from, end - from));
            return end;
        }
        // `labelEnd` lies just past the `]`, so 2 is taken off to drop both brackets: for
        // "[ab](x)" it is 4 and the label has 2 characters. The label gets a reader of its own, so
        // its emphasis runs cannot pair with runs outside the link.
        StyledText label = InlineReader(m_line.mid(from + 1, labelEnd - from - 2)).read();
        // Put first so that the link comes before label spans that start at the same place. The
        // length is that of the label after its markup is gone.
        label.spans.prepend(TextSpan{TextSpan::Kind::link, 0, label.text.size(), destination});
        appendSpanned(std::move(label));
        return end;
    }

    // `<https://example.com>`: the address is its own label.
    qsizetype readAutolink(qsizetype from)
    {
        const qsizetype close = m_line.indexOf(u'>', from + 1);
        // Rules out both a missing `>`, where `close` is -1, and an empty "<>".
        if (close > from + 1) {
            const QString address = m_line.mid(from + 1, close - from - 1).toString();
            const bool plain = std::none_of(address.begin(), address.end(),
                                            [](QChar c) { return c.isSpace() || c == u'<'; });
            if (plain && !openableExternalUrl(address).isEmpty()) {
                appendSpanned(StyledText{address, {TextSpan{TextSpan::Kind::link, 0, address.size(), address}}});
                return close + 1;
            }
        }
        appendText(u'<');
        return from + 1;
    }

    // Pairs openers and closers as CommonMark does: each closer takes the nearest opener of its
    // marker, two characters from each side for strong emphasis when both have them.
    void matchEmphasis()
    {
        // Closers are taken from left to right. The number of pieces does not change here, so
        // references and indexes stay valid.
        for (size_t closer = 0; closer < m_pieces.size(); ++closer) {
            Piece &close = m_pieces[closer];
            if (!close.delimiter || !close.canClose)
                continue;
            while (close.count > 0) {
                // In "*a**b*" the middle run can both open and close, and 1 + 2 is divisible by 3,
                // so it pairs with neither neighbour. The last `*` passes over it to the first,
                // and "a**b" becomes emphasis.
                std::optional<size_t> found;
                for (size_t opener = closer; opener-- > 0;) {
                    const Piece &open = m_pieces[opener];
                    if (!open.delimiter || !open.active || !open.canOpen || open.count == 0 || open.marker != close.marker)
                        continue;
                    // The rule of three keeps "*a**b*" from pairing the wrong runs.
                    if ((open.canClose || close.canOpen) && (open.original + close.original) % 3 == 0
                        && !(open.original % 3 == 0 && close.original % 3 == 0))
                        continue;
                    found = opener;
                    break;
                }
                // The run may still open emphasis for a later closer, so it stays active.
                if (!found)
                    break;
                Piece &open = m_pieces[*found];
                // "***a***" goes round twice: strong takes two from each side, then emphasis takes
                // the last one, and both spans cover "a".
                const bool strong = open.count >= 2 && close.count >= 2;
                const qsizetype used = strong ? 2 : 1;
                open.count -= used;
                close.count -= used;
                m_pairs.push_back(Pair{*found, closer, strong});
                // Keeps pairs nested: in "*a _b* c_" the first underscore is switched off when the
                // asterisks pair, so the last one finds no opener and both underscores are shown.
                for (size_t between = *found + 1; between < closer; ++between)
                    m_pieces[between].active = false;
            }
        }
    }

    StyledText assemble() const
    {
        StyledText result;
        // Where each piece begins and ends in the joined text, counting the leftover delimiters.
        std::vector<qsizetype> starts(m_pieces.size());
        std::vector<qsizetype> ends(m_pieces.size());
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            const Piece &piece = m_pieces[i];
            starts[i] = result.text.size();
            if (piece.delimiter) {
                // What no pair used shows as typed.
                result.text += QString(piece.count, piece.marker);
            } else {
                for (TextSpan span : piece.spans) {
                    span.start += starts[i];
                    result.spans.append(span);
                }
                result.text += piece.text;
            }
            ends[i] = result.text.size();
        }
        for (const Pair &pair : m_pairs) {
            // From the end of the opener's leftovers to the start of the closer's, so unused
            // characters lie outside. "**a*" gives the text "*a" with a span from 1 to 2.
            const qsizetype start = ends[pair.opener];
            const qsizetype end = starts[pair.closer];
            if (end > start)
                result.spans.append(TextSpan{pair.strong ? TextSpan::Kind::strong : TextSpan::Kind::emphasis, start,
                                             end - start, {}});
        }
        // Orders the spans by start. The sort must be stable so that a link stays ahead of spans
        // in its label that start at the same place.
        std::stable_sort(result.spans.begin(), result.spans.end(),
                         [](const TextSpan &a, const TextSpan &b) { return a.start < b.start; });
        return result;
    }

    QStringView m_line;
    std::vector<Piece> m_pieces;
    std::vector<Pair> m_pairs;
};

// The tab and the space separators; line ends are not white space here.
bool isBlankCharacter(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedLine(QStringView line)
{
    // A line of nothing but blanks ends with both positions equal and gives an empty view.
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlankCharacter(line[start]))
        ++start;
    while (end > start && isBlankCharacter(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

// Lines end at a line feed of its own; a carriage return and a line feed together are one
// character, so text with those line ends stays a single line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && !(i > 0 && text[i - 1] == u'\r')) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // There is always at least one line, and a final line feed leaves an empty last one: "a\n"
    // gives "a" and "".
    lines.append(text.mid(start));
    return lines;
}

std::optional<QStringView> headingText(QStringView line)
{
    // The whole line must match, with white space after one to six `#`. "## Title" gives "Title";
    // "#Title" and seven `#` are ordinary text.
    static const QRegularExpression heading(QRegularExpression::anchoredPattern(QStringLiteral("#{1,6}\\s+(.*)")));
    // A line from splitLines() can still hold carriage return and line feed pairs, and such a
    // block is not taken for a heading.
    if (line.contains(u'\r') || line.contains(u'\n'))
        return std::nullopt;
    const QRegularExpressionMatch match = heading.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.capturedView(1);
}

void appendPiece(StyledText &result, StyledText piece)
{
    // Taken before the text is added, since the spans must move by the length of what was already
    // there.
    const qsizetype offset = result.text.size();
    for (TextSpan &span : piece.spans) {
        span.start += offset;
        result.spans.append(span);
    }
    result.text += piece.text;
}

} // namespace

namespace MessageText {

StyledText inlineText(QStringView line)
{
    return InlineReader(line).read();
}

StyledText markdownText(const QString &text)
{
    StyledText result;
    bool inCode = false;
    bool first = true;
    bool lastBlank = false;
    // Each line is read by itself, so emphasis, code spans and links do not reach across a line
    // end.
    for (const QStringView line : splitLines(text)) {
        const QStringView trimmed = trimmedLine(line);
        // The fence line is dropped with whatever follows the backticks. A fence that is never
        // closed makes the rest of the text code.
        if (trimmed.startsWith(u"```")) {
            inCode = !inCode;
            continue;
        }
        // Shortens a run of blank lines to one: "a\n\n\nb" becomes "a\n\nb". Blank lines in code
        // are kept.
        if (lastBlank && trimmed.isEmpty() && !inCode)
            continue;
        StyledText piece;
        if (inCode) {
            // Code keeps its indentation and its markup characters, and gets no spans.
            piece.text = line.toString();
        } else if (const std::optional<QStringView> heading = headingText(line)) {
            piece = inlineText(*heading);
            // Measured after the markup is read: "# *Hi*" leaves "Hi", so bold covers 2
            // characters. It goes first, ahead of the emphasis inside.
            piece.spans.prepend(TextSpan{TextSpan::Kind::bold, 0, piece.text.size(), {}});
        } else {
            piece = inlineText(line);
        }
        // The separator goes before each kept line except the first, so skipped lines leave no
        // gap.
        if (!first)
            result.text += u'\n';
        appendPiece(result, std::move(piece));
        first = false;
        // A line of code counts as not blank, so a blank line that follows the code is kept.
        lastBlank = !inCode && trimmed.isEmpty();
    }
    return result;
}

StyledText actionText(const QString &text)
{
    StyledText result{text, {}};
    const qsizetype space = text.indexOf(u' ');
    // Bold covers the first word only: "Read notes" gets a span of 4. Text with no space, or with
    // a space at the start, gets none. Markup is not read here.
    if (space > 0)
        result.spans.append(TextSpan{TextSpan::Kind::bold, 0, space, {}});
    return result;
}

} // namespace MessageText
