/*
 * Implements the review model's behavior: names and labels for its enums, language detection, and
 * the compact text types that let a parsed diff stay one shared buffer. A DiffText is a range of
 * that buffer, and DiffLines walks a hunk's range, building each DiffLine only when it is read.
 * FilePath and BlockID compare against strings without decoding where the bytes are ASCII. Block,
 * FileChange and Review derive their ranges, notes and counts from these on each call and cache
 * nothing.
 */
#include "review/model/ReviewModel.h"

#include <QStringBuilder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <limits>

namespace {

// Most paths and lines are ASCII, which reads the same as bytes and as text.
bool isAscii(QByteArrayView bytes)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    return std::ranges::none_of(bytes, [](char c) { return uchar(c) >= 0x80; });
}

struct CategoryName {
    ChangeCategory category;
    const char *raw;
};

// Both directions of the raw value conversion read this table, so they cannot disagree. A category
// without an entry here would get an empty raw value.
constexpr std::array categoryNames{
    CategoryName{ChangeCategory::businessBehavior, "businessBehavior"},
    CategoryName{ChangeCategory::otherBehavior, "otherBehavior"},
    CategoryName{ChangeCategory::mechanicalOnly, "mechanicalOnly"},
    CategoryName{ChangeCategory::mixed, "mixed"},
    CategoryName{ChangeCategory::insufficientContext, "insufficientContext"},
};

QString languageDisplayName(Language language)
{
    switch (language) {
    case Language::typescript: return QStringLiteral("TypeScript");
    case Language::javascript: return QStringLiteral("JavaScript");
    case Language::python: return QStringLiteral("Python");
    case Language::sql: return QStringLiteral("SQL");
    case Language::json: return QStringLiteral("JSON");
    case Language::other: break;
    }
    // Empty for `other`, which NotAnalyzedReason::label() takes as the sign to leave the name out.
    return {};
}

// Takes the first and last number met rather than the smallest and largest, so it relies on
// numbers rising through the lines. Picks of 4, none, 5 give (4, 5); no number at all gives
// nullopt.
template<class Pick>
std::optional<std::pair<int, int>> rangeOf(const DiffLines &lines, Pick pick)
{
    std::optional<int> first;
    int last = 0;
    for (const DiffLine &line : lines) {
        const std::optional<int> number = pick(line);
        if (!number)
            continue;
        if (!first)
            first = *number;
        last = *number;
    }
    if (!first)
        return std::nullopt;
    return std::pair{*first, last};
}

QString rangeText(const QString &single, const QString &plural, std::pair<int, int> range)
{
    if (range.first == range.second)
        return single + QString::number(range.first);
    return plural + QString::number(range.first) + QChar(0x2013) + QString::number(range.second);
}

} // namespace

QString changeCategoryRawValue(ChangeCategory category)
{
    for (const CategoryName &name : categoryNames) {
        if (name.category == category)
            return QString::fromLatin1(name.raw);
    }
    return {};
}

QString changeCategoryLabel(ChangeCategory category)
{
    switch (category) {
    case ChangeCategory::businessBehavior: return QStringLiteral("Business behavior");
    case ChangeCategory::otherBehavior: return QStringLiteral("Other behavior");
    case ChangeCategory::mechanicalOnly: return QStringLiteral("Mechanical");
    case ChangeCategory::mixed: return QStringLiteral("Mixed");
    case ChangeCategory::insufficientContext: return QStringLiteral("Insufficient context");
    }
    return {};
}

QString displayCategoryLabel(const DisplayCategory &display)
{
    // The last branch takes whatever the others do not, so a new alternative would silently read
    // "Not classified" until it gets a branch.
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, DisplayCategory::Category>)
                return changeCategoryLabel(value.category);
            else if constexpr (std::is_same_v<T, DisplayCategory::Corrected>)
                return changeCategoryLabel(value.category) + QStringLiteral(" \u00B7 corrected");
            else if constexpr (std::is_same_v<T, DisplayCategory::Uncertain>)
                return QStringLiteral("Uncertain");
            else
                return QStringLiteral("Not classified");
        },
        display.value);
}

