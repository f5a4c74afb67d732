// The document model that the knowledge reader draws: a flat list of blocks (headings, paragraphs,
// code, tables and rules), each with its inline content as styled segments and images, its list
// nesting, its quote depth, its list marker and, for headings, an anchor that links can reach.
#pragma once

#include "core/Async.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct KnowledgeMarkdown {
    enum Style : unsigned {
        plainStyle = 0,
        emphasis = 1,
        strong = 2,
        code = 4,
        strikethrough = 8,
    };

    // A stretch of a styled text that shares its styles and its link.
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        unsigned styles = plainStyle;
        // The link's destination as written; empty outside links.
        QString link;

        bool operator==(const Span &) const = default;
    };

    struct StyledText {
        QString text;
        // In order, covering the whole text without gaps.
        QList<Span> spans;

        void append(const QString &more, unsigned styles = plainStyle, const QString &link = {});
        // The characters from `from` up to `to`, with the parts of the spans that fall in them.
        StyledText mid(qsizetype from, qsizetype to) const;
        // The first span that ends after `position`; the end of the spans past the text.
        QList<Span>::const_iterator spanAt(qsizetype position) const;
        bool operator==(const StyledText &) const = default;
    };

    struct Segment {
        // For an image, its description.
        StyledText text;
        std::optional<QUrl> image;
        // For an image inside a link, the link's destination as written.
        QString link;

        bool operator==(const Segment &) const = default;
    };

    struct Paragraph {
        QList<Segment> segments;

        // The characters of every segment, an image's description included.
        QString plainText() const;
        // Text joins the text segment before it; an image stands in a segment of its own.
        void appendSegment(const StyledText &text, std::optional<QUrl> image = std::nullopt, QString link = {});
        bool operator==(const Paragraph &) const = default;
    };

    struct Table {
        enum class Alignment { left, center, right };
        struct Row {
            int id = 0;
            bool header = false;
            // One a column.
            QList<Paragraph> cells;

            bool operator==(const Row &) const = default;
        };
        QList<Alignment> columns;
        QList<Row> rows;

        bool operator==(const Table &) const = default;
    };

    struct Block {
        enum class Kind { heading, code, paragraph, table, rule };

        // The block's position in the document.
        int id = 0;
        Kind kind = Kind::paragraph;
        // A heading's level, 1 to 6.
        int level = 0;
        // A code block's info string, when it has one.
        std::optional<QString> language;
        Paragraph content;
        std::optional<Table> table;
        // The lists around the block, less one, never below 0.
        int indent = 0;
        int quoteDepth = 0;
        // Only on an item's first block: "3.", "•", "☐" or "☑".
        std::optional<QString> marker;
        // Headings only, unique within the document.
        std::optional<QString> anchor;

        bool operator==(const Block &) const = default;
    };

    QList<Block> blocks;

    // Blocks on the parse: run it off the main thread. Fails only when the token is cancelled.
    static std::optional<KnowledgeMarkdown> parse(const QString &markdown, const CancellationToken &token = {});

    // Hands `read` the note as parse() reads it, a stretch at a time, each with the link definitions of
    // the whole before it, up to where it holds more blocks than can be laid out; what is past there
    // shows as written, and goes to `restAsWritten`. Stops when `read` gives false, and gives whether
    // it read every stretch.
    static bool readStretches(const QString &markdown, const std::function<bool(const QString &stretch)> &read,
                              const std::function<void(const QString &rest)> &restAsWritten);

    // Gives back to the system the memory that parses and closed pages freed. glibc keeps what a
    // thread freed in that thread's arena for it to reuse: a parse of a note of a few megabytes frees
    // hundreds, which the process would hold until it ends. A parse of more than `releaseFrom`
    // characters gives its own back as it ends; a page calls this once it is gone, whatever its size,
    // since the blocks its layouts freed lie among the ones still in use.
    static void releaseFreedMemory();
    static constexpr qsizetype releaseFrom = 512 * 1024;

    // How much of a long note to parse first, so that its top shows while the rest is read: up to
    // the last blank line outside a fenced block within `atMost` characters, where every block above
    // has ended; else up to the last line end; else `atMost` characters, never between the halves
    // of a surrogate pair. The whole note when it fits.
    static qsizetype headLength(const QString &markdown, qsizetype atMost);

    // Lower-cased words of letters, marks and digits joined by "-": "Getting Started!" gives
    // "getting-started".
    static QString slug(const QString &text);

    // The anchor of the heading that a link's fragment names: the exact slug, or else the longest
    // anchor that the slug ends with after a "-".
    std::optional<QString> resolveAnchor(const QString &fragment) const;

    bool operator==(const KnowledgeMarkdown &) const = default;
};

// A paragraph of a note can hold hundreds of thousands of spans: their list grows by moving its bytes.
Q_DECLARE_TYPEINFO(KnowledgeMarkdown::Span, Q_RELOCATABLE_TYPE);
