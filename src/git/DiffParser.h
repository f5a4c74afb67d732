#pragma once

#include "core/Async.h"
#include "review/model/ReviewModel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

struct ParsedHunk {
    DiffText header;
    DiffLines lines;

    // Builds a hunk from prefixed line texts ("+x", "-x", " x"); line i gets the
    // id idBase + i + 1.
    static ParsedHunk make(int oldStart, int newStart, const std::optional<QString> &section,
                           const QStringList &lines, int idBase);
    // The old and new start lines of a "@@" header; 0 for what cannot be read.
    static std::pair<int, int> startLines(QByteArrayView header);

    bool operator==(const ParsedHunk &) const = default;
};
// Lists of them grow where they lie, as the lines' lists do.
Q_DECLARE_TYPEINFO(ParsedHunk, Q_RELOCATABLE_TYPE);

struct ParsedFileDiff {
    // Paths are git's bytes, with its C-style quoting undone.
    std::optional<QByteArray> oldPath;
    std::optional<QByteArray> newPath;
    // The path as it stands in the diff's text, where git wrote it unquoted: a range of the text,
    // for a reader that keeps many paths. Empty when git quoted it or a later header renamed it.
    DiffText pathInText;
    bool isBinary = false;
    bool isNew = false;
    bool isDeleted = false;
    // The added and removed lines of its hunks, those passed over included.
    int additions = 0;
    int deletions = 0;
    QList<ParsedHunk> hunks;

    // Asked several times for each file of a large diff: a reference, not a copy.
    const QByteArray &path() const
    {
        static const QByteArray none;
        return newPath ? *newPath : oldPath ? *oldPath : none;
    }

    // The files of git's unified diff in header order; never fails. The hunks of
    // the files whose path is in `withoutHunks` are passed over unbuilt (a file
    // too large to review can have millions of lines), and left out of
    // `textWithoutThoseHunks` when it is given; their headers stay. The lines'
    // texts share the bytes of `diff` when no hunk is passed over, otherwise of
    // the text without those hunks, so keep `textWithoutThoseHunks` as the
    // diff's text rather than a copy.
    static QList<ParsedFileDiff> parse(const QByteArray &diff, const QSet<QByteArray> &withoutHunks = {},
                                       QByteArray *textWithoutThoseHunks = nullptr);

    bool operator==(const ParsedFileDiff &) const = default;
};
Q_DECLARE_TYPEINFO(ParsedFileDiff, Q_RELOCATABLE_TYPE);

// A read of a diff's headers alone stops after `sections` sections. Among the first `amongSections`
// it lets go of the hunks of each whose new text passes `largerThan` bytes, a file then certainly
// larger than that: they leave the buffer as soon as that is known instead of once the files' sizes
// have been asked.
struct HeaderRead {
    qsizetype sections = 0;
    qint64 largerThan = std::numeric_limits<qint64>::max();
    qsizetype amongSections = 0;
};

// The hunks of a section that a read of headers alone took out of the buffer: what they held, so
// that the read of the whole diff after it counts the section's lines as though it had read them.
struct PassedOverHunks {
    int additions = 0;
    int deletions = 0;
    int lines = 0;
    // The bytes of new text seen before they went, a bound on the file's size from below.
    qint64 newTextBytes = 0;
};

// Reads git's unified diff as it arrives: the caller appends the bytes to `buffer` between calls,
// and the lines' texts are ranges of the buffer, never copies. The hunks of the files whose path is
// in `withoutHunks` are passed over unbuilt and their bytes taken out of the buffer as it goes (what
// follows moves down over them), so that the buffer ends as the diff without them. Any cut of the
// same bytes into pieces gives the same files and the same text.
class DiffStreamParser
{
public:
    // With `headersOnly`, it reads the headers of that many sections (or fewer) and builds no hunk:
    // what a caller must know of a diff before it chooses the files whose hunks go unbuilt. The
    // cancellation, when given, outlives the parser.
    explicit DiffStreamParser(DiffText::Buffer buffer, QSet<QByteArray> withoutHunks = {},
                              const CancellationToken *cancellation = nullptr,
                              std::optional<HeaderRead> headersOnly = std::nullopt);

    // Reads the whole lines that have arrived, or those that start within `budget` bytes of the
    // first unread one. False once the cancellation fired.
    bool readArrived(qsizetype budget = std::numeric_limits<qsizetype>::max());
    // Reads the rest, a last line without a line feed included, and ends the last file: no more
    // bytes come. False once the cancellation fired.
    bool finish();
    // It has finished, or read the headers it was asked for.
    bool isDone() const;
    // Bytes of the buffer not read yet.
    qsizetype unread() const { return m_buffer.bytes().size() - m_read; }
    // The files ended so far, in order, which the parser no longer holds.
    QList<ParsedFileDiff> takeFiles();
    // The sections a read of headers alone passed over, by their place in the diff.
    QHash<qsizetype, PassedOverHunks> passedOver() const { return m_passedOver; }
    // Counts the lines of sections whose hunks a read of headers alone already took out.
    void countPassedOver(QHash<qsizetype, PassedOverHunks> sections) { m_passedOver = std::move(sections); }

private:
    bool readLine(qsizetype end);
    void squeezeOutPassedOver();
    void moveUnreadDown();
    void take(QByteArrayView line);
    void startFile(QByteArrayView paths);
    void addContentLine(char prefix, qsizetype offset, qsizetype size);
    void passOverLargeFile();
    void takeHeaderLine(QByteArrayView line);
    void startHunk(QByteArrayView header);
    void finishHunk();
    void finishFile();

    DiffText::Buffer m_buffer;
    const QSet<QByteArray> m_withoutHunks;
    const CancellationToken *m_cancellation;
    const std::optional<HeaderRead> m_headersOnly;
    QList<ParsedFileDiff> m_files;
    std::optional<ParsedFileDiff> m_file;
    std::optional<ParsedHunk> m_hunk;
    // The current hunk's text, from the prefix of its first line to the end of its last, and the
    // id of its first line.
    qsizetype m_hunkTextStart = 0;
    qsizetype m_hunkTextEnd = 0;
    int m_hunkLines = 0;
    int m_hunkFirstID = 0;
    // In a hunk's body, also of a hunk that is passed over.
    bool m_inHunk = false;
    // Within hunks passed over, whose lines leave the buffer.
    bool m_passingOver = false;
    bool m_finished = false;
    // The first byte not read yet, and the end of the bytes kept before it.
    qsizetype m_read = 0;
    qsizetype m_kept = 0;
    // Where the line being read is kept.
    qsizetype m_lineStart = 0;
    qsizetype m_linesRead = 0;
    // The sections started so far; where the current one's first hunk is kept, and the bytes of
    // new text its hunks hold.
    qsizetype m_sections = 0;
    qsizetype m_hunksStart = -1;
    int m_sectionLines = 0;
    qint64 m_newTextBytes = 0;
    QHash<qsizetype, PassedOverHunks> m_passedOver;
    int m_oldStart = 0;
    int m_newStart = 0;
    int m_nextId = 0;
};