std::optional<ChangeCategory> changeCategoryFromRawValue(const QString &raw)
{
    for (const CategoryName &name : categoryNames) {
        if (raw == QLatin1String(name.raw))
            return name.category;
    }
    return std::nullopt;
}

// Numbers outside 1 to 3 are refused, where a plain cast would make a Confidence that no
// enumerator names.
std::optional<Confidence> confidenceFromRawValue(int raw)
{
    switch (raw) {
    case 1: return Confidence::low;
    case 2: return Confidence::medium;
    case 3: return Confidence::high;
    default: return std::nullopt;
    }
}

Language languageForPath(const QString &path)
{
    // Asked for every file of a review, so it looks at the name's end in place rather than copying it.
    const QStringView name = QStringView(path).sliced(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Searched only after the folders are cut off, so the dot in "v1.ts/README" does not count. A
    // name ending in a dot has an empty extension, which matches nothing.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return Language::other;
    const QStringView extension = name.sliced(dot + 1);
    // No letter outside ASCII lowers to one of these names' letters.
    const auto is = [&](QLatin1StringView candidate) {
        // The sizes are compared first because std::equal takes the candidate's length on faith.
        // Capitals are lowered by 32, so "TS" matches "ts".
        return extension.size() == candidate.size()
               && std::equal(extension.begin(), extension.end(), candidate.begin(), [](QChar c, char wanted) {
                      const char16_t code = c.unicode();
                      return (code >= u'A' && code <= u'Z' ? code + (u'a' - u'A') : code) == char16_t(wanted);
                  });
    };
    for (const char *candidate : {"ts", "tsx", "mts", "cts"}) {
        if (is(QLatin1StringView(candidate)))
            return Language::typescript;
    }
    for (const char *candidate : {"js", "jsx", "mjs", "cjs"}) {
        if (is(QLatin1StringView(candidate)))
            return Language::javascript;
    }
    if (is(QLatin1StringView("py")))
        return Language::python;
    if (is(QLatin1StringView("sql")))
        return Language::sql;
    if (is(QLatin1StringView("json")))
        return Language::json;
    return Language::other;
}

bool isAnalyzed(Language language)
{
    return language == Language::typescript || language == Language::javascript;
}

QString NotAnalyzedReason::OverLimit::text() const
{
    return limit == files ? QStringLiteral("Over the 200-file limit") : QStringLiteral("Over the 300-block limit");
}

QString NotAnalyzedReason::label() const
{
    // std::visit needs an overload for each alternative, so a reason added to the variant does not
    // compile until it has a label here.
    struct Labeler {
        QString operator()(const TooLarge &) const { return QStringLiteral("Larger than 1 MB — not analyzed"); }
        QString operator()(const UnsupportedLanguage &reason) const
        {
            const QString name = languageDisplayName(reason.language);
            return name.isEmpty() ? QStringLiteral("Not analyzed") : name + QStringLiteral(" — not analyzed");
        }
        QString operator()(const OverLimit &reason) const { return reason.text(); }
        QString operator()(const Binary &) const { return QStringLiteral("Binary file"); }
        QString operator()(const AnalysisUnavailable &) const { return QStringLiteral("Not classified"); }
    };
    return std::visit(Labeler{}, value);
}

// The size is settled before the range is checked: in a buffer of 10 bytes, offset 4 with size -1
// becomes 6 bytes. The usual case shares the buffer and copies no text.
DiffText::DiffText(const Buffer &buffer, qsizetype offset, qsizetype size)
{
    const QByteArray &bytes = buffer.m_shared->bytes;
    if (size < 0)
        size = bytes.size() - offset;
    Q_ASSERT(offset >= 0 && offset + size <= bytes.size());
    constexpr qsizetype largest = std::numeric_limits<quint32>::max();
    if (offset <= largest && size <= largest) {
        m_buffer = buffer.m_shared;
        m_offset = quint32(offset);
    } else {
        // An offset beyond 32 bits cannot be stored, so the range is copied into a new buffer,
        // where it starts at the 0 that m_offset already holds.
        m_buffer = Buffer(bytes.sliced(offset, size)).m_shared;
    }
    m_size = quint32(size);
}

// Only a begin iterator over hunk text has to find its line. Listed lines need just the index, and
// so does an end iterator, since equality compares nothing else; its text positions and numbers
// are not set.
DiffLines::const_iterator::const_iterator(const DiffLines *lines, qsizetype index)
    : m_lines(lines)
    , m_index(index)
{
    if (m_lines->m_count < 0 || index > 0)
        return;
    m_oldNumber = m_lines->m_oldStart;
    m_newNumber = m_lines->m_newStart;
    findLine();
}

void DiffLines::const_iterator::findLine()
{
    const QByteArrayView text = m_lines->m_text.bytes();
    while (m_start < text.size()) {
        const qsizetype feed = text.indexOf('\n', m_start);
        m_end = feed < 0 ? text.size() : feed;
        const char prefix = m_end > m_start ? text.at(m_start) : '\0';
        if (prefix == ' ' || prefix == '+' || prefix == '-')
            return;
        m_start = m_end + 1;
    }
    m_end = m_start;
}

DiffLine DiffLines::const_iterator::operator*() const
{
    if (m_lines->m_count < 0)
        return m_lines->m_listed->lines.at(m_index);
    DiffLine line;
    line.id = m_lines->m_firstID + int(m_index);
    // The prefix is cut off and kept only as the kind: "+ab" from 10 to 13 gives the 2 bytes from
    // 11, still in the shared buffer.
    line.text = m_lines->m_text.sliced(m_start + 1, m_end - m_start - 1);
    switch (m_lines->m_text.bytes().at(m_start)) {
    case '+':
        line.kind = DiffLineKind::added;
        line.newNumber = m_newNumber;
        break;
    case '-':
        line.kind = DiffLineKind::removed;
        line.oldNumber = m_oldNumber;
        break;
    default:
        line.oldNumber = m_oldNumber;
        line.newNumber = m_newNumber;
    }
    return line;
}

// The numbers advance by the line being left, so its prefix must be read before m_start moves.
// From old 10 and new 20, a removed line leads to 11 and 20, an added one then to 11 and 21, and a
// context line to 12 and 22.
DiffLines::const_iterator &DiffLines::const_iterator::operator++()
{
    ++m_index;
    if (m_lines->m_count < 0)
        return *this;
    const char prefix = m_lines->m_text.bytes().at(m_start);
    if (prefix != '+')
        ++m_oldNumber;
    if (prefix != '-')
        ++m_newNumber;
    m_start = m_end + 1;
    // After the last counted line there is nothing to find; the index now equals that of end().
    if (m_index < m_lines->m_count)
        findLine();
    return *this;
}

// `count` is not checked against the text. size() and end() rest on it, so it must be the number
// of prefixed lines in the text.
DiffLines DiffLines::ofHunkText(DiffText text, int count, int firstID, int oldStart, int newStart)
{
    DiffLines lines;
    lines.m_text = std::move(text);
    lines.m_count = count;
    lines.m_firstID = firstID;
    lines.m_oldStart = oldStart;
    lines.m_newStart = newStart;
    return lines;
}

DiffLine DiffLines::at(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < size());
    if (m_count < 0)
        return m_listed->lines.at(index);
    // Lines differ in length, so the only way to one is through those before it. Reading a whole
    // hunk by index therefore takes quadratic time; iterate instead.
    const_iterator line = begin();
    while (index-- > 0)
        ++line;
    return *line;
}

