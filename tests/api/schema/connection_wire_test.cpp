// The connection service's messages against the byte sequences the server exchanges.
#include "WireBytes.h"

#include "api/schema/ConnectionLabels.h"
#include "api/schema/MessageValues.h"
#include "api/schema/ProtobufLog.h"
#include "mirelo/v1/connections.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace mirelo::v1;
using google::protobuf::Message;

namespace {

// Pairs a message with the exact bytes it must encode to and be read back from. The pointer to the
// protobuf base class lets one table mix message types, and because it is shared and const,
// copying a row leaves the message itself uncopied and unchanged.
struct ConnectionWireCase
{
    // Goes into the trace of the shared loop, so a failed expectation tells which row it belongs
    // to.
    const char *name;
    std::shared_ptr<const Message> message;
    // Stays empty for rows whose message has nothing set, because such a message encodes to zero
    // bytes.
    QByteArray bytes;
};

// Callers must name M, since it cannot be deduced from a lambda; naming it also settles what `auto
// &m` means inside that lambda. The message starts with all defaults, is filled in place and then
// leaves as a pointer to the const base, so a row cannot be altered through it later.
template<class M>
std::shared_ptr<const Message> build(const std::function<void(M &)> &fill)
{
    auto message = std::make_shared<M>();
    fill(*message);
    return message;
}

// Serves both tables: among the worked examples the result is the expected value, among the read
// cases it merely carries the type to decode into.
template<class M>
std::shared_ptr<const Message> empty()
{
    return std::make_shared<M>();
}

// The first byte is the tag, field number times 8 plus wire type: 0x12 is 18, so field 2 with wire
// type 2, a length-delimited value. The second is the length, 0x1d or 29, which is the number of
// characters in the URI. A longer or shorter URI needs a new length byte here and the same text in
// each request that sets it.
const QByteArray callbackField = hex("12 1d") + QByteArray("mirelo://connections/callback");

// These 34 bytes are also the body inside the repository list rows, where the prefix 0a 22 gives
// their length as 0x22. Adding or removing a byte here means changing that prefix as well.
const QByteArray repository42 = hex("08 01 12 02 34 32 1a 03 6f 2f 72 22 01 6f 28 01 32 04 6d 61 69 6e"
                                    "4a 02 47 6f 52 06 08 80 e2 cf aa 06");

// Must set exactly the values that repository42 spells out. It takes a reference rather than
// returning a message so that it can fill a standalone Repository as well as an element just added
// to a list.
void fillRepository42(Repository &r)
{
    r.set_provider(PROVIDER_GITHUB);
    r.set_id("42");
    r.set_full_name("o/r");
    r.set_owner("o");
    r.set_private_(true);
    r.set_default_branch("main");
    r.set_language("Go");
    // The timestamp becomes 52 06 08 80 e2 cf aa 06: field 10, six bytes long, holding its own
    // field 1 with the seconds as a five-byte varint. The nanoseconds stay zero and therefore take
    // no bytes.
    r.mutable_updated_at()->set_seconds(1'700'000'000);
}

// Each row is read in both directions by the test below, so its bytes must be the canonical form:
// known fields in number order and plain scalar fields at their default left out. Submessages
// differ, because a present but empty one is still written as a tag and a zero length, as in 32 00
// for a connection time that is set to the epoch.
std::vector<ConnectionWireCase> workedExamples()
{
    return {
        {"default connection", empty<Connection>(), {}},
        {"connection with a present default time",
         build<Connection>([](auto &m) { m.mutable_connected_at(); }), hex("32 00")},
        {"empty ListConnections answer", empty<ListConnectionsResponse>(), {}},
        {"GetConnection request for GitHub",
         build<GetConnectionRequest>([](auto &m) { m.set_provider(PROVIDER_GITHUB); }), hex("08 01")},
        {"ListWorkConnections request", empty<ListWorkConnectionsRequest>(), {}},
        {"Disconnect answer", empty<DisconnectResponse>(), {}},
        {"Unlink answer", empty<UnlinkResponse>(), {}},
        {"work connections with packed providers",
         build<ListWorkConnectionsResponse>([](auto &m) {
             m.set_can_manage(true);
             // Repeated enums are packed into one record: 1a is field 3, 02 the byte count, then
             // 04 for Jira and 05 for Linear. The tag is not repeated for each provider.
             m.add_available(PROVIDER_JIRA);
             m.add_available(PROVIDER_LINEAR);
         }),
         hex("10 01 1a 02 04 05")},
        {"SetConnectionLabel request",
         build<SetConnectionLabelRequest>([](auto &m) {
             m.set_connection_id("c1");
             m.set_label("Ops");
         }),
         hex("0a 02 63 31 12 03 4f 70 73")},
        {"StartConnection adding Linear",
         build<StartConnectionRequest>([](auto &m) {
             m.set_provider(PROVIDER_LINEAR);
             m.set_return_uri("mirelo://connections/callback");
             m.set_label("Ops");
             // Encoded as 28 01, field 5. A request that leaves this false has no such bytes, as
             // the next row shows.
             m.set_add(true);
         }),
         hex("08 05") + callbackField + hex("1a 03 4f 70 73 28 01")},
        {"StartConnection connecting Jira again",
         build<StartConnectionRequest>([](auto &m) {
             m.set_provider(PROVIDER_JIRA);
             m.set_return_uri("mirelo://connections/callback");
             // In StartConnectionRequest the connection id is field 4, tag 22, because field 3
             // holds the label.
             m.set_connection_id("c1");
         }),
         hex("08 04") + callbackField + hex("22 02 63 31")},
        {"StartLink for a Jira connection",
         build<StartLinkRequest>([](auto &m) {
             m.set_provider(PROVIDER_JIRA);
             m.set_return_uri("mirelo://connections/callback");
             // Same value as in the row above but a different tag: StartLinkRequest has the
             // connection id in field 3, so it starts with 1a. Swapping the two request types
             // would turn an id into a label.
             m.set_connection_id("c1");
         }),
         hex("08 04") + callbackField + hex("1a 02 63 31")},
        {"StartLink for GitHub",
         build<StartLinkRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITHUB);
             m.set_return_uri("mirelo://connections/callback");
         }),
         hex("08 01") + callbackField},
        {"StartConnection without a provider",
         build<StartConnectionRequest>([](auto &m) { m.set_label("Ops"); }), hex("1a 03 4f 70 73")},
        {"Disconnect GitHub",
         build<DisconnectRequest>([](auto &m) { m.set_provider(PROVIDER_GITHUB); }), hex("08 01")},
        {"Unlink a Jira connection",
         build<UnlinkRequest>([](auto &m) {
             m.set_provider(PROVIDER_JIRA);
             // Here the id is field 2, tag 12, unlike in the two start requests.
             m.set_connection_id("c1");
         }),
         hex("08 04 12 02 63 31")},
        {"repository", build<Repository>(fillRepository42), repository42},
        {"repository list", build<ListRepositoriesResponse>([](auto &m) { fillRepository42(*m.add_repositories()); }),
         hex("0a 22") + repository42},
        {"repository list with a default repository",
         build<ListRepositoriesResponse>([](auto &m) { m.add_repositories(); }), hex("0a 00")},
        {"repository updated at the epoch",
         build<Repository>([](auto &m) { m.mutable_updated_at(); }), hex("52 00")},
        {"ListRepositories for GitLab",
         build<ListRepositoriesRequest>([](auto &m) { m.set_provider(PROVIDER_GITLAB); }), hex("08 02")},
        {"ListNewRepositories request", empty<ListNewRepositoriesRequest>(), {}},
        {"GetRepository request",
         build<GetRepositoryRequest>([](auto &m) {
             m.set_provider(PROVIDER_BITBUCKET);
             m.set_repository_id("42");
         }),
         hex("08 03 12 02 34 32")},
        {"DismissNewRepositories with two ids",
         build<DismissNewRepositoriesRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITHUB);
             // Repeated strings are not packed, so each id gets its own tag and length: 12 01 31,
             // then 12 01 32. An empty element still counts and is written as 12 00, whereas an
             // empty singular string would vanish.
             m.add_repository_ids("1");
             m.add_repository_ids("2");
         }),
         hex("08 01 12 01 31 12 01 32")},
        {"DismissNewRepositories keeps an empty id",
         build<DismissNewRepositoriesRequest>([](auto &m) { m.add_repository_ids(""); }), hex("12 00")},
        {"SetTracked on",
         build<SetTrackedRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITHUB);
             m.set_repository_id("42");
             m.set_tracked(true);
         }),
         hex("08 01 12 02 34 32 18 01")},
        {"SetTracked off",
         build<SetTrackedRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITHUB);
             // Tracked is left at false and so takes no bytes. Switching tracking off is therefore
             // expressed by the absence of field 3, where switching it on adds 18 01.
             m.set_repository_id("42");
         }),
         hex("08 01 12 02 34 32")},
        {"ListTracked request", empty<ListTrackedRequest>(), {}},
        {"tracked repository with an empty repository",
         build<TrackedRepository>([](auto &m) {
             // Merely asking for the mutable submessage makes it present, which yields the leading
             // 0a 00. The next row omits this call and loses those two bytes, with everything else
             // equal.
             m.mutable_repository();
             m.set_state(TRACKED_STATE_READABLE);
             m.set_open_pull_requests(3);
         }),
         hex("0a 00 10 01 18 03")},
        {"tracked repository without a repository",
         build<TrackedRepository>([](auto &m) {
             m.set_state(TRACKED_STATE_READABLE);
             // The count is a signed varint without zigzag coding. A small value such as 3 takes
             // one byte, while -1 is sign-extended to 64 bits and takes ten: nine times ff and a
             // final 01.
             m.set_open_pull_requests(3);
         }),
         hex("10 01 18 03")},
        {"negative open pull requests",
         build<TrackedRepository>([](auto &m) { m.set_open_pull_requests(-1); }),
         hex("18 ff ff ff ff ff ff ff ff ff 01")},
        {"ListPullRequests request",
         build<ListPullRequestsRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITLAB);
             m.set_repository_id("7");
         }),
         hex("08 02 12 01 37")},
        {"ListCommits request",
         build<ListCommitsRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITLAB);
             m.set_repository_id("7");
         }),
         hex("08 02 12 01 37")},
        {"draft pull request",
         build<PullRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITHUB);
             m.set_repository_id("42");
             m.set_number(7);
             // Field 10 gives the tag 50, since 10 times 8 is 80 or 0x50. The number before it is
             // field 4, tag 20. In the row with 1 << 40 that number needs six bytes: five groups
             // of seven zero bits cover bits 0 to 34, and 0x20 in the sixth sets bit 5 of its
             // group, which is bit 40.
             m.set_draft(true);
         }),
         hex("08 01 12 02 34 32 20 07 50 01")},
        {"pull request updated one second after the epoch",
         build<PullRequest>([](auto &m) {
             m.set_provider(PROVIDER_GITHUB);
             m.set_repository_id("42");
             m.set_number(7);
             m.set_draft(true);
             // Produces 62 02 08 01: field 12, two bytes long, with the seconds inside. At zero
             // seconds the inner 08 01 would disappear and the length would drop to 00.
             m.mutable_updated_at()->set_seconds(1);
         }),
         hex("08 01 12 02 34 32 20 07 50 01 62 02 08 01")},
        {"pull request number beyond 32 bits",
         build<PullRequest>([](auto &m) { m.set_number(int64_t(1) << 40); }), hex("20 80 80 80 80 80 20")},
        {"commit authored at the epoch",
         build<Commit>([](auto &m) {
             m.set_sha("abc");
             // Creates the timestamp without setting it, so it counts as present at the epoch and
             // is written as 22 00.
             m.mutable_authored_at();
         }),
         hex("0a 03 61 62 63 22 00")},
        {"commit list with its branch",
         build<ListCommitsResponse>([](auto &m) {
             // The list entry is a nested message, hence two lengths: 0a 05 wraps the whole commit
             // and 0a 03 inside it covers the three letters of the hash.
             m.add_commits()->set_sha("abc");
             m.set_branch("main");
         }),
         hex("0a 05 0a 03 61 62 63 12 04 6d 61 69 6e")},
    };
}

