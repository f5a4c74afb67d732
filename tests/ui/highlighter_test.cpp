/*
 * Pins down how SyntaxHighlighter cuts a line into tokens and how it colours them. One table gives
 * lines in several languages with the tokens expected of each, compared after white space is
 * dropped. The later tests check a run of white space on its own, then the formatted result that
 * highlight() gives. The formats must lie end to end over the shown text, which keeps its length
 * except for an empty line, so positions in the stored line stay valid.
 */
#include "ui/SyntaxHighlighter.h"

#include "core/DirectionControls.h"

#include <gtest/gtest.h>

namespace {

using SyntaxHighlighter::Kind;

struct Expected
{
    const char *text;
    Kind kind;
};

struct Case
{
    const char *line;
    Language language;
    std::vector<Expected> tokens; // white space left out
};

// A token is asked for its text with the line it was cut from, so both calls must get the same
// line. Whatever the highlighter files under whitespace disappears here.
std::vector<std::pair<QString, Kind>> visibleTokens(const QString &line, Language language)
{
    std::vector<std::pair<QString, Kind>> found;
    for (const SyntaxHighlighter::Token &token : SyntaxHighlighter::tokens(line, language)) {
        if (token.kind != Kind::whitespace)
            found.emplace_back(token.text(line).toString(), token.kind);
    }
    return found;
}

// A word's kind depends on the language and on what stands before it. In TypeScript string is a
// type after a colon but an identifier after as; in JavaScript number after a colon is an
// identifier. After a dot, default stays a keyword, while Name and NaN are identifiers.
TEST(SyntaxHighlighter, TokenTables)
{
    const Language ts = Language::typescript;
    const Language js = Language::javascript;
    const Case cases[] = {
        {"const x: string = null", ts,
         {{"const", Kind::keyword}, {"x", Kind::identifier}, {":", Kind::punctuation}, {"string", Kind::type},
          {"=", Kind::punctuation}, {"null", Kind::number}}},
        {"obj.default", ts, {{"obj", Kind::identifier}, {".", Kind::punctuation}, {"default", Kind::keyword}}},
        {"obj.Name", js, {{"obj", Kind::identifier}, {".", Kind::punctuation}, {"Name", Kind::identifier}}},
        {"obj.NaN", ts, {{"obj", Kind::identifier}, {".", Kind::punctuation}, {"NaN", Kind::identifier}}},
        {"...args", js, {{"...", Kind::punctuation}, {"args", Kind::identifier}}},
        {"x as string", ts, {{"x", Kind::identifier}, {"as", Kind::keyword}, {"string", Kind::identifier}}},
        {"Array<number>", ts,
         {{"Array", Kind::type}, {"<", Kind::punctuation}, {"number", Kind::type}, {">", Kind::punctuation}}},
        {"x: A | null", ts,
         {{"x", Kind::identifier}, {":", Kind::punctuation}, {"A", Kind::type}, {"|", Kind::punctuation},
          {"null", Kind::number}}},
        {"let x: number", js, {{"let", Kind::keyword}, {"x", Kind::identifier}, {":", Kind::punctuation},
                               {"number", Kind::identifier}}},
        // Punctuation never swallows the quote that opens a string or the marker that opens a comment.
        {"f('a')", js, {{"f", Kind::identifier}, {"(", Kind::punctuation}, {"'a'", Kind::string}, {")", Kind::punctuation}}},
        {"log(\"a b\", \"c\")", Language::other,
         {{"log", Kind::identifier}, {"(", Kind::punctuation}, {"\"a b\"", Kind::string}, {",", Kind::punctuation},
          {"\"c\"", Kind::string}, {")", Kind::punctuation}}},
        {"foo();// x", js, {{"foo", Kind::identifier}, {"();", Kind::punctuation}, {"// x", Kind::comment}}},
        {"x=1#c", Language::python, {{"x", Kind::identifier}, {"=", Kind::punctuation}, {"1", Kind::number},
                                     {"#c", Kind::comment}}},
        {"a=\"b", js, {{"a", Kind::identifier}, {"=", Kind::punctuation}, {"\"", Kind::punctuation}, {"b", Kind::identifier}}},
        {"x = 'hi'", js, {{"x", Kind::identifier}, {"=", Kind::punctuation}, {"'hi'", Kind::string}}},
        {"/* a */ b", ts, {{"/* a */", Kind::comment}, {"b", Kind::identifier}}},
        {"/* c", js, {{"/*", Kind::punctuation}, {"c", Kind::identifier}}},
        {"3.14", ts, {{"3.14", Kind::number}}},
        {"1.5e3", ts, {{"1", Kind::number}, {".", Kind::punctuation}, {"e3", Kind::identifier}}},
        {"0x1F", ts, {{"x1F", Kind::identifier}}},
        {"SELECT * FROM t -- note", Language::sql,
         {{"SELECT", Kind::keyword}, {"*", Kind::punctuation}, {"FROM", Kind::keyword}, {"t", Kind::identifier},
          {"-- note", Kind::comment}}},
        {"None if self else Foo # done", Language::python,
         {{"None", Kind::keyword}, {"if", Kind::keyword}, {"self", Kind::identifier}, {"else", Kind::keyword},
          {"Foo", Kind::type}, {"# done", Kind::comment}}},
        {"true", Language::json, {{"true", Kind::identifier}}},
        {"# x", Language::json, {{"#", Kind::punctuation}, {"x", Kind::identifier}}},
        {"'it\\'s'", js, {{"'it\\'", Kind::string}, {"s", Kind::identifier}, {"'", Kind::punctuation}}},
        {"// const", Language::other, {{"//", Kind::punctuation}, {"const", Kind::identifier}}},
        {"`tpl ${x}`", ts, {{"`tpl ${x}`", Kind::string}}},
        {"café = 1", Language::python, {{"caf", Kind::identifier}, {"é", Kind::punctuation}, {"=", Kind::punctuation},
                                         {"1", Kind::number}}},
    };
    for (const Case &c : cases) {
        // The table holds UTF-8 bytes; decoded, é is one character, so it can match as a single
        // token.
        const QString line = QString::fromUtf8(c.line);
        std::vector<std::pair<QString, Kind>> want;
        for (const Expected &e : c.tokens)
            want.emplace_back(QString::fromUtf8(e.text), e.kind);
        EXPECT_EQ(visibleTokens(line, c.language), want) << c.line;
    }
}

TEST(SyntaxHighlighter, WhiteSpaceRunsAreTokensOfTheirOwn)
{
    const QString line = QStringLiteral("a \t b");
    const std::vector<SyntaxHighlighter::Token> tokens = SyntaxHighlighter::tokens(line, Language::other);
    // Fatal, as tokens[1] is read next. The five characters make a, then the run of space, tab and
    // space, then b.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].text(line), QStringLiteral(" \t "));
    EXPECT_EQ(tokens[1].kind, Kind::whitespace);
}

TEST(SyntaxHighlighter, ColoursCoverEveryCharacterOnce)
{
    // Seven different greys, so a character coloured as the wrong kind cannot pass by chance.
    CodeColors<QColor> code;
    code.plain = QColor(0x11, 0x11, 0x11);
    code.keyword = QColor(0x22, 0x22, 0x22);
    code.number = QColor(0x33, 0x33, 0x33);
    code.punctuation = QColor(0x44, 0x44, 0x44);
    code.type = QColor(0x55, 0x55, 0x55);
    code.string = QColor(0x66, 0x66, 0x66);
    code.comment = QColor(0x77, 0x77, 0x77);

    // An empty line comes back as one space with no formats, so its shown text is longer than the
    // stored one.
    const SyntaxHighlighter::HighlightedLine empty = SyntaxHighlighter::highlight(QString(), Language::typescript, code);
    EXPECT_EQ(empty.text, " ");
    EXPECT_TRUE(empty.formats.isEmpty());

    const QString line = QStringLiteral("const n = 0x1F; // hex");
    const SyntaxHighlighter::HighlightedLine coloured = SyntaxHighlighter::highlight(line, Language::typescript, code);
    EXPECT_EQ(coloured.text, line);
    // Each range must start where the one before ended, and the sum must reach the end: together
    // that rules out gaps, overlaps and ranges out of order.
    int covered = 0;
    for (const QTextLayout::FormatRange &range : coloured.formats) {
        EXPECT_EQ(range.start, covered);
        covered += range.length;
    }
    EXPECT_EQ(covered, line.size());
    // An uncovered position gives an invalid colour, which differs from the seven above.
    auto colourAt = [&](int position) {
        for (const QTextLayout::FormatRange &range : coloured.formats) {
            if (position >= range.start && position < range.start + range.length)
                return range.format.foreground().color();
        }
        return QColor();
    };
    EXPECT_EQ(colourAt(0), code.keyword);
    // The 0 of 0x1F, at position 10, does not get the number colour, and x1F after it is an
    // identifier; both come out plain.
    EXPECT_EQ(colourAt(line.indexOf(u'0')), code.plain);
    EXPECT_EQ(colourAt(line.indexOf(u'x')), code.plain);
    EXPECT_EQ(colourAt(line.indexOf(u';')), code.punctuation);
    EXPECT_EQ(colourAt(line.indexOf(QStringLiteral("hex"))), code.comment);
}

TEST(SyntaxHighlighter, DirectionControlsShowAsMarksInTheStoredOrder)
{
    CodeColors<QColor> code;
    code.plain = QColor(0x11, 0x11, 0x11);
    code.comment = QColor(0x77, 0x77, 0x77);
    code.ground = QColor(0xff, 0xff, 0xff);
    code.removedRule = QColor(0xcc, 0x00, 0x00);
    // A "Trojan Source" line: drawn with its controls, the check would read as part of the comment.
    const QString line = QStringLiteral("/*\u202E } \u2066if (isAdmin)\u2069 \u2066 begin admins only */");
    const SyntaxHighlighter::HighlightedLine shown = SyntaxHighlighter::highlight(line, Language::typescript, code);
    // Fatal because the loop below indexes the stored line with positions of the shown text. Equal
    // lengths mean that a mark replaces its control one for one.
    ASSERT_EQ(shown.text.size(), line.size());
    QList<int> marks;
    for (int i = 0; i < shown.text.size(); ++i) {
        EXPECT_FALSE(isDirectionControl(shown.text[i].unicode())) << i;
        if (shown.text[i] != line[i])
            marks.append(i);
    }
    EXPECT_EQ(marks, (QList<int>{2, 6, 19, 21}));
    EXPECT_EQ(SyntaxHighlighter::shownCharacters(line), shown.text);
    // Every character is still covered once, and each mark has a box of its own.
    int covered = 0;
    for (const QTextLayout::FormatRange &range : shown.formats) {
        EXPECT_EQ(range.start, covered);
        covered += range.length;
        // A range that starts at a mark must be one character long, so its box does not spread to
        // the neighbours.
        if (marks.contains(range.start)) {
            EXPECT_EQ(range.length, 1);
            EXPECT_EQ(range.format.background().color(), code.removedRule);
        }
    }
    EXPECT_EQ(covered, line.size());
    for (const char16_t control : {u'\u202A', u'\u202E', u'\u2066', u'\u2069', u'\u200E', u'\u200F', u'\u061C'})
        EXPECT_TRUE(hasDirectionControl(QString(QChar(control)))) << int(control);
    // A Hebrew letter runs right to left by itself and U+200D is merely invisible; neither counts
    // as a direction control.
    EXPECT_FALSE(hasDirectionControl(QStringLiteral("plain \u05D0 text \u200D")));
}

} // namespace
