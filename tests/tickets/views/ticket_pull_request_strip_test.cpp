// The pull request strip: what each row shows of its pull request, when "Fix Failures" is offered,
// and the strip on a ticket page whose worktree's branch has a pull request on GitHub (a fake `gh`
// found by the login shell) or whose computer has no `gh`.
#include "TicketPageFixture.h"
#include "support/FakeClaude.h"
#include "support/ScratchDir.h"

#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "tickets/views/TicketPullRequestStrip.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPoint>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using StripCheck = TicketPullRequest::Check;
using CheckState = TicketPullRequest::Check::State;

// Derives the paths and names from one word: "billing" gives the repository "/src/billing", its
// worktree "/src/worktrees/billing-MIR-12" and the GitHub name "acme/billing". The state is given
// in GitHub's capitals, such as "OPEN", and a draft is an open pull request with the flag set.
TicketPullRequest stripPullRequest(const char *repository, int number, const char *state, QList<StripCheck> checks,
                              QList<TicketPullRequest::Thread> threads = {}, bool draft = false)
{
    TicketPullRequest pull;
    pull.worktree = {QStringLiteral("/src/") + QString::fromLatin1(repository),
                     QStringLiteral("/src/worktrees/") + QString::fromLatin1(repository) + QStringLiteral("-MIR-12")};
    pull.repository = {QStringLiteral("github.com"), QStringLiteral("acme/") + QString::fromLatin1(repository)};
    pull.number = number;
    pull.url = QUrl(QStringLiteral("https://github.com/acme/%1/pull/%2").arg(QString::fromLatin1(repository)).arg(number));
    pull.state = QString::fromLatin1(state);
    pull.isDraft = draft;
    pull.base = QStringLiteral("main");
    pull.head = QStringLiteral("abc");
    pull.checks = std::move(checks);
    pull.threads = std::move(threads);
    return pull;
}

StripCheck stripCheck(const char *name, CheckState state)
{
    return StripCheck{QString::fromLatin1(name), state, std::nullopt, std::nullopt};
}

// Gathers the texts of the labels first and of the chips after them, which is not their order on
// screen, so callers look for a text or count it and never rely on its place. isVisibleTo also
// works for a strip that was never shown, because it asks whether a child would be visible if the
// strip were.
QStringList stripTexts(const QWidget *view)
{
    QStringList texts;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (label->isVisibleTo(view))
            texts.append(label->text());
    }
    for (const Chip *chip : view->findChildren<Chip *>()) {
        if (chip->isVisibleTo(view))
            texts.append(chip->shownText());
    }
    return texts;
}

} // namespace

