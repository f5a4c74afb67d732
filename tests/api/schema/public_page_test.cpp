// The public review page messages: the one oneof of the package and its reading rules.
#include "WireBytes.h"

#include "api/schema/MessageValues.h"
#include "mirelo/v1/public_review.pb.h"

#include <gtest/gtest.h>

using namespace mirelo::v1;

namespace {

// Checks the public page messages against exact bytes, in both directions: a message is set up and
// encoded, or bytes are decoded, read and written back. For the oneof the question is which member
// counts as chosen, which target_case() answers even when the value is zero or empty. For the page
// answer it is which parts are present and which numbers survive a round trip.
TEST(PublicPage, ChosenTargetIsWrittenEvenWhenZeroOrEmpty)
{
    GitHubAddress unset;
    unset.set_owner("o");

    GitHubAddress pullRequestZero = unset;
    pullRequestZero.set_pull_request_number(0);
    // 0a 01 6f is the owner "o" in field 1. 18 00 is field 3 as a varint with value 0, which a
    // plain proto3 field would leave out.
    EXPECT_EQ(encoded(pullRequestZero), hex("0a 01 6f 18 00"));
    const auto back = decoded<GitHubAddress>(encoded(pullRequestZero));
    EXPECT_EQ(back.target_case(), GitHubAddress::kPullRequestNumber);
    EXPECT_FALSE(messagesEqual(back, unset));

    GitHubAddress emptySha = unset;
    emptySha.set_commit_sha("");
    EXPECT_EQ(encoded(emptySha), hex("0a 01 6f 22 00"));
    EXPECT_EQ(decoded<GitHubAddress>(encoded(emptySha)).target_case(), GitHubAddress::kCommitSha);
    EXPECT_FALSE(messagesEqual(emptySha, pullRequestZero));

    EXPECT_EQ(encoded(unset), hex("0a 01 6f"));
}

TEST(PublicPage, LaterTargetOnTheWireWins)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        GitHubAddress::TargetCase chosen;
        QByteArray writtenBack;
    };
    // Choosing one member clears the other. In the first case 18 05 sets the number 5, then 22 01
    // 61 sets the sha "a", so only 22 01 61 is written back.
    const Case cases[] = {
        {"number then sha", hex("18 05 22 01 61"), GitHubAddress::kCommitSha, hex("22 01 61")},
        {"sha then number", hex("22 01 61 18 05"), GitHubAddress::kPullRequestNumber, hex("18 05")},
        {"two numbers", hex("18 01 18 02"), GitHubAddress::kPullRequestNumber, hex("18 02")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const auto address = decoded<GitHubAddress>(c.body, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(address.target_case(), c.chosen);
        EXPECT_EQ(encoded(address), c.writtenBack);
    }
}

TEST(PublicPage, NegativePullRequestNumberRoundTrips)
{
    GitHubAddress address;
    address.set_pull_request_number(-1);
    // A negative number is sign-extended to 64 bits and takes ten varint bytes: nine ff carry 63
    // bits and the final 01 carries the last.
    EXPECT_EQ(encoded(address), hex("18 ff ff ff ff ff ff ff ff ff 01"));
    EXPECT_EQ(decoded<GitHubAddress>(encoded(address)).pull_request_number(), -1);
}

TEST(PublicPage, PageAnswerKeepsPresenceOpenEnumsAndIndependentFields)
{
    EXPECT_EQ(encoded(GetPublicPageResponse()), QByteArray());

    GetPublicPageResponse page;
    page.mutable_review();
    page.mutable_job();
    EXPECT_EQ(encoded(page), hex("12 00 1a 00"));
    const auto back = decoded<GetPublicPageResponse>(encoded(page));
    EXPECT_TRUE(back.has_review());
    EXPECT_TRUE(back.has_job());

    // 9 has no name in either enumeration. Both numbers must still be readable as they came and go
    // back out unchanged.
    const auto unnamed = decoded<GetPublicPageResponse>(hex("08 09 20 09"));
    EXPECT_EQ(int(unnamed.state()), 9);
    EXPECT_EQ(int(unnamed.refusal()), 9);
    EXPECT_EQ(encoded(unnamed), hex("08 09 20 09"));

    GetPublicPageResponse refusedWithoutReason;
    refusedWithoutReason.set_state(PUBLIC_PAGE_STATE_REFUSED);
    EXPECT_TRUE(messagesEqual(decoded<GetPublicPageResponse>(encoded(refusedWithoutReason)), refusedWithoutReason));

    // Changing the copy must reach neither the message it was made from nor a freshly made one.
    GetPublicPageResponse copy = refusedWithoutReason;
    copy.set_title("changed");
    EXPECT_TRUE(refusedWithoutReason.title().empty());
    EXPECT_TRUE(GetPublicPageResponse().title().empty());
}

} // namespace
