#pragma once

#include <QByteArrayView>
#include <QString>

// A per-session secret for a child process: 64 lower-case hexadecimal digits
// from the system's secure generator.
QString makeRandomToken();

// The SHA-256 of `bytes` in lower-case hexadecimal: what may stand for a token where the token
// itself must not appear, such as on a command line.
QString sha256Hex(QByteArrayView bytes);
