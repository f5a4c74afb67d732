#include "support/DemoWorld.h"

#include "api/RemoteMethods.h"
#include "support/FakeConnectServer.h"
#include "support/FakeTrackerWorld.h"
#include "support/FakeWebApi.h"

#include <QDateTime>
#include <QString>

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/devices.pb.h"
#include "mirelo/v1/knowledge.pb.h"
#include "mirelo/v1/linear.pb.h"
#include "mirelo/v1/reviews.pb.h"
#include "mirelo/v1/slack.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <google/protobuf/timestamp.pb.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace v1 = mirelo::v1;

// Times relative to the start of the server, so that the world always looks recent.
google::protobuf::Timestamp hoursAgo(int hours)
{
    google::protobuf::Timestamp stamp;
    stamp.set_seconds(QDateTime::currentSecsSinceEpoch() - qint64(hours) * 3600);
    return stamp;
}

v1::Connection connection(std::string id, v1::Provider provider, std::string account, std::string host,
                          std::string label)
{
    v1::Connection c;
    c.set_id(std::move(id));
    c.set_provider(provider);
    c.set_state(v1::CONNECTION_STATE_CONNECTED);
    c.set_account(std::move(account));
    c.set_host(std::move(host));
    c.set_label(std::move(label));
    c.set_connected_by("Ada Lovelace");
    c.set_connected_by_user_id("user-ada");
    *c.mutable_connected_at() = hoursAgo(24 * 40);
    *c.mutable_last_checked_at() = hoursAgo(1);
    c.set_link_state(v1::LINK_STATE_LINKED);
    c.set_linked_login("ada-lovelace");
    return c;
}

struct DemoRepository
{
    const char *id;
    const char *name;
    const char *language;
    bool tracked;
    int updatedHoursAgo;
};

const DemoRepository repositories[] = {
    {"r-billing", "billing-service", "Go", true, 3},
    {"r-web", "web-app", "TypeScript", true, 5},
    {"r-ledger", "ledger", "Rust", true, 30},
    {"r-infra", "infrastructure", "HCL", false, 2},
};

v1::Repository repository(const DemoRepository &demo)
{
    v1::Repository r;
    r.set_provider(v1::PROVIDER_GITHUB);
    r.set_id(demo.id);
    r.set_full_name(std::string("acme/") + demo.name);
    r.set_owner("acme");
    r.set_private_(true);
    r.set_default_branch("main");
    r.set_url(std::string("https://github.com/acme/") + demo.name);
    r.set_tracked(demo.tracked);
    r.set_language(demo.language);
    *r.mutable_updated_at() = hoursAgo(demo.updatedHoursAgo);
    return r;
}

struct DemoPullRequest
{
    const char *repositoryID;
    int number;
    const char *title;
    const char *author;
    const char *branch;
    bool draft;
};

const DemoPullRequest pullRequests[] = {
    {"r-billing", 412, "Retry failed card payments with exponential back-off", "grace-hopper", "retry-payments", false},
    {"r-billing", 409, "Round invoice totals per line, not per invoice", "ada-lovelace", "invoice-rounding", false},
    {"r-web", 1187, "Show the billing history on the account page", "alan-turing", "billing-history", false},
    {"r-web", 1190, "Move the settings forms to the new form kit", "ada-lovelace", "settings-forms", true},
    {"r-ledger", 58, "Reconcile ledger entries in batches of 1,000", "katherine-johnson", "batch-reconcile", false},
};

std::string fullNameOf(const std::string &repositoryID)
{
    const auto found = std::find_if(std::begin(repositories), std::end(repositories),
                                    [&](const DemoRepository &r) { return repositoryID == r.id; });
    return found == std::end(repositories) ? std::string() : std::string("acme/") + found->name;
}

