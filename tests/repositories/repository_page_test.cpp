// The page of one tracked repository over the fake server: what it shows for each state of the tracked
// entry, the pull requests with the reviews found for them across pages, failed loads, and the commit
// and untrack sheets opened from it.
#include "connections/ConnectionsFixture.h"

#include "app/AppStore.h"
#include "repositories/RepositoryTexts.h"
#include "repositories/RepositoryView.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/RunTask.h"
#include "ui/Boxes.h"
#include "ui/ConfirmSheet.h"
#include "ui/SmallControls.h"
#include "repositories/CommitRow.h"
#include "repositories/CommitSheet.h"
#include "connections/widgets/TrackedRepositorySheets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace ConnectionsTesting;

namespace {

// The texts of the page's labels on screen now.
QStringList shownLabels(const QWidget *view)
{
    // Pending events run first, so that labels a page has just added or hidden are counted as they
    // now stand. Visibility is asked relative to the view: a label counts when neither it nor a
    // parent below the view is hidden, which holds for a sheet as well as for a whole page.
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (label->isVisibleTo(view))
            texts.append(label->text());
    }
    return texts;
}

// Buttons without a text, such as pure icons, are skipped. Repeated texts stay in the list, which
// lets a test count rows by their button: three rows that offer "Start Review…" give that text
// three times.
QStringList shownButtons(const QWidget *view)
{
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(view) && !button->text().isEmpty())
            texts.append(button->text());
    }
    return texts;
}

// Finds the first visible button whose text is exactly the given one, including the ellipsis
// character, or null when none is shown. Hidden buttons with the same text are passed over, so a
// click goes to the one a user could reach.
QAbstractButton *buttonNamed(const QWidget *view, const QString &text)
{
    QCoreApplication::processEvents();
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(view) && button->text() == text)
            return button;
    }
    return nullptr;
}

// The id and full name must match what a test later expects in requests and headings. An empty url
// is the default, for tests that do not look at the link to the host.
v1::Repository repositoryNamed(v1::Provider provider, const char *id, const char *fullName, const char *url = "")
{
    v1::Repository repository = FakeConnectionsWorld::repository(provider, QString::fromLatin1(id), true);
    repository.set_full_name(fullName);
    repository.set_url(url);
    return repository;
}

// Provider and repository are fixed to GitHub and "r-1", the key openPage uses by default, so
// these pull requests belong to a page opened without a key.
v1::PullRequest pullRequestOf(qint64 number, const char *title, const char *author, bool draft = false)
{
    v1::PullRequest pullRequest;
    pullRequest.set_provider(v1::PROVIDER_GITHUB);
    pullRequest.set_repository_id("r-1");
    pullRequest.set_number(number);
    pullRequest.set_title(title);
    pullRequest.set_author(author);
    pullRequest.set_draft(draft);
    return pullRequest;
}

// Leaves out what the caller leaves out: without a job the review has no latest job at all, which
// differs from a job in some state. With both counts at zero there is no summary either, and
// reading it gives the protobuf defaults, hence "read 0 of 0 files".
v1::Review reviewOf(const char *id, v1::Provider provider, qint64 number, std::optional<v1::JobState> job = std::nullopt,
                    int read = 0, int analyzed = 0)
{
    v1::Review review;
    review.set_id(id);
    review.set_provider(provider);
    review.set_pull_request_number(number);
    if (job)
        review.mutable_latest_job()->set_state(*job);
    // One count above zero is enough: a review with 0 files read and 4 analyzed still gets a
    // summary and reads "0 of 4".
    if (read || analyzed) {
        review.mutable_summary()->set_files_read(read);
        review.mutable_summary()->set_analyzed_files(analyzed);
    }
    return review;
}

// The world, the fake server and the stores come from the base fixture. A test first sets what the
// server answers with trackIn, then opens a page, then waits with settle if the page is expected
// to load. Calls are counted over the whole test, so a test that opens several pages compares
// against a count taken before.
class RepositoryPageTest : public ConnectionsWorldFixture
{
protected:
    RepositoryPageTest()
    {
        // One GitHub repository with a web address is the starting world; a test that needs
        // another provider or address replaces the list before it calls trackIn.
        world.repositories = {repositoryNamed(v1::PROVIDER_GITHUB, "r-1", "acme/billing", "https://github.com/acme/billing")};
        // Reviews are answered with an empty page by default, without a next token, so a page can
        // finish its walk over them in tests that are not about reviews.
        server.respond(Rpc::ReviewService::ListReviews, {});
    }

    // The server lists the world's tracked repositories in `state`, with `open` as their count.
    void trackIn(v1::TrackedState state, int open = 0)
    {
        // The answer must be in place before the refresh, or the store would read the previous
        // one.
        answerTracked(state, open);
        refresh();
    }

