// How the client reads and words the review vocabulary, unknown numbers included.
#include "api/schema/ReviewLabels.h"

#include <gtest/gtest.h>

using namespace mirelo::v1;
using Kind = ReviewLabels::BlockDisplay::Kind;

namespace {

// The X11 header that QtGui includes names a type Display too.
using mirelo::v1::Display;

// Feeds enumeration values and small messages to the ReviewLabels functions and compares the
// wording or value that comes back. Numbers without a name are made by casting, as they can arrive
// from the wire in an open enumeration. They must end in a defined fallback, be it a neutral
// label, an empty text, no value or the lowest confidence. Block labels take two steps:
// readBlockDisplay decides what a block shows, and blockDisplay words that decision.
TEST(ReviewLabelsTest, JobStatesAndQueueSentence)
{
    EXPECT_EQ(ReviewLabels::jobState(JOB_STATE_COMPLETE), u"Analysis complete");
    EXPECT_EQ(ReviewLabels::jobState(JOB_STATE_CANCELED), u"Canceled");
    EXPECT_EQ(ReviewLabels::jobState(JOB_STATE_UNSPECIFIED), u"Unknown");
    EXPECT_EQ(ReviewLabels::jobState(JobState(8)), u"Unknown");

    struct Case
    {
        JobState state;
        int ahead;
        // Empty where no sentence is to be shown.
        const char *want;
    };
    // A sentence needs both the queued state and at least one review ahead. With 2 ahead but the
    // analysis already running, the text stays empty, and 1 ahead takes the singular.
    const Case cases[] = {
        {JOB_STATE_QUEUED, 1, "1 review of the workspace is ahead of this one."},
        {JOB_STATE_QUEUED, 3, "3 reviews of the workspace are ahead of this one."},
        {JOB_STATE_QUEUED, 0, ""},
        {JOB_STATE_ANALYZING, 2, ""},
    };
    for (const Case &c : cases) {
        Job job;
        job.set_state(c.state);
        job.set_queue_position(c.ahead);
        EXPECT_EQ(ReviewLabels::queuePosition(job), QString::fromUtf8(c.want)) << c.ahead;
    }
}

TEST(ReviewLabelsTest, UnknownCategoriesAndConfidencesFallBack)
{
    EXPECT_EQ(ReviewLabels::knownCategory(CATEGORY_MIXED), CATEGORY_MIXED);
    // The unspecified value has a name in the schema but is no category to show, so it gives no
    // value, just as the unnamed 6 does.
    EXPECT_EQ(ReviewLabels::knownCategory(CATEGORY_UNSPECIFIED), std::nullopt);
    EXPECT_EQ(ReviewLabels::knownCategory(Category(6)), std::nullopt);
    EXPECT_EQ(ReviewLabels::category(CATEGORY_MECHANICAL_ONLY), u"Mechanical");

    EXPECT_EQ(ReviewLabels::effectiveConfidence(CONFIDENCE_HIGH), CONFIDENCE_HIGH);
    // A confidence that is missing or not understood counts as low, so it is never shown as
    // stronger than what was sent.
    EXPECT_EQ(ReviewLabels::effectiveConfidence(CONFIDENCE_UNSPECIFIED), CONFIDENCE_LOW);
    EXPECT_EQ(ReviewLabels::effectiveConfidence(Confidence(-1)), CONFIDENCE_LOW);

    EXPECT_EQ(ReviewLabels::repositoryActivity(REPOSITORY_ACTIVITY_GIT_ERROR), u"Git reported an error");
    EXPECT_EQ(ReviewLabels::repositoryActivity(REPOSITORY_ACTIVITY_UNSPECIFIED), u"Waiting");
    // The enumeration has 11 values numbered from 0, so 11 is the first number without a name.
    EXPECT_EQ(ReviewLabels::repositoryActivity(RepositoryActivity(11)), u"Waiting");
}

TEST(ReviewLabelsTest, BlockDisplayNeedsWhatBacksTheDecision)
{
    struct Case
    {
        const char *name;
        Display display;
        // No value leaves the sub-message out of the block. CATEGORY_UNSPECIFIED puts it in with
        // its category unset, which is a different input with the same expected label.
        std::optional<Category> judgment;
        std::optional<Category> correction;
        // An empty initializer stands for the default BlockDisplay, which is worded "Not
        // classified".
        ReviewLabels::BlockDisplay want;
        const char *label;
    };
    // The display value alone is not enough. DISPLAY_CATEGORY needs a judgment with a known
    // category, and a correction does not stand in for it; DISPLAY_CORRECTED needs a correction,
    // whose category then wins over the judgment's, here business behavior over mixed.
    const Case cases[] = {
        {"category with a judgment", DISPLAY_CATEGORY, CATEGORY_MECHANICAL_ONLY, {},
         {Kind::Category, CATEGORY_MECHANICAL_ONLY}, "Mechanical"},
        {"category without a judgment", DISPLAY_CATEGORY, {}, CATEGORY_MIXED, {}, "Not classified"},
        {"category whose judgment has no category", DISPLAY_CATEGORY, CATEGORY_UNSPECIFIED, {}, {},
         "Not classified"},
        {"category whose judgment has an unknown category", DISPLAY_CATEGORY, Category(9), {}, {}, "Not classified"},
        {"corrected", DISPLAY_CORRECTED, CATEGORY_MIXED, CATEGORY_BUSINESS_BEHAVIOR,
         {Kind::Corrected, CATEGORY_BUSINESS_BEHAVIOR}, "Business behavior"},
        {"corrected without a correction", DISPLAY_CORRECTED, CATEGORY_MIXED, {}, {}, "Not classified"},
        {"uncertain", DISPLAY_UNCERTAIN, CATEGORY_MIXED, {}, {Kind::Uncertain}, "Uncertain"},
        {"not classified", DISPLAY_NOT_CLASSIFIED, CATEGORY_MIXED, {}, {}, "Not classified"},
        {"no decision", DISPLAY_UNSPECIFIED, CATEGORY_MIXED, {}, {}, "Not classified"},
        {"unknown decision", Display(5), CATEGORY_MIXED, {}, {}, "Not classified"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        block.set_display(c.display);
        // Calling mutable_judgment() is what makes the judgment present, so it must not be called
        // for the cases without one.
        if (c.judgment)
            block.mutable_judgment()->set_category(*c.judgment);
        if (c.correction)
            block.mutable_correction()->set_category(*c.correction);
        const auto shown = ReviewLabels::readBlockDisplay(block);
        EXPECT_EQ(shown, c.want);
        EXPECT_EQ(ReviewLabels::blockDisplay(shown), QString::fromUtf8(c.label));
    }
}

TEST(ReviewLabelsTest, SentencesThatDependOnTheirInput)
{
    // The provider decides the noun: a pull request on GitHub, a merge request on GitLab.
    EXPECT_EQ(ReviewLabels::headMoved(PROVIDER_GITHUB),
              u"The pull request has new commits. Mirelo shows the new head; check it, then start the review.");
    EXPECT_EQ(ReviewLabels::headMoved(PROVIDER_GITLAB),
              u"The merge request has new commits. Mirelo shows the new head; check it, then start the review.");

    EXPECT_EQ(ReviewLabels::notAnalyzed(NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT), u"Over the 20 MB review limit");
    // A binary file and an unnamed reason both give an empty text, so a caller has to cope with
    // having nothing to show.
    EXPECT_EQ(ReviewLabels::notAnalyzed(NOT_ANALYZED_REASON_BINARY), QString());
    EXPECT_EQ(ReviewLabels::notAnalyzed(NotAnalyzedReason(9)), QString());
    EXPECT_EQ(ReviewLabels::notSentHeading(2), u"2 not sent, and fully visible");

    // The limit is inclusive: 65536 one-byte characters fit and one more does not. In the last
    // check 65535 of them plus a two-byte é make 65537 bytes, though the string is still 65536
    // characters long.
    const QString limit(65536, u'x');
    EXPECT_TRUE(ReviewLabels::correctionSourceFits(limit));
    EXPECT_FALSE(ReviewLabels::correctionSourceFits(limit + u'x'));
    // Counted in UTF-8 bytes, not characters.
    EXPECT_FALSE(ReviewLabels::correctionSourceFits(QString(65535, u'x') + u'é'));

    MoveOrigin origin;
    origin.set_old_line(42);
    EXPECT_EQ(ReviewLabels::movedFrom(origin), u"Moved from line 42");
}

} // namespace
