// Review-group messages on the wire: the worked byte examples, open enumerations, kept unknown
// fields and the failures a response body can cause.
#include "WireBytes.h"

#include "api/schema/MessageValues.h"
#include "api/schema/ReviewLabels.h"
#include "mirelo/v1/reviews.pb.h"

#include <QList>

#include <gtest/gtest.h>

#include <functional>

using namespace mirelo::v1;
using google::protobuf::Message;

namespace {

// Pairs messages with their wire bytes in hex and checks that the client's reading and writing
// agree with them. The table below holds a name, a function that builds the message and the
// expected bytes, and expectWorkedExample takes its entries one at a time. The later tests start
// from bytes instead, for input that the client's own setters would not normally produce: unnamed
// enumeration numbers, unpacked lists, unknown fields and broken bodies. A tag byte is the field
// number times eight plus the wire type, so 0a is field 1 with a length and 18 is field 3 as a
// varint.
const WireCase reviewWireCases[] = {
    {"default list request asks for everything",
     [] { return message<ListReviewsRequest>([](auto &) {}); }, ""},
    {"list request filtered by reading started",
     [] { return message<ListReviewsRequest>([](auto &m) { m.set_reading_started(true); }); }, "3001"},
    {"list request filtered by analysis state",
     [] { return message<ListReviewsRequest>([](auto &m) { m.set_analysis_state(JOB_STATE_ANALYZING); }); },
     "2003"},
    {"correction of block b1 to mechanical with no source",
     [] {
         // 0a 02 62 31 is field 1 with the two bytes of "b1", and 10 03 is field 2 with the
         // category's number 3. The source is not set, so nothing is written for it.
         return message<CorrectBlockRequest>([](auto &m) {
             m.set_block_id("b1");
             m.set_category(CATEGORY_MECHANICAL_ONLY);
         });
     },
     "0a0262311003"},
    {"allowed steps are one packed record",
     [] {
         // 12 02 announces two bytes in field 2, and 01 03 are the two steps. The tag appears once
         // for the whole list.
         return message<SuggestTicketActionsRequest>([](auto &m) {
             m.add_allowed(TICKET_ACTION_PREPARE_WORKTREES);
             m.add_allowed(TICKET_ACTION_IMPLEMENT);
         });
     },
     "12020103"},
    {"step numbers follow the schema, not the client's list order",
     [] {
         // The elements keep the order they were added in: 9, 6, 0. The unspecified step is
         // written as 00, because the rule that drops default values does not apply to list
         // elements.
         return message<SuggestTicketActionsRequest>([](auto &m) {
             m.add_ran(TICKET_ACTION_FIX);
             m.add_ran(TICKET_ACTION_NOTIFY);
             m.add_ran(TICKET_ACTION_UNSPECIFIED);
         });
     },
     "2203090600"},
    {"negative zero probability is written",
     [] { return message<TicketActionAnswer>([](auto &m) { m.set_probability(-0.0); }); }, "190000000000000080"},
    {"positive zero probability is not",
     [] { return message<TicketActionAnswer>([](auto &m) { m.set_probability(0.0); }); }, ""},
    {"classification threshold as a 64-bit double",
     [] { return message<ClassifyChangesResponse>([](auto &m) { m.set_threshold(0.85); }); }, "19333333333333eb3f"},
    {"review threshold is field 15",
     [] { return message<Review>([](auto &m) { m.set_threshold(0.85); }); }, "79333333333333eb3f"},
    {"retry without envelope writes only the job",
     [] { return message<RetryJobRequest>([](auto &m) { m.set_job_id("j"); }); }, "0a016a"},
    {"retry with an all-default envelope still writes it",
     [] {
         // The envelope adds 1a 00, field 3 with length zero. That is how a reader tells an empty
         // envelope from none.
         return message<RetryJobRequest>([](auto &m) {
             m.set_job_id("j");
             m.mutable_envelope();
         });
     },
     "0a016a1a00"},
    {"an all-default judgment is present",
     [] { return message<Block>([](auto &m) { m.mutable_judgment(); }); }, "4a00"},
    {"file counts with only present set",
     [] { return message<FileCounts>([](auto &m) { m.set_present(true); }); }, "0801"},
    {"compare file writes old_path after to",
     [] {
         // from and to are empty but present, giving 12 00 and 1a 00. old_path is field 4 and
         // follows them as 22 01 62, since fields are written by number.
         return message<CompareFile>([](auto &m) {
             m.set_path("a");
             m.mutable_from();
             m.mutable_to();
             m.set_old_path("b");
         });
     },
     "0a016112001a00220162"},
    {"empty strings in repeated fields keep their place",
     [] {
         // Strings are never packed, so every element has a record of its own. The first is 1a 00,
         // and dropping it would move "m" to index 0.
         return message<RevisionSide>([](auto &m) {
             m.add_model_versions("");
             m.add_model_versions("m");
         });
     },
     "1a001a016d"},
    {"an empty activity line is still written",
     [] { return message<ClassifyAgentActivityRequest>([](auto &m) { m.add_activity(""); }); }, "2200"},
    {"a file mark taken away writes only its path",
     [] {
         // false is the default and is left out, so the bytes match those of a message where read
         // was never set. A reader has to take a missing mark as not read.
         return message<FileRead>([](auto &m) {
             m.set_path("a");
             m.set_read(false);
         });
     },
     "0a0161"},
    {"block reading with both marks off and index 0 writes only the path",
     [] { return message<BlockReading>([](auto &m) { m.mutable_block()->set_path("a"); }); }, "0a030a0161"},
    {"unspecified activity writes only the folder",
     [] { return message<RepositoryActivityAnswer>([](auto &m) { m.set_folder("f"); }); }, "0a0166"},
    {"a zero closing time is present",
     [] { return message<GetPullRequestHeadResponse>([](auto &m) { m.mutable_closed_at(); }); }, "3200"},
    {"file sizes are 64-bit",
     [] { return message<EnvelopeFile>([](auto &m) { m.set_size_bytes(3'000'000'000); }); }, "3080bcc1960b"},
    {"pull request numbers are 64-bit",
     [] {
         // The number is 2 to the power of 32, just past what 32 bits hold. Its varint 80 80 80 80
         // 10 has 28 zero bits followed by 16, and 16 times 2 to the power of 28 gives the value.
         return message<CreateReviewFromPullRequestRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITHUB);
             m.set_repository_id("r");
             m.set_number(4'294'967'296);
         });
     },
     "0801120172188080808010"},
};

TEST(ReviewMessagesTest, WorkedExamplesEncodeAndDecodeByteForByte)
{
    for (const WireCase &c : reviewWireCases)
        expectWorkedExample(c);
}

TEST(ReviewMessagesTest, UnknownEnumerationNumbersAreKeptAndWrittenBack)
{
    struct Case
    {
        const char *name;
        // An empty message whose type tells decodedLike what to decode into, which lets one table
        // hold several message types.
        std::shared_ptr<Message> prototype;
        QByteArray hex;
        // Casts without a check, so it must name the same type as the prototype in its row.
        std::function<int(const Message &)> read;
        int want;
    };
    const auto jobState = [](const Message &m) { return int(static_cast<const Job &>(m).state()); };
    // In the last row 12 02 holds the elements 01 and 2a. The named step 1 comes first and 42 sits
    // at index 1, so an unnamed number must not be dropped or moved out of the list.
    const Case cases[] = {
        {"job state 8", std::make_shared<Job>(), "1808", jobState, 8},
        {"negative job state as a ten-byte varint", std::make_shared<Job>(), "18fdffffffffffffffff01", jobState, -3},
        {"next step 12", std::make_shared<SuggestTicketActionsResponse>(), "100c",
         [](const Message &m) { return int(static_cast<const SuggestTicketActionsResponse &>(m).next()); }, 12},
        {"file reason 9", std::make_shared<FileCounts>(), "2809",
         [](const Message &m) { return int(static_cast<const FileCounts &>(m).not_analyzed()); }, 9},
        {"42 inside a packed step list", std::make_shared<SuggestTicketActionsRequest>(), "1202012a",
         [](const Message &m) { return static_cast<const SuggestTicketActionsRequest &>(m).allowed(1); }, 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        bool ok = false;
        const auto m = decodedLike(*c.prototype, bytes, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(c.read(*m), c.want);
        // Writing the message back must give the same bytes, or the client would lose a value it
        // merely does not know.
        EXPECT_EQ(encoded(*m).toHex(), bytes.toHex());
    }

    const auto unknownState = decoded<Job>(QByteArray::fromHex("1808"));
    EXPECT_EQ(ReviewLabels::jobState(unknownState.state()), u"Unknown");
    // The loop index serves as the enumeration number, which works because the values run from 0
    // without gaps. State 8 must equal none of them, the unspecified 0 included.
    for (int known = 0; known < JobState_descriptor()->value_count(); ++known) {
        Job job;
        job.set_state(JobState(known));
        EXPECT_FALSE(messagesEqual(unknownState, job)) << known;
    }
}

TEST(ReviewMessagesTest, StepListsDecodeFromEveryWireForm)
{
    struct Case
    {
        const char *name;
        QByteArray hex;
        QList<int> allowed;
        QList<int> ran;
    };
    // A reader has to accept a list of numbers packed, unpacked or split over several records, and
    // append in wire order. In 12 02 01 03 10 02 the packed record gives 1 and 3, then the single
    // varint adds 2.
    const Case cases[] = {
        {"one varint record per element", "10011003", {1, 3}, {}},
        {"several packed records add up", "120101120103", {1, 3}, {}},
        {"packed and unpacked mixed", "120201031002", {1, 3, 2}, {}},
        {"ran unpacked", "2009", {}, {9}},
        {"a zero element is an element", "120100", {0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const auto m = decoded<SuggestTicketActionsRequest>(QByteArray::fromHex(c.hex), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(QList<int>(m.allowed().begin(), m.allowed().end()), c.allowed);
        EXPECT_EQ(QList<int>(m.ran().begin(), m.ran().end()), c.ran);
    }
}

TEST(ReviewMessagesTest, UnknownFieldsSurviveAndComeLast)
{
    // Field 99 as a varint after, and before, the review's id.
    const auto after = decoded<Review>(QByteArray::fromHex("0a0178980601"));
    // 98 06 is the tag of field 99: 99 times 8 is 792, which as a varint is 98 06. Known fields
    // are written first, so this order is not kept and both messages come out with the id in
    // front.
    const auto before = decoded<Review>(QByteArray::fromHex("9806010a0178"));
    EXPECT_EQ(encoded(after).toHex(), "0a0178980601");
    EXPECT_EQ(encoded(before).toHex(), "0a0178980601");
    EXPECT_FALSE(messagesEqual(after, decoded<Review>(QByteArray::fromHex("0a0178"))));

    // A string field sent as a varint is left alone and kept as unknown.
    const auto wrongType = decoded<Review>(QByteArray::fromHex("0805"));
    // 08 is field 1 with wire type varint, while id needs a length. The mismatch does not fail the
    // decode; id stays empty and the two bytes are written back.
    EXPECT_TRUE(wrongType.id().empty());
    EXPECT_EQ(encoded(wrongType).toHex(), "0805");

    // A message without fields still carries what a newer server adds.
    const auto acknowledged = decoded<UpdateReadingStateResponse>(QByteArray::fromHex("0a026f6b"));
    EXPECT_EQ(encoded(acknowledged).toHex(), "0a026f6b");
    EXPECT_FALSE(messagesEqual(acknowledged, UpdateReadingStateResponse()));
}

TEST(ReviewMessagesTest, DefectiveBodiesFailToDecode)
{
    struct Case
    {
        const char *name;
        QByteArray hex;
    };
    // 0a 05 61 promises five bytes and has one. In 18 ff the top bit says another byte follows,
    // but none does. 62 02 0a 05 is complete on the outside, while the message within it promises
    // five bytes it does not have.
    const Case cases[] = {
        {"string that is not UTF-8", "0a01ff"},
        {"length past the end", "0a0561"},
        {"varint cut short", "18ff"},
        {"nested message cut short", "62020a05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true so that a decode that never reports its result fails the test.
        bool ok = true;
        decoded<Review>(QByteArray::fromHex(c.hex), &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(ReviewMessagesTest, EnumerationsListEveryValue)
{
    // The count includes the unspecified value at 0, so with gapless numbers the highest one is a
    // step below: 9 for the 10 ticket actions.
    EXPECT_EQ(VisibilityReason_descriptor()->value_count(), 13);
    EXPECT_EQ(RepositoryActivity_descriptor()->value_count(), 11);
    EXPECT_EQ(TicketAction_descriptor()->value_count(), 10);
}

} // namespace
