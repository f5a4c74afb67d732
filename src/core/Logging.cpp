#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcApi, "mirelo.api", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAgents, "mirelo.agents", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAgentServers, "mirelo.agents.servers", QtWarningMsg)
Q_LOGGING_CATEGORY(lcGit, "mirelo.git", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDbus, "mirelo.dbus", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinks, "mirelo.links", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdates, "mirelo.updates", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "mirelo.startup", QtWarningMsg)

namespace {

QtMessageHandler qtRuntimeFolderWarningNext = nullptr;

void withoutQtRuntimeFolderWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (qtRuntimeFolderWarningNext)
        qtRuntimeFolderWarningNext(type, context, message);
}

// Control characters would let outside text fake a log line of its own or steer a terminal.
QString cleaned(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        shown.append(control ? QChar(QChar::ReplacementCharacter) : c);
    }
    return shown;
}

// At most `longest` characters, never half of a surrogate pair.
QStringView head(QStringView text, qsizetype longest)
{
    qsizetype kept = qBound<qsizetype>(0, longest, text.size());
    if (kept > 0 && kept < text.size() && text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.first(kept);
}

} // namespace

QString forLog(QStringView text, qsizetype longest)
{
    if (text.size() <= longest)
        return cleaned(text);
    return cleaned(head(text, longest)) + QStringLiteral("\u2026 (%1 characters in all)").arg(text.size());
}

QString forLog(QByteArrayView utf8, qsizetype longest)
{
    // Only what can show is decoded: a long output costs no more than its head. A character takes at
    // most four bytes.
    const qsizetype read = qMin(utf8.size(), qMax<qsizetype>(longest, 0) * 4);
    const QString decoded = QString::fromUtf8(utf8.first(read));
    if (read == utf8.size() && decoded.size() <= longest)
        return cleaned(decoded);
    return cleaned(head(decoded, longest)) + QStringLiteral("\u2026 (%1 bytes in all)").arg(utf8.size());
}

void dropQtRuntimeFolderWarning()
{
    const QtMessageHandler previous = qInstallMessageHandler(withoutQtRuntimeFolderWarning);
    if (previous != withoutQtRuntimeFolderWarning)
        qtRuntimeFolderWarningNext = previous;
}
