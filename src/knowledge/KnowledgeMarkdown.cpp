#include "knowledge/KnowledgeMarkdown.h"

#include "knowledge/MarkdownTree.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace {

using Block = KnowledgeMarkdown::Block;
using Paragraph = KnowledgeMarkdown::Paragraph;
using StyledText = KnowledgeMarkdown::StyledText;

// Raw HTML inside a paragraph keeps only its line breaks: a comment, a <br> (counted) or any other tag.
const QRegularExpression &htmlPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(<!--[\s\S]*?-->|(<br\s*/?>)|<(?:"[^"]*"|'[^']*'|[^'">])*>)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

int lineBreaksIn(const QString &html)
{
    int count = 0;
    auto matches = htmlPattern().globalMatch(html);
    while (matches.hasNext()) {
        if (matches.next().capturedStart(1) >= 0)
            ++count;
    }
    return count;
}

// cmark's table extension takes time in the square of a row's cells and about a kilobyte a cell:
// a table past either bound is shown as text from the row where it passes it.
constexpr qsizetype tableColumnLimit = 500;
constexpr qsizetype tableCellBudget = 50'000;

// A stretch of the note: Markdown to parse, or the rows of a table too large to lay out, as written.
struct Piece {
    QString markdown;
    QString rows;
    // The rows are the whole table, its header included.
    bool wholeTable = false;
};

// The line at `start`, without its line feed.
QStringView lineAt(const QString &text, qsizetype start)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    return QStringView(text).mid(start, (end < 0 ? text.size() : end) - start);
}

qsizetype nextLine(const QString &text, qsizetype start)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    return end < 0 ? text.size() : end + 1;
}

// The start of the line after `line`, which starts at `start`, without looking for its end again.
qsizetype lineAfter(const QString &text, qsizetype start, QStringView line)
{
    return std::min(start + line.size() + 1, text.size());
}

// The line without the quote markers and indentation of the blocks that hold it.
QStringView withoutContainers(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t' || line[at] == u'>'))
        ++at;
    return line.mid(at);
}

bool isBlankCharacter(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r';
}

// Only spaces and tabs. Every scan of the note asks this of each line, and a line of text mostly
// ends in a character that is none, however deep its indentation.
bool isBlank(QStringView line)
{
    return line.isEmpty() || (isBlankCharacter(line.back()) && std::ranges::all_of(line, isBlankCharacter));
}

// A line that stands at the top of the note: no quote, no list item, no indented code.
bool isTopLevel(QStringView line)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ')
        ++spaces;
    if (spaces > 3 || spaces == line.size())
        return spaces <= 3;
    const QChar first = line[spaces];
    const bool markerFollowsSpace = spaces + 1 == line.size() || line[spaces + 1] == u' ' || line[spaces + 1] == u'\t';
    if (first == u'>' || first == u'\t' || ((first == u'-' || first == u'*' || first == u'+') && markerFollowsSpace))
        return false;
    qsizetype digits = spaces;
    while (digits < line.size() && line[digits].isDigit())
        ++digits;
    return digits == spaces || digits == line.size() || (line[digits] != u'.' && line[digits] != u')');
}

// The number of columns of a table's delimiter row ("| --- | :-: |"), or 0 when the line is none.
qsizetype delimiterColumns(QStringView line)
{
    QStringView row = withoutContainers(line).trimmed();
    if (!row.contains(u'|'))
        return 0;
    if (row.startsWith(u'|'))
        row = row.mid(1);
    if (row.endsWith(u'|'))
        row = row.chopped(1);
    qsizetype columns = 0;
    for (QStringView cell : row.tokenize(u'|')) {
        cell = cell.trimmed();
        if (cell.startsWith(u':'))
            cell = cell.mid(1);
        if (cell.endsWith(u':'))
            cell = cell.chopped(1);
        if (cell.isEmpty() || std::ranges::any_of(cell, [](QChar c) { return c != u'-'; }))
            return 0;
        ++columns;
    }
    return columns;
}