QList<v1::PullRequest> pullRequestsOf(const std::string &repositoryID)
{
    QList<v1::PullRequest> found;
    for (const DemoPullRequest &demo : pullRequests) {
        if (repositoryID != demo.repositoryID)
            continue;
        v1::PullRequest pr;
        pr.set_provider(v1::PROVIDER_GITHUB);
        pr.set_repository_id(demo.repositoryID);
        pr.set_repository(fullNameOf(demo.repositoryID));
        pr.set_number(demo.number);
        pr.set_title(demo.title);
        pr.set_author(demo.author);
        pr.set_source_branch(demo.branch);
        pr.set_target_branch("main");
        pr.set_head_sha(std::string(40, char('a' + demo.number % 6)));
        pr.set_draft(demo.draft);
        pr.set_url("https://github.com/" + pr.repository() + "/pull/" + std::to_string(demo.number));
        *pr.mutable_updated_at() = hoursAgo(demo.number % 17 + 1);
        found.append(pr);
    }
    return found;
}

struct DemoTicket
{
    const char *connectionID;
    const char *key;
    const char *summary;
    const char *status;
    const char *category; // the tracker's status category
    const char *type;
    const char *priority;
    const char *assignee;
};

const DemoTicket tickets[] = {
    {"c-jira", "ACME-142", "Card payments fail for customers in Brazil", "In Progress", "indeterminate", "Bug", "High",
     "Ada Lovelace"},
    {"c-jira", "ACME-139", "Export invoices as CSV", "To Do", "new", "Story", "Medium", "Ada Lovelace"},
    {"c-jira", "ACME-131", "Invoice totals are off by one cent", "In Review", "indeterminate", "Bug", "Highest",
     "Grace Hopper"},
    {"c-jira", "ACME-120", "Add tax IDs to the customer record", "Done", "done", "Story", "Low", "Alan Turing"},
    {"c-linear", "ENG-88", "Settings page loads slowly on large accounts", "In Progress", "started", "Issue", "Urgent",
     "Ada Lovelace"},
    {"c-linear", "ENG-91", "Dark theme for the billing history", "Todo", "unstarted", "Issue", "Medium",
     "Katherine Johnson"},
    {"c-linear", "ENG-76", "Ledger reconciliation runs twice at midnight", "Backlog", "backlog", "Issue", "High", ""},
};

v1::Ticket ticket(const DemoTicket &demo, int index)
{
    v1::Ticket t;
    t.set_key(demo.key);
    t.set_summary(demo.summary);
    t.set_status(demo.status);
    t.set_status_category(demo.category);
    t.set_type(demo.type);
    t.set_priority(demo.priority);
    if (*demo.assignee) {
        t.mutable_assignee()->set_name(demo.assignee);
        t.mutable_assignee()->set_account_id(std::string("user-") + demo.assignee);
    }
    *t.mutable_updated_at() = hoursAgo(2 + index * 7);
    return t;
}

struct DemoReview
{
    const char *id;
    const char *repositoryID;
    int pullRequest;
    v1::JobState state;
    int filesRead;
    int analyzedFiles;
};

const DemoReview reviews[] = {
    {"rv-1", "r-billing", 409, v1::JOB_STATE_COMPLETE, 1, 3},
    {"rv-2", "r-web", 1187, v1::JOB_STATE_ANALYZING, 0, 2},
    {"rv-3", "r-ledger", 58, v1::JOB_STATE_COMPLETE, 2, 2},
};