    // Changes what the server will say without telling the store. Until something reads the
    // tracked list again, the store keeps the old state and count, and the test of the header's
    // count depends on that gap.
    void answerTracked(v1::TrackedState state, int open)
    {
        // State and count are copied into the handler, while the repositories are read from the
        // world at each request. A repository that is untracked later therefore drops out of the
        // next answer without a new handler.
        server.handle(Rpc::ConnectionService::ListTracked, [this, state, open](const v1::ListTrackedRequest &) {
            v1::ListTrackedResponse response;
            for (const v1::Repository &repository : world.repositories) {
                if (!repository.tracked())
                    continue;
                v1::TrackedRepository *entry = response.add_repositories();
                *entry->mutable_repository() = repository;
                entry->set_state(state);
                entry->set_open_pull_requests(open);
            }
            return FakeConnectServer::Reply<v1::ListTrackedResponse>(response);
        });
    }

    // A second call in the same test replaces the page: the new one is built first, then the old
    // one is destroyed. The fixture owns the page, so the returned pointer is good until the next
    // call or the end of the test.
    RepositoryView *openPage(RepoKey key = {v1::PROVIDER_GITHUB, QStringLiteral("r-1")})
    {
        page = std::make_unique<RepositoryView>(RepositoryView::Stores{app, account, store}, std::move(key));
        // A fixed size keeps the saved pictures and the check for cut texts the same from run to
        // run.
        page->resize(900, 600);
        page->show();
        return page.get();
    }

    // Waits for the page's first load to have reached the server and come back.
    void settle(qsizetype pullRequestCalls = 1)
    {
        // The number is the total of calls since the test began, not those of this page. The table
        // test therefore passes its earlier count plus one; with the default of 1, the wait would
        // end at once on calls made for an earlier page.
        ASSERT_TRUE(eventually([&] { return callsTo(Rpc::ConnectionService::ListPullRequests) >= pullRequestCalls; }));
        ASSERT_TRUE(eventually([&] { return page->content() != RepositoryView::Content::loading; }));
    }

    AppStore app{account, defaults};
    // Declared after the app store, so it is destroyed before it: the page is built on that store
    // and must not outlive it.
    std::unique_ptr<RepositoryView> page;
};

} // namespace

