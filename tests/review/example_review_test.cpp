// The built-in example review: its files, its blocks with their headers and numbered lines, and what the
// collapse rule makes of it.
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"

#include <gtest/gtest.h>

namespace {

// Finds a file by its exact path. The reference points into `review`, so the caller must keep that
// review in a variable for as long as it uses the result. An unknown path marks the test as failed
// but does not stop it.
const FileChange &fileOf(const Review &review, const QString &path)
{
    for (const FileChange &file : review.files) {
        if (file.path == path)
            return file;
    }
    ADD_FAILURE() << path.toStdString();
    // Static, so that the reference returned for an unknown path stays valid after the function
    // ends.
    static const FileChange none;
    return none;
}

}

TEST(ExampleReview, HoldsNineFilesWithTheirCountsInOrder)
{
    const Review review = exampleReview();
    struct Row {
        const char *path;
        Language language;
        int additions;
        int deletions;
        qsizetype blocks;
    };
    const Row rows[] = {
        {"src/billing/rebate.ts", Language::typescript, 17, 15, 6},
        {"src/billing/rebate.test.ts", Language::typescript, 27, 10, 3},
        {"src/api/routes/accounts.ts", Language::typescript, 14, 10, 4},
        {"src/lib/currency.ts", Language::typescript, 6, 3, 3},
        {"migrations/0142_rebate_tier.sql", Language::sql, 9, 0, 2},
        {"src/ui/AccountPanel.tsx", Language::typescript, 61, 15, 4},
        {"workers/eligibility_worker.py", Language::python, 6, 6, 2},
        {"src/data/rate-table.json", Language::json, 2140, 2140, 0},
        {"assets/fleet-badge.png", Language::other, 0, 0, 0},
    };
    // The loop reads nine rows and nine files by index, so a different size has to end the test
    // here.
    ASSERT_EQ(review.files.size(), 9);
    qsizetype blocks = 0;
    for (qsizetype i = 0; i < 9; ++i) {
        const FileChange &file = review.files.at(i);
        SCOPED_TRACE(rows[i].path);
        EXPECT_EQ(file.path, QString::fromUtf8(rows[i].path));
        EXPECT_EQ(file.language, rows[i].language);
        EXPECT_EQ(file.additions, rows[i].additions);
        EXPECT_EQ(file.deletions, rows[i].deletions);
        EXPECT_EQ(file.blocks.size(), rows[i].blocks);
        blocks += file.blocks.size();
        // An id is the file's path, "#" and the block's position in that file, counted from 0: the
        // fourth block of the panel file is "src/ui/AccountPanel.tsx#3". Moving blocks within a
        // file therefore changes their ids, and the collapse test below lists blocks by id.
        for (qsizetype b = 0; b < file.blocks.size(); ++b)
            EXPECT_EQ(file.blocks.at(b).id, file.path + u'#' + QString::number(b));
    }
    // The rows add up to 6 + 3 + 4 + 3 + 2 + 4 + 2 = 24; the JSON and PNG files have no blocks.
    EXPECT_EQ(blocks, 24);

    EXPECT_EQ(review.id, exampleReviewID());
    EXPECT_TRUE(review.source.is<ReviewSource::Example>());
    EXPECT_TRUE(review.analysis.is<AnalysisStatus::Complete>());
    EXPECT_EQ(review.threshold, 0.85);
    EXPECT_EQ(review.providerURL, QUrl(QStringLiteral("https://github.com/quillfen/billing-core/pull/4127")));
    // A renamed file is listed under its new path and keeps the former one in oldPath.
    EXPECT_EQ(fileOf(review, QStringLiteral("src/lib/currency.ts")).oldPath, QStringLiteral("src/lib/money.ts"));
    const FileChange &rates = fileOf(review, QStringLiteral("src/data/rate-table.json"));
    EXPECT_EQ(rates.notAnalyzedReason, (NotAnalyzedReason{NotAnalyzedReason::TooLarge{1'480'000}}));
    // All changed lines of this file are left out: 2,140 added and 2,140 deleted make 4,280.
    EXPECT_EQ(rates.omittedLineCount, 4280);
    EXPECT_EQ(fileOf(review, QStringLiteral("assets/fleet-badge.png")).notAnalyzedReason,
              (NotAnalyzedReason{NotAnalyzedReason::Binary{}}));
}

