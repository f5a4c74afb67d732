/*
 * Folds each text into a form that can be compared character by character, then grades a query
 * against it by falling through ever looser tests until one holds. The query is folded and split
 * once and reused: ranking runs it over the title, keywords and detail of each result, and
 * highlighting repeats the same searches on the title to learn where they hit. Positions are
 * character indices in the folded text until highlighting turns them into code units of the
 * original title. Text of simple characters needs no boundary table, since index and offset are
 * then equal.
 */
#include "search/SearchMatch.h"

#include "ui/Choice.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Below the combining marks every code unit is a whole character in its canonical form, except the
// carriage return, which joins a following line feed.
bool everyUnitIsACharacter(QStringView text)
{
    // Surrogates lie above the limit too, so a text with a character outside the 16-bit range gets
    // the boundary table.
    return std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; });
}

// The start of each user-perceived character of `text`, and its end.
std::vector<qsizetype> characterStarts(const QString &text)
{
    std::vector<qsizetype> starts{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // An x, a combining acute and a y are three code units and give 0, 2, 3: two starts and the
    // end. An empty text keeps the single 0, which counts as no characters.
    while (finder.toNextBoundary() > 0)
        starts.push_back(finder.position());
    if (starts.back() != text.size())
        starts.push_back(text.size());
    return starts;
}

// A text lower-cased and in canonical composed form, read as user-perceived characters.
class FoldedText
{
public:
    explicit FoldedText(const QString &text)
        : m_text(text.toLower())
    {
        // Lower-casing comes first because it can itself bring in combining marks, and the table
        // comes last because its offsets must fit the final string.
        if (!everyUnitIsACharacter(m_text)) {
            m_text = m_text.normalized(QString::NormalizationForm_C);
            m_starts = characterStarts(m_text);
        }
    }

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // The table holds one entry more than there are characters, so offsetOf() also accepts the
    // count itself and character() can measure the last one.
    qsizetype characters() const { return m_starts.empty() ? m_text.size() : qsizetype(m_starts.size()) - 1; }
    qsizetype offsetOf(qsizetype character) const { return m_starts.empty() ? character : m_starts[character]; }
    QStringView character(qsizetype index) const
    {
        return QStringView(m_text).mid(offsetOf(index), offsetOf(index + 1) - offsetOf(index));
    }
    bool isBoundary(qsizetype offset) const { return m_starts.empty() || std::ranges::binary_search(m_starts, offset); }
    qsizetype characterAt(qsizetype offset) const
    {
        // Exact only for an offset that is a boundary, which find() has checked before it asks.
        return m_starts.empty() ? offset : qsizetype(std::ranges::lower_bound(m_starts, offset) - m_starts.begin());
    }
    bool startsWith(const FoldedText &needle) const
    {
        return m_text.startsWith(needle.m_text) && isBoundary(needle.m_text.size());
    }
    // The character where `needle` first occurs as whole characters, or -1.
    qsizetype find(const FoldedText &needle) const
    {
        // A hit may cut a character in two. Looking for x in x, combining acute, x: the hit at 0
        // ends at 1, inside the first character, so the search goes on to offset 2, which is
        // character 1.
        for (qsizetype at = m_text.indexOf(needle.m_text); at >= 0; at = m_text.indexOf(needle.m_text, at + 1)) {
            if (isBoundary(at) && isBoundary(at + needle.m_text.size()))
                return characterAt(at);
        }
        return -1;
    }
    // The character equal to `wanted` at or after character `from`, or -1.
    qsizetype findCharacter(QStringView wanted, qsizetype from) const
    {
        for (qsizetype i = from; i < characters(); ++i) {
            if (character(i) == wanted)
                return i;
        }
        return -1;
    }

private:
    QString m_text;
    // Empty while every code unit is a character.
    std::vector<qsizetype> m_starts;
};

bool startsWithLetter(QStringView character)
{
    if (character.isEmpty())
        return false;
    char32_t first = character.front().unicode();
    // Half of a surrogate pair is no letter by itself, so the pair is joined before the test.
    if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(character[0], character[1]);
    return QChar::isLetter(first);
}

// The query once, for scoring many texts against it.
class PreparedQuery
{
public:
    explicit PreparedQuery(const QString &query)
        : m_query(trimmedQuery(query))
    {
        // Only spaces part words. Empty parts are dropped because an empty word would be found in
        // every text and would weaken the test that all words occur.
        for (const QString &word : m_query.text().split(u' ', Qt::SkipEmptyParts))
            m_words.emplace_back(word);
        for (qsizetype i = 0; i < m_query.characters(); ++i) {
            if (m_query.character(i) != u" ")
                m_walk.push_back(m_query.character(i));
        }
    }

    bool isBlank() const { return m_query.isEmpty(); }
    const FoldedText &whole() const { return m_query; }
    const std::vector<FoldedText> &words() const { return m_words; }
    // The query's characters without its spaces, in order.
    const std::vector<QStringView> &walk() const { return m_walk; }

private:
    // Stands before the views in m_walk, which point into its text and hold only while that text
    // lives unchanged.
    FoldedText m_query;
    std::vector<FoldedText> m_words;
    std::vector<QStringView> m_walk;
};

// Where each character of the walk was found in `text`, as far as the walk got.
std::vector<qsizetype> walkPositions(const FoldedText &text, const PreparedQuery &query)
{
    std::vector<qsizetype> found;
    qsizetype from = 0;
    for (QStringView wanted : query.walk()) {
        // Taking the earliest hit leaves the most text for the rest of the query, so the walk
        // stops early only if the query's characters really do not occur in this order.
        const qsizetype at = text.findCharacter(wanted, from);
        if (at < 0)
            break;
        found.push_back(at);
        from = at + 1;
    }
    return found;
}

// Tests run from strictest to loosest and the first that holds decides. The cap of 200 keeps the
// first grades apart: a prefix scores 700 to 899, a hit not preceded by a letter 500 to 699, and
// one inside a word 300 to 499.
std::optional<SearchMatch::Score> scoreFolded(const FoldedText &text, const PreparedQuery &query, bool subsequence)
{
    using SearchMatch::Score;
    const FoldedText &q = query.whole();
    if (q.isEmpty())
        return Score{0};
    if (text.text() == q.text())
        return Score{1000};
    if (text.startsWith(q))
        return Score{900 - std::min<qint64>(200, text.characters())};
    // A hit at 0 was taken as a prefix above, so there is a character before this one. In "Open
    // Settings", "set" is found at 5 after a space and scores 695, while "pen" at 1 follows a
    // letter and scores 499. A digit or an underscore before the hit also counts as a word start.
    if (const qsizetype at = text.find(q); at >= 0) {
        const bool afterLetter = at > 0 && startsWithLetter(text.character(at - 1));
        return Score{(afterLetter ? 500 : 700) - std::min<qint64>(200, at)};
    }
    const auto &words = query.words();
    // Words may stand in any order and may overlap: "settings open" finds "Open Settings" here
    // with 400.
    if (words.size() >= 2 && std::ranges::all_of(words, [&text](const FoldedText &w) { return text.find(w) >= 0; }))
        return Score{400};
    if (subsequence && walkPositions(text, query).size() == query.walk().size())
        return Score{100};
    return std::nullopt;
}

std::optional<SearchMatch::Score> scoreResult(const SearchResult &result, const PreparedQuery &query)
{
    // Only the title may match by scattered characters; in longer texts such hits would be mostly
    // chance. An exact detail is worth 500, so it still loses to any title that begins with the
    // query.
    std::optional<SearchMatch::Score> best = scoreFolded(FoldedText(result.title), query, true);
    const auto consider = [&best](std::optional<SearchMatch::Score> score) {
        if (score && (!best || *score > *best))
            best = score;
    };
    consider(scoreFolded(FoldedText(result.keywords), query, false));
    if (const auto detail = scoreFolded(FoldedText(result.detail), query, false))
        consider(SearchMatch::Score{detail->value / 2});
    return best;
}

} // namespace

