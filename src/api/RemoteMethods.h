/*
 * Keeps one list of (service, method) pairs as an X macro and turns each pair into a compile-time
 * RemoteMethod descriptor. Code that is handed a descriptor gets the request type, the response
 * type and both names from that one constant, so they cannot drift apart. The list macro stays
 * defined after this header, so other code can apply a macro of its own to the same pairs, whereas
 * the declaring macro is undefined once it has run. The message types come from the generated
 * protobuf header, so a pair without matching messages does not compile.
 */
#pragma once

#include "api/RemoteMethod.h"
#include "mirelo/v1/services.pb.h"

// Every method of the server API that the application calls, as (service, method). Its request type is
// mirelo::v1::<method>Request and its response type mirelo::v1::<method>Response.
#define MIRELO_REMOTE_METHODS(X) \
    X(ConnectionService, Disconnect) \
    X(ConnectionService, GetCommit) \
    X(ConnectionService, GetConnection) \
    X(ConnectionService, GetFlowResult) \
    X(ConnectionService, ListCommits) \
    X(ConnectionService, ListConnections) \
    X(ConnectionService, ListNewRepositories) \
    X(ConnectionService, ListPullRequests) \
    X(ConnectionService, ListRepositories) \
    X(ConnectionService, ListTracked) \
    X(ConnectionService, ListWorkConnections) \
    X(ConnectionService, SetConnectionLabel) \
    X(ConnectionService, SetTracked) \
    X(ConnectionService, StartConnection) \
    X(ConnectionService, StartLink) \
    X(ConnectionService, Unlink) \
    X(DeviceService, SyncDevice) \
    X(KnowledgeService, GetPage) \
    X(KnowledgeService, ListKnowledgeConnections) \
    X(KnowledgeService, ListPages) \
    X(KnowledgeService, ListSpaces) \
    X(KnowledgeService, SearchPages) \
    X(LinearService, ListIssueStates) \
    X(LinearService, ListIssues) \
    X(LinearService, ListTeams) \
    X(LinearService, UpdateIssueState) \
    X(MemberService, CheckAccessNow) \
    X(MemberService, ListAccess) \
    X(MemberService, ListMemberLinks) \
    X(ReviewService, CancelJob) \
    X(ReviewService, ClassifyAgentActivity) \
    X(ReviewService, ClassifyChanges) \
    X(ReviewService, CompareRevisions) \
    X(ReviewService, CorrectBlock) \
    X(ReviewService, CreateReview) \
    X(ReviewService, CreateReviewFromPullRequest) \
    X(ReviewService, GetJob) \
    X(ReviewService, GetPullRequestHead) \
    X(ReviewService, GetReadingState) \
    X(ReviewService, GetReview) \
    X(ReviewService, GetReviewSource) \
    X(ReviewService, ListReviews) \
    X(ReviewService, PreviewPullRequestReview) \
    X(ReviewService, ReanalyzeReview) \
    X(ReviewService, RemoveCorrection) \
    X(ReviewService, RetryJob) \
    X(ReviewService, SuggestTicketActions) \
    X(ReviewService, UpdateReadingState) \
    X(SlackService, ListSlackConnections) \
    X(SlackService, ListSlackDestinations) \
    X(SlackService, SendSlackMessage) \
    X(TicketService, AddTicketComment) \
    X(TicketService, FindTickets) \
    X(TicketService, GetTicket) \
    X(TicketService, ListBoards) \
    X(TicketService, ListFilterOptions) \
    X(TicketService, ListSprints) \
    X(TicketService, ListTicketRepositories) \
    X(TicketService, ListTicketTransitions) \
    X(TicketService, SearchTickets) \
    X(TicketService, TransitionTicket)

// The descriptors, by service: Rpc::ConnectionService::ListConnections and so on.
#define MIRELO_DECLARE_REMOTE_METHOD(Service, Method)                                                     \
    namespace Rpc::Service {                                                                              \
    inline constexpr RemoteMethod<mirelo::v1::Method##Request, mirelo::v1::Method##Response> Method{      \
        "mirelo.v1." #Service, #Method};                                                                  \
    }
// Each pair becomes a namespace block with one constant in it. (DeviceService, SyncDevice) gives
// Rpc::DeviceService::SyncDevice, which takes SyncDeviceRequest, answers SyncDeviceResponse and
// holds "mirelo.v1.DeviceService" and "SyncDevice". Pairs of one service reopen the same
// namespace, so their order in the list does not matter, but listing a pair twice defines its
// constant twice and does not compile.
MIRELO_REMOTE_METHODS(MIRELO_DECLARE_REMOTE_METHOD)
#undef MIRELO_DECLARE_REMOTE_METHOD
