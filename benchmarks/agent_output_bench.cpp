// A headless agent's JSON lines arrive in deliveries of whole lines while it runs; this measures
// how fast they become progress updates, 100 MB of output per kind.
#include "agents/AgentOutput.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// Builds about 100 MB of made-up agent output for one agent kind and times a single parse of it. A
// few JSON lines per kind are repeated into one delivery, and that delivery is listed often enough
// to reach the total. All of this happens before the timed loop, which only passes the deliveries
// in order to the progress handler. The handler's updates are counted so that its results are
// used.
constexpr qsizetype totalBytes = 100 * 1024 * 1024;
// About what the runner hands over at a time from a busy agent.
constexpr qsizetype deliveryBytes = 64 * 1024;

// A typical mix of one agent's events: messages, tool uses with paths and commands, bookkeeping.
QStringList sampleLines(AgentKind kind)
{
    // The sentence is 100 characters, so four of them make a 400-character message. It has no
    // quotes, backslashes or line breaks, and so can be put into the JSON strings below without
    // escaping.
    const QString longText = QStringLiteral("The parser keeps the folder of each file it reads, so the review "
                                            "can show where a change came from. ")
                                 .repeated(4);
    switch (kind) {
    case AgentKind::claude:
        return {QStringLiteral(R"({"type":"system","subtype":"init","session_id":"s1"})"),
                QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"%1"},)"
                               R"({"type":"tool_use","name":"Read","input":{"file_path":"/work/repo/src/main.cpp"}}]}})")
                    .arg(longText),
                QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})"),
                QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Grep",)"
                               R"("input":{"pattern":"TODO","path":"src"}}]}})")};
    case AgentKind::codex:
        return {QStringLiteral(R"({"type":"item.started","item":{"id":"i0","type":"command_execution",)"
                               R"("command":"/bin/bash -lc 'git status'","status":"in_progress"}})"),
                QStringLiteral(R"({"type":"item.completed","item":{"id":"i0","type":"command_execution",)"
                               R"("command":"/bin/bash -lc 'git status'","exit_code":0}})"),
                QStringLiteral(R"({"type":"item.completed","item":{"id":"i2","type":"agent_message","text":"%1"}})")
                    .arg(longText)};
    case AgentKind::opencode:
        return {QStringLiteral(R"({"type":"tool_use","part":{"tool":"read","state":{"status":"completed",)"
                               R"("input":{"filePath":"/work/repo/src/a.ts"},"metadata":{"exit":0}}}})"),
                QStringLiteral(R"({"type":"text","part":{"text":"%1"}})").arg(longText)};
    case AgentKind::gemini:
        return {QStringLiteral(R"({"type":"message","role":"assistant","content":"%1","delta":true})").arg(longText),
                QStringLiteral(R"({"type":"tool_use","tool_name":"read_file","parameters":{"absolute_path":"/r/a"}})")};
    case AgentKind::hermes:
    case AgentKind::droid:
        return {QStringLiteral(R"({"type":"tool_call","toolName":"Grep","parameters":{"pattern":"TODO","path":"src"}})"),
                QStringLiteral(R"({"type":"message","role":"assistant","text":"%1"})").arg(longText)};
    }
    // A kind that gets here has no sample, and `deliveries` needs at least one line because it
    // takes an index modulo the number of lines. A new kind in the benchmarked range needs a case
    // above.
    return {};
}

// Whole-line deliveries of about `deliveryBytes`, repeating the sample to make them.
QStringList deliveries(AgentKind kind)
{
    const QStringList lines = sampleLines(kind);
    QString delivery;
    // The size is checked only between lines, so a delivery ends with a whole line and may run
    // past 65,536 characters by part of one.
    for (qsizetype i = 0; delivery.size() < deliveryBytes; ++i)
        delivery += lines.at(i % lines.size()) + QLatin1Char('\n');
    // The division rounds down: a delivery of 65,700 bytes gives 1,596 of them, a little under 100
    // MB.
    const qsizetype count = totalBytes / delivery.toUtf8().size();
    // The entries share one string's data through Qt's implicit sharing, so the list does not take
    // up 100 MB itself.
    return QStringList(count, delivery);
}

void ReadAgentOutput(benchmark::State &state)
{
    const auto kind = AgentKind(state.range(0));
    const QStringList input = deliveries(kind);
    qint64 bytes = 0;
    for (const QString &delivery : input)
        bytes += delivery.toUtf8().size();
    qsizetype updates = 0;
    for (auto _ : state) {
        // One `held` goes through all deliveries of a run, so what the handler leaves in it is
        // there for the next call. A new run starts with a fresh one.
        AgentCommand::Held held;
        for (const QString &delivery : input) {
            AgentCommand::handleProgress(delivery, kind, QStringLiteral("/work/repo"), held,
                                         [&updates](const QStringList &texts, const QList<AgentCommand::Line> &lines) {
                                             updates += texts.size() + lines.size();
                                         });
        }
    }
    benchmark::DoNotOptimize(updates);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetLabel(agentKindRawValue(kind).toStdString());
}

} // namespace

// The range includes both ends and steps by one, so it relies on the enumerators from `claude` to
// `droid` having consecutive values.
BENCHMARK(ReadAgentOutput)
    ->DenseRange(int(AgentKind::claude), int(AgentKind::droid))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
