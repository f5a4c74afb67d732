// An agent on another machine, reached over SSH.
#pragma once

#include "agents/AgentKind.h"
#include "process/ProcessRunner.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

struct RemoteAgent {
    QUuid id = QUuid::createUuid();
    QString name;
    // Host name, address or SSH configuration alias: the ssh destination.
    QString host;
    // Empty leaves the login name to ssh's configuration.
    QString user;
    // As typed: "0022" reaches ssh as "0022". Empty leaves the port to ssh's configuration.
    QString port;
    // A private key file of this computer; may begin with "~".
    QString identityFile;
    // The working folder on the other machine; "~" and "~/..." name the remote home.
    QString directory = QStringLiteral("~");
    AgentKind kind = AgentKind::codex;
    // The agent program's absolute path on the other machine, as discovery found it.
    QString executable;

    // The first entry that ssh could misread as an option or that cannot be right, in a sentence.
    std::expected<void, AgentServerError> validate() const;
    // `validate`, a name and an executable that is an absolute path without control characters:
    // what a remote agent needs before anything connects to it.
    std::expected<void, AgentServerError> validateForConnect() const;

    // The ssh options, without the host and the remote command that the caller appends after
    // "--". A run without a person at the terminal never asks: no password prompts, no unknown hosts.
    QStringList sshArguments(bool interactive) const;

    // The one command text that ssh hands to the other machine's shell: the user's login shell
    // extends PATH, exports `environment` in the order of its names, changes to `directory` and
    // replaces itself with the agent. Every value is quoted at both shell levels; a name that is
    // no shell variable name fails with a sentence, since it would be read as shell text.
    std::expected<QString, AgentServerError> remoteCommand(const QStringList &arguments,
                                                           const QMap<QString, QString> &environment) const;

    QJsonObject toJson() const;
    // Every field of its type, an id and a known kind, or nothing.
    static std::optional<RemoteAgent> fromJson(const QJsonValue &value);

    bool operator==(const RemoteAgent &) const = default;
};