QList<DiffLine> DiffLines::toList() const
{
    if (m_count < 0)
        return m_listed ? m_listed->lines : QList<DiffLine>();
    QList<DiffLine> lines;
    lines.reserve(m_count);
    for (DiffLine line : *this)
        lines.append(std::move(line));
    return lines;
}

// A parsed hunk is turned into a list first, because a new line cannot be added to a range of the
// shared buffer. The assignment also sets m_count back to -1, which switches the other methods to
// the list.
void DiffLines::append(DiffLine line)
{
    if (m_count >= 0)
        *this = DiffLines(toList());
    // Null for a default DiffLines, and still null after the conversion above if the hunk had no
    // lines.
    if (!m_listed)
        m_listed = new Listed({});
    // Non-const access detaches the shared list, so copies of these DiffLines do not see the new
    // line.
    m_listed->lines.append(std::move(line));
}

// Compares what is read, not how it is held, so a parsed hunk equals a list of the same lines. The
// size check comes first because this std::equal does not know where `b` ends.
bool operator==(const DiffLines &a, const DiffLines &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The quick comparison needs ASCII, where one byte is one UTF-16 unit; "é" is two bytes but one
// unit. Other paths are decoded, so invalid bytes compare as the U+FFFD they are shown as.
bool FilePath::readsAs(QStringView text) const
{
    const QByteArrayView bytes = m_bytes.bytes();
    if (!isAscii(bytes))
        return toString() == text;
    return bytes.size() == text.size()
           && std::ranges::equal(bytes, text, [](char byte, QChar unit) { return unit.unicode() == uchar(byte); });
}

bool FilePath::contains(QStringView text, Qt::CaseSensitivity sensitivity) const
{
    const QByteArrayView bytes = m_bytes.bytes();
    if (!isAscii(bytes))
        return toString().contains(text, sensitivity);
    // Reading the bytes as Latin-1 is right only because they are ASCII here.
    return QLatin1StringView(bytes.data(), bytes.size()).contains(text, sensitivity);
}

// Counts UTF-16 units, so "é" has length 1 although byteCount() says 2.
qsizetype DiffText::length() const
{
    const QByteArrayView text = bytes();
    return isAscii(text) ? text.size() : toString().size();
}

namespace {

// The decimal digits of a block's index, written without a string of their own.
struct IndexDigits {
    explicit IndexDigits(qsizetype index) : size(std::to_chars(std::begin(text), std::end(text), index).ptr - text) {}
    // The view points into this object and must not outlive it.
    QLatin1StringView view() const { return QLatin1StringView(text, size); }

    // Enough for a 64-bit index: 19 digits and a sign. to_chars writes no terminator, hence the
    // separate size.
    char text[20];
    qsizetype size;
};

} // namespace

// A negative m_index marks an id held as plain text, so a negative index cannot be stored as a
// number.
BlockID BlockID::inFile(const FilePath &path, qsizetype index)
{
    // A negative index, which only a server could send, is kept as text.
    if (index < 0)
        return BlockID(path.toString() % QLatin1Char('#') % QString::number(index));
    BlockID id;
    id.m_text = path;
    id.m_index = index;
    return id;
}

QString BlockID::toString() const
{
    if (m_index < 0)
        return m_text.toString();
    // The temporary digits live until the concatenation has become the returned QString.
    return m_text.toString() % QLatin1Char('#') % IndexDigits(m_index).view();
}

// An id may be held in either form and must still compare equal: path "a.ts" with index 2 equals
// the text "a.ts#2". Only a mixed pair needs a string built, and just for the side that is text.
bool operator==(const BlockID &a, const BlockID &b)
{
    if (a.m_index >= 0 && b.m_index >= 0)
        return a.m_index == b.m_index && a.m_text == b.m_text;
    if (a.m_index < 0 && b.m_index < 0)
        return a.m_text == b.m_text;
    return a.m_index >= 0 ? a == b.toString() : b == a.toString();
}

// Takes `b` apart from its end, as a path may contain '#' itself. For index 12 and "a.ts#12",
// pathSize is 7 - 1 - 2 = 4: '#' stands at 4, "12" follows and "a.ts" is left for the path. A text
// too short gives a negative pathSize and stops before at() is reached.
bool operator==(const BlockID &a, const QString &b)
{
    if (a.m_index < 0)
        return a.m_text == b;
    const IndexDigits digits(a.m_index);
    const qsizetype pathSize = b.size() - 1 - digits.size;
    return pathSize >= 0 && b.at(pathSize) == QLatin1Char('#') && QStringView(b).sliced(pathSize + 1) == digits.view()
           && a.m_text == QStringView(b).first(pathSize);
}

QString Block::unifiedText() const
{
    QStringList parts{hunkHeader.toString()};
    parts.reserve(lines.size() + 1);
    for (const DiffLine &line : lines) {
        const QChar prefix = line.kind == DiffLineKind::added     ? QLatin1Char('+')
                             : line.kind == DiffLineKind::removed ? QLatin1Char('-')
                                                                  : QLatin1Char(' ');
        parts.append(prefix + line.text.toString());
    }
    return parts.join(QLatin1Char('\n'));
}

// Removed lines have no new number and are skipped, so a block of removed lines alone gives
// nullopt.
std::optional<std::pair<int, int>> Block::newLineRange() const
{
    return rangeOf(lines, [](const DiffLine &line) { return line.newNumber; });
}

std::optional<std::pair<int, int>> Block::oldLineRange() const
{
    return rangeOf(lines, [](const DiffLine &line) { return line.oldNumber; });
}

QString Block::lineRange() const
{
    if (const auto range = newLineRange())
        return rangeText(QStringLiteral("line "), QStringLiteral("lines "), *range);
    if (const auto range = oldLineRange())
        return rangeText(QStringLiteral("old line "), QStringLiteral("old lines "), *range);
    return {};
}

std::optional<QString> FileChange::renameNote() const
{
    if (!oldPath || *oldPath == path)
        return std::nullopt;
    // Only the last part of the old path is shown, so a move from "src/a.ts" to "lib/a.ts" reads
    // "Renamed from a.ts".
    return QStringLiteral("Renamed from ") + oldPath->toString().section(QLatin1Char('/'), -1);
}

QString FileChange::folder() const
{
    const QString text = path.toString();
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    // Covers a path without a slash and one whose only slash comes first; "src/api/x.ts" gives
    // "src/api/".
    if (slash <= 0)
        return {};
    return text.left(slash) + QLatin1Char('/');
}

int Review::analyzableFileCount() const
{
    int count = 0;
    for (const FileChange &file : files) {
        // Only these three reasons rule a file out. A TypeScript file marked AnalysisUnavailable
        // still counts, while a Python file is dropped by the language check below.
        if (file.notAnalyzedReason
            && (file.notAnalyzedReason->is<NotAnalyzedReason::TooLarge>()
                || file.notAnalyzedReason->is<NotAnalyzedReason::OverLimit>()
                || file.notAnalyzedReason->is<NotAnalyzedReason::Binary>()))
            continue;
        if (isAnalyzed(file.language))
            ++count;
    }
    return count;
}

// Goes by the reason alone, not the language as analyzableFileCount() does, so the two can differ.
// The result holds copies; changing them leaves the review as it was.
QList<FileChange> Review::analyzedFiles() const
{
    QList<FileChange> result;
    for (const FileChange &file : files) {
        if (!file.notAnalyzedReason)
            result.append(file);
    }
    return result;
}

// Pull requests and examples are the sources that are not local.
bool Review::isLocal() const
{
    return source.is<ReviewSource::LocalFolder>() || source.is<ReviewSource::LocalElsewhere>();
}
