// Reads any bytes as Claude Code's stream-json output and as one of its session transcripts.
// Checks that lines come out the same however the output is cut into deliveries, that an
// unfinished last line is never read, that every message the conversation would show has a text,
// and that a transcript's messages keep their identifiers' form.
#include "FuzzCheck.h"
#include "agents/servers/ClaudeStreamEvents.h"
#include "agents/servers/ClaudeTranscript.h"

#include <QJsonObject>

namespace {

using Message = AgentConversation::Message;

QList<QByteArray> linesOf(QByteArrayView output, qsizetype cut)
{
    ClaudeStream::LineReader reader;
    QList<QByteArray> lines = reader.take(output.first(cut));
    lines += reader.take(output.sliced(cut));
    return lines;
}

void checkUpdates(const QList<ClaudeStream::Update> &updates)
{
    for (const ClaudeStream::Update &update : updates) {
        if (const auto *message = std::get_if<Message>(&update)) {
            require(!message->text.isEmpty() || message->role == Message::Role::action, "agent texts are not empty");
            require(!message->id.isEmpty(), "every message has an identifier");
            require(message->role == Message::Role::agent || message->role == Message::Role::action,
                    "output gives agent and action messages only");
        } else if (const auto *usage = std::get_if<ClaudeStream::Usage>(&update)) {
            require(!usage->windows.isEmpty(), "usage is reported only with windows");
            for (const AgentUsage::Window &window : usage->windows)
                require(window.resetsAt.isValid(), "a window resets at a readable time");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView output = fuzzBytes(data, size);
    const QList<QByteArray> whole = linesOf(output, output.size());
    require(whole == linesOf(output, output.size() / 2), "deliveries do not change the lines");
    require(whole.size() == output.count('\n'), "one line for every line feed, none for the unfinished rest");
    for (const QByteArray &line : whole) {
        if (const std::optional<QJsonObject> event = ClaudeStream::parseLine(line))
            checkUpdates(ClaudeStream::updates(*event));
    }

    for (const Message &message : readClaudeTranscript(output)) {
        require(message.id.startsWith(QLatin1StringView("transcript-")), "transcript identifiers keep their prefix");
        require(!message.aside, "transcript messages are never asides");
        require(!message.text.isEmpty() || message.role == Message::Role::action, "shown texts are not empty");
    }
    return 0;
}
