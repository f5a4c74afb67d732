// A file name's bytes carried in a QString without loss. The file system names files by bytes, and a
// name need not be UTF-8; QString's own decoding would turn such bytes into U+FFFD for good. Here each
// byte that is not part of a whole UTF-8 character becomes the lone surrogate U+DC80 + byte, which no
// UTF-8 text can hold, so the bytes come back exactly. Such a text is for carrying, comparing and
// joining paths; the file system and programs get `encoded`, people get `shown`.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace PathText {

QString decoded(QByteArrayView bytes);
// The bytes again; any other character as UTF-8.
QByteArray encoded(QStringView text);
// Whether the text carries bytes that are not UTF-8.
bool holdsBytes(QStringView text);
// For display: each carried byte becomes U+FFFD.
QString shown(QString text);

} // namespace PathText
