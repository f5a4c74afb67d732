/*
 * Keeps a session's transcript and signals its changes, while translating the message ids agents
 * reuse from run to run. beginRun marks the ids present as taken; after that upsert, appendText
 * and hasMessage map an agent's id to the one stored, whereas setMessages and merge take ids as
 * they stand. State is changed before its signal goes out, and the callbacks come after the
 * signal. The static functions convert or trim message lists without touching a conversation.
 */
#include "agents/AgentConversation.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <utility>

using Message = AgentConversation::Message;
using Request = AgentConversation::Request;

namespace {

// Read in both directions, and the names are what toJson stores: renaming one makes saved messages
// with that role fail to decode. A new role needs an entry here.
constexpr std::array<std::pair<Message::Role, const char *>, 4> roleNames{{
    {Message::Role::person, "person"},
    {Message::Role::agent, "agent"},
    {Message::Role::action, "action"},
    {Message::Role::step, "step"},
}};

} // namespace

QString agentMessageRoleRawValue(Message::Role role)
{
    for (const auto &[each, name] : roleNames) {
        if (each == role)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<Message::Role> agentMessageRoleFromRawValue(QStringView raw)
{
    for (const auto &[role, name] : roleNames) {
        if (raw == QLatin1StringView(name))
            return role;
    }
    return std::nullopt;
}

QJsonObject Message::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("role"), agentMessageRoleRawValue(role)},
        {QStringLiteral("text"), text},
        {QStringLiteral("aside"), aside},
    };
}

std::optional<Message> Message::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue role = object.value(QStringLiteral("role"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue aside = object.value(QStringLiteral("aside"));
    // The types are checked first because toString and toBool would quietly turn a wrong type into
    // an empty text or false.
    if (!id.isString() || !role.isString() || !text.isString() || !aside.isBool())
        return std::nullopt;
    const std::optional<Role> knownRole = agentMessageRoleFromRawValue(role.toString());
    if (!knownRole)
        return std::nullopt;
    return Message{.id = id.toString(), .role = *knownRole, .text = text.toString(), .aside = aside.toBool()};
}

AgentConversation::AgentConversation(QObject *parent)
    : QObject(parent)
{
}

void AgentConversation::setMessages(QList<Message> messages)
{
    if (messages == m_messages)
        return;
    m_messages = std::move(messages);
    emit messagesChanged();
}

void AgentConversation::setRequests(QList<Request> requests)
{
    if (requests == m_requests)
        return;
    m_requests = std::move(requests);
    emit requestsChanged();
}

void AgentConversation::setActivity(Activity activity)
{
    if (activity == m_activity)
        return;
    // The new activity is stored before anything is called, so a handler that reads it sees the
    // current value. Going from starting to idle signals a change but ends no turn.
    const Activity previous = std::exchange(m_activity, activity);
    emit activityChanged();
    if (previous != Activity::working)
        return;
    if (onTurnEnd)
        onTurnEnd();
    if (onNotice)
        onNotice(TurnEnded{});
}

void AgentConversation::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

// Call it before the new run's first message. The set of earlier ids grows with each run, but
// renames last for one: if runs two and three both reuse id 1, each gets a different fresh id.
void AgentConversation::beginRun()
{
    for (const Message &message : std::as_const(m_messages))
        m_earlierIds.insert(message.id);
    m_renamed.clear();
}

// More than a lookup: the first use of a taken id records a rename. The renames are checked first
// because a renamed id is also in the earlier set; otherwise each delta would get another id and
// start another message.
QString AgentConversation::ownId(const QString &id)
{
    if (const auto renamed = m_renamed.constFind(id); renamed != m_renamed.cend())
        return *renamed;
    if (!m_earlierIds.contains(id))
        return id;
    QString fresh = id + QLatin1Char('~') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_renamed.insert(id, fresh);
    return fresh;
}

QList<Message>::iterator AgentConversation::findOwn(const QString &id)
{
    return std::ranges::find(m_messages, ownId(id), &Message::id);
}

// Repeats the lookup of ownId without calling it, since merely asking must not record a rename.
bool AgentConversation::hasMessage(const QString &id) const
{
    const auto renamed = m_renamed.constFind(id);
    if (renamed == m_renamed.cend() && m_earlierIds.contains(id))
        return false;
    const QString own = renamed == m_renamed.cend() ? id : *renamed;
    return std::ranges::find(m_messages, own, &Message::id) != m_messages.cend();
}

void AgentConversation::upsert(Message message)
{
    if (message.text.isEmpty())
        return;
    // Comes after the check for empty text, so an ignored message records no rename.
    message.id = ownId(message.id);
    const auto found = std::ranges::find(m_messages, message.id, &Message::id);
    // Deliberately not compared with the old message: a replacement always notifies.
    if (found != m_messages.end())
        *found = std::move(message);
    else
        m_messages.append(std::move(message));
    emit messagesChanged();
}

// With c present, incoming a, c, b gives a, b, c and returns a, b.
QList<Message> AgentConversation::merge(const QList<Message> &incoming)
{
    QSet<QString> present;
    for (const Message &message : std::as_const(m_messages))
        present.insert(message.id);
    // The set stays as it was: two incoming messages with one new id are both kept.
    QList<Message> kept;
    for (const Message &message : incoming) {
        if (present.contains(message.id))
            continue;
        kept.append(message);
        // They come from earlier runs, whose ids this run's agent may use again.
        m_earlierIds.insert(message.id);
    }
    // When nothing was kept the list is equal to the old one, and setMessages stays silent.
    setMessages(kept + m_messages);
    return kept;
}

void AgentConversation::appendText(const QString &delta, const QString &id)
{
    const auto found = findOwn(id);
    if (found == m_messages.end()) {
        // Passes the agent's own id, which upsert translates to the same stored id that findOwn
        // just looked for.
        upsert(Message{.id = id, .role = Message::Role::agent, .text = delta, .aside = false});
        return;
    }
    found->text += delta;
    emit messagesChanged();
}

void AgentConversation::addRequest(Request request)
{
    if (std::ranges::find(m_requests, request.id, &Request::id) != m_requests.end())
        return;
    // Appends a copy, because the notice below takes the request itself.
    m_requests.append(request);
    emit requestsChanged();
    if (onNotice)
        onNotice(Waiting{std::move(request)});
}

void AgentConversation::removeRequest(const QString &id)
{
    m_requests.removeIf([&id](const Request &request) { return request.id == id; });
    emit requestsChanged();
}

// Counts back from the newest and stops at the first message that does not fit. Sizes 6, 5, 4 with
// a budget of 10 add up to 4, 9, 15, so the last two stay. A newest message over the budget leaves
// an empty list.
QList<Message> AgentConversation::trimmedMessages(const QList<Message> &messages, qint64 budgetBytes)
{
    qint64 total = 0;
    for (qsizetype index = messages.size() - 1; index >= 0; --index) {
        total += messages.at(index).text.toUtf8().size();
        if (total > budgetBytes)
            return messages.mid(index + 1);
    }
    return messages;
}

QJsonArray AgentConversation::encodeMessages(const QList<Message> &messages)
{
    QJsonArray array;
    for (const Message &message : messages)
        array.append(message.toJson());
    return array;
}

// Keeps the order of the array and does not look for duplicate ids.
QList<Message> AgentConversation::decodeMessages(const QJsonArray &array)
{
    QList<Message> messages;
    messages.reserve(array.size());
    for (const QJsonValue &value : array) {
        if (std::optional<Message> message = Message::fromJson(value))
            messages.append(std::move(*message));
    }
    return messages;
}

#include "moc_AgentConversation.cpp"
