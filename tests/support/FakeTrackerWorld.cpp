/*
 * Answers the ticket and Linear calls of a fake Connect server from in-memory collections that a
 * test fills. The handlers that install() registers capture this, so the world has to outlive
 * their use and stay at the same address. They read the collections when a request arrives, so a
 * change made after install() shows in the next answer, and the calls that move a ticket or an
 * issue write back into the same collections. The builder methods at the end only return messages;
 * these appear in answers once a test stores them.
 */
#include "support/FakeTrackerWorld.h"

#include "api/RemoteMethods.h"

namespace v1 = mirelo::v1;

namespace {

// Without a time the field stays unset, which a client can tell apart from a time of zero.
template<class Answer>
void stampRead(Answer &answer, const std::optional<QDateTime> &readAt)
{
    if (!readAt)
        return;
    // Splits the time into whole seconds and the rest in nanoseconds: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    const qint64 msecs = readAt->toMSecsSinceEpoch();
    answer.mutable_read_at()->set_seconds(msecs / 1000);
    answer.mutable_read_at()->set_nanos(int(msecs % 1000) * 1'000'000);
}

// Page tokens are the offset of the page's first item.
qsizetype offsetOf(const std::string &token)
{
    // Text that is not a number also gives 0, and so the first page.
    return token.empty() ? 0 : QString::fromStdString(token).toLongLong();
}

// Copies one page of items and sets a token only while items remain, so a missing token marks the
// last page. With 5 items and a size of 2, offset 0 gives items 0 and 1 and the token "2"; offset
// 4 gives item 4 and no token. An offset past the end gives an empty last page. The size has to be
// above 0, or the token would repeat the same offset.
template<class Item, class Answer>
void page(const std::vector<Item> &items, qsizetype offset, int size, Answer &answer,
          google::protobuf::RepeatedPtrField<Item> *into)
{
    const qsizetype end = std::min<qsizetype>(qsizetype(items.size()), offset + size);
    for (qsizetype i = offset; i < end; ++i)
        *into->Add() = items[std::size_t(i)];
    if (end < qsizetype(items.size()))
        answer.set_next_page_token(std::to_string(end));
}

// Sets aside as many answers as the counter says and lets later ones through: with holds at 2, the
// first two calls are held and the third is answered directly. The finished response moves into a
// HeldAnswer shared by the returned response and the held list, through which a test can reach it.
// Its content is fixed when the request is handled, so later changes to the world do not alter it.
HttpResponse heldOr(HttpResponse response, int &holds, QList<std::shared_ptr<HeldAnswer>> &held)
{
    if (holds <= 0)
        return response;
    --holds;
    HttpResponse holding;
    holding.held = std::make_shared<HeldAnswer>(std::move(response));
    held.append(holding.held);
    return holding;
}

} // namespace

