#include "agents/widgets/MessageText.h"

#include "core/ExternalUrl.h"
#include "knowledge/MarkdownTree.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cmark-gfm.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Put before every line that cmark reads: no line that starts with it can start a block (a heading,
// a list, a quote, a fence, a definition), so the text stays one paragraph of inline Markdown. As
// punctuation it lets emphasis open at the start of a line just as white space would.
constexpr QChar lineLead = QChar(0x00A1);

// The characters that inline Markdown starts with, and those that cmark reads otherwise than as
// typed; a line without any of them reads as itself.
bool mayHoldMarkup(QStringView line)
{
    return std::any_of(line.begin(), line.end(), [](QChar c) {
        switch (c.unicode()) {
        case u'\\':
        case u'`':
        case u'*':
        case u'_':
        case u'[':
        case u'<':
        case u'&':
        case u'\r':
        case u'\n':
        case 0:
            return true;
        default:
            return false;
        }
    });
}

// One line of what is read inline: a text with carriage returns holds several, each read as a
// continuation of the one before.
struct SourceLine
{
    QStringView body;
    // The spaces and tabs at the end, which cmark would drop: they are put back as typed.
    QStringView trailing;
    // The line end as typed; empty on the last line.
    QStringView end;
    // What cmark reads of the line, the lead included.
    QByteArray utf8;
};

// Reads one piece of a message as inline Markdown through cmark and turns its tree into spans over
// the characters it shows. A link that leads to no openable web address, and any image, shows as
// typed; raw HTML shows as its text.
class InlineReader
{
public:
    explicit InlineReader(QStringView text)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            qsizetype endLength = 0;
            if (i < text.size() && text[i] == u'\r')
                endLength = i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
            else if (i < text.size() && text[i] == u'\n')
                endLength = 1;
            else if (i < text.size())
                continue;
            SourceLine line;
            QStringView body = text.mid(start, i - start);
            qsizetype kept = body.size();
            while (kept > 0 && (body[kept - 1] == u' ' || body[kept - 1] == u'\t'))
                --kept;
            line.body = body.first(kept);
            line.trailing = body.sliced(kept);
            line.end = text.mid(i, endLength);
            line.utf8 = (QString(lineLead).append(line.body)).toUtf8();
            m_lines.push_back(std::move(line));
            i += endLength - 1;
            start = i + 1;
            if (endLength == 0)
                break;
        }
    }

    StyledText read()
    {
        QByteArray input;
        for (const SourceLine &line : m_lines)
            input += line.utf8 + '\n';
        const markdownTree::Document document(input, markdownTree::Syntax::commonMarkWithPositions);
        for (cmark_node *block = cmark_node_first_child(document.root()); block; block = cmark_node_next(block))
            visit(block);
        appendRaw(m_lines.back().trailing.toString());
        std::stable_sort(m_result.spans.begin(), m_result.spans.end(),
                         [](const TextSpan &a, const TextSpan &b) { return a.start < b.start; });
        return std::move(m_result);
    }

private:
    void visit(cmark_node *parent)
    {
        for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
            const qsizetype start = m_result.text.size();
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_INLINE:
                append(markdownTree::literal(node));
                break;
            case CMARK_NODE_CODE:
                append(markdownTree::literal(node));
                mark(TextSpan::Kind::code, start);
                break;
            case CMARK_NODE_EMPH:
                visit(node);
                mark(TextSpan::Kind::emphasis, start);
                break;
            case CMARK_NODE_STRONG:
                visit(node);
                mark(TextSpan::Kind::strong, start);
                break;
            case CMARK_NODE_LINK: {
                const QString target = QString::fromUtf8(cmark_node_get_url(node));
                if (!openableExternalUrl(target).isEmpty()) {
                    visit(node);
                    mark(TextSpan::Kind::link, start, target);
                } else {
                    showTyped(node);
                }
                break;
            }
            case CMARK_NODE_IMAGE:
                showTyped(node);
                break;
            case CMARK_NODE_SOFTBREAK:
                endLine(false);
                break;
            case CMARK_NODE_LINEBREAK:
                endLine(true);
                break;
            default:
                visit(node);
                break;
            }
        }
    }

    void append(QString text)
    {
        if (m_atLineStart && text.startsWith(lineLead))
            text.remove(0, 1);
        m_atLineStart = false;
        appendRaw(text);
    }

    void appendRaw(const QString &text) { m_result.text += text; }

    void mark(TextSpan::Kind kind, qsizetype start, const QString &target = {})
    {
        if (m_result.text.size() > start)
            m_result.spans.append(TextSpan{kind, start, m_result.text.size() - start, target});
    }

    // The node's characters as they were typed, when it stands on one line; else its text.
    void showTyped(cmark_node *node)
    {
        const int line = cmark_node_get_start_line(node) - 1;
        const int first = cmark_node_get_start_column(node) - 1;
        const int last = cmark_node_get_end_column(node);
        if (line >= 0 && size_t(line) < m_lines.size() && cmark_node_get_end_line(node) == line + 1 && first >= 0
            && last > first && last <= m_lines[size_t(line)].utf8.size()) {
            append(QString::fromUtf8(m_lines[size_t(line)].utf8.mid(first, last - first)));
            return;
        }
        visit(node);
    }

    // A line read as a continuation ends as it was typed: the trailing white space, a backslash
    // that cmark took for a hard break, and its line end.
    void endLine(bool hardBreak)
    {
        const SourceLine &line = m_lines[std::min(m_line, m_lines.size() - 1)];
        if (hardBreak)
            appendRaw(QStringLiteral("\\"));
        appendRaw(line.trailing.toString() + line.end.toString());
        ++m_line;
        m_atLineStart = true;
    }

    std::vector<SourceLine> m_lines;
    size_t m_line = 0;
    bool m_atLineStart = true;
    StyledText m_result;
};

