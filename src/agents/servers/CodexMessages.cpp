/*
 * Translates between the Codex app-server's JSON and what the conversation shows. A server request
 * becomes a card through card(), and the person's answer goes back as the result that decision()
 * builds for the same method. An item passes through startedItem() and later completedItem(),
 * which give its message the same id. Values of an unexpected type are replaced by an empty or
 * general text instead of failing, and requests or items of an unknown kind give none. Nothing is
 * kept between calls.
 */
#include "agents/servers/CodexMessages.h"

#include <QJsonArray>
#include <QStringList>

#include <cmath>

namespace CodexMessages {

namespace {

// Gives an empty string for a missing value or one of another type, which nonEmpty() can then
// drop.
QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// Keeps an empty part from leaving a blank line or a stray separator when the rest is joined.
QStringList nonEmpty(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept;
}

// A finished command or file change ended "completed", "failed" or "declined"; a declined one
// never happened, and must not read as if it had.
QString outcomeText(const QJsonObject &item, const QString &done, const QString &notDone, const QString &what)
{
    // Any other status, a missing one included, reads as done. For the command "make" the texts
    // are "Ran make", "Ran make [failed]" and "Did not run make [declined]".
    const QJsonValue status = item.value(QLatin1String("status"));
    if (status == QLatin1String("declined"))
        return notDone + what + QStringLiteral(" [declined]");
    if (status == QLatin1String("failed"))
        return done + what + QStringLiteral(" [failed]");
    return done + what;
}

// "<server> <tool>" of an MCP tool call, with a word for what the call does not name.
QString toolCallName(const QJsonObject &item)
{
    const QJsonValue server = item.value(QLatin1String("server"));
    const QJsonValue tool = item.value(QLatin1String("tool"));
    return (server.isString() ? server.toString() : QStringLiteral("an MCP server")) + QLatin1Char(' ')
           + (tool.isString() ? tool.toString() : QStringLiteral("tool"));
}

} // namespace

// An id that is neither text nor number reads as 0 and gives "0".
QString idText(const QJsonValue &id)
{
    if (id.isString())
        return id.toString();
    const double number = id.toDouble();
    // JSON numbers arrive as doubles, which hold every whole number below 2^53, about 9.007e15.
    // Under the limit the conversion to qint64 is therefore exact: 7 gives "7", not "7.0" or an
    // exponent.
    if (std::trunc(number) == number && std::abs(number) < 9.0e15)
        return QString::number(qint64(number));
    // Seventeen significant digits are enough to tell any two doubles apart, so different ids do
    // not collapse into one text.
    return QString::number(number, 'g', 17);
}

// The two branches that set canAccept must match the methods for which decision() can return
// "accept". A method added to one function needs its counterpart in the other.
std::optional<AgentConversation::Request> card(const QString &method, const QString &cardId, const QJsonObject &params,
                                               const QString &changedFiles)
{
    const QString reason = textOf(params.value(QLatin1String("reason")));
    AgentConversation::Request request;
    request.id = cardId;
    if (method == QLatin1String("item/commandExecution/requestApproval")) {
        request.title = QStringLiteral("Run a command");
        request.detail = commandText(params);
        request.canAccept = true;
    } else if (method == QLatin1String("item/fileChange/requestApproval")) {
        request.title = QStringLiteral("Change files");
        // Files and reason stand on separate lines; if one is empty, the other stands alone.
        request.detail = nonEmpty({changedFiles, reason}).join(QLatin1Char('\n'));
        request.canAccept = true;
    } else if (method == QLatin1String("item/permissions/requestApproval")) {
        request.title = QStringLiteral("Grant more permissions");
        // canAccept is not set here, since decision() answers this method with an empty grant
        // whatever the person chose.
        request.detail = reason;
    } else if (method == QLatin1String("item/tool/requestUserInput")) {
        request.title = QStringLiteral("Answer a question");
        QStringList questions;
        for (const QJsonValue &entry : params.value(QLatin1String("questions")).toArray()) {
            const QJsonValue question = entry.toObject().value(QLatin1String("question"));
            if (question.isString())
                questions.append(question.toString());
        }
        request.detail = questions.join(QLatin1Char('\n'));
    } else if (method == QLatin1String("mcpServer/elicitation/request")) {
        request.title = QStringLiteral("Answer an MCP server");
        request.detail = textOf(params.value(QLatin1String("message")));
    } else {
        return std::nullopt;
    }
    return request;
}

// The shape of the result depends on the method: commands and file changes take a "decision",
// while the others have fields of their own. `accept` is read only for the first two.
QJsonObject decision(const QString &method, bool accept)
{
    if (method == QLatin1String("item/commandExecution/requestApproval")
        || method == QLatin1String("item/fileChange/requestApproval"))
        return {{QStringLiteral("decision"), accept ? QStringLiteral("accept") : QStringLiteral("decline")}};
    if (method == QLatin1String("item/permissions/requestApproval"))
        return {{QStringLiteral("permissions"), QJsonObject()}};
    if (method == QLatin1String("item/tool/requestUserInput"))
        return {{QStringLiteral("answers"), QJsonObject()}};
    // Answers the MCP elicitation, and also any method not named above, so callers should pass
    // only methods that card() recognised.
    return {{QStringLiteral("action"), QStringLiteral("decline")}};
}

// Uses the present tense, "Runs make", until completedItem() gives the same id its final wording,
// "Ran make". Kinds without a line here appear only once they are finished.
std::optional<AgentConversation::Message> startedItem(const QJsonObject &item, const QByteArray &folder)
{
    const QJsonValue id = item.value(QLatin1String("id"));
    const QJsonValue type = item.value(QLatin1String("type"));
    if (!id.isString())
        return std::nullopt;
    using Role = AgentConversation::Message::Role;
    if (type == QLatin1String("commandExecution"))
        return AgentConversation::Message{id.toString(), Role::action, QStringLiteral("Runs ") + commandText(item), false};
    if (type == QLatin1String("fileChange"))
        return AgentConversation::Message{id.toString(), Role::action, QStringLiteral("Changes ") + changeSummary(item, folder),
                                          false};
    // The line stands above the approval card that a tool of another server may ask for.
    if (type == QLatin1String("mcpToolCall"))
        return AgentConversation::Message{id.toString(), Role::action, QStringLiteral("Uses ") + toolCallName(item), false};
    return std::nullopt;
}

std::optional<AgentConversation::Message> completedItem(const QJsonObject &item, const QByteArray &folder)
{
    const QJsonValue id = item.value(QLatin1String("id"));
    const QJsonValue type = item.value(QLatin1String("type"));
    if (!id.isString() || !type.isString())
        return std::nullopt;

    using Role = AgentConversation::Message::Role;
    AgentConversation::Message message;
    message.id = id.toString();
    const QString kind = type.toString();
    // Parts of the content without a text are passed over. A message made only of such parts is
    // still returned, with an empty text.
    if (kind == QLatin1String("userMessage")) {
        message.role = Role::person;
        QStringList texts;
        for (const QJsonValue &entry : item.value(QLatin1String("content")).toArray()) {
            const QJsonValue text = entry.toObject().value(QLatin1String("text"));
            if (text.isString())
                texts.append(text.toString());
        }
        message.text = texts.join(QLatin1Char('\n'));
    } else if (kind == QLatin1String("agentMessage")) {
        message.role = Role::agent;
        message.text = textOf(item.value(QLatin1String("text")));
    } else if (kind == QLatin1String("commandExecution")) {
        message.role = Role::action;
        message.text = outcomeText(item, QStringLiteral("Ran "), QStringLiteral("Did not run "), commandText(item));
    } else if (kind == QLatin1String("fileChange")) {
        message.role = Role::action;
        message.text = outcomeText(item, QStringLiteral("Changed "), QStringLiteral("Did not change "),
                                   changeSummary(item, folder));
    } else if (kind == QLatin1String("mcpToolCall")) {
        message.role = Role::action;
        // Either sign is enough: a status of "failed", or an error object whatever the status
        // says. An "error" of null does not count as a failure.
        const bool failed = item.value(QLatin1String("status")) == QLatin1String("failed")
                            || item.value(QLatin1String("error")).isObject();
        message.text = QStringLiteral("Used ") + toolCallName(item) + (failed ? QStringLiteral(" [failed]") : QString());
    } else {
        return std::nullopt;
    }
    return message;
}

QString changeSummary(const QJsonObject &item, const QByteArray &folder)
{
    // The slash keeps a sibling folder from matching. With the folder "/a/b", "/a/b/src/x.cpp"
    // becomes "src/x.cpp", while "/a/bc/x.cpp" stays whole. The folder must come without a slash
    // at its end, or no path would match.
    const QString inside = QString::fromUtf8(folder) + QLatin1Char('/');
    QStringList paths;
    for (const QJsonValue &change : item.value(QLatin1String("changes")).toArray()) {
        const QJsonValue path = change.toObject().value(QLatin1String("path"));
        if (!path.isString())
            continue;
        const QString text = path.toString();
        paths.append(text.startsWith(inside) ? text.mid(inside.size()) : text);
    }
    return paths.join(QStringLiteral(", "));
}

QString commandText(const QJsonObject &object)
{
    const QJsonArray actions = object.value(QLatin1String("commandActions")).toArray();
    if (!actions.isEmpty()) {
        const QJsonValue command = actions.first().toObject().value(QLatin1String("command"));
        if (command.isString())
            return command.toString();
    }
    // Reached when there are no actions or the first one has no command text. The last resort is
    // worded to fit after "Runs " and "Did not run ".
    const QJsonValue command = object.value(QLatin1String("command"));
    return command.isString() ? command.toString() : QStringLiteral("a command");
}

} // namespace CodexMessages
