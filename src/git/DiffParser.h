#pragma once

#include "review/ReviewModel.h"

#include <QList>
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
    std::optional<QString> oldPath;
    std::optional<QString> newPath;
    bool isBinary = false;
    bool isNew = false;
    bool isDeleted = false;
    QList<ParsedHunk> hunks;

    QString path() const { return newPath.value_or(oldPath.value_or(QString())); }

    // The files of git's unified diff in header order; never fails.
    static QList<ParsedFileDiff> parse(QStringView text);

    bool operator==(const ParsedFileDiff &) const = default;
};
