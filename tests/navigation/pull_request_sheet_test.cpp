/*
 * Drives the pull request sheet against a scripted server and checks what it shows, which requests
 * it sends and what state it leaves behind. The fixture sets default answers for the tracked
 * repositories, the list and the preview. A test usually calls refresh() to bring the repositories
 * into the store, then open() to build the sheet, and waits for rows or a preview because those
 * answers arrive later. A test that needs another answer sets it before the step that sends the
 * request. Results are read from the visible widgets, the sheet's getters, the shared navigation
 * state and the list of opened review ids.
 */
#include "connections/ConnectionsFixture.h"

#include "api/schema/MessageValues.h"
#include "navigation/PullRequestSheet.h"
#include "shell/AppNavigation.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/ConfirmSheet.h"
#include "ui/Sheet.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListPullRequests;
using Rpc::ConnectionService::ListTracked;
using Rpc::ReviewService::CreateReviewFromPullRequest;
using Rpc::ReviewService::PreviewPullRequestReview;

namespace {

// The state decides whether the sheet offers the repository: of the fixture's three entries, the
// two READABLE ones reach the picker.
v1::TrackedRepository trackedRepository(v1::Provider provider, const char *id, const char *fullName, v1::TrackedState state)
{
    v1::TrackedRepository tracked;
    tracked.set_state(state);
    tracked.mutable_repository()->set_provider(provider);
    tracked.mutable_repository()->set_id(id);
    tracked.mutable_repository()->set_full_name(fullName);
    return tracked;
}

// Branches and author are fixed, so every row built here reads "feature → main · ada" unless a
// test overwrites a field afterwards.
v1::PullRequest sheetPullRequest(v1::Provider provider, const char *repository, qint64 number, const char *title,
                                 bool draft = false)
{
    v1::PullRequest pullRequest;
    pullRequest.set_provider(provider);
    pullRequest.set_repository_id(repository);
    pullRequest.set_number(number);
    pullRequest.set_title(title);
    pullRequest.set_source_branch("feature");
    pullRequest.set_target_branch("main");
    pullRequest.set_author("ada");
    pullRequest.set_draft(draft);
    return pullRequest;
}

// One file carries no reason and counts as sent, the other is marked binary and counts as not
// sent, so both sections of the preview have exactly one entry. A non-empty existingReview makes
// the sheet offer Open Review in place of Start Review.
v1::PreviewPullRequestReviewResponse previewOf(const char *headSHA, const char *existingReview = "")
{
    v1::PreviewPullRequestReviewResponse preview;
    preview.set_title("Fix the <b>login</b>");
    preview.set_repository("acme/web");
    preview.set_head_ref("feature");
    preview.set_base_ref("main");
    preview.set_base_sha("0123456789abcdef");
    preview.set_head_sha(headSHA);
    preview.set_total_bytes(2048);
    preview.set_existing_review_id(existingReview);
    v1::PreviewFile *sent = preview.add_files();
    sent->set_path("src/login.cpp");
    sent->set_language("C++");
    sent->set_size_bytes(1500);
    v1::PreviewFile *binary = preview.add_files();
    binary->set_path("logo.png");
    binary->set_not_analyzed(v1::NOT_ANALYZED_REASON_BINARY);
    return preview;
}

class PullRequestSheetTest : public ConnectionsFixture
{
protected:
    PullRequestSheetTest()
    {
        // The unreadable repository comes first, so a sheet that took the first entry without
        // filtering would choose "hidden" rather than "web".
        v1::ListTrackedResponse tracked;
        *tracked.add_repositories() = trackedRepository(v1::PROVIDER_GITHUB, "hidden", "acme/hidden", v1::TRACKED_STATE_NO_ACCESS);
        *tracked.add_repositories() = trackedRepository(v1::PROVIDER_GITHUB, "web", "acme/web", v1::TRACKED_STATE_READABLE);
        *tracked.add_repositories() = trackedRepository(v1::PROVIDER_GITLAB, "api", "acme/api", v1::TRACKED_STATE_READABLE);
        server.respond(ListTracked, tracked);
        // The numbers and titles serve the filter "12": 12 and 120 begin with it, 312 matches only
        // through its title, and 7 matches in neither way, which leaves three rows of four.
        v1::ListPullRequestsResponse pullRequests;
        *pullRequests.add_pull_requests() = sheetPullRequest(v1::PROVIDER_GITHUB, "web", 12, "Fix the <b>login</b>", true);
        *pullRequests.add_pull_requests() = sheetPullRequest(v1::PROVIDER_GITHUB, "web", 120, "Faster start");
        *pullRequests.add_pull_requests() = sheetPullRequest(v1::PROVIDER_GITHUB, "web", 312, "Issue 12 follow-up");
        *pullRequests.add_pull_requests() = sheetPullRequest(v1::PROVIDER_GITHUB, "web", 7, "Docs");
        server.respond(ListPullRequests, pullRequests);
        server.respond(PreviewPullRequestReview, previewOf("abcdef0123456789"));
    }

