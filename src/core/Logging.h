// The application's logging categories. All are quiet by default (only warnings pass) and speak with
// QT_LOGGING_RULES="mirelo.*=true", or one area at a time ("mirelo.git.debug=true").
// No secret and no outside text goes into them unbounded: pass outside text through `forLog`.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcAgents)
Q_DECLARE_LOGGING_CATEGORY(lcAgentServers)
Q_DECLARE_LOGGING_CATEGORY(lcGit)
Q_DECLARE_LOGGING_CATEGORY(lcDbus)
Q_DECLARE_LOGGING_CATEGORY(lcLinks)
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

// The most of one outside text a log line carries.
inline constexpr qsizetype longestLoggedText = 200;

// `text` as a log line may hold it: at most `longest` characters, never a surrogate pair cut in half,
// control characters (a line break that would fake a second log line, an escape that would move a
// terminal's cursor) shown as U+FFFD, and "…" with the count of the characters left out when cut.
QString forLog(QStringView text, qsizetype longest = longestLoggedText);
QString forLog(QByteArrayView utf8, qsizetype longest = longestLoggedText);

// Qt says on the standard error, at each use of its runtime folder, that XDG_RUNTIME_DIR is not set
// and that it falls back to a folder of its own. Mirelo chooses and checks its private folder itself
// and says so when that fails, so the line tells nothing and would break the rule that Mirelo logs
// nothing by default. Installs a message handler that drops that line and hands every other message
// on to the handler before it.
void dropQtRuntimeFolderWarning();
