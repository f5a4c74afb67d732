// Two analysed revisions of a review compared: where the pickers start, the server's counts and
// diff for a pull request, git's diff in a real clone for a local folder, and only the newest
// comparison of the chosen pair reaching the sheet.
#include "ReviewViewsFixture.h"

#include "git/GitError.h"
#include "review/views/CompareSheet.h"
#include "support/GitRepoBuilder.h"
#include "ui/Buttons.h"
#include "review/widgets/PlainHunk.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>

namespace compare_sheet_test {

using namespace Rpc::ReviewService;
namespace v1 = mirelo::v1;

// The default head is forty times "a", which the pickers shorten to the "aaaaaaa" that the tests
// look for.
RevisionInfo revision(const QString &id, v1::JobState state, const QString &head = QString(40, u'a'))
{
    return RevisionInfo{id, head, QStringLiteral("job-") + id, state, std::nullopt};
}

// One side of the server's answer. The counts are fixed, so the card of either side reads "3
// visible · 1 collapsed · 12 lines hidden" whatever revision it names.
v1::RevisionSide side(const QString &id, const QString &base, const QString &head)
{
    v1::RevisionSide side;
    side.mutable_revision()->set_id(id.toStdString());
    side.mutable_revision()->set_base_sha(base.toStdString());
    side.mutable_revision()->set_head_sha(head.toStdString());
    side.mutable_revision()->mutable_job()->set_state(v1::JOB_STATE_COMPLETE);
    side.mutable_summary()->set_visible_blocks(3);
    side.mutable_summary()->set_collapsed_blocks(1);
    side.mutable_summary()->set_hidden_lines(12);
    return side;
}

// Gives the file the same counts in both revisions and marks it present in both. A test that needs
// a difference changes one side afterwards.
v1::CompareFile counted(const char *path, int visible, int collapsed)
{
    v1::CompareFile file;
    file.set_path(path);
    for (v1::FileCounts *counts : {file.mutable_from(), file.mutable_to()}) {
        counts->set_present(true);
        counts->set_visible_blocks(visible);
        counts->set_collapsed_blocks(collapsed);
    }
    return file;
}

// The texts come in the order of the widget tree, and the tests compare whole lists, so the order
// in which the sheet builds its file cards matters.
QStringList shownTexts(const QWidget *sheet, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : sheet->findChildren<QLabel *>(name))
        texts.append(label->text());
    return texts;
}

class CompareSheets : public ReviewViewsFixture
{
protected:
    // Signs in before a test body runs, because the sheets send their request through this account
    // as soon as they are built.
    CompareSheets() { signIn(); }

    // The revisions run from newest to oldest: rev3 failed, rev2 is the shown one and rev1 is
    // partly analysed. A partial analysis can be compared and a failed one cannot, so the pickers
    // offer rev2 and rev1 in that order.
    Review pullRequestReview()
    {
        Review review = makeReview({});
        review.remoteID = QStringLiteral("r1");
        review.revisionID = QStringLiteral("rev2");
        review.repository = QStringLiteral("acme/shop");
        review.source = {ReviewSource::PullRequest{QStringLiteral("github"), QStringLiteral("42"), 7}};
        review.revisions = {revision(QStringLiteral("rev3"), v1::JOB_STATE_FAILED),
                            revision(QStringLiteral("rev2"), v1::JOB_STATE_COMPLETE),
                            revision(QStringLiteral("rev1"), v1::JOB_STATE_PARTIAL)};
        return review;
    }

    // The server names the revisions From and To as given.
    void answerInOrder(const QString &diff = {}, QList<v1::CompareFile> files = {})
    {
        // The handler runs after this method has returned, so it captures the diff and the files
        // by value.
        server.handle(CompareRevisions, [diff, files](const v1::CompareRevisionsRequest &request) {
            v1::CompareRevisionsResponse response;
            *response.mutable_from() = side(QString::fromStdString(request.from_revision_id()), QString(40, u'1'), QString(40, u'2'));
            *response.mutable_to() = side(QString::fromStdString(request.to_revision_id()), QString(40, u'1'), QString(40, u'3'));
            response.set_unified_diff(diff.toStdString());
            for (const v1::CompareFile &file : files)
                *response.add_files() = file;
            return FakeConnectServer::Reply<v1::CompareRevisionsResponse>(response);
        });
    }
};

