/*
 * Joins a child process to a terminal emulator: the program's output passes through output() into
 * the emulator, and the emulator's replies return through write(). The one successful start() sets
 * m_process, which is kept after the program ends. m_running falls at the first stop request or at
 * the program's end, whichever comes first, so it can be false while the process still lives.
 */
#include "terminal/ProgramTerminal.h"

#include <QPointer>

#include <cerrno>

ProgramTerminal::ProgramTerminal(uint16_t columns, uint16_t rows, QObject *parent)
    : TerminalChannel(parent)
    , m_emulator(columns, rows)
{
    connect(&m_emulator, &TerminalEmulator::titleChanged, this, &ProgramTerminal::titleChanged);
    m_emulator.reply = [this](const QByteArray &bytes) { write(bytes); };
}

ProgramTerminal::~ProgramTerminal() = default;

std::expected<void, TerminalStartError> ProgramTerminal::start(TerminalProcess::Launch launch)
{
    // Refuses a second start even after the program has ended; a failed start leaves m_process
    // null, so another attempt is allowed.
    if (m_process)
        return std::unexpected(TerminalStartError{EBUSY, QStringLiteral("The terminal's program has already started.")});
    auto process = TerminalProcess::start(
        std::move(launch), [this](const QByteArray &bytes) { output(bytes); },
        [this](std::optional<int> status) { ended(status); });
    if (!process)
        return std::unexpected(process.error());
    m_process = std::move(*process);
    m_running = true;
    return {};
}

void ProgramTerminal::output(const QByteArray &bytes)
{
    m_outputBytes += bytes.size();
    m_emulator.feed(bytes);
    emit outputArrived();
}

void ProgramTerminal::ended(std::optional<int> status)
{
    // Receivers may destroy this terminal, the process with it.
    const QPointer<ProgramTerminal> alive(this);
    // After terminate() the flag is already false, so the end then emits exited without a second
    // runningChanged.
    const bool wasRunning = std::exchange(m_running, false);
    m_exited = true;
    if (wasRunning)
        emit runningChanged();
    if (alive)
        emit exited(status);
}

pid_t ProgramTerminal::pid() const
{
    return m_process ? m_process->pid() : -1;
}

bool ProgramTerminal::bracketedPaste() const
{
    return m_emulator.mode(TerminalEmulator::bracketedPasteMode).value_or(false);
}

void ProgramTerminal::write(const QByteArray &bytes)
{
    // Bytes written before start() or after the process has ended are dropped, not queued.
    if (m_process && m_process->isRunning() && !bytes.isEmpty())
        m_process->write(bytes);
}

void ProgramTerminal::resize(uint16_t columns, uint16_t rows)
{
    m_emulator.resize(columns, rows, 0, 0);
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = rows;
    resizeProgram(size);
}

void ProgramTerminal::resizeProgram(struct winsize size)
{
    // Without a program only the emulator's size changes in resize(); start() takes its window
    // size from the launch.
    if (m_process)
        m_process->resize(size);
}

void ProgramTerminal::terminate()
{
    if (!m_running)
        return;
    // Cleared before the signal, so a receiver that calls terminate() again returns at the check
    // above.
    m_running = false;
    emit runningChanged();
    if (m_process && m_process->isRunning())
        m_process->terminate();
}

void ProgramTerminal::terminateSession()
{
    // Shares m_running with terminate(): after either request, the other does nothing.
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged();
    if (m_process && m_process->isRunning())
        m_process->terminateSession();
}

#include "moc_ProgramTerminal.cpp"