// Each case sets up one world, opens a page on it and compares content, texts, buttons and
// heading. It then presses refresh and switches the lists, to see whether that starts a load.
// Expected texts and buttons need only be among those shown, so a case lists the ones that tell
// its state apart.
TEST_F(RepositoryPageTest, EachTrackedStateShowsItsContentAndOnlyAReadableOneLoads)
{
    using C = RepositoryView::Content;
    struct Case
    {
        // Names the case in failure messages and, with its spaces turned into hyphens, in the file
        // name of its picture, so two cases need different names.
        const char *name;
        v1::Provider provider;
        std::optional<v1::TrackedState> state; // none: the repository is not tracked
        // Without a connection the world has none for this case. For a repository without access,
        // the login linked to the connection decides between "@ada-l has no read access" and "your
        // account has no read access".
        std::optional<v1::Connection> connection;
        C content;
        QStringList labels;
        QStringList buttons;
    };
    v1::Connection linked = connectionOf(v1::PROVIDER_GITHUB, "gh");
    linked.set_linked_login("ada-l");
    // No linked login is set here, so the no-access text for GitLab speaks of "your account"
    // although there is a connection.
    v1::Connection gitlab = connectionOf(v1::PROVIDER_GITLAB, "gl");
    // The two providers differ in wording as well as in name: GitLab cases expect merge requests
    // where GitHub cases expect pull requests. The readable cases show "4 open" beside an empty
    // list, because the count comes from the tracked entry and not from the length of the list.
    const Case cases[] = {
        {"not tracked", v1::PROVIDER_GITHUB, std::nullopt, std::nullopt, C::notTracked,
         {"This repository is no longer tracked."}, {}},
        {"no access, linked login", v1::PROVIDER_GITHUB, v1::TRACKED_STATE_NO_ACCESS, linked, C::noAccess,
         {"Your GitHub account can no longer read this repository",
          "GitHub reports that @ada-l has no read access. Mirelo hides its pull requests and code. Your read marks are "
          "kept if access returns."},
         {"Untrack…", "Check Again"}},
        {"no access, no connection", v1::PROVIDER_GITHUB, v1::TRACKED_STATE_NO_ACCESS, std::nullopt, C::noAccess,
         {"GitHub reports that your account has no read access. Mirelo hides its pull requests and code. Your read "
          "marks are kept if access returns."},
         {"Untrack…", "Check Again"}},
        {"no access on GitLab", v1::PROVIDER_GITLAB, v1::TRACKED_STATE_NO_ACCESS, gitlab, C::noAccess,
         {"GitLab reports that your account has no read access. Mirelo hides its merge requests and code. Your read "
          "marks are kept if access returns."},
         {"Merge Requests", "Untrack…"}},
        {"not linked", v1::PROVIDER_GITHUB, v1::TRACKED_STATE_NOT_LINKED, std::nullopt, C::notLinked,
         {"Link your GitHub account", "Mirelo shows you only the repositories that your own GitHub account can read."},
         {"Link at GitHub…"}},
        {"not connected", v1::PROVIDER_GITHUB, v1::TRACKED_STATE_NOT_CONNECTED, std::nullopt, C::notConnected,
         {"GitHub is not connected to this workspace. Existing reviews keep their classifications."}, {}},
        {"unavailable", v1::PROVIDER_GITHUB, v1::TRACKED_STATE_UNAVAILABLE, std::nullopt, C::unavailable,
         {"GitHub did not respond",
          "Mirelo keeps the last answer about your access until GitHub answers again. Try again in a few minutes."},
         {"Try Again"}},
        {"readable without pull requests on GitLab", v1::PROVIDER_GITLAB, v1::TRACKED_STATE_READABLE, gitlab,
         C::noPullRequests, {"No open merge requests.", "GitLab \u00B7 4 open"}, {"Merge Requests", "Commits", "Open on GitLab"}},
        {"readable without pull requests", v1::PROVIDER_GITHUB, v1::TRACKED_STATE_READABLE, std::nullopt,
         C::noPullRequests, {"No open pull requests.", "GitHub \u00B7 4 open"}, {"Pull Requests", "Commits", "Open on GitHub"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world.repositories = {repositoryNamed(c.provider, "r-1", "acme/billing", "https://host.example/acme/billing")};
        // The untracked repository stays in the world but is left out of the tracked list, so the
        // page finds no entry for its key.
        world.repositories[0].set_tracked(c.state.has_value());
        // World and store are shared by all cases, so connections of the case before are cleared
        // first.
        world.connections.clear();
        if (c.connection)
            world.connections.push_back(*c.connection);
        // For the untracked case the state given here has no effect: the handler skips the
        // repository before it sets a state.
        trackIn(c.state.value_or(v1::TRACKED_STATE_READABLE), 4);
        // Taken before the page opens, since the server's count keeps growing from case to case.
        const qsizetype loadsBefore = callsTo(Rpc::ConnectionService::ListPullRequests);
        openPage({c.provider, QStringLiteral("r-1")});
        // The other states send no request for pull requests, so waiting for one would run into
        // the time limit.
        if (c.state == v1::TRACKED_STATE_READABLE)
            settle(loadsBefore + 1);
        EXPECT_EQ(page->content(), c.content);
        const QStringList labels = shownLabels(page.get());
        savePicture(page.get(), QStringLiteral("repository-page-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        EXPECT_EQ(cutTexts(page.get()), QStringList());
        for (const QString &text : c.labels)
            EXPECT_TRUE(labels.contains(text)) << text.toStdString() << " in " << labels.join(" | ").toStdString();
        const QStringList buttons = shownButtons(page.get());
        for (const QString &text : c.buttons)
            EXPECT_TRUE(buttons.contains(text)) << text.toStdString() << " in " << buttons.join(" | ").toStdString();
        const QString provider = c.provider == v1::PROVIDER_GITLAB ? QStringLiteral("GitLab") : QStringLiteral("GitHub");
        // Without a tracked entry the page has no name to show, so its title falls back to
        // "Repository"; the provider is still known from the key.
        EXPECT_EQ(page->pageHeading()->title(),
                  (PageTitle{c.state ? QStringLiteral("acme/billing") : QStringLiteral("Repository"), provider}));
        EXPECT_EQ(labels.contains(QStringLiteral("acme/billing")), c.state.has_value());

        // Only a readable entry loads, also when asked to by the refresh button and the picker.
        page->findChild<QAbstractButton *>(QStringLiteral("repositoryRefresh"))->click();
        // Showing the commits and going back counts as a new visit to the pull requests, which
        // loads them once more.
        page->setShowsCommits(true);
        page->setShowsCommits(false);
        const bool readable = c.state == v1::TRACKED_STATE_READABLE;
        if (readable) {
            // Three loads are due: one from opening the page, one from the refresh button and one
            // from switching back to the pull requests. The wait ends on the third, and the events
            // processed after it give a surplus load the chance to show up in the exact count
            // below.
            ASSERT_TRUE(eventually([&] { return callsTo(Rpc::ConnectionService::ListPullRequests) == loadsBefore + 3; }));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(callsTo(Rpc::ConnectionService::ListPullRequests) - loadsBefore, readable ? 3 : 0);
        EXPECT_EQ(page->content(), c.content);
        // A step that a panel asked for, such as the prompt to link, stays in the shared store and
        // would otherwise carry over into the next case.
        store.setFlow(std::nullopt);
    }
}

// The header's count is the server's, in the tracked entry: the page reads that entry again beside the
// list when it appears and on its refresh button, so a pull request opened since is counted.
TEST_F(RepositoryPageTest, ThePageReadsTheHeadersCountAgainWithTheList)
{
    // The world files its pull requests under a key of provider and repository id; the page's own
    // key has to lead to the same entry.
    const QString key = FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("r-1"));
    world.pullRequests[key] = {pullRequestOf(7, "Retry payments", "grace"), pullRequestOf(8, "Round totals", "ada")};
    trackIn(v1::TRACKED_STATE_READABLE, 1);
    // The store still holds the count 1 from the refresh above while the server now says 2. The
    // header can reach "2 open" only by a read of the page's own.
    answerTracked(v1::TRACKED_STATE_READABLE, 2);
    // Counted after trackIn has done its refresh, so that what is added from here on is the page's
    // doing: one read for opening, a second for the refresh button.
    const qsizetype trackedReads = callsTo(Rpc::ConnectionService::ListTracked);
    openPage();
    settle();
    ASSERT_TRUE(eventually([&] { return shownLabels(page.get()).contains(QStringLiteral("GitHub \u00B7 2 open")); }))
        << shownLabels(page.get()).join(" | ").toStdString();
    EXPECT_EQ(callsTo(Rpc::ConnectionService::ListTracked), trackedReads + 1);

    // The list and the count are changed separately, because the handler takes its count from the
    // argument and does not look at the world's pull requests.
    world.pullRequests[key].push_back(pullRequestOf(9, "Export invoices", "alan"));
    answerTracked(v1::TRACKED_STATE_READABLE, 3);
    page->findChild<QAbstractButton *>(QStringLiteral("repositoryRefresh"))->click();
    ASSERT_TRUE(eventually([&] { return shownLabels(page.get()).contains(QStringLiteral("GitHub \u00B7 3 open")); }))
        << shownLabels(page.get()).join(" | ").toStdString();
    EXPECT_EQ(callsTo(Rpc::ConnectionService::ListTracked), trackedReads + 2);
    // The list itself was read again too.
    ASSERT_TRUE(eventually([&] { return shownButtons(page.get()).count(QStringLiteral("Start Review…")) == 3; }));
    // One load from opening and one from the refresh button. The three "Start Review…" buttons
    // above stand for three rows, since none of the pull requests has a review.
    EXPECT_EQ(callsTo(Rpc::ConnectionService::ListPullRequests), 2);
}

TEST_F(RepositoryPageTest, AnAddressThatIsNotAWebPageGetsNoHostLink)
{
    for (const char *url : {"", "not an address", "ftp://github.com/acme/billing", "https://"}) {
        SCOPED_TRACE(url);
        world.repositories = {repositoryNamed(v1::PROVIDER_GITHUB, "r-1", "acme/billing", url)};
        trackIn(v1::TRACKED_STATE_READABLE);
        openPage();
        // The link widget exists even when it is not offered; it is looked up by its object name
        // and must be hidden.
        EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("repositoryHostLink"))->isVisibleTo(page.get()));
    }
}

// The prompt belongs to the moment the panel comes up, not to the state itself. Were it sent on
// each redraw, a user who had closed it would get it back with the next refresh of the tracked
// list.
TEST_F(RepositoryPageTest, TheNotLinkedPanelPromptsForTheLinkEachTimeItAppears)
{
    world.connections = {connectionOf(v1::PROVIDER_GITHUB, "gh", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED)};
    trackIn(v1::TRACKED_STATE_NOT_LINKED);
    openPage();
    // Opening the page is the panel's first appearance, and the prompt is in the store as soon as
    // the page is shown, without waiting for a request.
    EXPECT_EQ(store.flow(), FlowStep{FlowSteps::LinkPrompt{v1::PROVIDER_GITHUB}});
    // Cleared as if the user had dismissed the prompt, so that a new one can be told from the old.
    store.setFlow(std::nullopt);

    // A redraw of the same panel asks nothing; the panel appearing again asks once more.
    trackIn(v1::TRACKED_STATE_NOT_LINKED);
    EXPECT_EQ(store.flow(), std::nullopt);
    // Another state in between takes the panel away, which makes the following return to "not
    // linked" a new appearance.
    trackIn(v1::TRACKED_STATE_UNAVAILABLE);
    trackIn(v1::TRACKED_STATE_NOT_LINKED);
    EXPECT_EQ(store.flow(), FlowStep{FlowSteps::LinkPrompt{v1::PROVIDER_GITHUB}});
    store.setFlow(std::nullopt);

    // The panel's button goes to the server directly, and exactly one request to start the link is
    // expected.
    buttonNamed(page.get(), QStringLiteral("Link at GitHub…"))->click();
    ASSERT_TRUE(eventually([&] { return callsTo(Rpc::ConnectionService::StartLink) == 1; }));
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::StartLink).first().provider(), v1::PROVIDER_GITHUB);
    // The request carries the provider alone; the connection id stays empty although the world has
    // a connection for GitHub.
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::StartLink).first().connection_id(), "");
}

