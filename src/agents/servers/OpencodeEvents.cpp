/*
 * Turns opencode's JSON events into changes of one conversation. handle() drops what does not name
 * the followed session and sends the rest on by type. Message events store a role by message id,
 * part events look that role up and note which parts are text, and delta events extend just those
 * parts. Requests enter a table when asked and leave it through takeRequest(), which both the
 * server's reply events and OpencodeServer::answer() call, so whichever comes first removes the
 * card and the other finds nothing.
 */
#include "agents/servers/OpencodeEvents.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

using Role = AgentConversation::Message::Role;

// Keeps an absent or wrongly typed member apart from an empty string, which toString() alone would
// not: 5 gives none, "" gives an empty string.
std::optional<QString> textOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The session id sits at a different depth from event to event: in the properties themselves, in
// their part or in their info. A missing member reads as an empty object, so the chained lookups
// need no checks, and an absent candidate never equals a session id.
bool concerns(const QJsonObject &properties, const QString &sessionID)
{
    const std::optional<QString> candidates[] = {
        textOf(properties.value(u"sessionID")),
        textOf(properties.value(u"part").toObject().value(u"sessionID")),
        textOf(properties.value(u"info").toObject().value(u"sessionID")),
    };
    return std::ranges::any_of(candidates, [&](const std::optional<QString> &candidate) { return candidate == sessionID; });
}

QString permissionTitle(const QJsonValue &permission)
{
    const QString kind = permission.isString() ? permission.toString() : QString();
    if (kind == u"edit")
        return QStringLiteral("Change files");
    // A kind other than these two is shown by its own name: "webfetch" becomes "Allow webfetch".
    if (kind == u"bash")
        return QStringLiteral("Run a command");
    return QStringLiteral("Allow ") + kind;
}

// opencode names a tool of an MCP server "<server>_<tool>". Its own tools are single words, but for
// these.
bool isOpencodesOwnTool(const QString &tool)
{
    // Without this list "apply_patch" would count as the tool "patch" of a server "apply". Another
    // underscored tool of opencode's own has to be added here.
    static const QStringList underscored{QStringLiteral("apply_patch"), QStringLiteral("lsp_diagnostics"),
                                         QStringLiteral("lsp_hover"), QStringLiteral("plan_enter"), QStringLiteral("plan_exit")};
    return !tool.contains(u'_') || underscored.contains(tool);
}

// How a line names the tool: an MCP server's tool as its server and tool, as Codex's lines do.
QString shownTool(const QString &tool)
{
    if (isOpencodesOwnTool(tool))
        return tool;
    // Only the first underscore separates server and tool: "github_create_issue" becomes "github
    // create_issue". There is one for certain, since a name without any was returned above.
    const qsizetype cut = tool.indexOf(u'_');
    return tool.first(cut) + u' ' + tool.sliced(cut + 1);
}

enum class Refusal {
    none,
    // The person turned the call down.
    declined,
    // A rule of the configuration forbids it.
    notAllowed,
};

// opencode ends a call it did not run in an error that says why.
Refusal refusalOf(const QJsonObject &state)
{
    // The reason is known only by the wording of opencode's message. Any other text, or no error
    // at all, gives none, and the call is then shown as an ordinary failure.
    const QString error = state.value(u"error").toString();
    if (error.contains(u"rejected permission to use this specific tool call"))
        return Refusal::declined;
    if (error.contains(u"specified a rule which prevents you from using this specific tool call"))
        return Refusal::notAllowed;
    return Refusal::none;
}

// A call that never ran, by what it would have done: "Did not run npm test [declined]".
QString refusedText(const QString &tool, const QJsonObject &input, Refusal refusal)
{
    // Takes the tool's raw name, as the comparisons below need it. A bash call without a command,
    // or an edit without a path, falls through to the last branch and is named by its tool.
    const QString command = input.value(u"command").toString();
    const QString file = input.value(u"filePath").toString();
    QString text;
    if (tool == u"bash" && !command.isEmpty())
        text = QStringLiteral("Did not run ") + command;
    else if ((tool == u"edit" || tool == u"write" || tool == u"multiedit" || tool == u"patch") && !file.isEmpty())
        text = QStringLiteral("Did not change ") + file;
    else
        text = QStringLiteral("Did not use ") + shownTool(tool);
    // Expects a real refusal: Refusal::none would also read "[not allowed]", so handlePart() rules
    // it out before the call.
    return text + (refusal == Refusal::declined ? QStringLiteral(" [declined]") : QStringLiteral(" [not allowed]"));
}

