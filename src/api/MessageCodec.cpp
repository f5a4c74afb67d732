#include "api/MessageCodec.h"

#include "api/schema/ProtobufLog.h"

#include <google/protobuf/message_lite.h>

#include <climits>

bool decodeMessage(QByteArrayView bytes, google::protobuf::MessageLite &message)
{
    installSilentProtobufLog();
    if (bytes.size() > INT_MAX)
        return false;
    // Parsing the bytes as one flat array bounds every length the message claims by the bytes that are
    // there; through a CodedInputStream a 12-byte answer could make protobuf reserve 256 MB for one
    // string. The nesting limit is protobuf's default, 100, and the parse fails unless it ends exactly
    // at the end of the bytes.
    return message.ParseFromArray(bytes.data(), int(bytes.size()));
}

bool encodeMessage(const google::protobuf::MessageLite &message, QByteArray &bytes)
{
    installSilentProtobufLog();
    const size_t size = message.ByteSizeLong();
    if (size > size_t(INT_MAX))
        return false;
    bytes.resize(qsizetype(size));
    return message.SerializeToArray(bytes.data(), int(size));
}
