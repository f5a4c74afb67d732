/*
 * Fills a fake server with one coherent workspace, seen by one signed-in person: repositories,
 * pull requests, reviews, tickets, knowledge pages and connections. Constant tables hold the
 * starting data, small builders turn their rows into protobuf messages, and the serve functions
 * register handlers on the server. What changes while the server runs lives in static locals and
 * in shared objects that handlers capture, so one process serves one person. seed ties it
 * together: the connections world is made before the reviews and the pull-request callback, since
 * both work on it.
 */
#include "support/DemoWorld.h"

#include "api/RemoteMethods.h"
#include "support/DemoJobs.h"
#include "support/DemoLocalReviews.h"
#include "support/DemoMembers.h"
#include "support/DemoPhone.h"
#include "support/DemoPeople.h"
#include "support/DemoPullRequests.h"
#include "support/FakeConnectServer.h"
#include "support/FakeConnectionsWorld.h"
#include "support/FakeTrackerWorld.h"
#include "support/FakeWebApi.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/knowledge.pb.h"
#include "mirelo/v1/linear.pb.h"
#include "mirelo/v1/reviews.pb.h"
#include "mirelo/v1/slack.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <google/protobuf/timestamp.pb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace v1 = mirelo::v1;

// Times relative to the start of the server, so that the world always looks recent.
// Counted from when the server started, so that every reading of a list answers the same until
// something in the world changes, as a real server's does.
google::protobuf::Timestamp hoursAgo(int hours)
{
    // The static is set by the first call and shared by all later ones, so hoursAgo(0) means that
    // first moment, not the time of the call. Things that happen while the demo runs need another
    // clock, as listOpened uses.
    static const qint64 started = QDateTime::currentSecsSinceEpoch();
    google::protobuf::Timestamp stamp;
    stamp.set_seconds(started - qint64(hours) * 3600);
    return stamp;
}

// A connection Ada made weeks ago, which the person signed in has linked under their own login.
v1::Connection connection(std::string id, v1::Provider provider, std::string account, std::string host,
                          std::string label, const DemoPeople::Person &you)
{
    v1::Connection c;
    c.set_id(std::move(id));
    c.set_provider(provider);
    c.set_state(v1::CONNECTION_STATE_CONNECTED);
    c.set_account(std::move(account));
    c.set_host(std::move(host));
    c.set_label(std::move(label));
    // The first entry of the people table is the workspace's owner, who appears as the connector
    // whoever signs in; only the linked login below belongs to the person signed in.
    c.set_connected_by(DemoPeople::people[0].name);
    c.set_connected_by_user_id(FakeWebApi::userIdOf(QString::fromLatin1(DemoPeople::people[0].email)).toStdString());
    *c.mutable_connected_at() = hoursAgo(24 * 40);
    *c.mutable_last_checked_at() = hoursAgo(1);
    c.set_link_state(v1::LINK_STATE_LINKED);
    c.set_linked_login(you.github);
    return c;
}

struct DemoRepository
{
    const char *id;
    const char *name;
    const char *language;
    bool tracked;
    int updatedHoursAgo;
    int othersTracking; // members besides Ada who track it
};

// The order matters to seedTicketPages, which takes the first entry as the billing service and the
// second as the web app. The ids tie the other tables to these rows: pull requests, commits and
// reviews name a repository by id.
const DemoRepository repositories[] = {
    {"r-billing", "billing-service", "Go", true, 3, 3},
    {"r-web", "web-app", "TypeScript", true, 5, 2},
    {"r-ledger", "ledger", "Rust", true, 30, 0},
    {"r-infra", "infrastructure", "HCL", false, 2, 1},
    {"r-docs", "docs-site", "MDX", false, 50, 1},
    {"r-mobile", "mobile-app", "Kotlin", false, 120, 0},
    {"r-legacy", "legacy-monolith", "PHP", false, 900, 0},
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

// One open pull request. The repository is named by id, not by name; fullNameOf turns the id into
// the owner and name that messages show.
struct DemoPullRequest
{
    const char *repositoryID;
    int number;
    const char *title;
    const char *author;
    const char *branch;
    bool draft;
};

// Numbers must be unique across all repositories, not just within one, because review() looks a
// pull request up by its number alone. Each number in demoReviews needs a row here.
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

// What the person signed in reads at GitHub: the rest of the workspace's repositories, with their pull
// requests and reviews, is hidden from them, as their access rows say.
bool reads(const DemoPeople::Person &you, const std::string &repositoryID)
{
    // Access is asked by full name, so the id is translated first. The lists of repositories,
    // commits, reviews and ticket work all filter through here, so a hidden repository stays
    // hidden in each of them.
    return DemoPeople::reads(you, QString::fromStdString(fullNameOf(repositoryID)));
}

// Declared ahead of its body because pullRequestsOf needs it, while the review table it searches
// comes later. An empty result means that the pull request has no demo review.
std::optional<std::string> reviewedHead(const std::string &repositoryID, int number);

// Builds the messages afresh on each call, in table order. Without a review the head is one letter
// repeated 40 times, picked by the number: 412 % 6 is 4, so 'e'. The age is spread in the same
// way: 412 % 17 + 1 gives 5 hours, and no number gives less than 1 or more than 17.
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
        // A reviewed pull request stands at the head its review's checks find.
        pr.set_head_sha(reviewedHead(demo.repositoryID, demo.number).value_or(std::string(40, char('a' + demo.number % 6))));
        pr.set_draft(demo.draft);
        pr.set_url("https://github.com/" + pr.repository() + "/pull/" + std::to_string(demo.number));
        *pr.mutable_updated_at() = hoursAgo(demo.number % 17 + 1);
        found.append(pr);
    }
    return found;
}

// The recent commits of each tracked repository, newest first, with the unified diff that GetCommit
// answers for each.
struct DemoCommit
{
    const char *repositoryID;
    // Also the key under which the diff is stored, so two commits must not share it.
    const char *sha;
    const char *message;
    const char *author;
    int hoursAgo;
    const char *diff;
};

// Rows of one repository must stand newest first: serveConnections appends them to the
// repository's list in table order and doesn't sort. The ages in hours have to agree with that.
const DemoCommit commits[] = {
    {"r-billing", "9b4e7d1c2a5f8e3b6d0c4a7f1e9b2d5c8a3f6e0b",
     "Merge pull request #407 from acme/refund-webhooks\n\nSend refund events to the merchant's webhook.",
     "Ada Lovelace", 6,
     "diff --git a/internal/refunds/webhook.go b/internal/refunds/webhook.go\n"
     "new file mode 100644\n"
     "--- /dev/null\n"
     "+++ b/internal/refunds/webhook.go\n"
     "@@ -0,0 +1,12 @@\n"
     "+package refunds\n"
     "+\n"
     "+import \"context\"\n"
     "+\n"
     "+// Notify sends a refund event to the merchant's webhook.\n"
     "+func Notify(ctx context.Context, hook Hook, refund Refund) error {\n"
     "+\tevent := Event{Kind: \"refund.created\", Refund: refund}\n"
     "+\tif err := hook.Send(ctx, event); err != nil {\n"
     "+\t\treturn fmt.Errorf(\"refund %s: %w\", refund.ID, err)\n"
     "+\t}\n"
     "+\treturn nil\n"
     "+}\n"
     "diff --git a/internal/refunds/refund.go b/internal/refunds/refund.go\n"
     "--- a/internal/refunds/refund.go\n"
     "+++ b/internal/refunds/refund.go\n"
     "@@ -41,7 +41,10 @@ func (s *Service) Refund(ctx context.Context, id string) (Refund, error) {\n"
     " \tif err != nil {\n"
     " \t\treturn Refund{}, err\n"
     " \t}\n"
     "-\treturn refund, s.store.Save(ctx, refund)\n"
     "+\tif err := s.store.Save(ctx, refund); err != nil {\n"
     "+\t\treturn Refund{}, err\n"
     "+\t}\n"
     "+\treturn refund, Notify(ctx, s.hook, refund)\n"
     " }\n"},
    {"r-billing", "5e0a3c8f1b7d4e2a9c6f0b3d8e1a4c7f2b5d9e6a", "Log the payment provider's answer", "Grace Hopper", 17,
     "diff --git a/internal/payments/client.go b/internal/payments/client.go\n"
     "--- a/internal/payments/client.go\n"
     "+++ b/internal/payments/client.go\n"
     "@@ -88,6 +88,7 @@ func (c *Client) Charge(ctx context.Context, charge Charge) (Result, error) {\n"
     " \tif err != nil {\n"
     " \t\treturn Result{}, err\n"
     " \t}\n"
     "+\tc.log.Info(\"provider answered\", \"charge\", charge.ID, \"status\", answer.Status)\n"
     " \treturn answer.Result(), nil\n"
     " }\n"},
    {"r-billing", "c3f9a6e2d5b8c1f4a7e0d3b6c9f2a5e8d1b4c7f0", "Bump the Go toolchain to 1.22", "Ada Lovelace", 28,
     "diff --git a/go.mod b/go.mod\n"
     "--- a/go.mod\n"
     "+++ b/go.mod\n"
     "@@ -1,3 +1,3 @@\n"
     " module github.com/acme/billing-service\n"
     " \n"
     "-go 1.21\n"
     "+go 1.22\n"},
    {"r-web", "e7b2d9f4a1c6e3b8d5f0a2c7e4b9d6f1a3c8e5b0", "Show the invoice number on the billing page",
     "Alan Turing", 4,
     "diff --git a/src/billing/InvoiceRow.tsx b/src/billing/InvoiceRow.tsx\n"
     "--- a/src/billing/InvoiceRow.tsx\n"
     "+++ b/src/billing/InvoiceRow.tsx\n"
     "@@ -12,6 +12,7 @@ export function InvoiceRow({ invoice }: Props) {\n"
     "   return (\n"
     "     <tr>\n"
     "       <td>{formatDate(invoice.issuedAt)}</td>\n"
     "+      <td className=\"mono\">{invoice.number}</td>\n"
     "       <td>{formatMoney(invoice.total)}</td>\n"
     "     </tr>\n"
     "   );\n"},
    {"r-web", "1a8c5e2f9b6d3a0c7e4f1b8d5a2c9e6f3b0d7a4c", "Rename the settings route\n\nThe old address redirects.",
     "Ada Lovelace", 20,
     "diff --git a/src/routes/preferences.ts b/src/routes/settings.ts\n"
     "similarity index 90%\n"
     "rename from src/routes/preferences.ts\n"
     "rename to src/routes/settings.ts\n"
     "--- a/src/routes/preferences.ts\n"
     "+++ b/src/routes/settings.ts\n"
     "@@ -1,4 +1,5 @@\n"
     "-export const path = \"/preferences\";\n"
     "+export const path = \"/settings\";\n"
     "+export const redirects = [\"/preferences\"];\n"
     " \n"
     " export { SettingsPage as component } from \"../settings/SettingsPage\";\n"
     " export const title = \"Settings\";\n"
     "diff --git a/public/legacy-banner.png b/public/legacy-banner.png\n"
     "deleted file mode 100644\n"
     "Binary files a/public/legacy-banner.png and /dev/null differ\n"},
    {"r-ledger", "4d1f8b5e2c9a6d3f0b7e4c1a8f5d2b9e6c3a0f7d", "Reconcile entries in one transaction", "Katherine Johnson",
     9,
     "diff --git a/src/reconcile.rs b/src/reconcile.rs\n"
     "--- a/src/reconcile.rs\n"
     "+++ b/src/reconcile.rs\n"
     "@@ -20,9 +20,11 @@ pub fn reconcile(db: &mut Db, entries: &[Entry]) -> Result<Summary> {\n"
     "-    let mut summary = Summary::default();\n"
     "-    for entry in entries {\n"
     "-        summary.add(db.match_entry(entry)?);\n"
     "-    }\n"
     "+    let tx = db.transaction()?;\n"
     "+    let mut summary = Summary::default();\n"
     "+    for entry in entries {\n"
     "+        summary.add(tx.match_entry(entry)?);\n"
     "+    }\n"
     "+    tx.commit()?;\n"
     "     Ok(summary)\n"
     " }\n"},
};

// One tracker ticket as a plain row, shared by Jira and Linear. The starting tickets and the later
// arrivals use the same shape, so the same filters, sorting and message builder serve both.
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
    int updatedHoursAgo;
    qint64 sprintID; // the Jira sprint that holds the ticket; 0 for none
};

// Listed in the board's rank order; the keys follow the order of creation, the updates another.
const DemoTicket tickets[] = {
    {"c-jira", "ACME-142", "Card payments fail for customers in Brazil", "In Progress", "indeterminate", "Bug", "High",
     "Ada Lovelace", 2, 11},
    {"c-jira", "ACME-139", "Export invoices as CSV", "To Do", "new", "Story", "Medium", "Ada Lovelace", 52, 12},
    {"c-jira", "ACME-131", "Invoice totals are off by one cent", "In Review", "indeterminate", "Bug", "Highest",
     "Grace Hopper", 9, 11},
    {"c-jira", "ACME-120", "Add tax IDs to the customer record", "Done", "done", "Story", "Low", "Alan Turing", 23, 11},
    {"c-linear", "ENG-88", "Settings page loads slowly on large accounts", "In Progress", "started", "Issue", "Urgent",
     "Ada Lovelace", 30, 0},
    {"c-linear", "ENG-91", "Dark theme for the billing history", "Todo", "unstarted", "Issue", "Medium",
     "Katherine Johnson", 37, 0},
    {"c-linear", "ENG-76", "Ledger reconciliation runs twice at midnight", "Backlog", "backlog", "Issue", "High", "", 44, 0},
};