QStringList textsOf(const QJsonArray &array)
{
    QStringList texts;
    for (const QJsonValue &value : array) {
        // Entries of another type are skipped, so they leave no blank lines in the joined card
        // text.
        if (value.isString())
            texts.append(value.toString());
    }
    return texts;
}

} // namespace

void OpencodeEvents::handle(const QJsonObject &event, AgentConversation &conversation)
{
    const QJsonObject properties = event.value(u"properties").toObject();
    // The first test also guards the dereference in the second.
    if (!m_sessionID || !concerns(properties, *m_sessionID))
        return;

    const QString type = event.value(u"type").toString();
    if (type == u"message.updated") {
        const QJsonObject info = properties.value(u"info").toObject();
        // Remembered for handlePart(), as a part names its message but not who wrote it. Every
        // role but "user" counts as the agent's.
        if (const std::optional<QString> id = textOf(info.value(u"id")))
            m_roles.insert(*id, info.value(u"role").toString() == u"user" ? Role::person : Role::agent);
    } else if (type == u"message.part.updated") {
        const QJsonValue part = properties.value(u"part");
        if (part.isObject())
            handlePart(part.toObject(), conversation);
    } else if (type == u"message.part.delta") {
        applyDelta(properties, conversation);
    } else if (type == u"session.status") {
        // Only "idle" ends the activity; any other status, even a missing one, counts as working.
        const bool idle = properties.value(u"status").toObject().value(u"type").toString() == u"idle";
        conversation.setActivity(idle ? AgentConversation::Activity::idle : AgentConversation::Activity::working);
    } else if (type == u"session.idle") {
        conversation.setActivity(AgentConversation::Activity::idle);
    } else if (type == u"session.error") {
        const QJsonObject error = properties.value(u"error").toObject();
        // The detailed message is preferred and the error's name is the fallback. With neither,
        // setError() is still called, with no text.
        std::optional<QString> message = textOf(error.value(u"data").toObject().value(u"message"));
        if (!message)
            message = textOf(error.value(u"name"));
        conversation.setError(message);
    } else if (type == u"permission.asked") {
        askPermission(properties, conversation);
    } else if (type == u"question.asked") {
        askQuestion(properties, conversation);
    } else if (type == u"permission.replied" || type == u"question.replied" || type == u"question.rejected") {
        // When answer() has already taken the request, its id is no longer in the table and this
        // does nothing.
        if (const std::optional<QString> id = textOf(properties.value(u"requestID")))
            takeRequest(*id, conversation);
    }
}

std::optional<OpencodeEvents::RequestKind> OpencodeEvents::takeRequest(const QString &id,
                                                                       AgentConversation &conversation)
{
    const auto found = m_requests.constFind(id);
    if (found == m_requests.cend())
        return std::nullopt;
    // Copied before the erase, which makes the iterator invalid.
    const RequestKind kind = *found;
    m_requests.erase(found);
    conversation.removeRequest(id);
    return kind;
}

