// Small helpers for tests that compare messages with their exact wire bytes.
#pragma once

#include "api/schema/MessageValues.h"

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

// Bytes written as hexadecimal pairs; spaces between them are ignored.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

inline QByteArray encoded(const google::protobuf::Message &message)
{
    std::string bytes;
    message.SerializeToString(&bytes);
    return QByteArray::fromStdString(bytes);
}

template<class M>
M decoded(const QByteArray &bytes, bool *ok = nullptr)
{
    M message;
    const bool parsed = message.ParseFromArray(bytes.constData(), int(bytes.size()));
    if (ok)
        *ok = parsed;
    return message;
}

inline std::unique_ptr<google::protobuf::Message> decodedLike(const google::protobuf::Message &prototype,
                                                            const QByteArray &bytes, bool *ok)
{
    std::unique_ptr<google::protobuf::Message> message(prototype.New());
    *ok = message->ParseFromArray(bytes.constData(), int(bytes.size()));
    return message;
}

// One worked example: the message a case builds and its wire bytes in hexadecimal.
struct WireCase
{
    const char *name;
    std::function<std::shared_ptr<google::protobuf::Message>()> make;
    QByteArray hex;
};

template<class M>
std::shared_ptr<google::protobuf::Message> message(std::function<void(M &)> fill)
{
    auto m = std::make_shared<M>();
    fill(*m);
    return m;
}

// The case's message encodes to exactly its bytes, and the bytes decode to an equal message that
// encodes to the same bytes again.
inline void expectWorkedExample(const WireCase &c)
{
        SCOPED_TRACE(c.name);
        const auto made = c.make();
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        EXPECT_EQ(encoded(*made).toHex(), bytes.toHex());

        bool ok = false;
        const auto back = decodedLike(*made, bytes, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(messagesEqual(*back, *made));
        EXPECT_EQ(encoded(*back).toHex(), bytes.toHex());
}
