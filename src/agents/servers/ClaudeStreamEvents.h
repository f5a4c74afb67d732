// What Claude Code prints in its stream-json mode, one JSON object a line, read into the updates
// of a conversation. Pure: the driver applies the updates, transcripts reuse the reading.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/AgentUsage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace ClaudeStream {

struct TurnEnded {
    // Set when the turn failed; a successful turn leaves the conversation's error as it was.
    std::optional<QString> error;

    bool operator==(const TurnEnded &) const = default;
};

struct Usage {
    QList<AgentUsage::Window> windows;

    bool operator==(const Usage &) const = default;
};

struct Spend {
    AgentUsage::Spend spend;

    bool operator==(const Spend &) const = default;
};

using Update = std::variant<AgentConversation::Message, TurnEnded, Usage, Spend>;

// The updates of one event. An "assistant" message without an id gets a fresh one, so a repeat
// of it adds its texts again rather than replacing them.
QList<Update> updates(const QJsonObject &event);

// An identifier the output gives: a string with something in it. An empty one names nothing, and
// taken as given it would merge every message that carries it into one.
std::optional<QString> identifier(const QJsonValue &value);

// One output line as an event, or none when it is not a JSON object.
std::optional<QJsonObject> parseLine(QByteArrayView line);

// Cuts the agent's output into whole lines as it arrives in pieces of any size; what follows the
// last line feed waits for the next piece, and is dropped when the output ends there.
class LineReader
{
public:
    // The lines that `data` completes, without their line feeds, in order.
    QList<QByteArray> take(QByteArrayView data);

private:
    QByteArray m_pending;
};

} // namespace ClaudeStream