bool opensOrClosesFence(QStringView line, QChar &fence, qsizetype &fenceLength)
{
    qsizetype indentation = 0;
    while (indentation < line.size() && indentation < 4 && line[indentation] == u' ')
        ++indentation;
    if (indentation > 3 || indentation == line.size() || (line[indentation] != u'`' && line[indentation] != u'~'))
        return false;
    const QStringView text = line.trimmed();
    for (const QChar mark : {QLatin1Char('`'), QLatin1Char('~')}) {
        qsizetype length = 0;
        while (length < text.size() && text[length] == mark)
            ++length;
        if (length < 3)
            continue;
        if (fenceLength == 0) {
            fence = mark;
            fenceLength = length;
            return true;
        }
        if (mark == fence && length >= fenceLength && length == text.size()) {
            fenceLength = 0;
            return true;
        }
    }
    return false;
}

// The note cut around its tables too large to parse as tables. A top-level table keeps as a table
// the rows within the budget, and its other rows follow as text; a table inside a quote or a list
// has its delimiter row escaped, so that its rows read as a paragraph.
QList<Piece> boundTables(const QString &text)
{
    QList<Piece> pieces;
    QString current;
    qsizetype copied = 0;
    QChar fence;
    qsizetype fenceLength = 0;
    qsizetype previous = -1;
    for (qsizetype start = 0; start < text.size();) {
        const QStringView line = lineAt(text, start);
        if (opensOrClosesFence(line, fence, fenceLength) || fenceLength > 0) {
            previous = start;
            start = lineAfter(text, start, line);
            continue;
        }
        const qsizetype columns = line.contains(u'|') && previous >= 0 && !isBlank(lineAt(text, previous)) ? delimiterColumns(line) : 0;
        if (columns == 0) {
            previous = start;
            start = lineAfter(text, start, line);
            continue;
        }
        // The table's rows run to the first blank line.
        qsizetype end = nextLine(text, start);
        qsizetype rows = 0;
        qsizetype keptEnd = end;
        const qsizetype keptRows = tableCellBudget / columns - 1;
        while (end < text.size() && !isBlank(withoutContainers(lineAt(text, end)))) {
            end = nextLine(text, end);
            if (++rows == keptRows)
                keptEnd = end;
        }
        if (columns <= tableColumnLimit && (rows + 1) * columns <= tableCellBudget) {
            previous = start;
            start = end;
            continue;
        }
        const qsizetype header = previous;
        if (isTopLevel(lineAt(text, header)) && isTopLevel(line)) {
            const bool whole = columns > tableColumnLimit || keptRows <= 0;
            const qsizetype cut = whole ? header : keptEnd;
            current += QStringView(text).mid(copied, cut - copied);
            pieces.append({std::move(current), text.mid(cut, end - cut), whole});
            current.clear();
        } else {
            const qsizetype dash = start + line.indexOf(u'-');
            current += QStringView(text).mid(copied, dash - copied);
            current += QLatin1Char('\\');
            current += QStringView(text).mid(dash, end - dash);
        }
        copied = end;
        previous = -1;
        start = end;
    }
    // A note without such tables is one piece, the note's own text shared.
    if (copied == 0)
        current = text;
    else
        current += QStringView(text).mid(copied);
    pieces.append({std::move(current), {}, false});
    return pieces;
}

// The model holds a block with its text for every block, and the view as much again: past this many,
// the rest of the note follows as written.
constexpr qsizetype blockLimit = 50'000;

bool startsItemOrHeading(QStringView content)
{
    if (content.startsWith(u'#'))
        return true;
    qsizetype marker = 0;
    while (marker < content.size() && marker < 9 && content[marker].isDigit())
        ++marker;
    const bool bullet = marker == 0 && !content.isEmpty() && (content[0] == u'-' || content[0] == u'+' || content[0] == u'*');
    const bool ordinal = marker > 0 && marker < content.size() && (content[marker] == u'.' || content[marker] == u')');
    if (!bullet && !ordinal)
        return false;
    const qsizetype after = bullet ? 1 : marker + 1;
    return after == content.size() || content[after] == u' ' || content[after] == u'\t';
}

