// The command line and settings with which a ticket session runs Claude Code in stream-json
// mode. Tokens never appear here: the MCP configuration names the variable that holds one.
#pragma once

#include "agents/servers/MireloMCPServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ClaudeCommandLine {
    QStringList arguments;
    // Completed with the hook receiver's settings, then passed as "--settings".
    QJsonObject settings;
};

// Worktrees get the editing tools and a sandbox whose writable folders are the further worktrees
// and the commit folders; without worktrees the agent only reads.
ClaudeCommandLine claudeArguments(const QString &session, bool resuming, const std::optional<MireloToolsEndpoint> &tools,
                                  const QList<QByteArray> &worktrees, const QList<QByteArray> &commitFolders);

// `base` with `overlay` merged in key by key; where both hold an object under one key, those two
// are merged one level down, the overlay winning on a shared inner key.
QJsonObject mergeSettings(QJsonObject base, const QJsonObject &overlay);
