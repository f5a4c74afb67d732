// Reading and printing server errors in test assertions.
#pragma once

#include "api/ServerError.h"

#include <expected>
#include <optional>
#include <ostream>

template<class T>
std::optional<ServerError> errorOf(const std::expected<T, ServerError> &result)
{
    // error() may be read only when no value is held, so success leaves here.
    if (result)
        return std::nullopt;
    return result.error();
}

// An absent reason prints without quotes, which tells it from an empty one, printed as "".
inline void PrintTo(const ServerError &error, std::ostream *out)
{
    *out << "{" << error.code.toStdString() << ", \"" << error.message.toStdString() << "\", "
         << (error.reason ? '"' + error.reason->toStdString() + '"' : std::string("no reason")) << "}";
}