// Where the note passes `blockLimit` blocks, counted before the parse as the lines that start one
// and the rows of tables: the first line at the left edge from there on, outside fences; else the
// note's end.
qsizetype blockLimitEnd(const QString &text)
{
    QChar fence;
    qsizetype fenceLength = 0;
    qsizetype blocks = 0;
    bool afterBlank = true;
    for (qsizetype start = 0, next = 0; start < text.size(); start = next) {
        const QStringView line = lineAt(text, start);
        next = lineAfter(text, start, line);
        const bool inFence = fenceLength > 0;
        if (!inFence && blocks >= blockLimit && !isBlank(line) && !line[0].isSpace())
            return start;
        if (opensOrClosesFence(line, fence, fenceLength) || inFence) {
            blocks += inFence ? 0 : 1;
            afterBlank = false;
            continue;
        }
        if (isBlank(line)) {
            afterBlank = true;
            continue;
        }
        // A table's row costs what a block does, a paragraph a cell.
        if (afterBlank || startsItemOrHeading(withoutContainers(line)) || line.contains(u'|'))
            ++blocks;
        afterBlank = false;
    }
    return text.size();
}

// cmark holds the tree of all it has read until the parse ends, a node or more for every block and
// inline run: a long note is parsed a stretch of about this many characters at a time, and each
// stretch's tree is freed once its blocks are built.
constexpr qsizetype stretchLength = 64 * 1024;
// Link reference definitions go before every stretch, since a link may use one defined anywhere,
// unless they are too long to repeat.
constexpr qsizetype definitionsLimit = 16 * 1024;

// Raw HTML that opens a block running to its end marker, over blank lines: the marker, or nothing.
QLatin1String htmlBlockEnd(QStringView line)
{
    static constexpr std::pair<const char *, const char *> blocks[] = {
        {"<!--", "-->"}, {"<?", "?>"}, {"<![CDATA[", "]]>"}, {"<!", ">"},
        {"<script", "</script>"}, {"<pre", "</pre>"}, {"<style", "</style>"}, {"<textarea", "</textarea>"},
    };
    line = line.trimmed();
    for (const auto &[open, end] : blocks) {
        if (line.startsWith(QLatin1String(open), Qt::CaseInsensitive))
            return QLatin1String(end);
    }
    return {};
}

// A link reference definition's first line: "[label]: destination".
bool isDefinition(QStringView line)
{
    line = line.trimmed();
    const qsizetype close = line.indexOf(u"]:");
    return line.startsWith(u'[') && close > 1 && !line.mid(1, close - 1).contains(u'[');
}

// Where a note can be cut into stretches that parse as the whole does: before a line at the left
// edge that starts a block at the top of the note after a blank line, or starts a heading, outside
// fences and blocks of HTML. Every block above such a line has ended.
struct Stretches {
    QList<qsizetype> cuts;
    QString definitions;
};

Stretches stretchesOf(const QString &text)
{
    Stretches stretches;
    if (text.size() <= stretchLength)
        return stretches;
    QChar fence;
    qsizetype fenceLength = 0;
    QLatin1String htmlEnd;
    bool afterBlank = true;
    bool afterDefinition = false;
    bool inHtml = false;
    qsizetype from = 0;
    for (qsizetype start = 0, next = 0; start < text.size(); start = next) {
        const QStringView line = lineAt(text, start);
        next = lineAfter(text, start, line);
        if (!htmlEnd.isEmpty()) {
            if (line.contains(htmlEnd, Qt::CaseInsensitive))
                htmlEnd = {};
            afterBlank = false;
            continue;
        }
        if (opensOrClosesFence(line, fence, fenceLength) || fenceLength > 0) {
            afterBlank = false;
            continue;
        }
        if (isBlank(line)) {
            afterBlank = true;
            afterDefinition = false;
            inHtml = false;
            continue;
        }
        const bool edge = !line[0].isSpace() && isTopLevel(line);
        // A heading ends the block above it, unless that is HTML, which runs to a blank line.
        if (edge && (afterBlank || (line.startsWith(u'#') && !inHtml)) && start - from >= stretchLength) {
            stretches.cuts.append(start);
            from = start;
        }
        afterDefinition = (afterBlank || afterDefinition) && isDefinition(line);
        if (afterDefinition) {
            stretches.definitions += line;
            stretches.definitions += QLatin1Char('\n');
        }
        if (afterBlank && line.trimmed().startsWith(u'<'))
            inHtml = true;
        if (edge) {
            htmlEnd = htmlBlockEnd(line);
            if (!htmlEnd.isEmpty() && line.mid(1).contains(htmlEnd, Qt::CaseInsensitive))
                htmlEnd = {};
        }
        afterBlank = false;
    }
    // Too many to repeat: the note is read whole.
    if (stretches.definitions.size() > definitionsLimit)
        stretches.cuts.clear();
    return stretches;
}

