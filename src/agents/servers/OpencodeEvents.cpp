#include "agents/servers/OpencodeEvents.h"

#include <QJsonArray>

#include <algorithm>

namespace {

using Role = AgentConversation::Message::Role;

std::optional<QString> textOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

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
    if (kind == u"bash")
        return QStringLiteral("Run a command");
    return QStringLiteral("Allow ") + kind;
}

QStringList textsOf(const QJsonArray &array)
{
    QStringList texts;
    for (const QJsonValue &value : array) {
        if (value.isString())
            texts.append(value.toString());
    }
    return texts;
}

} // namespace

void OpencodeEvents::handle(const QJsonObject &event, AgentConversation &conversation)
{
    const QJsonObject properties = event.value(u"properties").toObject();
    if (!m_sessionID || !concerns(properties, *m_sessionID))
        return;

    const QString type = event.value(u"type").toString();
    if (type == u"message.updated") {
        const QJsonObject info = properties.value(u"info").toObject();
        if (const std::optional<QString> id = textOf(info.value(u"id")))
            m_roles.insert(*id, info.value(u"role").toString() == u"user" ? Role::person : Role::agent);
    } else if (type == u"message.part.updated") {
        const QJsonValue part = properties.value(u"part");
        if (part.isObject())
            handlePart(part.toObject(), conversation);
    } else if (type == u"message.part.delta") {
        applyDelta(properties, conversation);
    } else if (type == u"session.status") {
        const bool idle = properties.value(u"status").toObject().value(u"type").toString() == u"idle";
        conversation.setActivity(idle ? AgentConversation::Activity::idle : AgentConversation::Activity::working);
    } else if (type == u"session.idle") {
        conversation.setActivity(AgentConversation::Activity::idle);
    } else if (type == u"session.error") {
        const QJsonObject error = properties.value(u"error").toObject();
        std::optional<QString> message = textOf(error.value(u"data").toObject().value(u"message"));
        if (!message)
            message = textOf(error.value(u"name"));
        conversation.setError(message);
    } else if (type == u"permission.asked") {
        askPermission(properties, conversation);
    } else if (type == u"question.asked") {
        askQuestion(properties, conversation);
    } else if (type == u"permission.replied" || type == u"question.replied" || type == u"question.rejected") {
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
    const RequestKind kind = *found;
    m_requests.erase(found);
    conversation.removeRequest(id);
    return kind;
}

void OpencodeEvents::handlePart(const QJsonObject &part, AgentConversation &conversation)
{
    const std::optional<QString> id = textOf(part.value(u"id"));
    if (!id)
        return;
    const QString type = part.value(u"type").toString();
    if (type == u"text") {
        if (part.value(u"synthetic").toBool() || part.value(u"ignored").toBool())
            return;
        const std::optional<QString> messageID = textOf(part.value(u"messageID"));
        const Role role = messageID ? m_roles.value(*messageID, Role::agent) : Role::agent;
        m_textParts.insert(*id, role);
        // Every update carries the part's whole text so far, and so corrects any delta missed.
        conversation.upsert({*id, role, part.value(u"text").toString(), false});
    } else if (type == u"tool") {
        const QJsonObject state = part.value(u"state").toObject();
        const QString status = state.value(u"status").toString();
        if (status != u"completed" && status != u"error")
            return;
        const QString tool = textOf(part.value(u"tool")).value_or(QStringLiteral("a tool"));
        QString title = state.value(u"title").toString();
        QString text;
        if (status == u"error") {
            // A declined or failed call did nothing: it names what was asked, never "Used".
            const QJsonObject input = state.value(u"input").toObject();
            for (const char16_t *key : {u"command", u"filePath", u"description"}) {
                if (!title.isEmpty())
                    break;
                title = input.value(QStringView(key)).toString();
            }
            text = (title.isEmpty() ? tool : tool + QStringLiteral(": ") + title) + QStringLiteral(" [failed]");
        } else {
            text = title.isEmpty() ? QStringLiteral("Used ") + tool : tool + QStringLiteral(": ") + title;
        }
        conversation.upsert({*id, Role::action, text, false});
    }
}

void OpencodeEvents::applyDelta(const QJsonObject &properties, AgentConversation &conversation) const
{
    const std::optional<QString> partID = textOf(properties.value(u"partID"));
    const std::optional<QString> delta = textOf(properties.value(u"delta"));
    if (!partID || !delta || properties.value(u"field").toString() != u"text")
        return;
    const auto part = m_textParts.constFind(*partID);
    if (part == m_textParts.cend())
        return;
    const QList<AgentConversation::Message> &messages = conversation.messages();
    // A part announced with an empty text has no message yet.
    if (std::ranges::find(messages, *partID, &AgentConversation::Message::id) == messages.cend())
        conversation.upsert({*partID, *part, *delta, false});
    else
        conversation.appendText(*delta, *partID);
}

void OpencodeEvents::askPermission(const QJsonObject &properties, AgentConversation &conversation)
{
    const std::optional<QString> id = textOf(properties.value(u"id"));
    if (!id)
        return;
    m_requests.insert(*id, RequestKind::permission);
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
        if (const std::optional<QString> text = textOf(question.toObject().value(u"question")))
            questions.append(*text);
    }
    m_requests.insert(*id, RequestKind::question);
    conversation.addRequest({QString(*id), QStringLiteral("Answer a question"), questions.join(u'\n'), false, false});
}
