// How a failing test prints a conversation's message.
#pragma once

#include "agents/AgentConversation.h"

#include <ostream>

inline void PrintTo(const AgentConversation::Message &message, std::ostream *out)
{
    *out << '{' << message.id.toStdString() << ' ' << agentMessageRoleRawValue(message.role).toStdString() << " \""
         << message.text.toStdString() << "\"}";
}