// Each ticket was created a few days after the one listed after it; one that arrived later, just now.
int createdHoursAgo(int index)
{
    // The index is the place in the tickets table. The first entry gives 24 * 6 = 144 hours and
    // the seventh 24 * 24 = 576, so further down means older. An index past the table belongs to
    // an arrival and gives 0.
    return index >= int(std::size(tickets)) ? 0 : 24 * (6 + index * 3);
}

v1::Ticket ticket(const DemoTicket &demo)
{
    v1::Ticket t;
    t.set_key(demo.key);
    t.set_summary(demo.summary);
    t.set_status(demo.status);
    t.set_status_category(demo.category);
    t.set_type(demo.type);
    t.set_priority(demo.priority);
    // Without the test an unassigned ticket would carry an assignee with an empty name. The
    // account id has the same form as the people in the filter options and in matchesFilter, so
    // all three have to change together.
    if (*demo.assignee) {
        t.mutable_assignee()->set_name(demo.assignee);
        t.mutable_assignee()->set_account_id(std::string("user-") + demo.assignee);
    }
    *t.mutable_updated_at() = hoursAgo(demo.updatedHoursAgo);
    return t;
}

// What the tracker says of each Jira ticket beyond its row: the reporter, labels, a description and
// a discussion, as a team writes them. Descriptions carry the markup trackers send, images included.
struct DemoComment
{
    const char *author;
    int hoursAgo;
    const char *html;
};

// Extra material for one ticket, matched to its row by key. A null parentKey means no parent, and
// then parentSummary is not read.
struct DemoDetails
{
    const char *key;
    const char *reporter;
    std::vector<const char *> labels;
    const char *parentKey;
    const char *parentSummary;
    const char *description;
    std::vector<DemoComment> comments;
    std::vector<std::pair<const char *, qint64>> attachments;
};

