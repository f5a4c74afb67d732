#pragma once

#include "git/GitError.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <expected>

// Standard output as bytes. A struct, not a bare QByteArray: g++ 12 cannot
// await a task of expected<QByteArray, E> (its operator== lookup recurses).
struct GitOutput {
    QByteArray bytes;
};

// One way to run git: the folder it works in, the program and variables laid
// over the application's environment. Every run starts its own child on a
// worker thread; the awaiting coroutine resumes on its own thread.
struct Git {
    static QString defaultExecutable() { return QStringLiteral("/usr/bin/git"); }

    QByteArray directory;
    QString executable = defaultExecutable();
    QMap<QString, QString> environment;

    // Standard output decoded as UTF-8 (invalid bytes become U+FFFD), untrimmed.
    QCoro::Task<std::expected<QString, GitError>> run(QStringList arguments) const;
    // Standard output unchanged. `input` is written to git's standard input.
    QCoro::Task<std::expected<GitOutput, GitError>> runData(QStringList arguments, QByteArray input = {}) const;

    // The blocking run behind both; call it only off the main thread.
    std::expected<GitOutput, GitError> runBlocking(const QStringList &arguments, const QByteArray &input = {}) const;

    bool operator==(const Git &) const = default;
};

// A revision that begins with "-" could be taken for an option where it is
// glued to a path ("rev:path"), so such forms refuse it.
bool isOptionLike(const QString &revision);
