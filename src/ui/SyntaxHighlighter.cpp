/*
 * Turns a line into tokens and then into colour ranges for a text layout. highlight() calls
 * tokens(), which runs the language's cached pattern, reads the kind from the group that matched
 * and passes words to wordKind() with the token before them. colorOf() maps kinds to theme
 * colours, and highlight() fills the gaps between tokens so that the ranges cover the whole line.
 * Direction controls are marked last, on finished ranges. No state passes from one line to the
 * next; the shared data are the patterns and word sets, built on first use.
 */
#include "ui/SyntaxHighlighter.h"

#include "core/DirectionControls.h"

#include <QRegularExpression>
#include <QSet>

namespace SyntaxHighlighter {

namespace {

// Strings, numbers, words and white space: the same for every language.
constexpr QStringView kTail =
    u")|('[^']*'|\"[^\"]*\"|`[^`]*`)|(\\b\\d+(?:\\.\\d+)?\\b)|([A-Za-z_$][A-Za-z0-9_$]*)|(\\s+)|(";

// Builds six capturing groups in a fixed order: comment, string, number, word, white space,
// punctuation. tokens() reads them by number, so `comment` must hold no capturing group of its
// own, or the later ones shift. The order also decides ties: a comment is tried before punctuation
// could take its first character.
QRegularExpression compile(QStringView comment)
{
    // A punctuation run stops before a quote and before the language's comment, so that "(" does not
    // swallow the quote that opens a string, nor ";" the "//" that opens a comment. A quote that opens
    // no string is punctuation of its own.
    const QString punctuation = QStringLiteral("(?:(?!") + comment.toString() + QStringLiteral(")[^\\sA-Za-z0-9_$'\"`])+|['\"`])");
    // Unicode properties make \d, \s and \b follow Unicode as ICU's do.
    QRegularExpression pattern(u'(' + comment.toString() + kTail.toString() + punctuation,
                               QRegularExpression::UseUnicodePropertiesOption);
    // Compiles the pattern now, inside the static's initialisation, rather than at the first
    // match.
    pattern.optimize();
    return pattern;
}

// Function-local statics: each pattern is compiled once, on first use, safely across threads.
const QRegularExpression &patternFor(Language language)
{
    switch (language) {
    case Language::typescript:
    case Language::javascript: {
        static const QRegularExpression script = compile(u"//.*|/\\*.*?\\*/");
        return script;
    }
    case Language::python: {
        static const QRegularExpression python = compile(u"#.*");
        return python;
    }
    case Language::sql: {
        static const QRegularExpression sql = compile(u"--.*");
        return sql;
    }
    case Language::json:
    case Language::other:
        break;
    }
    // `(?!)` can't match, so group 1 stays unset. Inside the punctuation lookahead it never blocks
    // a character, so runs end only at white space, quotes, ASCII letters, digits, `_` or `$`.
    static const QRegularExpression none = compile(u"(?!)");
    return none;
}

using WordSet = QSet<QStringView>;

// The set stores views, not copies. The words must therefore outlive it, as string literals do; a
// temporary buffer would leave dangling entries.
WordSet wordSet(std::initializer_list<const char16_t *> words)
{
    WordSet set;
    for (const char16_t *word : words)
        set.insert(QStringView(word));
    return set;
}

const WordSet &scriptKeywords()
{
    static const WordSet words = wordSet(
        {u"const", u"let", u"var", u"function", u"return", u"if", u"else", u"for", u"while", u"new", u"throw", u"try",
         u"catch", u"class", u"extends", u"implements", u"import", u"from", u"export", u"default", u"async", u"await",
         u"typeof", u"in", u"of", u"this", u"void", u"interface", u"type", u"enum", u"as", u"switch", u"case", u"break",
         u"continue"});
    return words;
}

// scriptWord() gives these the number kind, so `null` and `true` take the colour of `42`.
const WordSet &scriptLiterals()
{
    static const WordSet words = wordSet({u"null", u"undefined", u"true", u"false", u"NaN", u"Infinity"});
    return words;
}

// Ordinary names outside a type position, so scriptWord() accepts them only in TypeScript and only
// after a type mark.
const WordSet &scriptTypes()
{
    static const WordSet words =
        wordSet({u"string", u"number", u"boolean", u"any", u"unknown", u"never", u"object", u"bigint", u"symbol"});
    return words;
}

// Matched with case, unlike SQL: `None` is a keyword here and `none` an identifier.
const WordSet &pythonKeywords()
{
    static const WordSet words = wordSet({u"def", u"return", u"if", u"elif", u"else", u"for", u"while", u"import",
                                          u"from", u"as", u"class", u"not", u"and", u"or", u"None", u"True", u"False",
                                          u"raise", u"with", u"pass", u"lambda", u"in", u"is", u"try", u"except",
                                          u"finally"});
    return words;
}

// Entries must be lower case, because wordKind() folds the word before the lookup. The longest,
// "constraint", has exactly the ten letters wordKind() lets through; a longer entry would need
// that limit raised.
const WordSet &sqlKeywords()
{
    static const WordSet words = wordSet({u"select", u"update", u"alter", u"table", u"add", u"column", u"constraint",
                                          u"check", u"where", u"set", u"create", u"index", u"values", u"insert", u"into",
                                          u"and", u"or", u"not", u"null", u"default", u"integer", u"text", u"from"});
    return words;
}

bool startsUpper(QStringView word)
{
    return !word.isEmpty() && word.front() >= u'A' && word.front() <= u'Z';
}

// Looks at the last character only, since punctuation arrives as a run: in `f(x): string` the
// token before `string` is `):`.
bool endsWithTypeMark(QStringView text)
{
    return !text.isEmpty() && QStringView(u":<|&").contains(text.back());
}

// The first rule that fits wins, so the order matters. In `a.Infinity` the dot rule answers before
// the literals and the capital are looked at, giving an identifier. In `n: number` the word is a
// type when `typed` is set and an identifier otherwise.
Kind scriptWord(QStringView word, QStringView previous, bool hasPrevious, bool typed)
{
    if (scriptKeywords().contains(word))
        return Kind::keyword;
    // A member after a dot is a plain name, whatever it is called.
    if (hasPrevious && previous.endsWith(u'.'))
        return Kind::identifier;
    if (scriptLiterals().contains(word))
        return Kind::number;
    if (typed && scriptTypes().contains(word) && hasPrevious && endsWithTypeMark(previous))
        return Kind::type;
    if (startsUpper(word))
        return Kind::type;
    return Kind::identifier;
}

Kind wordKind(QStringView word, Language language, QStringView previous, bool hasPrevious)
{
    switch (language) {
    case Language::typescript: return scriptWord(word, previous, hasPrevious, true);
    case Language::javascript: return scriptWord(word, previous, hasPrevious, false);
    case Language::python:
        if (pythonKeywords().contains(word))
            return Kind::keyword;
        return startsUpper(word) ? Kind::type : Kind::identifier;
    case Language::sql: {
        // Keywords are few and short; lower-casing only candidates of that length keeps this cheap.
        if (word.size() > 10)
            return Kind::identifier;
        // Folding makes `SELECT` and `Select` both find `select`. The set is searched by view, so
        // the folded text is held in a local for the lookup.
        const QString lower = word.toString().toLower();
        return sqlKeywords().contains(lower) ? Kind::keyword : Kind::identifier;
    }
    // No word rules here: `true` in JSON is an identifier and takes the plain colour.
    case Language::json:
    case Language::other: break;
    }
    return Kind::identifier;
}

QTextCharFormat foreground(const QColor &color)
{
    QTextCharFormat format;
    format.setForeground(color);
    return format;
}

} // namespace

std::vector<Token> tokens(QStringView line, Language language)
{
    std::vector<Token> found;
    const QRegularExpression &pattern = patternFor(language);
    // The last token that wasn't white space, as a view into `line`; unset until there is one. It
    // is the only context the word rules get.
    std::optional<QStringView> previous;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        Kind kind = Kind::punctuation;
        // capturedStart() is -1 for a group that took no part in the match. Groups 1 to 5 are
        // tested in turn, and what remains is group 6, the punctuation preset above.
        if (match.capturedStart(1) >= 0)
            kind = Kind::comment;
        else if (match.capturedStart(2) >= 0)
            kind = Kind::string;
        else if (match.capturedStart(3) >= 0)
            kind = Kind::number;
        else if (match.capturedStart(4) >= 0)
            kind = wordKind(match.capturedView(4), language, previous.value_or(QStringView()), previous.has_value());
        else if (match.capturedStart(5) >= 0)
            kind = Kind::whitespace;
        const Token token{match.capturedStart(0), match.capturedLength(0), kind};
        if (token.length == 0)
            continue;
        // White space is passed over so that in `x:   string` the word still sees the `:` before
        // it.
        if (kind != Kind::whitespace)
            previous = token.text(line);
        found.push_back(token);
    }
    return found;
}

