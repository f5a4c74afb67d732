// Select All and Copy run on the main thread: over a full scrollback they must not stall the window.
#include "terminal/TerminalEmulator.h"

#include <benchmark/benchmark.h>

namespace {

// A scrollback at its byte budget, made of the shortest lines (the most lines it can hold).
void fillWithShortLines(TerminalEmulator &emulator)
{
    const QByteArray chunk = QByteArray("x\r\n").repeated(64 * 1024);
    while (emulator.scrollbackBytes() + 4096 < emulator.scrollbackLimit())
        emulator.feed(chunk);
    emulator.feed(chunk);
}

void SelectAllAndCopyFullScrollbackOfShortLines(benchmark::State &state)
{
    TerminalEmulator emulator(80, 24);
    emulator.resize(80, 24, 10, 20);
    fillWithShortLines(emulator);
    for (auto _ : state) {
        const auto selection = emulator.selectAll();
        benchmark::DoNotOptimize(emulator.copyText(*selection));
    }
}
BENCHMARK(SelectAllAndCopyFullScrollbackOfShortLines)->Unit(benchmark::kMillisecond);

void CopyScreenOfLongLines(benchmark::State &state)
{
    TerminalEmulator emulator(200, 60);
    emulator.resize(200, 60, 10, 20);
    emulator.feed(QByteArray("0123456789 caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 ").repeated(2000));
    for (auto _ : state)
        benchmark::DoNotOptimize(emulator.copyText(std::nullopt));
}
BENCHMARK(CopyScreenOfLongLines)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
