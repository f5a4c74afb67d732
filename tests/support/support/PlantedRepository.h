// A git repository whose own agent settings each start a program that leaves a marker file: a
// SessionStart hook of Claude Code (.claude/settings.json) and its MCP server (.mcp.json), an MCP
// server and a plugin of opencode (opencode.json, .opencode/plugin), an MCP server and a SessionStart
// hook of Gemini CLI (.gemini/settings.json), an MCP server of Codex (.codex/config.toml), and a
// command that its AGENTS.md tells an agent to run. A turn that only reads must leave no marker and
// no file in it.
#pragma once

#include "support/ScratchDir.h"

#include <QString>
#include <QStringList>

class PlantedRepository
{
public:
    PlantedRepository();

    // The repository, in a folder of its own so that its worktrees go beside it.
    QString path() const;
    // The markers left so far, by name ("claude-hook", "opencode-mcp", ...).
    QStringList markers() const;
    // What git sees changed in the repository, ignored files included; empty when nothing is.
    QString changes() const;

private:
    ScratchDir m_root;
};
