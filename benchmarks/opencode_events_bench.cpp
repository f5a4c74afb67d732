// 100 MB of an opencode server's event stream, as it arrives in 64 KiB pieces, read into events,
// parsed and applied to a conversation: how many megabytes a second the driver follows.
#include "agents/AgentConversation.h"
#include "agents/servers/OpencodeEvents.h"
#include "agents/servers/ServerSentEventReader.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// A lower bound, not an exact size: makeStream adds whole rounds until it is reached, so the
// stream ends a little above it. The throughput figures therefore use stream.size().
constexpr qsizetype streamBytes = 100 * 1024 * 1024;
constexpr qsizetype pieceBytes = 64 * 1024;
constexpr int partsInTurn = 100;

// Compact output matters here: it keeps the JSON on one line, and in an event stream a line break
// would need its own "data: " prefix. The blank line at the end closes the event.
QByteArray eventLine(const QJsonObject &event)
{
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// Each update carries the part's whole text rather than what was added, and the same part number
// gives the same id again, so later events address parts sent before.
QJsonObject textPart(int part, const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("message.part.updated")},
            {QStringLiteral("properties"),
             QJsonObject{{QStringLiteral("part"), QJsonObject{{QStringLiteral("id"), QStringLiteral("prt_%1").arg(part)},
                                                             {QStringLiteral("sessionID"), QStringLiteral("ses_1")},
                                                             {QStringLiteral("messageID"), QStringLiteral("msg_1")},
                                                             {QStringLiteral("type"), QStringLiteral("text")},
                                                             {QStringLiteral("text"), text}}}}}};
}

// A turn's worth of events: text parts growing as the agent writes, finished tools, statuses,
// keep-alive comments and events of another session, repeated up to the size.
QByteArray makeStream()
{
    QByteArray stream;
    // The room beyond the target takes the round that crosses it: its two events with up to 24
    // sentences of 59 characters, plus the small ones, stay under 4096 bytes, so the buffer need
    // not grow.
    stream.reserve(streamBytes + 4096);
    const QString sentence = QStringLiteral("The build fails because the linker cannot find the symbol. ");
    int round = 0;
    while (stream.size() < streamBytes) {
        const int part = round % partsInTurn;
        // Part 0 comes round every 100 rounds with 1, 5, 9, 13, 17 and 21 sentences, then with 1
        // again at round 600, so a part's text also gets shorter at times.
        const QString text = sentence.repeated(1 + round % 24);
        stream += eventLine(textPart(part, text));
        // As 7 and 100 share no factor, the tool ids run through all 100 part numbers every 700
        // rounds.
        if (round % 7 == 0) {
            stream += eventLine(
                {{QStringLiteral("type"), QStringLiteral("message.part.updated")},
                 {QStringLiteral("properties"),
                  QJsonObject{{QStringLiteral("part"),
                               QJsonObject{{QStringLiteral("id"), QStringLiteral("tool_%1").arg(part)},
                                           {QStringLiteral("sessionID"), QStringLiteral("ses_1")},
                                           {QStringLiteral("type"), QStringLiteral("tool")},
                                           {QStringLiteral("tool"), QStringLiteral("bash")},
                                           {QStringLiteral("state"), QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                                                                 {QStringLiteral("title"), QStringLiteral("make -j8")},
                                                                                 {QStringLiteral("output"), text}}}}}}}});
        }
        // A line that begins with a colon is a comment in the event stream format and carries no
        // data.
        if (round % 11 == 0)
            stream += ": keep-alive\n\n";
        // These name ses_2, while FollowEventStream follows ses_1.
        if (round % 13 == 0)
            stream += eventLine(QJsonObject{{QStringLiteral("type"), QStringLiteral("session.status")},
                                            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("sessionID"), QStringLiteral("ses_2")},
                                                                                       {QStringLiteral("status"), QJsonObject{{QStringLiteral("type"), QStringLiteral("busy")}}}}}});
        ++round;
    }
    return stream;
}

void FollowEventStream(benchmark::State &state)
{
    // Built before the loop, so that generating the stream is not timed.
    const QByteArray stream = makeStream();
    qsizetype applied = 0;
    for (auto _ : state) {
        // Conversation, events and reader are new in each iteration, so every pass starts from an
        // empty conversation instead of updating the parts left by the last one.
        AgentConversation conversation;
        OpencodeEvents events;
        events.setSessionID(QStringLiteral("ses_1"));
        ServerSentEventReader reader;
        for (qsizetype at = 0; at < stream.size(); at += pieceBytes) {
            // Pieces are cut by size alone and may end in the middle of an event, which is why one
            // reader serves the whole pass. The minimum keeps the last, shorter piece within the
            // stream.
            const QByteArrayView piece = QByteArrayView(stream).sliced(at, std::min(pieceBytes, stream.size() - at));
            for (const ServerSentEvent &event : reader.feed(piece)) {
                const QJsonDocument document = QJsonDocument::fromJson(event.data);
                if (document.isObject())
                    events.handle(document.object(), conversation);
                // Counts every event the reader returns, also one whose data is no JSON object,
                // and adds up over all iterations; the rate counter below divides the sum by the
                // time.
                ++applied;
            }
        }
        benchmark::DoNotOptimize(conversation.messages().size());
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events"] = benchmark::Counter(double(applied), benchmark::Counter::kIsRate);
}

// The same stream and pieces without JSON parsing or a conversation: the gap to FollowEventStream
// is the cost of those two.
void ReadEventsOnly(benchmark::State &state)
{
    const QByteArray stream = makeStream();
    for (auto _ : state) {
        ServerSentEventReader reader;
        qsizetype count = 0;
        for (qsizetype at = 0; at < stream.size(); at += pieceBytes)
            count += reader.feed(QByteArrayView(stream).sliced(at, std::min(pieceBytes, stream.size() - at))).size();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

} // namespace

BENCHMARK(FollowEventStream)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEventsOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
