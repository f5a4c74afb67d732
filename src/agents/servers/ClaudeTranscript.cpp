/*
 * Locates the transcript a Claude Code session left on disk and turns its lines into conversation
 * messages. The search checks the session identifier before it builds a path from it, gathers the
 * matches below each configuration folder and keeps the newest. The reader works on bytes that the
 * caller has loaded, so the two halves meet only in the caller. It walks the lines in order,
 * builds the person's messages itself and leaves the agent's lines to ClaudeStream::updates.
 */
#include "agents/servers/ClaudeTranscript.h"

#include "agents/servers/ClaudeStreamEvents.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

using Message = AgentConversation::Message;

// The home folder comes first, so its file wins when two candidates have the same date. If the
// variable names that same folder, the file is merely found twice.
QStringList configurationFolders(const QMap<QString, QString> &environment)
{
    QStringList folders{QDir::home().filePath(QStringLiteral(".claude"))};
    const auto configured = environment.constFind(QStringLiteral("CLAUDE_CONFIG_DIR"));
    if (configured != environment.cend())
        folders.append(*configured);
    return folders;
}

// A date that cannot be read loses against any other, and a tie keeps the earlier file.
bool isNewer(const QString &path, const QString &than)
{
    const QDateTime date = QFileInfo(path).lastModified();
    const QDateTime other = QFileInfo(than).lastModified();
    return date.isValid() && (!other.isValid() || date > other);
}

// A missing key or a text such as "true" counts as false, so only a real JSON true drops a line.
bool isTrue(const QJsonObject &line, const QString &key)
{
    const QJsonValue value = line.value(key);
    return value.isBool() && value.toBool();
}

// Content is either one text or an array of blocks. Blocks of other types are left out, so content
// without any text block gives an empty string, which the reader skips.
QString userText(const QJsonObject &message)
{
    const QJsonValue content = message.value(QStringLiteral("content"));
    if (content.isString())
        return content.toString();
    QStringList texts;
    for (const QJsonValue &block : content.toArray()) {
        const QJsonObject object = block.toObject();
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (object.value(QStringLiteral("type")) == QStringLiteral("text") && text.isString())
            texts.append(text.toString());
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace

std::optional<QString> findClaudeTranscript(const QString &session, const QMap<QString, QString> &environment)
{
    // \z matches only at the very end, whereas $ would also accept an identifier followed by a
    // newline.
    static const QRegularExpression identifier(QStringLiteral("\\A[A-Za-z0-9-]{1,64}\\z"));
    if (!identifier.match(session).hasMatch())
        return std::nullopt;

    QStringList found;
    const QString fileName = session + QStringLiteral(".jsonl");
    for (const QString &folder : configurationFolders(environment)) {
        const QDir projects(QDir(folder).filePath(QStringLiteral("projects")));
        // Plain files among the entries do no harm: nothing can lie below them, so the isFile
        // check drops their paths.
        const QStringList entries =
            projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &entry : entries) {
            const QString path = QDir(projects.filePath(entry)).filePath(fileName);
            if (QFileInfo(path).isFile())
                found.append(path);
        }
    }
    if (found.isEmpty())
        return std::nullopt;
    QString best = found.first();
    for (const QString &other : std::as_const(found).sliced(1)) {
        if (isNewer(other, best))
            best = other;
    }
    return best;
}

QList<Message> readClaudeTranscript(QByteArrayView bytes)
{
    QList<Message> messages;
    // Counts the lines that are not empty, from 0, including those skipped later. In "a\n\nb" the
    // line "b" has number 1.
    qsizetype number = -1;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = bytes.sliced(start, end - start);
        // For a last line without a newline, end is the size, so start moves past it and the loop
        // stops.
        start = end + 1;
        if (line.isEmpty())
            continue;
        ++number;
        const std::optional<QJsonObject> entry = ClaudeStream::parseLine(line);
        if (!entry || isTrue(*entry, QStringLiteral("isSidechain")) || isTrue(*entry, QStringLiteral("isMeta")))
            continue;
        const QJsonValue message = entry->value(QStringLiteral("message"));
        if (!message.isObject())
            continue;
        // The line number stands in for a missing uuid, so the same bytes give the same ids on
        // each reading.
        const QString base = QStringLiteral("transcript-")
                             + ClaudeStream::identifier(entry->value(QStringLiteral("uuid"))).value_or(QString::number(number));
        const QJsonValue type = entry->value(QStringLiteral("type"));
        if (type == QStringLiteral("user")) {
            const QString text = userText(message.toObject());
            if (text.isEmpty() || text.startsWith(QLatin1StringView("<command-"))
                || text.startsWith(QLatin1StringView("<local-command")))
                continue;
            messages.append(Message{.id = base, .role = Message::Role::person, .text = text, .aside = false});
        } else if (type == QStringLiteral("assistant")) {
            const QJsonObject event{{QStringLiteral("type"), QStringLiteral("assistant")}, {QStringLiteral("message"), message}};
            const QList<ClaudeStream::Update> updates = ClaudeStream::updates(event);
            // One line can yield several updates, and k counts those that are not messages too. If
            // the first and third of three are messages, their ids end in "-0" and "-2".
            for (qsizetype k = 0; k < updates.size(); ++k) {
                if (const auto *update = std::get_if<Message>(&updates.at(k)))
                    messages.append(Message{.id = base + QLatin1Char('-') + QString::number(k),
                                            .role = update->role,
                                            .text = update->text,
                                            .aside = false});
            }
        }
    }
    return messages;
}