v1::Review review(const DemoReview &demo, int index, const std::string &workspaceID)
{
    const DemoPullRequest &pr = *std::find_if(std::begin(pullRequests), std::end(pullRequests),
                                              [&](const DemoPullRequest &p) { return p.number == demo.pullRequest; });
    v1::Review r;
    r.set_id(demo.id);
    r.set_workspace_id(workspaceID);
    r.set_title(pr.title);
    r.set_repository(fullNameOf(demo.repositoryID));
    r.set_source(v1::REVIEW_SOURCE_PULL_REQUEST);
    r.set_provider(v1::PROVIDER_GITHUB);
    r.set_repository_id(demo.repositoryID);
    r.set_pull_request_number(demo.pullRequest);
    r.set_pull_request_url("https://github.com/" + r.repository() + "/pull/" + std::to_string(demo.pullRequest));
    r.set_base_ref("main");
    r.set_head_ref(pr.branch);
    r.set_author(pr.author);
    r.set_created_by("Ada Lovelace");
    *r.mutable_created_at() = hoursAgo(4 + index * 20);
    v1::Job *job = r.mutable_latest_job();
    job->set_id(std::string("job-") + demo.id);
    job->set_review_id(demo.id);
    job->set_state(demo.state);
    job->set_blocks_total(demo.analyzedFiles * 3);
    job->set_blocks_done(demo.state == v1::JOB_STATE_COMPLETE ? demo.analyzedFiles * 3 : demo.analyzedFiles);
    v1::Summary *summary = r.mutable_summary();
    summary->set_analyzed_files(demo.analyzedFiles);
    summary->set_files_read(demo.filesRead);
    summary->set_visible_blocks(demo.analyzedFiles * 2);
    summary->set_collapsed_blocks(demo.analyzedFiles);
    return r;
}

void serveConnections(FakeConnectServer &server)
{
    using namespace Rpc::ConnectionService;
    v1::ListConnectionsResponse codeHosts;
    *codeHosts.add_connections() = connection("c-github", v1::PROVIDER_GITHUB, "acme", "github.com", "");
    codeHosts.set_can_manage(true);
    server.respond(ListConnections, codeHosts);

    v1::ListWorkConnectionsResponse work;
    *work.add_connections() = connection("c-jira", v1::PROVIDER_JIRA, "acme.atlassian.net", "acme.atlassian.net", "Acme Jira");
    *work.add_connections() = connection("c-linear", v1::PROVIDER_LINEAR, "Acme", "linear.app", "Acme Linear");
    work.set_can_manage(true);
    for (const v1::Provider provider : {v1::PROVIDER_JIRA, v1::PROVIDER_LINEAR})
        work.add_available(provider);
    server.respond(ListWorkConnections, work);

    v1::ListTrackedResponse tracked;
    v1::ListRepositoriesResponse all;
    v1::ListNewRepositoriesResponse fresh;
    for (const DemoRepository &demo : repositories) {
        *all.add_repositories() = repository(demo);
        if (!demo.tracked) {
            *fresh.add_repositories() = repository(demo);
            continue;
        }
        v1::TrackedRepository *entry = tracked.add_repositories();
        *entry->mutable_repository() = repository(demo);
        entry->set_state(v1::TRACKED_STATE_READABLE);
        entry->set_open_pull_requests(int(pullRequestsOf(demo.id).size()));
    }
    server.respond(ListTracked, tracked);
    server.respond(ListRepositories, all);
    server.respond(ListNewRepositories, fresh);

    server.handle(ListPullRequests, [](const v1::ListPullRequestsRequest &request) {
        v1::ListPullRequestsResponse response;
        for (const v1::PullRequest &pr : pullRequestsOf(request.repository_id()))
            *response.add_pull_requests() = pr;
        return FakeConnectServer::Reply<v1::ListPullRequestsResponse>(response);
    });
    server.handle(ListCommits, [](const v1::ListCommitsRequest &) {
        v1::ListCommitsResponse response;
        response.set_branch("main");
        const char *messages[] = {"Merge pull request #407 from acme/refund-webhooks", "Log the payment provider's answer",
                                  "Bump the Go toolchain to 1.22"};
        int index = 0;
        for (const char *message : messages) {
            v1::Commit *commit = response.add_commits();
            commit->set_sha(std::string(40, char('0' + index)));
            commit->set_message(message);
            commit->set_author(index == 1 ? "Grace Hopper" : "Ada Lovelace");
            *commit->mutable_authored_at() = hoursAgo(6 + 11 * index++);
        }
        return FakeConnectServer::Reply<v1::ListCommitsResponse>(response);
    });

    v1::ListSlackConnectionsResponse slack;
    slack.set_available(true);
    slack.set_can_manage(true);
    server.respond(Rpc::SlackService::ListSlackConnections, slack);

    v1::ListKnowledgeConnectionsResponse knowledge;
    knowledge.set_can_manage(true);
    for (const v1::Provider provider : {v1::PROVIDER_CONFLUENCE, v1::PROVIDER_NOTION})
        knowledge.add_available(provider);
    server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, knowledge);
}

