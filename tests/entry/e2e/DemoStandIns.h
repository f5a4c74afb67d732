// The demo's stand-ins on this computer: a `gh` backed by the demo server, found before any GitHub CLI
// of the person's own, and the stand-in agents (claude, codex, opencode), found only where the person
// has no agent of that name. They reach Mirelo through the login shell that the demo hands to the
// agents store: the person's own shell, with the stand-ins' folders put on PATH for every command
// Mirelo runs through it. And an ssh for the demo's remote agent, which Mirelo runs by its path.
#pragma once

#include <QString>

#include <expected>

// Writes the stand-ins and the shell into `folder`: `programs` is the folder of the built
// mirelo-fake-* programs, `server` the demo server's base address, `ownShell` the shell that runs in
// the end. Returns the shell's path, or why it cannot be written.
std::expected<QString, QString> writeDemoStandIns(const QString &folder, const QString &programs, const QString &server,
                                                  const QString &ownShell);

// The demo's login shell, written into the demo's data folder; the person's own when it cannot be.
QString demoLoginShell();

// Writes the demo's ssh into `folder` and returns its path: it connects to no machine, and answers as
// the demo's remote agent would.
std::expected<QString, QString> writeDemoSsh(const QString &folder);

// The ssh that the demo's remote agents connect through: the stand-in in the demo's data folder; the
// system's when it could not be written.
QString demoRemoteAgentsSsh();