const std::vector<DemoDetails> &demoDetails()
{
    // Built once on the first call and never changed, so the iterators and pointers that callers
    // take stay valid for the life of the process.
    static const std::vector<DemoDetails> all = {
        {"ACME-142", "Grace Hopper", {"payments", "brazil", "customer-reported"}, "ACME-100", "Payments in South America",
         "<p>Since Monday, card payments from customers in <b>Brazil</b> fail at the last step of checkout. The "
         "payment provider answers <code>card_declined</code> with the reason <code>issuer_not_supported</code>, "
         "although the same cards work in other shops.</p>"
         "<h3>Steps to reproduce</h3><ol><li>Open checkout with a Brazilian billing address.</li>"
         "<li>Pay with an <i>Elo</i> or <i>Hipercard</i> card.</li><li>Confirm the payment.</li></ol>"
         "<p><b>Expected:</b> the payment goes through.<br><b>Actual:</b> \"Your card was declined.\"</p>"
         "<p><img src=\"https://acme.atlassian.net/secure/attachment/1042/decline.png\" width=600></p>"
         "<p>The provider's notes on local card brands: "
         "<a href=\"https://docs.example-payments.com/brands/brazil\">Card brands in Brazil</a>. Our own runbook "
         "is on the old wiki (<a href=\"http://wiki.acme.internal/payments\">wiki.acme.internal</a>), and how a card "
         "payment flows is in <a href=\"https://www.notion.so/Payments-overview-3f9a1c2e7b4d4e8f9a0b1c2d3e4f5a6b\">"
         "Payments overview</a>.</p>",
         {{"Grace Hopper", 30, "<p>Seen by 41 customers so far. Support tagged every ticket "
                               "<code>payments-br</code>.</p>"},
          {"Alan Turing", 26, "<p>The provider added <b>brand routing</b> last week. We still send "
                              "<code>brand=unknown</code> for Elo, which their new router rejects.</p>"},
          {"Ada Lovelace", 5, "<p>I can reproduce it with the test card <code>5067 0000 0000 0036</code>. "
                              "Working on a fix that maps the BIN ranges first.</p>"}},
         {{"decline.png", 84'213}, {"checkout-trace.har", 1'942'880}}},
        {"ACME-139", "Katherine Johnson", {"invoices", "export"}, nullptr, nullptr,
         "<p>Finance asks for a <b>CSV export</b> of invoices, one line per invoice, with the columns "
         "<i>number, customer, issued, due, total, currency, status</i>.</p>"
         "<ul><li>Dates in ISO 8601.</li><li>Totals with two decimals and a dot.</li>"
         "<li>At most 10,000 invoices per file.</li></ul>"
         "<p>The button goes next to <b>Print</b> on the invoice list.</p>",
         {{"Katherine Johnson", 70, "<p>The accountants open it in Excel, so quote every text field.</p>"}},
         {}},
        {"ACME-131", "Ada Lovelace", {"invoices", "rounding"}, nullptr, nullptr,
         "<p>Invoice totals differ from the sum of their lines by <b>one cent</b> when a line has a discount. "
         "We round every line and then the total.</p><pre>line 1: 19.995 -&gt; 20.00\nline 2:  9.995 -&gt; 10.00\n"
         "total: 29.99 (expected 30.00)</pre>",
         {{"Grace Hopper", 48, "<p>Keep amounts in <code>Decimal</code> until the total is known; round once.</p>"},
          {"Ada Lovelace", 20, "<p>Pull request is up. The tests cover the examples above and 1,000 random "
                               "invoices against the ledger's own sums.</p>"}},
         {{"rounding-examples.xlsx", 18'400}}},
        {"ACME-120", "Alan Turing", {"customers"}, nullptr, nullptr,
         "<p>Store each customer's <b>tax ID</b> and show it on invoices.</p>", {}, {}},
    };
    return all;
}

// The ids under which the board's filter options name a demo ticket's status, type, priority and assignee.
std::string statusIDOf(const DemoTicket &demo)
{
    // The view makes the comparisons below go by text; comparing the raw pointers would not. The
    // four numbers must match the ids given to the status options in serveJiraBoards, or a chosen
    // status would match no ticket.
    const std::string_view status = demo.status;
    if (status == "To Do")
        return "10000";
    if (status == "In Progress")
        return "10001";
    if (status == "In Review")
        return "10002";
    // Statuses outside the Jira workflow, such as Linear's Backlog, stand for themselves as their
    // own id.
    return status == "Done" ? "10003" : std::string(status);
}

// An empty selection places no limit, so this is true for it. A caller for whom an empty selection
// should hide rows has to test for that itself.
bool listed(const google::protobuf::RepeatedPtrField<std::string> &ids, const std::string &id)
{
    return ids.empty() || std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What the tracker would answer for the list's filters: the text in the summary, the chosen statuses
// (else none of the closed ones that the list leaves out), kinds, priorities and people.
bool matchesFilter(const DemoTicket &demo, const v1::TicketFilter &filter)
{
    // Trimmed first, so a search of blanks alone counts as no text and hides nothing. The match
    // ignores case and looks at the summary only, not at the key.
    const QString text = QString::fromStdString(filter.text()).trimmed();
    if (!text.isEmpty() && !QString::fromUtf8(demo.summary).contains(text, Qt::CaseInsensitive))
        return false;
    const std::string status = statusIDOf(demo);
    if (!listed(filter.status_ids(), status))
        return false;
    // Exclusions are checked even when statuses were chosen, so a status that is in both lists is
    // hidden.
    const auto &excluded = filter.excluded_status_ids();
    if (std::find(excluded.begin(), excluded.end(), status) != excluded.end())
        return false;
    // Kinds go by the lower-case name, "Bug" as "bug", and priorities by the name as written, as
    // the filter options in serveJiraBoards spell their ids.
    if (!listed(filter.type_ids(), QString::fromUtf8(demo.type).toLower().toStdString())
        || !listed(filter.priority_ids(), demo.priority))
        return false;
    // Stays empty for an unassigned ticket, so that the prefix alone never passes for a person.
    const std::string assignee = *demo.assignee ? std::string("user-") + demo.assignee : std::string();
    // Asking for one's own tickets settles the matter here: chosen people and the unassigned
    // choice are no longer looked at.
    if (filter.mine())
        return std::string_view(demo.assignee) == "Ada Lovelace";
    // Unassigned tickets join the chosen people's; alone the choice changes nothing.
    if (filter.assignee_ids().empty())
        return true;
    // With one person chosen and unassigned ticked, that person's tickets and the ones without an
    // assignee pass. Without the tick, an empty assignee fails both halves.
    return (filter.unassigned() && assignee.empty()) || (!assignee.empty() && listed(filter.assignee_ids(), assignee));
}

// One review of a pull request in its starting state. The table never changes; cancelling, polling
// and analysing again are kept apart and laid over it when an answer is built.
struct DemoReview
{
    const char *id;
    const char *repositoryID;
    int pullRequest;
    v1::JobState state;
    int analyzedFiles;
    // Commits pushed to the pull request since its newest revision was analysed, and the head they make.
    int pushedCommits = 0;
    // Null when nothing was pushed; pullRequestHead then answers with the newest revision's head
    // and ignores pushedCommits.
    const char *pushedHead = nullptr;
};

const DemoReview demoReviews[] = {
    {"rv-1", "r-billing", 409, v1::JOB_STATE_COMPLETE, 3},
    {"rv-2", "r-web", 1187, v1::JOB_STATE_ANALYZING, 2},
    {"rv-3", "r-ledger", 58, v1::JOB_STATE_COMPLETE, 2, 2, "5a6b7c8eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
};

// Every demo review has two revisions: its first, analysed when the review was made, and its newest,
// one commit later, analysed two hours ago, or still analysing. Each analysis ended when its revision was made.
constexpr int newestRevisionHoursAgo = 2;
// Forty repeated letters whose first seven are replaced by seven others, so the length stays that
// of a full SHA-1 commit id. The two heads must differ, or GetPullRequestHead could not tell by
// the head which starting revision it belongs to.
const std::string firstRevisionHead = std::string(40, 'c').replace(0, 7, "1d2e3f4");
const std::string newestRevisionHead = std::string(40, 'b').replace(0, 7, "9b4e7d1");

// Indexes 0, 1 and 2 give 4, 24 and 44 hours, always before the newest revision's 2. The index
// counts only the reviews that the person reads, so list and page must count alike to show the
// same age.
int reviewCreatedHoursAgo(int index)
{
    return 4 + index * 20;
}

// The pull request's head at GitHub now, and how many commits it holds past the first revision's head.
std::pair<std::string, int> pullRequestHead(const DemoReview &demo)
{
    // The count includes the one commit between the two starting revisions: two pushed commits
    // make 3, none makes 1. GetPullRequestHead subtracts the shown revision's own count from this.
    if (demo.pushedHead)
        return {demo.pushedHead, 1 + demo.pushedCommits};
    return {newestRevisionHead, 1};
}

std::optional<std::string> reviewedHead(const std::string &repositoryID, int number)
{
    // Goes through pullRequestHead, so that the pull-request list and the review's head check give
    // the same commit; a difference would make an up-to-date review look behind.
    for (const DemoReview &demo : demoReviews) {
        if (repositoryID == demo.repositoryID && number == demo.pullRequest)
            return pullRequestHead(demo).first;
    }
    return std::nullopt;
}

// The revisions that a pull-request review gains while the server runs: each analysis asked for makes a
// new one at the pull request's head, whose job the client's polls move on until it completes.
class AddedRevisions
{
public:
    // One analysis made while the server runs, with the job that belongs to it. The poll count
    // drives the job's state, so a retry has to set it back to 0.
    struct Revision
    {
        std::string id;
        std::string headSHA;
        int commits = 0; // past the first revision's head
        google::protobuf::Timestamp createdAt;
        v1::Job job;
        int polls = 0;
    };

    // Newest last.
    const std::vector<Revision> &of(const std::string &reviewID) const
    {
        // A lookup through the subscript would need a non-const map and would leave empty entries
        // behind; the shared empty vector gives the caller a valid reference either way.
        static const std::vector<Revision> none;
        const auto found = m_revisions.find(reviewID);
        return found == m_revisions.end() ? none : found->second;
    }

    // A new revision at `head`; asked again while that one is still being analysed, the same.
    const Revision &reanalyze(const std::string &reviewID, const std::pair<std::string, int> &head, int blocks)
    {
        // The returned reference leads into this vector and holds only until the next revision is
        // added to the same review, so the ids have to be copied out before that.
        std::vector<Revision> &revisions = m_revisions[reviewID];
        // A second request is folded into the first only while the head is the same and the job
        // still runs. Once isActive no longer holds, the same head gets a further revision.
        if (!revisions.empty() && revisions.back().headSHA == head.first && DemoJobs::isActive(revisions.back().job.state()))
            return revisions.back();
        Revision revision;
        // The demo review's own revisions are r1 and r2.
        revision.id = reviewID + "-r" + std::to_string(3 + revisions.size());
        revision.headSHA = head.first;
        revision.commits = head.second;
        revision.createdAt = DemoJobs::now();
        // The job's id holds the revision's, as in "job-rv-1-r3", so it never equals "job-rv-1",
        // the id of the review's first job, and GetJob can try both places.
        revision.job.set_id("job-" + revision.id);
        revision.job.set_review_id(reviewID);
        revision.job.set_revision_id(revision.id);
        revision.job.set_state(v1::JOB_STATE_QUEUED);
        revision.job.set_blocks_total(blocks);
        revision.job.set_attempts(1);
        *revision.job.mutable_updated_at() = revision.createdAt;
        revisions.push_back(std::move(revision));
        return revisions.back();
    }

    // Each poll of a running job moves it on: preparing, then analysing block by block, then complete.
    std::optional<v1::Job> poll(const std::string &jobID)
    {
        // The result is empty, with nothing counted, for a job that isn't here, so that GetJob can
        // go on to the reviews' first jobs.
        Revision *revision = ofJob(jobID);
        if (!revision)
            return std::nullopt;
        v1::Job &job = revision->job;
        if (DemoJobs::isActive(job.state())) {
            ++revision->polls;
            // With pollsToFinish at 5, the first poll gives preparing, the second to fourth
            // analysing and the fifth complete.
            job.set_state(revision->polls >= pollsToFinish ? v1::JOB_STATE_COMPLETE
                          : revision->polls == 1            ? v1::JOB_STATE_PREPARING
                                                            : v1::JOB_STATE_ANALYZING);
            // Progress runs from 0 at the first poll to the full total at the last. Four blocks
            // give 0, 1, 2, 3 and 4; integer division rounds down for other totals, so two blocks
            // give 0, 0, 1, 1 and 2.
            job.set_blocks_done(std::min(job.blocks_total(), job.blocks_total() * (revision->polls - 1) / (pollsToFinish - 1)));
            *job.mutable_updated_at() = DemoJobs::now();
        }
        return job;
    }

    std::optional<v1::Job> cancel(const std::string &jobID, const std::string &by)
    {
        Revision *revision = ofJob(jobID);
        if (!revision)
            return std::nullopt;
        DemoJobs::cancel(revision->job, by);
        return revision->job;
    }

    std::optional<v1::Job> retry(const std::string &jobID)
    {
        Revision *revision = ofJob(jobID);
        if (!revision)
            return std::nullopt;
        // The polls start over only when requeue accepted the job. Resetting them for a running
        // job would throw its progress back to the first step.
        if (DemoJobs::requeue(revision->job))
            revision->polls = 0;
        return revision->job;
    }

private:
    static constexpr int pollsToFinish = 5;

    Revision *ofJob(const std::string &jobID)
    {
        // Job ids are searched across all reviews, as a client names just the job. The pointer
        // holds until a revision is added, so the methods here use it at once and give out copies.
        for (auto &[review, revisions] : m_revisions) {
            for (Revision &revision : revisions) {
                if (revision.job.id() == jobID)
                    return &revision;
            }
        }
        return nullptr;
    }

    // Revisions by review id, each list oldest first, which is why reanalyze looks at back() and
    // reviewWithCode walks the list in reverse.
    std::map<std::string, std::vector<Revision>> m_revisions;
};

// How far each person has read the reviews: everyone's reading is their own.
struct DemoReading
{
    const char *email;
    const char *reviewID;
    int filesRead; // the review's first files
};

// filesRead counts from the top of the review's file list in reviewCode: 1 for the first review
// marks just its first file as read, 3 marks all three.
const DemoReading readings[] = {
    {"ada@example.com", "rv-1", 1},
    {"ada@example.com", "rv-3", 2},
    {"grace@example.com", "rv-1", 3},
    {"alan@example.com", "rv-3", 1},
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
    *r.mutable_created_at() = hoursAgo(reviewCreatedHoursAgo(index));
    v1::Job *job = r.mutable_latest_job();
    // The job's id follows from the review's. GetJob and demoJob rebuild the same text to
    // recognise it.
    job->set_id(std::string("job-") + demo.id);
    job->set_review_id(demo.id);
    job->set_state(demo.state);
    // Only a finished analysis gets a time. reviewWithCode reads its absence as a review whose
    // newest revision is still being analysed and was made at the start.
    if (demo.state == v1::JOB_STATE_COMPLETE)
        *job->mutable_updated_at() = hoursAgo(newestRevisionHoursAgo);
    // First figures from the file count alone; serveReviews replaces the block counts with those
    // of the review's code before a client sees them.
    job->set_blocks_total(demo.analyzedFiles * 3);
    job->set_blocks_done(demo.state == v1::JOB_STATE_COMPLETE ? demo.analyzedFiles * 3 : demo.analyzedFiles);
    v1::Summary *summary = r.mutable_summary();
    summary->set_analyzed_files(demo.analyzedFiles);
    summary->set_visible_blocks(demo.analyzedFiles * 2);
    summary->set_collapsed_blocks(demo.analyzedFiles);
    return r;
}

// Builds the connections of the person signed in and returns the world behind them. The world is a
// static made on the first call, so the reference stays good for the life of the process, the
// authorize handler can use it without capturing it, and it stays bound to the server of that
// first call.
FakeConnectionsWorld &serveConnections(FakeConnectServer &server, const DemoPeople::Person &you)
{
    using namespace Rpc::ConnectionService;
    // The lists and the connect and link flows come from one world that the flows change, so that a
    // connection made in the running demo shows on the next refresh.
    static FakeConnectionsWorld world(server);
    // GitLab waits to be connected, so that its connect flow can be tried; a disconnect makes it
    // available again.
    v1::Connection gitlab;
    gitlab.set_id("c-gitlab");
    gitlab.set_provider(v1::PROVIDER_GITLAB);
    gitlab.set_account("acme-platform");
    gitlab.set_state(v1::CONNECTION_STATE_NOT_CONNECTED);
    gitlab.set_link_state(v1::LINK_STATE_NOT_LINKED);
    // GitHub holds the tracked repositories, their pull requests and the members' access.
    v1::Connection github = connection("c-github", v1::PROVIDER_GITHUB, "acme", "github.com", "", you);
    // A person who never linked GitHub sees the workspace's connection as made but not as theirs,
    // so the login set by connection() is taken out again.
    if (!you.linked) {
        github.set_link_state(v1::LINK_STATE_NOT_LINKED);
        github.clear_linked_login();
    }
    world.connections = {github, gitlab};
    world.codeHostsStayAvailable = true;
    // Only the owner and the administrators connect providers; a member is told who can.
    world.canManage = DemoPeople::manages(you);
    // A connection made or linked in the demo names the person signed in, as the members page lists them.
    world.connectorLogin = QString::fromLatin1(you.github);
    world.connectorName = QString::fromLatin1(you.name);
    world.connectorUserId = FakeWebApi::userIdOf(QString::fromLatin1(you.email));
    // The accounts that the providers' pages connect, named as the providers name them.
    world.newAccounts = {{v1::PROVIDER_GITHUB, QStringLiteral("acme")},
                         {v1::PROVIDER_GITLAB, QStringLiteral("acme-platform")},
                         {v1::PROVIDER_JIRA, QStringLiteral("acme-labs.atlassian.net")},
                         {v1::PROVIDER_LINEAR, QStringLiteral("Acme Labs")},
                         {v1::PROVIDER_CONFLUENCE, QStringLiteral("acme.atlassian.net")},
                         {v1::PROVIDER_NOTION, QStringLiteral("Acme Design")},
                         {v1::PROVIDER_SLACK, QStringLiteral("Acme Labs")}};
    world.work = {connection("c-jira", v1::PROVIDER_JIRA, "acme.atlassian.net", "acme.atlassian.net", "Acme", you),
                  connection("c-linear", v1::PROVIDER_LINEAR, "Acme", "linear.app", "Acme", you)};
    v1::Connection slack;
    slack.set_id("c-slack");
    slack.set_provider(v1::PROVIDER_SLACK);
    slack.set_account("Acme");
    slack.set_state(v1::CONNECTION_STATE_CONNECTED);
    slack.set_link_state(v1::LINK_STATE_LINKED);
    slack.set_linked_login(you.name);
    slack.set_connected_by(DemoPeople::people[0].name);
    world.slack = {slack};
    // Where an agent working a ticket may tell people about it: the thread that already talks about
    // the Brazilian payments ticket, the team's channels and a person.
    world.slackDestinations = {
        FakeConnectionsWorld::slackDestination(QStringLiteral("T-1714"), v1::SLACK_DESTINATION_KIND_THREAD,
                                               QStringLiteral("#payments"),
                                               QStringLiteral("ACME-142: card payments from Brazil fail at checkout")),
        FakeConnectionsWorld::slackDestination(QStringLiteral("C-PAY"), v1::SLACK_DESTINATION_KIND_CHANNEL,
                                               QStringLiteral("#payments")),
        FakeConnectionsWorld::slackDestination(QStringLiteral("C-REL"), v1::SLACK_DESTINATION_KIND_CHANNEL,
                                               QStringLiteral("#releases")),
        FakeConnectionsWorld::slackDestination(QStringLiteral("U-GRACE"), v1::SLACK_DESTINATION_KIND_PERSON,
                                               QStringLiteral("Grace Hopper")),
    };
    world.slackPermalink = QStringLiteral("https://acme.slack.com/archives/C-PAY/p1765900000000100");
    // A Notion workspace whose pages the knowledge area browses, searches and reads.
    world.knowledge = {connection("c-notion", v1::PROVIDER_NOTION, "Acme", "notion.so", "Acme Wiki", you)};
    // Other members of the workspace track the repositories too.
    for (const DemoRepository &demo : repositories) {
        // Skipped before anything is stored, so a hidden repository shows neither in the list nor
        // in the count of other people tracking it.
        if (!reads(you, demo.id))
            continue;
        world.repositories.push_back(repository(demo));
        // The same key form, provider and repository id, indexes the trackers, refusals, pull
        // requests, branches and commits of the world, so all of them must be built with keyOf.
        world.otherTrackers.insert(FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QString::fromLatin1(demo.id)),
                                   demo.othersTracking);
    }
    // One repository the GitHub app cannot read, so that tracking it in the demo fails and shows why.
    world.refuseTracking.insert(FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("r-legacy")),
                                QStringLiteral("The Mirelo app cannot read acme/legacy-monolith. An organization owner "
                                               "adds it to the app's repositories at GitHub."));
    // The provider's page as the demo's browser meets it: the user approves at once, and the page sends
    // the browser back to Mirelo's callback with the provider and the result to read.
    server.http().handle("GET", "/provider/authorize", [](const HttpRequest &request) {
        // The request path still holds its query. The part after the '?' is moved into a bare QUrl
        // so that approve can read the parameters; without a '?' the query stays empty.
        const qsizetype mark = request.path.indexOf('?');
        QUrl page;
        page.setQuery(mark < 0 ? QString() : QString::fromUtf8(request.path.mid(mark + 1)));
        const QUrl back = world.approve(page);
        HttpResponse answer;
        // An empty address has nowhere to lead, so the person gets a page with status 404 instead
        // of a redirect.
        if (back.isEmpty()) {
            answer.status = 404;
            answer.body = "<html><body><h1>This sign-in page has expired</h1></body></html>";
            return answer;
        }
        answer.status = 302;
        answer.addHeader("Location", back.toEncoded());
        answer.addHeader("Content-Type", "text/html");
        answer.body = "<html><body><a href=\"" + back.toEncoded() + "\">Return to Mirelo</a></body></html>";
        return answer;
    });

    // The world answers the readable and tracked repositories, their pull requests and commits, so that
    // tracking or untracking one in the demo changes the lists.
    v1::ListNewRepositoriesResponse fresh;
    // Of the untracked rows, the one changed 2 hours ago is listed as new, while those at 50, 120
    // and 900 hours are not; the person must also be able to read it.
    for (const DemoRepository &demo : repositories) {
        if (!reads(you, demo.id))
            continue;
        // New to the workspace: the untracked repositories that changed today.
        if (!demo.tracked && demo.updatedHoursAgo < 24)
            *fresh.add_repositories() = repository(demo);
        const QString key = FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QString::fromLatin1(demo.id));
        const QList<v1::PullRequest> open = pullRequestsOf(demo.id);
        world.pullRequests.insert(key, std::vector<v1::PullRequest>(open.begin(), open.end()));
        world.branches.insert(key, QStringLiteral("main"));
    }
    for (const DemoCommit &demo : commits) {
        if (!reads(you, demo.repositoryID))
            continue;
        v1::Commit commit;
        commit.set_sha(demo.sha);
        commit.set_message(demo.message);
        commit.set_author(demo.author);
        *commit.mutable_authored_at() = hoursAgo(demo.hoursAgo);
        commit.set_url("https://github.com/" + fullNameOf(demo.repositoryID) + "/commit/" + demo.sha);
        // The subscript creates the repository's list on its first commit, and appending keeps the
        // table's order, newest first.
        world.commits[FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QString::fromLatin1(demo.repositoryID))].push_back(commit);
        world.diffs.insert(QString::fromLatin1(demo.sha), QString::fromLatin1(demo.diff));
    }
    server.respond(ListNewRepositories, fresh);
    return world;
}

// A pull request opened through the stand-in `gh` is GitHub's, so the repository lists it too.
void listOpened(FakeConnectionsWorld &world, const DemoPeople::Person &you, const DemoPullRequests::Opened &opened)
{
    // The `gh` handler accepts any repository name under acme, while this list knows only the rows
    // of the table. A name without a row is left out of the list, and the opening itself still
    // succeeds.
    const auto found = std::find_if(std::begin(repositories), std::end(repositories), [&](const DemoRepository &r) {
        return opened.repository == QLatin1StringView("acme/") + QLatin1StringView(r.name);
    });
    if (found == std::end(repositories))
        return;
    v1::PullRequest pr;
    pr.set_provider(v1::PROVIDER_GITHUB);
    pr.set_repository_id(found->id);
    pr.set_repository(opened.repository.toStdString());
    pr.set_number(opened.number);
    pr.set_title(opened.title.toStdString());
    pr.set_author(you.github);
    pr.set_source_branch(opened.branch.toStdString());
    pr.set_target_branch(opened.base.toStdString());
    pr.set_head_sha(opened.head.toStdString());
    pr.set_url(opened.url.toStdString());
    // The clock is read here and not through hoursAgo, whose zero is the start of the server; a
    // new pull request would otherwise look as old as that.
    pr.mutable_updated_at()->set_seconds(QDateTime::currentSecsSinceEpoch());
    world.pullRequests[FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QString::fromLatin1(found->id))].push_back(pr);
}

// The pages of the Notion workspace: two spaces, each with a few pages, one page with child pages, all
// searchable by title and readable as Markdown.
struct DemoPage
{
    const char *id;
    // The id of the page at Notion, which its address carries.
    const char *notionID;
    // The id of the space or page above, empty for a space. Chains must end at a space, because
    // GetPage climbs them until the parent is empty.
    const char *parent;
    const char *title;
    bool isPage;
    const char *markdown;
};

// Children are listed in table order, as childrenOf doesn't sort. Links inside the Markdown name
// pages by the id in the first column, so renaming one means changing the text too.
const DemoPage demoPages[] = {
    {"space-eng", "2a3b4c5d6e7f48091a2b3c4d5e6f7081", "", "Engineering", false, ""},
    {"space-ops", "7b8c9d0e1f2a43b5a6d7e8f90a1b2c3d", "", "Operations", false, ""},
    {"page-payments", "3f9a1c2e7b4d4e8f9a0b1c2d3e4f5a6b", "space-eng", "Payments overview", true,
     "# Payments overview\n\nCard payments go through the **billing service**, which talks to the provider "
     "and writes every attempt to the ledger.\n\n## Flow\n\n1. The checkout page asks for a payment intent.\n"
     "2. The billing service confirms it.\n3. The ledger records the outcome.\n\n"
     "| Region | Provider | Retries |\n|:---|:---|---:|\n| Europe | Adyen | 3 |\n| Brazil | Ebanx | 5 |\n\n"
     "See the [on-call guide](mirelo://knowledge/page?id=page-oncall) when a payment fails.\n"},
    {"page-oncall", "8c1d2e3f4a5b4c6d8e7f9a0b1c2d3e4f", "space-ops", "On-call guide", true,
     "# On-call guide\n\n> Page the payments team only for customer-facing failures.\n\n"
     "## First steps\n\n- Check the dashboard\n- Read the last deploy's notes\n\n"
     "```bash\nkubectl -n billing get pods\n```\n"},
    {"page-releases", "5e6f7a8b9c0d4e1f8a2b3c4d5e6f7a8b", "space-ops", "Release notes", true,
     "# Release notes\n\nEach release is tagged `vYYYY.MM.N` and announced in #releases.\n"},
    {"page-release-2026-12", "9d0e1f2a3b4c4d5e8f6a7b8c9d0e1f2a", "page-releases", "December release", true,
     "# December release\n\n- Brazilian card payments retry five times\n- Faster checkout page\n"},
};

// The page's address as Notion writes it: the title's words joined by "-", then the page's id.
QString webAddress(const DemoPage &page)
{
    // "Payments overview" becomes "Payments-overview-" and the page's 32 hexadecimal digits. The
    // description of the Brazilian payments ticket holds that same address, so the title and the
    // id here must stay in step with it.
    return QStringLiteral("https://www.notion.so/") + QString::fromUtf8(page.title).replace(QLatin1Char(' '), QLatin1Char('-'))
           + QLatin1Char('-') + QLatin1StringView(page.notionID);
}

v1::KnowledgeEntry knowledgeEntry(const DemoPage &page)
{
    v1::KnowledgeEntry entry;
    entry.set_id(page.id);
    entry.set_title(page.title);
    entry.set_is_page(page.isPage);
    entry.set_web_url(webAddress(page).toStdString());
    return entry;
}

// A page named by its address is asked for as "page:" and the Notion id that the address carries.
bool isAskedFor(const DemoPage &page, const std::string &pageID)
{
    // Both spellings lead to the same row, so a page asked for by its address and one asked for by
    // its id give the same answer.
    return pageID == page.id || pageID == std::string("page:") + page.notionID;
}

// The response types for spaces and pages share add_entries, so one template fills either. A space
// is a row whose parent is empty, hence the empty argument from ListSpaces; an id with no children
// gives an empty list, not an error.
template<class Response>
Response childrenOf(const std::string &parent)
{
    Response response;
    for (const DemoPage &page : demoPages)
        if (parent == page.parent)
            *response.add_entries() = knowledgeEntry(page);
    return response;
}

void serveKnowledge(FakeConnectServer &server)
{
    using namespace Rpc::KnowledgeService;
    server.handle(ListSpaces, [](const v1::ListSpacesRequest &) {
        return FakeConnectServer::Reply<v1::ListSpacesResponse>(childrenOf<v1::ListSpacesResponse>({}));
    });
    server.handle(ListPages, [](const v1::ListPagesRequest &request) {
        return FakeConnectServer::Reply<v1::ListPagesResponse>(childrenOf<v1::ListPagesResponse>(request.parent_id()));
    });
    server.handle(SearchPages, [](const v1::SearchPagesRequest &request) {
        v1::SearchPagesResponse response;
        // An empty query is contained in every title, so it lists all the pages. Spaces are left
        // out, since they have no text to open.
        const QString query = QString::fromStdString(request.query());
        for (const DemoPage &page : demoPages) {
            if (page.isPage && QString::fromUtf8(page.title).contains(query, Qt::CaseInsensitive)) {
                v1::KnowledgeEntry entry = knowledgeEntry(page);
                // The third line of the Markdown is the first text after the heading and its blank
                // line, and is cut at 240 characters. The texts in demoPages have to keep that
                // shape for the snippet to be their opening line.
                entry.set_snippet(QString::fromUtf8(page.markdown).section(QLatin1Char('\n'), 2, 2).left(240).toStdString());
                *response.add_entries() = entry;
            }
        }
        return FakeConnectServer::Reply<v1::SearchPagesResponse>(response);
    });
    server.handle(GetPage, [](const v1::GetPageRequest &request) {
        for (const DemoPage &page : demoPages) {
            if (!isAskedFor(page, request.page_id()))
                continue;
            v1::GetPageResponse response;
            v1::KnowledgePage *shown = response.mutable_page();
            *shown->mutable_entry() = knowledgeEntry(page);
            shown->set_markdown(page.markdown);
            shown->set_author("Grace Hopper");
            *shown->mutable_updated_at() = hoursAgo(6);
            // The trail from the space down to the page's parent.
            std::vector<v1::KnowledgeEntry> trail;
            // Climbs from the page to its space, putting each step in front. For the child of
            // Release notes it adds Release notes, then Operations before it, and stops at the
            // space's empty parent. The page itself isn't in the trail.
            for (std::string parent = page.parent; !parent.empty();) {
                const auto up = std::ranges::find_if(demoPages, [&](const DemoPage &p) { return parent == p.id; });
                if (up == std::end(demoPages))
                    break;
                trail.insert(trail.begin(), knowledgeEntry(*up));
                parent = up->parent;
            }
            for (const v1::KnowledgeEntry &entry : trail)
                *shown->add_breadcrumb() = entry;
            return FakeConnectServer::Reply<v1::GetPageResponse>(response);
        }
        return FakeConnectServer::Reply<v1::GetPageResponse>(std::unexpect, ConnectErrorReply{"not_found", "This page is not shared with Mirelo.", {}, 404});
    });
}

// The Linear connection's issues: the demo tickets of c-linear, in one team, searchable by title and by
// "Assigned to me" (Ada's), with the team's workflow states, through which an issue can be moved.
void serveLinear(FakeConnectServer &server, FakeTrackerWorld &world)
{
    using namespace Rpc::LinearService;
    v1::ListTeamsResponse teams;
    v1::LinearTeam *engineering = teams.add_teams();
    engineering->set_id("team-eng");
    engineering->set_name("Engineering");
    engineering->set_key("ENG");
    server.respond(ListTeams, teams);
    // The ids, names and workflow types of the team's states. Two states share the type "started",
    // so a state is told apart by its id or name and not by its type.
    const char *states[][3] = {{"st-backlog", "Backlog", "backlog"},  {"st-todo", "Todo", "unstarted"},
                               {"st-doing", "In Progress", "started"}, {"st-review", "In Review", "started"},
                               {"st-done", "Done", "completed"},       {"st-canceled", "Canceled", "canceled"}};
    for (const auto &[id, name, type] : states) {
        v1::LinearState state;
        state.set_id(id);
        state.set_name(name);
        state.set_type(type);
        world.states.push_back(state);
    }
    // Turns the Linear rows into issues that the world then owns. From here on the table no longer
    // decides an issue's status; a move changes the copy in the world.
    for (const DemoTicket &demo : tickets) {
        if (std::string_view(demo.connectionID) != "c-linear")
            continue;
        v1::LinearIssue issue;
        issue.set_id(std::string("issue-") + demo.key);
        issue.set_key(demo.key);
        issue.set_title(demo.summary);
        issue.set_status(demo.status);
        issue.set_status_type(demo.category);
        issue.set_assignee(demo.assignee);
        issue.set_priority(demo.priority);
        issue.set_team("Engineering");
        issue.set_url(std::string("https://linear.app/acme/issue/") + demo.key);
        world.issues.push_back(issue);
    }
    // The world's own answers move issues and tell their states; the list reads the moved issues.
    server.handle(ListIssues, [&world](const v1::ListIssuesRequest &request) {
        v1::ListIssuesResponse response;
        // The world is held by reference and read on each request, so a moved issue shows its new
        // status. It has to outlive the server's handlers, which the static in serveJiraBoards
        // sees to.
        for (const v1::LinearIssue &issue : world.issues) {
            const QString title = QString::fromStdString(issue.title());
            // Each filter counts only when it is set. Another team's id leaves the list empty, as
            // all issues are in one team.
            if ((!request.team_id().empty() && request.team_id() != "team-eng")
                || (!request.text().empty() && !title.contains(QString::fromStdString(request.text()), Qt::CaseInsensitive))
                || (request.mine() && issue.assignee() != "Ada Lovelace"))
                continue;
            *response.add_issues() = issue;
        }
        return FakeConnectServer::Reply<v1::ListIssuesResponse>(response);
    });
}

// One changed block of a demo review: its start lines, its raw lines ("+", "-" or a blank, then the text)
// and what the server's classifier says of it.
struct DemoBlock
{
    // Zero marks a block of a new file: unifiedDiff takes a file with a single such block as
    // added.
    int oldStart;
    int newStart;
    // The first character of each line decides how it is counted and shown, so a context line must
    // begin with a blank, even when the line is otherwise empty.
    std::vector<const char *> lines;
    v1::Category category;
    // Compared with 0.85 in serveReviews: a mechanical change at or above it counts as collapsed.
    double preserves;
    v1::Confidence confidence = v1::CONFIDENCE_HIGH;
};

// The order of a review's files matters beyond display: readings count from the first, and
// CompareRevisions shows the last as the changed one.
struct DemoFile
{
    const char *path;
    std::vector<DemoBlock> blocks;
};

// The code of each demo review, by review id; the first review also has an older revision.
const std::vector<std::pair<std::string, std::vector<DemoFile>>> &reviewCode()
{
    // Built once, so codeOf can hand out pointers into it. Each id in demoReviews needs an entry
    // with at least one file, since the code that counts blocks and compares revisions goes
    // straight to its files.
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

// Null means that the id is not one of the demo's reviews, as for a review made from a local
// folder.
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
    // A context line counts on both sides, a removed line only on the old one and an added line
    // only on the new. The first block of the first review has one removed, four added and one
    // context line, so it reads "@@ -1,2 +1,5 @@" with a line count of 6.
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

// The review as GetReview answers it at `revisionID`, or at its newest revision when that names none of
// its revisions: the listed review with its revisions newest first, the revisions it gained since, its
// files, and its blocks as the server classified them once that revision's analysis is over.
v1::Review reviewWithCode(const v1::Review &listed, const std::string &revisionID = {},
                          const std::vector<AddedRevisions::Revision> &added = {})
{
    v1::Review r = listed;
    // The starting message comes from the list, whose summary this answer doesn't repeat;
    // revisions are cleared before they are built below, so they can't double.
    r.clear_summary();
    r.clear_revisions();
    r.set_base_sha(std::string(40, 'a').replace(0, 7, "3f81c2d"));
    // The same limit that serveReviews uses when it counts collapsed blocks, so the two must
    // change together.
    r.set_threshold(0.85);
    r.set_policy_version("2026-11");
    // The added revisions are kept oldest first, and the answer wants newest first, so they are
    // walked in reverse and come before the two starting ones.
    for (auto revision = added.rbegin(); revision != added.rend(); ++revision) {
        v1::Revision *shown = r.add_revisions();
        shown->set_id(revision->id);
        shown->set_head_sha(revision->headSHA);
        *shown->mutable_created_at() = revision->createdAt;
        *shown->mutable_job() = revision->job;
    }
    // Revision 2 before revision 1 keeps the newest-first order. Both ids are built from the
    // review's id, which is why added revisions start at r3.
    for (int index : {2, 1}) {
        v1::Revision *revision = r.add_revisions();
        revision->set_id(listed.id() + "-r" + std::to_string(index));
        revision->set_head_sha(index == 2 ? newestRevisionHead : firstRevisionHead);
        // The newest revision of a review still analysing was made as the server started.
        const google::protobuf::Timestamp newestMade
            = listed.latest_job().has_updated_at() ? listed.latest_job().updated_at() : hoursAgo(0);
        *revision->mutable_created_at() = index == 2 ? newestMade : listed.created_at();
        *revision->mutable_job() = listed.latest_job();
        // The job was copied from the review, so it is named after this revision here; both
        // starting revisions otherwise share its id and state.
        revision->mutable_job()->set_revision_id(revision->id());
        // The first revision's analysis ended when the review was made, so the copied finishing
        // time is replaced. While the job has no time there is nothing to replace.
        if (index == 1 && listed.latest_job().has_updated_at())
            *revision->mutable_job()->mutable_updated_at() = listed.created_at();
    }
    // The older revisions show the same code at their own heads, so that switching revisions can be tried.
    const auto shown = std::ranges::find(r.revisions(), revisionID, &v1::Revision::id);
    // An empty or unknown revision id falls back to the first entry, the newest. The latest job
    // below is always that of the newest revision, whichever one is shown.
    const v1::Revision &revision = shown != r.revisions().end() ? *shown : r.revisions(0);
    r.set_revision_id(revision.id());
    r.set_head_sha(revision.head_sha());
    *r.mutable_latest_job() = r.revisions(0).job();
    // Judged by the shown revision's own job, so a review being analysed again still shows the
    // classified blocks of its finished revisions, and bare blocks for the new one.
    const bool analysed = revision.job().state() == v1::JOB_STATE_COMPLETE || revision.job().state() == v1::JOB_STATE_PARTIAL;
    const std::vector<DemoFile> *files = codeOf(listed.id());
    if (!files)
        return r;
    for (const DemoFile &demo : *files) {
        v1::ReviewFile *file = r.add_files();
        file->set_path(demo.path);
        int index = 0;
        for (const DemoBlock &demoBlock : demo.blocks) {
            v1::Block *block = file->add_blocks();
            // Built from review, path and place in the file, with no revision in it, as in
            // "rv-1-invoices/totals.go-0". A correction stored under this id therefore shows on
            // the block in each revision.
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
            DemoWorld::judge(*block, demoBlock.category, demoBlock.preserves, demoBlock.confidence);
        }
    }
    return r;
}

// The web side names the correctors of a review: the demo's one person corrects every block.
void serveCorrectors(FakeConnectServer &server, const std::string &reviewID)
{
    // The review id is percent-encoded, as it becomes one part of the path. Each review has its
    // own route, so a review made while the server runs needs this call too.
    const QByteArray path = "/web/api/app/reviews/" + QUrl::toPercentEncoding(QString::fromStdString(reviewID)) + "/correctors";
    server.http().handle("GET", path, [](const HttpRequest &) {
        const QJsonObject names{{FakeWebApi::userIdOf(QString::fromLatin1(DemoWorld::personEmail)), QStringLiteral("Ada Lovelace")}};
        return HttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("names"), names}}).toJson(QJsonDocument::Compact));
    });
}

