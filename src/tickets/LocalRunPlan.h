// What an agent may start on this computer for a ticket: one worktree's start commands (a
// development server, say) with the address they serve. An agent asks for runs in its own words, so
// every request is checked against the ticket's worktrees before the user sees it; a refusal names
// what the agent has to change, and nothing is started.
#pragma once

#include "tickets/TicketWorktrees.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <optional>

struct LocalRunPlan {
    static constexpr int maxRuns = 8;
    static constexpr int maxCommands = 10;
    // Counted in user-perceived characters.
    static constexpr int maxCommandLength = 2000;

    // Why a start request was refused, in a sentence for the agent.
    struct InputError {
        QString message;
        bool operator==(const InputError &) const = default;
    };

    // The last path component of the worktree's clone.
    QString repository;
    // The worktree's folder, as the ticket's worktrees give it.
    QString worktree;
    // Shell command lines, trimmed, run one after the other while each succeeds.
    QStringList commands;
    // What the run serves on this computer, when the request named it.
    std::optional<QUrl> url;

    bool operator==(const LocalRunPlan &) const = default;

    // One plan per entry of `runs`, the value of a start request as decoded from JSON (undefined when
    // the request had none), in the entries' order; the first failed check refuses the whole request.
    static std::expected<QList<LocalRunPlan>, InputError> plans(const QJsonValue &runs,
                                                                const QList<TicketWorktree> &worktrees);
    // An http(s) address of this computer's loopback host without credentials; none otherwise.
    static std::optional<QUrl> localAddress(const QString &text);
    // The lines the user approves: the repository, the folder, "$ <command>" each, "Opens <address>".
    QString summary() const;
};