// Checks the text function by itself, without opening a page; the rows put the author in front of
// the same text.
TEST_F(RepositoryPageTest, ReviewStatusNamesTheLatestJobAndTheFilesRead)
{
    struct Case
    {
        // None stands for a pull request without a review and is passed on as a null pointer,
        // which gives "not reviewed".
        std::optional<v1::Review> review;
        const char *want;
    };
    v1::Review bare = reviewOf("rv", v1::PROVIDER_GITHUB, 1);
    // A review without a job, a queued one and a state the enum does not name, here 42, all read
    // as "analyzing". A state added by a newer server thus still gets a sensible text. The counts
    // are shown whatever the job's state, also after a failed or canceled analysis.
    const Case cases[] = {
        {std::nullopt, "not reviewed"},
        {bare, "analyzing \u00B7 read 0 of 0 files"},
        {reviewOf("rv", v1::PROVIDER_GITHUB, 1, v1::JOB_STATE_QUEUED, 0, 4), "analyzing \u00B7 read 0 of 4 files"},
        {reviewOf("rv", v1::PROVIDER_GITHUB, 1, v1::JOB_STATE_ANALYZING, 1, 4), "analyzing \u00B7 read 1 of 4 files"},
        {reviewOf("rv", v1::PROVIDER_GITHUB, 1, v1::JobState(42), 1, 4), "analyzing \u00B7 read 1 of 4 files"},
        {reviewOf("rv", v1::PROVIDER_GITHUB, 1, v1::JOB_STATE_COMPLETE, 3, 8), "analyzed \u00B7 read 3 of 8 files"},
        {reviewOf("rv", v1::PROVIDER_GITHUB, 1, v1::JOB_STATE_PARTIAL, 2, 5), "partly analyzed \u00B7 read 2 of 5 files"},
        {reviewOf("rv", v1::PROVIDER_GITHUB, 1, v1::JOB_STATE_FAILED, 0, 2), "analysis failed \u00B7 read 0 of 2 files"},
        {reviewOf("rv", v1::PROVIDER_GITHUB, 1, v1::JOB_STATE_CANCELED, 0, 2), "analysis canceled \u00B7 read 0 of 2 files"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RepositoryTexts::reviewStatus(c.review ? &*c.review : nullptr), QString::fromUtf8(c.want));
}

// Reviews come from a walk over all pages of the review list and are matched to pull requests by
// provider and number. The first match in the server's order is kept, so a later page cannot
// replace what an earlier one gave.
TEST_F(RepositoryPageTest, TheFirstReviewOfEachPullRequestWinsAcrossPagesAndTheRowsFollowIt)
{
    // Three rows for three outcomes: 7 has a review on each page, 8 has a match by number alone
    // under another provider, and 9 has a review on the second page.
    world.pullRequests[FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("r-1"))] = {
        pullRequestOf(7, "Retry failed card payments", "grace"), pullRequestOf(8, "Round invoice totals", "ada", true),
        pullRequestOf(9, "Batch the ledger", "alan")};
    server.handle(Rpc::ReviewService::ListReviews, [](const v1::ListReviewsRequest &request) {
        v1::ListReviewsResponse response;
        // The empty token is the first request. Its answer holds one usable review, for 7; the one
        // with number 0 and the one from GitLab must both be left out.
        if (request.page_token().empty()) {
            *response.add_reviews() = reviewOf("rv-7-first", v1::PROVIDER_GITHUB, 7, v1::JOB_STATE_COMPLETE, 3, 8);
            *response.add_reviews() = reviewOf("rv-0", v1::PROVIDER_GITHUB, 0, v1::JOB_STATE_COMPLETE);
            *response.add_reviews() = reviewOf("rv-8-gitlab", v1::PROVIDER_GITLAB, 8, v1::JOB_STATE_COMPLETE);
            // Only this first answer names a next page. The second leaves the token empty, which
            // ends the walk after two requests.
            response.set_next_page_token("page-2");
        } else {
            *response.add_reviews() = reviewOf("rv-7-later", v1::PROVIDER_GITHUB, 7, v1::JOB_STATE_FAILED);
            *response.add_reviews() = reviewOf("rv-9", v1::PROVIDER_GITHUB, 9);
        }
        return FakeConnectServer::Reply<v1::ListReviewsResponse>(response);
    });
    // The count is set to 5 while the list has three pull requests, so the header shows which of
    // the two it uses.
    trackIn(v1::TRACKED_STATE_READABLE, 5);
    openPage();
    settle();
    // The rows show "Start Review…" until the reviews arrive.
    ASSERT_TRUE(eventually([&] { return page->reviews().size() == 2; }));
    QCoreApplication::processEvents();
    savePicture(page.get(), QStringLiteral("repository-page-pull-requests"));
    EXPECT_EQ(cutTexts(page.get()), QStringList());

    const QList<v1::ListReviewsRequest> asked = server.requestsTo(Rpc::ReviewService::ListReviews);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].page_token(), "");
    EXPECT_EQ(asked[1].page_token(), "page-2");
    // Both requests ask for the repository by its full name, not its id, and set no filter. A
    // filter by state or reading progress would hide reviews and make their rows look as if they
    // had none. An enum left unset reads as 0.
    for (const v1::ListReviewsRequest &request : asked) {
        EXPECT_EQ(request.repository(), "acme/billing");
        EXPECT_EQ(request.query(), "");
        EXPECT_EQ(int(request.analysis_state()), 0);
        EXPECT_EQ(int(request.source_state()), 0);
        EXPECT_FALSE(request.reading_started());
    }
    // The later review of 7 has a failed job; had it won, the row would read "analysis failed"
    // instead of "analyzed".
    EXPECT_EQ(page->reviews().value(7).id(), "rv-7-first");
    EXPECT_EQ(page->reviews().value(9).id(), "rv-9");
    EXPECT_FALSE(page->reviews().contains(0));
    // Number 8 exists on both providers, and the GitLab review must not mark the GitHub pull
    // request as reviewed.
    EXPECT_FALSE(page->reviews().contains(8));

    const QStringList labels = shownLabels(page.get());
    EXPECT_TRUE(labels.contains(QStringLiteral("@grace \u00B7 analyzed \u00B7 read 3 of 8 files")));
    EXPECT_TRUE(labels.contains(QStringLiteral("@ada \u00B7 not reviewed")));
    EXPECT_TRUE(labels.contains(QStringLiteral("@alan \u00B7 analyzing \u00B7 read 0 of 0 files")));
    EXPECT_TRUE(labels.contains(QStringLiteral("GitHub \u00B7 5 open"))) << "the server's count, not the list's";
    const QList<Chip *> chips = page->findChildren<Chip *>();
    // Of the three pull requests 8 alone is a draft, so there is a single chip.
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->shownText(), QStringLiteral("Draft"));
    // Rows 7 and 9 have a review and offer "Resume", also while the analysis of 9 is not done. Row
    // 8 keeps "Start Review…", which makes it the row that the click below reaches.
    EXPECT_EQ(shownButtons(page.get()).count(QStringLiteral("Resume")), 2);

    // "Start Review…" asks the window for the pull-request sheet with this repository and pull request.
    buttonNamed(page.get(), QStringLiteral("Start Review…"))->click();
    ASSERT_TRUE(app.reviewStore().pullRequestChoice().has_value());
    EXPECT_EQ(app.reviewStore().pullRequestChoice()->repository, (RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("r-1")}));
    EXPECT_EQ(app.reviewStore().pullRequestChoice()->pullRequest->number(), 8);

    // A failed walk keeps the reviews the page had.
    server.fail(Rpc::ReviewService::ListReviews, {QStringLiteral("internal"), QStringLiteral("Broken."), {}, 500});
    // The walk stops at its first failed request, so one more call is expected rather than two.
    const qsizetype before = callsTo(Rpc::ReviewService::ListReviews);
    page->findChild<QAbstractButton *>(QStringLiteral("repositoryRefresh"))->click();
    ASSERT_TRUE(eventually([&] { return callsTo(Rpc::ReviewService::ListReviews) == before + 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->reviews().size(), 2);
    // A failure of the reviews is not the page's error: the list of pull requests loaded, and it
    // stays on screen with the reviews known before.
    EXPECT_EQ(page->error(), std::nullopt);
}

// Two failures of the same kind, one with the user still on the pull requests and one after
// switching to the commits. The first takes over the page and asks for the link; the second must
// do neither.
TEST_F(RepositoryPageTest, AFailedLoadShowsItsTextAndPromptsForALinkUnlessTheUserSwitchedLists)
{
    world.connections = {connectionOf(v1::PROVIDER_GITHUB, "gh", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED)};
    // An empty list of commits gives the commit view an answer to show, so that "no commits" can
    // be told from an error.
    world.commits[FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("r-1"))] = {};
    server.fail(Rpc::ConnectionService::ListPullRequests,
                {QStringLiteral("permission_denied"), QStringLiteral("Link your GitHub account to read its pull requests."),
                 QStringLiteral("link_required"), 403});
    trackIn(v1::TRACKED_STATE_READABLE);
    openPage();
    ASSERT_TRUE(eventually([&] { return page->error().has_value(); }));
    EXPECT_EQ(page->content(), RepositoryView::Content::error);
    EXPECT_TRUE(shownLabels(page.get()).contains(QStringLiteral("Link your GitHub account to read its pull requests.")));
    // The failure names "link_required", and the page turns that into the same prompt as the
    // not-linked panel, although the tracked entry said the repository was readable.
    EXPECT_EQ(store.flow(), FlowStep{FlowSteps::LinkPrompt{v1::PROVIDER_GITHUB}});
    // Cleared so that the end of the test can show that the second failure asked for nothing.
    store.setFlow(std::nullopt);

    // The next load clears the error before it asks; switching to the commits while the pull requests
    // fail leaves no trace of that failure on the commit list.
    server.handleHttp(Rpc::ConnectionService::ListPullRequests, [this](const v1::ListPullRequestsRequest &) {
        // Switching inside the handler puts it after the request has gone out and before its
        // failure comes back, without relying on timing.
        page->setShowsCommits(true);
        return FakeConnectServer::errorResponse(
            {QStringLiteral("permission_denied"), QStringLiteral("Not now."), QStringLiteral("link_required"), 403});
    });
    page->findChild<QAbstractButton *>(QStringLiteral("repositoryRefresh"))->click();
    // Read straight after the click, before events run, so the old error must be gone as soon as
    // the new load starts.
    EXPECT_EQ(page->error(), std::nullopt);
    // The commits must have arrived before the checks, or the page would still be loading and
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return page->showsCommits() && store.pullRequestsStore().commits().contains(page->key()); }));
    const qsizetype failures = callsTo(Rpc::ConnectionService::ListPullRequests);
    // The first load and the one from the refresh button: the second failure did take place, so
    // its missing trace is not for want of a failure.
    ASSERT_EQ(failures, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->error(), std::nullopt);
    EXPECT_EQ(page->content(), RepositoryView::Content::noCommits);
    EXPECT_EQ(store.flow(), std::nullopt);
    EXPECT_TRUE(shownLabels(page.get()).contains(QStringLiteral("This repository has no commits.")));
}

