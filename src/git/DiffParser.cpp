#include "git/DiffParser.h"

namespace {

QString withoutSidePrefix(QStringView path)
{
    // git ends a name that holds a space with a tab on its "---" and "+++"
    // lines; a name with a real tab is quoted, so the tab is never the name's.
    if (path.endsWith(u'\t'))
        path.chop(1);
    if (path.startsWith(u"a/") || path.startsWith(u"b/"))
        return path.mid(2).toString();
    return path.toString();
}

int startNumber(QStringView token)
{
    const QStringView rest = token.mid(1);
    for (QStringView part : rest.tokenize(u',')) {
        if (part.isEmpty())
            continue;
        bool ok = false;
        const int number = part.toInt(&ok);
        return ok ? number : 0;
    }
    return 0;
}

class DiffReader
{
public:
    QList<ParsedFileDiff> read(QStringView text)
    {
        for (QStringView line : text.tokenize(u'\n'))
            take(line);
        finishFile();
        return std::move(m_files);
    }

private:
    void take(QStringView line)
    {
        if (line.startsWith(u"diff --git ")) {
            startFile(line.mid(11));
            return;
        }
        if (!m_file)
            return;
        if (m_hunk && !line.isEmpty()) {
            const QChar first = line.front();
            if (first == u' ' || first == u'+' || first == u'-') {
                addContentLine(first, line.mid(1));
                return;
            }
        }
        takeHeaderLine(line);
    }

    void startFile(QStringView paths)
    {
        finishFile();
        m_file = ParsedFileDiff{};
        const qsizetype split = paths.indexOf(u" b/");
        if (split < 0)
            return;
        m_file->oldPath = withoutSidePrefix(paths.left(split));
        m_file->newPath = paths.mid(split + 3).toString();
    }

    void addContentLine(QChar prefix, QStringView text)
    {
        DiffLine line;
        line.id = ++m_nextId;
        line.text = text.toString();
        if (prefix == u'+') {
            line.kind = DiffLineKind::added;
            line.newNumber = m_newLine++;
        } else if (prefix == u'-') {
            line.kind = DiffLineKind::removed;
            line.oldNumber = m_oldLine++;
        } else {
            line.kind = DiffLineKind::context;
            line.oldNumber = m_oldLine++;
            line.newNumber = m_newLine++;
        }
        m_hunk->lines.append(std::move(line));
    }

    void takeHeaderLine(QStringView line)
    {
        if (line.startsWith(u'\\'))
            return;
        if (line.startsWith(u"@@")) {
            finishHunk();
            std::tie(m_oldLine, m_newLine) = ParsedHunk::startLines(line);
            m_hunk = ParsedHunk{line.toString(), {}};
        } else if (line.startsWith(u"rename from ")) {
            m_file->oldPath = line.mid(12).toString();
        } else if (line.startsWith(u"rename to ")) {
            m_file->newPath = line.mid(10).toString();
        } else if (line.startsWith(u"new file mode")) {
            m_file->isNew = true;
        } else if (line.startsWith(u"deleted file mode")) {
            m_file->isDeleted = true;
        } else if (line.startsWith(u"Binary files ") || line == u"GIT binary patch") {
            m_file->isBinary = true;
        } else if (line.startsWith(u"--- ")) {
            finishHunk();
            const QStringView rest = line.mid(4);
            if (rest == u"/dev/null")
                m_file->isNew = true;
            else
                m_file->oldPath = withoutSidePrefix(rest);
        } else if (line.startsWith(u"+++ ")) {
            const QStringView rest = line.mid(4);
            if (rest == u"/dev/null") {
                m_file->isDeleted = true;
                m_file->newPath.reset();
            } else {
                m_file->newPath = withoutSidePrefix(rest);
            }
        }
    }

    void finishHunk()
    {
        if (m_hunk && m_file)
            m_file->hunks.append(std::move(*m_hunk));
        m_hunk.reset();
    }

    void finishFile()
    {
        finishHunk();
        if (m_file)
            m_files.append(std::move(*m_file));
        m_file.reset();
    }

    QList<ParsedFileDiff> m_files;
    std::optional<ParsedFileDiff> m_file;
    std::optional<ParsedHunk> m_hunk;
    int m_oldLine = 0;
    int m_newLine = 0;
    int m_nextId = 0;
};

} // namespace

QList<ParsedFileDiff> ParsedFileDiff::parse(QStringView text)
{
    return DiffReader().read(text);
}

std::pair<int, int> ParsedHunk::startLines(QStringView header)
{
    std::optional<QStringView> oldToken;
    std::optional<QStringView> newToken;
    for (QStringView part : header.tokenize(u' ', Qt::SkipEmptyParts)) {
        if (!oldToken && part.startsWith(u'-'))
            oldToken = part;
        else if (!newToken && part.startsWith(u'+'))
            newToken = part;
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
    hunk.header = QStringLiteral("@@ -%1,%2 +%3,%4 @@").arg(oldStart).arg(oldCount).arg(newStart).arg(newCount);
    if (section)
        hunk.header += QLatin1Char(' ') + *section;
    return hunk;
}
