// Readable GoogleTest failure messages for agent values.
#pragma once

#include "agents/AgentDiscovery.h"
#include "agents/AgentOutput.h"
#include "agents/sessions/AgentSession.h"
#include "process/ProcessRunner.h"

#include <expected>
#include <ostream>

namespace AgentCommand {
// Found by GoogleTest through the argument's namespace.
inline void PrintTo(const Line &line, std::ostream *out)
{
    *out << (line.kind == Line::Kind::tool ? "tool " : "message ") << '"' << line.text.toStdString() << '"';
}
} // namespace AgentCommand

// The type belongs to the global namespace, and this overload must stay there too, or GoogleTest's
// argument-dependent lookup would miss it.
inline void PrintTo(const AgentSession::State &state, std::ostream *out)
{
    *out << (state.running ? "running" : "ended");
    // The status is tested before it is dereferenced: a state without one prints just "running" or
    // "ended", and one that holds 7 adds " with status 7".
    if (state.exitStatus)
        *out << " with status " << *state.exitStatus;
}

// Found through AgentServerError, a template argument in the global namespace.
inline void PrintTo(const std::expected<QString, AgentServerError> &result, std::ostream *out)
{
    if (result)
        *out << "answer \"" << result->toStdString() << '"';
    else
        *out << "error \"" << result.error().message.toStdString() << '"' << (result.error().canceled ? " (canceled)" : "");
}

inline void PrintTo(const std::expected<AgentPaths, AgentServerError> &result, std::ostream *out)
{
    if (!result) {
        *out << "error \"" << result.error().message.toStdString() << '"';
        return;
    }
    // Every entry prints as kind=path with a space after it, so a success without entries prints
    // nothing, while an error starts with the word "error".
    for (auto it = result->cbegin(); it != result->cend(); ++it)
        *out << agentKindRawValue(it.key()).toStdString() << '=' << it.value().toStdString() << ' ';
}
