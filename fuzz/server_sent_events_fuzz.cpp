// Reads any bytes as an opencode event stream: the reader gives the same events however the bytes
// are cut into deliveries, never an event past its limit, and every event's JSON goes through the
// driver's rules into a conversation without breaking what a conversation holds.
#include "FuzzCheck.h"
#include "agents/AgentConversation.h"
#include "agents/servers/OpencodeEvents.h"
#include "agents/servers/ServerSentEventReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// A stream of a few hundred bytes can already cross both bounds, so short inputs reach the
// reader's limits as well as its normal path.
constexpr qsizetype lineLimit = 64;
constexpr qsizetype eventLimit = 128;

// Each call starts a new reader, so two calls differ only in where the stream is cut. The last
// piece may be short: 10 bytes in pieces of 4 arrive as 4, 4 and 2. The piece must be above zero
// or the loop would not advance.
QList<ServerSentEvent> readInPieces(QByteArrayView stream, qsizetype piece)
{
    ServerSentEventReader reader(lineLimit, eventLimit);
    QList<ServerSentEvent> events;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        events += reader.feed(stream.sliced(at, std::min(piece, stream.size() - at)));
    return events;
}

// Has to run before the cards are answered, because afterwards the list of requests is empty and
// would prove nothing.
void checkConversation(const AgentConversation &conversation)
{
    QSet<QString> ids;
    for (const AgentConversation::Message &message : conversation.messages()) {
        require(!message.text.isEmpty(), "no empty message is shown");
        require(!ids.contains(message.id), "message ids stay unique");
        ids.insert(message.id);
    }
    QSet<QString> cards;
    for (const AgentConversation::Request &request : conversation.requests()) {
        require(!cards.contains(request.id), "one card for each request");
        cards.insert(request.id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView stream = fuzzBytes(data + 1, size - 1);
    // An empty stream would give a piece of 0, which readInPieces cannot take, so the size is
    // raised to 1.
    const QList<ServerSentEvent> whole = readInPieces(stream, std::max<qsizetype>(1, stream.size()));
    require(readInPieces(stream, 1) == whole, "byte by byte gives the same events");
    // Pieces run from 1 to 17 bytes: a first byte of 20 gives 20 % 17 = 3, so 4 bytes at a time.
    require(readInPieces(stream, 1 + data[0] % 17) == whole, "any cut gives the same events");

    AgentConversation conversation;
    OpencodeEvents events;
    events.setSessionID(QStringLiteral("ses_1"));
    for (const ServerSentEvent &event : whole) {
        require(event.data.size() <= eventLimit, "an event stays within its limit");
        require(!event.data.contains('\r'), "line ends never reach the data");
        const QJsonDocument document = QJsonDocument::fromJson(event.data);
        // Data that is not a JSON object is passed over. The rest goes into one conversation in
        // stream order, so later events meet the state that earlier ones left.
        if (document.isObject())
            events.handle(document.object(), conversation);
    }
    checkConversation(conversation);
    // The loop walks a copy because takeRequest is expected to remove the card from the
    // conversation, and shrinking the list being walked would break its iterators.
    for (const AgentConversation::Request &request : QList(conversation.requests()))
        require(events.takeRequest(request.id, conversation).has_value(), "every card up is known to the driver");
    require(conversation.requests().isEmpty(), "answering takes every card down");
    return 0;
}