// A person's correction of a block is kept and shown on the block in every later answer, until it is removed.
void serveCorrections(FakeConnectServer &server, std::function<std::optional<v1::Block>(const std::string &)> blockOf,
                      std::shared_ptr<DemoWorld::Corrections> corrections)
{
    const ConnectErrorReply noBlock{QStringLiteral("not_found"), QStringLiteral("This block does not exist."), {}, 404};
    server.handle(Rpc::ReviewService::CorrectBlock, [blockOf, corrections, noBlock](const v1::CorrectBlockRequest &request) {
        // blockOf builds the block as the classifier left it, without corrections. The order is
        // unknown block, then incomplete request, then storing, so a refused request leaves
        // nothing behind.
        std::optional<v1::Block> block = blockOf(request.block_id());
        if (!block)
            return FakeConnectServer::Reply<v1::CorrectBlockResponse>(std::unexpect, noBlock);
        if (request.category() == v1::CATEGORY_UNSPECIFIED || request.block_source().empty())
            return FakeConnectServer::Reply<v1::CorrectBlockResponse>(
                std::unexpect, ConnectErrorReply{QStringLiteral("invalid_argument"),
                                                 QStringLiteral("A correction needs a category and the block's code."), {}, 400});
        // Stored before apply runs, so the block in this answer already bears the new category,
        // the same as later reads will.
        corrections->correct(request.block_id(), request.category());
        v1::CorrectBlockResponse response;
        corrections->apply(*block);
        *response.mutable_block() = std::move(*block);
        return FakeConnectServer::Reply<v1::CorrectBlockResponse>(response);
    });
    server.handle(Rpc::ReviewService::RemoveCorrection, [blockOf, corrections, noBlock](const v1::RemoveCorrectionRequest &request) {
        std::optional<v1::Block> block = blockOf(request.block_id());
        if (!block)
            return FakeConnectServer::Reply<v1::RemoveCorrectionResponse>(std::unexpect, noBlock);
        // No apply is needed afterwards: the block was built without corrections, and so is
        // already the one to show once the stored correction is gone.
        corrections->remove(request.block_id());
        v1::RemoveCorrectionResponse response;
        *response.mutable_block() = std::move(*block);
        return FakeConnectServer::Reply<v1::RemoveCorrectionResponse>(response);
    });
}