// The Linear connection's issues: the demo tickets of c-linear, in one team, searchable by title and by
// "Assigned to me" (Ada's).
void serveLinear(FakeConnectServer &server)
{
    using namespace Rpc::LinearService;
    v1::ListTeamsResponse teams;
    v1::LinearTeam *engineering = teams.add_teams();
    engineering->set_id("team-eng");
    engineering->set_name("Engineering");
    engineering->set_key("ENG");
    server.respond(ListTeams, teams);
    server.handle(ListIssues, [](const v1::ListIssuesRequest &request) {
        v1::ListIssuesResponse response;
        for (const DemoTicket &demo : tickets) {
            const QString title = QString::fromUtf8(demo.summary);
            if (std::string_view(demo.connectionID) != "c-linear"
                || (!request.team_id().empty() && request.team_id() != "team-eng")
                || (!request.text().empty() && !title.contains(QString::fromStdString(request.text()), Qt::CaseInsensitive))
                || (request.mine() && std::string_view(demo.assignee) != "Ada Lovelace"))
                continue;
            v1::LinearIssue *issue = response.add_issues();
            issue->set_id(std::string("issue-") + demo.key);
            issue->set_key(demo.key);
            issue->set_title(demo.summary);
            issue->set_status(demo.status);
            issue->set_status_type(demo.category);
            issue->set_assignee(demo.assignee);
            issue->set_priority(demo.priority);
            issue->set_team("Engineering");
            issue->set_url(std::string("https://linear.app/acme/issue/") + demo.key);
        }
        return FakeConnectServer::Reply<v1::ListIssuesResponse>(response);
    });
}

// One changed block of a demo review: its start lines, its raw lines ("+", "-" or a blank, then the text)
// and what the server's classifier says of it.
struct DemoBlock
{
    int oldStart;
    int newStart;
    std::vector<const char *> lines;
    v1::Category category;
    double preserves;
    v1::Confidence confidence = v1::CONFIDENCE_HIGH;
};

struct DemoFile
{
    const char *path;
    std::vector<DemoBlock> blocks;
};