    // Puts the choice into the navigation state before building the sheet with the same choice, so
    // a test can see that closing the sheet clears it. The choice is moved only in the last
    // argument, after navigation has been given its value.
    void open(PullRequestChoice choice = {})
    {
        navigation.setPullRequestChoice(choice);
        sheet = std::make_unique<PullRequestSheet>(
            navigation, &store,
            [opened = opened](QString id) -> QCoro::Task<> {
                // Nothing suspends before this line and a QCoro task starts running when it is
                // called, so the id is recorded by the time the callback returns. The captured
                // shared pointer keeps the list alive for as long as the callback exists.
                opened->append(id);
                co_return;
            },
            std::move(choice));
        sheet->show();
    }

    // Collects the full text of each label that is not hidden within the sheet, plain labels first
    // and elided ones after them, so the order is not that on screen. Callers use contains(),
    // which compares whole entries: a part of a label's text does not match.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const QLabel *label : sheet->findChildren<QLabel *>()) {
            if (label->isVisibleTo(sheet.get()))
                texts.append(label->text());
        }
        for (const ElidedLabel *line : sheet->findChildren<ElidedLabel *>()) {
            if (line->isVisibleTo(sheet.get()))
                texts.append(line->text());
        }
        return texts;
    }

    // Leaves out rows that exist but are hidden, so the count is what the filter lets through.
    // Callers take first() from the result, which needs a non-empty list; they assert
    // waitForRows() beforehand.
    QList<QAbstractButton *> rows() const
    {
        QList<QAbstractButton *> shown;
        for (QAbstractButton *row : sheet->findChildren<QAbstractButton *>(QStringLiteral("pullRequestRow"))) {
            if (row->isVisibleTo(sheet.get()))
                shown.append(row);
        }
        return shown;
    }

    // Matches the exact text and returns null both for a missing button and for a hidden one,
    // which lets tests use a null result to show that an action is not offered.
    QAbstractButton *button(const QString &text) const
    {
        for (QAbstractButton *candidate : sheet->findChildren<QAbstractButton *>()) {
            if (candidate->isVisibleTo(sheet.get()) && candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // Waits for exactly this count, not for at least this many.
    bool waitForRows(int count) const
    {
        return eventually([&] { return rows().size() == count; });
    }

    // Looks at every spinner in the sheet, so a false result covers the list and the preview
    // alike.
    bool spinnerShown() const
    {
        const QList<BusySpinner *> spinners = sheet->findChildren<BusySpinner *>();
        return std::ranges::any_of(spinners, [this](const BusySpinner *spinner) { return spinner->isVisibleTo(sheet.get()); });
    }

    bool waitForPreview() const
    {
        return eventually([&] { return sheet->preview().has_value(); });
    }

    // Declared before the sheet and therefore destroyed after it: the sheet works on this object
    // itself, as its clearing of the choice shows.
    NavigationState navigation;
    std::shared_ptr<QStringList> opened = std::make_shared<QStringList>();
    std::unique_ptr<PullRequestSheet> sheet;
};

TEST_F(PullRequestSheetTest, OffersOnlyReadableRepositoriesAndListsTheFirstOnesPullRequests)
{
    refresh();
    open();

    // No wait is needed here, as refresh() has already filled the store when the sheet is built.
    EXPECT_EQ(sheet->repository(), (RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("web")}));
    const auto *picker = sheet->findChild<QComboBox *>(QStringLiteral("repositoryPicker"));
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("acme/web · GitHub"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("acme/api · GitLab"));
    ASSERT_TRUE(waitForRows(4));
    // The tags stay in the text as they arrived, neither stripped nor escaped.
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Fix the <b>login</b>")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("feature → main · ada")));
    EXPECT_EQ(sheet->findChildren<Chip *>().size(), 1) << "the draft is marked";
    savePicture(sheet.get(), QStringLiteral("connections-pull-request-list"));

    // Numbers that begin with the digits, and titles that hold them.
    sheet->findChild<QLineEdit *>()->setText(QStringLiteral("12"));
    // The filter works on rows that are already loaded, so the new count holds at once, without
    // waiting for an answer.
    EXPECT_EQ(rows().size(), 3);
    sheet->findChild<QLineEdit *>()->setText(QStringLiteral("nothing like it"));
    EXPECT_EQ(rows().size(), 0);
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("No open pull requests match the filter.")));

    // Another repository keeps the filter; the first time it has no list yet.
    server.respond(ListPullRequests, {});
    // Selecting sends the list request, so the empty answer had to be set first. The expected text
    // proves that the filter survived the switch: without a filter it would be "No open merge
    // requests."
    sheet->selectRepository(RepoKey{v1::PROVIDER_GITLAB, QStringLiteral("api")});
    ASSERT_TRUE(eventually([&] {
        return shownTexts().contains(QStringLiteral("No open merge requests match the filter."));
    }));
    EXPECT_EQ(server.requestsTo(ListPullRequests).last().repository_id(), "api");
}