void FakeTrackerWorld::install(FakeConnectServer &server)
{
    using Reply = std::expected<v1::ListBoardsResponse, ConnectErrorReply>;
    server.handle(Rpc::TicketService::ListBoards, [this](const v1::ListBoardsRequest &) {
        v1::ListBoardsResponse answer;
        for (const v1::Board &board : boards)
            *answer.add_boards() = board;
        stampRead(answer, readAt);
        return Reply(answer);
    });
    server.handle(Rpc::TicketService::ListSprints, [this](const v1::ListSprintsRequest &request) {
        v1::ListSprintsResponse answer;
        for (const v1::Sprint &sprint : sprints.value(request.board_id()))
            *answer.add_sprints() = sprint;
        stampRead(answer, readAt);
        return std::expected<v1::ListSprintsResponse, ConnectErrorReply>(answer);
    });
    server.handle(Rpc::TicketService::ListFilterOptions, [this](const v1::ListFilterOptionsRequest &request) {
        // A board without an entry gets empty options rather than an error.
        v1::ListFilterOptionsResponse answer = options.value(request.board_id());
        stampRead(answer, readAt);
        return std::expected<v1::ListFilterOptionsResponse, ConnectErrorReply>(answer);
    });
    // This call, like the others that can be held, is registered with handleHttp, because heldOr
    // works on a whole HttpResponse and not on a message or error.
    server.handleHttp(Rpc::TicketService::SearchTickets, [this](const v1::SearchTicketsRequest &request) {
        const QString text = QString::fromStdString(request.filter().text());
        QStringList excluded;
        for (const std::string &id : request.filter().excluded_status_ids())
            excluded.append(QString::fromStdString(id));
        std::vector<v1::Ticket> matching;
        for (const v1::Ticket &ticket : tickets) {
            const QString key = QString::fromStdString(ticket.key());
            // An empty text matches every summary, and the match is case-sensitive. The request
            // excludes statuses by id, so the ticket's id is looked up by its key in statusIDs,
            // not read from its status name.
            if (!QString::fromStdString(ticket.summary()).contains(text) || excluded.contains(statusIDs.value(key)))
                continue;
            matching.push_back(ticket);
        }
        v1::SearchTicketsResponse answer;
        // Paging comes after filtering, so a token counts matching tickets and fits only a request
        // with the same filter.
        page(matching, offsetOf(request.page_token()), pageSize, answer, answer.mutable_tickets());
        stampRead(answer, readAt);
        return heldOr(FakeConnectServer::messageResponse(answer), holdSearches, held);
    });
    server.handle(Rpc::TicketService::GetTicket, [this](const v1::GetTicketRequest &request) {
        using Answer = std::expected<v1::GetTicketResponse, ConnectErrorReply>;
        const QString key = QString::fromStdString(request.key());
        // Details are kept apart from the ticket list: a ticket that is only in the list is not
        // found here.
        if (!details.contains(key))
            return Answer(std::unexpect, ConnectErrorReply{QStringLiteral("not_found"), QStringLiteral("No such ticket."), {}, 404});
        v1::GetTicketResponse answer;
        *answer.mutable_ticket() = details.value(key);
        return Answer(answer);
    });
    server.handle(Rpc::TicketService::ListTicketRepositories, [this](const v1::ListTicketRepositoriesRequest &request) {
        // A key the world does not track has no repositories.
        return std::expected<v1::ListTicketRepositoriesResponse, ConnectErrorReply>(
            repositories.value(QString::fromStdString(request.key())));
    });
    server.handleHttp(Rpc::TicketService::FindTickets, [this](const v1::FindTicketsRequest &request) {
        v1::FindTicketsResponse answer;
        // The answer follows the order of the stored tickets, not of the requested keys. Keys that
        // are not stored under this connection are left out without an error, and a key requested
        // twice does not repeat its ticket.
        for (const v1::Ticket &ticket : findable.value(QString::fromStdString(request.connection_id()))) {
            if (std::find(request.keys().begin(), request.keys().end(), ticket.key()) != request.keys().end())
                *answer.add_tickets() = ticket;
        }
        return heldOr(FakeConnectServer::messageResponse(answer), holdFinds, held);
    });
    server.handle(Rpc::TicketService::ListTicketTransitions, [this](const v1::ListTicketTransitionsRequest &request) {
        v1::ListTicketTransitionsResponse answer;
        for (const v1::TicketTransition &transition : transitions.value(QString::fromStdString(request.key())))
            *answer.add_transitions() = transition;
        return std::expected<v1::ListTicketTransitionsResponse, ConnectErrorReply>(answer);
    });
    server.handle(Rpc::TicketService::TransitionTicket, [this](const v1::TransitionTicketRequest &request) {
        using Answer = std::expected<v1::TransitionTicketResponse, ConnectErrorReply>;
        const QString id = QString::fromStdString(request.transition_id());
        const QString key = QString::fromStdString(request.key());
        // Denial is checked before the target, so an id that is in both collections answers
        // permission_denied.
        if (deniedTransitions.contains(id))
            return Answer(std::unexpect, ConnectErrorReply{QStringLiteral("permission_denied"),
                                                           QStringLiteral("Your Jira account may not move this ticket."),
                                                           {}, 403});
        if (!transitionTargets.contains(id))
            return Answer(std::unexpect, ConnectErrorReply{QStringLiteral("failed_precondition"),
                                                           QStringLiteral("The ticket cannot make that move."), {}, 400});
        // The new category comes from the transition offered for this ticket. If none has the
        // requested id, or it names no category, the ticket keeps its old one.
        std::string category;
        for (const v1::TicketTransition &transition : transitions.value(key)) {
            if (transition.id() == request.transition_id())
                category = transition.to_status_category();
        }
        // Applied to both the listed ticket and its details, so that a search and GetTicket agree
        // after the move.
        auto move = [&](v1::Ticket &ticket) {
            ticket.set_status(transitionTargets.value(id).toStdString());
            if (!category.empty())
                ticket.set_status_category(category);
        };
        v1::TransitionTicketResponse answer;
        for (v1::Ticket &ticket : tickets) {
            if (ticket.key() != request.key())
                continue;
            move(ticket);
            *answer.mutable_ticket() = ticket;
        }
        // The details are changed in place, and the contains() check keeps operator[] from adding
        // an empty entry for an unknown key. They supply the answer's ticket only when the list
        // had none; a key found in neither place gives an answer without a ticket.
        if (details.contains(key)) {
            move(*details[key].mutable_ticket());
            if (!answer.has_ticket())
                *answer.mutable_ticket() = details[key].ticket();
        }
        return Answer(answer);
    });
    server.handle(Rpc::TicketService::AddTicketComment, [this](const v1::AddTicketCommentRequest &request) {
        // Records key and body in order of arrival for a test to inspect, without checking that
        // the ticket exists.
        comments.append({QString::fromStdString(request.key()), QString::fromStdString(request.body())});
        v1::AddTicketCommentResponse answer;
        answer.mutable_comment()->set_body_html("<p>" + request.body() + "</p>");
        return std::expected<v1::AddTicketCommentResponse, ConnectErrorReply>(answer);
    });

    server.handle(Rpc::LinearService::ListTeams, [this](const v1::ListTeamsRequest &) {
        v1::ListTeamsResponse answer;
        for (const v1::LinearTeam &team : teams)
            *answer.add_teams() = team;
        return std::expected<v1::ListTeamsResponse, ConnectErrorReply>(answer);
    });
    server.handleHttp(Rpc::LinearService::ListIssues, [this](const v1::ListIssuesRequest &request) {
        std::vector<v1::LinearIssue> matching;
        for (const v1::LinearIssue &issue : issues) {
            if (!QString::fromStdString(issue.title()).contains(QString::fromStdString(request.text())))
                continue;
            // Issues name their team; the request names it by id.
            const auto team = std::find_if(teams.begin(), teams.end(), [&request](const v1::LinearTeam &candidate) {
                return candidate.id() == request.team_id();
            });
            // An empty team id means no team filter, while an id that matches no team leaves out
            // every issue.
            if (!request.team_id().empty() && (team == teams.end() || team->name() != issue.team()))
                continue;
            matching.push_back(issue);
        }
        v1::ListIssuesResponse answer;
        // Issues have their own page size and hold counter, but their held answers go into the
        // same list as those of searches and finds, in the order of the requests.
        page(matching, offsetOf(request.page_token()), issuePageSize, answer, answer.mutable_issues());
        return heldOr(FakeConnectServer::messageResponse(answer), holdIssues, held);
    });
    // An issue's current state is the state named as its status.
    server.handle(Rpc::LinearService::ListIssueStates, [this](const v1::ListIssueStatesRequest &request) {
        v1::ListIssueStatesResponse answer;
        const auto issue = std::find_if(issues.begin(), issues.end(),
                                        [&request](const v1::LinearIssue &candidate) { return candidate.id() == request.issue_id(); });
        for (const v1::LinearState &state : states) {
            *answer.add_states() = state;
            // Where several states share the name, the first one becomes current, since the id is
            // set only while empty. For an unknown issue the states are still listed, with no
            // current id.
            if (issue != issues.end() && state.name() == issue->status() && answer.current_state_id().empty())
                answer.set_current_state_id(state.id());
        }
        return std::expected<v1::ListIssueStatesResponse, ConnectErrorReply>(answer);
    });
    server.handle(Rpc::LinearService::UpdateIssueState, [this](const v1::UpdateIssueStateRequest &request) {
        using Reply = std::expected<v1::UpdateIssueStateResponse, ConnectErrorReply>;
        const auto issue = std::find_if(issues.begin(), issues.end(),
                                        [&request](const v1::LinearIssue &candidate) { return candidate.id() == request.issue_id(); });
        const auto state = std::find_if(states.begin(), states.end(),
                                        [&request](const v1::LinearState &candidate) { return candidate.id() == request.state_id(); });
        // Both lookups must succeed before either iterator is dereferenced, and a failed call
        // changes nothing.
        if (issue == issues.end() || state == states.end())
            return Reply(std::unexpected(ConnectErrorReply{QStringLiteral("not_found"), QStringLiteral("Linear has no such issue or state."), {}}));
        // The iterator points into the stored issues, so later lists show the new state. Name and
        // type change together; the name is what ListIssueStates compares to find the current
        // state.
        issue->set_status(state->name());
        issue->set_status_type(state->type());
        v1::UpdateIssueStateResponse answer;
        *answer.mutable_issue() = *issue;
        return Reply(answer);
    });
}

