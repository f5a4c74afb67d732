// JSON records of the account: the stored account and the answers of the web JSON API. Keys are named
// exactly; unknown keys are ignored; a missing required key or a value of the wrong type fails the record.
#pragma once

#include "account/Account.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <vector>

QJsonObject accountToJson(const Account &account);
std::optional<Account> accountFromJson(const QJsonValue &value);

std::optional<Workspace> workspaceFromJson(const QJsonValue &value);
// The whole array, or nothing when one element does not decode.
std::optional<std::vector<Workspace>> workspacesFromJson(QByteArrayView body);
std::optional<std::vector<UserInvitation>> invitationsFromJson(QByteArrayView body);

// The "notice" of a notices answer; nothing when the answer holds none or does not decode.
std::optional<MembershipNotice> noticeFromAnswer(QByteArrayView body);

// The answer of the sign-in code exchange.
struct CodeExchange
{
    QString sessionToken;
    Account account;
};
std::optional<CodeExchange> codeExchangeFromJson(QByteArrayView body);

// One linked sign-in of the "list-accounts" answer.
struct LinkedAccountRow
{
    QString id;
    QString providerId;
};
std::optional<std::vector<LinkedAccountRow>> linkedAccountsFromJson(QByteArrayView body);

// The label of an "account-info" answer: the user's e-mail, else the name, else empty.
QString linkedAccountLabel(QByteArrayView body);

// The API token of a token endpoint answer: only a JSON object of texts with a "token" is one.
std::optional<QString> tokenFromJson(QByteArrayView body);

// The sender of an invitation: "name · email" of those present, nothing when the answer is not readable.
std::optional<QString> inviterFromJson(QByteArrayView body);