TEST_F(PullRequestSheetTest, WithoutAReadableRepositoryItWaitsForOneToBeTracked)
{
    const v1::ListTrackedResponse tracked = [] {
        v1::ListTrackedResponse response;
        *response.add_repositories() = trackedRepository(v1::PROVIDER_GITHUB, "web", "acme/web", v1::TRACKED_STATE_NOT_LINKED);
        return response;
    }();
    server.respond(ListTracked, tracked);
    refresh();
    open();
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("No tracked repository")));
    EXPECT_EQ(sheet->repository(), std::nullopt);
    savePicture(sheet.get(), QStringLiteral("connections-pull-request-none"));

    v1::ListTrackedResponse readable;
    *readable.add_repositories() = trackedRepository(v1::PROVIDER_GITHUB, "web", "acme/web", v1::TRACKED_STATE_READABLE);
    server.respond(ListTracked, readable);
    // The sheet is already open during this second refresh. It has to notice the change in the
    // store, choose the repository and load its list without being told to.
    refresh();

    EXPECT_EQ(sheet->repository(), (RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("web")}));
    EXPECT_TRUE(waitForRows(4));
}

TEST_F(PullRequestSheetTest, StartingSendsThePreviewedHeadThenClosesAndOpensTheReview)
{
    refresh();
    open();
    ASSERT_TRUE(waitForRows(4));
    // The first row is number 12, the number that the create request must carry below.
    rows().first()->click();
    EXPECT_NE(button(QStringLiteral("Back")), nullptr);
    ASSERT_TRUE(waitForPreview());
    const QStringList texts = shownTexts();
    // The base comes before the head and each is cut to seven characters: 0123456789abcdef becomes
    // 0123456 and abcdef0123456789 becomes abcdef0.
    EXPECT_TRUE(texts.contains(QStringLiteral("acme/web · feature → main · 0123456…abcdef0")));
    // The section headings are shown in capitals, so the expected text is raised the same way
    // before comparing.
    EXPECT_TRUE(texts.contains(QStringLiteral("Mirelo reads 1 changed file from GitHub").toUpper()));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 not sent, and fully visible").toUpper()));
    EXPECT_TRUE(texts.contains(QStringLiteral("Binary file")));
    savePicture(sheet.get(), QStringLiteral("connections-pull-request-preview"));

    v1::CreateReviewFromPullRequestResponse created;
    created.set_review_id("review-5");
    server.respond(CreateReviewFromPullRequest, created);
    ASSERT_NE(button(QStringLiteral("Start Review")), nullptr);
    runTask(sheet->start());

    // The request names the head the user has seen, which lets the server refuse if the branch has
    // moved since. value(0) yields a default request if none was sent, so the check then fails
    // instead of reading past the end.
    EXPECT_EQ(server.requestsTo(CreateReviewFromPullRequest).value(0).expected_head_sha(), "abcdef0123456789");
    EXPECT_EQ(server.requestsTo(CreateReviewFromPullRequest).value(0).number(), 12);
    EXPECT_EQ(*opened, QStringList{QStringLiteral("review-5")});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(navigation.pullRequestChoice(), std::nullopt);
}

