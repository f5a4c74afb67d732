// mirelo.v1 messages as plain values: equality and hashing, which the protobuf runtime leaves
// to its users. Stores compare messages to notice real changes and may keep them in hashes.
#pragma once

#include <google/protobuf/message.h>

#include <concepts>
#include <cstddef>

// Equal when both are of the same type, every field is equal and the unknown fields match byte
// for byte. Message fields compare by presence first, so an absent field never equals a present
// default one; doubles compare by value, so -0.0 equals 0.0 and a NaN equals nothing.
bool messagesEqual(const google::protobuf::Message &a, const google::protobuf::Message &b);

// Agrees with messagesEqual within one run; not stable across runs or builds.
std::size_t messageHash(const google::protobuf::Message &message, std::size_t seed = 0);

namespace mirelo::v1 {

template<class M>
    requires std::derived_from<M, google::protobuf::Message>
bool operator==(const M &a, const M &b)
{
    return messagesEqual(a, b);
}

template<class M>
    requires std::derived_from<M, google::protobuf::Message>
std::size_t qHash(const M &message, std::size_t seed)
{
    return messageHash(message, seed);
}

} // namespace mirelo::v1