// The tab and the space separators; line ends are not white space here.
bool isBlankCharacter(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedLine(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlankCharacter(line[start]))
        ++start;
    while (end > start && isBlankCharacter(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

std::optional<QStringView> headingText(QStringView line)
{
    static const QRegularExpression heading(QRegularExpression::anchoredPattern(QStringLiteral("#{1,6}\\s+(.*)")));
    if (line.contains(u'\r') || line.contains(u'\n'))
        return std::nullopt;
    const QRegularExpressionMatch match = heading.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.capturedView(1);
}

void appendPiece(StyledText &result, StyledText piece)
{
    const qsizetype offset = result.text.size();
    for (TextSpan &span : piece.spans) {
        span.start += offset;
        result.spans.append(span);
    }
    result.text += piece.text;
}

// An agent's text read so far, with the state at the start of its last line: a text that grows
// is read again from there, since only its last line can have changed.
struct Reading
{
    QString text;
    StyledText result;
    qsizetype lastLine = 0;
    qsizetype lastLineResult = 0;
    qsizetype lastLineSpans = 0;
    bool inCode = false;
    bool first = true;
    bool lastBlank = false;

    void continueWith(const QString &longer)
    {
        // Back to the start of the last line as it stood.
        result.text.truncate(lastLineResult);
        result.spans.resize(lastLineSpans);
        text = longer;
        qsizetype start = lastLine;
        for (;;) {
            // A line ends at a line feed of its own; a carriage return and a line feed together are
            // one character, so text with those line ends stays a single line.
            qsizetype end = start;
            while (end < text.size() && !(text[end] == u'\n' && !(end > 0 && text[end - 1] == u'\r')))
                ++end;
            const bool last = end == text.size();
            if (last) {
                lastLine = start;
                lastLineResult = result.text.size();
                lastLineSpans = result.spans.size();
            }
            const State before{inCode, first, lastBlank};
            readLine(QStringView(text).mid(start, end - start));
            if (last) {
                // What the last line changed is undone before it is read again.
                inCode = before.inCode;
                first = before.first;
                lastBlank = before.lastBlank;
                return;
            }
            start = end + 1;
        }
    }

private:
    struct State
    {
        bool inCode;
        bool first;
        bool lastBlank;
    };

    void readLine(QStringView line)
    {
        const QStringView trimmed = trimmedLine(line);
        if (trimmed.startsWith(u"```")) {
            inCode = !inCode;
            return;
        }
        if (lastBlank && trimmed.isEmpty() && !inCode)
            return;
        StyledText piece;
        if (inCode) {
            piece.text = line.toString();
        } else if (const std::optional<QStringView> heading = headingText(line)) {
            piece = MessageText::inlineText(*heading);
            piece.spans.prepend(TextSpan{TextSpan::Kind::bold, 0, piece.text.size(), {}});
        } else {
            piece = MessageText::inlineText(line);
        }
        if (!first)
            result.text += u'\n';
        appendPiece(result, std::move(piece));
        first = false;
        lastBlank = !inCode && trimmed.isEmpty();
    }
};

} // namespace

namespace MessageText {

StyledText inlineText(QStringView line)
{
    if (!mayHoldMarkup(line))
        return StyledText{line.toString(), {}};
    return InlineReader(line).read();
}

StyledText markdownText(const QString &text)
{
    // The texts read last, newest first: one per message that streams in at a time is enough.
    thread_local std::vector<Reading> readings;
    constexpr size_t kept = 8;
    auto known = std::find_if(readings.begin(), readings.end(),
                              [&](const Reading &reading) { return text.startsWith(reading.text); });
    Reading reading;
    if (known != readings.end()) {
        if (known->text.size() == text.size()) {
            std::rotate(readings.begin(), known, known + 1);
            return readings.front().result;
        }
        reading = std::move(*known);
        readings.erase(known);
    }
    reading.continueWith(text);
    StyledText result = reading.result;
    readings.insert(readings.begin(), std::move(reading));
    if (readings.size() > kept)
        readings.pop_back();
    return result;
}

StyledText actionText(const QString &text)
{
    StyledText result{text, {}};
    const qsizetype space = text.indexOf(u' ');
    if (space > 0)
        result.spans.append(TextSpan{TextSpan::Kind::bold, 0, space, {}});
    return result;
}

} // namespace MessageText
