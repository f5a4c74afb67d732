// A `codex` for the tests that join a running daemon: a script that runs mirelo-fake-codex with a
// scenario (see FakeCodexDaemonModes.cpp for what a scenario holds).
#pragma once

#include "support/FakePrograms.h"

#include <QJsonObject>
#include <QString>

class FakeCodexProxy
{
public:
    explicit FakeCodexProxy(const QJsonObject &scenario = {});

    // The `codex` to run.
    QString codexPath() const { return m_codex; }
    // A login shell that runs its script as the user's would, without an interactive shell's
    // complaint about job control on standard error, so tests see only what the fake writes there.
    QString shellPath() const { return m_shell; }
    // Stops the daemon behind every proxy of this stand-in, as `codex app-server daemon stop` does.
    void stopDaemon() const;

private:
    FakePrograms m_programs;
    QString m_codex;
    QString m_shell;
    QString m_stoppedMark;
};
