/*
 * Checks how KnowledgeMarkdown::parse turns Markdown into a flat list of blocks, where headLength
 * cuts a long note, how fragments find headings, and how KnowledgeLink sorts URLs. A test builds
 * its text, parses it and compares fields of the resulting blocks; the tests of nesting and inline
 * bounds also read the same text into a markdownTree::Document and walk its cmark nodes, so they
 * see what the parser built as well as what the model shows. Text for those bounds is sized from
 * nestingLimit and inlineRunLimit, while block and table bounds and the notice sentences are
 * written out and must change together with the parser. Block counts are usually checked with
 * ASSERT first, because the lines after them index into the list.
 */
#include "knowledge/KnowledgeLink.h"
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/MarkdownTree.h"

#include <cmark-gfm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace {

using Block = KnowledgeMarkdown::Block;

// A parse without a value is reported here and replaced by an empty model, so the caller carries
// on and may still index into blocks that are not there. EXPECT is used because gtest's ASSERT
// macros return without a value and so cannot stand in a function that returns one.
KnowledgeMarkdown parsed(const char *text)
{
    auto document = KnowledgeMarkdown::parse(QString::fromUtf8(text));
    EXPECT_TRUE(document);
    return document.value_or(KnowledgeMarkdown{});
}

// Styles and links are lost here, but line breaks within a block stay as newlines, which the HTML,
// code and table tests depend on.
QString plain(const Block &block)
{
    return block.content.plainText();
}

} // namespace

TEST(KnowledgeMarkdown, BlocksCarryTheirKindNestingQuotesAndMarkers)
{
    // An empty note is a successful parse with no blocks, unlike a cancelled one, which has no
    // value at all.
    EXPECT_TRUE(parsed("").blocks.isEmpty());

    // Lists and quotes make no block of their own; they show only as marker, indent and quoteDepth
    // on the blocks inside them. That gives eleven: 0 the heading, 1 the paragraph, 2 to 4 the
    // bullets, 5 and 6 the two paragraphs of item 3, 7 and 8 the quotes, 9 the code and 10 the
    // rule.
    const auto doc = parsed("# Title\n\nSome **strong** and `code`.\n\n- one\n  - nested\n- two\n\n"
                            "3. third\n\n   more of third\n\n> quoted\n> > twice\n\n```cpp\nint x;\n```\n\n---\n");
    ASSERT_EQ(doc.blocks.size(), 11);
    EXPECT_EQ(doc.blocks[0].kind, Block::Kind::heading);
    EXPECT_EQ(doc.blocks[0].level, 1);
    EXPECT_EQ(doc.blocks[0].anchor, QStringLiteral("title"));
    EXPECT_EQ(doc.blocks[1].id, 1);
    EXPECT_FALSE(doc.blocks[1].anchor);
    ASSERT_EQ(doc.blocks[1].content.segments.size(), 1);
    const auto &spans = doc.blocks[1].content.segments[0].text.spans;
    // The styles are compared as a whole, so a span must be strong and nothing else. The order and
    // number of the spans are left open.
    EXPECT_TRUE(std::ranges::any_of(spans, [](const auto &span) { return span.styles == KnowledgeMarkdown::strong; }));
    EXPECT_TRUE(std::ranges::any_of(spans, [](const auto &span) { return span.styles == KnowledgeMarkdown::code; }));

    EXPECT_EQ(doc.blocks[2].marker, QStringLiteral("\u2022"));
    // Indent counts from 0 at the outermost list, whereas quoteDepth is 1 in the outermost quote.
    // The expected values in the nesting tests below rest on this difference.
    EXPECT_EQ(doc.blocks[2].indent, 0);
    EXPECT_EQ(doc.blocks[3].indent, 1);
    EXPECT_EQ(plain(doc.blocks[4]), QStringLiteral("two"));
    // The number comes from the source, not from the item's place in the list: this is the list's
    // first item and still reads 3.
    EXPECT_EQ(doc.blocks[5].marker, QStringLiteral("3."));
    // Only the first paragraph of an item carries the marker; a second marker would make the item
    // look like two.
    EXPECT_FALSE(doc.blocks[6].marker);
    EXPECT_EQ(doc.blocks[7].quoteDepth, 1);
    EXPECT_EQ(doc.blocks[8].quoteDepth, 2);
    EXPECT_EQ(doc.blocks[9].kind, Block::Kind::code);
    EXPECT_EQ(doc.blocks[9].language, QStringLiteral("cpp"));
    // The line end before the closing fence is not part of the code's text, which is why later
    // tests compare with chopped(1).
    EXPECT_EQ(plain(doc.blocks[9]), QStringLiteral("int x;"));
    EXPECT_EQ(doc.blocks[10].kind, Block::Kind::rule);
    // A fence that names no language leaves the field without a value instead of holding an empty
    // string.
    EXPECT_FALSE(parsed("```\nx\n```\n").blocks[0].language);
}