// A code host's title and branch names may be of any size: a row measures only what one line
// shows, and the preview lays out their first lines.
TEST_F(PullRequestSheetTest, AHugeTitleAndBranchAreLaidOutOnlyInWhatShows)
{
    // 14 characters repeated 200000 times make 2,800,000 bytes without a line break, which is the
    // "2.8 MB in 1 line" expected below.
    const QString title = QStringLiteral("Fix the login ").repeated(200000);
    const std::string branch(3'000'000, 'b');
    v1::ListPullRequestsResponse pullRequests;
    *pullRequests.add_pull_requests() = sheetPullRequest(v1::PROVIDER_GITHUB, "web", 12, title.toUtf8().constData());
    pullRequests.mutable_pull_requests(0)->set_source_branch(branch);
    server.respond(ListPullRequests, pullRequests);
    v1::PreviewPullRequestReviewResponse preview = previewOf("abcdef0123456789");
    preview.set_title(title.toStdString());
    preview.set_head_ref(branch);
    server.respond(PreviewPullRequestReview, preview);
    refresh();
    open();
    ASSERT_TRUE(waitForRows(1));
    for (const char *name : {"pullRequestTitle", "pullRequestBranches"}) {
        const auto *line = sheet->findChild<ElidedLabel *>(QString::fromLatin1(name));
        ASSERT_NE(line, nullptr) << name;
        // The bound applies to the text handed to measuring, not to the text the label holds,
        // which runs to millions of characters.
        EXPECT_LE(line->measuredText().size(), 2001) << name;
    }

    rows().first()->click();
    ASSERT_TRUE(waitForPreview());
    const auto *shownTitle = sheet->findChild<BoundedText *>(QStringLiteral("previewTitle"));
    ASSERT_NE(shownTitle, nullptr);
    // The preview keeps the first 4000 characters and adds an ellipsis for the rest.
    EXPECT_EQ(shownTitle->label()->text(), title.first(4000) + u'\u2026');
    EXPECT_EQ(shownTitle->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.8 MB in 1 line"));
    const auto *headline = sheet->findChild<BoundedText *>(QStringLiteral("previewHeadline"));
    ASSERT_NE(headline, nullptr);
    // The same limit of 4000 covers the whole headline: "acme/web · " takes 11 characters, which
    // leaves 3989 for the branch. The target branch and both heads fall beyond the cut.
    EXPECT_EQ(headline->label()->text(), QStringLiteral("acme/web \u00B7 ") + QString(3989, u'b') + u'\u2026');
}

TEST_F(PullRequestSheetTest, AMovedHeadShowsTheNewHeadToStartAgain)
{
    const v1::PullRequest mergeRequest = sheetPullRequest(v1::PROVIDER_GITLAB, "api", 3, "Rate limits");
    PullRequestChoice choice;
    choice.repository = RepoKey{v1::PROVIDER_GITLAB, QStringLiteral("api")};
    choice.pullRequest = mergeRequest;
    // The choice already names a pull request, so the sheet goes straight to its preview. It never
    // asks for a list and has none to go back to, hence no Back button and no list request, and
    // refresh() is not needed.
    open(choice);
    ASSERT_TRUE(waitForPreview());
    EXPECT_EQ(button(QStringLiteral("Back")), nullptr);
    EXPECT_EQ(callsTo(ListPullRequests), 0);

    server.fail(CreateReviewFromPullRequest, {QStringLiteral("failed_precondition"), QStringLiteral("The head moved."),
                                              QStringLiteral("head_moved"), 400});
    // Must be set before start(), because the sheet fetches the preview again within that call
    // once the server answers head_moved.
    server.respond(PreviewPullRequestReview, previewOf("fedcba9876543210"));
    runTask(sheet->start());

    // A moved head is reported as a note and not as an error, since the sheet has recovered and
    // only needs the user to look again.
    EXPECT_EQ(sheet->note(), QStringLiteral("The merge request has new commits. Mirelo shows the new head; check it, "
                                            "then start the review."));
    EXPECT_EQ(sheet->error(), std::nullopt);
    ASSERT_TRUE(sheet->preview());
    EXPECT_EQ(sheet->preview()->head_sha(), "fedcba9876543210");
    EXPECT_FALSE(sheet->busy());
    // Lets pending events run so that the picture shows the updated sheet.
    QCoreApplication::processEvents();
    savePicture(sheet.get(), QStringLiteral("connections-pull-request-head-moved"));

    server.fail(CreateReviewFromPullRequest, {QStringLiteral("internal"), QStringLiteral("The server failed."), {}, 500});
    runTask(sheet->start());
    // value(1) is the second attempt. It must carry the new head; sending the first one again
    // would be refused for the same reason.
    EXPECT_EQ(server.requestsTo(CreateReviewFromPullRequest).value(1).expected_head_sha(), "fedcba9876543210");
    EXPECT_EQ(sheet->error(), QStringLiteral("The server failed."));
    // Any other failure keeps the preview and an enabled button, so the user can try again without
    // choosing the pull request anew.
    EXPECT_TRUE(sheet->preview());
    EXPECT_TRUE(button(QStringLiteral("Start Review"))->isEnabled());
    EXPECT_TRUE(opened->isEmpty());
}

TEST_F(PullRequestSheetTest, AnExistingReviewOfTheHeadIsOpenedInsteadOfStarted)
{
    server.respond(PreviewPullRequestReview, previewOf("abcdef0123456789", "review-1"));
    PullRequestChoice choice;
    // The repository is left unset here; the pull request alone is enough to reach the preview.
    choice.pullRequest = sheetPullRequest(v1::PROVIDER_GITHUB, "web", 12, "Fix the login");
    open(choice);
    ASSERT_TRUE(waitForPreview());
    EXPECT_EQ(button(QStringLiteral("Start Review")), nullptr);
    ASSERT_NE(button(QStringLiteral("Open Review")), nullptr);
    EXPECT_NE(sheet->findChild<QWidget *>(QStringLiteral("existingReviewNote")), nullptr);

    button(QStringLiteral("Open Review"))->click();

    // The click needs no request to the server, so the result can be checked without waiting.
    EXPECT_EQ(*opened, QStringList{QStringLiteral("review-1")});
    EXPECT_EQ(callsTo(CreateReviewFromPullRequest), 0);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(PullRequestSheetTest, AnswersForAPullRequestNoLongerChosenAreDroppedAndFailuresShowInTheFooter)
{
    refresh();
    open();
    ASSERT_TRUE(waitForRows(4));
    // The task is held rather than run to its end: its request is under way while back() withdraws
    // the choice, and only then is the answer let in.
    QCoro::Task<> late = sheet->choose(sheetPullRequest(v1::PROVIDER_GITHUB, "web", 12, "Fix"));
    sheet->back();
    runTask(std::move(late));
    EXPECT_EQ(sheet->chosen(), std::nullopt);
    EXPECT_EQ(sheet->preview(), std::nullopt);

    server.fail(PreviewPullRequestReview, {QStringLiteral("unavailable"), QStringLiteral("GitHub is down."), {}, 503});
    runTask(sheet->choose(sheetPullRequest(v1::PROVIDER_GITHUB, "web", 7, "Docs")));
    EXPECT_EQ(sheet->error(), QStringLiteral("GitHub is down."));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("GitHub is down.")));
    EXPECT_EQ(sheet->preview(), std::nullopt);

    // Set before back(), since going back loads the list again. That also explains the two checks
    // that follow: the old error goes at once, and the new one appears when the load fails.
    server.fail(ListPullRequests, {QStringLiteral("unavailable"), QStringLiteral("GitHub is down again."), {}, 503});
    sheet->back();
    EXPECT_EQ(sheet->error(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return sheet->error().has_value(); }));
    EXPECT_EQ(sheet->error(), QStringLiteral("GitHub is down again."));
    EXPECT_EQ(rows().size(), 4) << "the cached list stays";
}