bool readEachStretch(const QString &text, const std::function<bool(const QString &)> &read)
{
    const Stretches stretches = stretchesOf(text);
    if (stretches.cuts.isEmpty())
        return read(text);
    for (qsizetype from = 0, cut = 0; from < text.size(); ++cut) {
        const qsizetype to = cut < stretches.cuts.size() ? stretches.cuts[cut] : text.size();
        if (!read(stretches.definitions + QLatin1Char('\n') + text.mid(from, to - from)))
            return false;
        from = to;
    }
    return true;
}

// The list item whose first block carries its marker.
struct ListItem {
    QString marker;
    bool given = false;
};

// What holds at one open node of the walk: the lists and quotes around it, the list item whose
// marker is still to be given, and the inline styles and link that its text takes.
struct Context {
    int lists = 0;
    int quoteDepth = 0;
    ListItem *item = nullptr;
    // The paragraph that inline text goes to; none outside paragraphs, headings and table cells.
    Paragraph *paragraph = nullptr;
    unsigned styles = KnowledgeMarkdown::plainStyle;
    QString link;
    // An image collects its description here, and appends it as one segment when it closes.
    std::shared_ptr<Paragraph> description;
    // A list's next item's ordinal and kind.
    int ordinal = 0;
    bool ordered = false;
    // A table's next row to fill, and its next cell.
    KnowledgeMarkdown::Table *table = nullptr;
    KnowledgeMarkdown::Table::Row *row = nullptr;
    qsizetype cell = 0;
};

// Builds the blocks in one walk over the tree with cmark's iterator, keeping the open nodes on a
// list of its own: a note of 100,000 nested quotes is as deep as the tree, and the pool thread's
// stack would not hold a call a level.
class Builder
{
public:
    explicit Builder(const CancellationToken &token)
        : m_token(token)
    {
    }

    bool build(const markdownTree::Document &tree);
    // A table's rows that are too many to lay out: a sentence, then the rows as written.
    void addRowsAsText(const Piece &piece);
    // The rest of a note of too many blocks to lay out, the same way.
    void addRestAsText(const QString &rest);
    KnowledgeMarkdown take() { return std::move(m_document); }

private:
    Block &newBlock(Block::Kind kind, const Context &context);
    // Whether the node's children are walked, with `inner` as their context; `context` is the
    // parent's, which counts the items of a list and the cells of a table row.
    bool enter(cmark_node *node, Context &context, Context &inner);
    void addText(const Context &context, const QString &text, unsigned styles);
    void startTable(cmark_node *node, const Context &context, Context &inner);
    // Ends what `closing` built in the node, into the context around it.
    void leave(cmark_node *node, const Context &closing, const Context &outer);

    const CancellationToken &m_token;
    const markdownTree::Document *m_tree = nullptr;
    KnowledgeMarkdown m_document;
    // Lists own their items' markers while they are open; a deque keeps the items where they are.
    std::deque<ListItem> m_items;
    int m_rows = 0;
};

Block &Builder::newBlock(Block::Kind kind, const Context &context)
{
    Block block;
    block.id = int(m_document.blocks.size());
    block.kind = kind;
    block.indent = std::max(context.lists - 1, 0);
    block.quoteDepth = context.quoteDepth;
    if (context.item && !context.item->given) {
        context.item->given = true;
        block.marker = context.item->marker;
    }
    m_document.blocks.append(std::move(block));
    return m_document.blocks.last();
}

void Builder::addText(const Context &context, const QString &text, unsigned styles)
{
    if (!context.paragraph)
        return;
    // Straight onto the text it continues: a paragraph may be made of a million such pieces.
    QList<KnowledgeMarkdown::Segment> &segments = context.paragraph->segments;
    if (segments.isEmpty() || segments.last().image)
        segments.append(KnowledgeMarkdown::Segment());
    segments.last().text.append(text, styles, context.link);
}

