// Scratch files of this user. Linux's /tmp is shared by every user, so scratch folders and
// pipes live in one private folder (mode 0700, owned by us, never a symlink) and are created
// exclusively inside it.
#pragma once

#include <QString>

#include <expected>

// The private folder: $XDG_RUNTIME_DIR/mirelo when the runtime folder is usable (made first when it
// does not exist yet, so that every launch chooses the same folder), otherwise
// <temporary folder>/mirelo-<uid>, or <cache folder>/mirelo/private when that one is someone
// else's. Fails with a sentence for the user when the chosen folder is someone else's, a
// symlink, or cannot be made private.
std::expected<QString, QString> privateTempRoot();

// Creates the folder `name` (for example "mirelo-ticket-<UUID>") inside the private folder.
// Fails when it already exists rather than reusing what someone else may have placed there.
std::expected<QString, QString> createScratchDir(const QString &name);

// Creates the folder "<prefix>-<UUID>" inside the private folder.
std::expected<QString, QString> createUniqueScratchDir(const QString &prefix);

// Creates a named pipe (mode 0600) with the file name `name` inside the private folder.
std::expected<QString, QString> createPrivateFifo(const QString &name);

// Removes `path` and everything below it without following symlinks: a link inside the
// tree is removed itself, never what it points to. Returns whether nothing is left.
bool removeTreeNoFollow(const QString &path);
