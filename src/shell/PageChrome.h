// The window chrome's values: what pages tell the window (their headings), the workspace's colour and
// its letter.
#pragma once

#include "ui/PageHeading.h"

#include <QColor>
#include <QString>

#include <optional>

// The colour of a workspace, one of eight, by the 64-bit FNV-1a hash of its identifier's UTF-8 bytes;
// no identifier and the empty one take the third colour.
QColor workspaceColor(const std::optional<QString> &workspaceID);
// The first letter of `name` (a whole character as the user sees it), upper-cased; empty for no name.
QString workspaceLetter(const std::optional<QString> &name);
