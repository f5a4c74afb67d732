// A scripted `claude` for the stream driver's tests (the program's script format is described in
// FakeClaudeMain.cpp). Each script gets its own program file to hand to the driver as the agent's
// executable; what the fake saw (its arguments, environment and input lines) is read back here.
#pragma once

#include "support/ScratchDir.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class FakeClaude
{
public:
    FakeClaude();

    // Writes `script`, recording into this fake's folder unless it names another, and returns the
    // program that runs the fake with it.
    QString program(QJsonObject script);

    // What the last run received.
    QJsonArray arguments() const;
    QJsonObject environment() const;
    QList<QByteArray> input() const;
    // The folder it ran in, as the file system's bytes.
    QByteArray folder() const;

    // A path in this fake's folder, for gates and process-id files.
    QString filePath(const QString &name) const;

    // The fake itself, for a run by hand.
    static QString binary();

private:
    ScratchDir m_dir;
    int m_programs = 0;
};
