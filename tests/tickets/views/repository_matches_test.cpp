// The pull requests and branches of one tracked repository, their links and the review request.
#include "TicketPageFixture.h"

#include "support/Pictures.h"
#include "tickets/views/RepositoryMatches.h"
#include "ui/BoundedText.h"

#include <QAbstractButton>
#include <QLabel>

namespace v1 = mirelo::v1;

namespace {

// Builds a repository with one pull request and one branch, both with the given address. A view of
// it therefore has two links when the address is usable and none when it is not. The pointers from
// the add calls belong to the match, so nothing has to be freed.
v1::TicketRepository matchOf(v1::Provider provider, const char *url)
{
    v1::TicketRepository match;
    match.mutable_repository()->set_provider(provider);
    match.mutable_repository()->set_id("r-7");
    match.mutable_repository()->set_full_name("acme/billing");
    v1::PullRequest *pullRequest = match.add_pull_requests();
    pullRequest->set_number(42);
    pullRequest->set_title("Accept cards from Brazil");
    pullRequest->set_author("ann");
    pullRequest->set_source_branch("feature/MIR-12");
    pullRequest->set_target_branch("main");
    pullRequest->set_url(url);
    v1::TicketBranch *branch = match.add_branches();
    branch->set_name("feature/MIR-12");
    branch->set_url(url);
    return match;
}

// Collects the text of each label below the view, whether it is visible or not, so the view need
// not be shown first. It is the text as the label holds it, which is why headings are looked up in
// capitals.
QStringList texts(const QWidget *view)
{
    QStringList found;
    for (const QLabel *label : view->findChildren<QLabel *>())
        found.append(label->text());
    return found;
}

// Finds the links by their object name, so other buttons, such as the one that starts a review,
// are not counted.
QStringList linkTexts(const QWidget *view)
{
    QStringList found;
    for (const QAbstractButton *link : view->findChildren<QAbstractButton *>(QStringLiteral("openLink")))
        found.append(link->text());
    return found;
}

} // namespace

class RepositoryMatchesTest : public TicketPageFixture
{
};

TEST_F(RepositoryMatchesTest, HeadingsAndLinksNameTheProvider)
{
    struct Case {
        const char *name;
        v1::Provider provider;
        QString heading;
        QString link;
    };
    // Only GitLab speaks of merge requests. The last case casts a number that the enum does not
    // list, as a newer server could send one: the view falls back to "pull requests" and the plain
    // word "Provider".
    const Case cases[] = {
        {"GitHub", v1::PROVIDER_GITHUB, QStringLiteral("Open pull requests"), QStringLiteral("Open at GitHub")},
        {"GitLab", v1::PROVIDER_GITLAB, QStringLiteral("Open merge requests"), QStringLiteral("Open at GitLab")},
        {"Bitbucket", v1::PROVIDER_BITBUCKET, QStringLiteral("Open pull requests"), QStringLiteral("Open at Bitbucket")},
        {"unlisted", v1::Provider(57), QStringLiteral("Open pull requests"), QStringLiteral("Open at Provider")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The address is the same in every case and its host names no provider, so the words can
        // come only from the provider field.
        RepositoryMatches view(app, matchOf(c.provider, "https://code.example.com/acme/billing/42"));
        const QStringList shown = texts(&view);
        EXPECT_TRUE(shown.contains(c.heading.toUpper())) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("#42 \u00B7 feature/MIR-12 \u2192 main \u00B7 ann")));
        // The same text twice: one link for the pull request and one for the branch.
        EXPECT_EQ(linkTexts(&view), (QStringList{c.link, c.link}));
    }
}

TEST_F(RepositoryMatchesTest, OnlyAWebAddressWithAHostBecomesALink)
{
    for (const char *url : {"", "file:///etc/passwd", "javascript:alert(1)", "https://", "not a url"}) {
        SCOPED_TRACE(url);
        RepositoryMatches view(app, matchOf(v1::PROVIDER_GITHUB, url));
        EXPECT_TRUE(linkTexts(&view).isEmpty());
        // The branch's name still shows, so the missing links are not the result of an empty view.
        EXPECT_TRUE(texts(&view).contains(QStringLiteral("feature/MIR-12")));
    }
}