TEST_F(CompareSheets, ThePickersStartFromTheShownRevisionAndOfferOnlyAnalysedOnes)
{
    answerInOrder();
    // `shown` is the revision the review is open at and `with` the one asked for, if any. `from`
    // and `to` are where the pickers have to start.
    struct Case {
        const char *name;
        std::optional<QString> shown;
        std::optional<QString> with;
        QString from;
        QString to;
    };
    // From starts at the shown revision, or at the newest analysed one, rev2, when none is shown.
    // To takes the requested revision, or else the next older analysed one, rev1.
    const Case cases[] = {
        {"from the menu", QStringLiteral("rev2"), std::nullopt, QStringLiteral("rev2"), QStringLiteral("rev1")},
        {"from the banner", QStringLiteral("rev2"), QStringLiteral("rev3"), QStringLiteral("rev2"), QStringLiteral("rev3")},
        {"no shown revision", std::nullopt, std::nullopt, QStringLiteral("rev2"), QStringLiteral("rev1")},
    };
    for (const Case &c : cases) {
        Review review = pullRequestReview();
        review.revisionID = c.shown;
        CompareSheet sheet(review, c.with, &account);
        EXPECT_EQ(sheet.from(), c.from) << c.name;
        EXPECT_EQ(sheet.to(), c.to) << c.name;
        ASSERT_EQ(sheet.fromPicker()->count(), 2) << "a failed analysis is never offered";
        EXPECT_TRUE(sheet.fromPicker()->itemText(0).startsWith(QStringLiteral("aaaaaaa \u00B7 Analysis complete")));
        // rev3 is not among the offered items, so the picker shows index -1 while to() still
        // answers "rev3". In the other cases rev1 is the second item, index 1.
        EXPECT_EQ(sheet.toPicker()->currentIndex(), c.with ? -1 : 1) << c.name << ": an unoffered revision shows no item";
        // Each request has to end before its sheet is destroyed and before the count is taken
        // below; a late one would spoil the comparison with `asked`.
        ASSERT_TRUE(eventually([&] { return !sheet.loading(); }));
    }

    Review lonely = pullRequestReview();
    lonely.revisionID.reset();
    lonely.revisions = {revision(QStringLiteral("rev1"), v1::JOB_STATE_COMPLETE)};
    // The cases above have already sent requests, so the test compares with the count at this
    // point and not with zero.
    const qsizetype asked = count(CompareRevisions);
    CompareSheet sheet(lonely, std::nullopt, &account);
    EXPECT_EQ(sheet.from(), QStringLiteral("rev1"));
    EXPECT_EQ(sheet.to(), QString());
    // The text is there as soon as the sheet is built, without any waiting, because no request
    // goes out.
    EXPECT_EQ(sheet.errorText(), QStringLiteral("This review has fewer than two analyzed revisions. Analyze a newer "
                                                "head, and compare when that analysis ends."));
    EXPECT_EQ(count(CompareRevisions), asked) << "nothing to compare sends nothing";
}

