#include "agents/widgets/MessageText.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Kind = TextSpan::Kind;

TextSpan span(Kind kind, qsizetype start, qsizetype length, QString target = {})
{
    return TextSpan{kind, start, length, std::move(target)};
}

} // namespace

// Found by GoogleTest next to StyledText, for readable failures.
inline void PrintTo(const StyledText &styled, std::ostream *out)
{
    *out << '"' << styled.text.toStdString() << "\" spans";
    for (const TextSpan &s : styled.spans)
        *out << " {" << int(s.kind) << ' ' << s.start << '+' << s.length << ' ' << s.target.toStdString() << '}';
}


TEST(MessageText, AgentTextReadsHeadingsFencesAndBlankLinesLineByLine)
{
    struct Case {
        const char *name;
        QString text;
        StyledText want;
    };
    const Case cases[] = {
        {"a heading is bold without its number signs", QStringLiteral("## Plan"),
         {QStringLiteral("Plan"), {span(Kind::bold, 0, 4)}}},
        {"six number signs still head", QStringLiteral("###### Six"), {QStringLiteral("Six"), {span(Kind::bold, 0, 3)}}},
        {"no space after the sign", QStringLiteral("#Plan"), {QStringLiteral("#Plan"), {}}},
        {"spaces before the sign", QStringLiteral("  # Plan"), {QStringLiteral("  # Plan"), {}}},
        {"seven number signs", QStringLiteral("####### Plan"), {QStringLiteral("####### Plan"), {}}},
        {"a fenced block shows exactly, fences hidden",
         QStringLiteral("Before\n```diff\n-  old *x*\n\n\n+  new `y`\n  ```\nAfter"),
         {QStringLiteral("Before\n-  old *x*\n\n\n+  new `y`\nAfter"), {}}},
        {"an unclosed fence makes the rest code", QStringLiteral("```\n# not a heading\n**kept**"),
         {QStringLiteral("# not a heading\n**kept**"), {}}},
        {"three blank lines show as one", QStringLiteral("a\n\n\n\nb"), {QStringLiteral("a\n\nb"), {}}},
        {"blank lines of spaces count as blank", QStringLiteral("a\n \n\t\nb"), {QStringLiteral("a\n \nb"), {}}},
        {"leading blank lines show as one", QStringLiteral("\n\n\nTop"), {QStringLiteral("\nTop"), {}}},
        {"a final line feed leaves an empty last line", QStringLiteral("End\n"), {QStringLiteral("End\n"), {}}},
        {"carriage-return line ends keep one line, never a heading", QStringLiteral("# Title\r\n`x`"),
         {QStringLiteral("# Title\r\nx"), {span(Kind::code, 9, 1)}}},
        {"a fence with carriage-return line ends hides the whole text", QStringLiteral("```\r\ncode\r\n```"), {}},
        {"the heading's text is read inline", QStringLiteral("# Use `git`"),
         {QStringLiteral("Use git"), {span(Kind::bold, 0, 7), span(Kind::code, 4, 3)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageText::markdownText(c.text), c.want);
    }
}

TEST(MessageText, InlineMarkdownMarksSpansAndLeavesEverythingElseAsTyped)
{
    struct Case {
        const char *name;
        QString line;
        StyledText want;
    };
    const Case cases[] = {
        {"code span", QStringLiteral("run `make all` now"),
         {QStringLiteral("run make all now"), {span(Kind::code, 4, 8)}}},
        {"double backticks hold a backtick", QStringLiteral("``a ` b``"), {QStringLiteral("a ` b"), {span(Kind::code, 0, 5)}}},
        {"an unmatched backtick is a backtick", QStringLiteral("it`s"), {QStringLiteral("it`s"), {}}},
        {"markup inside code is text", QStringLiteral("`*not* [a](https://x.org)`"),
         {QStringLiteral("*not* [a](https://x.org)"), {span(Kind::code, 0, 24)}}},
        {"emphasis and strong", QStringLiteral("*one* and **two**"),
         {QStringLiteral("one and two"), {span(Kind::emphasis, 0, 3), span(Kind::strong, 8, 3)}}},
        {"strong around emphasis", QStringLiteral("***both***"),
         {QStringLiteral("both"), {span(Kind::strong, 0, 4), span(Kind::emphasis, 0, 4)}}},
        {"underscores inside a word", QStringLiteral("snake_case_name"), {QStringLiteral("snake_case_name"), {}}},
        {"a lone star", QStringLiteral("2 * 3 = 6"), {QStringLiteral("2 * 3 = 6"), {}}},
        {"escapes", QStringLiteral("\\*kept\\* \\`x\\`"), {QStringLiteral("*kept* `x`"), {}}},
        {"white space stays", QStringLiteral("  two  spaces  "), {QStringLiteral("  two  spaces  "), {}}},
        {"markup of the toolkit is text; character references are read", QStringLiteral("<b>bold</b> &amp; &#42;x&#42;"),
         {QStringLiteral("<b>bold</b> & *x*"), {}}},
        {"a line is never a block", QStringLiteral("- item"), {QStringLiteral("- item"), {}}},
        {"nor a quote, a rule or a definition", QStringLiteral("> a"), {QStringLiteral("> a"), {}}},
        {"a rule", QStringLiteral("***"), {QStringLiteral("***"), {}}},
        {"a definition", QStringLiteral("[x]: https://example.com"), {QStringLiteral("[x]: https://example.com"), {}}},
        {"emphasis opens at the start of a line", QStringLiteral("_start_ and **end**"),
         {QStringLiteral("start and end"), {span(Kind::emphasis, 0, 5), span(Kind::strong, 10, 3)}}},
        {"an image shows as typed", QStringLiteral("![chart](https://example.com/c.png)"),
         {QStringLiteral("![chart](https://example.com/c.png)"), {}}},
        {"a web link", QStringLiteral("see [the *docs*](https://example.com/a_(b)) here"),
         {QStringLiteral("see the docs here"),
          {span(Kind::link, 4, 8, QStringLiteral("https://example.com/a_(b)")), span(Kind::emphasis, 8, 4)}}},
        {"an autolink", QStringLiteral("<http://example.com/x>"),
         {QStringLiteral("http://example.com/x"), {span(Kind::link, 0, 20, QStringLiteral("http://example.com/x"))}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageText::inlineText(c.line), c.want);
    }
}

TEST(MessageText, ALinkThatIsNoWebAddressStaysText)
{
    const QString lines[] = {
        QStringLiteral("[open](javascript:alert(1))"),
        QStringLiteral("[home](file:///etc/passwd)"),
        QStringLiteral("[page](docs/readme.md)"),
        QStringLiteral("[mail](mailto:me@example.com)"),
        QStringLiteral("[nohost](https:///path)"),
        QStringLiteral("<file:///etc/passwd>"),
        QStringLiteral("<ssh://host/x>"),
    };
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        const StyledText read = MessageText::inlineText(line);
        EXPECT_EQ(read.text, line);
        EXPECT_TRUE(read.spans.isEmpty());
    }
}

TEST(MessageText, AnActionsFirstWordIsBold)
{
    EXPECT_EQ(MessageText::actionText(QStringLiteral("Read README.md")),
              (StyledText{QStringLiteral("Read README.md"), {span(Kind::bold, 0, 4)}}));
    EXPECT_EQ(MessageText::actionText(QStringLiteral("Thinking…")), (StyledText{QStringLiteral("Thinking…"), {}}));
    EXPECT_EQ(MessageText::actionText(QStringLiteral(" leading")), (StyledText{QStringLiteral(" leading"), {}}));
    // Never read as Markdown.
    EXPECT_EQ(MessageText::actionText(QStringLiteral("Ran `ls` *")), (StyledText{QStringLiteral("Ran `ls` *"), {span(Kind::bold, 0, 3)}}));
}

TEST(MessageText, TextWithCarriageReturnsReadsAsOnePieceWithItsLineEndsAsTyped)
{
    struct Case {
        const char *name;
        QString text;
        StyledText want;
    };
    const Case cases[] = {
        {"a later line starts no block", QStringLiteral("a  \r\n# b\r\n- c\r\n"), {QStringLiteral("a  \r\n# b\r\n- c\r\n"), {}}},
        {"emphasis across the line end", QStringLiteral("*a\r\nb*"),
         {QStringLiteral("a\r\nb"), {span(Kind::emphasis, 0, 4)}}},
        {"a backslash at a line end stays", QStringLiteral("a\\\r\n`b`"), {QStringLiteral("a\\\r\nb"), {span(Kind::code, 4, 1)}}},
        {"a lone carriage return", QStringLiteral("**a**\rb"), {QStringLiteral("a\rb"), {span(Kind::strong, 0, 1)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageText::markdownText(c.text), c.want);
    }
}

TEST(MessageText, AMessageThatGrowsPieceByPieceReadsAsTheWholeText)
{
    // Cut anywhere, even inside a fence, a heading's marker, a link or a carriage-return line end.
    const QString full = QStringLiteral(
        "# Plan\n\nFirst `step` with **bold\ntext** and [a link](https://example.com/x).\n\n\n"
        "```diff\n- old\n\n+ new\n```\nAfter the *fence*\r\nsame line\n## Done\n");
    // Each cut read whole: longest first, in a thread of its own, so no reading extends another.
    std::vector<StyledText> whole(size_t(full.size()) + 1);
    std::thread([&] {
        for (qsizetype end = full.size(); end > 0; --end)
            whole[size_t(end)] = MessageText::markdownText(full.left(end));
    }).join();
    ASSERT_EQ(whole[size_t(full.size())].text.left(4), QStringLiteral("Plan"));

    for (const int piece : {1, 2, 3, 7}) {
        SCOPED_TRACE(piece);
        // Other messages stream at the same time.
        QString other = QStringLiteral("Other **message**\n");
        for (qsizetype end = piece;; end += piece) {
            end = std::min(end, full.size());
            ASSERT_EQ(MessageText::markdownText(full.left(end)), whole[size_t(end)]) << end;
            other += QStringLiteral("more `x`\n");
            MessageText::markdownText(other);
            if (end == full.size())
                break;
        }
    }
}
