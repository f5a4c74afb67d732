/*
 * Tests the reading session without a server: moving the selection, collapsing and expanding,
 * marking, correcting, comparing revisions, following moved code and replacing the review.
 * Sessions are built from small generated reviews, driven through the commands a reader would use,
 * and checked through what they then report. Selection, scope, expanded, kept and loaded marks are
 * the state these commands share, so several tests run commands in sequence and depend on what the
 * previous one left.
 */
#include "support/ReviewBuilder.h"

#include "review/ReviewSession.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

namespace v1 = mirelo::v1;
using Position = std::pair<std::optional<QString>, std::optional<QString>>;

const QString a = QStringLiteral("a.ts");
const QString b = QStringLiteral("b.ts");
const QString c = QStringLiteral("c.ts");
// Builds ids the way makeFile numbers its blocks, from 1: the two blocks of a.ts are a.ts#1 and
// a.ts#2.
QString id(const QString &path, int index) { return path + QLatin1Char('#') + QString::number(index); }

// File and block are compared together, because a file without blocks is a valid selection with no
// block.
Position positionOf(const ReviewSession &session)
{
    return {session.selectedFileID(), session.selectedBlockID()};
}

// a.ts with two blocks, b.ts with none, c.ts with one.
Review threeFiles()
{
    return makeReview({makeFile(a, 2), makeFile(b, 0), makeFile(c, 1)});
}

TEST(ReviewSessionMoves, MoveAcrossFilesAndHoldAtTheEnds)
{
    enum class Move { block, file };
    // Block moves walk one list over all files, here a#1, a#2, c#1, so b.ts is skipped. File moves
    // do stop on b.ts and leave the block empty. Both clamp at the ends: two files back from b.ts
    // would be before the first, so it lands on a.ts. A missing or unknown block enters the list
    // from the side the step comes from: the first block for +1, the last for -1.
    const struct {
        const char *name;
        Position from;
        Move move;
        int step;
        Position want;
    } cases[] = {
        {"next block crosses into the next file with blocks", {a, id(a, 2)}, Move::block, +1, {c, id(c, 1)}},
        {"next block on the last block stays", {c, id(c, 1)}, Move::block, +1, {c, id(c, 1)}},
        {"previous block on the first block stays", {a, id(a, 1)}, Move::block, -1, {a, id(a, 1)}},
        {"next block without a selection lands on the first", {b, {}}, Move::block, +1, {a, id(a, 1)}},
        {"previous block without a selection lands on the last", {b, {}}, Move::block, -1, {c, id(c, 1)}},
        {"a block the review no longer holds counts as none", {a, id(a, 9)}, Move::block, -1, {c, id(c, 1)}},
        {"next file selects a file without blocks", {a, id(a, 2)}, Move::file, +1, {b, {}}},
        {"next file on the last file reselects its first block", {c, {}}, Move::file, +1, {c, id(c, 1)}},
        {"next file without a selected file does nothing", {{}, {}}, Move::file, +1, {{}, {}}},
        {"previous file by two holds at the first", {b, {}}, Move::file, -2, {a, id(a, 1)}},
    };
    for (const auto &test : cases) {
        // A new session for each row, so no selection carries over from the row before.
        ReviewSession session(threeFiles(), nullptr);
        session.select(test.from.first, test.from.second);
        if (test.move == Move::block)
            session.moveBlock(test.step);
        else
            session.moveFile(test.step);
        EXPECT_EQ(positionOf(session), test.want) << test.name;
    }
}

TEST(ReviewSessionMoves, StartsOnTheFirstFileAndAnEmptyReviewNeverMoves)
{
    ReviewSession opened(threeFiles(), nullptr);
    EXPECT_EQ(positionOf(opened), Position(a, id(a, 1)));

    ReviewSession empty(makeReview({}), nullptr);
    // Attached after construction, so it counts only what the two moves emit; a move that changes
    // nothing must stay silent.
    QSignalSpy moved(&empty, &ReviewSession::selectionChanged);
    empty.moveBlock(+1);
    empty.moveFile(-1);
    EXPECT_EQ(positionOf(empty), Position());
    EXPECT_EQ(moved.count(), 0);
}

// One collapsible block in a.ts, one that always shows in b.ts.
Review oneEligible()
{
    // The file starts without blocks and gets its one collapsible block here, with index 1 so that
    // its id fits the id helper.
    FileChange first = makeFile(a, 0);
    first.blocks = {collapsibleBlock(a, 1)};
    return makeReview({first, makeFile(b, 1)});
}

