#include "agents/sessions/AgentTerminal.h"

#include <QPointer>

AgentTerminal::AgentTerminal(QObject *parent)
    : TerminalChannel(parent)
    , m_emulator(defaultColumns, defaultRows)
{
    connect(&m_emulator, &TerminalEmulator::titleChanged, this, &AgentTerminal::titleChanged);
    // The program's questions (cursor position, device attributes) are answered as a terminal would.
    m_emulator.reply = [this](const QByteArray &bytes) { write(bytes); };
}

AgentTerminal::~AgentTerminal() = default;

std::expected<AgentTerminal *, TerminalStartError> AgentTerminal::start(Launch launch, QObject *parent)
{
    auto *terminal = new AgentTerminal(parent);
    const QPointer<AgentTerminal> alive(terminal);
    struct winsize size {};
    size.ws_col = defaultColumns;
    size.ws_row = defaultRows;
    auto process = TerminalProcess::start(
        {std::move(launch.program), std::move(launch.arguments), std::move(launch.environment),
         std::move(launch.directory), size, launch.stopGrace},
        [alive](const QByteArray &bytes) {
            if (!alive)
                return;
            alive->m_emulator.feed(bytes);
            emit alive->outputArrived();
        },
        [alive](std::optional<int> status) {
            if (!alive)
                return;
            const bool wasRunning = alive->m_running;
            alive->m_running = false;
            alive->m_exited = true;
            if (wasRunning)
                emit alive->runningChanged();
            if (alive)
                emit alive->exited(status);
        });
    if (!process) {
        delete terminal;
        return std::unexpected(process.error());
    }
    terminal->m_process = std::move(*process);
    return terminal;
}

pid_t AgentTerminal::pid() const
{
    return m_process ? m_process->pid() : -1;
}

bool AgentTerminal::bracketedPaste() const
{
    return m_emulator.mode(TerminalEmulator::bracketedPasteMode).value_or(false);
}

void AgentTerminal::write(const QByteArray &bytes)
{
    if (m_process && m_process->isRunning() && !bytes.isEmpty())
        m_process->write(bytes);
}

void AgentTerminal::resize(uint16_t columns, uint16_t rows)
{
    m_emulator.resize(columns, rows, 0, 0);
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = rows;
    if (m_process)
        m_process->resize(size);
}

void AgentTerminal::resizeProgram(struct winsize size)
{
    if (m_process)
        m_process->resize(size);
}

void AgentTerminal::terminate()
{
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged();
    if (m_process && m_process->isRunning())
        m_process->terminate();
}

void AgentTerminal::terminateSession()
{
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged();
    if (m_process && m_process->isRunning())
        m_process->terminateSession();
}

QByteArray terminalTypedText(const QString &text, bool bracketed)
{
    static const QString start = QStringLiteral("\x1b[200~");
    static const QString end = QStringLiteral("\x1b[201~");
    QString cleaned = text;
    // Removing one marker can join the text around it into another, so repeat until none is left.
    while (bracketed && (cleaned.contains(start) || cleaned.contains(end))) {
        cleaned.remove(start);
        cleaned.remove(end);
    }
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cleaned.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString kept;
    kept.reserve(cleaned.size());
    for (const QChar c : std::as_const(cleaned)) {
        const char16_t unit = c.unicode();
        // Outside a paste DEL is the Backspace key.
        const bool control = unit < 0x20 || (unit == 0x7f && !bracketed) || (unit >= 0x80 && unit <= 0x9f);
        if (!control || unit == u'\t' || unit == u'\n')
            kept.append(c);
    }
    if (!bracketed)
        return kept.replace(QLatin1Char('\n'), QLatin1Char('\r')).toUtf8();
    return start.toUtf8() + kept.toUtf8() + end.toUtf8();
}

#include "moc_AgentTerminal.cpp"