TEST(KnowledgeMarkdown, ImagesStandInSegmentsOfTheirOwn)
{
    const auto doc = parsed("before ![diagram](img/d.png) after");
    ASSERT_EQ(doc.blocks.size(), 1);
    const auto &segments = doc.blocks[0].content.segments;
    // One paragraph is cut into text, image, text. The spaces beside the image stay with the
    // neighbouring text, and the image's description becomes the text of its own segment.
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].text.text, QStringLiteral("before "));
    EXPECT_EQ(segments[1].text.text, QStringLiteral("diagram"));
    EXPECT_EQ(segments[1].image, QUrl(QStringLiteral("img/d.png")));
    EXPECT_EQ(segments[2].text.text, QStringLiteral(" after"));
    EXPECT_TRUE(segments[1].link.isEmpty());

    // An image inside a link keeps the link's destination, with a description or without.
    const auto linked = parsed("[![build](ci/badge.png)](https://ci.example.com/run/7) [![](chart.png)](Deploys.md)");
    ASSERT_EQ(linked.blocks.size(), 1);
    const auto &images = linked.blocks[0].content.segments;
    // The space between the two images is a segment too, so the second image is at index 2.
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[0].image, QUrl(QStringLiteral("ci/badge.png")));
    EXPECT_EQ(images[0].link, QStringLiteral("https://ci.example.com/run/7"));
    EXPECT_EQ(images[2].image, QUrl(QStringLiteral("chart.png")));
    // Without a description the segment's text is empty, but the segment still has to exist to
    // carry the image and its link.
    EXPECT_EQ(images[2].text.text, QString());
    EXPECT_EQ(images[2].link, QStringLiteral("Deploys.md"));
}

TEST(KnowledgeMarkdown, TaskBoxesReplaceTheMarkerOfListItemsOnly)
{
    // A box counts only at the start of a list item and with a space after it; x and X both mean
    // done. When it counts, the box and its space leave the text and become the marker. "[ ]tight"
    // lacks the space, so it keeps the bullet and its text, and the last line is a plain
    // paragraph.
    const auto doc = parsed("- [ ] open\n- [x] done\n- [X] DONE\n- [ ]tight\n\n[ ] not a list\n");
    ASSERT_EQ(doc.blocks.size(), 5);
    EXPECT_EQ(doc.blocks[0].marker, QStringLiteral("\u2610"));
    EXPECT_EQ(plain(doc.blocks[0]), QStringLiteral("open"));
    EXPECT_EQ(doc.blocks[1].marker, QStringLiteral("\u2611"));
    EXPECT_EQ(doc.blocks[2].marker, QStringLiteral("\u2611"));
    EXPECT_EQ(doc.blocks[3].marker, QStringLiteral("\u2022"));
    EXPECT_EQ(plain(doc.blocks[3]), QStringLiteral("[ ]tight"));
    EXPECT_EQ(plain(doc.blocks[4]), QStringLiteral("[ ] not a list"));
}

TEST(KnowledgeMarkdown, TablesKeepOneCellAColumn)
{
    const auto doc = parsed("| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n| 4 | | 6 |\n");
    ASSERT_EQ(doc.blocks.size(), 1);
    const Block &block = doc.blocks[0];
    EXPECT_EQ(block.kind, Block::Kind::table);
    // A table's text lives in its cells and not in the block's content, so plain() says nothing
    // about a table block.
    EXPECT_TRUE(block.content.segments.isEmpty());
    ASSERT_TRUE(block.table);
    using Alignment = KnowledgeMarkdown::Table::Alignment;
    EXPECT_EQ(block.table->columns, (QList<Alignment>{Alignment::left, Alignment::center, Alignment::right}));
    // The header is row 0 and the two body rows follow. The delimiter line is no row: it only sets
    // the alignment of each column.
    ASSERT_EQ(block.table->rows.size(), 3);
    EXPECT_TRUE(block.table->rows[0].header);
    EXPECT_FALSE(block.table->rows[1].header);
    for (const auto &row : block.table->rows)
        EXPECT_EQ(row.cells.size(), 3);
    // An empty cell stays in the row with no segments. Dropping it would move the 6 from the third
    // column to the second.
    EXPECT_TRUE(block.table->rows[2].cells[1].segments.isEmpty());
}

TEST(KnowledgeMarkdown, HtmlKeepsOnlyItsLineBreaks)
{
    // A break is recognised in either case and with or without the slash. Two in a row make two
    // newlines, hence the empty line before "three".
    EXPECT_EQ(plain(parsed("one<br>two<BR/><br />three").blocks[0]), QStringLiteral("one\ntwo\n\nthree"));
    // The ">" inside the quoted attribute does not end the tag, so y never leaks into the text.
    // The comment vanishes but the spaces on both sides of it stay, which leaves two before the b.
    EXPECT_EQ(plain(parsed("a <span class=\"x>y\">kept</span> <!-- gone --> b").blocks[0]),
              QStringLiteral("a kept  b"));
    // A block of HTML goes together with the text in it, unlike an inline tag, whose enclosed text
    // is kept. Only "text" remains.
    EXPECT_EQ(parsed("<div>\nblock\n</div>\n\ntext").blocks.size(), 1);
}

TEST(KnowledgeMarkdown, AnchorsAreUniqueSlugsAndFragmentsFindThem)
{
    // Letters become lower case, spaces become hyphens and punctuation is dropped, while accented
    // letters are kept. A title of nothing but punctuation therefore has an empty slug.
    EXPECT_EQ(KnowledgeMarkdown::slug(QStringLiteral("Getting Started!")), QStringLiteral("getting-started"));
    EXPECT_EQ(KnowledgeMarkdown::slug(QStringLiteral("Café au lait")), QStringLiteral("café-au-lait"));
    EXPECT_EQ(KnowledgeMarkdown::slug(QStringLiteral("!?")), QString());

    const auto intro = parsed("# Intro\n# Intro\n# Intro\n# !!\n# ??\n");
    QStringList anchors;
    for (const Block &block : intro.blocks)
        anchors.append(block.anchor.value_or(QStringLiteral("none")));
    EXPECT_EQ(anchors, (QStringList{QStringLiteral("intro"), QStringLiteral("intro-1"), QStringLiteral("intro-2"),
                                    QString(), QStringLiteral("-1")}));
    // A made-up anchor can meet a real title: the second A takes "a-1", so the heading A-1, whose
    // slug is the same, has to move on to "a-1-1".
    const auto repeated = parsed("# A\n# A\n# A-1\n");
    EXPECT_EQ(repeated.blocks[2].anchor, QStringLiteral("a-1-1"));

    // The fragment matches whatever its case. If no anchor equals it, an anchor that forms its end
    // after a hyphen will do, as "intro" does for "chapter-intro".
    EXPECT_EQ(intro.resolveAnchor(QStringLiteral("Intro")), QStringLiteral("intro"));
    EXPECT_EQ(intro.resolveAnchor(QStringLiteral("intro-2")), QStringLiteral("intro-2"));
    EXPECT_EQ(intro.resolveAnchor(QStringLiteral("chapter-intro")), QStringLiteral("intro"));
    EXPECT_EQ(intro.resolveAnchor(QStringLiteral("nothing")), std::nullopt);
    // An exact match wins over a heading that only matches the end of the fragment, even when that
    // heading comes first.
    EXPECT_EQ(parsed("# Intro\n# Chapter Intro\n").resolveAnchor(QStringLiteral("chapter-intro")),
              QStringLiteral("chapter-intro"));
    // Both "started" and "getting-started" end this fragment. The longer one wins although the
    // shorter stands first in the note.
    EXPECT_EQ(parsed("# Started\n# Getting Started\n").resolveAnchor(QStringLiteral("page-title-getting-started")),
              QStringLiteral("getting-started"));
}