TEST_F(CompareSheets, APullRequestShowsTheServersCountsAndDiff)
{
    const QString diff = QStringLiteral("diff --git a/src/a.ts b/src/a.ts\n--- a/src/a.ts\n+++ b/src/a.ts\n"
                                        "@@ -1 +1 @@\n-let a = 1;\n+let a = 2;\n");
    // This file was a binary in From and is absent in To. The reason takes the place of the zero
    // counts, which gives "Binary file → not in this revision".
    v1::CompareFile gone = counted("src/b.ts", 0, 0);
    gone.mutable_to()->set_present(false);
    gone.mutable_from()->set_not_analyzed(v1::NOT_ANALYZED_REASON_BINARY);
    // The server answers with the newer revision as From.
    server.handle(CompareRevisions, [diff, gone](const v1::CompareRevisionsRequest &) {
        v1::CompareRevisionsResponse response;
        *response.mutable_from() = side(QStringLiteral("rev1"), QString(40, u'1'), QString(40, u'2'));
        *response.mutable_to() = side(QStringLiteral("rev2"), QString(40, u'1'), QString(40, u'3'));
        // Only the To side names a model, so the From card shows a dash in its place. Neither side
        // names a question.
        response.mutable_to()->add_model_versions("m-7");
        response.set_unified_diff(diff.toStdString());
        *response.add_files() = counted("src/a.ts", 2, 1);
        *response.add_files() = gone;
        response.set_diverged(true);
        return FakeConnectServer::Reply<v1::CompareRevisionsResponse>(response);
    });
    CompareSheet sheet(pullRequestReview(), std::nullopt, &account);
    sheet.show();
    ASSERT_TRUE(eventually([&] { return sheet.result().has_value() && !sheet.loading(); }));
    EXPECT_EQ(server.requestsTo(CompareRevisions).value(0).review_id(), "r1");
    // The request carries the pickers' own order, rev2 to rev1, although the answer comes back the
    // other way round.
    EXPECT_EQ(server.requestsTo(CompareRevisions).value(0).from_revision_id(), "rev2");
    EXPECT_EQ(server.requestsTo(CompareRevisions).value(0).to_revision_id(), "rev1");
    EXPECT_EQ(sheet.from(), QStringLiteral("rev1")) << "the pickers follow the server's order";
    EXPECT_EQ(sheet.to(), QStringLiteral("rev2"));
    EXPECT_EQ(sheet.fromPicker()->currentData().toString(), QStringLiteral("rev1"));
    // Moving the pickers to the server's order could itself start a comparison. Pending events run
    // first, so that such a request would show in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(count(CompareRevisions), 1) << "the same pair in the other order asks nothing more";

    EXPECT_EQ(shownTexts(&sheet, QStringLiteral("compareFilePath")), (QStringList{"src/a.ts", "src/b.ts"}));
    EXPECT_EQ(shownTexts(&sheet, QStringLiteral("compareFileCounts")),
              (QStringList{"2 visible \u00B7 1 collapsed \u2192 2 visible \u00B7 1 collapsed",
                           "Binary file \u2192 not in this revision"}));
    EXPECT_EQ(shownTexts(&sheet, QStringLiteral("compareSummary")), QStringList{"2 files changed between the two heads"});
    const QList<QWidget *> cards = sheet.findChildren<QWidget *>(QStringLiteral("compareFileCard"));
    ASSERT_EQ(cards.size(), 2);
    // The hunks of a card may appear some time after the result, hence the wait. The second file
    // has no part in the diff, so its card stays without one.
    EXPECT_TRUE(eventually([&] { return cards[0]->findChildren<PlainHunk *>().size() == 1; }));
    EXPECT_TRUE(cards[1]->findChildren<PlainHunk *>().isEmpty()) << "a file without a diff shows its counts alone";
    EXPECT_NE(sheet.findChild<QWidget *>(QStringLiteral("forcePushNote")), nullptr);
    // Gathers the labels of both side cards in one list, so the checks below tell that a text is
    // on one of the cards and not on which.
    QStringList sideLines;
    for (const QWidget *card : sheet.findChildren<QWidget *>(QStringLiteral("sideCard")))
        for (const QLabel *label : card->findChildren<QLabel *>())
            sideLines.append(label->text());
    // Base and head are cut to seven characters each and joined by an ellipsis.
    EXPECT_TRUE(sideLines.contains(QStringLiteral("1111111\u20262222222")));
    EXPECT_TRUE(sideLines.contains(QStringLiteral("3 visible \u00B7 1 collapsed \u00B7 12 lines hidden")));
    EXPECT_TRUE(sideLines.contains(QStringLiteral("Model \u2014 \u00B7 question \u2014")));
    EXPECT_TRUE(sideLines.contains(QStringLiteral("Model m-7 \u00B7 question \u2014")));
    picture(&sheet, QStringLiteral("compare-sheet-pull-request"));

    // The spy has to listen before the key press, since a signal sent earlier is not recorded.
    QSignalSpy done(&sheet, &QDialog::accepted);
    press(&sheet, Qt::Key_Return);
    EXPECT_EQ(done.count(), 1) << "Return presses Done";
}

