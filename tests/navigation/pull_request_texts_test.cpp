/*
 * Checks the plain functions that give the pull request sheet its wording and its selection rules,
 * without a server or a widget. Messages in, text or a filtered list out: the cases cover
 * matching, host-specific terms, readable repositories, file details and the headline. Several
 * cases cast numbers outside the named enum values to pin down the fallback for them.
 */
#include "navigation/PullRequestTexts.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;
using namespace PullRequestTexts;

namespace {

TEST(PullRequestTexts, TheFilterMatchesTitlesAnyCaseAndTheStartOfTheNumber)
{
    // The filter is taken literally, with no trimming and no special meaning for "#". " login"
    // matches because the title has a space before the word, "login " fails because nothing
    // follows it, and "#12" can match only in a title.
    const struct Case {
        const char *filter;
        qint64 number;
        const char *title;
        bool listed;
    } cases[] = {
        {"", 5, "Anything", true},
        {"12", 12, "Docs", true},
        {"12", 120, "Docs", true},
        {"12", 1234, "Docs", true},
        {"12", 312, "Docs", false},
        {"12", 312, "Follow up 12", true},
        {"#12", 12, "Docs", false},
        {"#12", 3, "Fixes #12", true},
        {"LOGIN", 3, "Fix the login", true},
        {" login", 3, "Fix the login", true},
        {"login ", 3, "Fix the login", false},
    };
    for (const Case &c : cases) {
        v1::PullRequest pullRequest;
        pullRequest.set_number(c.number);
        pullRequest.set_title(c.title);
        EXPECT_EQ(matches(pullRequest, QString::fromUtf8(c.filter)), c.listed) << c.filter << " / " << c.title;
    }
}

TEST(PullRequestTexts, GitLabSaysMergeRequestAndEveryOtherHostPullRequest)
{
    EXPECT_EQ(emptyList(v1::PROVIDER_GITLAB, {}), QStringLiteral("No open merge requests."));
    EXPECT_EQ(emptyList(v1::PROVIDER_GITHUB, QStringLiteral("x")), QStringLiteral("No open pull requests match the filter."));
    // A provider without a name of its own falls back to the pull request wording.
    EXPECT_EQ(emptyList(static_cast<v1::Provider>(99), {}), QStringLiteral("No open pull requests."));
    EXPECT_EQ(headMovedNote(v1::PROVIDER_BITBUCKET),
              QStringLiteral("The pull request has new commits. Mirelo shows the new head; check it, then start the review."));
}

TEST(PullRequestTexts, OnlyReadableTrackedRepositoriesAreOffered)
{
    std::vector<v1::TrackedRepository> tracked(4);
    tracked[0].set_state(v1::TRACKED_STATE_UNAVAILABLE);
    tracked[1].set_state(v1::TRACKED_STATE_READABLE);
    tracked[1].mutable_repository()->set_id("web");
    // An unknown state counts as not readable, so only entries 1 and 3 remain, in their original
    // order.
    tracked[2].set_state(static_cast<v1::TrackedState>(42));
    tracked[3].set_state(v1::TRACKED_STATE_READABLE);

    const std::vector<v1::TrackedRepository> readable = readableRepositories(tracked);

    ASSERT_EQ(readable.size(), 2u);
    // The provider was never set on this entry, so the key carries the unspecified value along
    // with the id.
    EXPECT_EQ(firstRepository(readable), (RepoKey{v1::PROVIDER_UNSPECIFIED, QStringLiteral("web")}));
    EXPECT_EQ(firstRepository({}), std::nullopt);
}

TEST(PullRequestTexts, AFilesDetailLeavesOutWhatIsEmpty)
{
    // The separator appears only between two non-empty parts. Reason 77 has no text, so "Rust"
    // stands alone, and without a language the detail is empty.
    const struct Case {
        const char *language;
        int reason;
        const char *detail;
    } cases[] = {
        {"C++", v1::NOT_ANALYZED_REASON_TOO_LARGE, "C++ · Too large to analyze"},
        {"", v1::NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT, "Over the 20 MB review limit"},
        {"Zig", v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE, "Zig · not analyzed"},
        {"Rust", 77, "Rust"},
        {"", 77, ""},
    };
    for (const Case &c : cases) {
        v1::PreviewFile file;
        file.set_language(c.language);
        file.set_not_analyzed(static_cast<v1::NotAnalyzedReason>(c.reason));
        // Holds for reason 77 too: a reason that has no wording still means the file was not sent.
        EXPECT_FALSE(isSent(file));
        EXPECT_EQ(notSentDetail(file), QString::fromUtf8(c.detail)) << c.detail;
    }
    v1::PreviewFile sent;
    sent.set_size_bytes(1500);
    EXPECT_TRUE(isSent(sent));
    EXPECT_EQ(sentDetail(sent), QStringLiteral(" · ") + byteCount(1500)) << "the separator stays without a language";
}

TEST(PullRequestTexts, TheHeadlineShortensBothHeadsToSevenCharacters)
{
    v1::PreviewPullRequestReviewResponse preview;
    preview.set_repository("acme/web");
    preview.set_head_ref("feature");
    preview.set_base_ref("main");
    // Shorter than seven characters, so it stays whole, while the head 0123456789 is cut to
    // 0123456.
    preview.set_base_sha("abc");
    preview.set_head_sha("0123456789");
    EXPECT_EQ(headline(preview), QStringLiteral("acme/web · feature → main · abc…0123456"));
}

} // namespace
