/*
 * Builds review model values in memory, from one block up to a whole review, without a server or a
 * repository. makeFile fills a file through makeBlock, and makeReview moves such files into a
 * review of a local folder whose analysis is already complete. Each review gets a random id, so a
 * test reads it from the result.
 */
#pragma once

#include "review/model/ReviewModel.h"

#include "mirelo/v1/reviews.pb.h"

// Small reviews for the session's tests: files of blocks whose ids are "<path>#<index>".
inline Block makeBlock(const QString &path, int index, QList<DiffLineKind> lines = {DiffLineKind::added})
{
    Block block;
    block.id = path + QLatin1Char('#') + QString::number(index);
    for (qsizetype i = 0; i < lines.size(); ++i)
        block.lines.append(DiffLine{int(i), lines[i], {}, int(i + 1), QStringLiteral("x")});
    return block;
}

inline FileChange makeFile(const QString &path, int blocks)
{
    FileChange file;
    file.path = path;
    // Block indexes start at 1: two blocks in "a.c" get "a.c#1" and "a.c#2". A count of 0 leaves
    // the file without blocks.
    for (int i = 1; i <= blocks; ++i)
        file.blocks.append(makeBlock(path, i));
    return file;
}

// A mechanical block that the policy lets collapse.
inline Block collapsibleBlock(const QString &path, int index)
{
    Block block = makeBlock(path, index);
    block.judgment = Judgment{ChangeCategory::mechanicalOnly, 0.9, Confidence::high, 0.95, false, {}, {}};
    return block;
}

inline Review makeReview(QList<FileChange> files)
{
    Review review;
    review.id = QUuid::createUuid();
    review.source = {ReviewSource::LocalFolder{QUrl::fromLocalFile(QStringLiteral("/src/app"))}};
    review.analysis = {AnalysisStatus::Complete{}};
    review.files = std::move(files);
    return review;
}

inline RevisionInfo revision(const char *id, mirelo::v1::JobState state)
{
    RevisionInfo info;
    info.id = QString::fromLatin1(id);
    info.state = state;
    return info;
}
