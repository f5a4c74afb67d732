// What the Codex driver makes of the app-server's messages, as pure functions: the card of a
// server request and the result that answers it, the transcript line of a finished item, and the
// texts shown for commands and file changes.
#pragma once

#include "agents/AgentConversation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace CodexMessages {

// A JSON-RPC id as the text of a card id: a number in decimal digits, a text unchanged.
QString idText(const QJsonValue &id);

// The card of a server request whose method the driver knows, or none. `changedFiles` is the
// file list of the change the request is about, when it is one.
std::optional<AgentConversation::Request> card(const QString &method, const QString &cardId, const QJsonObject &params,
                                               const QString &changedFiles);

// The "result" that answers a request of `method` with the user's decision. Only commands and
// file changes can be accepted; the other kinds are always given an empty grant or a refusal.
QJsonObject decision(const QString &method, bool accept);

// The action line of a command or file change that has begun, under the item's id, so that its approval
// card follows the line that says what it is for and the finished item takes the line's place; none for
// other items.
std::optional<AgentConversation::Message> startedItem(const QJsonObject &item, const QByteArray &folder);

// The transcript message of a finished item, or none for an item the transcript does not show.
std::optional<AgentConversation::Message> completedItem(const QJsonObject &item, const QByteArray &folder);

// The files of a file change, those inside `folder` relative to it, joined by ", ".
QString changeSummary(const QJsonObject &item, const QByteArray &folder);

// The command a command item or approval runs, as the user would read it.
QString commandText(const QJsonObject &object);

} // namespace CodexMessages
