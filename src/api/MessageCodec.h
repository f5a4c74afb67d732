#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace google::protobuf {
class MessageLite;
}

// Binary protobuf encoding and decoding with the limits the server API relies on: complete messages,
// a nesting depth of 100, unknown fields kept.
bool decodeMessage(QByteArrayView bytes, google::protobuf::MessageLite &message);
bool encodeMessage(const google::protobuf::MessageLite &message, QByteArray &bytes);
