// Markdown parsed by cmark-gfm, the GitHub-flavoured parser: the whole CommonMark syntax with
// tables, strikethrough and autolinks. The rest of the library reads Markdown only through here.
#pragma once

#include "core/Async.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct cmark_node;

namespace markdownTree {

// What a parse reads: GitHub's syntax, or CommonMark alone with the source position of every node,
// block and inline (lines and byte columns of the UTF-8 text, from 1).
enum class Syntax { github, commonMarkWithPositions };

// Quotes and list items nested deeper than this on a line are read as text from there on: cmark
// makes a node for every level before any reader of the tree could fold them, and a note of
// nothing but ">" would cost hundreds of bytes a character.
constexpr int nestingLimit = 32;

// Puts a backslash before the first quote or list item marker of each line that nests past
// `nestingLimit`, so that the rest of the line reads as text, and gives the lines it changed.
std::vector<int> foldDeepNesting(QByteArray &utf8);

// A paragraph costs the parser a node or two for every run of its inline syntax (emphasis
// delimiters, code spans, links, entities, line ends) and the model a styled run: past this many
// runs in one paragraph, the rest of it is read as one code span, which readers show as its text.
// Parses with source positions read every paragraph whole.
constexpr int inlineRunLimit = 10'000;

// Wraps the rest of each paragraph past `inlineRunLimit` runs in a code span, ending before any line
// that might start a block of its own, and gives the lines where such spans open.
std::vector<int> foldLongInlines(QByteArray &utf8);

// The parsed tree of one text, freed with it. Parsing never fails: any text is some Markdown.
class Document
{
public:
    explicit Document(const QString &markdown, Syntax syntax = Syntax::github);
    explicit Document(const QByteArray &utf8, Syntax syntax = Syntax::github);
    // Fed to the parser a slice at a time, so that a cancelled token ends a long parse early; the
    // document then has no root.
    Document(const QByteArray &utf8, const CancellationToken *token);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // None after a cancelled parse.
    cmark_node *root() const { return m_root; }
    // The lines, counted from 1, whose nesting past `nestingLimit` was read as text, in order.
    const std::vector<int> &foldedLines() const { return m_folded; }
    // Whether a line from `first` to `last` was folded.
    bool folded(int first, int last) const;
    // Whether a block from `first` to `last` holds the rest of a paragraph past `inlineRunLimit`.
    bool inlineFolded(int first, int last) const;
    // Whether the node is a code span that holds such a rest: text as written, not code.
    bool isFoldedText(cmark_node *node) const;

private:
    void parse(const QByteArray &utf8, Syntax syntax, const CancellationToken *token);

    cmark_node *m_root = nullptr;
    std::vector<int> m_folded;
    std::vector<int> m_inlineFolded;
};

// The node's type as cmark names it ("paragraph", "table_cell", "strikethrough", ...).
QString typeName(cmark_node *node);
QString literal(cmark_node *node);

// How a page shows a stretch of a note's text.
enum class Shown {
    plain,
    // Markdown and all, as typed: the rest of a paragraph past `inlineRunLimit`.
    asWritten,
    // In code, in a link's text or in an image's description.
    within,
};

// Hands every stretch of text that Markdown shows to `visit`, with how it is shown. Raw HTML counts
// as plain text. Visits nothing once the token is cancelled.
void visitText(const QString &markdown, const CancellationToken *token,
               const std::function<void(const QString &text, Shown shown)> &visit);

} // namespace markdownTree