// The code of each demo review, by review id; the first review also has an older revision.
const std::vector<std::pair<std::string, std::vector<DemoFile>>> &reviewCode()
{
    static const std::vector<std::pair<std::string, std::vector<DemoFile>>> code = {
        {"rv-1",
         {{"invoices/totals.go",
           {{1, 1,
             {"-import (\"math\"; \"sort\")", "+import (", "+\t\"math\"", "+\t\"sort\"", "+)", " "},
             v1::CATEGORY_MECHANICAL_ONLY, 0.97},
            {14, 17,
             {" func Total(lines []Line) Money {", " \tvar sum float64", " \tfor _, line := range lines {",
              "-\t\tsum += line.Amount", "+\t\tsum += math.Round(line.Amount*100) / 100", " \t}",
              "-\treturn Money(math.Round(sum*100) / 100)", "+\treturn Money(sum)", " }"},
             v1::CATEGORY_BUSINESS_BEHAVIOR, 0.03}}},
          {"invoices/totals_test.go",
           {{8, 8,
             {" func TestTotalRoundsEachLine(t *testing.T) {",
              "-\tgot := Total([]Line{{Amount: 0.005}, {Amount: 0.005}})",
              "+\tgot := Total([]Line{",
              "+\t\t{Amount: 0.005},", "+\t\t{Amount: 0.005},", "+\t})",
              " \tif got != 0.02 {"},
             v1::CATEGORY_MECHANICAL_ONLY, 0.95}}},
          {"invoices/format.go",
           {{22, 22,
             {" func Format(m Money) string {", "-\treturn fmt.Sprintf(\"%.2f\", m)", "+\treturn fmt.Sprintf(\"%.2f EUR\", m)", " }"},
             v1::CATEGORY_OTHER_BEHAVIOR, 0.2, v1::CONFIDENCE_MEDIUM}}}}},
        {"rv-2",
         {{"src/account/BillingHistory.tsx",
           {{0, 1,
             {"+import { formatMoney } from '../lib/money';", "+", "+export function BillingHistory({ invoices }: Props) {",
              "+  return <ul>{invoices.map((i) => <li key={i.id}>{formatMoney(i.total)}</li>)}</ul>;", "+}"},
             v1::CATEGORY_OTHER_BEHAVIOR, 0.1}}},
          {"src/account/AccountPage.tsx",
           {{3, 3,
             {" import { Profile } from './Profile';", "+import { BillingHistory } from './BillingHistory';", " "},
             v1::CATEGORY_MECHANICAL_ONLY, 0.96},
            {30, 31,
             {"       <Profile account={account} />", "+      <BillingHistory invoices={account.invoices} />", "     </main>"},
             v1::CATEGORY_BUSINESS_BEHAVIOR, 0.05}}}}},
        {"rv-3",
         {{"src/reconcile.rs",
           {{40, 40,
             {" pub fn reconcile(entries: &[Entry]) -> Result<()> {", "-    for entry in entries {",
              "-        apply(entry)?;", "+    for batch in entries.chunks(1_000) {", "+        apply_batch(batch)?;", "     }",
              "     Ok(())"},
             v1::CATEGORY_BUSINESS_BEHAVIOR, 0.08}}},
          {"src/lib.rs",
           {{1, 1, {"-use crate::reconcile::{reconcile, apply};", "+use crate::reconcile::{apply, reconcile};"},
             v1::CATEGORY_MECHANICAL_ONLY, 0.99}}}}},
    };
    return code;
}

const std::vector<DemoFile> *codeOf(const std::string &id)
{
    for (const auto &[review, files] : reviewCode()) {
        if (review == id)
            return &files;
    }
    return nullptr;
}

std::string hunkHeader(const DemoBlock &block, int *lineCount)
{
    int oldCount = 0;
    int newCount = 0;
    for (const char *line : block.lines) {
        oldCount += line[0] != '+' ? 1 : 0;
        newCount += line[0] != '-' ? 1 : 0;
    }
    *lineCount = int(block.lines.size());
    return "@@ -" + std::to_string(block.oldStart) + "," + std::to_string(oldCount) + " +" + std::to_string(block.newStart) + ","
           + std::to_string(newCount) + " @@";
}

std::string unifiedDiff(const std::vector<DemoFile> &files)
{
    std::string diff;
    for (const DemoFile &file : files) {
        const std::string path = file.path;
        const bool added = file.blocks.size() == 1 && file.blocks.front().oldStart == 0;
        diff += "diff --git a/" + path + " b/" + path + "\n";
        if (added)
            diff += "new file mode 100644\n";
        diff += (added ? std::string("--- /dev/null\n") : "--- a/" + path + "\n") + "+++ b/" + path + "\n";
        for (const DemoBlock &block : file.blocks) {
            int count = 0;
            diff += hunkHeader(block, &count) + "\n";
            for (const char *line : block.lines)
                diff += std::string(line) + "\n";
        }
    }
    return diff;
}

