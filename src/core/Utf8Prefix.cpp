#include "core/Utf8Prefix.h"

#include <QTextBoundaryFinder>

#include <algorithm>

QString utf8Prefix(const QString &text, qsizetype maxBytes)
{
    // Every UTF-16 unit takes at least one byte, so a text this short always fits, and one longer
    // than `maxBytes` units never does.
    if (text.size() * 3 <= maxBytes || (text.size() <= maxBytes && utf8Length(text) <= maxBytes))
        return text;
    // For the same reason the prefix lies within the first `maxBytes` units; the unit after them
    // tells whether a character ends there. A long text is read only that far.
    const QString head = text.first(std::min(text.size(), std::max<qsizetype>(maxBytes, 0) + 1));
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        bytes += utf8Length(QStringView(head).sliced(kept, next - kept));
        if (bytes > maxBytes)
            break;
        kept = next;
    }
    return text.first(kept);
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}
