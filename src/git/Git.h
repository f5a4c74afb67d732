#pragma once

#include "core/Async.h"
#include "git/GitError.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <optional>

// Standard output as bytes. A struct, not a bare QByteArray: g++ 12 cannot
// await a task of expected<QByteArray, E> (its operator== lookup recurses).
class OutputReader;

struct GitOutput {
    QByteArray bytes;
};

// One way to run git: the folder it works in, the program, variables laid over
// the application's environment, a cancellation and a time limit. Runs happen
// on the calling thread's event loop; nothing blocks while git works.
struct Git {
    static constexpr std::chrono::seconds readTimeLimit{60};
    // Commands that talk to a remote or write a whole working tree.
    static constexpr std::chrono::minutes longTimeLimit{10};

    // The git on the user's PATH; empty when there is none.
    static QString defaultExecutable();

    // The folder as the file system's bytes: its name need not be UTF-8.
    QByteArray directory;
    QString executable = defaultExecutable();
    QMap<QString, QString> environment{};
    // Stops every run of this value and of its copies.
    CancellationToken cancellation{};
    // None: readTimeLimit, or longTimeLimit for the commands that need it.
    std::optional<std::chrono::milliseconds> timeLimit{};

    // Standard output decoded as UTF-8 (invalid bytes become U+FFFD), untrimmed.
    QCoro::Task<std::expected<QString, GitError>> run(QStringList arguments) const;
    // Standard output unchanged. `input` is written to git's standard input.
    QCoro::Task<std::expected<GitOutput, GitError>> runData(QStringList arguments, QByteArray input = {}) const;
    // Standard output handed to `reader` as it comes, which must outlive the run; the output
    // returned is empty.
    QCoro::Task<std::expected<GitOutput, GitError>> runInto(QStringList arguments, OutputReader &reader) const;
};

// A revision that begins with "-" could be taken for an option where it is
// glued to a path ("rev:path"), so such forms refuse it.
bool isOptionLike(const QString &revision);

// A commit name as another party (the server) may hand one over: 4 to 64 hexadecimal digits and
// nothing else, so it can never be read as an option, a range or a reference.
bool isHexRevision(const QString &revision);
