#include "knowledge/KnowledgeMarkdown.h"

#include "knowledge/MarkdownTree.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <deque>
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

    bool build(cmark_node *root);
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
    StyledText styled;
    styled.append(text, styles, context.link);
    context.paragraph->appendSegment(styled);
}

bool Builder::build(cmark_node *root)
{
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
            outer.paragraph->appendSegment(text, QUrl(QString::fromUtf8(cmark_node_get_url(node))));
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
    for (Block &block : document.blocks) {
        if (block.kind == Block::Kind::heading) {
            const QString base = KnowledgeMarkdown::slug(block.content.plainText());
            QString anchor = base;
            for (int n = 1; used.contains(anchor); ++n)
                anchor = base + QLatin1Char('-') + QString::number(n);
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

QString KnowledgeMarkdown::Paragraph::plainText() const
{
    QString text;
    for (const Segment &segment : segments)
        text += segment.text.text;
    return text;
}

void KnowledgeMarkdown::Paragraph::appendSegment(const StyledText &text, std::optional<QUrl> image)
{
    if (!image && !segments.isEmpty() && !segments.last().image) {
        StyledText &last = segments.last().text;
        for (const Span &span : text.spans)
            last.append(text.text.mid(span.start, span.length), span.styles, span.link);
        return;
    }
    segments.append({text, std::move(image)});
}

std::optional<KnowledgeMarkdown> KnowledgeMarkdown::parse(const QString &markdown, const CancellationToken &token)
{
    if (token.isCancelled())
        return std::nullopt;
    const markdownTree::Document tree(markdown);
    Builder builder(token);
    if (!builder.build(tree.root()) || token.isCancelled())
        return std::nullopt;
    KnowledgeMarkdown document = builder.take();
    closingPass(document);
    return document;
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
