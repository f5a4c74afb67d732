/*
 * Puts a bin directory of its own at the front of PATH, so that a program looked up by name is
 * found there before an installed one, and puts the earlier PATH back on destruction.
 */
#include "support/FakePrograms.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

FakePrograms::FakePrograms()
    : m_previousPath(qgetenv("PATH"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    qputenv("PATH", QFile::encodeName(binDir()) + ':' + m_previousPath);
}

FakePrograms::~FakePrograms()
{
    qputenv("PATH", m_previousPath);
}

QString FakePrograms::binDir() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("bin"));
}

QString FakePrograms::add(const QString &name, const QByteArray &script)
{
    const QString path = QDir(binDir()).filePath(name);
    QFile file(path);
    // A script that names its interpreter is kept as given; "exit 3" becomes a two-line sh script.
    const QByteArray contents = script.startsWith("#!") ? script : "#!/bin/sh\n" + script;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
        ADD_FAILURE() << "Could not write the program " << path.toStdString();
        return path;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    return path;
}
