// How the texts of a transcript read: an agent's Markdown, turned into plain characters with
// marked spans, and an action's leading verb. Nothing here interprets the text as markup of the
// toolkit (no HTML, no rich text): what the agent writes can only ever mark spans of its own
// characters, and the view decides how each kind of span looks.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

struct TextSpan
{
    enum class Kind {
        // A heading line, or the verb that leads an action.
        bold,
        strong,
        emphasis,
        // An inline code span.
        code,
        // A link whose target is an openable web address; any other target stays text.
        link,
    };

    Kind kind;
    qsizetype start = 0;
    qsizetype length = 0;
    QString target;

    bool operator==(const TextSpan &) const = default;
};

struct StyledText
{
    QString text;
    QList<TextSpan> spans;

    bool operator==(const StyledText &) const = default;
};

namespace MessageText {

// An agent message: line by line, code fences shown verbatim without their fence lines, runs of
// blank lines outside code kept as one, "#" to "######" headings in bold, every other line read
// as inline Markdown. A text that extends one read lately (a message streaming in) is read again
// only from the start of its last line.
StyledText markdownText(const QString &text);

// One line read as CommonMark's inline Markdown through cmark, never as blocks: code spans,
// emphasis, strong emphasis, links and autolinks, backslash escapes and character references.
// White space stays as it is. A link to anything but an openable web address, and an image, show
// as typed; raw HTML shows as its text.
StyledText inlineText(QStringView line);

// An action's text as typed, its first word (up to the first space) in bold.
StyledText actionText(const QString &text);

} // namespace MessageText