TEST(ReviewSessionCollapse, TheEligibleCommandExpandsAllOrCollapsesAndEndsFocused)
{
    ReviewSession session(oneEligible(), nullptr);
    ASSERT_EQ(session.scope(), DiffScope::focused);
    // The command's direction depends on this answer: false means the eligible blocks are already
    // collapsed, so the next call expands them.
    EXPECT_FALSE(session.canCollapseEligible()) << "the eligible block is drawn collapsed";
    session.collapseOrExpandEligible();
    EXPECT_EQ(session.expanded(), QSet<QString>{id(a, 1)});
    EXPECT_EQ(session.scope(), DiffScope::focused);

    EXPECT_TRUE(session.canCollapseEligible());
    session.collapseOrExpandEligible();
    EXPECT_TRUE(session.expanded().isEmpty());

    // In the full diff nothing is collapsed, so the command collapses and returns to the focused diff.
    session.setScope(DiffScope::full);
    EXPECT_TRUE(session.canCollapseEligible());
    session.collapseOrExpandEligible();
    EXPECT_TRUE(session.expanded().isEmpty());
    EXPECT_EQ(session.scope(), DiffScope::focused);

    // A kept block counts as shown; collapsing leaves it kept.
    session.select(a, id(a, 1));
    session.toggleKeepSelection();
    EXPECT_TRUE(session.canCollapseEligible());

    // With no eligible block there is nothing to collapse, yet the command still leaves the full
    // diff.
    ReviewSession none(makeReview({makeFile(a, 2)}), nullptr);
    none.setScope(DiffScope::full);
    EXPECT_FALSE(none.canCollapseEligible());
    none.collapseOrExpandEligible();
    EXPECT_EQ(none.scope(), DiffScope::focused);
}

TEST(ReviewSessionCollapse, ExpandOrCollapseLoadsASkippedFileFirst)
{
    Review review = oneEligible();
    // Marks the file as skipped for its size, which makes loading it the first step before its
    // block can be opened.
    review.files[0].notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::TooLarge{2'000'000}};
    ReviewSession session(review, nullptr);
    ASSERT_TRUE(session.canExpandOrCollapseSelection());
    // The same command acts three times on the same selection: it loads a.ts, then expands its
    // block, then collapses it again. The session selects a.ts#1 by itself when it opens.
    session.expandOrCollapseSelection();
    EXPECT_EQ(session.loadedFiles(), QSet<QString>{a});
    EXPECT_TRUE(session.expanded().isEmpty()) << "loading the file does not touch the block";

    session.expandOrCollapseSelection();
    EXPECT_EQ(session.expanded(), QSet<QString>{id(a, 1)});
    session.expandOrCollapseSelection();
    EXPECT_TRUE(session.expanded().isEmpty());

    session.select(b, id(b, 1));
    // The block in b.ts is not collapsible and its file was not skipped, so there is nothing to
    // load or toggle. The call below must leave both sets as they were.
    EXPECT_FALSE(session.canExpandOrCollapseSelection());
    session.expandOrCollapseSelection();
    EXPECT_TRUE(session.expanded().isEmpty());
    EXPECT_EQ(session.loadedFiles(), QSet<QString>{a});
}

TEST(ReviewSessionMarks, ReadingTwiceLeavesTheFileUnreadAndInspectingShowsTheInspector)
{
    Review review = threeFiles();
    // A running analysis is what keeps the inspector hidden at first.
    review.analysis = {AnalysisStatus::Running{}};
    ReviewSession session(review, nullptr);
    EXPECT_FALSE(session.showInspector()) << "nothing to inspect while the analysis runs";
    session.toggleRead(*session.selectedFile());
    EXPECT_EQ(session.readFiles(), QSet<QString>{a});
    session.toggleRead(*session.selectedFile());
    EXPECT_TRUE(session.readFiles().isEmpty());

    session.moveBlock(+1);
    // Asking for the inspector overrides that default: the analysis still runs, but the inspector
    // now shows the selected block, a.ts#2.
    session.inspectSelection();
    EXPECT_EQ(session.inspectedBlockID(), id(a, 2));
    EXPECT_EQ(session.selectedBlockID(), id(a, 2));
    EXPECT_TRUE(session.showInspector());
}

TEST(ReviewSessionMarks, OnlyAJudgedBlockWithLinesOutsideTheExampleCanBeCorrected)
{
    // The base case meets every condition; each session below breaks exactly one of them: no
    // judgment, no lines, or the example as source.
    Review review = oneEligible();
    ReviewSession judged(review, nullptr);
    EXPECT_TRUE(judged.canCorrectSelection());
    // Starts the correction for the selected block, which is the collapsible one in a.ts because a
    // session opens on the first block.
    judged.correctSelection();
    ASSERT_TRUE(judged.correcting().has_value());
    EXPECT_EQ(judged.correcting()->id, id(a, 1));

    ReviewSession unjudged(review, nullptr);
    unjudged.select(b, id(b, 1));
    EXPECT_FALSE(unjudged.canCorrectSelection());

    Review withoutLines = review;
    withoutLines.files[0].blocks[0].lines.clear();
    EXPECT_FALSE(ReviewSession(withoutLines, nullptr).canCorrectSelection());

    Review example = review;
    example.source = {ReviewSource::Example{}};
    ReviewSession shown(example, nullptr);
    shown.select(a, id(a, 1));
    EXPECT_FALSE(shown.canCorrectSelection());
    // Called although it is not allowed: the command checks for itself and doesn't rely on the
    // caller having asked first.
    shown.correctSelection();
    EXPECT_FALSE(shown.correcting().has_value());
}