// Encodes the built message, decodes the expected bytes, compares the values and encodes the
// result again. The last step catches a reader that yields an equal value but would write other
// bytes. Comparing hex text rather than raw arrays makes a mismatch readable.
TEST(ConnectionWire, WorkedExamplesEncodeAndDecodeByteForByte)
{
    for (const ConnectionWireCase &c : workedExamples()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoded(*c.message).toHex(' '), c.bytes.toHex(' '));

        bool ok = false;
        // The row holds just a base pointer, so the message itself is passed along to tell which
        // concrete type to decode into.
        const auto back = decodedLike(*c.message, c.bytes, &ok);
        // A failed ASSERT leaves the whole test function, so the remaining rows are not run after
        // a body that cannot be decoded.
        ASSERT_TRUE(ok);
        EXPECT_TRUE(messagesEqual(*back, *c.message));
        EXPECT_EQ(encoded(*back).toHex(' '), c.bytes.toHex(' '));
    }
}

// Bodies a server may send in another shape than the client writes: the value read, and the
// canonical bytes written back.
struct ReadCase
{
    const char *name;
    // Supplies the type to decode into; its content is a default message in each row.
    std::shared_ptr<const Message> prototype;
    QByteArray received;
    // Takes the base type so that rows for different messages fit into one table; expect() below
    // restores the concrete type.
    std::function<void(const Message &)> check;
    QByteArray writtenBack;
};