// Identifiers and white space share the plain colour with the characters no token covers, which
// lets highlight() join them into one range.
QColor colorOf(Kind kind, const CodeColors<QColor> &code)
{
    switch (kind) {
    case Kind::keyword: return code.keyword;
    case Kind::type: return code.type;
    case Kind::string: return code.string;
    case Kind::number: return code.number;
    case Kind::comment: return code.comment;
    case Kind::punctuation: return code.punctuation;
    case Kind::identifier:
    case Kind::whitespace: break;
    }
    return code.plain;
}

namespace {

// Each direction control becomes a visible mark in a box of the removed colour, one character for
// one, so that the tokens and ranges keep their places and the line is drawn in the order stored.
void markDirectionControls(HighlightedLine &line, const CodeColors<QColor> &code)
{
    // Collected apart from line.formats, which is being read, and swapped in at the end. A range
    // over 0 to 6 with a control at 2 becomes 0 to 2, the mark at 2, and 3 to 6.
    QList<QTextLayout::FormatRange> formats;
    for (const QTextLayout::FormatRange &range : std::as_const(line.formats)) {
        int from = range.start;
        const int end = range.start + range.length;
        for (int i = range.start; i < end; ++i) {
            if (!isDirectionControl(line.text[i].unicode()))
                continue;
            // Skipped when the control opens the range or follows another control; there would be
            // no characters to cover.
            if (i > from)
                formats.append({from, i - from, range.format});
            // Starts from the range's own format, so that only the colours and the tool tip
            // differ.
            QTextCharFormat mark = range.format;
            mark.setForeground(code.ground);
            mark.setBackground(code.removedRule);
            // Must come before the character is replaced below, as it names the original one:
            // 0x202E gives "U+202E".
            mark.setToolTip(QStringLiteral("U+%1").arg(line.text[i].unicode(), 4, 16, QChar(u'0')).toUpper());
            formats.append({i, 1, mark});
            line.text[i] = QChar(directionControlMark);
            from = i + 1;
        }
        if (end > from)
            formats.append({from, end - from, range.format});
    }
    line.formats = std::move(formats);
}

} // namespace

