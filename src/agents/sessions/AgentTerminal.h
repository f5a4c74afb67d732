// The embedded terminal of an agent session, as a model: the agent's program on its
// pseudo-terminal at the agents' default size until a view gives it its own. A view attaches to it
// as a channel, draws the emulator and hands keys back through `write`; the terminal outlives
// every view of it. Main thread only.
#pragma once

#include "terminal/ProgramTerminal.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>

class AgentTerminal : public ProgramTerminal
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

private:
    explicit AgentTerminal(QObject *parent);
};

// The most that is typed into a program as one message, in UTF-8 bytes: the terminal reads it as
// keystrokes, and a longer text only fills its input.
inline constexpr qsizetype maxTypedTextBytes = 256 * 1024;

// The bytes that type `text` into a program, as a paste would: the text cannot act as keys. Every C0
// control but TAB and the line breaks and every C1 control is removed. Inside bracketed paste the
// paste markers are removed too and a CR (or CR LF) becomes LF; without it, DEL goes as well, and a
// line break is typed as Return, as the terminal types a pasted one.
QByteArray terminalTypedText(const QString &text, bool bracketed);
