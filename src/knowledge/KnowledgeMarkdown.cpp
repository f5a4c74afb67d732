#include "knowledge/KnowledgeMarkdown.h"

#include "knowledge/MarkdownTree.h"

#include <QRegularExpression>
#include <QSet>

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

struct Context {
    int lists = 0;
    int quoteDepth = 0;
    ListItem *item = nullptr;
};

class Builder
{
public:
    explicit Builder(const CancellationToken &token)
        : m_token(token)
    {
    }

    bool visitBlock(cmark_node *node, Context context);
    KnowledgeMarkdown take() { return std::move(m_document); }

private:
    Block &newBlock(Block::Kind kind, const Context &context);
    void visitInline(cmark_node *node, unsigned styles, const QString &link, Paragraph &paragraph);
    void addTable(cmark_node *node, const Context &context);

    const CancellationToken &m_token;
    KnowledgeMarkdown m_document;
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

bool Builder::visitBlock(cmark_node *node, Context context)
{
    if (m_token.isCancelled())
        return false;
    const QString type = markdownTree::typeName(node);
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_BLOCK_QUOTE:
        ++context.quoteDepth;
        break;
    case CMARK_NODE_LIST: {
        ++context.lists;
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        int ordinal = cmark_node_get_list_start(node);
        for (cmark_node *item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
            ListItem listItem{ordered ? QStringLiteral("%1.").arg(ordinal++) : QStringLiteral("\u2022")};
            Context inner = context;
            inner.item = &listItem;
            for (cmark_node *child = cmark_node_first_child(item); child; child = cmark_node_next(child)) {
                if (!visitBlock(child, inner))
                    return false;
            }
        }
        return true;
    }
    case CMARK_NODE_PARAGRAPH: {
        Block &block = newBlock(Block::Kind::paragraph, context);
        visitInline(node, KnowledgeMarkdown::plainStyle, {}, block.content);
        return true;
    }
    case CMARK_NODE_HEADING: {
        Block &block = newBlock(Block::Kind::heading, context);
        block.level = cmark_node_get_heading_level(node);
        visitInline(node, KnowledgeMarkdown::plainStyle, {}, block.content);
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
        return true;
    }
    case CMARK_NODE_THEMATIC_BREAK:
        newBlock(Block::Kind::rule, context);
        return true;
    case CMARK_NODE_HTML_BLOCK:
        return true;
    default:
        if (type == QLatin1String("table")) {
            addTable(node, context);
            return true;
        }
        break;
    }
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (!visitBlock(child, context))
            return false;
    }
    return true;
}

void Builder::addTable(cmark_node *node, const Context &context)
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
    for (cmark_node *row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
        KnowledgeMarkdown::Table::Row tableRow;
        tableRow.id = m_rows++;
        tableRow.header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
        tableRow.cells.resize(columns);
        int column = 0;
        for (cmark_node *cell = cmark_node_first_child(row); cell && column < columns;
             cell = cmark_node_next(cell), ++column)
            visitInline(cell, KnowledgeMarkdown::plainStyle, {}, tableRow.cells[column]);
        table.rows.append(std::move(tableRow));
    }
    block.table = std::move(table);
}

void Builder::visitInline(cmark_node *node, unsigned styles, const QString &link, Paragraph &paragraph)
{
    for (cmark_node *child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        StyledText text;
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
            text.append(markdownTree::literal(child), styles, link);
            paragraph.appendSegment(text);
            break;
        case CMARK_NODE_SOFTBREAK:
            text.append(QStringLiteral(" "), styles, link);
            paragraph.appendSegment(text);
            break;
        case CMARK_NODE_LINEBREAK:
            text.append(QStringLiteral("\n"), styles, link);
            paragraph.appendSegment(text);
            break;
        case CMARK_NODE_CODE:
            text.append(markdownTree::literal(child), styles | KnowledgeMarkdown::code, link);
            paragraph.appendSegment(text);
            break;
        case CMARK_NODE_HTML_INLINE:
            if (const int breaks = lineBreaksIn(markdownTree::literal(child)); breaks > 0) {
                text.append(QString(breaks, QLatin1Char('\n')));
                paragraph.appendSegment(text);
            }
            break;
        case CMARK_NODE_EMPH:
            visitInline(child, styles | KnowledgeMarkdown::emphasis, link, paragraph);
            break;
        case CMARK_NODE_STRONG:
            visitInline(child, styles | KnowledgeMarkdown::strong, link, paragraph);
            break;
        case CMARK_NODE_LINK:
            visitInline(child, styles, QString::fromUtf8(cmark_node_get_url(child)), paragraph);
            break;
        case CMARK_NODE_IMAGE: {
            Paragraph description;
            visitInline(child, styles, link, description);
            text.append(description.plainText(), styles, link);
            paragraph.appendSegment(text, QUrl(QString::fromUtf8(cmark_node_get_url(child))));
            break;
        }
        default:
            if (markdownTree::typeName(child) == QLatin1String("strikethrough"))
                visitInline(child, styles | KnowledgeMarkdown::strikethrough, link, paragraph);
            else
                visitInline(child, styles, link, paragraph);
            break;
        }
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
    if (!builder.visitBlock(tree.root(), {}) || token.isCancelled())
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
