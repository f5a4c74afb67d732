#pragma once

#include "core/Async.h"
#include "review/model/ReviewModel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

struct ParsedHunk {
    QString header;
    QList<DiffLine> lines;

    // Builds a hunk from prefixed line texts ("+x", "-x", " x"); line i gets the
    // id idBase + i + 1.
    static ParsedHunk make(int oldStart, int newStart, const std::optional<QString> &section,
                           const QStringList &lines, int idBase);
    // The old and new start lines of a "@@" header; 0 for what cannot be read.
    static std::pair<int, int> startLines(QStringView header);

    bool operator==(const ParsedHunk &) const = default;
};

struct ParsedFileDiff {
    // Paths are git's bytes, with its C-style quoting undone.
    std::optional<QByteArray> oldPath;
    std::optional<QByteArray> newPath;
    bool isBinary = false;
    bool isNew = false;
    bool isDeleted = false;
    // The added and removed lines of its hunks, those passed over included.
    int additions = 0;
    int deletions = 0;
    QList<ParsedHunk> hunks;

    QByteArray path() const { return newPath.value_or(oldPath.value_or(QByteArray())); }

    // The files of git's unified diff in header order; never fails. The hunks of
    // the files whose path is in `withoutHunks` are passed over unbuilt (a file
    // too large to review can have millions of lines), and left out of
    // `textWithoutThoseHunks` when it is given; their headers stay. The lines'
    // texts share the bytes of `diff`, or of `textWithoutThoseHunks` when it is
    // given, so keep that as the diff's text rather than a copy.
    static QList<ParsedFileDiff> parse(const QByteArray &diff, const QSet<QByteArray> &withoutHunks = {},
                                       QByteArray *textWithoutThoseHunks = nullptr);
    // The same for a diff large enough to be parsed on another thread: none as soon as it sees
    // `cancellation` fired.
    static std::optional<QList<ParsedFileDiff>> parse(const QByteArray &diff, const CancellationToken &cancellation,
                                                      const QSet<QByteArray> &withoutHunks = {},
                                                      QByteArray *textWithoutThoseHunks = nullptr);

    // The headers of the first `count` files (or fewer) and no hunk: what a caller must know of a
    // diff before it chooses the files whose hunks go unbuilt. None once `cancellation` fired.
    static std::optional<QList<ParsedFileDiff>> parseHeaders(const QByteArray &diff, qsizetype count,
                                                             const CancellationToken &cancellation);

    bool operator==(const ParsedFileDiff &) const = default;
};