TEST_F(RepositoryMatchesTest, StartReviewAsksForANewReviewOfThatPullRequestEachTime)
{
    RepositoryMatches view(app, matchOf(v1::PROVIDER_GITHUB, "https://github.com/acme/billing/pull/42"));
    view.resize(640, 400);
    savePicture(&view, QStringLiteral("ticket-repository-matches"));
    auto *start = view.findChild<QAbstractButton *>(QStringLiteral("startReview"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), QStringLiteral("Start Review\u2026"));
    start->click();
    ASSERT_TRUE(app.reviewStore().pullRequestChoice());
    // The request names the repository by provider and id, not by its full name.
    EXPECT_EQ(app.reviewStore().pullRequestChoice()->repository, (RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("r-7")}));
    EXPECT_EQ(app.reviewStore().pullRequestChoice()->pullRequest->number(), 42);
    // The id is copied before the second click, since that click replaces the choice. The pull
    // request is the same both times; the new id is what lets a listener see a second request.
    const QUuid first = app.reviewStore().pullRequestChoice()->id;
    start->click();
    EXPECT_NE(app.reviewStore().pullRequestChoice()->id, first);
}

TEST_F(RepositoryMatchesTest, AMatchWithOnlyBranchesShowsNoPullRequestHeading)
{
    // Clearing the pull requests leaves the one branch, so its heading shows and the other heading
    // goes together with its list.
    v1::TicketRepository match = matchOf(v1::PROVIDER_GITHUB, "https://github.com/acme/billing");
    match.clear_pull_requests();
    RepositoryMatches view(app, match);
    const QStringList shown = texts(&view);
    EXPECT_TRUE(shown.contains(QStringLiteral("BRANCHES")));
    EXPECT_FALSE(shown.contains(QStringLiteral("OPEN PULL REQUESTS")));
}

// A code host's title and branch names may be of any size: the card lays out their first lines.
TEST_F(RepositoryMatchesTest, AHugeTitleAndBranchShowTheirFirstLinesWithTheirSize)
{
    v1::TicketRepository match = matchOf(v1::PROVIDER_GITHUB, "https://github.com/acme/billing/42");
    // The phrase has 25 characters with its closing space, so 100000 copies make 2.5 million
    // bytes, shown as 2.5 MB.
    const QString title = QStringLiteral("Accept cards from Brazil ").repeated(100000);
    match.mutable_pull_requests(0)->set_title(title.toStdString());
    match.mutable_pull_requests(0)->set_source_branch(std::string(3'000'000, 'b'));
    RepositoryMatches view(app, match);
    view.resize(700, 500);
    view.show();

    const auto *shownTitle = view.findChild<BoundedText *>(QStringLiteral("pullRequestTitle"));
    ASSERT_NE(shownTitle, nullptr);
    EXPECT_EQ(shownTitle->label()->text(), title.first(4000) + u'\u2026');
    EXPECT_EQ(shownTitle->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.5 MB in 1 line"));
    const auto *line = view.findChild<BoundedText *>(QStringLiteral("pullRequestLine"));
    ASSERT_NE(line, nullptr);
    // The limit applies to the whole composed line and not to the branch alone: "#42 · " takes 6
    // characters, which leaves 3994 of the branch before the cut at 4000. The target branch and
    // the author fall behind the cut.
    EXPECT_EQ(line->label()->text(), QStringLiteral("#42 \u00B7 ") + QString(3994, u'b') + u'\u2026');
    // 4001 is the 4000 characters kept plus the ellipsis. Checking every label also catches a long
    // text that is laid out somewhere else in the view.
    for (const QLabel *label : view.findChildren<QLabel *>())
        EXPECT_LE(label->text().size(), 4001);
}