// Adapts a check on M to the common signature. The cast is not verified at run time, so the M
// named here must be the same type as the row's prototype; a mismatch would be undefined
// behaviour.
template<class M>
std::function<void(const Message &)> expect(const std::function<void(const M &)> &check)
{
    // The check is captured by copy because the parameter refers to a temporary that is gone once
    // the table row has been built, long before the check runs.
    return [check](const Message &message) { check(static_cast<const M &>(message)); };
}

// Received and written bytes differ where the input is not canonical and match where the point is
// that nothing gets lost. In the row for unknown fields, 98 06 is the tag of field 99 (792 is 99
// times 8) and arrives first, but it is written after the label in field 13.
std::vector<ReadCase> readCases()
{
    return {
        {"unpacked providers read like packed ones", empty<ListWorkConnectionsResponse>(), hex("18 04 18 05"),
         expect<ListWorkConnectionsResponse>([](const auto &m) {
             // ASSERT needs a function returning void and leaves just this lambda when it fails,
             // which protects the indexed reads below. The loop still goes on to compare the
             // written bytes. The input has tag 18, field 3 as single varints, and comes back
             // packed under 1a.
             ASSERT_EQ(m.available_size(), 2);
             EXPECT_EQ(m.available(0), PROVIDER_JIRA);
             EXPECT_EQ(m.available(1), PROVIDER_LINEAR);
         }),
         hex("1a 02 04 05")},
        {"separate provider records add up", empty<ListWorkConnectionsResponse>(), hex("1a 01 04 18 05 1a 01 06"),
         expect<ListWorkConnectionsResponse>([](const auto &m) { EXPECT_EQ(m.available_size(), 3); }),
         hex("1a 03 04 05 06")},
        {"unnamed provider in a list is kept", empty<ListWorkConnectionsResponse>(), hex("1a 01 0c"),
         expect<ListWorkConnectionsResponse>([](const auto &m) { EXPECT_EQ(int(m.available(0)), 12); }),
         hex("1a 01 0c")},
        {"unnamed provider of a connection is kept", empty<Connection>(), hex("08 2a"),
         expect<Connection>([](const auto &m) {
             // The enum is open: 42 has no name here but is stored as a number, so it can be
             // written back unchanged. Code that shows a provider needs a fallback text for such
             // values.
             EXPECT_EQ(int(m.provider()), 42);
             EXPECT_EQ(ConnectionLabels::provider(m.provider()), "Provider");
         }),
         hex("08 2a")},
        {"unnamed provider of a repository is kept", empty<Repository>(), hex("08 0c"),
         expect<Repository>([](const auto &m) { EXPECT_EQ(int(m.provider()), 12); }), hex("08 0c")},
        {"unnamed tracked state is kept", empty<TrackedRepository>(), hex("10 09"),
         expect<TrackedRepository>([](const auto &m) {
             EXPECT_EQ(int(m.state()), 9);
             // The state was received alone, and reading it must not make the repository look
             // present.
             EXPECT_FALSE(m.has_repository());
         }),
         hex("10 09")},
        {"the last of two states wins", empty<Connection>(), hex("10 01 10 03"),
         expect<Connection>([](const auto &m) { EXPECT_EQ(m.state(), CONNECTION_STATE_CONNECTED); }), hex("10 03")},
        {"an unknown field is kept and written after the known ones", empty<Connection>(),
         hex("98 06 01 6a 01 78"),
         expect<Connection>([](const auto &m) { EXPECT_EQ(m.label(), "x"); }), hex("6a 01 78 98 06 01")},
        {"a known field with the wrong wire type stays unknown", empty<Connection>(), hex("18 05"),
         expect<Connection>([](const auto &m) { EXPECT_TRUE(m.account().empty()); }), hex("18 05")},
        {"an empty answer keeps unknown bytes", empty<DisconnectResponse>(), hex("08 01"),
         expect<DisconnectResponse>([](const auto &) {}), hex("08 01")},
        {"a request without fields keeps unknown bytes", empty<ListTrackedRequest>(), hex("12 01 61"),
         expect<ListTrackedRequest>([](const auto &) {}), hex("12 01 61")},
        {"a message field read twice merges both", empty<TrackedRepository>(),
         hex("0a 04 12 02 34 32 0a 05 1a 03 6f 2f 72"),
         expect<TrackedRepository>([](const auto &m) {
             // A singular message field that occurs twice is merged, not replaced. The first
             // record brings the id in 4 bytes, the second the name in 5, and a single record of 9
             // bytes is written back.
             EXPECT_EQ(m.repository().id(), "42");
             EXPECT_EQ(m.repository().full_name(), "o/r");
         }),
         hex("0a 09 12 02 34 32 1a 03 6f 2f 72")},
        {"error and rows of a connection answer are both kept", empty<GetConnectionResponse>(),
         hex("1a 02 10 02 22 04 64 6f 77 6e"),
         expect<GetConnectionResponse>([](const auto &m) {
             EXPECT_EQ(m.repositories_error(), "down");
             ASSERT_EQ(m.repositories_size(), 1);
             EXPECT_EQ(m.repositories(0).tracked_by(), 2);
             // The row carries nothing but its count, 10 02. Reading the absent repository in the
             // next line is allowed and gives the default instance with an empty id.
             EXPECT_FALSE(m.repositories(0).has_repository());
             EXPECT_TRUE(m.repositories(0).repository().id().empty());
         }),
         hex("1a 02 10 02 22 04 64 6f 77 6e")},
        {"a commit answer without its commit", empty<GetCommitResponse>(), hex("12 01 64"),
         expect<GetCommitResponse>([](const auto &m) {
             EXPECT_FALSE(m.has_commit());
             EXPECT_EQ(m.unified_diff(), "d");
         }),
         hex("12 01 64")},
        {"a label answer without its connection", empty<SetConnectionLabelResponse>(), {},
         expect<SetConnectionLabelResponse>([](const auto &m) {
             // Zero bytes are a valid body, so a successful decode does not prove that a
             // connection was sent; callers have to ask for its presence.
             EXPECT_FALSE(m.has_connection());
             EXPECT_TRUE(m.connection().id().empty());
         }),
         {}},
    };
}

