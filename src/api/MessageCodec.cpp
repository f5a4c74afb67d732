#include "api/MessageCodec.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <mutex>

namespace {

constexpr int maximumNesting = 100;

} // namespace

void silenceProtobufLog()
{
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(nullptr); });
}

bool decodeMessage(QByteArrayView bytes, google::protobuf::MessageLite &message)
{
    silenceProtobufLog();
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
    silenceProtobufLog();
    const size_t size = message.ByteSizeLong();
    if (size > size_t(INT_MAX))
        return false;
    bytes.resize(qsizetype(size));
    return message.SerializeToArray(bytes.data(), int(size));
}
