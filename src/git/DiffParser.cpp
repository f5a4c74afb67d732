#include "git/DiffParser.h"

#include <cstring>
#include <limits>

namespace {

struct QuotedName {
    QByteArray name;
    qsizetype length = 0; // of the quoted form, both quotes included
};

// git's C-style quoting: \a \b \t \n \v \f \r \" \\ and three octal digits for any byte.
std::optional<QuotedName> readQuoted(QByteArrayView text)
{
    if (!text.startsWith('"'))
        return std::nullopt;
    QByteArray name;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"')
            return QuotedName{name, i + 1};
        if (c != '\\') {
            name += c;
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (const char escaped = text.at(i)) {
        case 'a': name += '\a'; break;
        case 'b': name += '\b'; break;
        case 't': name += '\t'; break;
        case 'n': name += '\n'; break;
        case 'v': name += '\v'; break;
        case 'f': name += '\f'; break;
        case 'r': name += '\r'; break;
        case '"': case '\\': name += escaped; break;
        default: {
            const auto isOctal = [](char digit) { return digit >= '0' && digit <= '7'; };
            if (escaped < '0' || escaped > '3' || i + 2 >= text.size() || !isOctal(text.at(i + 1))
                || !isOctal(text.at(i + 2)))
                return std::nullopt;
            name += char(((escaped - '0') << 6) | ((text.at(i + 1) - '0') << 3) | (text.at(i + 2) - '0'));
            i += 2;
        }
        }
    }
    return std::nullopt;
}

QByteArray withoutSidePrefix(QByteArray path)
{
    if (path.startsWith("a/") || path.startsWith("b/"))
        path.remove(0, 2);
    return path;
}

QByteArrayView withoutSidePrefix(QByteArrayView path)
{
    return path.startsWith("a/") || path.startsWith("b/") ? path.sliced(2) : path;
}

// The name on a "---" or "+++" line. git ends a bare name that holds a space
// with a tab; a name with a real tab is quoted, so the tab is never the name's.
QByteArray sideName(QByteArrayView rest)
{
    if (auto quoted = readQuoted(rest))
        return withoutSidePrefix(std::move(quoted->name));
    if (rest.endsWith('\t'))
        rest.chop(1);
    return withoutSidePrefix(rest).toByteArray();
}

// Far beyond any file a review shows, and low enough that counting a hunk's lines on from it cannot
// overflow an int before the diff outgrows any text we hold.
constexpr uint maxStartLine = 100'000'000;

int startNumber(QByteArrayView token)
{
    QByteArrayView rest = token.sliced(1);
    while (rest.startsWith(','))
        rest = rest.sliced(1);
    if (const qsizetype comma = rest.indexOf(','); comma >= 0)
        rest = rest.first(comma);
    bool ok = false;
    const uint number = rest.toUInt(&ok);
    return ok && number <= maxStartLine ? int(number) : 0;
}


// Most names on "---" and "+++" lines repeat the one the file's first line gave: only a different
// one is copied.
void setSideName(std::optional<QByteArray> &path, QByteArrayView rest)
{
    if (rest.startsWith('"')) {
        path = sideName(rest);
        return;
    }
    if (rest.endsWith('\t'))
        rest.chop(1);
    if (rest.startsWith("a/") || rest.startsWith("b/"))
        rest = rest.sliced(2);
    if (!path || *path != rest)
        path = rest.toByteArray();
}

QByteArray unquotedValue(QByteArrayView value)
{
    if (auto quoted = readQuoted(value))
        return std::move(quoted->name);
    return value.toByteArray();
}

} // namespace

DiffStreamParser::DiffStreamParser(DiffText::Buffer buffer, QSet<QByteArray> withoutHunks,
                                   const CancellationToken *cancellation, std::optional<HeaderRead> headersOnly)
    : m_buffer(std::move(buffer))
    , m_withoutHunks(std::move(withoutHunks))
    , m_cancellation(cancellation)
    , m_headersOnly(headersOnly)
{
}

bool DiffStreamParser::readArrived(qsizetype budget)
{
    const qsizetype until = budget >= std::numeric_limits<qsizetype>::max() - m_read ? budget : m_read + budget;
    while (!isDone() && m_read < until) {
        const qsizetype end = QByteArrayView(m_buffer.bytes()).indexOf('\n', m_read);
        if (end < 0)
            break;
        if (!readLine(end + 1))
            return false;
    }
    squeezeOutPassedOver();
    return true;
}

