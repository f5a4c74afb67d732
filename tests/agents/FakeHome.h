// A home folder of the test's own for the login shells that agent runs start: their
// start-up files and what the fake agents leave behind live there.
#pragma once

#include "support/ScratchDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

class FakeHome
{
public:
    FakeHome()
        : m_previous(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(m_dir.path()));
    }
    ~FakeHome() { qputenv("HOME", m_previous); }
    FakeHome(const FakeHome &) = delete;
    FakeHome &operator=(const FakeHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes `name` below the home folder, making its folders; executable when asked.
    QString write(const QString &name, const QByteArray &contents, bool executable = false) const
    {
        const QString path = filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            ADD_FAILURE() << "Could not write " << path.toStdString();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QByteArray read(const QString &name) const
    {
        QFile file(filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    ScratchDir m_dir;
    QByteArray m_previous;
};
