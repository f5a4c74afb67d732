// Claude Code's stream-json output as the driver reads it: deliveries of about what a pipe hands
// over at once, cut into lines and parsed into conversation updates, 100 MB of a busy agent's
// output. The driver does all of this on the main thread, so the figure is the main thread's.
#include "agents/servers/ClaudeStreamEvents.h"

#include <QByteArray>
#include <QList>

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype totalBytes = 100 * 1024 * 1024;
constexpr qsizetype deliveryBytes = 64 * 1024;

// A typical mix of one turn's events: prose, tool uses, tool results echoed back, usage, results.
QList<QByteArray> sampleLines()
{
    const QByteArray prose = QByteArray("The parser keeps the folder of each file it reads, so the review can show where "
                                        "a change came from. ")
                                 .repeated(4);
    return {
        R"({"type":"assistant","message":{"id":"msg_01","type":"message","role":"assistant","model":"claude","content":[{"type":"text","text":")"
            + prose + R"("}],"usage":{"input_tokens":12,"output_tokens":340}},"session_id":"s"})",
        R"({"type":"assistant","message":{"id":"msg_02","content":[{"type":"tool_use","id":"toolu_01","name":"Read","input":{"file_path":"/work/repo/src/parser.cpp"}}]},"session_id":"s"})",
        R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_01","type":"tool_result","content":")"
            + prose + R"("}]},"session_id":"s"})",
        R"({"type":"assistant","message":{"id":"msg_03","content":[{"type":"tool_use","id":"toolu_02","name":"Bash","input":{"command":"git diff --stat","description":"Show the change"}}]}})",
        R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{"five_hour":{"utilization":0.42,"resetsAt":1700000000},"seven_day":{"utilization":0.1,"resetsAt":1700500000}}}})",
        R"({"type":"result","subtype":"success","is_error":false,"duration_ms":1200,"result":"Done.","session_id":"s"})",
    };
}

// The output cut at fixed sizes, so lines straddle deliveries as they do in a pipe.
QList<QByteArray> deliveries()
{
    const QList<QByteArray> lines = sampleLines();
    QByteArray output;
    output.reserve(totalBytes + 4096);
    for (qsizetype i = 0; output.size() < totalBytes; ++i)
        output += lines.at(i % lines.size()) + '\n';
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < output.size(); at += deliveryBytes)
        pieces.append(output.mid(at, deliveryBytes));
    return pieces;
}

void ReadClaudeStream(benchmark::State &state)
{
    const QList<QByteArray> input = deliveries();
    qint64 bytes = 0;
    for (const QByteArray &piece : input)
        bytes += piece.size();
    qsizetype updates = 0;
    for (auto _ : state) {
        ClaudeStream::LineReader reader;
        for (const QByteArray &piece : input) {
            for (const QByteArray &line : reader.take(piece)) {
                if (const std::optional<QJsonObject> event = ClaudeStream::parseLine(line))
                    updates += ClaudeStream::updates(*event).size();
            }
        }
    }
    benchmark::DoNotOptimize(updates);
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK(ReadClaudeStream)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
