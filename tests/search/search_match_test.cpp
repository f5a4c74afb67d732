/*
 * Checks how a typed query is matched against search results: the score of one text, the best
 * score over a result's fields, the ranked list built from those scores, and the ranges to
 * highlight in a title. A missing score means no match and drops a result, whereas a blank query
 * scores 0 and keeps everything. The expected numbers are exact, so a change to any step of the
 * scoring shows up here and can also change the order that the ranking tests expect.
 */
#include "search/FakeCandidates.h"
#include "search/SearchMatch.h"

#include <gtest/gtest.h>

namespace {

using SearchMatch::Range;

// Many expected values are positions in this text: it has 19 characters, with "Open" at 0,
// "Example" at 5 and "Review" at 13.
const QString example = QStringLiteral("Open Example Review");

// Reduces a score to its number and keeps "no match" as null, so that it can't be confused with
// the 0 of a blank query.
std::optional<qint64> scoreOf(const QString &text, const QString &query, bool subsequence = true)
{
    const auto score = SearchMatch::score(text, query, subsequence);
    return score ? std::optional(score->value) : std::nullopt;
}

QString repeated(QChar c, int count)
{
    return QString(count, c);
}

} // namespace

// The steps run from strong to weak: equal 1000; prefix 900 minus the text's length; substring 700
// minus its position, or 500 minus it when a letter stands before; every word found 400;
// characters in order 100. "Open" gives 900 - 19 = 881, "ex" at 5 gives 695 and "xample" at 6
// gives 494. The deduction stops at 200, which is why texts of 250 characters end at 700, 500 and
// 300.
TEST(SearchScore, FollowsTheStepsInOrder)
{
    const struct {
        const char *name;
        QString text;
        QString query;
        bool subsequence;
        std::optional<qint64> want;
    } cases[] = {
        {"equal, ignoring case", example, QStringLiteral("open example review"), true, 1000},
        {"upper-case query", QStringLiteral("open"), QStringLiteral("OPEN"), true, 1000},
        {"prefix", example, QStringLiteral("Open"), true, 881},
        {"after a space", example, QStringLiteral("ex"), true, 695},
        {"after a letter", example, QStringLiteral("xample"), true, 494},
        {"every word", example, QStringLiteral("review open"), true, 400},
        {"every word, other order", example, QStringLiteral("review example"), true, 400},
        {"one word inside", example, QStringLiteral("example"), true, 695},
        {"subsequence", example, QStringLiteral("oer"), true, 100},
        {"subsequence not allowed", example, QStringLiteral("oer"), false, std::nullopt},
        {"subsequence skips spaces", example, QStringLiteral("op ex rv"), true, 100},
        {"single-letter words", example, QStringLiteral("o e r"), true, 400},
        {"a word nowhere is never 400", example, QStringLiteral("exz"), true, std::nullopt},
        {"blank query", example, QStringLiteral(" \t "), false, 0},
        {"trimmed of spaces and tabs", example, QStringLiteral("\t open "), true, 881},
        {"a line break is not trimmed", example, QStringLiteral("open\n"), false, std::nullopt},
        {"accents count", QStringLiteral("café"), QStringLiteral("cafe"), false, std::nullopt},
        {"prefix floor", repeated(u'a', 250), QStringLiteral("aa"), true, 700},
        {"substring floor", repeated(u' ', 250) + QStringLiteral("x"), QStringLiteral("x"), true, 500},
        {"substring floor after a letter", repeated(u'a', 250) + QStringLiteral("x"), QStringLiteral("x"), true, 300},
        {"a letter of another script before", QStringLiteral("Жx"), QStringLiteral("x"), true, 499},
        {"a digit before is no letter", QStringLiteral("1x"), QStringLiteral("x"), true, 699},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scoreOf(c.text, c.query, c.subsequence), c.want) << c.name;
}

