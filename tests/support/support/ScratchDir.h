// A test's temporary folder that goes with everything in it. Its tree is removed by the bytes of
// its names, so a file whose name is not UTF-8 goes too (QTemporaryDir removes through QString names,
// which cannot spell it), and a symlink inside is removed itself, never followed.
#pragma once

#include "core/PrivateTemp.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

class ScratchDir
{
public:
    // In the temporary folder; `pattern` ends in XXXXXX as QTemporaryDir's does, and names the folder
    // after the application when empty. A folder that cannot be made (a full disk), or only in the wrong
    // place, fails the test and stops it by throwing: with an empty path, what the test went on to write
    // would land in the folder it runs in, the build tree.
    explicit ScratchDir(const QString &pattern = QString())
        : m_dir(placed(pattern))
    {
        m_dir.setAutoRemove(false);
        if (!m_dir.isValid())
            stop(m_dir.errorString());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    ~ScratchDir()
    {
        if (!m_dir.isValid())
            return;
        // What the test made read-only still goes: Qt's removal makes it writable first.
        if (!removeTreeNoFollow(m_dir.path()))
            QDir(m_dir.path()).removeRecursively();
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &fileName) const { return m_dir.filePath(fileName); }

private:
    // Qt makes a folder of a relative pattern in the folder the test runs in, and one of the default
    // pattern in the root folder when TMPDIR names no folder (the temporary path is then empty, and a
    // pattern made from it relative).
    static QString placed(const QString &pattern)
    {
        if (pattern.isEmpty() ? QDir::tempPath().isEmpty() : QDir::isRelativePath(pattern))
            stop(QDir::tempPath().isEmpty() ? QStringLiteral("TMPDIR names no folder: ") + qEnvironmentVariable("TMPDIR")
                                            : pattern + QStringLiteral(" is a relative path"));
        return pattern;
    }

    [[noreturn]] static void stop(const QString &reason)
    {
        const std::string why = "Could not make a temporary folder: " + reason.toStdString();
        ADD_FAILURE() << why;
        throw std::runtime_error(why);
    }

    QTemporaryDir m_dir;
};