TEST(ConnectionWire, ReadsEveryShapeAndWritesItBackCanonically)
{
    for (const ReadCase &c : readCases()) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const auto message = decodedLike(*c.prototype, c.received, &ok);
        ASSERT_TRUE(ok);
        // Runs before the bytes are compared, so a misread value is reported in its own terms and
        // not just as differing hex.
        c.check(*message);
        EXPECT_EQ(encoded(*message).toHex(' '), c.writtenBack.toHex(' '));
    }
}

// Equality has to see more than field values: presence of a submessage, unknown fields and unnamed
// enum numbers all count. Without that, two answers with different bytes could be taken for the
// same.
TEST(ConnectionWire, AbsentTimesAndUnknownFieldsMakeValuesDiffer)
{
    Connection checked;
    checked.mutable_last_checked_at();
    EXPECT_FALSE(messagesEqual(Connection(), checked));

    // Both have the label x; the first carries field 99 in addition.
    const auto withUnknown = decoded<Connection>(hex("6a 01 78 98 06 01"));
    const auto without = decoded<Connection>(hex("6a 01 78"));
    EXPECT_FALSE(messagesEqual(withUnknown, without));

    Connection github;
    github.set_provider(PROVIDER_GITHUB);
    EXPECT_FALSE(messagesEqual(decoded<Connection>(hex("08 2a")), github));

    Repository publicRepository;
    Repository privateRepository;
    privateRepository.set_private_(true);
    EXPECT_FALSE(messagesEqual(publicRepository, privateRepository));
}

