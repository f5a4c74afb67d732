// Decodes any bytes as any response message of the server API, and checks that a message that
// decodes encodes again and reads back to the same bytes (unknown fields included).
#include "FuzzCheck.h"
#include "api/MessageCodec.h"
#include "api/RemoteMethods.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using MessageFactory = std::function<std::unique_ptr<google::protobuf::MessageLite>()>;

const std::vector<MessageFactory> &responseTypes()
{
#define MIRELO_RESPONSE_FACTORY(Service, Method) \
    [] { return std::unique_ptr<google::protobuf::MessageLite>(new mirelo::v1::Method##Response); },
    static const std::vector<MessageFactory> factories{MIRELO_REMOTE_METHODS(MIRELO_RESPONSE_FACTORY)};
#undef MIRELO_RESPONSE_FACTORY
    return factories;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the response type, so every type gets its share of the run.
    const MessageFactory &make = responseTypes().at(data[0] % responseTypes().size());
    const QByteArrayView bytes = fuzzBytes(data + 1, size - 1);
    const std::unique_ptr<google::protobuf::MessageLite> message = make();
    if (!decodeMessage(bytes, *message))
        return 0;
    QByteArray encoded;
    require(encodeMessage(*message, encoded), "a decoded message encodes");
    const std::unique_ptr<google::protobuf::MessageLite> again = make();
    require(decodeMessage(encoded, *again), "an encoded message decodes");
    QByteArray reencoded;
    require(encodeMessage(*again, reencoded) && reencoded == encoded, "a message reads back to the same bytes");
    return 0;
}
