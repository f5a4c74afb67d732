// Where Mirelo keeps its files, following the XDG base directories.
#pragma once

#include <QString>

namespace Paths {

QString configDir();  // settings: $XDG_CONFIG_HOME/mirelo
QString dataDir();    // records and downloads: $XDG_DATA_HOME/mirelo
QString cacheDir();   // anything that can be rebuilt: $XDG_CACHE_HOME/mirelo

// `path` as a person reads it: the home folder written as "~" ("~/src/app"); any other path as it is.
QString abbreviatedPath(const QString &path);
// Sockets, pipes and scratch folders go into privateTempRoot() (core/PrivateTemp.h).

} // namespace Paths
