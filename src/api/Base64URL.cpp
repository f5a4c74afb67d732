/*
 * Turns base64 text into bytes in two passes. The first maps '-' and '_' to '+' and '/' and pads
 * to a multiple of four; the second decodes four characters at a time and gives up at the first
 * one that breaks the rules. Empty text yields an empty array, not nullopt.
 */
#include "api/Base64URL.h"

namespace {

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::optional<QByteArray> decodeBase64URL(QStringView text)
{
    QByteArray padded;
    padded.reserve(text.size() + 3);
    for (const QChar ch : text) {
        if (ch.unicode() > 0x7f)
            return std::nullopt;
        const char c = char(ch.unicode());
        padded.append(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    // A lone "A" becomes "A===" and is refused below, since its first '=' stands at index 1: one
    // character holds too few bits for a byte.
    while (padded.size() % 4 != 0)
        padded.append('=');

    // Strict RFC 4648 decoding: padding only at the very end, at most two of it, nothing outside the
    // alphabet (line breaks included).
    QByteArray bytes;
    bytes.reserve(padded.size() / 4 * 3);
    for (qsizetype at = 0; at < padded.size(); at += 4) {
        const bool last = at + 4 == padded.size();
        int values[4];
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = padded[at + i];
            if (c == '=') {
                if (!last || i < 2)
                    return std::nullopt;
                ++padding;
                values[i] = 0;
                continue;
            }
            if (padding > 0)
                return std::nullopt;
            values[i] = sextet(c);
            if (values[i] < 0)
                return std::nullopt;
        }
        // "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000; with two paddings only the top byte, 0x4D
        // ('M'), is kept.
        const quint32 group = quint32(values[0]) << 18 | quint32(values[1]) << 12 | quint32(values[2]) << 6
                              | quint32(values[3]);
        bytes.append(char(group >> 16));
        if (padding < 2)
            bytes.append(char(group >> 8 & 0xff));
        if (padding < 1)
            bytes.append(char(group & 0xff));
    }
    return bytes;
}