TEST(TicketPullRequestStripTest, ShowsEachPullRequestsStateChecksAndThreads)
{
    // One thread has no line and carries a true flag, yet it is counted among the "3 open
    // threads". Its line in the tooltip is the bare path, without a colon and number.
    const QList<TicketPullRequest::Thread> threads{{QStringLiteral("src/pay.cpp"), 12, false, {}},
                                                   {QStringLiteral("README.md"), std::nullopt, true, {}},
                                                   {QStringLiteral("src/a.cpp"), 3, false, {}}};
    // Two failed checks, one pending and one skipped give "2 failed" and "1 running". The skipped
    // one is not counted anywhere.
    const TicketPullRequest open = stripPullRequest("billing", 42, "OPEN",
                                               {stripCheck("build", CheckState::failed), stripCheck("lint", CheckState::failed),
                                                stripCheck("e2e", CheckState::pending), stripCheck("deploy", CheckState::skipped)},
                                               threads);
    const TicketPullRequest merged = stripPullRequest("web", 7, "MERGED", {stripCheck("build", CheckState::passed)},
                                                 {{QStringLiteral("a"), std::nullopt, false, {}}});
    // Has a check, but only a skipped one, so its row shows neither a count nor "No checks". That
    // text is left to the closed one below, which has no checks at all.
    const TicketPullRequest draft = stripPullRequest("docs", 3, "OPEN", {stripCheck("deploy", CheckState::skipped)}, {}, true);
    const TicketPullRequest closed = stripPullRequest("api", 9, "CLOSED", {});

    TicketPullRequestStrip strip;
    strip.setPullRequests({open, merged, draft, closed});
    strip.resize(880, strip.sizeHint().height());
    strip.show();

    const QStringList texts = stripTexts(&strip);
    for (const char *want : {"PULL REQUESTS", "billing #42", "into main", "web #7", "Merged", "docs #3", "Draft", "api #9",
                             "Closed", "No checks", "2 failed", "1 running", "1 passed", "3 open threads", "1 open thread"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(want))) << want;
    EXPECT_EQ(texts.count(QStringLiteral("No checks")), 1) << "all skipped shows nothing";
    // One chip each for the merged, the closed and the draft pull request makes three; a fourth
    // would have to belong to the open one.
    EXPECT_EQ(texts.count(QStringLiteral("Merged")) + texts.count(QStringLiteral("Closed")) + texts.count(QStringLiteral("Draft")), 3)
        << "an open pull request that is no draft has no chip";

    const QList<QWidget *> rows = strip.findChildren<QWidget *>(QStringLiteral("pullRequestRow"));
    ASSERT_EQ(rows.size(), 4);
    // The tooltip names the failed checks one to a line, in the order in which they were given.
    EXPECT_EQ(rows.first()->findChild<QWidget *>(QStringLiteral("checks-failed"))->toolTip(), QStringLiteral("build\nlint"));
    // A count of zero has no widget at all, rather than a hidden or empty one.
    EXPECT_FALSE(rows.first()->findChild<QWidget *>(QStringLiteral("checks-passed")));
    EXPECT_EQ(rows.first()->findChild<QWidget *>(QStringLiteral("openThreads"))->toolTip(),
              QStringLiteral("src/pay.cpp:12\nREADME.md\nsrc/a.cpp:3"));

    StyledButton *fix = strip.fixButton();
    EXPECT_TRUE(fix->isVisibleTo(&strip));
    EXPECT_TRUE(fix->isEnabled());
    EXPECT_EQ(fix->toolTip(), TicketPullRequestStrip::fixHelp);
    // At this width none of the strip's texts may be cut short.
    EXPECT_EQ(cutTexts(&strip), QStringList());
    savePicture(&strip, QStringLiteral("ticket-pull-request-strip"));

    const QString reason = QStringLiteral("An agent session of MIR-12 is busy. Fix Failures waits until it ends.");
    // Blocking keeps the button in place and disables it, and the reason takes over the tooltip,
    // so the user can learn why it does not work.
    strip.setFixBlocked(reason);
    EXPECT_TRUE(fix->isVisibleTo(&strip));
    EXPECT_FALSE(fix->isEnabled());
    EXPECT_EQ(fix->toolTip(), reason);
}

// The offer needs an open pull request and something to fix, which is a failed check or an open
// thread. The merged one has both and is still refused, the second has only a thread and is
// accepted, and the third has just a running check and is refused.
TEST(TicketPullRequestStripTest, OffersTheFixOnlyForOpenPullRequestsWithFailures)
{
    struct Case {
        const char *name;
        TicketPullRequest pull;
        bool offered;
        // A single pull request gets the heading in the singular; the strip of four above has it
        // in the plural.
        const char *heading;
    };
    const Case cases[] = {
        {"a merged one with failures", stripPullRequest("web", 7, "MERGED", {stripCheck("build", CheckState::failed)}, {{"a", 1, false, {}}}),
         false, "PULL REQUEST"},
        {"an open one with a thread and passed checks", stripPullRequest("web", 7, "OPEN", {stripCheck("build", CheckState::passed)}, {{"a", 1, false, {}}}),
         true, "PULL REQUEST"},
        {"an open one that only runs", stripPullRequest("web", 7, "OPEN", {stripCheck("build", CheckState::pending)}), false, "PULL REQUEST"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TicketPullRequestStrip strip;
        strip.setPullRequests({c.pull});
        // The strip is never shown in this test, so isVisible would be false in each case;
        // isVisibleTo asks about the button's own state within the strip.
        EXPECT_EQ(strip.fixButton()->isVisibleTo(&strip), c.offered);
        EXPECT_TRUE(stripTexts(&strip).contains(QString::fromLatin1(c.heading)));
    }
}

// Works with a real clone and worktree on disk and with a `gh` script that each test writes for
// itself. Both have to be in place before the TicketView is made, since the view starts looking on
// its own.
class TicketPullRequestsPageTest : public TicketPageFixture
{
protected:
    // A clone with a worktree on the ticket's branch whose origin is on GitHub.
    void makeWorktree()
    {
        clone.write(QStringLiteral("README.md"), "hello\n");
        // The worktree's new branch starts from this commit, so it has to exist before
        // worktreeAdd.
        clone.commit(QStringLiteral("First"));
        clone.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                   QStringLiteral("git@github.com:acme/billing.git")});
        // The worktree lies outside the clone, in its own scratch folder, under a name that the
        // tests use again to find its files.
        clone.worktreeAdd(worktrees.path() + QStringLiteral("/billing-MIR-12"), QStringLiteral("feature/MIR-12"));
        // The page looks in the workspace's folders, as the user added them.
        app.folderStore().addFolders({LocalFolder::fromPath(clone.path())}, QStringLiteral("ws-1"));
    }

    // Where the login shell finds programs that agent installers put in the user's folder.
    void installGh(const QByteArray &script)
    {
        QDir().mkpath(QDir::homePath() + QStringLiteral("/.local/bin"));
        QFile gh(QDir::homePath() + QStringLiteral("/.local/bin/gh"));
        // An ASSERT in a helper leaves only the helper and not the test that called it; the test
        // is marked as failed but runs on.
        ASSERT_TRUE(gh.open(QIODevice::WriteOnly));
        // The interpreter line is added here, so callers pass only the body of the script.
        gh.write("#!/bin/sh\n" + script);
        gh.close();
        // Written and closed first, so the whole script is on disk, and then made executable,
        // without which the shell would not run it as a program.
        gh.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    GitRepoBuilder clone;
    ScratchDir worktrees;
};