// Follows a commit from its row to its sheet and back, then opens another whose commit is gone
// from the server by then. The rows come from the loaded list, while the sheet makes a request of
// its own for the changes.
TEST_F(RepositoryPageTest, AClickOnACommitOpensItsSheetWithTheChangedFiles)
{
    const QString key = FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("r-1"));
    v1::Commit commit;
    commit.set_sha("9b4e7d1c2a5f8e3b6d0c4a7f1e9b2d5c8a3f6e0b");
    commit.set_message("Log the payment provider's answer\n\nSo that support can tell a decline from a timeout.");
    commit.set_author("Grace Hopper");
    commit.set_url("https://github.com/acme/billing/commit/9b4e7d1");
    v1::Commit older;
    older.set_sha("5e0a3c8f1b7d4e2a9c6f0b3d8e1a4c7f2b5d9e6a");
    // The first line is blank and no author is set, so this row has to fall back to the short sha
    // for its title and show it alone below.
    older.set_message("  \nBump the toolchain");
    world.commits[key] = {commit, older};
    // The diff is filed under the full sha and changes one file, which gives the "1 file changed"
    // below.
    world.diffs.insert(QString::fromStdString(commit.sha()),
                       QStringLiteral("diff --git a/client.go b/client.go\n--- a/client.go\n+++ b/client.go\n"
                                      "@@ -1,2 +1,3 @@\n func Charge() {\n+\tlog.Info(\"answered\")\n }\n"));
    trackIn(v1::TRACKED_STATE_READABLE);
    openPage();
    settle();
    // The second segment of the picker is the commit list; its first visit loads the commits,
    // once.
    page->findChild<CapsuleSegments *>()->segments().at(1)->click();
    ASSERT_TRUE(eventually([&] { return page->content() == RepositoryView::Content::commits; }));
    EXPECT_EQ(callsTo(Rpc::ConnectionService::ListCommits), 1);
    QCoreApplication::processEvents();
    // Rows of an earlier build of the list go once the event loop lets them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    savePicture(page.get(), QStringLiteral("repository-page-commits"));

    const QList<CommitRow *> rows = page->findChildren<CommitRow *>();
    ASSERT_EQ(rows.size(), 2);
    // The pull requests and their reviews answering later leave the shown commits, and where they are scrolled to, alone.
    ASSERT_TRUE(runTask(store.pullRequestsStore().loadPullRequests(page->key())).has_value());
    runTask(page->loadReviews());
    QCoreApplication::processEvents();
    // The lists compare pointers, so equal lists mean the same row widgets. Rows built anew would
    // look alike but lose the scroll position and any press in progress.
    EXPECT_EQ(page->findChildren<CommitRow *>(), rows);
    ASSERT_TRUE(rows[0]->isVisible());
    // The title is the first line of the message, without the body below it. The subtitle joins
    // the author and the first seven characters of the sha.
    EXPECT_EQ(rows[0]->title(), QStringLiteral("Log the payment provider's answer"));
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Grace Hopper \u00B7 9b4e7d1"));
    // The first line holds only spaces, so the title becomes "Commit 5e0a3c8"; the second line,
    // "Bump the toolchain", is not used in its place.
    EXPECT_EQ(rows[1]->title(), QStringLiteral("Commit 5e0a3c8"));
    EXPECT_EQ(rows[1]->subtitle(), QStringLiteral("5e0a3c8"));

    // The whole row takes the click, also on its title.
    const QPoint onTitle = rows[0]->mapTo(page.get(), QPoint(8, 12));
    // Sent to the window, not to the row, so that Qt picks the widget under the pointer as it does
    // for a real click. A title label that kept the click to itself would fail here.
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {}, onTitle);
    ASSERT_NE(page->commitSheet(), nullptr);
    // The choice carries the repository's key and the full sha; the short form on the row is for
    // display.
    EXPECT_EQ(page->commitSheet()->choice(), (CommitChoice{{v1::PROVIDER_GITHUB, QStringLiteral("r-1")},
                                                            QString::fromStdString(commit.sha())}));
    ASSERT_TRUE(eventually([&] { return page->commitSheet()->showsResult(); }));
    QCoreApplication::processEvents();
    savePicture(page->commitSheet(), QStringLiteral("repository-page-commit-sheet"));
    ASSERT_EQ(page->commitSheet()->result()->files.size(), 1);
    EXPECT_TRUE(shownLabels(page->commitSheet()).contains(QStringLiteral("1 file changed")));

    // Closing the sheet ends the choice; the next click opens a fresh one, which asks the server again.
    page->commitSheet()->doneButton()->click();
    ASSERT_TRUE(eventually([&] { return page->commitSheet() == nullptr; }));
    // The server now knows only the newer commit, while the page still shows both rows from its
    // earlier load. Opening the older one therefore has to end in the sheet's own error text and
    // not in an empty result.
    world.commits[key] = {commit};
    QTest::mouseClick(page->findChildren<CommitRow *>().at(1)->parentWidget(), Qt::LeftButton);
    ASSERT_NE(page->commitSheet(), nullptr);
    ASSERT_TRUE(eventually([&] { return !page->commitSheet()->errorText().isEmpty(); }));
    EXPECT_EQ(page->commitSheet()->errorText(),
              QStringLiteral("This commit is no longer in the repository. Mirelo keeps no copy of the code."));
}

