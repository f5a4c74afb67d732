/*
 * Compares and hashes protobuf messages through reflection, so one implementation serves every
 * message type. Both sides walk the declared fields in descriptor order, recurse into message
 * fields and finish with the unknown fields. Equality stops at the first difference, while hashing
 * folds what it meets into a running seed. The two must stay in step: whatever equality treats as
 * the same has to feed the same values to the hash, or equal messages would be lost in a hash
 * container.
 */
#include "api/schema/MessageValues.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <QHashFunctions>

#include <string>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// Serializes the fields that the parser kept without a declaration. They keep their stored order,
// so the same unknown fields in a different order give different bytes.
std::string unknownBytes(const Message &message)
{
    std::string bytes;
    message.GetReflection()->GetUnknownFields(message).SerializeToString(&bytes);
    return bytes;
}

// For message fields and oneof members: presence; for plain proto3 scalars: not the default.
bool isSet(const Message &message, const FieldDescriptor *field)
{
    return message.GetReflection()->HasField(message, field);
}

// Compares one value of a non-repeated field. Each message is read through its own reflection, but
// the field must belong to both, which messagesEqual ensures by checking the descriptors first.
bool singularEqual(const Message &a, const Message &b, const FieldDescriptor *field)
{
    const Reflection *ra = a.GetReflection();
    const Reflection *rb = b.GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return ra->GetInt32(a, field) == rb->GetInt32(b, field);
    case FieldDescriptor::CPPTYPE_INT64: return ra->GetInt64(a, field) == rb->GetInt64(b, field);
    case FieldDescriptor::CPPTYPE_UINT32: return ra->GetUInt32(a, field) == rb->GetUInt32(b, field);
    case FieldDescriptor::CPPTYPE_UINT64: return ra->GetUInt64(a, field) == rb->GetUInt64(b, field);
    case FieldDescriptor::CPPTYPE_DOUBLE: return ra->GetDouble(a, field) == rb->GetDouble(b, field);
    case FieldDescriptor::CPPTYPE_FLOAT: return ra->GetFloat(a, field) == rb->GetFloat(b, field);
    case FieldDescriptor::CPPTYPE_BOOL: return ra->GetBool(a, field) == rb->GetBool(b, field);
    // Read as a number rather than a descriptor, so values this build does not name are still
    // compared exactly.
    case FieldDescriptor::CPPTYPE_ENUM: return ra->GetEnumValue(a, field) == rb->GetEnumValue(b, field);
    case FieldDescriptor::CPPTYPE_STRING: return ra->GetString(a, field) == rb->GetString(b, field);
    case FieldDescriptor::CPPTYPE_MESSAGE:
        return messagesEqual(ra->GetMessage(a, field), rb->GetMessage(b, field));
    }
    return false;
}

// Repeated counterpart of singularEqual. The index must be below the size of both lists;
// fieldEqual compares the sizes before it calls this.
bool elementEqual(const Message &a, const Message &b, const FieldDescriptor *field, int index)
{
    const Reflection *ra = a.GetReflection();
    const Reflection *rb = b.GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return ra->GetRepeatedInt32(a, field, index) == rb->GetRepeatedInt32(b, field, index);
    case FieldDescriptor::CPPTYPE_INT64:
        return ra->GetRepeatedInt64(a, field, index) == rb->GetRepeatedInt64(b, field, index);
    case FieldDescriptor::CPPTYPE_UINT32:
        return ra->GetRepeatedUInt32(a, field, index) == rb->GetRepeatedUInt32(b, field, index);
    case FieldDescriptor::CPPTYPE_UINT64:
        return ra->GetRepeatedUInt64(a, field, index) == rb->GetRepeatedUInt64(b, field, index);
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return ra->GetRepeatedDouble(a, field, index) == rb->GetRepeatedDouble(b, field, index);
    case FieldDescriptor::CPPTYPE_FLOAT:
        return ra->GetRepeatedFloat(a, field, index) == rb->GetRepeatedFloat(b, field, index);
    case FieldDescriptor::CPPTYPE_BOOL:
        return ra->GetRepeatedBool(a, field, index) == rb->GetRepeatedBool(b, field, index);
    case FieldDescriptor::CPPTYPE_ENUM:
        return ra->GetRepeatedEnumValue(a, field, index) == rb->GetRepeatedEnumValue(b, field, index);
    case FieldDescriptor::CPPTYPE_STRING:
        return ra->GetRepeatedString(a, field, index) == rb->GetRepeatedString(b, field, index);
    case FieldDescriptor::CPPTYPE_MESSAGE:
        return messagesEqual(ra->GetRepeatedMessage(a, field, index), rb->GetRepeatedMessage(b, field, index));
    }
    return false;
}

// Lists must match in length and order. For singular fields with presence, an optional integer set
// to 0 differs from an absent one, and two absent ones are equal without reading their values.
// Fields without presence go straight to the value comparison.
bool fieldEqual(const Message &a, const Message &b, const FieldDescriptor *field)
{
    if (field->is_repeated()) {
        const int size = a.GetReflection()->FieldSize(a, field);
        if (size != b.GetReflection()->FieldSize(b, field))
            return false;
        for (int i = 0; i < size; ++i) {
            if (!elementEqual(a, b, field, i))
                return false;
        }
        return true;
    }
    if (field->has_presence()) {
        const bool present = isSet(a, field);
        if (present != isSet(b, field))
            return false;
        if (!present)
            return true;
    }
    return singularEqual(a, b, field);
}

