#pragma once

#include <concepts>

// One remote method of the server API: its service's full name, its name, and the message types it
// takes and answers. Calls are written against a descriptor, so a request of the wrong type does not
// compile.
template<class RequestType, class ResponseType>
struct RemoteMethod
{
    using Request = RequestType;
    using Response = ResponseType;

    const char *service;
    const char *name;
};

template<class T>
concept RemoteMethodDescriptor = std::same_as<T, RemoteMethod<typename T::Request, typename T::Response>>;