// In a column narrower than a row, only the rows scroll sideways: the header and "Fix Failures" stay
// in sight wherever the rows are scrolled to.
TEST(TicketPullRequestStripTest, KeepsItsHeaderInSightWhileTheRowsScrollSideways)
{
    const QList<TicketPullRequest::Thread> threads{{QStringLiteral("src/pay.cpp"), 12, false, {}}};
    TicketPullRequestStrip strip;
    // A long name, a large number, the draft chip, three kinds of check and a thread together make
    // a row much wider than the strip will be.
    strip.setPullRequests({stripPullRequest("billing-service-with-a-long-name", 4242, "OPEN",
                                            {stripCheck("build", CheckState::failed), stripCheck("e2e", CheckState::pending),
                                             stripCheck("lint", CheckState::passed)},
                                            threads, true)});
    const QWidget *row = strip.findChild<QWidget *>(QStringLiteral("pullRequestRow"));
    ASSERT_NE(row, nullptr);
    const int narrow = row->minimumSizeHint().width() / 2;
    // Half of the row's smallest width must still be a width the strip accepts. If the strip's own
    // minimum followed its rows, it could not become narrower than they are and nothing would
    // scroll.
    ASSERT_GE(narrow, strip.minimumSizeHint().width()) << "the strip asks for the rows' width";
    strip.resize(narrow, strip.sizeHint().height());
    strip.show();
    QCoreApplication::processEvents();

    StyledButton *fix = strip.fixButton();
    QScrollBar *sideways = strip.rowsArea()->horizontalScrollBar();
    ASSERT_TRUE(sideways->isVisibleTo(&strip));
    // A visible scroll bar is not enough: there must be a distance to scroll, or both rounds of
    // the loop would test the same position.
    ASSERT_GT(sideways->maximum(), 0);
    for (const int at : {sideways->minimum(), sideways->maximum()}) {
        SCOPED_TRACE(at);
        sideways->setValue(at);
        QCoreApplication::processEvents();
        // The button's place is translated into the strip's coordinates, so one that had moved
        // along with the rows would fall outside the strip's rectangle at one of the ends.
        const QRect button(fix->mapTo(&strip, QPoint(0, 0)), fix->size());
        EXPECT_TRUE(strip.rect().contains(button)) << "Fix Failures at " << button.x() << " in a strip " << strip.width() << " wide";
        // Staying inside is not enough either: the button must not be squeezed below the width its
        // text asks for.
        EXPECT_GE(fix->width(), fix->sizeHint().width());
    }
    EXPECT_GE(strip.height(), strip.minimumSizeHint().height());
    savePicture(&strip, QStringLiteral("ticket-pull-request-strip-narrow"));
}