// The review as GetReview answers it: the listed review with its files, its blocks as the server
// classified them once the analysis is over, and its revisions.
v1::Review reviewWithCode(const v1::Review &listed, bool analysed, const std::string &revisionID = {})
{
    v1::Review r = listed;
    r.clear_summary();
    r.set_base_sha(std::string(40, 'a').replace(0, 7, "3f81c2d"));
    r.set_head_sha(std::string(40, 'b').replace(0, 7, "9b4e7d1"));
    r.set_threshold(0.85);
    r.set_policy_version("2026-11");
    r.set_revision_id(listed.id() + "-r2");
    for (int index : {2, 1}) {
        v1::Revision *revision = r.add_revisions();
        revision->set_id(listed.id() + "-r" + std::to_string(index));
        revision->set_head_sha(index == 2 ? r.head_sha() : std::string(40, 'c').replace(0, 7, "1d2e3f4"));
        *revision->mutable_created_at() = hoursAgo(index == 2 ? 2 : 30);
        *revision->mutable_job() = r.latest_job();
        revision->mutable_job()->set_revision_id(revision->id());
    }
    // The older revision shows the same code at its own head, so that switching revisions can be tried.
    if (revisionID == listed.id() + "-r1") {
        r.set_revision_id(revisionID);
        r.set_head_sha(r.revisions(1).head_sha());
    }
    const std::vector<DemoFile> *files = codeOf(listed.id());
    if (!files)
        return r;
    for (const DemoFile &demo : *files) {
        v1::ReviewFile *file = r.add_files();
        file->set_path(demo.path);
        int index = 0;
        for (const DemoBlock &demoBlock : demo.blocks) {
            v1::Block *block = file->add_blocks();
            block->set_id(listed.id() + "-" + demo.path + "-" + std::to_string(index));
            block->set_index(index++);
            int count = 0;
            block->set_hunk_header(hunkHeader(demoBlock, &count));
            block->set_line_count(count);
            for (const char *line : demoBlock.lines) {
                file->set_additions(file->additions() + (line[0] == '+' ? 1 : 0));
                file->set_deletions(file->deletions() + (line[0] == '-' ? 1 : 0));
            }
            if (!analysed)
                continue;
            v1::Judgment *judgment = block->mutable_judgment();
            judgment->set_category(demoBlock.category);
            judgment->set_category_probability(0.93);
            judgment->set_confidence(demoBlock.confidence);
            judgment->set_preserves_probability(demoBlock.preserves);
            judgment->set_model_version("demo-1");
            block->set_display(v1::DISPLAY_CATEGORY);
            const bool collapsible = demoBlock.category == v1::CATEGORY_MECHANICAL_ONLY && demoBlock.preserves >= 0.85;
            block->set_collapsible(collapsible);
            block->set_visibility_rule(collapsible ? "Eligible for collapsing"
                                                   : demoBlock.category == v1::CATEGORY_BUSINESS_BEHAVIOR
                                                         ? "Always visible \u2014 business behavior never collapses"
                                                         : "Always visible \u2014 behavior changes never collapse");
        }
    }
    return r;
}