TEST(ExampleReview, NumbersEachBlocksLinesFromItsStartLines)
{
    const Review review = exampleReview();
    const Block &eligibility = fileOf(review, QStringLiteral("src/billing/rebate.ts")).blocks.at(1);
    EXPECT_EQ(eligibility.hunkHeader, QStringLiteral("@@ -18,9 +21,13 @@ export function isEligible(input: RebateInput): boolean"));
    EXPECT_EQ(eligibility.label, QStringLiteral("Eligibility rule changed"));
    // The header gives 9 old and 13 new lines. With 8 context lines, 1 deleted and 5 added that is
    // 8 + 1 = 9 and 8 + 5 = 13, and 14 lines in the block. The ids 1001 to 1014 run over the same
    // 14.
    ASSERT_EQ(eligibility.lines.size(), 14);
    EXPECT_EQ(eligibility.lines.first().id, 1001);
    EXPECT_EQ(eligibility.lines.last().id, 1014);
    EXPECT_EQ(eligibility.lines.first().kind, DiffLineKind::context);
    // A context line exists on both sides, so it carries both start numbers of the header, 18 and
    // 21.
    EXPECT_EQ(eligibility.lines.first().oldNumber, 18);
    EXPECT_EQ(eligibility.lines.first().newNumber, 21);

    const FileChange &migration = fileOf(review, QStringLiteral("migrations/0142_rebate_tier.sql"));
    EXPECT_EQ(migration.blocks.at(0).hunkHeader, QStringLiteral("@@ -0,0 +1,4 @@"));
    EXPECT_EQ(migration.blocks.at(1).hunkHeader, QStringLiteral("@@ -0,0 +5,5 @@"));
    for (const Block &block : migration.blocks) {
        for (const DiffLine &line : block.lines) {
            EXPECT_EQ(line.kind, DiffLineKind::added);
            EXPECT_FALSE(line.oldNumber);
        }
    }
    const Block &rounding = fileOf(review, QStringLiteral("src/billing/rebate.ts")).blocks.at(5);
    // Must end the test when there are no details, because the next line dereferences them.
    ASSERT_TRUE(rounding.details);
    EXPECT_TRUE(rounding.details->uncertaintyNote);
}

TEST(ExampleReview, CollapsesThirteenMechanicalBlocksAndShowsTheUncertainOne)
{
    // The session gets a null second argument, so what collapses is worked out from the review's
    // own data.
    ReviewSession session(exampleReview(), nullptr);
    QStringList collapsible;
    for (const Block *block : session.collapsibleBlocks())
        collapsible.append(block->id);
    // The order is part of the check: files as the review lists them, then blocks by position
    // within each file.
    EXPECT_EQ(collapsible, (QStringList{
        QStringLiteral("src/billing/rebate.ts#0"), QStringLiteral("src/billing/rebate.ts#4"),
        QStringLiteral("src/billing/rebate.test.ts#0"), QStringLiteral("src/billing/rebate.test.ts#1"),
        QStringLiteral("src/billing/rebate.test.ts#2"), QStringLiteral("src/api/routes/accounts.ts#0"),
        QStringLiteral("src/api/routes/accounts.ts#2"), QStringLiteral("src/lib/currency.ts#0"),
        QStringLiteral("src/ui/AccountPanel.tsx#0"), QStringLiteral("src/ui/AccountPanel.tsx#1"),
        QStringLiteral("src/ui/AccountPanel.tsx#2"), QStringLiteral("src/ui/AccountPanel.tsx#3"),
        QStringLiteral("workers/eligibility_worker.py#0")}));
    const Block &rounding = session.review().files.at(0).blocks.at(5);
    EXPECT_EQ(session.display(rounding), DisplayCategory{DisplayCategory::Uncertain{}});
    // Visible and collapsed blocks split the total between them: 24 - 13 = 11, and the uncertain
    // block is among the 11.
    EXPECT_EQ(session.visibilityCounts().visible, 11);
    EXPECT_EQ(session.visibilityCounts().collapsed, 13);
}

TEST(ExampleReview, IsBuiltAnewTwoHoursBeforeEachCall)
{
    // Read before the build, so that it bounds the build time from below, while the clock read in
    // the last check bounds it from above. If the two reads are 12:00:00 and 12:00:01, analyzedAt
    // must lie between 10:00:00 and 10:00:01. An exact comparison would fail whenever the clock
    // moved between the calls.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Review review = exampleReview();
    ASSERT_TRUE(review.analyzedAt);
    EXPECT_GE(*review.analyzedAt, before.addSecs(-7200));
    EXPECT_LE(*review.analyzedAt, QDateTime::currentDateTimeUtc().addSecs(-7200));
}
