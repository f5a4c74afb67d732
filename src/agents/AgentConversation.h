// The transcript of one agent session: messages, request cards waiting for the user, the
// agent's activity and the last error. Drivers fill it; views observe it.
#pragma once

#include "agents/AgentUsage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class AgentConversation : public QObject {
    Q_OBJECT

public:
    struct Message {
        enum class Role {
            // What the user sent.
            person,
            // The agent's own text.
            agent,
            // A one-line account of something the agent did.
            action,
            // A marker that a ticket step began.
            step,
        };

        QString id;
        Role role = Role::agent;
        QString text;
        // A side note rather than part of the agent's reply.
        bool aside = false;

        bool operator==(const Message &) const = default;

        QJsonObject toJson() const;
        // All four keys with their types and a known role, or nothing.
        static std::optional<Message> fromJson(const QJsonValue &value);
    };

    struct Request {
        QString id;
        QString title;
        QString detail;
        // When false the card only offers to decline; the answer is given in the terminal.
        bool canAccept = false;
        bool showsAll = false;

        bool operator==(const Request &) const = default;
    };

    enum class Activity {
        starting,
        idle,
        working,
        ended,
    };

    struct Waiting {
        Request request;
        bool operator==(const Waiting &) const = default;
    };
    struct TurnEnded {
        bool operator==(const TurnEnded &) const = default;
    };
    using Notice = std::variant<Waiting, TurnEnded>;

    explicit AgentConversation(QObject *parent = nullptr);

    const QList<Message> &messages() const { return m_messages; }
    const QList<Request> &requests() const { return m_requests; }
    Activity activity() const { return m_activity; }
    const std::optional<QString> &error() const { return m_error; }

    void setMessages(QList<Message> messages);
    void setRequests(QList<Request> requests);
    // Leaving working ends a turn, whatever comes next: calls onTurnEnd, then the turnEnded notice.
    void setActivity(Activity activity);
    void setError(std::optional<QString> error);

    // Begins a run of a new agent process or server in this conversation. Agents number their
    // messages within a run only (a resumed Claude Code, a restarted server), so from now on an id
    // that a message already here carries names a new message of this run, never that one.
    void beginRun();
    // Whether this run has a message with that id.
    bool hasMessage(const QString &id) const;
    // Adds the message or replaces this run's one with its id in place; an empty text changes nothing.
    void upsert(Message message);
    // Puts the messages with ids not present yet in front of the current ones; returns those.
    QList<Message> merge(const QList<Message> &incoming);
    // Extends this run's message with that id, or starts an agent message with the delta.
    void appendText(const QString &delta, const QString &id);
    // A card with a known id is ignored; a new one is announced with a waiting notice.
    void addRequest(Request request);
    // Always notifies, even when no card had the id.
    void removeRequest(const QString &id);

    // The newest messages whose texts together take at most `budgetBytes` in UTF-8.
    static QList<Message> trimmedMessages(const QList<Message> &messages, qint64 budgetBytes);

    static QJsonArray encodeMessages(const QList<Message> &messages);
    // Messages decode one by one: a damaged one is skipped and never costs the others.
    static QList<Message> decodeMessages(const QJsonArray &array);

    // Set and cleared by the owner; the conversation only calls onTurnEnd and onNotice,
    // while the drivers call onUsage with the reports they read.
    std::function<void()> onTurnEnd;
    std::function<void(const Notice &)> onNotice;
    std::function<void(const AgentUsage::Report &)> onUsage;

signals:
    void messagesChanged();
    void requestsChanged();
    void activityChanged();
    void errorChanged();

private:
    // The id under which this run's message with the agent's id is kept.
    QString ownId(const QString &id);
    QList<Message>::iterator findOwn(const QString &id);

    QList<Message> m_messages;
    // The ids kept by earlier runs, and this run's new ids for those its agent used again.
    QSet<QString> m_earlierIds;
    QHash<QString, QString> m_renamed;
    QList<Request> m_requests;
    Activity m_activity = Activity::starting;
    std::optional<QString> m_error;
};

QString agentMessageRoleRawValue(AgentConversation::Message::Role role);
std::optional<AgentConversation::Message::Role> agentMessageRoleFromRawValue(QStringView raw);
