// Small helpers for tests that compare messages with their exact wire bytes.
#pragma once

#include <google/protobuf/message.h>

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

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
