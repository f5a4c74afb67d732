// How a ticket session's agent is launched: where it may write, and which of its own sessions
// it continues.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct TicketLaunch {
    // Folders the agent may write in, as the file system's bytes; empty for a run that only reads.
    QList<QByteArray> worktrees;
    // The agent's own session or thread to continue.
    std::optional<QString> resume;
    // Folders whose commits the agent may also write; not saved with the session.
    QList<QByteArray> commitFolders;

    bool operator==(const TicketLaunch &) const = default;
};
