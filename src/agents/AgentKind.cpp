/*
 * Maps agent kinds to their stored and shown names, and tells which have a server or can run
 * read-only. The lookup from a stored name goes through the forward mapping, so the two directions
 * cannot disagree.
 */
#include "agents/AgentKind.h"

QString agentKindRawValue(AgentKind kind)
{
    switch (kind) {
    case AgentKind::claude:
        return QStringLiteral("claude");
    case AgentKind::codex:
        return QStringLiteral("codex");
    case AgentKind::opencode:
        return QStringLiteral("opencode");
    case AgentKind::gemini:
        return QStringLiteral("gemini");
    case AgentKind::hermes:
        return QStringLiteral("hermes");
    case AgentKind::droid:
        return QStringLiteral("droid");
    }
    // Without a default case, compilers can warn about a kind the switch misses.
    Q_UNREACHABLE();
    return {};
}

std::optional<AgentKind> agentKindFromRawValue(QStringView raw)
{
    // A kind missing from allAgentKinds would not be found here, even with a raw name above.
    for (const AgentKind kind : allAgentKinds) {
        if (raw == agentKindRawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString agentKindDisplayName(AgentKind kind)
{
    switch (kind) {
    case AgentKind::claude:
        return QStringLiteral("Claude Code");
    case AgentKind::codex:
        return QStringLiteral("Codex");
    case AgentKind::opencode:
        return QStringLiteral("opencode");
    case AgentKind::gemini:
        return QStringLiteral("Gemini CLI");
    case AgentKind::hermes:
        return QStringLiteral("Hermes");
    case AgentKind::droid:
        return QStringLiteral("Droid");
    }
    Q_UNREACHABLE();
    return {};
}

bool agentKindHasServer(AgentKind kind)
{
    return kind == AgentKind::claude || kind == AgentKind::codex || kind == AgentKind::opencode;
}

bool agentKindRunsReadOnly(AgentKind kind)
{
    // Lists the exceptions, so a newly added kind counts as read-only until it is named here.
    return kind != AgentKind::hermes && kind != AgentKind::droid;
}
