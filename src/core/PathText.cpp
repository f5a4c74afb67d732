/*
 * Converts between file name bytes and a QString in which each byte outside a whole UTF-8
 * character takes one code unit from U+DC80 to U+DCFF. decoded finds such bytes with
 * characterLength and encoded turns those units back into bytes, both copying the runs between
 * them through Qt's UTF-8 conversion. holdsBytes and shown look for the same range.
 */
#include "core/PathText.h"

namespace PathText {

namespace {

constexpr char16_t firstCarried = 0xDC80;
constexpr char16_t lastCarried = 0xDCFF;

bool isCarried(QChar c)
{
    return c.unicode() >= firstCarried && c.unicode() <= lastCarried;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the whole UTF-8 character at the start of `rest`, or 0 when none starts there:
// no overlong forms, no surrogates, nothing above U+10FFFF.
qsizetype characterLength(QByteArrayView rest)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(rest[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // Bounds for the second byte, narrowed below for the leads where the full range would admit
    // overlong forms, surrogates or values past U+10FFFF. E0 80 fails this way, as 80 is below A0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The size check comes first, so a character cut off at the end gives 0 before its missing
    // bytes are read.
    if (rest.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(at(i)))
            return 0;
    }
    return length;
}

} // namespace

QString decoded(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype position = 0;
    while (position < bytes.size()) {
        // Runs of whole characters are decoded by Qt; only the bytes between them are carried.
        qsizetype end = position;
        while (end < bytes.size()) {
            const qsizetype length = characterLength(bytes.sliced(end));
            if (length == 0)
                break;
            end += length;
        }
        text.append(QString::fromUtf8(bytes.sliced(position, end - position)));
        if (end < bytes.size()) {
            // characterLength accepts every byte below 0x80, so the byte here is at least that and
            // the sum stays in range: FF becomes U+DCFF, C3 becomes U+DCC3. Only one byte is
            // carried before whole characters are looked for again.
            text.append(QChar(char16_t(firstCarried + static_cast<unsigned char>(bytes[end]) - 0x80)));
            ++end;
        }
        position = end;
    }
    return text;
}

QByteArray encoded(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype end = position;
        while (end < text.size() && !isCarried(text[end]))
            ++end;
        bytes.append(text.sliced(position, end - position).toUtf8());
        if (end < text.size()) {
            // Reverses the sum in decoded: U+DCFF gives FF.
            bytes.append(char(text[end].unicode() - firstCarried + 0x80));
            ++end;
        }
        position = end;
    }
    return bytes;
}

bool holdsBytes(QStringView text)
{
    for (QChar c : text) {
        if (isCarried(c))
            return true;
    }
    return false;
}

QString shown(QString text)
{
    for (QChar &c : text) {
        if (isCarried(c))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace PathText
