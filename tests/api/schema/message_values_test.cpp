// Messages as values: equality and hashing over fields, presence, the oneof's choice and
// unknown fields.
#include "WireBytes.h"

#include "api/schema/MessageValues.h"
#include "mirelo/v1/public_review.pb.h"
#include "mirelo/v1/reviews.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace mirelo::v1;

namespace {

// Builds small messages, passes them through encoded() and decoded(), and compares them with ==,
// messagesEqual and qHash. Bytes and comparison are checked side by side because they can
// disagree: two messages may differ in bytes and be equal, or share their bytes and not be equal.
// Messages that are equal must also hash alike, or a hash container would keep both. The tests
// share no state and can run in any order.
TEST(MessageValuesTest, ZeroOfEitherSignIsEqualAndHashesAlike)
{
    TicketActionAnswer positive;
    positive.set_probability(0.0);
    TicketActionAnswer negative;
    negative.set_probability(-0.0);

    EXPECT_NE(encoded(positive), encoded(negative));
    EXPECT_TRUE(positive == negative);
    EXPECT_EQ(qHash(positive, 0), qHash(negative, 0));
    EXPECT_EQ(qHash(positive, 0), qHash(TicketActionAnswer(), 0));
}

TEST(MessageValuesTest, NaNEqualsNothing)
{
    Judgment judgment;
    judgment.set_preserves_probability(std::numeric_limits<double>::quiet_NaN());
    // The NaN keeps its bits in the copy and through the round trip, so a comparison of bytes
    // would call these equal. A comparison by value must not.
    const Judgment copy = judgment;
    EXPECT_FALSE(judgment == copy);
    EXPECT_FALSE(judgment == decoded<Judgment>(encoded(judgment)));
}

TEST(MessageValuesTest, EveryDifferenceCounts)
{
    struct Case
    {
        const char *name;
        std::function<void(Block &)> change;
    };
    const Case cases[] = {
        {"a string", [](Block &b) { b.set_id("b"); }},
        {"a bool", [](Block &b) { b.set_collapsible(true); }},
        {"an enumeration", [](Block &b) { b.set_display(DISPLAY_CATEGORY); }},
        // Qualified: the X11 header that QtGui includes names a type Display too.
        {"an unknown enumeration number", [](Block &b) { b.set_display(mirelo::v1::Display(42)); }},
        {"a present but empty sub-message", [](Block &b) { b.mutable_judgment(); }},
        {"a field inside a sub-message", [](Block &b) { b.mutable_moved_from()->set_old_line(3); }},
        {"a list element", [](Block &b) { b.add_unresolved(""); }},
        {"an unknown field", [](Block &b) { b.GetReflection()->MutableUnknownFields(&b)->AddVarint(99, 1); }},
    };
    Block base;
    // The list starts with one element, so the list case compares two elements with one, the added
    // one being an empty string.
    base.add_unresolved("x");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Block changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base);
        // Unequal values may share a hash in general. Here a difference that the hash leaves out
        // would show up as two equal numbers.
        EXPECT_NE(qHash(changed, 0), qHash(base, 0));
        EXPECT_TRUE(changed == decoded<Block>(encoded(changed)));
        EXPECT_EQ(qHash(changed, 0), qHash(decoded<Block>(encoded(changed)), 0));
    }

    Block reordered;
    reordered.add_unresolved("b");
    reordered.add_unresolved("a");
    Block ordered;
    ordered.add_unresolved("a");
    ordered.add_unresolved("b");
    EXPECT_FALSE(reordered == ordered);
}

TEST(MessageValuesTest, SameBytesOfDifferentTypesAreNotEqual)
{
    GetReviewRequest review;
    review.set_review_id("r");
    GetReviewSourceRequest source;
    source.set_review_id("r");
    // Field number, wire type and value agree, so the bytes cannot tell the two types apart;
    // messagesEqual has to take the type into account.
    EXPECT_EQ(encoded(review), encoded(source));
    EXPECT_FALSE(messagesEqual(review, source));

    ListSprintsRequest sprints;
    sprints.set_board_id(1);
    ListFilterOptionsRequest options;
    options.set_board_id(1);
    EXPECT_EQ(encoded(sprints), encoded(options));
    EXPECT_FALSE(messagesEqual(sprints, options));
}

TEST(MessageValuesTest, MessagesWorkAsHashKeys)
{
    Ticket first;
    first.set_key("A-1");
    Ticket second;
    second.set_key("A-2");
    // Three entries go in, but the decoded copy of first equals first and hashes alike, so two
    // remain.
    const QSet<Ticket> tickets{first, second, decoded<Ticket>(encoded(first))};
    EXPECT_EQ(tickets.size(), 2);
    EXPECT_TRUE(tickets.contains(second));
}

TEST(MessageValuesTest, OneofChoiceTakesPartInEquality)
{
    // Setting a oneof member to its default value still chooses it, so this message has a choice
    // where a fresh GitHubAddress has none.
    GitHubAddress zero;
    zero.set_pull_request_number(0);
    GitHubAddress emptySha;
    emptySha.set_commit_sha("");
    EXPECT_FALSE(zero == GitHubAddress());
    EXPECT_FALSE(zero == emptySha);
    EXPECT_NE(qHash(zero, 0), qHash(GitHubAddress(), 0));
    EXPECT_TRUE(zero == decoded<GitHubAddress>(encoded(zero)));
}

} // namespace
