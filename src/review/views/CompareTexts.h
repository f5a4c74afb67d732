// What the compare sheet computes and writes: which revisions it offers, where its pickers start,
// the file entries of a comparison and the texts of its cards.
#pragma once

#include "git/DiffParser.h"
#include "mirelo/v1/reviews.pb.h"
#include "review/model/ReviewModel.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct CompareEntry {
    mirelo::v1::CompareFile counts;
    std::optional<ParsedFileDiff> diff;
};

struct Comparison {
    mirelo::v1::CompareRevisionsResponse response;
    QList<CompareEntry> files;
    bool diverged = false;
};

namespace CompareTexts {

// The revisions whose analysis completed, fully or partly, in the review's order.
QList<RevisionInfo> analyzedRevisions(const Review &review);
// The revision the review shows, else the first analysed one, else empty.
QString initialFrom(const Review &review);
// The asked-for revision, else the first analysed one other than `from`, else empty.
QString initialTo(const Review &review, const std::optional<QString> &with, const QString &from);
// The two identifiers in ascending order: the same pair in either order is one comparison.
std::pair<QString, QString> key(const QString &from, const QString &to);

// "9b4e7d1 · Analysis complete · 2 hours ago"
QString revisionLabel(const RevisionInfo &revision, const QDateTime &now);
// "3 visible · 1 collapsed", or why the file was not analysed in that revision.
QString countsLabel(const mirelo::v1::FileCounts &counts);
// "old → new" for a renamed file, else its path.
QString pathLine(const mirelo::v1::CompareFile &counts);
QString countsLine(const mirelo::v1::CompareFile &counts);
QString summary(qsizetype files);

// The lines of a side card after its title.
QString sideRange(const mirelo::v1::Revision &revision);
QString sideState(const mirelo::v1::Revision &revision, const QDateTime &now);
QString sideCounts(const mirelo::v1::Summary &summary);
QString sideVersions(const mirelo::v1::RevisionSide &side);

// The server's files in its order, each with the diff of its path, if any.
QList<CompareEntry> pullRequestEntries(const mirelo::v1::CompareRevisionsResponse &response);
// One entry per file of git's diff, in diff order, with the server's counts of its path; a renamed
// file takes its From counts from the server's entry for its old path.
QList<CompareEntry> localEntries(const mirelo::v1::CompareRevisionsResponse &response,
                                 const QList<ParsedFileDiff> &diffs);

} // namespace CompareTexts