TEST_F(CompareSheets, OnlyTheNewestPairReachesTheSheet)
{
    Review review = pullRequestReview();
    // With rev0 there is a third revision to offer, so the test can choose another pair while the
    // first is still unanswered.
    review.revisions.append(revision(QStringLiteral("rev0"), v1::JOB_STATE_COMPLETE));
    // The held answer lists one file and the quick one none, so a late answer that got through
    // would show as a file in the result.
    v1::CompareRevisionsResponse late;
    *late.mutable_from() = side(QStringLiteral("rev2"), {}, {});
    *late.mutable_to() = side(QStringLiteral("rev1"), {}, {});
    *late.add_files() = counted("late.ts", 1, 0);
    // The handler and the test share the held answer: the handler attaches it to the response and
    // the test releases it later.
    auto held = std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(late));
    // The answer depends on the revision asked for: rev1 is held back and any other is answered at
    // once. handleHttp is used because holding needs the whole HttpResponse and not just a
    // message.
    server.handleHttp(CompareRevisions, [held](const v1::CompareRevisionsRequest &request) {
        if (request.to_revision_id() == "rev1") {
            HttpResponse response;
            response.held = held;
            return response;
        }
        v1::CompareRevisionsResponse response;
        *response.mutable_from() = side(QString::fromStdString(request.from_revision_id()), {}, {});
        *response.mutable_to() = side(QString::fromStdString(request.to_revision_id()), {}, {});
        return FakeConnectServer::messageResponse(response);
    });
    CompareSheet sheet(review, std::nullopt, &account);
    // The first request must have reached the server before the pair changes, or there would be no
    // late answer to ignore.
    ASSERT_TRUE(eventually([&] { return held->waiting(); }));
    EXPECT_TRUE(sheet.loading());
    // Now both pickers name rev2. One revision is no pair, so the sheet shows its error at once
    // and sends nothing, which is why the total below is 2 and not 3.
    sheet.setTo(QStringLiteral("rev2"));
    EXPECT_EQ(sheet.errorText(), QStringLiteral("This review has fewer than two analyzed revisions. Analyze a newer "
                                                "head, and compare when that analysis ends."));
    sheet.setTo(QStringLiteral("rev0"));
    ASSERT_TRUE(eventually([&] { return sheet.result().has_value() && !sheet.loading(); }));
    // The old answer is let go only after the newer result is in, so it arrives last and would
    // overwrite that result if the sheet took it.
    held->release();
    ASSERT_TRUE(eventually([&] { return count(CompareRevisions) == 2 && !held->waiting(); }));
    // Gives the late answer a chance to be handled; without this the checks below could pass just
    // because it had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.to(), QStringLiteral("rev0")) << "the late answer moves no picker";
    EXPECT_TRUE(sheet.result()->files.isEmpty()) << "and replaces no result";
}

TEST_F(CompareSheets, FailuresAndCodeElsewhereShowInTheBody)
{
    server.fail(CompareRevisions, {QStringLiteral("unavailable"),
                                   QStringLiteral("Mirelo cannot reach its server. Check your connection, then try again."),
                                   {}, 503});
    {
        // The inner scope destroys the first sheet before the server's answer changes, so the two
        // sheets do not mix.
        CompareSheet sheet(pullRequestReview(), std::nullopt, &account);
        ASSERT_TRUE(eventually([&] { return !sheet.loading(); }));
        EXPECT_EQ(sheet.errorText(), QStringLiteral("Mirelo cannot reach its server. Check your connection, then try again."));
    }
    // From here the server answers properly, so the next error can only come from the source of
    // the review.
    answerInOrder();
    Review elsewhere = pullRequestReview();
    elsewhere.source = {ReviewSource::LocalElsewhere{}};
    CompareSheet sheet(elsewhere, std::nullopt, &account);
    ASSERT_TRUE(eventually([&] { return !sheet.loading(); }));
    // The name in the text is the review's own `repository` value.
    EXPECT_EQ(sheet.errorText(), QStringLiteral("The code of this review is not on this computer. Choose a clone of acme/shop "
                                                "for this review, then compare."));
}

// Adds a real repository to the fixture, so that the sheet can run git on commits that exist.
class LocalCompareSheets : public CompareSheets
{
protected:
    Review localReview()
    {
        Review review = pullRequestReview();
        review.source = {ReviewSource::LocalFolder{QUrl::fromLocalFile(repo.path())}};
        return review;
    }

    // The server's heads are the two commits of the clone.
    void answerWithHeads(const QString &older, const QString &newer, QList<v1::CompareFile> files)
    {
        // The sides always carry the ids rev2 and rev1, the pair the sheet asks for first, so the
        // pickers stay where they are. Only the heads vary: `older` goes to From and `newer` to
        // To.
        server.handle(CompareRevisions, [older, newer, files](const v1::CompareRevisionsRequest &) {
            v1::CompareRevisionsResponse response;
            *response.mutable_from() = side(QStringLiteral("rev2"), {}, older);
            *response.mutable_to() = side(QStringLiteral("rev1"), {}, newer);
            // The server's own diff and flag are not used for a local folder.
            response.set_unified_diff("diff --git a/x b/x\n");
            // The flag is false even where the heads have diverged, so a note in the sheet can
            // come only from git.
            response.set_diverged(false);
            for (const v1::CompareFile &file : files)
                *response.add_files() = file;
            return FakeConnectServer::Reply<v1::CompareRevisionsResponse>(response);
        });
    }

    GitRepoBuilder repo;
};