namespace SearchMatch {

std::optional<Score> score(const QString &text, const QString &query, bool subsequence)
{
    return scoreFolded(FoldedText(text), PreparedQuery(query), subsequence);
}

std::optional<Score> resultScore(const SearchResult &result, const QString &query)
{
    return scoreResult(result, PreparedQuery(query));
}

std::vector<SearchResult> ranked(std::vector<SearchResult> results, const QString &query)
{
    const PreparedQuery prepared(query);
    if (prepared.isBlank())
        return results;
    std::vector<std::pair<qint64, std::size_t>> scored;
    // All scoring ends before any result is moved out, and each index is listed at most once, so
    // no emptied result is read.
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (const auto score = scoreResult(results[i], prepared))
            scored.emplace_back(score->value, i);
    }
    std::ranges::stable_sort(scored, std::greater<>{}, &std::pair<qint64, std::size_t>::first);
    std::vector<SearchResult> kept;
    kept.reserve(scored.size());
    for (const auto &[score, index] : scored)
        kept.push_back(std::move(results[index]));
    return kept;
}

QList<Range> highlighted(const QString &title, const QString &query)
{
    const PreparedQuery prepared(query);
    if (prepared.isBlank())
        return {};
    const FoldedText text(title);
    std::vector<std::pair<qsizetype, qsizetype>> found; // first character, count
    if (const qsizetype at = text.find(prepared.whole()); at >= 0) {
        found.emplace_back(at, prepared.whole().characters());
    } else {
        // Words that are not found are skipped. The ranges follow the order of the query's words,
        // not of the title, and may overlap.
        for (const FoldedText &word : prepared.words()) {
            if (const qsizetype at = text.find(word); at >= 0)
                found.emplace_back(at, word.characters());
        }
        // Scattered letters mean something only when the whole query is found in order: a walk that
        // stops part of the way marks a title that matched through its detail or keywords at random.
        if (const std::vector<qsizetype> walk = walkPositions(text, prepared);
            found.empty() && walk.size() == prepared.walk().size()) {
            for (const qsizetype at : walk)
                found.emplace_back(at, 1);
        }
    }
    // Built from the title as given, because the ranges must address its own code units. With
    // "Cafe", a combining acute, a space and "x", the folded text has x as character 5, and the
    // title's table turns that into offset 6.
    const std::vector<qsizetype> starts =
        everyUnitIsACharacter(title) ? std::vector<qsizetype>{} : characterStarts(title);
    const qsizetype titleCharacters = starts.empty() ? title.size() : qsizetype(starts.size()) - 1;
    if (titleCharacters != text.characters())
        return {};
    const auto offset = [&starts](qsizetype character) { return starts.empty() ? character : starts[character]; };
    QList<Range> ranges;
    for (const auto &[first, count] : found)
        ranges.append({offset(first), offset(first + count) - offset(first)});
    return ranges;
}

} // namespace SearchMatch