TEST_F(TicketPullRequestsPageTest, ShowsTheStripOfAWorktreesPullRequest)
{
    makeWorktree();
    // The script ignores its arguments and prints the same answer to each call. The quoted EOF
    // keeps the shell from expanding anything in the JSON.
    installGh(R"(cat <<'EOF'
{"data":{"repository":{"pullRequests":{"nodes":[{"number":42,"url":"https://github.com/acme/billing/pull/42","state":"OPEN",
"isDraft":false,"baseRefName":"main","headRefOid":"abc","commits":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":
{"nodes":[{"__typename":"CheckRun","name":"build","status":"COMPLETED","conclusion":"FAILURE",
"detailsUrl":"https://github.com/acme/billing/actions/runs/1/job/2","databaseId":2}]}}}}]},
"reviewThreads":{"nodes":[]}}]}}}}
EOF
)");
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1400, 800);
    view.show();
    TicketPullRequestsSection *section = view.pullRequests();
    // The strip appears only after the worktree has been found and `gh` has answered, both of
    // which go on while the event loop runs.
    ASSERT_TRUE(eventually([&] { return section->strip()->isVisibleTo(&view); }));
    const QStringList texts = stripTexts(section);
    // The row is named after the clone's folder and not after "billing", the name on GitHub, so
    // the expected text is taken from the clone's path.
    EXPECT_TRUE(texts.contains(QFileInfo(clone.path()).fileName() + QStringLiteral(" #42")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 failed")));
    EXPECT_FALSE(section->missingNote()->isVisibleTo(&view));
    EXPECT_TRUE(section->strip()->fixButton()->isVisibleTo(&view));
    savePicture(&view, QStringLiteral("ticket-page-pull-requests"));
}

TEST_F(TicketPullRequestsPageTest, SaysSoWhenGhIsMissing)
{
    makeWorktree();
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1400, 800);
    view.show();
    TicketPullRequestsSection *section = view.pullRequests();
    // No script is installed here, so the note takes the place of the strip. The two exclude each
    // other, as the checks in this test and the one before show from both sides.
    ASSERT_TRUE(eventually([&] { return section->missingNote()->isVisibleTo(&view); }));
    EXPECT_EQ(section->missingNote()->text(), TicketPullRequestsSection::missingText);
    EXPECT_FALSE(section->strip()->isVisibleTo(&view));
}

TEST_F(TicketPullRequestsPageTest, FixFailuresRunsFixInTheTicketsTabInItsWorktreesWithTheFailedLogs)
{
    makeWorktree();
    // The script tells two calls apart by their first argument: `api` gets the pull request with
    // its failed check, and `run` gets the log of that check. In the raw string the backslashes
    // reach the shell unchanged, and printf turns them into tabs and a line end.
    installGh(R"(case "$1" in
api) cat <<'EOF2'
{"data":{"repository":{"pullRequests":{"nodes":[{"number":42,"url":"https://github.com/acme/billing/pull/42","state":"OPEN",
"isDraft":false,"baseRefName":"main","headRefOid":"abc","commits":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":
{"nodes":[{"__typename":"CheckRun","name":"build","status":"COMPLETED","conclusion":"FAILURE",
"detailsUrl":"https://github.com/acme/billing/actions/runs/1/job/2","databaseId":2}]}}}}]},
"reviewThreads":{"nodes":[]}}]}}}}
EOF2
;;
run) printf 'build\tcompile\terror: missing semicolon\n' ;;
esac
)");
    // What the implementation left in the worktree: Fix has a change to work on.
    QFile changed(worktrees.path() + QStringLiteral("/billing-MIR-12/README.md"));
    // Appending to a committed file leaves an uncommitted change in the worktree.
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("more\n");
    changed.close();
    FakeClaude fake;
    // The agent has to be listed before discoverAgents runs, because that is when the list of
    // installed programs is taken up.
    installed = {{AgentKind::claude, fake.program({{"echo", true}})}};
    runTask(agents.discoverAgents());
    TicketSession *session = addTab(AgentKind::claude);
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1400, 800);
    view.show();
    TicketPullRequestsSection *section = view.pullRequests();
    ASSERT_TRUE(eventually([&] { return section->strip()->fixButton()->isVisibleTo(&view); }));
    ASSERT_TRUE(eventually([&] { return view.state().details().has_value(); }));
    // click() does nothing on a disabled button, so the test waits until the fix is allowed. If
    // that never happens, the tooltip in the failure message gives the reason for the block.
    ASSERT_TRUE(eventually([&] { return section->strip()->fixButton()->isEnabled(); }))
        << section->strip()->fixButton()->toolTip().toStdString();
    section->strip()->fixButton()->click();
    // The tab's agent, which had no folders to write in, starts again in the worktree and gets the
    // prompt with the failed check's log.
    const auto sent = [&] { return fake.input().join(); };
    // The prompt is sent only after the log has been fetched and the agent started again. A
    // failure prints the conversation's error, which tells a failed start from a prompt without
    // the log.
    ASSERT_TRUE(eventually([&] { return sent().contains("### Failed check: build"); }))
        << session->conversation().error().value_or(QString()).toStdString();
    // The raw string looks for a backslash followed by a "t" and not for a tab, since the input is
    // JSON, where the log's tab is written in escaped form.
    EXPECT_TRUE(sent().contains(R"(compile\terror: missing semicolon)")) << sent().toStdString();
    // The session's launch now holds the one worktree, which it did not have when the tab was
    // added.
    ASSERT_EQ(session->launch().worktrees.size(), 1);
    EXPECT_TRUE(session->launch().worktrees.first().endsWith("/billing-MIR-12"));
    EXPECT_TRUE(view.state().current().is<TicketSelection::Session>());
}