// Nesting as deep as a paragraph can hold within its bound of inline runs (two a level of emphasis,
// three of images): each level once cost a call on the parsing thread's stack.
TEST(KnowledgeMarkdown, InlineNestingOfAnyDepthIsModelledWithoutRecursion)
{
    constexpr int limit = markdownTree::inlineRunLimit;
    // Two levels would read "*a *a deep a* a*". Each opener has its closer, so the whole text is
    // real nesting and not a row of stray asterisks.
    const QString emphasis = QStringLiteral("*a ").repeated(limit / 2) + QStringLiteral("deep") + QStringLiteral(" a*").repeated(limit / 2);
    const QString images = QStringLiteral("![").repeated(limit / 3) + QStringLiteral("deep") + QStringLiteral("](i.png)").repeated(limit / 3);

    const auto emphasised = KnowledgeMarkdown::parse(emphasis);
    ASSERT_TRUE(emphasised);
    ASSERT_EQ(emphasised->blocks.size(), 1);
    // The innermost words meet with no asterisk between them, which shows that the deepest
    // emphasis was parsed and not left as written.
    EXPECT_TRUE(plain(emphasised->blocks[0]).contains(QStringLiteral("a deep a")));

    const auto pictured = KnowledgeMarkdown::parse(images);
    ASSERT_TRUE(pictured);
    ASSERT_EQ(pictured->blocks.size(), 1);
    const auto &segments = pictured->blocks[0].content.segments;
    // Images nested in an image's description collapse into one segment with the innermost text.
    // All levels use the same address, so this does not settle which level's address is kept.
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].text.text, QStringLiteral("deep"));
    EXPECT_EQ(segments[0].image, QUrl(QStringLiteral("i.png")));
}

