// Stands in for outside programs (gh, agent command lines): small executable scripts in a
// temporary bin/ folder that is first on PATH while this object lives.
#pragma once

#include "support/ScratchDir.h"

#include <QByteArray>
#include <QString>

class FakePrograms
{
public:
    FakePrograms();
    ~FakePrograms();
    FakePrograms(const FakePrograms &) = delete;
    FakePrograms &operator=(const FakePrograms &) = delete;

    // Writes the program `name`. A body without "#!" runs under /bin/sh. Returns its path.
    QString add(const QString &name, const QByteArray &script);

    QString binDir() const;

private:
    ScratchDir m_dir;
    QByteArray m_previousPath;
};