TEST(SearchScore, ComparesAsTheUserReadsIt)
{
    const QString composed = QStringLiteral("caf\u00e9 noir");
    // Holds ten code units but nine characters, as the e and its accent count as one. Both forms
    // therefore score 900 - 9 = 891 as a prefix match.
    const QString decomposed = QStringLiteral("cafe\u0301 noir");
    // Canonically equivalent forms are equal, whichever side has which.
    EXPECT_EQ(scoreOf(composed, QStringLiteral("cafe\u0301")), 891);
    EXPECT_EQ(scoreOf(decomposed, QStringLiteral("caf\u00e9")), 891);
    // A letter and the same letter with an accent are different characters, also in decomposed text.
    EXPECT_EQ(scoreOf(decomposed, QStringLiteral("cafe"), false), std::nullopt);
    // Even the loosest step fails: the accented e is one character, and no plain e follows it.
    EXPECT_EQ(scoreOf(decomposed, QStringLiteral("cafe"), true), std::nullopt);
    // Full lower-casing: the dotted capital I becomes i and a combining dot, one character still.
    EXPECT_EQ(scoreOf(QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307stanbul")), 1000);
    // Lengths count characters: an emoji of several code points counts once.
    EXPECT_EQ(scoreOf(QStringLiteral("\U0001F44D\U0001F3FD ok"), QStringLiteral("ok")), 698);
}

TEST(SearchScore, AResultTakesItsBestField)
{
    // Takes the result by value, so a call can't change the `result` that the test edits step by
    // step.
    const auto resultScore = [](SearchResult result, const QString &query) {
        const auto score = SearchMatch::resultScore(result, query);
        return score ? std::optional(score->value) : std::nullopt;
    };
    SearchResult result = fakeResult(QStringLiteral("review:1"), example, QStringLiteral("acme/web"));
    EXPECT_EQ(resultScore(result, QStringLiteral("acme/web")), 500) << "an equal detail counts half";
    EXPECT_EQ(resultScore(result, example), 1000);
    // The detail now begins with the query: 900 - 13 = 887, halved and rounded down to 443.
    result.detail = QStringLiteral("Example notes");
    EXPECT_EQ(resultScore(result, QStringLiteral("example")), 695) << "the title's 695 beats the detail's 443";
    result.detail = QStringLiteral("Some example");
    result.title = QStringLiteral("Unrelated");
    EXPECT_EQ(resultScore(result, QStringLiteral("example")), 347) << "a detail's 695 counts as 347";
    // Keywords count in full, unlike the detail: "example" at position 7 gives 700 - 7 = 693,
    // which beats the detail's 347.
    result.keywords = QStringLiteral("sample example");
    EXPECT_EQ(resultScore(result, QStringLiteral("example")), 693);
    EXPECT_EQ(resultScore(result, QStringLiteral("urd")), 100) << "only the title matches as a subsequence";
    EXPECT_EQ(resultScore(result, QStringLiteral("xyz")), std::nullopt);
}

// "Review" is equal (1000) and "Reviewer" a prefix (900 - 8 = 892), so b and e move ahead of the
// two notes, while c matches nothing and is left out. With a blank query all score 0 and nothing
// may move or disappear.
TEST(SearchRanking, SortsByScoreAndKeepsTheSourceOrderOfEqualScores)
{
    const std::vector<SearchResult> results = {
        fakeResult(QStringLiteral("a"), QStringLiteral("Notes on review")),
        fakeResult(QStringLiteral("b"), QStringLiteral("Review")),
        fakeResult(QStringLiteral("c"), QStringLiteral("Nothing")),
        fakeResult(QStringLiteral("d"), QStringLiteral("Notes in review")),
        fakeResult(QStringLiteral("e"), QStringLiteral("Reviewer")),
    };
    const auto ids = [](const std::vector<SearchResult> &ranked) {
        QStringList list;
        for (const SearchResult &result : ranked)
            list << result.id;
        return list;
    };
    // "Notes on review" and "Notes in review" both score 700 - 9 = 691 and keep their order.
    EXPECT_EQ(ids(SearchMatch::ranked(results, QStringLiteral("review"))),
              (QStringList{"b", "e", "a", "d"}));
    EXPECT_EQ(ids(SearchMatch::ranked(results, QStringLiteral("  "))), (QStringList{"a", "b", "c", "d", "e"}));
}

TEST(SearchHighlight, MarksWhatTheQueryFound)
{
    // A range is a start and a length in UTF-16 code units, unlike the scores, which count
    // characters: "noir" starts at 6 because the accent takes a unit of its own, and the emoji is
    // 2 long. Ranges come in the order of the query, so "review open" yields 13 before 0.
    const struct {
        const char *name;
        QString title;
        QString query;
        QList<Range> want;
    } cases[] = {
        {"the whole query", example, QStringLiteral("xample"), {{6, 6}}},
        {"each word", example, QStringLiteral("review open"), {{13, 6}, {0, 4}}},
        {"the words that occur", example, QStringLiteral("open zzz"), {{0, 4}}},
        {"a walk that finds every character", example, QStringLiteral("oxr"), {{0, 1}, {6, 1}, {13, 1}}},
        {"a walk that stops part of the way marks nothing", example, QStringLiteral("oxz"), {}},
        {"a title found through its keywords", QStringLiteral("All reviews"), QStringLiteral("acme"), {}},
        {"blank query", example, QStringLiteral("   "), {}},
        {"nothing found", example, QStringLiteral("zzz"), {}},
        {"code units of a decomposed title", QStringLiteral("Cafe\u0301 noir"), QStringLiteral("noir"), {{6, 4}}},
        {"an emoji counts as one character", QStringLiteral("\U0001F44D ok"), QStringLiteral("\U0001F44D"), {{0, 2}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchMatch::highlighted(c.title, c.query), c.want) << c.name;
}