void serveReviews(FakeConnectServer &server, const std::string &workspaceID)
{
    // The review still analysing finishes after a few polls, so that its steps can be watched.
    static int analysingPolls = 0;
    constexpr int pollsToFinish = 8;
    const auto current = [workspaceID](const DemoReview &demo, int index) {
        v1::Review r = review(demo, index, workspaceID);
        // The job and the summary count the blocks of the review's code.
        int blocks = 0;
        int collapsible = 0;
        for (const DemoFile &file : *codeOf(demo.id)) {
            for (const DemoBlock &block : file.blocks) {
                ++blocks;
                collapsible += block.category == v1::CATEGORY_MECHANICAL_ONLY && block.preserves >= 0.85 ? 1 : 0;
            }
        }
        r.mutable_latest_job()->set_blocks_total(blocks);
        r.mutable_latest_job()->set_blocks_done(demo.state == v1::JOB_STATE_COMPLETE ? blocks : 0);
        r.mutable_summary()->set_visible_blocks(demo.state == v1::JOB_STATE_COMPLETE ? blocks - collapsible : 0);
        r.mutable_summary()->set_collapsed_blocks(demo.state == v1::JOB_STATE_COMPLETE ? collapsible : 0);
        if (demo.state == v1::JOB_STATE_ANALYZING && analysingPolls >= pollsToFinish) {
            r.mutable_latest_job()->set_state(v1::JOB_STATE_COMPLETE);
            r.mutable_latest_job()->set_blocks_done(r.latest_job().blocks_total());
        }
        return r;
    };
    server.handle(Rpc::ReviewService::ListReviews, [current](const v1::ListReviewsRequest &request) {
        v1::ListReviewsResponse response;
        int index = 0;
        const QString query = QString::fromStdString(request.query());
        for (const DemoReview &demo : reviews) {
            const v1::Review r = current(demo, index++);
            if (request.reading_started() && r.summary().files_read() == 0)
                continue;
            if (request.analysis_state() != v1::JOB_STATE_UNSPECIFIED && r.latest_job().state() != request.analysis_state())
                continue;
            if (request.source_state() != v1::SOURCE_STATE_UNSPECIFIED && request.source_state() != v1::SOURCE_STATE_OPEN)
                continue;
            if (!request.repository().empty() && r.repository() != request.repository())
                continue;
            if (!query.isEmpty() && !QString::fromStdString(r.title()).contains(query, Qt::CaseInsensitive)
                && !QString::fromStdString(r.repository()).contains(query, Qt::CaseInsensitive))
                continue;
            *response.add_reviews() = r;
        }
        return FakeConnectServer::Reply<v1::ListReviewsResponse>(response);
    });
    const auto find = [current](const std::string &id) -> std::optional<v1::Review> {
        int index = 0;
        for (const DemoReview &demo : reviews) {
            if (id == demo.id)
                return current(demo, index);
            ++index;
        }
        return std::nullopt;
    };
    const ConnectErrorReply notFound{QStringLiteral("not_found"), QStringLiteral("This review does not exist."), {}, 404};
    server.handle(Rpc::ReviewService::GetReview, [find, notFound](const v1::GetReviewRequest &request) {
        const std::optional<v1::Review> found = find(request.review_id());
        if (!found)
            return FakeConnectServer::Reply<v1::GetReviewResponse>(std::unexpect, notFound);
        v1::GetReviewResponse response;
        const int state = found->latest_job().state();
        *response.mutable_review() =
            reviewWithCode(*found, state == v1::JOB_STATE_COMPLETE || state == v1::JOB_STATE_PARTIAL, request.revision_id());
        return FakeConnectServer::Reply<v1::GetReviewResponse>(response);
    });
    server.handle(Rpc::ReviewService::GetReviewSource, [notFound](const v1::GetReviewSourceRequest &request) {
        const std::vector<DemoFile> *files = codeOf(request.review_id());
        if (!files)
            return FakeConnectServer::Reply<v1::GetReviewSourceResponse>(std::unexpect, notFound);
        v1::GetReviewSourceResponse response;
        response.set_unified_diff(unifiedDiff(*files));
        return FakeConnectServer::Reply<v1::GetReviewSourceResponse>(response);
    });
    server.handle(Rpc::ReviewService::GetJob, [find](const v1::GetJobRequest &request) {
        v1::GetJobResponse response;
        for (const DemoReview &demo : reviews) {
            if (request.job_id() != std::string("job-") + demo.id)
                continue;
            if (demo.state == v1::JOB_STATE_ANALYZING)
                ++analysingPolls;
            v1::Job job = find(demo.id)->latest_job();
            if (job.state() == v1::JOB_STATE_ANALYZING)
                job.set_blocks_done(std::min(job.blocks_total(), job.blocks_total() * analysingPolls / pollsToFinish));
            *response.mutable_job() = job;
        }
        return FakeConnectServer::Reply<v1::GetJobResponse>(response);
    });
    server.handle(Rpc::ReviewService::GetReadingState, [](const v1::GetReadingStateRequest &request) {
        v1::GetReadingStateResponse response;
        response.set_revision_id(request.revision_id());
        return FakeConnectServer::Reply<v1::GetReadingStateResponse>(response);
    });
    server.respond(Rpc::ReviewService::UpdateReadingState, v1::UpdateReadingStateResponse{});
    // The ledger's pull request gained two commits since its analysis.
    server.handle(Rpc::ReviewService::GetPullRequestHead, [find](const v1::GetPullRequestHeadRequest &request) {
        v1::GetPullRequestHeadResponse response;
        response.set_open(true);
        if (const std::optional<v1::Review> found = find(request.review_id())) {
            const v1::Review full = reviewWithCode(*found, false);
            response.set_head_sha(request.review_id() == "rv-3" ? std::string(40, 'e').replace(0, 7, "5a6b7c8") : full.head_sha());
            response.set_commits_ahead(request.review_id() == "rv-3" ? 2 : 0);
            // Read at its older revision, a review sees the head of its newest one, already analysed.
            if (request.revision_id() == request.review_id() + "-r1") {
                response.set_commits_ahead(1);
                response.set_head_revision_id(full.revision_id());
            }
        }
        return FakeConnectServer::Reply<v1::GetPullRequestHeadResponse>(response);
    });
}