// Carries the running hash through a depth-first walk of a message. Nested messages continue with
// the same seed instead of being hashed apart, so the order of the feeds is part of the result.
class Hasher
{
public:
    explicit Hasher(std::size_t seed) : m_seed(seed) {}

    std::size_t result() const { return m_seed; }

    template<class T>
    void feed(const T &value)
    {
        // The previous result seeds the next step, which makes feeding 1 then 2 differ from
        // feeding 2 then 1.
        m_seed = qHashMulti(m_seed, value);
    }

    void feedMessage(const Message &message)
    {
        const Descriptor *descriptor = message.GetDescriptor();
        for (int i = 0; i < descriptor->field_count(); ++i)
            feedField(message, descriptor->field(i));
        // Fed even when empty, so each message, nested or not, contributes at least one value.
        feed(QByteArray::fromStdString(unknownBytes(message)));
    }

private:
    void feedField(const Message &message, const FieldDescriptor *field)
    {
        const Reflection *reflection = message.GetReflection();
        if (field->is_repeated()) {
            const int size = reflection->FieldSize(message, field);
            if (size == 0)
                return;
            // The field number separates equal values in different fields: 5 in field 1 and 5 in
            // field 2 take different paths through the seed.
            feed(field->number());
            // Message elements need no count, because each one ends by feeding its unknown bytes;
            // two empty elements therefore feed twice and one feeds once.
            if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
                feed(size);
            for (int i = 0; i < size; ++i)
                feedElement(message, field, i);
            return;
        }
        // An unset field feeds nothing at all. Equal messages agree on which fields are set, so
        // they also skip the same ones.
        if (!isSet(message, field))
            return;
        // Zero of either sign must hash alike, since the two compare equal.
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE && reflection->GetDouble(message, field) == 0.0)
            return;
        // An optional field explicitly set to zero is skipped too and hashes like an absent one.
        // messagesEqual still tells them apart, and a hash may collide for unequal values.
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT && reflection->GetFloat(message, field) == 0.0f)
            return;
        feed(field->number());
        feedSingular(message, field);
    }

    void feedSingular(const Message &message, const FieldDescriptor *field)
    {
        const Reflection *r = message.GetReflection();
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: feed(r->GetInt32(message, field)); break;
        // The cast gives Qt's own 64-bit type, which can be a different C++ type from protobuf's
        // on some platforms even at the same width.
        case FieldDescriptor::CPPTYPE_INT64: feed(qint64(r->GetInt64(message, field))); break;
        case FieldDescriptor::CPPTYPE_UINT32: feed(r->GetUInt32(message, field)); break;
        case FieldDescriptor::CPPTYPE_UINT64: feed(quint64(r->GetUInt64(message, field))); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: feed(r->GetDouble(message, field)); break;
        case FieldDescriptor::CPPTYPE_FLOAT: feed(r->GetFloat(message, field)); break;
        case FieldDescriptor::CPPTYPE_BOOL: feed(r->GetBool(message, field)); break;
        case FieldDescriptor::CPPTYPE_ENUM: feed(r->GetEnumValue(message, field)); break;
        // Bytes fields share this case with text, so the content is hashed as raw bytes; decoding
        // it to a QString could merge different invalid sequences.
        case FieldDescriptor::CPPTYPE_STRING: feed(QByteArray::fromStdString(r->GetString(message, field))); break;
        case FieldDescriptor::CPPTYPE_MESSAGE: feedMessage(r->GetMessage(message, field)); break;
        }
    }

    // Elements are fed even when they hold a default value, since equality compares every position
    // of a list.
    void feedElement(const Message &message, const FieldDescriptor *field, int index)
    {
        const Reflection *r = message.GetReflection();
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: feed(r->GetRepeatedInt32(message, field, index)); break;
        case FieldDescriptor::CPPTYPE_INT64: feed(qint64(r->GetRepeatedInt64(message, field, index))); break;
        case FieldDescriptor::CPPTYPE_UINT32: feed(r->GetRepeatedUInt32(message, field, index)); break;
        case FieldDescriptor::CPPTYPE_UINT64: feed(quint64(r->GetRepeatedUInt64(message, field, index))); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: feed(r->GetRepeatedDouble(message, field, index)); break;
        case FieldDescriptor::CPPTYPE_FLOAT: feed(r->GetRepeatedFloat(message, field, index)); break;
        case FieldDescriptor::CPPTYPE_BOOL: feed(r->GetRepeatedBool(message, field, index)); break;
        case FieldDescriptor::CPPTYPE_ENUM: feed(r->GetRepeatedEnumValue(message, field, index)); break;
        case FieldDescriptor::CPPTYPE_STRING:
            feed(QByteArray::fromStdString(r->GetRepeatedString(message, field, index)));
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE: feedMessage(r->GetRepeatedMessage(message, field, index)); break;
        }
    }

    std::size_t m_seed;
};

} // namespace

// Comparing descriptor pointers settles the type before any field is read, as reflection may only
// be used with fields of the message's own type.
bool messagesEqual(const Message &a, const Message &b)
{
    const Descriptor *descriptor = a.GetDescriptor();
    if (descriptor != b.GetDescriptor())
        return false;
    for (int i = 0; i < descriptor->field_count(); ++i) {
        if (!fieldEqual(a, b, descriptor->field(i)))
            return false;
    }
    return unknownBytes(a) == unknownBytes(b);
}

// The type itself is not fed, so empty messages of two types hash alike under one seed, although
// messagesEqual keeps them apart.
std::size_t messageHash(const Message &message, std::size_t seed)
{
    Hasher hasher(seed);
    hasher.feedMessage(message);
    return hasher.result();
}
