// The texts of one commit of a code host, as its sheet shows them.
#pragma once

#include "git/DiffParser.h"
#include "mirelo/v1/connections.pb.h"

#include <QDateTime>
#include <QString>

namespace CommitTexts {

// The first line of the message without blanks at its ends; "Commit " and the short SHA when empty.
QString title(const mirelo::v1::Commit &commit);
// "Ada Lovelace · 3 hours ago · 9b4e7d1", leaving out what is empty.
QString subtitle(const mirelo::v1::Commit &commit, const QDateTime &now);
// Everything after the message's first line, trimmed; empty for a one-line message.
QString body(const mirelo::v1::Commit &commit);
// "old → new" for a renamed file, else its path.
QString displayPath(const ParsedFileDiff &file);
// "No file changed", "1 file changed", "3 files changed".
QString changedCount(qsizetype files);

} // namespace CommitTexts
