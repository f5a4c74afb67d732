// How much history the scrollback's byte budget buys: lines kept per MB of budget at 80 and 200
// columns, plain and coloured, and the heap a terminal takes after 100,000 lines of output.
#include "terminal/TerminalEmulator.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kRows = 60;

// Lines of 100 characters: plain letters, or what a build prints in colour with some wide text.
QByteArray outputLines(int count, bool mixed)
{
    QByteArray output;
    for (int line = 0; line < count; ++line) {
        QByteArray text = QByteArray::number(line).rightJustified(8, '0') + ' ';
        if (mixed && line % 2 == 1)
            text += "\x1b[1;31merror\x1b[0m: \x1b[38;5;208mwarning\x1b[0m \xe4\xb8\xad\xe6\x96\x87 "
                    "\x1b[38;2;120;200;255mtrue colour\x1b[0m ";
        const int length = mixed && line % 2 == 1 ? 100 - 9 - 5 - 2 - 7 - 1 - 4 - 1 - 11 - 1 : 100 - 9;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>('a' + (line + i) % 26);
        output += text + "\r\n";
    }
    return output;
}

double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Output far past the budget: the scrollback then holds as many lines as the budget buys.
void ScrollbackDensity(benchmark::State &state)
{
    const auto columns = static_cast<uint16_t>(state.range(0));
    const bool mixed = state.range(1) != 0;
    const QByteArray output = outputLines(150'000, mixed);
    for (auto _ : state) {
        TerminalEmulator emulator(columns, kRows);
        emulator.feed(output);
        const double kept = static_cast<double>(emulator.scrollbar()->total - kRows);
        state.counters["lines_kept"] = kept;
        state.counters["lines_per_MB"] = kept / (static_cast<double>(emulator.scrollbackLimit()) / 1e6);
        state.counters["bytes_per_line"] = static_cast<double>(emulator.scrollbackBytes()) / kept;
    }
}
BENCHMARK(ScrollbackDensity)
    ->ArgNames({"columns", "mixed"})
    ->ArgsProduct({{80, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The heap a 200-column terminal with the usual budget takes after 100,000 lines of output.
void MemoryAfter100000Lines(benchmark::State &state)
{
    const bool mixed = state.range(0) != 0;
    const QByteArray output = outputLines(100'000, mixed);
    for (auto _ : state) {
        const double before = heapInUse();
        TerminalEmulator emulator(200, kRows);
        emulator.feed(output);
        state.counters["heap_MB"] = (heapInUse() - before) / 1e6;
        state.counters["lines_kept"] = static_cast<double>(emulator.scrollbar()->total - kRows);
        state.counters["scrollback_MB"] = static_cast<double>(emulator.scrollbackBytes()) / 1e6;
    }
}
BENCHMARK(MemoryAfter100000Lines)->ArgNames({"mixed"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
