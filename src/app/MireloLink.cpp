/*
 * Turns raw bytes into a mirelo: URL, checking size and scheme before it spends work on decoding
 * and parsing.
 */
#include "app/MireloLink.h"

#include <QStringDecoder>

bool hasMireloScheme(QByteArrayView bytes)
{
    constexpr QByteArrayView scheme("mirelo:");
    // The size test comes first because first() requires that many bytes; shorter input is simply
    // no match.
    return bytes.size() >= scheme.size() && bytes.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> parseMireloLink(QByteArrayView bytes)
{
    if (bytes.size() > maxMireloLinkSize || !hasMireloScheme(bytes))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    // QUrl keeps a scheme in lower case, however it was written.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1StringView("mirelo"))
        return std::nullopt;
    return url;
}
