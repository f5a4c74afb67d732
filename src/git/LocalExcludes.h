// The clone's own list of untracked paths that git leaves out: info/exclude in its common git
// folder. Git reads it for the clone and every one of its worktrees, and it is never committed.
#pragma once

#include <QString>
#include <QStringList>

#include <expected>

namespace LocalExcludes {

// Appends the patterns that the list does not hold yet, under `heading` (a comment line), and
// leaves the rest of the file as it was. Fails with the file system's sentence.
std::expected<void, QString> add(const QString &commonGitFolder, const QString &heading, const QStringList &patterns);

} // namespace LocalExcludes
