// A small work-tracker world behind the fake server: Jira boards, sprints, filter options, tickets
// in pages, transitions and comments, and Linear teams, issues and states. A test fills the fields it
// needs, installs the world, and may change the fields between calls; the answers follow.
//
//     FakeTrackerWorld world;
//     world.boards = {board(7)};
//     world.tickets = ticketsNamed("ABC", 120);
//     world.install(server);
#pragma once

#include "support/FakeConnectServer.h"

#include "mirelo/v1/linear.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class FakeTrackerWorld
{
public:
    // Jira. Sprints and filter options are per board; the search lists `tickets` whatever the board,
    // keeping those whose summary holds the filter's text and whose status id is not excluded.
    std::vector<mirelo::v1::Board> boards;
    QMap<qint64, std::vector<mirelo::v1::Sprint>> sprints;
    QMap<qint64, mirelo::v1::ListFilterOptionsResponse> options;
    std::vector<mirelo::v1::Ticket> tickets;
    // The status option id of each ticket key, for the excluded statuses of a search.
    QMap<QString, QString> statusIDs;
    int pageSize = 50;
    // The server's read time, sent with every list answer; none leaves `read_at` out.
    std::optional<QDateTime> readAt;
    QMap<QString, mirelo::v1::TicketDetails> details;
    QMap<QString, std::vector<mirelo::v1::TicketTransition>> transitions;
    // What each transition id moves a ticket to; a move changes the ticket in `tickets` and in
    // `details`, its status category taken from the transition of that id.
    QMap<QString, QString> transitionTargets;
    // ListTicketRepositories: the tracked repositories that name each key.
    QMap<QString, mirelo::v1::ListTicketRepositoriesResponse> repositories;
    // Transition ids that the user's own tracker account may not make: "permission_denied".
    QSet<QString> deniedTransitions;
    // Comments posted, as (key, body).
    QList<QPair<QString, QString>> comments;
    // FindTickets: the tickets each connection holds.
    QMap<QString, std::vector<mirelo::v1::Ticket>> findable;

    // Linear.
    std::vector<mirelo::v1::LinearTeam> teams;
    std::vector<mirelo::v1::LinearIssue> issues;
    int issuePageSize = 50;
    std::vector<mirelo::v1::LinearState> states;

    // The next `holdSearches` SearchTickets, `holdFinds` FindTickets and `holdIssues` ListIssues answers
    // wait in `held` until the test releases them.
    int holdSearches = 0;
    int holdFinds = 0;
    int holdIssues = 0;
    QList<std::shared_ptr<HeldAnswer>> held;

    // The world must outlive the server's use of it.
    void install(FakeConnectServer &server);

    static mirelo::v1::Board board(qint64 id);
    static mirelo::v1::Sprint sprint(qint64 id, const char *state);
    static mirelo::v1::Ticket ticket(const QString &key, const QString &summary = {}, const QString &status = {});
    // `count` tickets "<project>-1" and on.
    static std::vector<mirelo::v1::Ticket> ticketsNamed(const QString &project, int count);
    static mirelo::v1::FilterOption option(const char *id, const char *name,
                                           mirelo::v1::StatusClass statusClass = mirelo::v1::STATUS_CLASS_UNSPECIFIED);
    static mirelo::v1::LinearIssue issue(const QString &id, const QString &key, const QString &title,
                                         const QString &url = {});
};
