// Reads any bytes as a note's Markdown and checks the model's rules: blocks are numbered in order,
// headings alone carry anchors and no two the same, an anchor leads back to itself, a styled text's
// spans cover it without gaps, and a table's rows hold one cell a column. Inputs are allowed to be
// long, so that nesting reaches depths a call a level would not survive.
#include "FuzzCheck.h"
#include "knowledge/KnowledgeMarkdown.h"

#include <QSet>

namespace {

using Markdown = KnowledgeMarkdown;

void checkParagraph(const Markdown::Paragraph &paragraph)
{
    for (const Markdown::Segment &segment : paragraph.segments) {
        qsizetype covered = 0;
        for (const Markdown::Span &span : segment.text.spans) {
            require(span.start == covered && span.length > 0, "spans follow each other without gaps");
            covered += span.length;
        }
        require(covered == segment.text.text.size(), "spans cover the whole text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    const std::optional<Markdown> document = Markdown::parse(text);
    require(document.has_value(), "a parse that nobody cancelled gives a document");
    QSet<QString> anchors;
    int rows = -1;
    for (qsizetype i = 0; i < document->blocks.size(); ++i) {
        const Markdown::Block &block = document->blocks[i];
        require(block.id == i, "blocks are numbered in order");
        require(block.indent >= 0 && block.quoteDepth >= 0, "nesting is never negative");
        require(block.anchor.has_value() == (block.kind == Markdown::Block::Kind::heading), "headings alone have anchors");
        if (block.anchor) {
            require(!anchors.contains(*block.anchor), "anchors are unique");
            anchors.insert(*block.anchor);
        }
        require(block.table.has_value() == (block.kind == Markdown::Block::Kind::table), "tables alone have rows");
        checkParagraph(block.content);
        if (!block.table)
            continue;
        for (const Markdown::Table::Row &row : block.table->rows) {
            require(row.id > rows, "table rows are numbered in order");
            rows = row.id;
            require(row.cells.size() == block.table->columns.size(), "a row holds a cell a column");
            for (const Markdown::Paragraph &cell : row.cells)
                checkParagraph(cell);
        }
    }
    // An anchor that is its own slug leads to its heading; one numbered after an empty slug ("-1")
    // or one whose letters lower-case further is reached by other fragments.
    for (const QString &anchor : std::as_const(anchors)) {
        if (Markdown::slug(anchor) == anchor)
            require(document->resolveAnchor(anchor) == anchor, "an anchor leads to its own heading");
    }
    return 0;
}
