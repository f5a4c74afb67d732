#pragma once

#include <QString>
#include <QUrl>

// `base` with `relativePath` appended: exactly one "/" between them, whether or not `base` ends in "/".
QUrl urlUnder(const QUrl &base, const QString &relativePath);
