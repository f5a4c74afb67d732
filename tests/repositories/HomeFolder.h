// A repository folder under the user's home folder, where the pages write "~".
#pragma once

#include "app/AppRecords.h"

#include <QDir>

inline LocalFolder homeFolder(const QString &relative)
{
    return LocalFolder::fromPath(QDir::home().filePath(relative));
}
