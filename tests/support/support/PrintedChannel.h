// A program whose output is printed straight into its emulator, as the terminal's reader would hand
// it over, and which records what it is sent: the channel of the views' tests and benchmarks.
#pragma once

#include "terminal/TerminalChannel.h"
#include "terminal/TerminalEmulator.h"

#include <QByteArray>
#include <QList>
#include <QPair>

class PrintedChannel : public TerminalChannel
{
public:
    TerminalEmulator &emulator() override { return m_emulator; }
    bool isRunning() const override { return running; }
    void write(const QByteArray &bytes) override { written += bytes; }
    void resizeProgram(struct winsize size) override { sizes.append({size.ws_col, size.ws_row}); }

    void print(const QByteArray &bytes)
    {
        m_emulator.feed(bytes);
        emit outputArrived();
    }

    bool running = true;
    QByteArray written;
    QList<QPair<int, int>> sizes; // columns and rows, one pair per resize

private:
    TerminalEmulator m_emulator{80, 24};
};
