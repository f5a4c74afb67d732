// Where Mirelo keeps its files, following the XDG base directories.
#pragma once

#include <QString>

namespace Paths {

QString configDir();  // settings: $XDG_CONFIG_HOME/mirelo
QString dataDir();    // records and downloads: $XDG_DATA_HOME/mirelo
QString cacheDir();   // anything that can be rebuilt: $XDG_CACHE_HOME/mirelo
QString runtimeDir(); // sockets and pipes of this login: $XDG_RUNTIME_DIR/mirelo, or the private temporary folder

} // namespace Paths
