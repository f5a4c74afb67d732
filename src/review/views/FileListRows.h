// What the file list says about a review and each of its files.
#pragma once

#include "review/ReviewSession.h"

#include <QList>
#include <QString>

#include <optional>

namespace FileListRows {

// The indexes of the files whose whole path holds `filter`, ignoring case; the filter is used as
// typed, spaces included. Review order, no grouping.
QList<int> visibleFiles(const Review &review, const QString &filter);
// "<n> changed · <m> analyzed", or "· none analyzed" while nothing settled; n counts every file.
QString summary(const Review &review);
QString progress(const ReviewSession &session);
// A re-read request first, then why the file was skipped, then its rename.
std::optional<QString> note(const ReviewSession &session, const FileChange &file);
// "<v> visible · <c> collapsed (<h> lines)" by the classification alone; none for a skipped file.
std::optional<QString> blockCounts(const Review &review, const FileChange &file);
QString markLabel(const ReviewSession &session, const FileChange &file);

} // namespace FileListRows