TEST_F(LocalCompareSheets, GitDiffsTheTwoHeadsInTheClone)
{
    repo.write(QStringLiteral("old.ts"), "export const a = 1;\nexport const b = 2;\nexport const c = 3;\n");
    const QString first = repo.commit(QStringLiteral("first"));
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("rewritten")});
    // The file moves without any change to its text, so git sees a rename and not a removal and an
    // addition.
    repo.git({QStringLiteral("mv"), QStringLiteral("old.ts"), QStringLiteral("new.ts")});
    repo.write(QStringLiteral("extra.ts"), "export const d = 4;\n");
    const QString second = repo.commit(QStringLiteral("second"));
    // Back on main, the next commit has "first" as its parent, just as "second" does. "second" and
    // "forced" are therefore siblings, and neither contains the other, as after a forced push.
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    repo.write(QStringLiteral("other.ts"), "export const e = 5;\n");
    const QString forced = repo.commit(QStringLiteral("forced"));

    // The server's counts go by path, and only old.ts has any. extra.ts is in git's diff but not
    // in this list, so both of its sides read "not in this revision".
    v1::CompareFile old = counted("old.ts", 4, 2);
    answerWithHeads(first, second, {old});
    {
        CompareSheet sheet(localReview(), std::nullopt, &account);
        ASSERT_TRUE(eventually([&] { return sheet.result().has_value() && !sheet.loading(); }));
        EXPECT_EQ(shownTexts(&sheet, QStringLiteral("compareFilePath")),
                  (QStringList{"extra.ts", "old.ts \u2192 new.ts"}));
        EXPECT_EQ(shownTexts(&sheet, QStringLiteral("compareFileCounts")),
                  (QStringList{"not in this revision \u2192 not in this revision",
                               "4 visible \u00B7 2 collapsed \u2192 not in this revision"}))
            << "a rename takes its From counts from the old path";
        // "second" descends directly from "first", so nothing was rewritten and the note is
        // absent.
        EXPECT_EQ(sheet.findChild<QWidget *>(QStringLiteral("forcePushNote")), nullptr);
        picture(&sheet, QStringLiteral("compare-sheet-local"));
    }

    answerWithHeads(second, forced, {});
    CompareSheet sheet(localReview(), std::nullopt, &account);
    ASSERT_TRUE(eventually([&] { return sheet.result().has_value() && !sheet.loading(); }));
    EXPECT_TRUE(sheet.result()->diverged) << "git's answer, whatever the server says";
    EXPECT_NE(sheet.findChild<QWidget *>(QStringLiteral("forcePushNote")), nullptr);
    // The count fits a diff from the commit both heads share, where only other.ts is new. A direct
    // diff of the two heads would also hold the removal of extra.ts and the rename of new.ts back
    // to old.ts.
    EXPECT_EQ(shownTexts(&sheet, QStringLiteral("compareSummary")), QStringList{"1 file changed between the two heads"});
}

TEST_F(LocalCompareSheets, AHostileHeadNeverReachesGitAsAnOption)
{
    repo.write(QStringLiteral("a.ts"), "1\n");
    const QString first = repo.commit(QStringLiteral("first"));
    const QString written = QDir(repo.path()).filePath(QStringLiteral("written.txt"));
    // The server's From head is text that git would take as an option to write its output to the
    // named file.
    answerWithHeads(QStringLiteral("--output=") + written, first, {});
    CompareSheet sheet(localReview(), std::nullopt, &account);
    ASSERT_TRUE(eventually([&] { return !sheet.loading(); }));
    // The head is treated as a revision that does not exist, and the user sees the message for
    // that. The missing file shows that git did not act on the text.
    EXPECT_EQ(sheet.errorText(), GitError::unknownRevision().message());
    EXPECT_FALSE(QFile::exists(written));
}

TEST_F(CompareSheets, TheSessionsRequestPresentsTheSheetAndClosingClearsIt)
{
    answerInOrder();
    open(pullRequestReview());
    QWidget window;
    window.resize(1100, 800);
    window.show();
    // The session is followed before the request is set, so the sheet appears in answer to the
    // change.
    CompareSheet::follow(session.get(), &account, &window);
    session->setComparing(CompareRequest{QUuid::createUuid(), QStringLiteral("rev1")});
    // The sheet is a child of the window and exists as soon as setComparing returns, with no turn
    // of the event loop between.
    auto *sheet = window.findChild<CompareSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->to(), QStringLiteral("rev1"));
    ASSERT_TRUE(eventually([&] { return !sheet->loading(); }));
    sheet->doneButton()->click();
    // Closing the sheet with Done resets the request in the session, so the session no longer says
    // that a comparison is open.
    EXPECT_EQ(session->comparing(), std::nullopt);
}

} // namespace compare_sheet_test
