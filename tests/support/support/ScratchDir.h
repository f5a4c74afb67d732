// A test's temporary folder that goes with everything in it. Its tree is removed by the bytes of
// its names, so a file whose name is not UTF-8 goes too (QTemporaryDir removes through QString names,
// which cannot spell it), and a symlink inside is removed itself, never followed.
#pragma once

#include "core/PrivateTemp.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class ScratchDir
{
public:
    // In the temporary folder; `pattern` ends in XXXXXX as QTemporaryDir's does, and names the folder
    // after the application when empty.
    explicit ScratchDir(const QString &pattern = QString())
        : m_dir(pattern.isEmpty() ? QTemporaryDir() : QTemporaryDir(pattern))
    {
        m_dir.setAutoRemove(false);
        if (!m_dir.isValid())
            ADD_FAILURE() << "Could not make a temporary folder: " << m_dir.errorString().toStdString();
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
    QTemporaryDir m_dir;
};
