/*
 * Starts an agent's program on a pseudo-terminal of the default size, and separately turns text
 * into bytes that can be typed into such a program.
 */
#include "agents/sessions/AgentTerminal.h"

AgentTerminal::AgentTerminal(QObject *parent)
    : ProgramTerminal(defaultColumns, defaultRows, parent)
{
}

std::expected<AgentTerminal *, TerminalStartError> AgentTerminal::start(Launch launch, QObject *parent)
{
    // The base class's start is named in full below because the static start here hides it.
    auto *terminal = new AgentTerminal(parent);
    struct winsize size {};
    size.ws_col = defaultColumns;
    size.ws_row = defaultRows;
    const auto started = terminal->ProgramTerminal::start({std::move(launch.program), std::move(launch.arguments),
                                                           std::move(launch.environment), std::move(launch.directory),
                                                           size, launch.stopGrace});
    if (!started) {
        // Deleted even when it has a parent, so a failed start leaves the caller nothing to free.
        delete terminal;
        return std::unexpected(started.error());
    }
    return terminal;
}

QByteArray terminalTypedText(const QString &text, bool bracketed)
{
    static const QString start = QStringLiteral("\x1b[200~");
    static const QString end = QStringLiteral("\x1b[201~");
    QString cleaned = text;
    // Removing one marker can join the text around it into another, so repeat until none is left.
    while (bracketed && (cleaned.contains(start) || cleaned.contains(end))) {
        // From ESC[20ESC[200~0~ the first round leaves ESC[200~, which the next one removes.
        cleaned.remove(start);
        cleaned.remove(end);
    }
    // Pairs go first; otherwise CR LF would turn into two line breaks.
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cleaned.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString kept;
    kept.reserve(cleaned.size());
    for (const QChar c : std::as_const(cleaned)) {
        // Tested per UTF-16 unit: surrogates lie above 0x9f, so characters outside the basic plane
        // pass whole.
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
