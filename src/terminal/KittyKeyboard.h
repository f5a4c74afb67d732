#pragma once

#include "terminal/TerminalTypes.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

// Keys as the kitty keyboard protocol sends them to a program that asked for its enhancements.
namespace KittyKeyboard {

namespace Flag {
constexpr uint32_t Disambiguate = 1;
constexpr uint32_t ReportEvents = 2;
constexpr uint32_t ReportAlternates = 4;
constexpr uint32_t ReportAllKeys = 8;
constexpr uint32_t ReportText = 16;
constexpr uint32_t All = 31;
} // namespace Flag

// The bytes for `key` under `flags` (not 0), empty when the key sends nothing; none when the key
// keeps its legacy encoding.
std::optional<QByteArray> encode(const TerminalKeyEvent &key, uint32_t flags);

} // namespace KittyKeyboard