void OpencodeEvents::handlePart(const QJsonObject &part, AgentConversation &conversation)
{
    // The part's id serves as the id of its line in the conversation, so later updates of the part
    // find the same line. A part without one could not be found again and is dropped.
    const std::optional<QString> id = textOf(part.value(u"id"));
    if (!id)
        return;
    const QString type = part.value(u"type").toString();
    if (type == u"text") {
        // Returning before the part is noted in m_textParts also keeps its later deltas out of the
        // conversation.
        if (part.value(u"synthetic").toBool() || part.value(u"ignored").toBool())
            return;
        const std::optional<QString> messageID = textOf(part.value(u"messageID"));
        // A part that comes before its message is shown as the agent's. The next update of the
        // part looks the role up again and replaces both the noted role and the line.
        const Role role = messageID ? m_roles.value(*messageID, Role::agent) : Role::agent;
        m_textParts.insert(*id, role);
        // Every update carries the part's whole text so far, and so corrects any delta missed.
        conversation.upsert({*id, role, part.value(u"text").toString(), false});
    } else if (type == u"tool") {
        const QJsonObject state = part.value(u"state").toObject();
        const QString status = state.value(u"status").toString();
        // A running call is shown too: a permission card for it follows its line, and the finished call
        // takes the line's place.
        if (status != u"completed" && status != u"error" && status != u"running")
            return;
        const std::optional<QString> named = textOf(part.value(u"tool"));
        const QString tool = named ? shownTool(*named) : QStringLiteral("a tool");
        // Asks about the raw name, because the shown one has lost the underscore that marks a
        // server's tool.
        const bool mcp = named && !isOpencodesOwnTool(*named);
        const QJsonObject input = state.value(u"input").toObject();
        QString title = state.value(u"title").toString();
        // A call that has not finished, or failed, names what was asked, never "Used".
        const auto asked = [&] {
            for (const char16_t *key : {u"command", u"filePath", u"description"}) {
                if (!title.isEmpty())
                    break;
                title = input.value(QStringView(key)).toString();
            }
            return title.isEmpty() ? tool : tool + QStringLiteral(": ") + title;
        };
        QString text;
        if (status == u"running") {
            text = asked();
        } else if (const Refusal refusal = refusalOf(state); status == u"error" && refusal != Refusal::none) {
            // Tested ahead of the other error branches, which would show a call that never ran as
            // "[failed]".
            text = refusedText(named.value_or(QString()), input, refusal);
        } else if (status == u"error" && mcp) {
            // A failed call of an MCP server's tool leaves out title and input: "Used github
            // create_issue [failed]".
            text = QStringLiteral("Used ") + tool + QStringLiteral(" [failed]");
        } else if (status == u"error") {
            text = asked() + QStringLiteral(" [failed]");
        } else {
            // A completed call relies on opencode's title alone and does not search the input:
            // "read: main.cpp" with a title, "Used read" without.
            text = title.isEmpty() ? QStringLiteral("Used ") + tool : tool + QStringLiteral(": ") + title;
        }
        conversation.upsert({*id, Role::action, text, false});
    }
}

void OpencodeEvents::applyDelta(const QJsonObject &properties, AgentConversation &conversation) const
{
    const std::optional<QString> partID = textOf(properties.value(u"partID"));
    const std::optional<QString> delta = textOf(properties.value(u"delta"));
    // A delta may extend another member of the part than its text; those are ignored.
    if (!partID || !delta || properties.value(u"field").toString() != u"text")
        return;
    const auto part = m_textParts.constFind(*partID);
    if (part == m_textParts.cend())
        return;
    // A part announced with an empty text has no message yet.
    if (!conversation.hasMessage(*partID))
        conversation.upsert({*partID, *part, *delta, false});
    else
        conversation.appendText(*delta, *partID);
}

void OpencodeEvents::askPermission(const QJsonObject &properties, AgentConversation &conversation)
{
    const std::optional<QString> id = textOf(properties.value(u"id"));
    if (!id)
        return;
    // Stored with its kind because answer() picks the address to reply to by it.
    m_requests.insert(*id, RequestKind::permission);
    // The patterns go on the card one to a line.
    conversation.addRequest({*id, permissionTitle(properties.value(u"permission")),
                             textsOf(properties.value(u"patterns").toArray()).join(u'\n'), true, false});
}

void OpencodeEvents::askQuestion(const QJsonObject &properties, AgentConversation &conversation)
{
    const std::optional<QString> id = textOf(properties.value(u"id"));
    if (!id)
        return;
    QStringList questions;
    for (const QJsonValue &question : properties.value(u"questions").toArray()) {
        // Questions without a text are skipped, but the card goes up even when none is left, so
        // the request can still be turned down.
        if (const std::optional<QString> text = textOf(question.toObject().value(u"question")))
            questions.append(*text);
    }
    m_requests.insert(*id, RequestKind::question);
    conversation.addRequest({QString(*id), QStringLiteral("Answer a question"), questions.join(u'\n'), false, false});
}
