// The coding-agent programs Mirelo knows how to run.
#pragma once

#include <QString>

#include <array>
#include <optional>

// Declared in the order discovery searches and the gauges show them.
enum class AgentKind {
    claude,
    codex,
    opencode,
    gemini,
    hermes,
    droid,
};

inline constexpr std::array<AgentKind, 6> allAgentKinds{AgentKind::claude, AgentKind::codex,  AgentKind::opencode,
                                                        AgentKind::gemini, AgentKind::hermes, AgentKind::droid};

// The stored name, which is also the program's usual command name.
QString agentKindRawValue(AgentKind kind);
// Exact and case-sensitive: anything else is no kind.
std::optional<AgentKind> agentKindFromRawValue(QStringView raw);
QString agentKindDisplayName(AgentKind kind);

// Driven through a machine interface that reports the conversation: Claude Code, Codex and opencode.
bool agentKindHasServer(AgentKind kind);
// Can be started so that it only reads: Hermes and Droid have no such mode.
bool agentKindRunsReadOnly(AgentKind kind);
