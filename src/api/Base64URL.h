#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

// Accepts base64url or standard base64, padded or not; nothing when the text is not valid.
std::optional<QByteArray> decodeBase64URL(QStringView text);
