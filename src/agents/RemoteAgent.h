// An agent on another machine, reached over SSH.
#pragma once

#include "agents/AgentKind.h"
#include "process/ProcessRunner.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

struct RemoteAgent {
    QUuid id;
    QString name;
    QString host;
    QString user;
    QString port;
    QString identityFile;
    QString directory;
    AgentKind kind = AgentKind::claude;
    QString executable;

    // The first entry that ssh could misread as an option or that cannot be right, in a sentence.
    std::expected<void, AgentServerError> validate() const;
    // `validate`, and an executable that is an absolute path without control characters: what a
    // remote agent needs before anything connects to it.
    std::expected<void, AgentServerError> validateForConnecting() const;

    // The ssh options, without the host and the remote command that the caller appends. A
    // run without a person at the terminal never asks: no password prompts, no unknown hosts.
    QStringList sshArguments(bool interactive) const;

    QJsonObject toJson() const;
    // Every field of its type, an id and a known kind, or nothing.
    static std::optional<RemoteAgent> fromJson(const QJsonValue &value);

    bool operator==(const RemoteAgent &) const = default;
};