bool DiffStreamParser::finish()
{
    if (!readArrived())
        return false;
    if (!isDone()) {
        // The last line has no line feed, or is empty.
        readLine(m_buffer.bytes().size());
        m_lineStart = m_kept;
        finishFile();
        m_finished = true;
    }
    // Whatever reads the buffer next starts from its beginning, over the bytes kept.
    moveUnreadDown();
    m_files.squeeze();
    return true;
}

bool DiffStreamParser::isDone() const
{
    return m_finished || (m_headersOnly && m_files.size() >= m_headersOnly->sections);
}

QList<ParsedFileDiff> DiffStreamParser::takeFiles()
{
    QList<ParsedFileDiff> files = std::exchange(m_files, {});
    // A diff read as it arrives ends about as many files in each read as in the last.
    if (!isDone())
        m_files.reserve(files.size());
    return files;
}

bool DiffStreamParser::readLine(qsizetype end)
{
    // Asked now and then: a large diff takes seconds, a single line no time.
    if (m_cancellation && ++m_linesRead % 4096 == 0 && m_cancellation->isCancelled())
        return false;
    const qsizetype start = m_read;
    const qsizetype size = end - start;
    const bool hasLineFeed = size > 0 && m_buffer.bytes().at(end - 1) == '\n';
    // Where the line ends up: right after the bytes kept before it, which its lines' ranges name.
    m_lineStart = m_kept;
    take(QByteArrayView(m_buffer.bytes()).sliced(start, size - (hasLineFeed ? 1 : 0)));
    m_read = end;
    if (m_passingOver)
        return true;
    if (m_kept != start) {
        QByteArray &bytes = m_buffer.bytes();
        std::memmove(bytes.data() + m_kept, bytes.constData() + start, size);
    }
    m_kept += size;
    return true;
}

void DiffStreamParser::squeezeOutPassedOver()
{
    // The bytes not yet read move down onto those passed over, when that moves fewer bytes than it
    // frees: a long run of bytes not yet read is moved once, later.
    const qsizetype passed = m_read - m_kept;
    if (passed == 0 || unread() > passed)
        return;
    moveUnreadDown();
}

void DiffStreamParser::moveUnreadDown()
{
    const qsizetype rest = unread();
    if (m_read == m_kept)
        return;
    QByteArray &bytes = m_buffer.bytes();
    if (rest > 0)
        std::memmove(bytes.data() + m_kept, bytes.constData() + m_read, rest);
    bytes.truncate(m_kept + rest);
    m_read = m_kept;
}

void DiffStreamParser::take(QByteArrayView line)
{
    // Most lines are a hunk's, and none of them can start a file.
    if (m_inHunk && !line.isEmpty()) {
        const char first = line.front();
        if (first == ' ' || first == '+' || first == '-') {
            addContentLine(first, m_lineStart + 1, line.size() - 1);
            return;
        }
    }
    if (line.startsWith("diff --git ")) {
        startFile(line.sliced(11));
        return;
    }
    if (!m_file)
        return;
    takeHeaderLine(line);
}

void DiffStreamParser::startFile(QByteArrayView paths)
{
    finishFile();
    m_file = ParsedFileDiff{};
    ++m_sections;
    m_sectionLines = 0;
    m_hunksStart = -1;
    m_newTextBytes = 0;
    if (auto quotedOld = readQuoted(paths)) {
        const QByteArrayView rest = paths.sliced(std::min(quotedOld->length + 1, paths.size()));
        m_file->oldPath = withoutSidePrefix(std::move(quotedOld->name));
        auto quotedNew = readQuoted(rest);
        m_file->newPath = quotedNew ? withoutSidePrefix(std::move(quotedNew->name)) : withoutSidePrefix(rest).toByteArray();
        return;
    }
    // A bare old name holds no quote, so a quote starts a quoted new name.
    const qsizetype quote = paths.indexOf('"');
    if (quote > 0 && paths.at(quote - 1) == ' ') {
        if (auto quotedNew = readQuoted(paths.sliced(quote))) {
            m_file->oldPath = withoutSidePrefix(paths.first(quote - 1)).toByteArray();
            m_file->newPath = withoutSidePrefix(std::move(quotedNew->name));
            return;
        }
    }
    const qsizetype split = paths.indexOf(" b/");
    if (split < 0)
        return;
    m_file->oldPath = withoutSidePrefix(paths.first(split)).toByteArray();
    const QByteArrayView newPath = paths.sliced(split + 3);
    m_file->newPath = *m_file->oldPath == newPath ? *m_file->oldPath : newPath.toByteArray();
    // Where this line ends up in the buffer: the paths are its end.
    m_file->pathInText = DiffText(m_buffer, m_lineStart + 11 + split + 3, newPath.size());
}