// A later push changes the pull request's head and checks while the strip shows it: the strip keeps
// room for its row, which it builds anew, rather than shrinking to its heading.
TEST_F(TicketPullRequestsPageTest, KeepsRoomForTheRowsWhenALaterReadingChangesThem)
{
    makeWorktree();
    // The answer lives in a file of its own, so a later reading can give something else while the
    // script stays as it is.
    const QString answer = QDir::homePath() + QStringLiteral("/pull-request.json");
    const auto writeAnswer = [&answer](const char *head, const char *conclusion, const char *threads) {
        QFile file(answer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The three values go in with a single arg() call, which replaces them in one pass, so a
        // percent sign within one value is not taken for a place to fill. An empty third value
        // leaves an empty list of threads.
        file.write(QStringLiteral(R"({"data":{"repository":{"pullRequests":{"nodes":[{"number":42,
"url":"https://github.com/acme/billing/pull/42","state":"OPEN","isDraft":false,"baseRefName":"main","headRefOid":"%1",
"commits":{"nodes":[{"commit":{"statusCheckRollup":{"contexts":{"nodes":[{"__typename":"CheckRun","name":"test",
"status":"COMPLETED","conclusion":"%2","detailsUrl":"https://github.com/acme/billing/actions/runs/1/job/2",
"databaseId":2}]}}}}]},"reviewThreads":{"nodes":[%3]}}]}}}})")
                       .arg(QString::fromLatin1(head), QString::fromLatin1(conclusion), QString::fromLatin1(threads))
                       .toUtf8());
    };
    writeAnswer("abc", "FAILURE",
                R"({"isResolved":false,"isOutdated":false,"path":"checkout.js","line":2,"originalLine":2,"comments":{"nodes":[]}})");
    installGh("cat '" + QFile::encodeName(answer) + "'\n");
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1400, 800);
    view.show();
    TicketPullRequestsSection *section = view.pullRequests();
    QScrollArea *scroll = section->strip()->rowsArea();
    // The rows show whole: the area that holds them is as tall as they want to be.
    const auto shownWhole = [&](const char *count) {
        const QWidget *row = section->strip()->findChild<QWidget *>(QStringLiteral("pullRequestRow"));
        return row && row->isVisible() && stripTexts(section).contains(QString::fromLatin1(count))
               && scroll->viewport()->height() >= scroll->widget()->sizeHint().height()
               && row->mapTo(scroll->viewport(), QPoint(0, row->height())).y() <= scroll->viewport()->height();
    };
    ASSERT_TRUE(eventually([&] { return shownWhole("1 failed"); }));

    TicketPullRequests &pullRequests = view.state().workflow().pullRequests();
    // The height the section gives the strip as it takes a reading, before anything else runs.
    std::optional<int> heightTaken;
    // Direct connections are called in the order in which they were made. The view was built
    // earlier, so what it does on this signal comes first and the height is read right after it.
    // Using `scroll` as the context ends the connection together with the area.
    QObject::connect(&pullRequests, &TicketPullRequests::pullRequestsChanged, scroll, [&] { heightTaken = scroll->maximumHeight(); });
    // The new head, the passed check and the missing thread all differ from the first reading, so
    // the row cannot simply be kept.
    writeAnswer("def", "SUCCESS", "");
    // This local name hides the fixture's scratch folder of the same name for the rest of the
    // test.
    const std::optional<QList<TicketWorktree>> worktrees = view.state().worktrees();
    ASSERT_TRUE(worktrees);
    // Asks for the new reading directly, so the test does not depend on when the page would next
    // read by itself.
    runTask(pullRequests.refresh(view.state().ref(), *worktrees));
    ASSERT_TRUE(eventually([&] { return shownWhole("1 passed"); }))
        << "the area is " << scroll->height() << " tall for rows of " << scroll->widget()->sizeHint().height();
    // The height set on taking the reading must already be the final one, with no later
    // correction. As `heightTaken` starts empty, the comparison also fails if the signal never
    // came.
    EXPECT_EQ(heightTaken, scroll->maximumHeight()) << "the height was taken while the new row did not count yet";
}
