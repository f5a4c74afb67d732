// Ticket- and Slack-group messages on the wire: the worked byte examples, presence, open
// enumerations, field order and kept unknown fields.
#include "WireBytes.h"

#include "api/schema/MessageValues.h"
#include "api/schema/SlackLabels.h"
#include "api/schema/TicketLabels.h"
#include "mirelo/v1/slack.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mirelo::v1;
using google::protobuf::Message;

namespace {

// A row holds a name, a function that builds the message, and its bytes in hex. A tag is the field
// number times 8 plus the wire type, so 0a is field 1 with a length and 10 is field 2 as a varint.
// A negative number is extended to 64 bits before it is written, which is why -1 takes ten bytes
// after its tag.
const WireCase ticketWireCases[] = {
    {"search without a filter", [] { return message<SearchTicketsRequest>([](auto &) {}); }, ""},
    {"an all-default filter is still sent",
     [] { return message<SearchTicketsRequest>([](auto &m) { m.mutable_filter(); }); }, "0a00"},
    {"sprint 0 and any time are not written",
     [] {
         // Setting a plain number to 0 is the same as not setting it, so just 08 07 remains, which
         // is field 1 with 7. A receiver can't tell sprint 0 from no sprint.
         return message<TicketFilter>([](auto &m) {
             m.set_board_id(7);
             m.set_sprint_id(0);
             m.set_updated_within_days(0);
         });
     },
     "0807"},
    {"reversed status order is field 14 with 6",
     [] { return message<TicketFilter>([](auto &m) { m.set_order(TICKET_ORDER_STATUS_DESC); }); }, "7006"},
    {"board rank is not written",
     [] { return message<TicketFilter>([](auto &m) { m.set_order(TICKET_ORDER_UNSPECIFIED); }); }, ""},
    {"assignee ids are one entry each, empty ones included",
     [] {
         // Entries of a repeated field are written even when empty: 1a0161 is "a", 1a00 the empty
         // id and 1a0162 "b". Dropping the empty one would shift the entries after it.
         return message<TicketFilter>([](auto &m) {
             m.add_assignee_ids("a");
             m.add_assignee_ids("");
             m.add_assignee_ids("b");
         });
     },
     "1a01611a001a0162"},
    {"ticket request with key only",
     [] { return message<GetTicketRequest>([](auto &m) { m.set_key("K"); }); }, "0a014b"},
    {"transition puts the connection in field 3",
     [] {
         // The connection's number differs between requests: field 3 here, field 1 when finding
         // tickets and field 2 when commenting. The tags 0a, 12 and 1a pin numbers 1, 2 and 3.
         return message<TransitionTicketRequest>([](auto &m) {
             m.set_key("K");
             m.set_transition_id("t");
             m.set_connection_id("c");
         });
     },
     "0a014b1201741a0163"},
    {"find puts the connection in field 1 and keeps empty keys",
     [] {
         // The empty key becomes 1200 and keeps its place before "K", which is 12014b.
         return message<FindTicketsRequest>([](auto &m) {
             m.set_connection_id("c");
             m.add_keys("");
             m.add_keys("K");
         });
     },
     "0a0163120012014b"},
    {"comment puts the connection in field 2",
     [] {
         return message<AddTicketCommentRequest>([](auto &m) {
             m.set_key("K");
             m.set_connection_id("c");
             m.set_body("b");
         });
     },
     "0a014b1201631a0162"},
    {"negative attachment size as a ten-byte varint",
     [] { return message<TicketAttachment>([](auto &m) { m.set_size(-1); }); }, "10ffffffffffffffffff01"},
    {"zero attachment size is not written",
     [] { return message<TicketAttachment>([](auto &m) { m.set_size(0); }); }, ""},
    {"negative unchecked count",
     [] { return message<ListTicketRepositoriesResponse>([](auto &m) { m.set_unchecked(-7); }); },
     "10f9ffffffffffffffff01"},
    {"ticket with key only", [] { return message<Ticket>([](auto &m) { m.set_key("K"); }); }, "0a014b"},
    {"empty assignee, zero update time and empty epic are present",
     [] {
         // Calling a mutable accessor makes a message field present even if nothing is set inside
         // it. Each of the three then costs two bytes, a tag and the length 0, unlike a plain
         // zero, which is left out.
         return message<Ticket>([](auto &m) {
             m.mutable_assignee();
             m.mutable_updated_at();
             m.mutable_epic();
         });
     },
     "3a0042004a00"},
    {"empty label and empty comment keep their places",
     [] {
         return message<TicketDetails>([](auto &m) {
             m.add_labels("");
             m.add_comments();
             m.add_links();
         });
     },
     "22003a004200"},
    {"a type option without status class",
     [] {
         // The bytes hold field 2 with the three letters of "Bug" and nothing else, because an
         // unspecified status class is the default number 0.
         return message<FilterOption>([](auto &m) {
             m.set_name("Bug");
             m.set_status_class(STATUS_CLASS_UNSPECIFIED);
         });
     },
     "1203427567"},
    {"a zero read time is present",
     [] { return message<ListBoardsResponse>([](auto &m) { m.mutable_read_at(); }); }, "1200"},
    {"Slack message without a connection",
     [] {
         // The two fields set here appear under numbers 2 and 3; the connection that was left out
         // adds no bytes, not even an empty entry.
         return message<SendSlackMessageRequest>([](auto &m) {
             m.set_destination_id("d");
             m.set_text("t");
         });
     },
     "1201641a0174"},
    {"Slack connections request is empty", [] { return message<ListSlackConnectionsRequest>([](auto &) {}); }, ""},
};

TEST(TicketMessagesTest, WorkedExamplesEncodeAndDecodeByteForByte)
{
    for (const WireCase &c : ticketWireCases)
        expectWorkedExample(c);
}

TEST(TicketMessagesTest, UnknownEnumerationNumbersAreKept)
{
    // 18 is the tag of field 3 as a varint and 04 its value. An older client must hand such a
    // number back unchanged, so the option is encoded again after it is read.
    const auto option = decoded<FilterOption>(QByteArray::fromHex("1804"));
    EXPECT_EQ(int(option.status_class()), 4);
    EXPECT_FALSE(TicketLabels::isClosed(option.status_class()));
    EXPECT_EQ(encoded(option).toHex(), "1804");

    const auto filter = decoded<TicketFilter>(QByteArray::fromHex("7009"));
    EXPECT_EQ(int(filter.order()), 9);
    EXPECT_EQ(encoded(filter).toHex(), "7009");

    // The label falls back to "channel", but the message keeps the number 7. Writing the fallback
    // into the message would lose what the server sent.
    const auto destination = decoded<SlackDestination>(QByteArray::fromHex("1007"));
    EXPECT_EQ(SlackLabels::destinationKind(destination.kind()), u"channel");
    EXPECT_EQ(encoded(destination).toHex(), "1007");
}

TEST(TicketMessagesTest, PresenceTellsAbsentFromEmpty)
{
    // No bytes at all give a response without a ticket, while 0a00 gives one whose ticket is
    // present and empty.
    const auto without = decoded<GetTicketResponse>({});
    const auto empty = decoded<GetTicketResponse>(QByteArray::fromHex("0a00"));
    EXPECT_FALSE(without.has_ticket());
    EXPECT_TRUE(empty.has_ticket());
    // Reading the absent ticket yields a default message, so its contents can't show whether it
    // was sent; has_ticket() can.
    EXPECT_TRUE(messagesEqual(without.ticket(), TicketDetails()));
    EXPECT_FALSE(messagesEqual(without, empty));

    // Reading an absent epic gives an empty one and leaves it absent.
    Ticket ticket;
    EXPECT_TRUE(ticket.epic().key().empty());
    EXPECT_FALSE(ticket.has_epic());

    // Branches arrive without their repository and are kept.
    const auto repository = decoded<TicketRepository>(QByteArray::fromHex("12030a014d"));
    EXPECT_FALSE(repository.has_repository());
    ASSERT_EQ(repository.branches_size(), 1);
    EXPECT_EQ(repository.branches(0).name(), "M");
}

TEST(TicketMessagesTest, FieldsAreWrittenInNumberOrderThenUnknownOnes)
{
    // url (10) before ticket (1) on the wire, then an unknown field 11.
    const auto details = decoded<TicketDetails>(QByteArray::fromHex("5201750a005a0178"));
    EXPECT_EQ(details.url(), "u");
    EXPECT_TRUE(details.has_ticket());
    // Encoding puts the ticket (0a00) before the url (520175) although they arrived the other way
    // round, and the unknown 5a0178 goes last.
    EXPECT_EQ(encoded(details).toHex(), "0a005201755a0178");
    // The two differ in the unknown field alone, so messagesEqual has to count unknown fields as
    // part of a message.
    EXPECT_FALSE(messagesEqual(details, decoded<TicketDetails>(QByteArray::fromHex("0a00520175"))));

    // Both entries carry the same text "do" and differ in their ids, so the checks on the ids show
    // that the order of arrival is kept.
    const auto transitions = decoded<ListTicketTransitionsResponse>(
        QByteArray::fromHex("0a070a01611a02646f" "0a070a01621a02646f"));
    ASSERT_EQ(transitions.transitions_size(), 2);
    EXPECT_EQ(transitions.transitions(0).id(), "a");
    EXPECT_EQ(transitions.transitions(1).id(), "b");
}

TEST(TicketMessagesTest, ChangingACopyLeavesTheOriginal)
{
    const QByteArray bytes = QByteArray::fromHex("0a030a014b520175");
    const auto original = decoded<TicketDetails>(bytes);
    TicketDetails copy = original;
    // The change goes into a nested message, which a copy sharing its parts would pass on to the
    // original. Comparing the original with a fresh decoding of the same bytes shows it is
    // untouched.
    copy.mutable_ticket()->set_status("Done");
    EXPECT_FALSE(messagesEqual(copy, original));
    EXPECT_TRUE(messagesEqual(original, decoded<TicketDetails>(bytes)));
}

} // namespace