void DiffStreamParser::addContentLine(char prefix, qsizetype offset, qsizetype size)
{
    const int id = ++m_nextId;
    ++m_sectionLines;
    if (prefix == '+')
        ++m_file->additions;
    else if (prefix == '-')
        ++m_file->deletions;
    if (prefix != '-' && m_headersOnly) {
        // The line and its line feed; the file's last line may lack one, which a "\" line says
        // only after it.
        m_newTextBytes += size + 1;
        if (!m_passingOver && m_newTextBytes > m_headersOnly->largerThan + 1 && m_sections <= m_headersOnly->amongSections)
            passOverLargeFile();
    }
    if (!m_hunk) {
        // A hunk passed over still numbers its lines, so later ids do not move.
        return;
    }
    // The lines stay the hunk's text, read when they are asked for.
    if (m_hunkLines++ == 0) {
        m_hunkTextStart = offset - 1;
        m_hunkFirstID = id;
    }
    m_hunkTextEnd = offset + size;
}

void DiffStreamParser::passOverLargeFile()
{
    // What was kept of its hunks goes with the rest of them: the lines that follow move down over it.
    m_passedOver.insert(m_sections - 1, PassedOverHunks{0, 0, 0, m_newTextBytes});
    m_kept = m_hunksStart;
    m_passingOver = true;
}

void DiffStreamParser::takeHeaderLine(QByteArrayView line)
{
    // Most header lines ("index", "similarity index", "old mode") say nothing read here. No two of
    // the prefixes read share a first byte unless they differ only after it, so that byte picks the
    // few to compare.
    if (line.isEmpty())
        return;
    switch (line.front()) {
    case '@':
        if (line.startsWith("@@"))
            startHunk(line);
        break;
    case 'r':
    case 'c':
        if (line.startsWith("rename from ") || line.startsWith("copy from "))
            m_file->oldPath = unquotedValue(line.sliced(line.indexOf(" from ") + 6));
        else if (line.startsWith("rename to ") || line.startsWith("copy to "))
            m_file->newPath = unquotedValue(line.sliced(line.indexOf(" to ") + 4));
        break;
    case 'n':
        if (line.startsWith("new file mode"))
            m_file->isNew = true;
        break;
    case 'd':
        if (line.startsWith("deleted file mode"))
            m_file->isDeleted = true;
        break;
    case 'B':
    case 'G':
        if (line.startsWith("Binary files ") || line == "GIT binary patch")
            m_file->isBinary = true;
        break;
    case '-':
        if (line.startsWith("--- ")) {
            finishHunk();
            const QByteArrayView rest = line.sliced(4);
            if (rest == "/dev/null")
                m_file->isNew = true;
            else
                setSideName(m_file->oldPath, rest);
        }
        break;
    case '+':
        if (line.startsWith("+++ ")) {
            const QByteArrayView rest = line.sliced(4);
            if (rest == "/dev/null") {
                m_file->isDeleted = true;
                m_file->newPath.reset();
            } else {
                setSideName(m_file->newPath, rest);
            }
        }
        break;
    }
}

void DiffStreamParser::startHunk(QByteArrayView header)
{
    finishHunk();
    m_inHunk = true;
    if (m_hunksStart < 0)
        m_hunksStart = m_lineStart;
    if (m_headersOnly)
        return;
    if (m_withoutHunks.contains(m_file->path())) {
        m_passingOver = true;
        return;
    }
    // A header between hunks can rename the file, so a hunk after ones passed over may be built:
    // what is passed over ends there.
    m_passingOver = false;
    std::tie(m_oldStart, m_newStart) = ParsedHunk::startLines(header);
    m_hunk = ParsedHunk{DiffText(m_buffer, m_lineStart, header.size()), {}};
}