TEST(ReviewSessionQuestions, ComparingNeedsTheShownAndAnotherRevisionFinished)
{
    using R = QList<RevisionInfo>;
    // Complete and partial both count as finished, analyzing does not. The shown revision must be
    // finished and so must at least one other, which is why two complete revisions still give
    // false when none is shown.
    const struct {
        const char *name;
        std::optional<QString> shown;
        R revisions;
        bool want;
    } cases[] = {
        {"no revisions", QStringLiteral("r1"), {}, false},
        {"only the shown one complete", QStringLiteral("r1"), R{revision("r1", v1::JOB_STATE_COMPLETE)}, false},
        {"a second still running", QStringLiteral("r1"),
         R{revision("r1", v1::JOB_STATE_COMPLETE), revision("r2", v1::JOB_STATE_ANALYZING)}, false},
        {"the shown one still running", QStringLiteral("r2"),
         R{revision("r1", v1::JOB_STATE_COMPLETE), revision("r2", v1::JOB_STATE_ANALYZING)}, false},
        {"partial and complete", QStringLiteral("r2"),
         R{revision("r1", v1::JOB_STATE_COMPLETE), revision("r2", v1::JOB_STATE_PARTIAL)}, true},
        {"no shown revision", {}, R{revision("r1", v1::JOB_STATE_COMPLETE), revision("r2", v1::JOB_STATE_COMPLETE)},
         false},
    };
    for (const auto &test : cases) {
        Review review = threeFiles();
        review.revisionID = test.shown;
        review.revisions = test.revisions;
        EXPECT_EQ(ReviewSession(review, nullptr).canCompareRevisions(), test.want) << test.name;
    }
}

} // namespace

