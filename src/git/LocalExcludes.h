// The clone's own list of untracked paths that git leaves out: info/exclude in its common git
// folder. Git reads it for the clone and every one of its worktrees, and it is never committed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>

namespace LocalExcludes {

// Appends the patterns that the list does not hold yet, under `heading` (a comment line), and
// leaves the rest of the file as it was. The folder is the file system's bytes. As git does, a
// missing list and a link to nothing read as an empty one; a link to a list is written through, and
// the list keeps its mode. Fails with the file system's sentence.
std::expected<void, QString> add(const QByteArray &commonGitFolder, const QString &heading, const QStringList &patterns);

} // namespace LocalExcludes