void DiffStreamParser::finishHunk()
{
    if (m_hunk && m_file) {
        if (m_hunkLines > 0) {
            const DiffText text(m_buffer, m_hunkTextStart, m_hunkTextEnd - m_hunkTextStart);
            m_hunk->lines = DiffLines::ofHunkText(text, m_hunkLines, m_hunkFirstID, m_oldStart, m_newStart);
        }
        m_file->hunks.append(std::move(*m_hunk));
    }
    m_hunkLines = 0;
    m_hunk.reset();
    m_inHunk = false;
}

void DiffStreamParser::finishFile()
{
    finishHunk();
    // A file's hunks run to the next file.
    m_passingOver = false;
    if (m_file) {
        if (const auto passed = m_passedOver.find(m_sections - 1); passed != m_passedOver.end()) {
            if (m_headersOnly) {
                *passed = PassedOverHunks{m_file->additions, m_file->deletions, m_sectionLines, passed->newTextBytes};
            } else {
                m_file->additions += passed->additions;
                m_file->deletions += passed->deletions;
                m_nextId += passed->lines;
            }
        }
        // A file that keeps its name holds it once.
        if (m_file->oldPath && m_file->newPath && *m_file->oldPath == *m_file->newPath)
            m_file->oldPath = m_file->newPath;
        // The range names the file's path only while no later header changed it.
        if (m_file->pathInText.bytes() != m_file->path())
            m_file->pathInText = DiffText();
        m_files.append(std::move(*m_file));
    }
    m_file.reset();
}

QList<ParsedFileDiff> ParsedFileDiff::parse(const QByteArray &diff, const QSet<QByteArray> &withoutHunks,
                                           QByteArray *textWithoutThoseHunks)
{
    const DiffText::Buffer buffer(diff);
    DiffStreamParser parser(buffer, withoutHunks);
    parser.finish();
    if (textWithoutThoseHunks)
        *textWithoutThoseHunks = buffer.bytes();
    return parser.takeFiles();
}

std::pair<int, int> ParsedHunk::startLines(QByteArrayView header)
{
    std::optional<QByteArrayView> oldToken;
    std::optional<QByteArrayView> newToken;
    for (qsizetype start = 0; start < header.size() && !(oldToken && newToken);) {
        qsizetype end = header.indexOf(' ', start);
        if (end < 0)
            end = header.size();
        const QByteArrayView part = header.sliced(start, end - start);
        if (!oldToken && part.startsWith('-'))
            oldToken = part;
        else if (!newToken && part.startsWith('+'))
            newToken = part;
        start = end + 1;
    }
    return {oldToken ? startNumber(*oldToken) : 0, newToken ? startNumber(*newToken) : 0};
}

ParsedHunk ParsedHunk::make(int oldStart, int newStart, const std::optional<QString> &section,
                            const QStringList &lines, int idBase)
{
    ParsedHunk hunk;
    int oldNumber = oldStart;
    int newNumber = newStart;
    int oldCount = 0;
    int newCount = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &raw = lines.at(i);
        DiffLine line;
        line.id = idBase + int(i) + 1;
        line.text = raw.mid(1);
        const QChar prefix = raw.isEmpty() ? QChar(u' ') : raw.front();
        if (prefix == u'+') {
            line.kind = DiffLineKind::added;
            line.newNumber = newNumber++;
            ++newCount;
        } else if (prefix == u'-') {
            line.kind = DiffLineKind::removed;
            line.oldNumber = oldNumber++;
            ++oldCount;
        } else {
            line.kind = DiffLineKind::context;
            line.oldNumber = oldNumber++;
            line.newNumber = newNumber++;
            ++oldCount;
            ++newCount;
        }
        hunk.lines.append(std::move(line));
    }
    QString header = QStringLiteral("@@ -%1,%2 +%3,%4 @@").arg(oldStart).arg(oldCount).arg(newStart).arg(newCount);
    if (section)
        header += QLatin1Char(' ') + *section;
    hunk.header = header;
    return hunk;
}