bool Builder::build(const markdownTree::Document &tree)
{
    m_tree = &tree;
    cmark_node *root = tree.root();
    // The context of every node entered and not yet left, the document's own first.
    std::vector<Context> open;
    open.emplace_back();
    cmark_iter *iterator = cmark_iter_new(root);
    const auto freeIterator = qScopeGuard([iterator] { cmark_iter_free(iterator); });
    cmark_event_type event;
    while ((event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE) {
        if (m_token.isCancelled())
            return false;
        cmark_node *node = cmark_iter_get_node(iterator);
        if (event == CMARK_EVENT_EXIT) {
            const Context closing = std::move(open.back());
            open.pop_back();
            leave(node, closing, open.back());
            continue;
        }
        Context inner = open.back();
        // A node whose children are not walked is stepped over with its exit; a leaf has none.
        if (enter(node, open.back(), inner))
            open.push_back(std::move(inner));
        else
            cmark_iter_reset(iterator, node, CMARK_EVENT_EXIT);
    }
    return true;
}

void Builder::addRowsAsText(const Piece &piece)
{
    StyledText sentence;
    sentence.append(piece.wholeTable ? QStringLiteral("This table is too large to lay out. Its rows follow as text.")
                                     : QStringLiteral("The rest of this table is too large to lay out. Its other rows "
                                                      "follow as text."));
    newBlock(Block::Kind::paragraph, {}).content.appendSegment(sentence);
    StyledText rows;
    rows.append(piece.rows.endsWith(QLatin1Char('\n')) ? piece.rows.chopped(1) : piece.rows);
    newBlock(Block::Kind::code, {}).content.appendSegment(rows);
}

void Builder::addRestAsText(const QString &rest)
{
    StyledText sentence;
    sentence.append(QStringLiteral("This note holds more blocks than can be laid out. The rest of it follows as text."));
    newBlock(Block::Kind::paragraph, {}).content.appendSegment(sentence);
    StyledText text;
    text.append(rest.endsWith(QLatin1Char('\n')) ? rest.chopped(1) : rest);
    newBlock(Block::Kind::code, {}).content.appendSegment(text);
}

bool Builder::enter(cmark_node *node, Context &context, Context &inner)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_BLOCK_QUOTE:
        ++inner.quoteDepth;
        return true;
    case CMARK_NODE_LIST:
        ++inner.lists;
        inner.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        inner.ordinal = cmark_node_get_list_start(node);
        return true;
    case CMARK_NODE_ITEM: {
        // The list's own context counts its items; the item's children see the marker.
        m_items.push_back({context.ordered ? QStringLiteral("%1.").arg(context.ordinal++) : QStringLiteral("\u2022")});
        inner.item = &m_items.back();
        return true;
    }
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING: {
        const bool heading = cmark_node_get_type(node) == CMARK_NODE_HEADING;
        if (m_tree->folded(cmark_node_get_start_line(node), cmark_node_get_end_line(node))) {
            StyledText sentence;
            sentence.append(QStringLiteral("What follows is nested more than %1 levels deep. Its deeper levels are "
                                           "shown as text.")
                                .arg(markdownTree::nestingLimit));
            newBlock(Block::Kind::paragraph, context).content.appendSegment(sentence);
        }
        if (m_tree->inlineFolded(cmark_node_get_start_line(node), cmark_node_get_end_line(node))) {
            StyledText sentence;
            sentence.append(QStringLiteral("What follows holds more styles, links and line breaks than can be laid "
                                           "out. Its rest is shown as written."));
            newBlock(Block::Kind::paragraph, context).content.appendSegment(sentence);
        }
        Block &block = newBlock(heading ? Block::Kind::heading : Block::Kind::paragraph, context);
        if (heading)
            block.level = cmark_node_get_heading_level(node);
        inner.paragraph = &block.content;
        inner.styles = KnowledgeMarkdown::plainStyle;
        inner.link.clear();
        return true;
    }
    case CMARK_NODE_CODE_BLOCK: {
        Block &block = newBlock(Block::Kind::code, context);
        const QString info = QString::fromUtf8(cmark_node_get_fence_info(node)).trimmed();
        if (!info.isEmpty())
            block.language = info;
        QString code = markdownTree::literal(node);
        if (code.endsWith(QLatin1Char('\n')))
            code.chop(1);
        StyledText text;
        text.append(code);
        block.content.appendSegment(text);
        return false;
    }
    case CMARK_NODE_THEMATIC_BREAK:
        newBlock(Block::Kind::rule, context);
        return false;
    case CMARK_NODE_HTML_BLOCK:
        return false;
    case CMARK_NODE_TEXT:
        addText(context, markdownTree::literal(node), context.styles);
        return false;
    case CMARK_NODE_SOFTBREAK:
        addText(context, QStringLiteral(" "), context.styles);
        return false;
    case CMARK_NODE_LINEBREAK:
        addText(context, QStringLiteral("\n"), context.styles);
        return false;
    case CMARK_NODE_CODE:
        if (m_tree->isFoldedText(node))
            addText(context, markdownTree::literal(node), context.styles);
        else
            addText(context, markdownTree::literal(node), context.styles | KnowledgeMarkdown::code);
        return false;
    case CMARK_NODE_HTML_INLINE:
        if (const int breaks = lineBreaksIn(markdownTree::literal(node)); breaks > 0 && context.paragraph) {
            StyledText text;
            text.append(QString(breaks, QLatin1Char('\n')));
            context.paragraph->appendSegment(text);
        }
        return false;
    case CMARK_NODE_EMPH:
        inner.styles |= KnowledgeMarkdown::emphasis;
        return true;
    case CMARK_NODE_STRONG:
        inner.styles |= KnowledgeMarkdown::strong;
        return true;
    case CMARK_NODE_LINK:
        inner.link = QString::fromUtf8(cmark_node_get_url(node));
        return true;
    case CMARK_NODE_IMAGE:
        inner.description = std::make_shared<Paragraph>();
        inner.paragraph = inner.description.get();
        return true;
    default:
        break;
    }
    const QString type = markdownTree::typeName(node);
    if (type == QLatin1String("table")) {
        startTable(node, context, inner);
    } else if (type == QLatin1String("table_row") || type == QLatin1String("table_header")) {
        if (!context.table)
            return false;
        KnowledgeMarkdown::Table::Row row;
        row.id = m_rows++;
        row.header = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
        row.cells.resize(context.table->columns.size());
        context.table->rows.append(std::move(row));
        inner.row = &context.table->rows.last();
        inner.cell = 0;
    } else if (type == QLatin1String("table_cell")) {
        // A cell past the table's columns is dropped.
        const qsizetype column = context.cell++;
        inner.paragraph = context.row && column < context.row->cells.size() ? &context.row->cells[column] : nullptr;
        inner.styles = KnowledgeMarkdown::plainStyle;
        inner.link.clear();
    } else if (type == QLatin1String("strikethrough")) {
        inner.styles |= KnowledgeMarkdown::strikethrough;
    } else {
        // A kind this model does not know: its text counts, and a leaf of it is passed over.
        return cmark_node_first_child(node) != nullptr;
    }
    return true;
}

