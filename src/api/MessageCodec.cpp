#include "api/MessageCodec.h"

#include "api/schema/ProtobufLog.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <climits>

namespace {

constexpr int maximumNesting = 100;

} // namespace

bool decodeMessage(QByteArrayView bytes, google::protobuf::MessageLite &message)
{
    installSilentProtobufLog();
    if (bytes.size() > INT_MAX)
        return false;
    message.Clear();
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t *>(bytes.data()),
                                                 int(bytes.size()));
    input.SetRecursionLimit(maximumNesting);
    return message.ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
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
