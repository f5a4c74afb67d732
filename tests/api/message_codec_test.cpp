#include "api/MessageCodec.h"
#include "mirelo/v1/errors.pb.h"

#include <gtest/gtest.h>

namespace {

// Unknown groups of field 15, `depth` levels deep: the only nesting no schema type bounds.
QByteArray nestedGroups(int depth)
{
    return QByteArray(depth, '\x7b') + QByteArray(depth, '\x7c');
}

TEST(MessageCodec, RefusesNestingDeeperThanOneHundred)
{
    mirelo::v1::ErrorReason message;
    EXPECT_TRUE(decodeMessage(nestedGroups(99), message));
    EXPECT_TRUE(decodeMessage(nestedGroups(100), message));
    EXPECT_FALSE(decodeMessage(nestedGroups(101), message));
}

TEST(MessageCodec, KeepsUnknownFieldsAndRefusesBrokenInput)
{
    const QByteArray withUnknown("\x0a\x02hi\x10\x07", 6);
    mirelo::v1::ErrorReason message;
    ASSERT_TRUE(decodeMessage(withUnknown, message));
    EXPECT_EQ(message.reason(), "hi");
    QByteArray encoded;
    ASSERT_TRUE(encodeMessage(message, encoded));
    EXPECT_EQ(encoded, withUnknown);

    EXPECT_FALSE(decodeMessage(QByteArray("\x0a\x05hi", 4), message)) << "truncated";
    EXPECT_FALSE(decodeMessage(QByteArray("\x00\x01", 2), message)) << "field number zero";
    EXPECT_FALSE(decodeMessage(QByteArray("\x7c", 1), message)) << "group end without start";
    // An unknown field that claims 256 MB: refused from the bytes there are, without making room for it.
    EXPECT_FALSE(decodeMessage(QByteArray("\xf8\x3f\x01\xfa\x3f\xf9\xff\xff\xff\x00ok", 12), message));
}

} // namespace