void Builder::startTable(cmark_node *node, const Context &context, Context &inner)
{
    Block &block = newBlock(Block::Kind::table, context);
    KnowledgeMarkdown::Table table;
    const int columns = cmark_gfm_extensions_get_table_columns(node);
    const uint8_t *alignments = cmark_gfm_extensions_get_table_alignments(node);
    for (int i = 0; i < columns; ++i) {
        const char alignment = alignments ? char(alignments[i]) : 0;
        table.columns.append(alignment == 'c'   ? KnowledgeMarkdown::Table::Alignment::center
                                 : alignment == 'r' ? KnowledgeMarkdown::Table::Alignment::right
                                                    : KnowledgeMarkdown::Table::Alignment::left);
    }
    block.table = std::move(table);
    inner.table = &*block.table;
    inner.paragraph = nullptr;
}

void Builder::leave(cmark_node *node, const Context &closing, const Context &outer)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_ITEM:
        m_items.pop_back();
        break;
    case CMARK_NODE_IMAGE:
        if (outer.paragraph) {
            StyledText text;
            text.append(closing.description->plainText(), outer.styles, outer.link);
            outer.paragraph->appendSegment(text, QUrl(QString::fromUtf8(cmark_node_get_url(node))), outer.link);
        }
        break;
    default:
        break;
    }
}

