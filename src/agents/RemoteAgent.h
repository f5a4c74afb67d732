// An agent on another machine, reached over SSH.
#pragma once

#include "agents/AgentKind.h"
#include "process/ProcessRunner.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>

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

    // The ssh options, without the host and the remote command that the caller appends. A
    // run without a person at the terminal never asks: no password prompts, no unknown hosts.
    QStringList sshArguments(bool interactive) const;
};
