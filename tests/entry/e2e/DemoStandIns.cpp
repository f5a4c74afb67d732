#include "DemoStandIns.h"

#include "agents/store/AgentsStore.h"
#include "core/Paths.h"
#include "process/LoginShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// Each start finds the programs of the last one, most often unchanged; writing them again waits for the disk.
bool holds(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return (file.permissions() & QFile::ExeOwner) && file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

std::expected<void, QString> writeProgram(const QString &path, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (holds(path, bytes))
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return std::unexpected(QStringLiteral("Mirelo cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

// The connection to the demo's remote agent: it takes ssh's arguments, greets from the host named
// after "--" and answers each line typed on its terminal until the line ends or the page hangs up.
QString demoSshScript()
{
    return QStringList{
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# The demo's ssh: stands in for the connection to the demo's remote agent."),
        QStringLiteral("while [ $# -gt 0 ] && [ \"$1\" != -- ]; do shift; done"),
        QStringLiteral("host=${2:-the remote machine}"),
        QStringLiteral("printf 'Connected to %s, the demo\\047s remote agent.\\n' \"$host\""),
        QStringLiteral("printf 'Codex is ready in ~/checkout. Type a request; Ctrl+D ends the connection.\\n'"),
        QStringLiteral("while printf '> ' && IFS= read -r line; do"),
        QStringLiteral("    printf 'Codex on %s: noted \\047%s\\047.\\n' \"$host\" \"$line\""),
        QStringLiteral("done"),
        QString(),
    }.join(QLatin1Char('\n'));
}

} // namespace

std::expected<QString, QString> writeDemoSsh(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("Mirelo cannot make the folder %1.").arg(folder));
    const QString ssh = QDir(folder).filePath(QStringLiteral("ssh"));
    if (const auto written = writeProgram(ssh, demoSshScript()); !written)
        return std::unexpected(written.error());
    return ssh;
}

std::expected<QString, QString> writeDemoStandIns(const QString &folder, const QString &programs, const QString &server,
                                                  const QString &ownShell)
{
    const QDir root(folder);
    const QString first = root.filePath(QStringLiteral("first"));
    const QString last = root.filePath(QStringLiteral("last"));
    if (!QDir().mkpath(first) || !QDir().mkpath(last))
        return std::unexpected(QStringLiteral("Mirelo cannot make the folder %1.").arg(folder));

    // The server's address goes into the script: the login shell passes on only the usual variables.
    const QString gh = QStringLiteral("#!/bin/sh\nMIRELO_FAKE_SERVER=%1\nexport MIRELO_FAKE_SERVER\nexec %2 \"$@\"\n")
                           .arg(shellQuoted(server), shellQuoted(QDir(programs).filePath(QStringLiteral("mirelo-fake-gh"))));
    if (const auto written = writeProgram(QDir(first).filePath(QStringLiteral("gh")), gh); !written)
        return std::unexpected(written.error());
    for (const QString &agent : {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("opencode")}) {
        const QString link = QDir(last).filePath(agent);
        const QString target = QDir(programs).filePath(QStringLiteral("mirelo-fake-") + agent);
        if (QFileInfo(link).symLinkTarget() == QFileInfo(target).absoluteFilePath())
            continue;
        QFile::remove(link);
        if (!QFile::link(target, link))
            return std::unexpected(QStringLiteral("Mirelo cannot link %1.").arg(link));
    }

    // Every command Mirelo runs through the login shell is one script after -c, which the shell runs
    // once its start-up files have set PATH up; the stand-ins' folders go around that PATH there,
    // with the folders where agents usually live before the stand-in agents.
    const QString path = QStringLiteral("export PATH=%1:\"$PATH\"; ").arg(shellQuoted(first)) + agentPathExport()
                         + QStringLiteral("export PATH=\"$PATH\":%1; ").arg(shellQuoted(last));
    const QString shell = QStringList{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("# The demo's login shell: the person's own, with the demo's stand-ins on PATH."),
        QStringLiteral("path=") + shellQuoted(path),
        QStringLiteral("arguments=(\"$@\")"),
        QStringLiteral("for ((i = 0; i + 1 < ${#arguments[@]}; i++)); do"),
        QStringLiteral("    if [ \"${arguments[i]}\" = -c ]; then"),
        QStringLiteral("        arguments[i + 1]=$path${arguments[i + 1]}"),
        QStringLiteral("        break"),
        QStringLiteral("    fi"),
        QStringLiteral("done"),
        QStringLiteral("exec %1 \"${arguments[@]}\"").arg(shellQuoted(ownShell)),
        QString(),
    }.join(QLatin1Char('\n'));
    const QString shellPath = root.filePath(QStringLiteral("login-shell"));
    if (const auto written = writeProgram(shellPath, shell); !written)
        return std::unexpected(written.error());
    return shellPath;
}

namespace {

QString demoStandInsFolder()
{
    return QDir(Paths::dataDir()).filePath(QStringLiteral("demo-stand-ins"));
}

} // namespace

QString demoLoginShell()
{
    const QString own = AgentsStore::loginShellOfUser();
    const std::expected<QString, QString> shell =
        writeDemoStandIns(demoStandInsFolder(),
                          QStringLiteral(MIRELO_DEMO_STAND_INS), QString::fromUtf8(std::getenv("MIRELO_FAKE_SERVER")), own);
    if (shell)
        return *shell;
    std::fprintf(stderr, "%s\n", qPrintable(shell.error()));
    return own;
}

QString demoRemoteAgentsSsh()
{
    const std::expected<QString, QString> ssh = writeDemoSsh(demoStandInsFolder());
    if (ssh)
        return *ssh;
    std::fprintf(stderr, "%s\n", qPrintable(ssh.error()));
    return QStringLiteral("/usr/bin/ssh");
}