void removeFirstCharacters(StyledText &text, qsizetype count)
{
    text.text.remove(0, count);
    QList<KnowledgeMarkdown::Span> spans;
    for (KnowledgeMarkdown::Span span : std::as_const(text.spans)) {
        const qsizetype end = span.start + span.length - count;
        span.start = std::max<qsizetype>(span.start - count, 0);
        span.length = end - span.start;
        if (span.length > 0)
            spans.append(span);
    }
    text.spans = std::move(spans);
}

void closingPass(KnowledgeMarkdown &document)
{
    QSet<QString> used;
    // The next number to try after each slug: a note of a million headings alike numbers them in one pass.
    QHash<QString, int> nextNumber;
    for (Block &block : document.blocks) {
        if (block.kind == Block::Kind::heading) {
            const QString base = KnowledgeMarkdown::slug(block.content.plainText());
            QString anchor = base;
            int &n = nextNumber[base];
            while (used.contains(anchor))
                anchor = base + QLatin1Char('-') + QString::number(++n);
            used.insert(anchor);
            block.anchor = anchor;
        }
        if (!block.marker || block.content.segments.isEmpty())
            continue;
        StyledText &first = block.content.segments.first().text;
        if (first.text.startsWith(QStringLiteral("[ ] "))) {
            removeFirstCharacters(first, 4);
            block.marker = QStringLiteral("\u2610");
        } else if (first.text.left(4).toLower() == QLatin1String("[x] ")) {
            removeFirstCharacters(first, 4);
            block.marker = QStringLiteral("\u2611");
        }
    }
}

} // namespace

void KnowledgeMarkdown::StyledText::append(const QString &more, unsigned styles, const QString &link)
{
    if (more.isEmpty())
        return;
    if (!spans.isEmpty() && spans.last().styles == styles && spans.last().link == link)
        spans.last().length += more.size();
    else
        spans.append({text.size(), more.size(), styles, link});
    text += more;
}

KnowledgeMarkdown::StyledText KnowledgeMarkdown::StyledText::mid(qsizetype from, qsizetype to) const
{
    StyledText part;
    part.text = text.mid(from, to - from);
    for (auto span = spanAt(from); span != spans.end() && span->start < to; ++span) {
        const qsizetype start = std::max(span->start, from);
        const qsizetype end = std::min(span->start + span->length, to);
        part.spans.append({start - from, end - start, span->styles, span->link});
    }
    return part;
}

QList<KnowledgeMarkdown::Span>::const_iterator KnowledgeMarkdown::StyledText::spanAt(qsizetype position) const
{
    return std::upper_bound(spans.begin(), spans.end(), position,
                            [](qsizetype at, const Span &span) { return at < span.start + span.length; });
}

QString KnowledgeMarkdown::Paragraph::plainText() const
{
    QString text;
    for (const Segment &segment : segments)
        text += segment.text.text;
    return text;
}

void KnowledgeMarkdown::Paragraph::appendSegment(const StyledText &text, std::optional<QUrl> image, QString link)
{
    if (!image && !segments.isEmpty() && !segments.last().image) {
        StyledText &last = segments.last().text;
        for (const Span &span : text.spans)
            last.append(text.text.mid(span.start, span.length), span.styles, span.link);
        return;
    }
    segments.append({text, std::move(image), std::move(link)});
}

namespace {

// glibc's thresholds follow the largest block freed: once a note's text of some megabytes goes,
// blocks as big come from the arenas, and each arena keeps up to twice that free at its top, which
// a trim gives back only in the main thread's arena. Fixed ones keep a big block in a mapping of
// its own, returned as it is freed, and a worker's arena short; at a few megabytes, since a layout
// that takes a megabyte a frame would map and fault it afresh every frame below that.
void keepArenasShort()
{
#ifdef __GLIBC__
    constexpr int threshold = 4 << 20;
    [[maybe_unused]] static const bool fixed = (mallopt(M_MMAP_THRESHOLD, threshold), mallopt(M_TRIM_THRESHOLD, threshold), true);
#endif
}

} // namespace

