/*
 * Reads Claude Code's output in three steps: LineReader cuts the bytes into lines, parseLine()
 * turns a line into a JSON object, and updates() turns that object into conversation updates by
 * its "type". Only LineReader keeps state between calls, so one reader must see all the pieces of
 * one output in order. Lines that are not JSON objects and events of other types yield nothing
 * rather than an error.
 */
#include "agents/servers/ClaudeStreamEvents.h"
#include "agents/servers/NewIdentifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

namespace ClaudeStream {

namespace {

using Message = AgentConversation::Message;

// The first of the tool's usual inputs that names what it works on, even an empty one.
std::optional<QString> toolDetail(const QJsonObject &input)
{
    // The order decides: a search with both a pattern and a path shows the pattern.
    for (const char *key : {"command", "file_path", "pattern", "path", "url"}) {
        const QJsonValue value = input.value(QLatin1StringView(key));
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

QList<Update> assistantUpdates(const QJsonObject &event)
{
    const QJsonObject message = event.value(QStringLiteral("message")).toObject();
    const std::optional<QString> givenId = identifier(message.value(QStringLiteral("id")));
    // Chosen once per event, so that all blocks of a message share the prefix of their positional
    // ids.
    const QString messageId = givenId ? *givenId : newIdentifier();
    const QJsonArray content = message.value(QStringLiteral("content")).toArray();

    QList<Update> result;
    for (qsizetype position = 0; position < content.size(); ++position) {
        const QJsonObject block = content.at(position).toObject();
        // The position counts skipped blocks too, so a block's id depends only on its place: in
        // message "msg_1" the third block is "msg_1-2" even when the first gave no update.
        const QString positionalId = messageId + QLatin1Char('-') + QString::number(position);
        const QJsonValue text = block.value(QStringLiteral("text"));
        if (text.isString() && !text.toString().isEmpty()) {
            result.append(Message{.id = positionalId, .role = Message::Role::agent, .text = text.toString(), .aside = false});
            continue;
        }
        // A block with neither text nor a name is passed over. A named one becomes a line such as
        // "Bash ls -la", or just "Bash" when no detail is found.
        const QJsonValue name = block.value(QStringLiteral("name"));
        if (!name.isString())
            continue;
        QString line = name.toString();
        if (const std::optional<QString> detail = toolDetail(block.value(QStringLiteral("input")).toObject()))
            line += QLatin1Char(' ') + *detail;
        result.append(Message{.id = identifier(block.value(QStringLiteral("id"))).value_or(positionalId),
                              .role = Message::Role::action,
                              .text = line,
                              .aside = false});
    }
    return result;
}

// A string under "result" wins, even an empty one; then come the strings in "errors", one per
// line, and the fixed sentence when those leave nothing.
QString failureText(const QJsonObject &event)
{
    const QJsonValue result = event.value(QStringLiteral("result"));
    if (result.isString())
        return result.toString();
    QStringList errors;
    for (const QJsonValue &error : event.value(QStringLiteral("errors")).toArray()) {
        if (error.isString())
            errors.append(error.toString());
    }
    const QString joined = errors.join(QLatin1Char('\n'));
    return joined.isEmpty() ? QStringLiteral("Claude Code did not finish the turn.") : joined;
}

TurnEnded resultUpdate(const QJsonObject &event)
{
    // Only a JSON true counts here. Otherwise "subtype" decides: missing or "success" is a good
    // end, and another string is a failure even where "is_error" is false.
    if (event.value(QStringLiteral("is_error")) == QJsonValue(true))
        return TurnEnded{failureText(event)};
    const QJsonValue subtype = event.value(QStringLiteral("subtype"));
    if (!subtype.isString() || subtype.toString() == QLatin1StringView("success"))
        return TurnEnded{};
    return TurnEnded{failureText(event)};
}

} // namespace

QList<Update> updates(const QJsonObject &event)
{
    const QJsonValue type = event.value(QStringLiteral("type"));
    if (!type.isString())
        return {};
    const QString kind = type.toString();
    if (kind == QLatin1StringView("assistant"))
        return assistantUpdates(event);
    if (kind == QLatin1StringView("result")) {
        // The spend comes first, so that whoever the turn's end wakes finds it kept.
        QList<Update> result;
        if (std::optional<AgentUsage::Spend> spend = AgentUsage::parseClaudeResult(event))
            result.append(Spend{*spend});
        result.append(resultUpdate(event));
        return result;
    }
    if (kind == QLatin1StringView("rate_limit_event")) {
        // Without windows there is no update, so the receiver is not handed an empty usage report.
        QList<AgentUsage::Window> windows = AgentUsage::parseClaude(event);
        if (windows.isEmpty())
            return {};
        return {Usage{std::move(windows)}};
    }
    return {};
}

std::optional<QString> identifier(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonObject> parseLine(QByteArrayView line)
{
    // A blank line fails to parse and a JSON array is not an object; both give none.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// With "ab" pending, the piece "c\nde\nf" gives the lines "abc" and "de" and leaves "f" pending.
// Two line feeds in a row give an empty line.
QList<QByteArray> LineReader::take(QByteArrayView data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end = data.indexOf('\n'); end >= 0; end = data.indexOf('\n', start)) {
        if (m_pending.isEmpty()) {
            lines.append(data.sliced(start, end - start).toByteArray());
        } else {
            m_pending.append(data.sliced(start, end - start));
            // The exchange empties m_pending, so only the first line of a piece is joined to what
            // an earlier piece left over.
            lines.append(std::exchange(m_pending, {}));
        }
        start = end + 1;
    }
    // When the piece ends in a line feed, start equals its size and this appends nothing.
    m_pending.append(data.sliced(start));
    return lines;
}

} // namespace ClaudeStream
