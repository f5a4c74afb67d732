/*
 * Shortens text to a UTF-8 byte budget by measuring the UTF-16 string without encoding it, then
 * adding whole graphemes until the next one would exceed the budget.
 */
#include "api/schema/DeviceLimits.h"

#include <QTextBoundaryFinder>

namespace DeviceLimits {

namespace {

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
                 && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is two units but one four-byte character, so its second unit is
            // skipped.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace

QString limitUtf8(const QString &text, qsizetype maxBytes)
{
    if (utf8Length(text) <= maxBytes)
        return text;

    // Cut only between graphemes so that no accent, emoji part or surrogate is left alone.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    // With maxBytes 4, "aé€" adds up to 1, 3, then 6 bytes, so the first two characters are kept.
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        bytes += utf8Length(QStringView(text).sliced(kept, next - kept));
        if (bytes > maxBytes)
            break;
        kept = next;
    }
    return text.left(kept);
}

} // namespace DeviceLimits