namespace review_session_moves_test {

// The blocks made in the origin test are numbered from 0, unlike those from makeFile, which start
// at 1; the expected ids below differ accordingly.
const QString a = QStringLiteral("a.ts");
const QString b = QStringLiteral("b.ts");

// Both ends are included: first 10 and last 14 give five removed lines with the old numbers 10 to
// 14. They have no new number, as removed lines exist only on the old side.
Block withOldLines(const QString &path, int index, int first, int last)
{
    Block block = makeBlock(path, index, {});
    for (int line = first; line <= last; ++line)
        block.lines.append(DiffLine{line, DiffLineKind::removed, line, {}, QStringLiteral("x")});
    return block;
}

TEST(ReviewSessionOrigins, AMovedBlockLeadsToTheBlockHoldingItsOldLine)
{
    FileChange old = makeFile(a, 0);
    // The file is called a.ts now, but an origin names it by its old path, so the lookup must
    // match that path as well.
    old.oldPath = QStringLiteral("old/a.ts");
    old.blocks = {withOldLines(a, 0, 1, 4), withOldLines(a, 1, 10, 14)};
    FileChange moved = makeFile(b, 0);
    Block arrival = makeBlock(b, 0);
    moved.blocks = {arrival, withOldLines(b, 1, 20, 30)};
    const Review review = makeReview({old, moved});

    const struct {
        const char *name;
        MoveOrigin from;
        std::optional<QString> want;
    } cases[] = {
        {"by the file's old path", {QStringLiteral("old/a.ts"), 12}, QStringLiteral("a.ts#1")},
        {"no block holds the line: the file's first", {QStringLiteral("old/a.ts"), 7}, QStringLiteral("a.ts#0")},
        {"an empty path is the block's own file", {QString(), 25}, QStringLiteral("b.ts#1")},
        {"a file the review does not hold", {QStringLiteral("gone.ts"), 1}, QStringLiteral("b.ts#0")},
    };
    for (const auto &test : cases) {
        ReviewSession session(review, nullptr);
        // Gives each row the same starting point, so that staying put can be told from a jump.
        session.select(b, QStringLiteral("b.ts#0"));
        Block block = arrival;
        // Only this copy gets the origin; the block inside the review has none. The target is
        // therefore read from the block passed in.
        block.movedFrom = test.from;
        session.goToOrigin(block);
        EXPECT_EQ(session.selectedBlockID(), test.want) << test.name;
    }
}

TEST(ReviewSessionOrigins, ReplacingTheReviewKeepsTheSelectionWhereItStillExists)
{
    ReviewSession session(makeReview({makeFile(a, 2), makeFile(b, 1)}), nullptr);
    // Moves off the default to a.ts#2, so that keeping the selection differs from starting again
    // on the first block.
    session.moveBlock(+1);
    session.replaceReview(makeReview({makeFile(a, 3)}));
    EXPECT_EQ(session.selectedBlockID(), QStringLiteral("a.ts#2"));
    // a.ts is gone, so the selection falls back to the first file and its first block, as when a
    // session opens.
    session.replaceReview(makeReview({makeFile(b, 1)}));
    EXPECT_EQ(session.selectedFileID(), b);
    EXPECT_EQ(session.selectedBlockID(), QStringLiteral("b.ts#1"));
    session.replaceReview(makeReview({}));
    EXPECT_EQ(session.selectedFileID(), std::nullopt);
    EXPECT_EQ(session.selectedBlockID(), std::nullopt);
}

TEST(ReviewSessionOrigins, ACollapsibleBlockShowsCollapsedOnlyInTheFocusedScopeUnlessOpenedOrKept)
{
    FileChange file = makeFile(a, 1);
    file.blocks.append(collapsibleBlock(a, 2));
    ReviewSession session(makeReview({file}), nullptr);
    // Copies, so they stay usable while the session's marks change; the calls below identify the
    // block from them.
    const Block plain = session.review().files[0].blocks[0];
    const Block eligible = session.review().files[0].blocks[1];
    EXPECT_EQ(session.firstCollapsibleBlockID(), eligible.id);
    EXPECT_FALSE(session.isShownCollapsed(plain));
    EXPECT_TRUE(session.isShownCollapsed(eligible));
    session.toggleKept(eligible);
    EXPECT_FALSE(session.isShownCollapsed(eligible));
    // Kept is off again before the scope changes, so the full diff is the only reason left for
    // showing the block.
    session.toggleKept(eligible);
    session.setScope(DiffScope::full);
    EXPECT_FALSE(session.isShownCollapsed(eligible));
    // The block counts as touched although its kept mark is back where it started, and the other
    // block was never changed.
    EXPECT_EQ(session.reading().touched().blocks, QSet<QString>{eligible.id});
}

TEST(ReviewSessionOrigins, CountsFollowTheServersDecisionAndTheRemovalRule)
{
    FileChange file = makeFile(a, 0);
    // Eligible by its judgment, but its only line is a removal, so it counts as visible.
    Block removalOnly = collapsibleBlock(a, 1);
    removalOnly.lines = {DiffLine{0, DiffLineKind::removed, 1, {}, QStringLiteral("x")}};
    Block serverCollapsed = makeBlock(a, 2, {DiffLineKind::removed, DiffLineKind::removed});
    // Holds only removals too, but the server's decision says collapse, and that goes before the
    // removal rule.
    serverCollapsed.decision = VisibilityDecision{{DisplayCategory::Uncertain{}}, true, QStringLiteral("server")};
    Block withoutCode = makeBlock(a, 3, {});
    // There are no lines to count here, so the seven reported by the server are added to the total
    // instead.
    withoutCode.linesWithoutCode = 7;
    withoutCode.decision = serverCollapsed.decision;
    file.blocks = {removalOnly, serverCollapsed, withoutCode, collapsibleBlock(a, 4)};
    // One block is visible and three are collapsed. The collapsed lines are 2 from the server's
    // block, 7 from the one without code and 1 from the eligible one, 10 in all.
    EXPECT_EQ(ReviewSession(makeReview({file}), nullptr).visibilityCounts(), (VisibilityCounts{1, 3, 10}));
    EXPECT_EQ(ReviewSession(makeReview({}), nullptr).visibilityCounts(), VisibilityCounts{});
}

TEST(ReviewSessionOrigins, ADismissedHeadHidesOnlyItsOwnNewCommits)
{
    ReviewSession session(makeReview({makeFile(a, 1)}), nullptr);
    session.setNewCommits(NewCommits{2, QStringLiteral("abc1234"), std::nullopt});
    EXPECT_TRUE(session.visibleNewCommits().has_value());
    // The dismissal is tied to one head and not to the notice as such, so it hides the commits
    // ending at abc1234.
    session.setDismissedHead(QStringLiteral("abc1234"));
    EXPECT_FALSE(session.visibleNewCommits().has_value());
    // Another head has arrived, so the notice returns although the old dismissal is still stored.
    session.setNewCommits(NewCommits{3, QStringLiteral("def5678"), std::nullopt});
    EXPECT_EQ(session.visibleNewCommits()->count, 3);
}

} // namespace review_session_moves_test
