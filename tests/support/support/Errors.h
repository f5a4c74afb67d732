// Reading the user's sentence out of a fallible result in test assertions.
#pragma once

#include "core/Error.h"

#include <expected>
#include <optional>

template<class T>
std::optional<QString> failureOf(const std::expected<T, Error> &result)
{
    if (result)
        return std::nullopt;
    return result.error().message;
}