std::optional<KnowledgeMarkdown> KnowledgeMarkdown::parse(const QString &markdown, const CancellationToken &token)
{
    keepArenasShort();
    if (token.isCancelled())
        return std::nullopt;
    Builder builder(token);
    const qsizetype kept = blockLimitEnd(markdown);
    for (const Piece &piece : boundTables(kept < markdown.size() ? markdown.left(kept) : markdown)) {
        const bool built = readEachStretch(piece.markdown, [&](const QString &stretch) {
            const markdownTree::Document tree(stretch.toUtf8(), &token);
            return tree.root() && builder.build(tree);
        });
        if (!built)
            return std::nullopt;
        if (!piece.rows.isEmpty())
            builder.addRowsAsText(piece);
    }
    if (kept < markdown.size())
        builder.addRestAsText(markdown.mid(kept));
    if (token.isCancelled())
        return std::nullopt;
    KnowledgeMarkdown document = builder.take();
    closingPass(document);
    if (markdown.size() > releaseFrom)
        releaseFreedMemory();
    return document;
}

bool KnowledgeMarkdown::readStretches(const QString &markdown, const std::function<bool(const QString &)> &read,
                                      const std::function<void(const QString &)> &restAsWritten)
{
    const qsizetype kept = blockLimitEnd(markdown);
    if (kept == markdown.size())
        return readEachStretch(markdown, read);
    if (!readEachStretch(markdown.left(kept), read))
        return false;
    restAsWritten(markdown.mid(kept));
    return true;
}

void KnowledgeMarkdown::releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {

// The opening fence of a fenced code block, at any indentation: a list item's code may stand deeper
// than a top-level fence, and a blank line inside it does not end it. Backticks may not recur in
// the info string after them.
std::optional<std::pair<QChar, qsizetype>> openingFence(QStringView line)
{
    line = line.trimmed();
    if (line.isEmpty() || (line[0] != u'`' && line[0] != u'~'))
        return std::nullopt;
    const QChar mark = line[0];
    qsizetype length = 0;
    while (length < line.size() && line[length] == mark)
        ++length;
    if (length < 3 || (mark == u'`' && line.mid(length).contains(u'`')))
        return std::nullopt;
    return std::pair{mark, length};
}

// Only the fence's character, at least as many as opened it, and nothing after them.
bool closesFence(QStringView line, QChar mark, qsizetype length)
{
    line = line.trimmed();
    return line.size() >= length && std::ranges::all_of(line, [mark](QChar c) { return c == mark; });
}

} // namespace

qsizetype KnowledgeMarkdown::headLength(const QString &markdown, qsizetype atMost)
{
    if (markdown.size() <= atMost)
        return markdown.size();
    std::optional<std::pair<QChar, qsizetype>> fence;
    qsizetype blankLine = -1;
    for (qsizetype start = 0; start <= atMost;) {
        const QStringView line = lineAt(markdown, start);
        if (fence) {
            if (closesFence(line, fence->first, fence->second))
                fence.reset();
        } else if (isBlank(line)) {
            blankLine = start;
        } else {
            fence = openingFence(line);
        }
        if (start + line.size() >= markdown.size())
            break;
        start += line.size() + 1;
    }
    if (blankLine > 0)
        return blankLine;
    const qsizetype lineEnd = markdown.lastIndexOf(QLatin1Char('\n'), atMost - 1);
    if (lineEnd >= 0)
        return lineEnd + 1;
    return atMost > 0 && markdown[atMost].isLowSurrogate() && markdown[atMost - 1].isHighSurrogate() ? atMost - 1 : atMost;
}

QString KnowledgeMarkdown::slug(const QString &text)
{
    QStringList words;
    QString word;
    for (const char32_t scalar : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar)) {
            word += QString::fromUcs4(&scalar, 1);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words.join(QLatin1Char('-'));
}

std::optional<QString> KnowledgeMarkdown::resolveAnchor(const QString &fragment) const
{
    const QString wanted = slug(fragment);
    std::optional<QString> best;
    for (const Block &block : blocks) {
        if (block.anchor && *block.anchor == wanted)
            return wanted;
    }
    for (const Block &block : blocks) {
        if (!block.anchor || block.anchor->isEmpty() || !wanted.endsWith(QLatin1Char('-') + *block.anchor))
            continue;
        if (!best || block.anchor->size() > best->size())
            best = block.anchor;
    }
    return best;
}
