// Readable GoogleTest failure messages for what the drivers put into a conversation.
#pragma once

#include "agents/AgentConversation.h"

#include <ostream>

// Found by GoogleTest through the argument's class, which lives in the global namespace.
inline void PrintTo(const AgentConversation::Request &request, std::ostream *out)
{
    *out << '{' << request.id.toStdString() << ' ' << request.title.toStdString() << " / "
         << request.detail.toStdString() << (request.canAccept ? " (can accept)" : "") << '}';
}

inline void PrintTo(const AgentConversation::Message &message, std::ostream *out)
{
    *out << '{' << message.id.toStdString() << ' ' << agentMessageRoleRawValue(message.role).toStdString() << " \""
         << message.text.toStdString() << "\"}";
}
