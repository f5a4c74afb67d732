// How the repositories pages and their sheets name a local repository: by the last component of its
// folder's path, and by the folder that holds it, with the home folder written as "~".
#pragma once

#include <QString>
#include <QUrl>

QString repositoryName(const QUrl &folder);
// "~/src" for "/home/ann/src/web-app"; "/" for a repository at the root.
QString repositoryParentText(const QUrl &folder);
