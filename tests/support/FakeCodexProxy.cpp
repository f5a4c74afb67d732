#include "support/FakeCodexProxy.h"

#include "process/LoginShell.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

FakeCodexProxy::FakeCodexProxy(const QJsonObject &scenario)
{
    const QString scenarioPath = QDir(m_programs.binDir()).filePath(QStringLiteral("scenario.json"));
    QFile file(scenarioPath);
    const QByteArray json = QJsonDocument(scenario).toJson();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        ADD_FAILURE() << "Could not write " << scenarioPath.toStdString();
    // Only names the path; stopDaemon() creates the file later.
    m_stoppedMark = QDir(m_programs.binDir()).filePath(QStringLiteral("daemon-stopped"));
    // Both paths pass through a shell, hence the quoting, and `exec` lets the fake replace the
    // script's own process.
    m_codex = m_programs.add(QStringLiteral("codex"), "MIRELO_FAKE_CODEX_SCENARIO=" + shellQuoted(scenarioPath).toUtf8()
                                                          + " MIRELO_FAKE_CODEX_DAEMON_STOPPED=" + shellQuoted(m_stoppedMark).toUtf8()
                                                          + " exec " + shellQuoted(QStringLiteral(MIRELO_FAKE_CODEX)).toUtf8()
                                                          + " \"$@\"\n");
    // Drops "-l" and "-i", keeps "-c", the script and its words.
    m_shell = m_programs.add(QStringLiteral("login-shell"), "shift 2\nexec /bin/sh \"$@\"\n");
}

void FakeCodexProxy::stopDaemon() const
{
    // Opening for writing already creates the file, so its existence is the signal and it stays
    // empty.
    QFile mark(m_stoppedMark);
    if (!mark.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "Could not write " << m_stoppedMark.toStdString();
}