// The deepest level a tree of quotes and lists reaches.
int deepestContainer(const markdownTree::Document &tree)
{
    int depth = 0;
    int deepest = 0;
    // The iterator belongs to this function and is freed below; the nodes it visits stay with the
    // tree.
    cmark_iter *iterator = cmark_iter_new(tree.root());
    for (cmark_event_type event; (event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE;) {
        const cmark_node_type type = cmark_node_get_type(cmark_iter_get_node(iterator));
        // A list counts as one level and its items as none, so each "> - " adds two levels: one
        // quote and one list.
        if (type != CMARK_NODE_BLOCK_QUOTE && type != CMARK_NODE_LIST)
            continue;
        // cmark reports both an enter and an exit for quotes and lists, so the sum returns to 0 at
        // the end. Leaf nodes have no exit event, but they are skipped above.
        depth += event == CMARK_EVENT_ENTER ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    cmark_iter_free(iterator);
    return deepest;
}

// The 32 is spelled out here, so this sentence has to change whenever nestingLimit does.
const QString foldedSentence = QStringLiteral("What follows is nested more than 32 levels deep. Its deeper levels are shown as text.");

// Quotes and lists nested past what a reader can follow are read as text from that level on, before
// the parser builds a node for each level: a note of nothing but ">" once cost hundreds of bytes a
// character. A sentence says so, at the deepest level kept.
TEST(KnowledgeMarkdown, NestingPastTheLimitIsReadAsTextBeforeTheParse)
{
    constexpr int limit = markdownTree::nestingLimit;
    constexpr int depth = 100'000;
    // Level n is set in by 2n spaces, exactly where the text of the item above begins, so each
    // line opens a list inside the previous one. Forty levels go past the limit by eight, which
    // are levels 32 to 39.
    QString indented;
    for (int level = 0; level < 40; ++level)
        indented += QString(2 * level, QLatin1Char(' ')) + QStringLiteral("- level %1\n").arg(level);
    // The expected quoteDepth and indent hold for the deepest block and for the sentence before
    // it. Since indent starts at 0, a chain of lists kept to the limit ends at limit - 1.
    struct Case {
        const char *name;
        QString markdown;
        int quoteDepth;
        int indent;
        QString text;
    };
    // Every marker past the limit must come back in the text. In the mixed case a pair costs two
    // levels, so with a limit of 32 there are 16 pairs kept, giving quoteDepth 16 and indent 15,
    // and the other 99,984 pairs are text.
    const Case cases[] = {
        {"quotes", QString(depth, QLatin1Char('>')) + QStringLiteral(" deep"), limit, 0,
         QString(depth - limit, QLatin1Char('>')) + QStringLiteral(" deep")},
        {"items on a line", QStringLiteral("- ").repeated(depth) + QStringLiteral("deep"), 0, limit - 1,
         QStringLiteral("- ").repeated(depth - limit) + QStringLiteral("deep")},
        {"numbered items", QStringLiteral("1. ").repeated(depth) + QStringLiteral("deep"), 0, limit - 1,
         QStringLiteral("1. ").repeated(depth - limit) + QStringLiteral("deep")},
        {"quotes and items", QStringLiteral("> - ").repeated(depth) + QStringLiteral("deep"), limit / 2, limit / 2 - 1,
         QStringLiteral("> - ").repeated(depth - limit / 2) + QStringLiteral("deep")},
        // Each line indented under the item above: the levels past the limit join the deepest item's text.
        {"indented items", indented, 0, limit - 1,
         QStringLiteral("level 31 - level 32 - level 33 - level 34 - level 35 - level 36 - level 37 - level 38 - level 39")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const markdownTree::Document tree(test.markdown.toUtf8());
        EXPECT_EQ(deepestContainer(tree), limit);
        const auto document = KnowledgeMarkdown::parse(test.markdown);
        ASSERT_TRUE(document);
        // The indented case also has a block for each level kept, so the two blocks of interest
        // are counted from the end of the list.
        ASSERT_GE(document->blocks.size(), 2);
        const Block &sentence = document->blocks[document->blocks.size() - 2];
        const Block &deepest = document->blocks.last();
        EXPECT_EQ(plain(sentence), foldedSentence);
        EXPECT_EQ(plain(deepest), test.text);
        EXPECT_EQ(deepest.quoteDepth, test.quoteDepth);
        EXPECT_EQ(deepest.indent, test.indent);
        EXPECT_EQ(sentence.quoteDepth, test.quoteDepth);
        EXPECT_EQ(sentence.indent, test.indent);
    }
}

// What only looks deep stays as it is: nesting up to the limit, a rule of many dashes, and code.
TEST(KnowledgeMarkdown, NestingWithinTheLimitAndMarkersThatNestNothingStayAsWritten)
{
    // Exactly the limit is still allowed: the note gives one block, with no sentence before it.
    constexpr int limit = markdownTree::nestingLimit;
    const QString quotes = QString(limit, QLatin1Char('>')) + QStringLiteral(" kept");
    const auto quoted = KnowledgeMarkdown::parse(quotes);
    ASSERT_TRUE(quoted);
    ASSERT_EQ(quoted->blocks.size(), 1);
    EXPECT_EQ(quoted->blocks[0].quoteDepth, limit);
    EXPECT_EQ(plain(quoted->blocks[0]), QStringLiteral("kept"));

    // A line of nothing but dashes and spaces is a thematic break in Markdown, which takes
    // precedence over list items. Counting its dashes as levels would turn a rule into text.
    const auto rule = KnowledgeMarkdown::parse(QStringLiteral("- ").repeated(100));
    ASSERT_TRUE(rule);
    ASSERT_EQ(rule->blocks.size(), 1);
    EXPECT_EQ(rule->blocks[0].kind, Block::Kind::rule);

    // Both lines would pass the nesting limit outside code. They are tried inside a fence and with
    // four spaces before each line, and the text must come back without those spaces.
    const QString lines = QString(100, QLatin1Char('>')) + QStringLiteral("\n") + QStringLiteral("- ").repeated(100) + QStringLiteral("x");
    for (const QString &code : {QStringLiteral("```\n") + lines + QStringLiteral("\n```\n"), QStringLiteral("    ") + lines.split(u'\n').join(QStringLiteral("\n    "))}) {
        const auto fenced = KnowledgeMarkdown::parse(code);
        ASSERT_TRUE(fenced);
        ASSERT_EQ(fenced->blocks.size(), 1);
        EXPECT_EQ(fenced->blocks[0].kind, Block::Kind::code);
        EXPECT_EQ(plain(fenced->blocks[0]), lines);
    }
}

// Counts enter events only, since a node with children is also reported on exit and would be
// counted twice. The document node is included.
int nodesIn(const markdownTree::Document &tree)
{
    int nodes = 0;
    cmark_iter *iterator = cmark_iter_new(tree.root());
    for (cmark_event_type event; (event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE;)
        nodes += event == CMARK_EVENT_ENTER ? 1 : 0;
    cmark_iter_free(iterator);
    return nodes;
}

const QString inlineSentence = QStringLiteral("What follows holds more styles, links and line breaks than can be laid out. "
                                              "Its rest is shown as written.");

// Parses a note of one long paragraph and checks that the parser made no more nodes than the bound
// lets it, and that the paragraph's rest is shown as written after the sentence, with the blocks
// after it read as they would.
void expectRestShownAsWritten(const QString &paragraph, int quoteDepth, const QString &end)
{
    // The added tail shows that reading returns to normal after the long paragraph. The five
    // blocks are the sentence, the paragraph, the heading, "Some more." and the code.
    const QString markdown = paragraph + QStringLiteral("\n# After\n\nSome *more*.\n\n```\n*code* `kept`\n```\n");
    const markdownTree::Document tree(markdown.toUtf8());
    // Callers repeat a piece at least 3 * inlineRunLimit times, and a parse without a bound would
    // make a node or more for each, so it could not stay under this number.
    EXPECT_LT(nodesIn(tree), 3 * markdownTree::inlineRunLimit);
    const auto document = KnowledgeMarkdown::parse(markdown);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->blocks.size(), 5);
    EXPECT_EQ(plain(document->blocks[0]), inlineSentence);
    const Block &folded = document->blocks[1];
    EXPECT_EQ(folded.kind, Block::Kind::paragraph);
    EXPECT_EQ(folded.quoteDepth, quoteDepth);
    EXPECT_EQ(document->blocks[0].quoteDepth, quoteDepth);
    ASSERT_EQ(folded.content.segments.size(), 1);
    const KnowledgeMarkdown::StyledText &text = folded.content.segments[0].text;
    // The text is very long, so a failure prints only its last 40 characters.
    EXPECT_TRUE(text.text.endsWith(end)) << text.text.right(40).toStdString();
    // The rest holds Markdown marks but must carry no style, so the last span is plain.
    EXPECT_EQ(text.spans.last().styles, KnowledgeMarkdown::plainStyle);
    EXPECT_EQ(document->blocks[2].kind, Block::Kind::heading);
    EXPECT_EQ(plain(document->blocks[2]), QStringLiteral("After"));
    // "Some ", "more" and the full stop: the emphasis here is still parsed, so the bound of the
    // paragraph before does not spill over.
    EXPECT_EQ(document->blocks[3].content.segments[0].text.spans.size(), 3);
    EXPECT_EQ(plain(document->blocks[4]), QStringLiteral("*code* `kept`"));
}

// The paragraph is given as Markdown, while end is compared with the block's text. There, quote
// markers are gone and line ends have become spaces, so "a\n" repeated ends in "a a a".
struct RestCase {
    const char *name;
    QString paragraph;
    int quoteDepth;
    // The end of the paragraph's text, shown as written.
    QString end;
};

// A failed ASSERT leaves only the helper called in the loop, so the remaining cases still run, and
// the trace names the one that failed. The span only views the caller's array.
void expectEachRestShownAsWritten(std::span<const RestCase> cases)
{
    for (const RestCase &test : cases) {
        SCOPED_TRACE(test.name);
        expectRestShownAsWritten(test.paragraph, test.quoteDepth, test.end);
    }
}

// A paragraph of more inline pieces than a reader can follow keeps its first ones and shows the rest
// as written, before the parser makes a node for each: 8 MB of emphasis once peaked over a gigabyte.
// The blocks around it read as they would.
TEST(KnowledgeMarkdown, AParagraphPastTheInlineBoundShowsItsRestAsWritten)
{
    // Three times the bound puts the start of the rest well inside the paragraph, even when a
    // repeat holds just one piece.
    constexpr int pieces = 3 * markdownTree::inlineRunLimit;
    const RestCase cases[] = {
        {"emphasis", QStringLiteral("*a ").repeated(pieces) + QStringLiteral(" a*").repeated(pieces), 0,
         QStringLiteral(" a* a*")},
        {"links", QStringLiteral("[a](b) ").repeated(pieces).trimmed(), 0, QStringLiteral("[a](b) [a](b)")},
        {"code spans and a backtick run", QStringLiteral("x `a` ").repeated(pieces) + QStringLiteral("``` y"), 0,
         QStringLiteral("`a` x `a` ``` y")},
        {"code spans that end their lines", QStringLiteral("x `a`\n").repeated(pieces), 0,
         QStringLiteral("x `a` x `a`")},
        {"short lines", QStringLiteral("a\n").repeated(pieces), 0, QStringLiteral("a a a")},
        {"quoted lines", QStringLiteral("> *b* and [c](d)\n").repeated(pieces), 1,
         QStringLiteral("*b* and [c](d) *b* and [c](d)")},
        {"lazy lines of a list item", QStringLiteral("- item\n") + QStringLiteral("w:\n").repeated(pieces), 0,
         QStringLiteral("w: w: w:")},
    };
    expectEachRestShownAsWritten(cases);
}

// What runs over a line end is one piece, as the parser reads it: a code span, a tag, a comment or
// a link's title. A piece's inside is never where the rest starts, since the parser would read
// the rest's start as part of it.
TEST(KnowledgeMarkdown, TheInlineBoundCountsWhatRunsOverLineEndsAsTheParserReadsIt)
{
    constexpr int pieces = 3 * markdownTree::inlineRunLimit;
    // The line end falls inside the construct and reads as a space, so "`b\nc`" must end as "`b
    // c`" with both backticks in place. In the tags, comments and titles the asterisks are part of
    // the construct, and cmark reads no emphasis there. The pipe lines have no delimiter row, so
    // they are an ordinary paragraph.
    const RestCase cases[] = {
        {"code spans", QStringLiteral("*a* `b\nc` ").repeated(pieces).trimmed(), 0, QStringLiteral("*a* `b c`")},
        {"quoted code spans", QStringLiteral("> `b\n> c` *a*\n").repeated(pieces), 1, QStringLiteral("`b c` *a*")},
        {"tags", QStringLiteral("*a* <i\nt=\"*b* *c*\">d</i> ").repeated(pieces).trimmed(), 0,
         QStringLiteral("<i t=\"*b* *c*\">d</i>")},
        {"comments", QStringLiteral("*a* <!--\n*b* *c*\n--> ").repeated(pieces).trimmed(), 0,
         QStringLiteral("<!-- *b* *c* -->")},
        {"lines that hold pipes but no table", QStringLiteral("*a* | b\n").repeated(pieces), 0, QStringLiteral("*a* | b *a* | b")},
        {"link titles", QStringLiteral("*a* [b](c \"*d*\n*e*\") ").repeated(pieces).trimmed(), 0,
         QStringLiteral("[b](c \"*d* *e*\")")},
    };
    expectEachRestShownAsWritten(cases);
}

// A list item's later paragraph stands as far in as its text, four spaces or more: no code.
TEST(KnowledgeMarkdown, TheInlineBoundHoldsForAListItemsParagraphIndentedAsFarAsItsText)
{
    constexpr int pieces = 3 * markdownTree::inlineRunLimit;
    for (const QString &marker : {QStringLiteral("- "), QStringLiteral("10. "), QStringLiteral("- 1.  ")}) {
        SCOPED_TRACE(marker.toStdString());
        // For "- " this gives 4 spaces, two more than the item's text needs, which is still too
        // few for code. For "10. " it gives 4 and for "- 1.  " it gives 6, exactly where the text
        // starts.
        const QString indent(marker.size() >= 4 ? marker.size() : 4, QLatin1Char(' '));
        const QString markdown = marker + QStringLiteral("a\n\n") + indent + QStringLiteral("*b* ").repeated(pieces).trimmed() + QStringLiteral("\n");
        const markdownTree::Document tree(markdown.toUtf8());
        EXPECT_LT(nodesIn(tree), 3 * markdownTree::inlineRunLimit);
        const auto document = KnowledgeMarkdown::parse(markdown);
        ASSERT_TRUE(document);
        // The item's own "a" comes first, then the sentence, then the long paragraph.
        ASSERT_EQ(document->blocks.size(), 3);
        EXPECT_EQ(plain(document->blocks[1]), inlineSentence);
        EXPECT_TRUE(plain(document->blocks[2]).endsWith(QStringLiteral("*b* *b*")));
    }
}

// Code of as many runs, fenced in a list item or indented, is no paragraph: it stays as written.
TEST(KnowledgeMarkdown, TheInlineBoundLeavesCodeAsWritten)
{
    const QString line = QStringLiteral("*x* `y` [z](w)\n");
    const QString lines = line.repeated(markdownTree::inlineRunLimit);
    // The two spaces before each line match the item's text column and are removed again, as the
    // four of the indented form are. Both forms must therefore give the same text.
    const QString inItem = QStringLiteral("- ```\n") + (QStringLiteral("  ") + line).repeated(markdownTree::inlineRunLimit)
        + QStringLiteral("  ```\n");
    const QString indented = (QStringLiteral("    ") + line).repeated(markdownTree::inlineRunLimit);
    for (const QString &code : {inItem, indented}) {
        const auto document = KnowledgeMarkdown::parse(code);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->blocks.size(), 1);
        EXPECT_EQ(document->blocks[0].kind, Block::Kind::code);
        EXPECT_EQ(plain(document->blocks[0]), lines.chopped(1));
    }
}

// Short lines read as one paragraph either way: what the bound keeps as written reads the same.
TEST(KnowledgeMarkdown, TheInlineBoundKeepsTheTextOfPlainLines)
{
    constexpr int lines = 3 * markdownTree::inlineRunLimit;
    const auto document = KnowledgeMarkdown::parse(QStringLiteral("word\n").repeated(lines));
    ASSERT_TRUE(document);
    // The sentence and one paragraph: the kept lines and the rest are a single block.
    ASSERT_EQ(document->blocks.size(), 2);
    // A line end reads as a space in the parsed part and in the rest alike, so no seam shows where
    // one passes into the other.
    EXPECT_EQ(plain(document->blocks[1]), QStringLiteral("word ").repeated(lines).trimmed());
}

// A long note is parsed a stretch at a time: what spans blank lines (a comment, a fence) or headings
// (a block of HTML) stays whole,
// and a link finds its definition wherever in the note it stands.
TEST(KnowledgeMarkdown, ALongNoteReadsAsOneWhateverSpansItsBlankLines)
{
    // Each of these headings would become a block if a stretch ended inside the comment or the
    // fence, so the block count below would give it away.
    const QString hidden = QStringLiteral("# hidden\n\n").repeated(10'000);
    QString note;
    for (int part = 0; part < 2'000; ++part)
        note += QStringLiteral("## Part %1\n\nSee [the late one][late] and *this*.\n\n").arg(part);
    note += QStringLiteral("<!--\n\n") + hidden + QStringLiteral("-->\n\n");
    // No blank lines here, unlike in the hidden text: a blank line would end this kind of HTML
    // block, and the headings after it would be real.
    note += QStringLiteral("<div>\n") + QStringLiteral("# hidden\n").repeated(10'000) + QStringLiteral("</div>\n\n");
    note += QStringLiteral("```\n\n") + hidden + QStringLiteral("```\n\n");
    // The definition stands at the very end, after everything that uses it, so all 2,000 links
    // need something from the last stretch.
    note += QStringLiteral("# Last\n\n[late]: https://example.com/late\n");

    const auto document = KnowledgeMarkdown::parse(note);
    ASSERT_TRUE(document);
    // Each part gives a heading and a paragraph. The code block and the last heading make the
    // other two; the comment, the HTML and the link definition make none.
    ASSERT_EQ(document->blocks.size(), 2 * 2'000 + 2);
    for (int part = 0; part < 2'000; ++part) {
        const Block &heading = document->blocks[2 * part];
        const Block &paragraph = document->blocks[2 * part + 1];
        ASSERT_EQ(heading.anchor, QStringLiteral("part-%1").arg(part));
        const QList<KnowledgeMarkdown::Span> &spans = paragraph.content.segments[0].text.spans;
        // The five are "See ", the link, " and ", "this" and the full stop. An unresolved link
        // would show its brackets as text and change the spans.
        ASSERT_EQ(spans.size(), 5);
        ASSERT_EQ(spans[1].link, QStringLiteral("https://example.com/late")) << part;
    }
    const Block &code = document->blocks[2 * 2'000];
    EXPECT_EQ(code.kind, Block::Kind::code);
    // The blank line after the opening fence is part of the code, hence the newline in front. The
    // hidden text ends in two newlines, of which only the last is dropped.
    EXPECT_EQ(plain(code), QStringLiteral("\n") + hidden.chopped(1));
    EXPECT_EQ(document->blocks.last().anchor, QStringLiteral("last"));
}

// The model and the view hold a block for every block: past the bound, the rest of the note follows
// as written, so that a note of a million one-letter paragraphs costs what the bound lets it.
TEST(KnowledgeMarkdown, ANoteOfMoreBlocksThanCanBeLaidOutShowsTheRestAsText)
{
    // The block bound is written out here as a number. Exactly this many blocks are kept as they
    // are; the sentence and one block with the rest follow.
    constexpr int blocks = 50'000;
    const QString rest = QStringLiteral("- x\n- y\n\nz\n").repeated(100);
    // Paragraphs, or code blocks, whose fences are all the note's lines.
    for (const QString &block : {QStringLiteral("p\n\n"), QStringLiteral("```\np\n```\n")}) {
        const auto document = KnowledgeMarkdown::parse(block.repeated(blocks) + rest);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->blocks.size(), blocks + 2);
        EXPECT_EQ(plain(document->blocks[blocks - 1]), QStringLiteral("p"));
        EXPECT_EQ(plain(document->blocks[blocks]),
                  QStringLiteral("This note holds more blocks than can be laid out. The rest of it follows as text."));
        // The rest becomes a code block, so its list markers and line breaks stay visible and add
        // no further blocks.
        EXPECT_EQ(document->blocks[blocks + 1].kind, Block::Kind::code);
        EXPECT_EQ(plain(document->blocks[blocks + 1]), rest.chopped(1));
    }
}

// The rows argument counts body rows only; the header and the delimiter line come on top. With 2
// columns and 1 row the lines are "| h | h |", "|---|---|" and "| x | x |". The prefix is put
// before every line, so that a whole table can stand in a quote.
QString tableOf(qsizetype columns, qsizetype rows, const QString &prefix = {})
{
    const QString header = prefix + QStringLiteral("| h ").repeated(columns) + QStringLiteral("|\n");
    const QString delimiter = prefix + QStringLiteral("|---").repeated(columns) + QStringLiteral("|\n");
    return header + delimiter + (prefix + QStringLiteral("| x ").repeated(columns) + QStringLiteral("|\n")).repeated(rows);
}

// The table parser costs the square of a row's cells: a table past the bounds reads as text.
TEST(KnowledgeMarkdown, ATableTooLargeToLayOutFollowsAsText)
{
    const auto wide = KnowledgeMarkdown::parse(QStringLiteral("Before\n\n") + tableOf(2'000, 3) + QStringLiteral("\nAfter\n"));
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->blocks.size(), 4);
    EXPECT_EQ(plain(wide->blocks[1]), QStringLiteral("This table is too large to lay out. Its rows follow as text."));
    EXPECT_EQ(wide->blocks[2].kind, Block::Kind::code);
    // A table that is too wide keeps not even its header: the whole source follows, delimiter line
    // included.
    EXPECT_EQ(plain(wide->blocks[2]), tableOf(2'000, 3).chopped(1));
    EXPECT_EQ(plain(wide->blocks[3]), QStringLiteral("After"));

    const auto tall = KnowledgeMarkdown::parse(tableOf(5, 20'000) + QStringLiteral("\n# After\n"));
    ASSERT_TRUE(tall);
    ASSERT_EQ(tall->blocks.size(), 4);
    ASSERT_EQ(tall->blocks[0].kind, Block::Kind::table);
    // The header counts towards the 10,000 rows, so 9,999 body rows are kept.
    EXPECT_EQ(tall->blocks[0].table->rows.size(), 10'000);
    EXPECT_EQ(plain(tall->blocks[1]),
              QStringLiteral("The rest of this table is too large to lay out. Its other rows follow as text."));
    // Of 20,000 body rows 9,999 are in the table, which leaves 10,001 lines. Lines are separated
    // by newlines and the last one is dropped, so there are 10,000 to count.
    EXPECT_EQ(plain(tall->blocks[2]).count(QLatin1Char('\n')), 20'000 - 9'999 - 1);
    EXPECT_EQ(tall->blocks[3].anchor, QStringLiteral("after"));

    // Inside a quote the rows read as the quote's text.
    const auto quoted = KnowledgeMarkdown::parse(tableOf(1'000, 2, QStringLiteral("> ")));
    ASSERT_TRUE(quoted);
    // Here no sentence is put before the rows: the single block is the quote's paragraph.
    ASSERT_EQ(quoted->blocks.size(), 1);
    EXPECT_EQ(quoted->blocks[0].kind, Block::Kind::paragraph);
    EXPECT_EQ(quoted->blocks[0].quoteDepth, 1);

    // Within the bounds, and in code, a table stays as it is.
    const auto small = KnowledgeMarkdown::parse(tableOf(500, 99) + QStringLiteral("\n```\n") + tableOf(2'000, 1) + QStringLiteral("```\n"));
    ASSERT_TRUE(small);
    ASSERT_EQ(small->blocks.size(), 2);
    // 99 body rows and the header make 100 rows, or 50,000 cells at 500 columns, as many as the
    // tall table keeps with 10,000 rows of 5.
    EXPECT_EQ(small->blocks[0].table->rows.size(), 100);
    EXPECT_EQ(plain(small->blocks[1]), tableOf(2'000, 1).chopped(1));
}

TEST(KnowledgeMarkdown, ACancelledParseReturnsNothing)
{
    // The token is cancelled before the call, and even a tiny note then gives no value, so a
    // caller can tell a cancelled parse from an empty note.
    CancellationToken token;
    token.cancel();
    EXPECT_FALSE(KnowledgeMarkdown::parse(QStringLiteral("# x"), token));
}

// Where the first part of a long note ends: after blocks that the rest cannot change, within the budget.
TEST(KnowledgeMarkdown, TheHeadEndsAtTheLastBlankLineOutsideFencesWithinTheBudget)
{
    // In the second case the text has 21 characters, so the budget is 13. The blank line after
    // "three" lies beyond that, and the head ends after "two" and its newline, at 9; the blank
    // line itself goes to the rest.
    struct Case {
        const char *text;
        // Characters short of the whole text; 0 gives the head room for all of it.
        qsizetype shortBy;
        const char *head;
    };
    // A blank line inside a fence is no place to end. A fence closes only with its own character,
    // in a run at least as long as the opening one and with nothing after it. "``` a`b" opens
    // none, since a backtick may not follow on that line. An unclosed fence pushes the end back to
    // before it, if a blank line stands there.
    const Case cases[] = {
        {"one\n\ntwo", 0, "one\n\ntwo"},
        {"one\n\ntwo\n\nthree\n\nfour", 8, "one\n\ntwo\n"},
        {"one\n\ntwo\nthree\n\nfour", 9, "one\n"},
        {"line\n  \t\nnext", 1, "line\n"},
        {"one\r\n\r\ntwo\r\nthree", 1, "one\r\n"},
        {"para\n\n```\ncode\n\nmore\n```\ntail", 1, "para\n"},
        {"```\na\n\n```\n\nnext text", 1, "```\na\n\n```\n"},
        {"````\na\n```\n\nb\n````\n\nc", 1, "````\na\n```\n\nb\n````\n"},
        {"~~~\na\n```\n\nb\n~~~\n\nc", 1, "~~~\na\n```\n\nb\n~~~\n"},
        {"~~~\na\n~~~ not a close\n\nb\n~~~\n\nc", 1, "~~~\na\n~~~ not a close\n\nb\n~~~\n"},
        {"1. item\n\n    ```\n    a\n\n    b\n    ```\n\nend", 1, "1. item\n\n    ```\n    a\n\n    b\n    ```\n"},
        {"``` a`b\n\nnext\n\nlast", 1, "``` a`b\n\nnext\n"},
        {"text\n\n```\na\n\nb", 1, "text\n"},
        // No blank line to end at: the last line end, else the budget itself.
        {"line one\nline two\nline three", 18, "line one\n"},
        {"```\na\n\nb\nc", 1, "```\na\n\nb\n"},
        {"abcdefghij", 6, "abcd"},
        {"ab\U0001F600cd", 3, "ab"},
        {"ab\U0001F600cd", 2, "ab\U0001F600"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Lengths are in UTF-16 units, and the emoji takes two. The text "ab", emoji, "cd" has 6:
        // a budget of 3 would split the pair, so the head stops at 2, while a budget of 4 takes
        // the emoji whole.
        const qsizetype budget = c.shortBy ? text.size() - c.shortBy : text.size() + 10;
        EXPECT_EQ(text.left(KnowledgeMarkdown::headLength(text, budget)), QString::fromUtf8(c.head)) << c.text;
    }
}

TEST(KnowledgeLink, ClassifiesEveryKindOfLink)
{
    using Kind = KnowledgeLink::Kind;
    // The defaults say that a link which is not a page, container or anchor leaves id empty and
    // anchor without a value.
    struct Case {
        const char *url;
        Kind kind;
        const char *id = "";
        std::optional<QString> anchor = std::nullopt;
    };
    // The id is percent-decoded, must appear exactly once and must not be empty. A "database:" id
    // makes a container, while a "note:" id is still a page. A fragment goes to anchor on a page
    // link, but to id when the link is nothing but a fragment, and a bare "#" is still an anchor.
    // A port or another path makes the address unsupported.
    const Case cases[] = {
        {"HTTPS://example.com/a", Kind::external},
        {"mailto:a@example.com", Kind::external},
        {"file:///etc/passwd", Kind::unsupported},
        {"ftp://example.com", Kind::unsupported},
        {"mirelo://knowledge/page?id=abc", Kind::page, "abc"},
        {"mirelo://knowledge/page?id=abc#intro", Kind::page, "abc", QStringLiteral("intro")},
        {"mirelo://knowledge/page?id=note:A%20B.md", Kind::page, "note:A B.md"},
        {"mirelo://knowledge/page?id=database:42", Kind::container, "database:42"},
        {"mirelo://knowledge/page?id=", Kind::unsupported},
        {"mirelo://knowledge/page", Kind::unsupported},
        {"mirelo://knowledge/page?id=a&id=b", Kind::unsupported},
        {"mirelo://knowledge:8080/page?id=a", Kind::unsupported},
        {"mirelo://knowledge/asset?id=a.png", Kind::unsupported},
        {"#intro", Kind::anchor, "intro"},
        {"#", Kind::anchor, ""},
        {"//example.com/x", Kind::unsupported},
        {"?q=1", Kind::unsupported},
    };
    for (const Case &c : cases) {
        const KnowledgeLink link = KnowledgeLink::classify(QUrl(QString::fromUtf8(c.url)));
        EXPECT_EQ(link.kind, c.kind) << c.url;
        EXPECT_EQ(link.id, QString::fromUtf8(c.id)) << c.url;
        EXPECT_EQ(link.anchor, c.anchor) << c.url;
    }
    // A relative link is handed on with its whole URL, fragment included.
    const QUrl relative(QStringLiteral("../Other.md#part"));
    EXPECT_EQ(KnowledgeLink::classify(relative).kind, Kind::relative);
    EXPECT_EQ(KnowledgeLink::classify(relative).url, relative);
    // The asset address that classify calls unsupported still yields its id here, because the
    // caller names the path it expects.
    EXPECT_EQ(KnowledgeLink::appID(QUrl(QStringLiteral("mirelo://knowledge/asset?id=a.png")), QStringLiteral("/asset")),
              QStringLiteral("a.png"));
}