// Both requests encode to 12 01 37, so the bytes alone do not tell which message they are. The
// comparison therefore has to take the type into account and answer false for two types, even with
// equal content.
TEST(ConnectionWire, ListRequestAndCommitRequestShareBytesNotTypes)
{
    ListPullRequestsRequest pulls;
    pulls.set_repository_id("7");
    ListCommitsRequest commits;
    commits.set_repository_id("7");
    EXPECT_EQ(encoded(pulls), encoded(commits));
    EXPECT_EQ(pulls.GetDescriptor()->full_name(), "mirelo.v1.ListPullRequestsRequest");
    EXPECT_EQ(commits.GetDescriptor()->full_name(), "mirelo.v1.ListCommitsRequest");
    EXPECT_FALSE(messagesEqual(pulls, commits));
}

TEST(ConnectionWire, MalformedBodiesFailAsAWhole)
{
    installSilentProtobufLog();
    // All four are read as a Connection. In the first, the length promises 5 bytes and 1 follows;
    // in the second, ff can never occur in UTF-8; in the third, the tag of field 1 has no value
    // after it; in the last, 0f is field 1 with wire type 7.
    const QByteArray malformed[] = {
        hex("1a 05 61"),       // text cut short
        hex("1a 01 ff"),       // text that is not UTF-8
        hex("08"),             // varint cut short
        hex("0f"),             // wire type that does not exist
    };
    for (const QByteArray &body : malformed) {
        SCOPED_TRACE(body.toHex(' ').toStdString());
        // Starts as true so that a decoder that never reports its result fails the test.
        bool ok = true;
        decoded<Connection>(body, &ok);
        EXPECT_FALSE(ok);
    }
}

} // namespace