v1::Board FakeTrackerWorld::board(qint64 id)
{
    v1::Board board;
    board.set_id(id);
    board.set_name("Board " + std::to_string(id));
    return board;
}

v1::Sprint FakeTrackerWorld::sprint(qint64 id, const char *state)
{
    v1::Sprint sprint;
    sprint.set_id(id);
    sprint.set_name("Sprint " + std::to_string(id));
    sprint.set_state(state);
    return sprint;
}

// Empty arguments get defaults: the key "AB-1" alone gives the summary "Work on AB-1" and the
// status "To Do". The category is "To Do" whatever the status, so a test that needs another one
// sets it afterwards.
v1::Ticket FakeTrackerWorld::ticket(const QString &key, const QString &summary, const QString &status)
{
    v1::Ticket ticket;
    ticket.set_key(key.toStdString());
    ticket.set_summary((summary.isEmpty() ? QStringLiteral("Work on ") + key : summary).toStdString());
    ticket.set_status((status.isEmpty() ? QStringLiteral("To Do") : status).toStdString());
    ticket.set_status_category("To Do");
    return ticket;
}

// Numbers the keys from 1: "AB" and 3 give AB-1, AB-2 and AB-3. The count must not be negative,
// because reserve() takes it as an unsigned size.
std::vector<v1::Ticket> FakeTrackerWorld::ticketsNamed(const QString &project, int count)
{
    std::vector<v1::Ticket> tickets;
    tickets.reserve(std::size_t(count));
    for (int i = 1; i <= count; ++i)
        tickets.push_back(ticket(project + u'-' + QString::number(i)));
    return tickets;
}

v1::FilterOption FakeTrackerWorld::option(const char *id, const char *name, v1::StatusClass statusClass)
{
    v1::FilterOption option;
    option.set_id(id);
    option.set_name(name);
    option.set_status_class(statusClass);
    return option;
}

v1::LinearIssue FakeTrackerWorld::issue(const QString &id, const QString &key, const QString &title, const QString &url)
{
    v1::LinearIssue issue;
    issue.set_id(id.toStdString());
    issue.set_key(key.toStdString());
    issue.set_title(title.toStdString());
    issue.set_url((url.isEmpty() ? QStringLiteral("https://linear.app/acme/issue/") + key : url).toStdString());
    issue.set_status("Todo");
    issue.set_status_type("unstarted");
    issue.set_priority("High");
    issue.set_team("Core");
    return issue;
}