QString shownCharacters(QString line)
{
    return withVisibleDirectionControls(std::move(line));
}

HighlightedLine highlight(const QString &line, Language language, const CodeColors<QColor> &code)
{
    if (line.isEmpty())
        return {QStringLiteral(" "), {}};
    HighlightedLine result{line, {}};
    // The end of what the ranges cover so far. Every add() starts here, which keeps them in order
    // with no hole or overlap.
    qsizetype at = 0;
    auto add = [&](qsizetype start, qsizetype length, const QColor &color) {
        // Neighbouring runs of one colour become one range: fewer, longer runs lay out faster.
        if (!result.formats.isEmpty()) {
            // In `a b` the two names and the space are all plain, so three tokens end as one range
            // of length 3.
            QTextLayout::FormatRange &last = result.formats.back();
            if (last.start + last.length == start && last.format.foreground().color() == color) {
                last.length += int(length);
                return;
            }
        }
        result.formats.append({int(start), int(length), foreground(color)});
    };
    for (const Token &token : tokens(line, language)) {
        // For `0x1F` the first token is `x1F` at 1. The `0` is added as plain here, and the
        // identifier then extends that range to all four characters.
        if (token.start > at)
            add(at, token.start - at, code.plain);
        add(token.start, token.length, colorOf(token.kind, code));
        at = token.start + token.length;
    }
    // Unmatched characters can also end the line: in `é12` the digits follow a letter without a
    // word boundary, so no token takes them.
    if (at < line.size())
        add(at, line.size() - at, code.plain);
    // Done after the tokens are cut, so that they are found in the stored characters and not in
    // the marks.
    if (hasDirectionControl(line))
        markDirectionControls(result, code);
    return result;
}

} // namespace SyntaxHighlighter
