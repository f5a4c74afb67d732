// Knowledge, Linear and member messages: presence, packed providers, open enums and order.
#include "WireBytes.h"

#include "api/schema/MessageValues.h"
#include "mirelo/v1/knowledge.pb.h"
#include "mirelo/v1/linear.pb.h"
#include "mirelo/v1/members.pb.h"

#include <gtest/gtest.h>

using namespace mirelo::v1;

namespace {

// Providers are written as one packed record, 06 and 07 behind a single tag, but a body with a
// separate tag 18 for each must give an equal message.
TEST(KnowledgeWire, AvailableProvidersArePackedAndReadEitherWay)
{
    ListKnowledgeConnectionsResponse response;
    response.add_available(PROVIDER_CONFLUENCE);
    response.add_available(PROVIDER_NOTION);
    EXPECT_EQ(encoded(response), hex("1a 02 06 07"));

    const auto unpacked = decoded<ListKnowledgeConnectionsResponse>(hex("18 06 18 07"));
    EXPECT_TRUE(messagesEqual(unpacked, response));

    // The byte 63 is 99, a number without a name in the enum. It must stay in the list, as
    // dropping it would change both the size and the bytes written back.
    const auto unnamed = decoded<ListKnowledgeConnectionsResponse>(hex("1a 01 63"));
    EXPECT_EQ(int(unnamed.available(0)), 99);
    EXPECT_EQ(encoded(unnamed), hex("1a 01 63"));

    EXPECT_EQ(encoded(ListKnowledgeConnectionsResponse()), QByteArray());
    EXPECT_TRUE(messagesEqual(decoded<ListKnowledgeConnectionsResponse>({}), ListKnowledgeConnectionsResponse()));
}

// An answer without a page and one with an empty page are different results, and has_page() is
// what tells them apart. Reading the page itself gives defaults in both cases.
TEST(KnowledgeWire, AbsentPageAndTimesDifferFromPresentEmptyOnes)
{
    GetPageResponse withoutPage;
    GetPageResponse withEmptyPage;
    withEmptyPage.mutable_page();
    EXPECT_EQ(encoded(withoutPage), QByteArray());
    EXPECT_EQ(encoded(withEmptyPage), hex("0a 00"));
    EXPECT_FALSE(messagesEqual(withoutPage, withEmptyPage));
    EXPECT_FALSE(withoutPage.has_page());
    EXPECT_TRUE(decoded<GetPageResponse>(hex("0a 00")).has_page());

    // The timestamp holds zero seconds yet is present, so 22 00 is written. A page with no time at
    // all encodes to nothing and must not compare equal.
    KnowledgePage updatedAtEpoch;
    updatedAtEpoch.mutable_updated_at();
    EXPECT_EQ(encoded(updatedAtEpoch), hex("22 00"));
    EXPECT_FALSE(messagesEqual(updatedAtEpoch, KnowledgePage()));

    KnowledgePage emptyEntry;
    emptyEntry.mutable_entry();
    EXPECT_EQ(encoded(emptyEntry), hex("0a 00"));
    EXPECT_FALSE(messagesEqual(emptyEntry, KnowledgePage()));
}

TEST(KnowledgeWire, EntriesKeepTheirOrder)
{
    ListPagesResponse response;
    // The ids are deliberately out of alphabetical order, so any sorting along the way would show
    // up in the checks below.
    for (const char *id : {"c", "a", "b"})
        response.add_entries()->set_id(id);
    const auto back = decoded<ListPagesResponse>(encoded(response));
    ASSERT_EQ(back.entries_size(), 3);
    EXPECT_EQ(back.entries(0).id(), "c");
    EXPECT_EQ(back.entries(1).id(), "a");
    EXPECT_EQ(back.entries(2).id(), "b");

    KnowledgeEntry container;
    container.set_title("Space");
    // An entry with just a title has no id bytes: the output starts at field 2, followed by the
    // length 5 and the letters.
    EXPECT_EQ(encoded(container), hex("12 05 53 70 61 63 65"));
}

// Plain fields at their default leave no trace, while submessages keep the difference between
// absent and empty. In the request below, fields 3, 4 and 5 are set, so its bytes start at tag 18
// with nothing for the lower numbers.
TEST(LinearWire, DefaultsAreLeftOutAndPresenceIsKept)
{
    EXPECT_EQ(encoded(ListIssuesRequest()), QByteArray());

    ListIssuesRequest mine;
    mine.set_mine(true);
    mine.set_page_token("p");
    mine.set_connection_id("c");
    EXPECT_EQ(encoded(mine), hex("18 01 22 01 70 2a 01 63"));

    UpdateIssueStateResponse withoutIssue;
    UpdateIssueStateResponse withEmptyIssue;
    withEmptyIssue.mutable_issue();
    EXPECT_EQ(encoded(withEmptyIssue), hex("0a 00"));
    EXPECT_FALSE(messagesEqual(withoutIssue, withEmptyIssue));
    EXPECT_FALSE(withoutIssue.has_issue());

    LinearIssue updatedAtEpoch;
    updatedAtEpoch.mutable_updated_at();
    EXPECT_EQ(encoded(updatedAtEpoch), hex("4a 00"));
    EXPECT_FALSE(messagesEqual(updatedAtEpoch, LinearIssue()));
}

TEST(LinearWire, StatesKeepTheirOrderAndAnUnmatchedCurrentState)
{
    ListIssueStatesResponse response;
    response.add_states()->set_id("todo");
    response.add_states()->set_id("done");
    // Matches neither of the two states above. The message does not check this reference, so a
    // reader must cope with a current state that is not in the list.
    response.set_current_state_id("gone");
    const auto back = decoded<ListIssueStatesResponse>(encoded(response));
    EXPECT_TRUE(messagesEqual(back, response));
    EXPECT_EQ(back.states(1).id(), "done");
    EXPECT_EQ(back.current_state_id(), "gone");
}

TEST(MemberWire, FieldlessRequestsAndEmptyAnswers)
{
    EXPECT_EQ(encoded(ListMemberLinksRequest()), QByteArray());
    EXPECT_EQ(encoded(ListAccessRequest()), QByteArray());
    EXPECT_EQ(encoded(CheckAccessNowRequest()), QByteArray());

    // Decoding no bytes succeeds and gives no rows, no check time and partial as false. The
    // missing time is what separates this from a check made at the epoch.
    const auto access = decoded<ListAccessResponse>({});
    EXPECT_EQ(access.rows_size(), 0);
    EXPECT_FALSE(access.has_checked_at());
    EXPECT_FALSE(access.partial());

    const auto body = hex("0a 01 78");
    EXPECT_EQ(encoded(decoded<ListAccessRequest>(body)), body);
}

TEST(MemberWire, AccessRowsKeepDefaultRowsUnnamedStatesAndNegativeCounts)
{
    ListAccessResponse matrix;
    // A row with nothing set still counts as an element and is written as 0a 00. Skipping it would
    // shift the rows after it, so the size is checked again after a round trip.
    matrix.add_rows();
    matrix.add_rows()->set_state(ACCESS_STATE_READ);
    EXPECT_EQ(encoded(matrix), hex("0a 00 0a 02 28 01"));
    EXPECT_EQ(decoded<ListAccessResponse>(encoded(matrix)).rows_size(), 2);

    const auto unnamed = decoded<AccessRow>(hex("28 07"));
    EXPECT_EQ(int(unnamed.state()), 7);
    EXPECT_EQ(encoded(unnamed), hex("28 07"));

    AccessRow hidden;
    // A negative count takes the full ten varint bytes after the tag 48 and must come back as -1,
    // neither clamped to zero nor turned into a large number.
    hidden.set_reviews(-1);
    EXPECT_EQ(encoded(hidden), hex("48 ff ff ff ff ff ff ff ff ff 01"));
    EXPECT_EQ(decoded<AccessRow>(encoded(hidden)).reviews(), -1);

    AccessRow checkedAtEpoch;
    checkedAtEpoch.mutable_checked_at();
    EXPECT_EQ(encoded(checkedAtEpoch), hex("52 00"));
    EXPECT_FALSE(messagesEqual(checkedAtEpoch, AccessRow()));

    // Written in number order whatever order they arrive in; field 11 is not ours and stays.
    const auto shuffled = decoded<AccessRow>(hex("58 01 28 01 0a 01 75"));
    EXPECT_EQ(encoded(shuffled), hex("0a 01 75 28 01 58 01"));
}

// Repeated messages are not merged by content. Both records have the id "u" and are 7 bytes long,
// 3 for the id and 4 for the link, and differ in the provider, 1 or 2. A reader that indexes
// members by id has to decide what to do with the second one.
TEST(MemberWire, DuplicateMembersAreBothKeptInWireOrder)
{
    const auto links = decoded<ListMemberLinksResponse>(
        hex("0a 07 0a 01 75 12 02 08 01 0a 07 0a 01 75 12 02 08 02"));
    ASSERT_EQ(links.members_size(), 2);
    EXPECT_EQ(links.members(0).links(0).provider(), PROVIDER_GITHUB);
    EXPECT_EQ(links.members(1).links(0).provider(), PROVIDER_GITLAB);

    // Provider 11 and state 7 have no names here; both numbers survive next to each other and are
    // written back as they came.
    const auto unnamed = decoded<ProviderLink>(hex("08 0b 10 07"));
    EXPECT_EQ(int(unnamed.provider()), 11);
    EXPECT_EQ(int(unnamed.state()), 7);
    EXPECT_EQ(encoded(unnamed), hex("08 0b 10 07"));
}

} // namespace
