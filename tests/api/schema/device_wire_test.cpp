// The device service's records and sync messages against the bytes the server exchanges.
#include "WireBytes.h"

#include "api/schema/MessageValues.h"
#include "mirelo/v1/devices.pb.h"

#include <gtest/gtest.h>

using namespace mirelo::v1;

namespace {

// Covers scalars, presence and repeated messages on both sides of a sync. A response decoded from
// no bytes reads as 0 seconds, so zero and not sent look the same to the caller.
TEST(DeviceWire, SyncMessagesMatchTheirWorkedBytes)
{
    SyncDeviceResponse response;
    response.set_next_sync_seconds(5);
    EXPECT_EQ(encoded(response), hex("18 05"));
    EXPECT_EQ(decoded<SyncDeviceResponse>({}).next_sync_seconds(), 0);

    WatchedSession watched;
    watched.set_session_id("a");
    watched.set_version("7");
    EXPECT_EQ(encoded(watched), hex("0a 01 61 12 01 37"));

    DeviceCommandResult done;
    done.set_command_id("c1");
    done.set_ok(true);
    EXPECT_EQ(encoded(done), hex("0a 02 63 31 10 01"));

    // With ok left at false, field 2 is missing and the bytes go from the id straight to field 3,
    // the failure text. A refusal thus shows on the wire by its text alone.
    DeviceCommandResult refused;
    refused.set_command_id("c1");
    refused.set_failure("off");
    EXPECT_EQ(encoded(refused), hex("0a 02 63 31 1a 03 6f 66 66"));

    SyncDeviceRequest request;
    EXPECT_EQ(encoded(request), QByteArray());
    request.mutable_device();
    EXPECT_EQ(encoded(request), hex("0a 00"));
    // Clearing removes the presence as well, so 0a 00 is gone again and the results stand alone in
    // the expected bytes. Each result is a record of its own, 1a 03 followed by its three bytes.
    request.clear_device();
    request.add_results()->set_command_id("1");
    request.add_results()->set_command_id("2");
    EXPECT_EQ(encoded(request), hex("1a 03 0a 01 31 1a 03 0a 01 32"));
}

// The value is sign-extended to 64 bits before it is split into groups of seven. The lowest group
// of -5 is 7b, written as fb with the continuation bit; eight ff and a final 01 complete the ten
// bytes after the tag 18.
TEST(DeviceWire, NegativeNextSyncSurvivesAsTenByteVarint)
{
    SyncDeviceResponse response;
    response.set_next_sync_seconds(-5);
    const QByteArray bytes = encoded(response);
    EXPECT_EQ(bytes, hex("18 fb ff ff ff ff ff ff ff ff 01"));
    EXPECT_EQ(decoded<SyncDeviceResponse>(bytes).next_sync_seconds(), -5);
}

TEST(DeviceWire, ReservedSessionFieldStaysUnknownAndIsWrittenBack)
{
    // Field 11 once carried the last message; a server that still sends it must not lose it.
    const QByteArray withField11 = hex("0a 01 61 5a 01 78");
    bool ok = false;
    const auto session = decoded<DeviceSession>(withField11, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(session.id(), "a");
    EXPECT_EQ(encoded(session), withField11);
    // Both sessions have the id "a", so the preserved field is the sole difference and must be
    // enough to make them unequal.
    EXPECT_FALSE(messagesEqual(session, decoded<DeviceSession>(hex("0a 01 61"))));
}

TEST(DeviceWire, PresentDefaultsAreWrittenAndZerosAreNot)
{
    DeviceSession session;
    session.mutable_chain();
    EXPECT_EQ(encoded(session), hex("6a 00"));
    EXPECT_TRUE(decoded<DeviceSession>(hex("6a 00")).has_chain());
    EXPECT_FALSE(decoded<DeviceSession>({}).has_chain());

    struct TimeCase
    {
        const char *name;
        QByteArray bytes;
        // A plain function pointer is enough because the lambdas capture nothing. Each builds its
        // own message type and hands back bytes, so the table needs no common message type.
        QByteArray (*make)();
    };
    const TimeCase times[] = {
        {"session updated", hex("62 00"), [] { DeviceSession m; m.mutable_updated_at(); return encoded(m); }},
        {"automation last run", hex("2a 00"), [] { DeviceAutomation m; m.mutable_last_run_at(); return encoded(m); }},
        {"device last seen", hex("4a 00"), [] { Device m; m.mutable_last_seen_at(); return encoded(m); }},
        {"command created", hex("4a 00"), [] { DeviceCommand m; m.mutable_created_at(); return encoded(m); }},
    };
    for (const TimeCase &c : times) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(), c.bytes);
    }

    DeviceChainStep first;
    first.set_name("Investigate");
    // Copying first means the slot is the one difference. Slot 0 takes no bytes and slot 1 appends
    // 10 01, which works as a suffix because field 2 follows the name in field 1.
    DeviceChainStep second = first;
    second.set_slot(1);
    EXPECT_EQ(encoded(second), encoded(first) + hex("10 01"));
}

TEST(DeviceWire, UnnamedStepStateIsKept)
{
    const auto step = decoded<DeviceChainStep>(hex("18 09"));
    EXPECT_EQ(int(step.state()), 9);
    EXPECT_EQ(encoded(step), hex("18 09"));
}

// The request defines no fields, so both records, the text "hi" in field 1 and the number 1 in
// field 2, are held as unknown and written back in the order received.
TEST(DeviceWire, FieldlessRequestKeepsWhateverItReceives)
{
    EXPECT_EQ(encoded(ListDevicesRequest()), QByteArray());
    const QByteArray body = hex("0a 02 68 69 10 01");
    bool ok = false;
    const auto request = decoded<ListDevicesRequest>(body, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(encoded(request), body);
}

} // namespace