// Progress shows while a list or a preview is on its way, and never beside the failure that ended it.
TEST_F(PullRequestSheetTest, AFailedLoadLeavesItsReasonWithoutAStillWorkingSign)
{
    refresh();
    open();
    ASSERT_TRUE(waitForRows(4));
    server.fail(PreviewPullRequestReview, {QStringLiteral("unavailable"), QStringLiteral("GitHub is down."), {}, 503});
    // Holding the task leaves the sheet between request and answer, the only time at which the
    // spinner should show.
    QCoro::Task<> previewing = sheet->choose(sheetPullRequest(v1::PROVIDER_GITHUB, "web", 7, "Docs"));
    EXPECT_TRUE(spinnerShown()) << "while the preview loads";
    runTask(std::move(previewing));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("GitHub is down.")));
    EXPECT_FALSE(spinnerShown()) << "beside the preview's failure";

    // A repository whose list never came has nothing to wait for once its load failed.
    server.fail(ListPullRequests, {QStringLiteral("unavailable"), QStringLiteral("GitLab is down."), {}, 503});
    sheet->back();
    sheet->selectRepository(RepoKey{v1::PROVIDER_GITLAB, QStringLiteral("api")});
    EXPECT_TRUE(spinnerShown()) << "while the list loads";
    ASSERT_TRUE(eventually([&] { return sheet->error() == QStringLiteral("GitLab is down."); }));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("GitLab is down.")));
    EXPECT_FALSE(spinnerShown()) << "beside the list's failure";
}

} // namespace
