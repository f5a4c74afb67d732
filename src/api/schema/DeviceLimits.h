// How much of the computer's state the device records carry to the user's other devices.
// Texts are limited in UTF-8 bytes and lists in entries; every limit keeps the beginning.
#pragma once

#include <QString>

namespace DeviceLimits {

// The longest prefix of whole user-perceived characters whose UTF-8 encoding has at most
// maxBytes bytes; the text itself when it fits.
QString limitUtf8(const QString &text, qsizetype maxBytes);

// Texts, in UTF-8 bytes.
inline constexpr qsizetype keyBytes = 64;          // connection ids, ticket keys
inline constexpr qsizetype identifierBytes = 128;  // request and message ids
inline constexpr qsizetype shortTextBytes = 200;   // names, titles, agents, failures, summaries
inline constexpr qsizetype requestTitleBytes = 400;
inline constexpr qsizetype folderBytes = 800;
inline constexpr qsizetype longTextBytes = 32768;  // errors, request details, message texts
inline constexpr qsizetype transcriptTextBytes = 262144;

// Lists, in entries.
inline constexpr int sessions = 50;
inline constexpr int automations = 50;
inline constexpr int localRuns = 50;
inline constexpr int requestsPerSession = 20;
inline constexpr int chainSteps = 8;
inline constexpr int transcriptMessages = 200;

} // namespace DeviceLimits