void serveReviews(FakeConnectServer &server, const std::string &workspaceID, const DemoPeople::Person &you,
                  const FakeConnectionsWorld &world)
{
    // The reviews of the repositories the person reads; the others are hidden from them. The server
    // serves one person for as long as it runs.
    static const std::vector<DemoReview> reviews = [&you] {
        // Copied once on the first call, in table order. This list, not demoReviews, is what the
        // handlers walk, so a hidden review is not found by its id either.
        std::vector<DemoReview> shown;
        std::ranges::copy_if(demoReviews, std::back_inserter(shown), [&you](const DemoReview &demo) { return reads(you, demo.repositoryID); });
        return shown;
    }();
    // The review still analysing finishes after a few polls, so that its steps can be watched; it can
    // be cancelled and retried. Reviews of local folders are analysed by their own make-believe jobs.
    static int analysingPolls = 0;
    // Together with the poll count this is the whole changing state of the one review that starts
    // as analysing. Both are static, so the lambdas below use them without a capture, and they
    // last as long as the process.
    static bool analysisCanceled = false;
    constexpr int pollsToFinish = 8;
    // Null when the id isn't among the person's reviews, which covers hidden ones and those of
    // local folders. The ids are compared as strings, since the rows hold bare character pointers.
    const auto demoOf = [](const std::string &id) -> const DemoReview * {
        const auto found = std::ranges::find(reviews, id, [](const DemoReview &demo) { return std::string(demo.id); });
        return found == reviews.end() ? nullptr : &*found;
    };
    // Held by shared pointers because several handlers work on the same state after this function
    // has returned; each lambda copies the pointer, not the object.
    const auto local = std::make_shared<DemoWorld::LocalReviews>(workspaceID);
    const auto added = std::make_shared<AddedRevisions>();
    // The files the person marked read in each review, the same for its lists and its page: a review
    // read so far begins with its first files.
    const auto readFiles = std::make_shared<std::map<std::string, std::set<std::string>>>();
    for (const DemoReading &reading : readings) {
        if (QLatin1StringView(reading.email) != QLatin1StringView(you.email))
            continue;
        const std::vector<DemoFile> &files = *codeOf(reading.reviewID);
        // The second bound stops at the end of the file list, so a count larger than the review's
        // files marks all of them.
        for (int index = 0; index < reading.filesRead && index < int(files.size()); ++index)
            (*readFiles)[reading.reviewID].insert(files.at(index).path);
    }
    // Builds a review as it stands now: the starting row, then the read files, then the changes of
    // the running analysis. List, page and first jobs all come from here, which keeps their
    // figures equal. The index must be the review's place in `reviews`, as its age depends on it.
    const auto current = [workspaceID, readFiles](const DemoReview &demo, int index) {
        v1::Review r = review(demo, index, workspaceID);
        r.mutable_summary()->set_files_read(int((*readFiles)[demo.id].size()));
        // Checked before the completion test further down, which asks for the analysing state: a
        // cancelled job therefore never turns complete, however often it was polled.
        if (demo.state == v1::JOB_STATE_ANALYZING && analysisCanceled) {
            r.mutable_latest_job()->set_state(v1::JOB_STATE_CANCELED);
            r.mutable_latest_job()->set_canceled_by("Ada Lovelace");
        }
        // The job and the summary count the blocks of the review's code.
        int blocks = 0;
        int collapsible = 0;
        for (const DemoFile &file : *codeOf(demo.id)) {
            for (const DemoBlock &block : file.blocks) {
                ++blocks;
                // Collapsed means mechanical with a score of at least 0.85. The first review has
                // four blocks, of which two qualify, so it counts 2 collapsed and 2 visible.
                collapsible += block.category == v1::CATEGORY_MECHANICAL_ONLY && block.preserves >= 0.85 ? 1 : 0;
            }
        }
        r.mutable_latest_job()->set_blocks_total(blocks);
        r.mutable_latest_job()->set_blocks_done(demo.state == v1::JOB_STATE_COMPLETE ? blocks : 0);
        r.mutable_summary()->set_visible_blocks(demo.state == v1::JOB_STATE_COMPLETE ? blocks - collapsible : 0);
        r.mutable_summary()->set_collapsed_blocks(demo.state == v1::JOB_STATE_COMPLETE ? collapsible : 0);
        // The poll count alone finishes the analysis, so completion shows in the list and on the
        // page as soon as GetJob has counted to pollsToFinish.
        if (r.latest_job().state() == v1::JOB_STATE_ANALYZING && analysingPolls >= pollsToFinish) {
            r.mutable_latest_job()->set_state(v1::JOB_STATE_COMPLETE);
            r.mutable_latest_job()->set_blocks_done(r.latest_job().blocks_total());
            // Its revision was made when the server started, and its analysis ends there too.
            *r.mutable_latest_job()->mutable_updated_at() = hoursAgo(0);
        }
        return r;
    };
    server.handle(Rpc::ReviewService::ListReviews, [current, local, added](const v1::ListReviewsRequest &request) {
        v1::ListReviewsResponse response;
        int index = 0;
        const QString query = QString::fromStdString(request.query());
        std::vector<v1::Review> all = local->listed();
        for (const DemoReview &demo : reviews) {
            // The index moves on for each review before any filter, so an age doesn't shift with
            // what the search leaves out.
            v1::Review listed = current(demo, index++);
            // A review analysed again is listed with that analysis.
            if (const std::vector<AddedRevisions::Revision> &since = added->of(demo.id); !since.empty())
                *listed.mutable_latest_job() = since.back().job;
            all.push_back(std::move(listed));
        }
        for (const v1::Review &r : all) {
            if (request.reading_started() && r.summary().files_read() == 0)
                continue;
            if (request.analysis_state() != v1::JOB_STATE_UNSPECIFIED && r.latest_job().state() != request.analysis_state())
                continue;
            // Of the source states only open can match, and only for pull requests: any other
            // wanted state, and local reviews under any wanted state, are left out.
            if (request.source_state() != v1::SOURCE_STATE_UNSPECIFIED
                && (request.source_state() != v1::SOURCE_STATE_OPEN || r.source() != v1::REVIEW_SOURCE_PULL_REQUEST))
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
        // Counts places the same way as ListReviews, so both give a review the same age.
        int index = 0;
        for (const DemoReview &demo : reviews) {
            if (id == demo.id)
                return current(demo, index);
            ++index;
        }
        return std::nullopt;
    };
    const ConnectErrorReply notFound{QStringLiteral("not_found"), QStringLiteral("This review does not exist."), {}, 404};
    const auto corrections = std::make_shared<DemoWorld::Corrections>();
    const auto withCode = [find, local, added](const std::string &reviewID,
                                               const std::string &revisionID) -> std::optional<v1::Review> {
        // The demo's own reviews are tried first; any other id goes to the local reviews, whose
        // empty result in turn means not found. Corrections are not applied here, which
        // serveCorrections depends on.
        const std::optional<v1::Review> found = find(reviewID);
        if (!found)
            return local->review(reviewID, revisionID);
        return reviewWithCode(*found, revisionID, added->of(reviewID));
    };
    server.handle(Rpc::ReviewService::GetReview, [withCode, corrections, notFound](const v1::GetReviewRequest &request) {
        std::optional<v1::Review> found = withCode(request.review_id(), request.revision_id());
        if (!found)
            return FakeConnectServer::Reply<v1::GetReviewResponse>(std::unexpect, notFound);
        corrections->apply(*found);
        v1::GetReviewResponse response;
        *response.mutable_review() = std::move(*found);
        return FakeConnectServer::Reply<v1::GetReviewResponse>(response);
    });
    std::vector<std::string> reviewIDs;
    for (const DemoReview &demo : reviews) {
        reviewIDs.emplace_back(demo.id);
        serveCorrectors(server, demo.id);
    }
    serveCorrections(server, [withCode, local, reviewIDs](const std::string &blockID) -> std::optional<v1::Block> {
        // Local reviews can appear at any time, so their ids are read anew on each call and added
        // to the fixed ones.
        std::vector<std::string> ids = reviewIDs;
        for (const v1::Review &created : local->listed())
            ids.push_back(created.id());
        for (const std::string &id : ids) {
            // Each review is built in its newest revision. The demo's block ids don't depend on
            // the revision, so this finds a block that was shown in an older one too.
            const std::optional<v1::Review> review = withCode(id, {});
            if (!review)
                continue;
            for (const v1::ReviewFile &file : review->files()) {
                for (const v1::Block &block : file.blocks()) {
                    if (block.id() == blockID)
                        return block;
                }
            }
        }
        return std::nullopt;
    }, corrections);
    server.handle(Rpc::ReviewService::GetReviewSource, [notFound](const v1::GetReviewSourceRequest &request) {
        const std::vector<DemoFile> *files = codeOf(request.review_id());
        if (!files)
            return FakeConnectServer::Reply<v1::GetReviewSourceResponse>(std::unexpect, notFound);
        v1::GetReviewSourceResponse response;
        response.set_unified_diff(unifiedDiff(*files));
        return FakeConnectServer::Reply<v1::GetReviewSourceResponse>(response);
    });
    server.handle(Rpc::ReviewService::GetJob, [find, local, added](const v1::GetJobRequest &request) {
        v1::GetJobResponse response;
        // Local jobs are asked first, then those of added revisions. The loop below handles the
        // reviews' first jobs, whose ids have no revision part and so never equal an added job's.
        if (std::optional<v1::Job> job = local->poll(request.job_id()))
            *response.mutable_job() = std::move(*job);
        else if (std::optional<v1::Job> again = added->poll(request.job_id()))
            *response.mutable_job() = std::move(*again);
        for (const DemoReview &demo : reviews) {
            if (request.job_id() != std::string("job-") + demo.id)
                continue;
            // Counted before the job is read, so the eighth poll itself answers complete. Polls of
            // a cancelled analysis don't count.
            if (demo.state == v1::JOB_STATE_ANALYZING && !analysisCanceled)
                ++analysingPolls;
            v1::Job job = find(demo.id)->latest_job();
            // With three blocks, polls 1 and 2 give 0 blocks done, polls 3 to 5 give 1, and 6 and
            // 7 give 2; the complete state then gives all 3. The division comes last, as dividing
            // first would give 0 each time.
            if (job.state() == v1::JOB_STATE_ANALYZING)
                job.set_blocks_done(std::min(job.blocks_total(), job.blocks_total() * analysingPolls / pollsToFinish));
            *response.mutable_job() = job;
        }
        return FakeConnectServer::Reply<v1::GetJobResponse>(response);
    });
    const ConnectErrorReply noJob{QStringLiteral("not_found"), QStringLiteral("This analysis does not exist."), {}, 404};
    // Only the demo's running analysis can be cancelled and retried among the pull-request reviews.
    const auto demoJob = [find](const std::string &jobID, bool cancel) -> std::optional<v1::Job> {
        for (const DemoReview &demo : reviews) {
            if (jobID != std::string("job-") + demo.id)
                continue;
            // Only an analysis that hasn't finished changes. A retry clears the flag and starts
            // the polls again from 0; for a complete review nothing changes, and its job is
            // answered as it stands.
            if (demo.state == v1::JOB_STATE_ANALYZING && analysingPolls < pollsToFinish) {
                analysisCanceled = cancel;
                if (!cancel)
                    analysingPolls = 0;
            }
            return find(demo.id)->latest_job();
        }
        return std::nullopt;
    };
    server.handle(Rpc::ReviewService::CancelJob, [local, added, demoJob, noJob, &you](const v1::CancelJobRequest &request) {
        // Each source gives an empty result for a job it doesn't have, so the first that knows the
        // id wins. demoJob comes last and is told to cancel.
        std::optional<v1::Job> job = local->cancel(request.job_id());
        if (!job)
            job = added->cancel(request.job_id(), you.name);
        if (!job)
            job = demoJob(request.job_id(), true);
        if (!job)
            return FakeConnectServer::Reply<v1::CancelJobResponse>(std::unexpect, noJob);
        v1::CancelJobResponse response;
        *response.mutable_job() = std::move(*job);
        return FakeConnectServer::Reply<v1::CancelJobResponse>(response);
    });
    server.handle(Rpc::ReviewService::RetryJob, [local, added, demoJob, noJob](const v1::RetryJobRequest &request) {
        std::optional<v1::Job> job = local->retry(request.job_id());
        if (!job)
            job = added->retry(request.job_id());
        if (!job)
            job = demoJob(request.job_id(), false);
        if (!job)
            return FakeConnectServer::Reply<v1::RetryJobResponse>(std::unexpect, noJob);
        v1::RetryJobResponse response;
        *response.mutable_job() = std::move(*job);
        return FakeConnectServer::Reply<v1::RetryJobResponse>(response);
    });
    server.handle(Rpc::ReviewService::CreateReview, [&server, local, notFound](const v1::CreateReviewRequest &request) {
        std::optional<v1::CreateReviewResponse> created = local->create(request);
        if (!created)
            return FakeConnectServer::Reply<v1::CreateReviewResponse>(std::unexpect, notFound);
        // The routes made at the start cover only the demo's reviews, so a new one gets its own
        // before the client learns its id.
        serveCorrectors(server, created->review_id());
        return FakeConnectServer::Reply<v1::CreateReviewResponse>(std::move(*created));
    });
    server.handle(Rpc::ReviewService::ClassifyChanges, [](const v1::ClassifyChangesRequest &request) {
        return FakeConnectServer::Reply<v1::ClassifyChangesResponse>(DemoWorld::LocalReviews::classifyChanges(request));
    });
    // A review is analysed again as a new revision: a pull-request review's at the pull request's head now.
    server.handle(Rpc::ReviewService::ReanalyzeReview, [demoOf, find, local, added, notFound](const v1::ReanalyzeReviewRequest &request) {
        // A local review answers here with its own new analysis. Only when the id isn't a local
        // one are the pull-request reviews looked at.
        if (std::optional<v1::ReanalyzeReviewResponse> again = local->reanalyze(request.review_id()))
            return FakeConnectServer::Reply<v1::ReanalyzeReviewResponse>(std::move(*again));
        const DemoReview *demo = demoOf(request.review_id());
        const std::optional<v1::Review> found = find(request.review_id());
        if (!demo || !found)
            return FakeConnectServer::Reply<v1::ReanalyzeReviewResponse>(std::unexpect, notFound);
        // The new revision is made at the head with the pushed commits, so for the ledger's review
        // it catches up with the pull request. The reference is read at once, before another call
        // could grow the list behind it.
        const AddedRevisions::Revision &revision
            = added->reanalyze(demo->id, pullRequestHead(*demo), found->latest_job().blocks_total());
        v1::ReanalyzeReviewResponse response;
        response.set_revision_id(revision.id);
        response.set_job_id(revision.job.id());
        return FakeConnectServer::Reply<v1::ReanalyzeReviewResponse>(response);
    });
    server.handle(Rpc::ReviewService::GetReadingState, [readFiles](const v1::GetReadingStateRequest &request) {
        v1::GetReadingStateResponse response;
        response.set_revision_id(request.revision_id());
        // The subscript makes an empty set for a review without any marks yet, so it answers with
        // no read files. Paths come out sorted, as a std::set keeps them.
        for (const std::string &path : (*readFiles)[request.review_id()])
            response.add_read_files(path);
        return FakeConnectServer::Reply<v1::GetReadingStateResponse>(response);
    });
    server.handle(Rpc::ReviewService::UpdateReadingState, [readFiles](const v1::UpdateReadingStateRequest &request) {
        // Only the files named in the request change; the rest keep their mark. Marking a file
        // twice, or clearing one that wasn't marked, has no effect.
        std::set<std::string> &read = (*readFiles)[request.review_id()];
        for (const v1::FileRead &file : request.files()) {
            if (file.read())
                read.insert(file.path());
            else
                read.erase(file.path());
        }
        return FakeConnectServer::Reply<v1::UpdateReadingStateResponse>(v1::UpdateReadingStateResponse{});
    });
    // The pull request's head at GitHub, with the commits on it that the asked revision lacks; the ledger's
    // pull request gained two since its newest revision. A revision at that head is named once there is one.
    server.handle(Rpc::ReviewService::GetPullRequestHead, [demoOf, find, added](const v1::GetPullRequestHeadRequest &request) {
        v1::GetPullRequestHeadResponse response;
        response.set_open(true);
        const DemoReview *demo = demoOf(request.review_id());
        const std::optional<v1::Review> found = find(request.review_id());
        // A review with no pull request in the demo, such as a local one, gets an open answer
        // without a head.
        if (!demo || !found)
            return FakeConnectServer::Reply<v1::GetPullRequestHeadResponse>(response);
        const std::vector<AddedRevisions::Revision> &since = added->of(demo->id);
        // Built only to learn which revision the client looks at, with the same fallback to the
        // newest as GetReview, and to have the revisions at hand for the search below.
        const v1::Review shown = reviewWithCode(*found, request.revision_id(), since);
        const auto [head, commits] = pullRequestHead(*demo);
        response.set_head_sha(head);
        // The first revision holds 0 commits past itself and the second 1; an added one brings its
        // own count. For the ledger's review, whose head counts 3, the second revision is 2 behind
        // and the first 3. After analysing again the new revision is 0 behind.
        int shownCommits = shown.revision_id() == demo->id + std::string("-r1") ? 0 : 1;
        for (const AddedRevisions::Revision &revision : since) {
            if (revision.id == shown.revision_id())
                shownCommits = revision.commits;
        }
        response.set_commits_ahead(commits - shownCommits);
        // Newest first, so the first match is the latest analysis of that head. While no revision
        // stands at the head, the field stays empty, and a client can tell that the newest commits
        // are not yet analysed.
        for (const v1::Revision &revision : shown.revisions()) {
            if (revision.head_sha() == head) {
                response.set_head_revision_id(revision.id());
                break;
            }
        }
        return FakeConnectServer::Reply<v1::GetPullRequestHeadResponse>(response);
    });
    // Two analysed revisions of a demo review; between their heads only the last file changed, and the
    // answer lists that file alone.
    server.handle(Rpc::ReviewService::CompareRevisions, [find, added, notFound](const v1::CompareRevisionsRequest &request) {
        const std::optional<v1::Review> found = find(request.review_id());
        const std::vector<DemoFile> *files = codeOf(request.review_id());
        if (!found || !files)
            return FakeConnectServer::Reply<v1::CompareRevisionsResponse>(std::unexpect, notFound);
        const v1::Review full = reviewWithCode(*found, {}, added->of(request.review_id()));
        v1::CompareRevisionsResponse response;
        for (const v1::Revision &revision : full.revisions()) {
            const bool older = revision.id() == request.from_revision_id();
            v1::RevisionSide *side = older                                        ? response.mutable_from()
                                     : revision.id() == request.to_revision_id() ? response.mutable_to()
                                                                                  : nullptr;
            if (!side)
                continue;
            *side->mutable_revision() = revision;
            side->mutable_revision()->set_base_sha(full.base_sha());
            side->add_model_versions(older ? "classifier-2026-10" : "classifier-2026-11");
            side->add_question_versions("q-4");
            // The older side shows one visible block more and fewer hidden lines, so the
            // comparison has a difference to display while the collapsed count stays equal.
            side->mutable_summary()->set_visible_blocks(found->summary().visible_blocks() + (older ? 1 : 0));
            side->mutable_summary()->set_collapsed_blocks(found->summary().collapsed_blocks());
            side->mutable_summary()->set_hidden_lines(older ? 14 : 17);
        }
        const DemoFile &changed = files->back();
        response.set_unified_diff(unifiedDiff({changed}));
        v1::CompareFile *file = response.add_files();
        file->set_path(changed.path);
        for (v1::FileCounts *counts : {file->mutable_from(), file->mutable_to()}) {
            counts->set_present(true);
            counts->set_visible_blocks(int(changed.blocks.size()));
        }
        return FakeConnectServer::Reply<v1::CompareRevisionsResponse>(response);
    });

    // A pull request that the workspace reviewed already offers that review; the others, those that the
    // stand-in `gh` opened among them, preview a few files, and starting one finds its head moved once,
    // then meets the demo's limit.
    const auto headMoved = std::make_shared<bool>(false);
    // Unlike the lookup in review(), this compares the repository as well, as it is also asked
    // about pull requests opened during the demo.
    const auto reviewOf = [](const std::string &repositoryID, qint64 number) -> const DemoReview * {
        for (const DemoReview &demo : reviews) {
            if (repositoryID == demo.repositoryID && number == demo.pullRequest)
                return &demo;
        }
        return nullptr;
    };
    server.handle(Rpc::ReviewService::PreviewPullRequestReview,
                  [reviewOf, headMoved, &world](const v1::PreviewPullRequestReviewRequest &request) {
        // Read from the world on each request, so pull requests opened since the start are found.
        // A repository without an entry gives an empty list and ends in the closed answer.
        const std::vector<v1::PullRequest> open = world.pullRequests.value(
            FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QString::fromStdString(request.repository_id())));
        const auto pr = std::ranges::find_if(open, [&](const v1::PullRequest &p) { return request.number() == p.number(); });
        if (pr == open.end())
            return FakeConnectServer::Reply<v1::PreviewPullRequestReviewResponse>(
                std::unexpect, ConnectErrorReply{QStringLiteral("not_found"), QStringLiteral("This pull request is closed."), {}, 404});
        v1::PreviewPullRequestReviewResponse response;
        response.set_title(pr->title());
        response.set_repository(pr->repository());
        response.set_head_ref(pr->source_branch());
        response.set_base_ref(pr->target_branch());
        response.set_base_sha(std::string(40, 'a').replace(0, 7, "3f81c2d"));
        // After the first attempt to start a review the preview shows another head, as if commits
        // had arrived in between. The flag is one for the whole server, so it moves the head of
        // each pull request previewed after that.
        response.set_head_sha(*headMoved ? std::string(40, 'd').replace(0, 7, "7c1e0a9") : pr->head_sha());
        // Adds the file and its size together, so the total always matches the listed files, the
        // one that isn't analysed included.
        const auto addFile = [&response](const std::string &path, const char *language, qint64 size,
                                         v1::NotAnalyzedReason reason = v1::NOT_ANALYZED_REASON_UNSPECIFIED) {
            v1::PreviewFile *file = response.add_files();
            file->set_path(path);
            file->set_language(language);
            file->set_size_bytes(size);
            file->set_not_analyzed(reason);
            response.set_total_bytes(response.total_bytes() + size);
        };
        // A reviewed pull request lists the review's own files and carries its id, by which the
        // client can open it. A file's size grows with its blocks: two give 2,400 + 620 = 3,020.
        if (const DemoReview *existing = reviewOf(pr->repository_id(), pr->number())) {
            response.set_existing_review_id(existing->id);
            for (const DemoFile &file : *codeOf(existing->id)) {
                const std::string path = file.path;
                addFile(path, path.ends_with(".go") ? "Go" : path.ends_with(".py") ? "Python" : "TypeScript",
                        2'400 + 310 * qint64(file.blocks.size()));
            }
        } else {
            addFile("src/" + pr->source_branch() + "/handler.ts", "TypeScript", 6'812);
            addFile("src/" + pr->source_branch() + "/handler.test.ts", "TypeScript", 4'109);
            addFile("migrations/0042_" + pr->source_branch() + ".sql", "SQL", 1'270);
        }
        addFile("docs/diagrams/flow.png", "", 48'113, v1::NOT_ANALYZED_REASON_BINARY);
        return FakeConnectServer::Reply<v1::PreviewPullRequestReviewResponse>(response);
    });
    server.handle(Rpc::ReviewService::CreateReviewFromPullRequest,
                  [headMoved](const v1::CreateReviewFromPullRequestRequest &) {
        using Reply = FakeConnectServer::Reply<v1::CreateReviewFromPullRequestResponse>;
        // The first attempt fails with head_moved and sets the flag, which makes the next preview
        // show a new head; all later attempts, for whichever pull request, end in the limit below.
        if (!*headMoved) {
            *headMoved = true;
            return Reply(std::unexpect, ConnectErrorReply{QStringLiteral("failed_precondition"),
                                                          QStringLiteral("The pull request has new commits."),
                                                          QStringLiteral("head_moved"), 400});
        }
        return Reply(std::unexpect, ConnectErrorReply{QStringLiteral("resource_exhausted"),
                                                      QStringLiteral("The demo server analyzes no new pull requests. Open "
                                                                     "#409, #1187 or #58, which the workspace has reviewed."),
                                                      {}, 429});
    });
}

// The demo's row of a ticket, with the status the tracker holds for it now: a move in the demo
// shows in the list too.
v1::Ticket listed(const DemoTicket &demo, const FakeTrackerWorld &world)
{
    // Only the status and its category come from the world's details; the other fields stay those
    // of the row. A ticket without details there keeps the row's status.
    v1::Ticket row = ticket(demo);
    const auto details = world.details.constFind(QString::fromLatin1(demo.key));
    if (details != world.details.constEnd()) {
        row.set_status(details->ticket().status());
        row.set_status_category(details->ticket().status_category());
    }
    return row;
}

// The ACME board holds the Jira tickets, each in its sprint; the other board holds none.
bool onBoard(const DemoTicket &demo, const v1::TicketFilter &filter)
{
    // Tickets of other trackers pass, as boards and sprints belong to Jira here.
    if (std::string_view(demo.connectionID) != "c-jira")
        return true;
    // 0 means that no board was chosen, and 1 is the board that serveJiraBoards gives the sprints
    // to. The sprint is compared next, with 0 again for any: sprint 12 leaves the one ticket
    // planned for it.
    if (filter.board_id() != 0 && filter.board_id() != 1)
        return false;
    return filter.sprint_id() == 0 || filter.sprint_id() == demo.sprintID;
}

int priorityRank(const std::string &priority)
{
    // The place in this list is the rank. Jira's and Linear's names stand in one order, so mixed
    // lists can be sorted together: Highest 0, Urgent 1, High 2. A name that isn't here gives 6,
    // after all others.
    static constexpr std::array order{"Highest", "Urgent", "High", "Medium", "Low", "Lowest"};
    const auto found = std::ranges::find(order, std::string_view(priority));
    return int(found - order.begin());
}

// The place of a status in the Jira workflow; other trackers' statuses follow theirs.
int workflowRank(const v1::Ticket &row)
{
    static constexpr std::array order{"To Do", "In Progress", "In Review", "Done", "Won't Do"};
    const auto found = std::ranges::find(order, std::string_view(row.status()));
    return int(found - order.begin());
}

// "ACME-142" sorts by its project, then by its number.
std::pair<std::string, int> keyRank(const std::string &key)
{
    // The number is compared as a number, so 99 comes before 142, which as text would come after.
    // A key without a dash is taken whole, with 0 as its number.
    const size_t dash = key.rfind('-');
    return {key.substr(0, dash), dash == std::string::npos ? 0 : std::atoi(key.c_str() + dash + 1)};
}

// The rows in the order the search asks for, each with its place in the board's rank, which also
// breaks ties.
void sortTickets(std::vector<std::pair<int, v1::Ticket>> &rows, v1::TicketOrder order)
{
    // Returns the sort value with the position behind it, so equal values fall back to the board's
    // rank. An unknown order uses the position alone.
    const auto rank = [order](const std::pair<int, v1::Ticket> &entry) -> std::pair<qint64, int> {
        const auto &[position, row] = entry;
        switch (order) {
        case v1::TICKET_ORDER_UPDATED: return {-row.updated_at().seconds(), position};
        // Fewer hours ago sorts first, so the newest ticket leads. This needs the position to be
        // the ticket's place in the full list, since the age is derived from it.
        case v1::TICKET_ORDER_CREATED: return {createdHoursAgo(position), position};
        case v1::TICKET_ORDER_PRIORITY: return {priorityRank(row.priority()), position};
        case v1::TICKET_ORDER_STATUS: return {workflowRank(row), position};
        case v1::TICKET_ORDER_STATUS_DESC: return {-workflowRank(row), position};
        default: return {0, position};
        }
    };
    // Keys compare as text and number, which the number pairs of the lambda above can't hold, so
    // this order has its own sort.
    if (order == v1::TICKET_ORDER_KEY) {
        std::ranges::stable_sort(rows, {}, [](const auto &entry) { return keyRank(entry.second.key()); });
        return;
    }
    std::ranges::stable_sort(rows, {}, rank);
}

// Tickets that join the ACME board's active sprint while the demo runs, so that an automation made
// from a Jira list finds new work: every reading of a list after its first brings the next one, until
// all have come.
const DemoTicket arrivals[] = {
    {"c-jira", "ACME-150", "Refunds to expired cards bounce", "To Do", "new", "Bug", "High", "", 0, 11},
    {"c-jira", "ACME-151", "Show the card's country on the payment page", "To Do", "new", "Story", "Medium", "", 0, 11},
    {"c-jira", "ACME-152", "Receipts lose the company's VAT number", "To Do", "new", "Bug", "High", "", 0, 11},
    {"c-jira", "ACME-153", "Retry declined payments once after a minute", "To Do", "new", "Story", "Low", "", 0, 11},
    {"c-jira", "ACME-154", "Invoice PDFs cut long addresses", "To Do", "new", "Bug", "Medium", "", 0, 11},
    {"c-jira", "ACME-155", "Log the payment provider's answer on failure", "To Do", "new", "Task", "Low", "", 0, 11},
    {"c-jira", "ACME-156", "Currency symbols wrong for Swiss francs", "To Do", "new", "Bug", "Medium", "", 0, 11},
    {"c-jira", "ACME-157", "Let customers download all invoices of a year", "To Do", "new", "Story", "Low", "", 0, 11},
};

// What SearchTickets remembers between requests: the handlers share one of these, and count says
// how many entries of arrivals are already in the lists.
struct Arrived
{
    // How often each list was read, by its connection and filter.
    QHash<QByteArray, int> readings;
    qsizetype count = 0;
};

// A newly arrived ticket's page: its row and a description.
void arrive(const DemoTicket &demo, FakeTrackerWorld &world)
{
    // The details are stored under the key as for the starting tickets, so the new ticket's page
    // opens and listed() takes its status from here, which lets a later move show.
    v1::TicketDetails details;
    *details.mutable_ticket() = ticket(demo);
    details.mutable_reporter()->set_name("Grace Hopper");
    *details.mutable_created_at() = hoursAgo(0);
    details.set_url(std::string("https://acme.atlassian.net/browse/") + demo.key);
    details.set_description_html(std::string("<p>") + demo.summary + ".</p>");
    world.details.insert(QString::fromLatin1(demo.key), details);
}

void serveTickets(FakeConnectServer &server, FakeTrackerWorld &world)
{
    using namespace Rpc::TicketService;
    const auto arrived = std::make_shared<Arrived>();
    // The tickets as they stand now: those of the start, then those that arrived.
    const auto current = [arrived] {
        // The pointers lead into constant tables and stay valid. The arrivals follow the seven
        // starting tickets, so their positions begin at 7, which createdHoursAgo takes as just
        // created.
        std::vector<const DemoTicket *> all;
        for (const DemoTicket &demo : tickets)
            all.push_back(&demo);
        for (qsizetype i = 0; i < arrived->count; ++i)
            all.push_back(&arrivals[i]);
        return all;
    };
    server.handle(SearchTickets, [&world, arrived, current](const v1::SearchTicketsRequest &request) {
        // Only the first page of a list of the Jira connection counts as a reading; following
        // pages, and searches across all connections, bring nothing new.
        if (request.page_token().empty() && request.connection_id() == "c-jira") {
            // The serialised filter tells the lists apart, so each list has a first reading
            // without news. The arrivals themselves are shared: a ticket that one list brought
            // shows in the others where their filters fit.
            const QByteArray list = QByteArray::fromStdString(request.connection_id() + request.filter().SerializeAsString());
            // The first reading raises the count to 1 and adds nothing; the second reaches 2 and
            // brings the next arrival. Once all eight have come, the size test ends it.
            if (++arrived->readings[list] > 1 && arrived->count < qsizetype(std::size(arrivals)))
                arrive(arrivals[arrived->count++], world);
        }
        v1::SearchTicketsResponse response;
        std::vector<std::pair<int, v1::Ticket>> found;
        // Counts each ticket, also those the filters drop, so a position means the same place in
        // every search.
        int index = 0;
        for (const DemoTicket *demo : current()) {
            if ((request.connection_id().empty() || request.connection_id() == demo->connectionID)
                && matchesFilter(*demo, request.filter()) && onBoard(*demo, request.filter()))
                found.emplace_back(index, listed(*demo, world));
            ++index;
        }
        sortTickets(found, request.filter().order());
        for (auto &[position, row] : found)
            *response.add_tickets() = std::move(row);
        *response.mutable_read_at() = hoursAgo(0);
        return FakeConnectServer::Reply<v1::SearchTicketsResponse>(response);
    });
    server.handle(FindTickets, [&world, current](const v1::FindTicketsRequest &request) {
        v1::FindTicketsResponse response;
        for (const DemoTicket *demo : current()) {
            // The answer follows the order of the tables, not of the asked keys, and a key with no
            // ticket is just missing from it.
            const bool asked = std::find(request.keys().begin(), request.keys().end(), demo->key) != request.keys().end();
            if (asked && (request.connection_id().empty() || request.connection_id() == demo->connectionID))
                *response.add_tickets() = listed(*demo, world);
        }
        return FakeConnectServer::Reply<v1::FindTicketsResponse>(response);
    });
}

// What a ticket's page reads: plain details of every ticket (the Jira ones are then replaced by
// their full details below), and for ACME-142 the repositories that name it, a branch in the billing service with its pull request and a branch in the web app.
void seedTicketPages(FakeTrackerWorld &world, const DemoPeople::Person &you)
{
    int index = 0;
    // Covers both trackers with the same simple details. For the Jira tickets seedJiraDetails
    // inserts under the same keys afterwards, so it must run second; for the Linear ones these
    // stay.
    for (const DemoTicket &demo : tickets) {
        const int position = index++;
        v1::TicketDetails details;
        *details.mutable_ticket() = ticket(demo);
        details.mutable_reporter()->set_name("Grace Hopper");
        *details.mutable_created_at() = hoursAgo(72 + position);
        details.add_labels("payments");
        details.set_url(std::string_view(demo.connectionID) == "c-jira"
                            ? std::string("https://acme.atlassian.net/browse/") + demo.key
                            : std::string("https://linear.app/acme/issue/") + demo.key);
        std::string description = std::string("<p>") + demo.summary + ".</p>";
        if (std::string_view(demo.key) == "ACME-142")
            description += "<p>Steps: open the checkout, pay with a card issued in Brazil, and watch the payment fail "
                           "with <code>card_declined</code>.</p>";
        details.set_description_html(description);
        world.details.insert(QString::fromLatin1(demo.key), details);
    }
    // The ticket's work is found only in the repositories the person reads.
    v1::ListTicketRepositoriesResponse found;
    // The table's first entry is the billing service, and the second, further down, is the web
    // app. A person who reads neither gets a list without repositories.
    if (reads(you, repositories[0].id)) {
        v1::TicketRepository *billing = found.add_repositories();
        *billing->mutable_repository() = repository(repositories[0]);
        v1::TicketBranch *branch = billing->add_branches();
        branch->set_name("feature/ACME-142");
        branch->set_url("https://github.com/acme/billing-service/tree/feature/ACME-142");
        v1::PullRequest *pullRequest = billing->add_pull_requests();
        pullRequest->set_number(415);
        pullRequest->set_title("Accept card payments from Brazil again");
        pullRequest->set_author("ada-lovelace");
        pullRequest->set_source_branch("feature/ACME-142");
        pullRequest->set_target_branch("main");
        pullRequest->set_url("https://github.com/acme/billing-service/pull/415");
    }
    if (reads(you, repositories[1].id)) {
        v1::TicketRepository *web = found.add_repositories();
        *web->mutable_repository() = repository(repositories[1]);
        v1::TicketBranch *webBranch = web->add_branches();
        webBranch->set_name("feature/ACME-142");
        webBranch->set_url("https://github.com/acme/web-app/tree/feature/ACME-142");
    }
    found.set_unchecked(1);
    world.repositories.insert(QStringLiteral("ACME-142"), found);
}

// The details, transitions and workflow of the Jira tickets. Moving ACME-131 to Done needs a right
// that Ada's own Jira account lacks, so the demo shows how a refused move reads.
void seedJiraDetails(FakeTrackerWorld &world)
{
    auto transition = [](const char *id, const char *to, const char *category) {
        v1::TicketTransition t;
        t.set_id(id);
        t.set_name(std::string("Move to ") + to);
        t.set_to_status(to);
        t.set_to_status_category(category);
        return t;
    };
    const std::vector<v1::TicketTransition> workflow = {
        transition("11", "To Do", "new"), transition("21", "In Progress", "indeterminate"),
        transition("31", "In Review", "indeterminate"), transition("41", "Done", "done"),
        transition("51", "Won't Do", "canceled")};
    for (const v1::TicketTransition &step : workflow)
        world.transitionTargets.insert(QString::fromStdString(step.id()), QString::fromStdString(step.to_status()));
    // 41 is the id of the step to Done in the workflow above.
    world.deniedTransitions.insert(QStringLiteral("41"));

    int index = 0;
    for (const DemoTicket &demo : tickets) {
        // Counts the Linear rows too, as createdHoursAgo wants the place in the whole table and
        // not among the Jira tickets.
        const int at = index++;
        if (std::string_view(demo.connectionID) != "c-jira")
            continue;
        const auto extra = std::find_if(demoDetails().begin(), demoDetails().end(),
                                        [&](const DemoDetails &d) { return std::string_view(d.key) == demo.key; });
        v1::TicketDetails details;
        *details.mutable_ticket() = ticket(demo);
        details.set_url(std::string("https://acme.atlassian.net/browse/") + demo.key);
        *details.mutable_created_at() = hoursAgo(createdHoursAgo(at));
        // A ticket without an entry in demoDetails still gets a page, with its row, address and
        // creation time only.
        if (extra != demoDetails().end()) {
            details.mutable_reporter()->set_name(extra->reporter);
            for (const char *label : extra->labels)
                details.add_labels(label);
            // The parent isn't a row of the tickets table, so its fields can't be looked up there;
            // its status is the same for each child.
            if (extra->parentKey) {
                details.mutable_parent()->set_key(extra->parentKey);
                details.mutable_parent()->set_summary(extra->parentSummary);
                details.mutable_parent()->set_status("In Progress");
                details.mutable_parent()->set_status_category("indeterminate");
            }
            details.set_description_html(extra->description);
            for (const DemoComment &demoComment : extra->comments) {
                v1::TicketComment *comment = details.add_comments();
                comment->mutable_author()->set_name(demoComment.author);
                *comment->mutable_created_at() = hoursAgo(demoComment.hoursAgo);
                comment->set_body_html(demoComment.html);
            }
            for (const auto &[name, size] : extra->attachments) {
                v1::TicketAttachment *attachment = details.add_attachments();
                attachment->set_filename(name);
                attachment->set_size(size);
            }
        }
        // The linked tickets are written out here, not looked up, so their summary and status have
        // to be kept equal to the rows in tickets by hand.
        if (std::string_view(demo.key) == "ACME-142") {
            v1::LinkedTicket *blocks = details.add_links();
            blocks->set_relation("blocks");
            blocks->set_key("ACME-139");
            blocks->set_summary("Export invoices as CSV");
            blocks->set_status("To Do");
            blocks->set_status_category("new");
            v1::LinkedTicket *relates = details.add_links();
            relates->set_relation("relates to");
            relates->set_key("ACME-120");
            relates->set_summary("Add tax IDs to the customer record");
            relates->set_status("Done");
            relates->set_status_category("done");
        }
        const QString key = QString::fromLatin1(demo.key);
        world.details.insert(key, details);
        std::vector<v1::TicketTransition> allowed;
        for (const v1::TicketTransition &step : workflow) {
            // A ticket isn't offered a move to the status it starts in. One in progress gets four
            // of the five steps: 11, 31, 41 and 51.
            if (step.to_status() != demo.status)
                allowed.push_back(step);
        }
        world.transitions.insert(key, allowed);
    }
}

// The Jira connection's boards, sprints, filter options and tickets, and the Linear issues with their
// states, as the work pages read them. The world lives as long as the server does.
void serveJiraBoards(FakeConnectServer &server, const DemoPeople::Person &you)
{
    static FakeTrackerWorld world;
    // Board ids are the keys for sprints and filter options below, and board 1 is the one that
    // onBoard knows.
    v1::Board board = FakeTrackerWorld::board(1);
    board.set_name("ACME board");
    board.set_project_key("ACME");
    board.set_project_name("Acme Billing");
    board.set_type("scrum");
    *board.mutable_last_issue_update_at() = hoursAgo(2);
    v1::Board platform = FakeTrackerWorld::board(2);
    platform.set_name("Platform board");
    platform.set_project_key("PLAT");
    platform.set_project_name("Platform");
    platform.set_type("kanban");
    *platform.mutable_last_issue_update_at() = hoursAgo(30);
    world.boards = {board, platform};
    // The sprint ids 11 and 12 are those in the ticket rows; the arrivals also join 11, the active
    // one.
    v1::Sprint sprint = FakeTrackerWorld::sprint(11, "active");
    sprint.set_name("Sprint 24");
    v1::Sprint next = FakeTrackerWorld::sprint(12, "future");
    next.set_name("Sprint 25");
    world.sprints.insert(1, {sprint, next});
    // The filters the settings page offers for the ACME board: its people, workflow, kinds and epics.
    v1::ListFilterOptionsResponse options;
    // The account ids are built as ticket() builds them, so that choosing a person here finds that
    // person's tickets.
    for (const char *name : {"Ada Lovelace", "Grace Hopper", "Alan Turing"}) {
        v1::TicketUser *user = options.add_assignees();
        user->set_account_id(std::string("user-") + name);
        user->set_name(name);
    }
    *options.add_statuses() = FakeTrackerWorld::option("10000", "To Do");
    *options.add_statuses() = FakeTrackerWorld::option("10001", "In Progress");
    *options.add_statuses() = FakeTrackerWorld::option("10002", "In Review");
    *options.add_statuses() = FakeTrackerWorld::option("10003", "Done", v1::STATUS_CLASS_CLOSED);
    *options.add_types() = FakeTrackerWorld::option("bug", "Bug");
    *options.add_types() = FakeTrackerWorld::option("story", "Story");
    *options.add_types() = FakeTrackerWorld::option("task", "Task");
    for (const char *priority : {"Highest", "High", "Medium", "Low"})
        *options.add_priorities() = FakeTrackerWorld::option(priority, priority);
    *options.add_epics() = FakeTrackerWorld::option("ACME-100", "Payments in Latin America");
    *options.add_epics() = FakeTrackerWorld::option("ACME-101", "Invoicing");
    *options.add_quick_filters() = FakeTrackerWorld::option("qf-1", "Only bugs");
    *options.add_quick_filters() = FakeTrackerWorld::option("qf-2", "Recently updated");
    for (const char *label : {"backend", "billing", "customer-reported"})
        options.add_labels(label);
    world.options.insert(1, options);
    world.readAt = QDateTime::currentDateTimeUtc();
    seedTicketPages(world, you);
    seedJiraDetails(world);
    world.install(server);
    // Searches and look-ups answer each connection with its own tickets; the Linear issues keep the
    // demo's own answers too.
    serveTickets(server, world);
    serveLinear(server, world);
}

// A classifier of the next ticket step that reasons as the real one does on the usual road: prepare,
// implement, review, fix, then tell QA. It offers only steps that the client allows.
v1::SuggestTicketActionsResponse adviseTicket(const v1::SuggestTicketActionsRequest &request)
{
    // One worktree with any sign of work is enough: commits, changed files or files not yet
    // committed. With no worktrees at all this is false, but that case is answered before it is
    // used.
    const bool changed = std::ranges::any_of(request.worktrees(), [](const v1::TicketWorktreeState &worktree) {
        return worktree.commits_ahead() > 0 || worktree.files_changed() > 0 || worktree.uncommitted_files() > 0;
    });
    // Only the last action run counts. The value is kept as a plain number, since repeated enum
    // fields hold numbers in C++ protobuf, and the unspecified action stands for nothing run so
    // far.
    const int last = request.ran().empty() ? v1::TICKET_ACTION_UNSPECIFIED : request.ran(request.ran_size() - 1);
    const bool checked = last == v1::TICKET_ACTION_REVIEW || last == v1::TICKET_ACTION_OVERENGINEER;
    const bool fixed = last == v1::TICKET_ACTION_FIX;

    std::vector<std::pair<v1::TicketAction, double>> likely;
    // Holds for the branch with worktrees but no changes, where implementing is the next step
    // although it isn't in the list of likely actions.
    v1::TicketAction next = v1::TICKET_ACTION_IMPLEMENT;
    v1::SuggestTicketActionsResponse response;
    // The order of the tests matters: what the worktrees hold comes before what ran last, so a
    // review that ran on unchanged code still leads to implementing. The last branch takes changed
    // work after any other action, or after none.
    if (request.worktrees().empty()) {
        likely = {{v1::TICKET_ACTION_PREPARE_WORKTREES, 0.9}, {v1::TICKET_ACTION_INVESTIGATE, 0.6}};
        next = v1::TICKET_ACTION_PREPARE_WORKTREES;
        response.set_comment_kind(v1::TICKET_COMMENT_KIND_QUESTION);
        response.set_notify_kind(v1::TICKET_NOTIFY_KIND_STARTED);
        response.set_complete(0.05);
    } else if (!changed) {
        likely = {{v1::TICKET_ACTION_INVESTIGATE, 0.7}, {v1::TICKET_ACTION_COMMENT, 0.3}};
        response.set_comment_kind(v1::TICKET_COMMENT_KIND_QUESTION);
        response.set_notify_kind(v1::TICKET_NOTIFY_KIND_STARTED);
        response.set_complete(0.15);
    } else if (checked) {
        likely = {{v1::TICKET_ACTION_FIX, 0.85}, {v1::TICKET_ACTION_OVERENGINEER, 0.5}, {v1::TICKET_ACTION_RUN_LOCALLY, 0.4}};
        next = v1::TICKET_ACTION_FIX;
        response.set_comment_kind(v1::TICKET_COMMENT_KIND_PROGRESS);
        response.set_notify_kind(v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW);
        response.set_complete(0.7);
    } else if (fixed) {
        likely = {{v1::TICKET_ACTION_COMMENT, 0.8}, {v1::TICKET_ACTION_NOTIFY, 0.7}, {v1::TICKET_ACTION_RUN_LOCALLY, 0.6}};
        next = v1::TICKET_ACTION_COMMENT;
        response.set_comment_kind(v1::TICKET_COMMENT_KIND_QA_STEPS);
        response.set_notify_kind(v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW);
        response.set_complete(0.9);
    } else {
        likely = {{v1::TICKET_ACTION_REVIEW, 0.8}, {v1::TICKET_ACTION_RUN_LOCALLY, 0.5}, {v1::TICKET_ACTION_NOTIFY, 0.3}};
        next = v1::TICKET_ACTION_REVIEW;
        response.set_comment_kind(v1::TICKET_COMMENT_KIND_PROGRESS);
        response.set_notify_kind(v1::TICKET_NOTIFY_KIND_STARTED);
        response.set_complete(0.5);
    }
    const auto allowed = [&request](v1::TicketAction action) {
        return std::ranges::find(request.allowed(), action) != request.allowed().end();
    };
    for (const auto &[action, probability] : likely) {
        // A step the client doesn't allow is dropped, not sent with a low probability.
        if (!allowed(action))
            continue;
        v1::TicketActionAnswer *answer = response.add_actions();
        answer->set_action(action);
        // The answer lists weaker steps too but marks them as not to show: 0.4 is still shown, 0.3
        // is not.
        answer->set_show(probability >= 0.4);
        answer->set_probability(probability);
    }
    // When the preferred step isn't allowed, the likeliest allowed one takes its place, since the
    // lists above stand in falling order. With nothing allowed, next stays unset.
    if (allowed(next))
        response.set_next(next);
    else if (!response.actions().empty())
        response.set_next(response.actions(0).action());
    return response;
}

void serveTicketAdvice(FakeConnectServer &server)
{
    server.handle(Rpc::ReviewService::SuggestTicketActions, [](const v1::SuggestTicketActionsRequest &request) {
        return FakeConnectServer::Reply<v1::SuggestTicketActionsResponse>(adviseTicket(request));
    });
}

} // namespace

namespace DemoWorld {

bool seed(FakeConnectServer &server, FakeWebApi &web, const QString &person)
{
    // Looked up before anything is registered, so an unknown address leaves both servers
    // untouched.
    const DemoPeople::Person *you = DemoPeople::byEmail(person);
    if (!you)
        return false;
    const DemoPeople::Person &owner = DemoPeople::people[0];
    // All people are added, not just the one signing in, before the workspace is made in the
    // owner's name.
    for (const DemoPeople::Person &each : DemoPeople::people) {
        const QString email = QString::fromLatin1(each.email);
        web.addPerson({QString::fromLatin1(each.name), email});
        // Each signs in to the web site with a password, and those who linked GitHub with GitHub too.
        web.addLinkedAccount(email, {QStringLiteral("acct-password-") + email, QStringLiteral("credential"), {}, {}});
        if (each.linked)
            web.addLinkedAccount(email, {QStringLiteral("acct-github-") + email, QStringLiteral("github"), email,
                                         QString::fromLatin1(each.name)});
    }
    const QString workspace = web.addWorkspace(QString::fromLatin1(workspaceName), {QString::fromLatin1(owner.email)});
    web.signInOnTheWeb(person);
    // Comes before the reviews and the pull-request callback, which both work on the world it
    // returns.
    FakeConnectionsWorld &connections = serveConnections(server, *you);
    serveKnowledge(server);
    serveJiraBoards(server, *you);
    DemoPhone::serve(server);
    serveReviews(server, workspace.toStdString(), *you, connections);
    serveTicketAdvice(server);
    QList<DemoMembers::Repository> readable;
    for (const DemoRepository &demo : repositories)
        readable.append({QString::fromLatin1(demo.id), QLatin1StringView("acme/") + QLatin1StringView(demo.name)});
    DemoMembers::seed(server, web, workspace, readable);
    // The callback outlives this call: it refers to the static world and copies the pointer to the
    // person, so nothing in it hangs on the locals here. The repository's list thereby gets pull
    // requests opened through `gh`.
    DemoPullRequests::serve(server, [&connections, you](const DemoPullRequests::Opened &opened) {
        listOpened(connections, *you, opened);
    });
    return true;
}

} // namespace DemoWorld
