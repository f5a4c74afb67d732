// A program on a pseudo-terminal together with the emulator that its output feeds, as a channel
// that views attach to: it answers the program's questions (cursor position, device attributes) as
// a terminal would, reports the title the program sets and the program's end, and outlives every
// view of it. Main thread only.
#pragma once

#include "terminal/TerminalChannel.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalProcess.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

class ProgramTerminal : public TerminalChannel
{
    Q_OBJECT
public:
    // A screen of `columns` by `rows` cells with no program yet.
    explicit ProgramTerminal(uint16_t columns = 80, uint16_t rows = 24, QObject *parent = nullptr);
    ~ProgramTerminal() override;

    // Starts the program, once, at the launch's window size, or fails with the system's error when
    // the pseudo-terminal or the child cannot be made. A program the child cannot execute is no
    // failure: it ends with status 127.
    std::expected<void, TerminalStartError> start(TerminalProcess::Launch launch);

    TerminalEmulator &emulator() override { return m_emulator; }
    const TerminalEmulator &emulator() const { return m_emulator; }
    pid_t pid() const;
    // Whether the program runs and was not asked to stop.
    bool isRunning() const override { return m_running; }
    // Whether the program's end was reported.
    bool hasExited() const { return m_exited; }
    // Whether the program turned bracketed paste on.
    bool bracketedPaste() const;
    // The bytes of the program's output that the emulator has taken in so far.
    qint64 outputBytes() const { return m_outputBytes; }

    void write(const QByteArray &bytes) override;
    void resize(uint16_t columns, uint16_t rows);
    void resizeProgram(struct winsize size) override;
    // Asks the program to end: SIGTERM now, SIGKILL once the stop grace has passed.
    void terminate();
    // The same for everything the program started on its terminal, its process groups included.
    void terminateSession();

Q_SIGNALS:
    void titleChanged(const QString &title);
    // Once: the exit status, or none when a signal ended the program.
    void exited(std::optional<int> status);

private:
    void output(const QByteArray &bytes);
    void ended(std::optional<int> status);

    TerminalEmulator m_emulator;
    std::unique_ptr<TerminalProcess> m_process;
    qint64 m_outputBytes = 0;
    bool m_running = false;
    bool m_exited = false;
};