void serveTickets(FakeConnectServer &server)
{
    using namespace Rpc::TicketService;
    server.handle(SearchTickets, [](const v1::SearchTicketsRequest &request) {
        v1::SearchTicketsResponse response;
        int index = 0;
        for (const DemoTicket &demo : tickets) {
            if (request.connection_id().empty() || request.connection_id() == demo.connectionID)
                *response.add_tickets() = ticket(demo, index);
            ++index;
        }
        *response.mutable_read_at() = hoursAgo(0);
        return FakeConnectServer::Reply<v1::SearchTicketsResponse>(response);
    });
    server.handle(FindTickets, [](const v1::FindTicketsRequest &request) {
        v1::FindTicketsResponse response;
        int index = 0;
        for (const DemoTicket &demo : tickets) {
            const bool asked = std::find(request.keys().begin(), request.keys().end(), demo.key) != request.keys().end();
            if (asked && (request.connection_id().empty() || request.connection_id() == demo.connectionID))
                *response.add_tickets() = ticket(demo, index);
            ++index;
        }
        return FakeConnectServer::Reply<v1::FindTicketsResponse>(response);
    });
}

// The Jira connection's board, its sprint and its tickets, as the work pages read them. The world lives
// as long as the server does.
void serveJiraBoards(FakeConnectServer &server)
{
    static FakeTrackerWorld world;
    v1::Board board = FakeTrackerWorld::board(1);
    board.set_name("ACME board");
    world.boards = {board};
    v1::Sprint sprint = FakeTrackerWorld::sprint(11, "active");
    sprint.set_name("Sprint 24");
    world.sprints.insert(1, {sprint});
    world.readAt = QDateTime::currentDateTimeUtc();
    world.install(server);
    // Searches and look-ups answer each connection with its own tickets; the Linear issues keep the
    // demo's own answers too.
    serveTickets(server);
    serveLinear(server);
}

// The device service paces a relay that shares nothing with other devices here.
void serveDevices(FakeConnectServer &server)
{
    v1::SyncDeviceResponse sync;
    sync.set_next_sync_seconds(30);
    server.respond(Rpc::DeviceService::SyncDevice, sync);
}

} // namespace

namespace DemoWorld {

void seed(FakeConnectServer &server, FakeWebApi &web)
{
    const QString ada = QString::fromLatin1(personEmail);
    web.addPerson({QStringLiteral("Ada Lovelace"), ada});
    const QString workspace = web.addWorkspace(QString::fromLatin1(workspaceName), {ada});
    web.signInOnTheWeb(ada);
    serveConnections(server);
    serveJiraBoards(server);
    serveDevices(server);
    serveReviews(server, workspace.toStdString());
}

} // namespace DemoWorld
