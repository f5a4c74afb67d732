// The embedded terminal of an agent session, as a model: the program on its pseudo-terminal and
// the emulator that its output feeds. It reports the title the program sets and the program's end;
// a view attaches to it as a channel, draws the emulator and hands keys back through `write`; the
// terminal outlives every view of it. Main thread only.
#pragma once

#include "terminal/TerminalChannel.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalProcess.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

class AgentTerminal : public TerminalChannel
{
    Q_OBJECT
public:
    // The size a terminal has until a view gives it its own.
    static constexpr uint16_t defaultColumns = 120;
    static constexpr uint16_t defaultRows = 36;

    struct Launch {
        QString program;
        // The whole argument vector, element 0 included.
        QStringList arguments;
        QMap<QString, QString> environment;
        QString directory;
        // How long a program asked to stop may take before it is killed.
        std::chrono::milliseconds stopGrace = TerminalProcess::kStopGrace;
    };

    // Starts the program, or fails with the system's error when the pseudo-terminal or the child
    // cannot be made. A program the child cannot execute is no failure: it ends with status 127.
    static std::expected<AgentTerminal *, TerminalStartError> start(Launch launch, QObject *parent = nullptr);
    ~AgentTerminal() override;

    TerminalEmulator &emulator() override { return m_emulator; }
    const TerminalEmulator &emulator() const { return m_emulator; }
    pid_t pid() const;
    // Whether the program runs and was not asked to stop.
    bool isRunning() const override { return m_running; }
    // Whether the program's end was reported.
    bool hasExited() const { return m_exited; }
    // Whether the program turned bracketed paste on.
    bool bracketedPaste() const;

    void write(const QByteArray &bytes) override;
    void resize(uint16_t columns, uint16_t rows);
    void resizeProgram(struct winsize size) override;
    // Asks the program to end: SIGTERM now, SIGKILL once the stop grace has passed.
    void terminate();
    // The same for everything the program started on its terminal, its process groups included.
    void terminateSession();

signals:
    void titleChanged(const QString &title);
    // Once: the exit status, or none when a signal ended the program.
    void exited(std::optional<int> status);

private:
    AgentTerminal(QObject *parent);

    TerminalEmulator m_emulator;
    std::unique_ptr<TerminalProcess> m_process;
    bool m_running = true;
    bool m_exited = false;
};

// The most that is typed into a program as one message, in UTF-8 bytes: the terminal reads it as
// keystrokes, and a longer text only fills its input.
inline constexpr qsizetype maxTypedTextBytes = 256 * 1024;

// The bytes that type `text` into a program, as a paste would: the text cannot act as keys. Every C0
// control but TAB and the line breaks and every C1 control is removed. Inside bracketed paste the
// paste markers are removed too and a CR (or CR LF) becomes LF; without it, DEL goes as well, and a
// line break is typed as Return, as the terminal types a pasted one.
QByteArray terminalTypedText(const QString &text, bool bracketed);
