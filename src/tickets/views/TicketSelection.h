// The sidebar item that a ticket page's middle column shows: a tracked repository, a worktree by its
// folder, a local run, or the ticket's sessions. A page with no selection shows the sessions.
#pragma once

#include "api/schema/RepoKey.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

struct TicketSelection {
    struct Repository {
        RepoKey key;
        bool operator==(const Repository &) const = default;
    };
    struct Worktree {
        QString path;
        bool operator==(const Worktree &) const = default;
    };
    struct LocalRun {
        QUuid id;
        bool operator==(const LocalRun &) const = default;
    };
    struct Session {
        bool operator==(const Session &) const = default;
    };

    // The order is the case's number in hashing.
    using Value = std::variant<Repository, Worktree, LocalRun, Session>;
    Value value = Session{};

    template<class T>
    const T *as() const { return std::get_if<T>(&value); }
    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const TicketSelection &) const = default;

    static TicketSelection repository(RepoKey key) { return {Repository{std::move(key)}}; }
    static TicketSelection worktree(QString path) { return {Worktree{std::move(path)}}; }
    static TicketSelection localRun(QUuid id) { return {LocalRun{id}}; }
    static TicketSelection session() { return {Session{}}; }
};

// None counts as the sessions.
inline TicketSelection currentSelection(const std::optional<TicketSelection> &selection)
{
    return selection.value_or(TicketSelection::session());
}

size_t qHash(const TicketSelection &selection, size_t seed = 0);