// Follows the whole way out: the panel's button opens the sheet, confirming it sends one request,
// and the page then shows its "no longer tracked" state without being opened again.
TEST_F(RepositoryPageTest, UntrackingFromTheNoAccessPanelLeavesTheRepositoryNoLongerTracked)
{
    // GitLab is used so that the sheet must speak of merge requests and of access at GitLab.
    world.repositories = {repositoryNamed(v1::PROVIDER_GITLAB, "r-1", "acme/billing")};
    trackIn(v1::TRACKED_STATE_NO_ACCESS);
    openPage({v1::PROVIDER_GITLAB, QStringLiteral("r-1")});
    buttonNamed(page.get(), QStringLiteral("Untrack…"))->click();
    UntrackSheet *sheet = page->untrackSheet();
    ASSERT_NE(sheet, nullptr);
    savePicture(sheet, QStringLiteral("repository-page-untrack-sheet"));
    const QStringList texts = shownLabels(sheet);
    // Each sentence has to be part of some label on the sheet; a label may hold more than the
    // sentence.
    for (const char *text :
         {"Stop tracking acme/billing?", "The repository leaves your sidebar, and its merge requests leave your review list",
          "Reviews you started stay under All Reviews, with your read marks",
          "Other members keep tracking it if they chose it",
          "Your access at GitLab does not change. You can track the repository again at any time."}) {
        EXPECT_TRUE(std::ranges::any_of(texts, [&](const QString &shown) { return shown.contains(QString::fromUtf8(text)); }))
            << text << " in " << texts.join(" | ").toStdString();
    }
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Untrack"));
    // The button that confirms carries the destructive style, not that of an ordinary default
    // button.
    EXPECT_EQ(sheet->confirmButton()->kind(), ButtonKind::destructive);

    sheet->confirmButton()->click();
    // The sheet stays until its work is done, so its end tells that the request has been answered.
    ASSERT_TRUE(eventually([&] { return page->untrackSheet() == nullptr; }));
    const QList<v1::SetTrackedRequest> asked = server.requestsTo(Rpc::ConnectionService::SetTracked);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].provider(), v1::PROVIDER_GITLAB);
    EXPECT_EQ(asked[0].repository_id(), "r-1");
    // False is also what an unset field reads as; the provider and id above show that the request
    // was filled in for this repository.
    EXPECT_FALSE(asked[0].tracked());
    EXPECT_EQ(page->content(), RepositoryView::Content::notTracked);
    EXPECT_TRUE(shownLabels(page.get()).contains(QStringLiteral("This repository is no longer tracked.")));
    // With the tracked entry gone the page has lost the repository's name and falls back to the
    // general title, as for a repository that was not tracked to begin with.
    EXPECT_EQ(page->pageHeading()->title(), (PageTitle{QStringLiteral("Repository"), QStringLiteral("GitLab")}));
}
