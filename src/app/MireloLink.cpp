#include "app/MireloLink.h"

#include <QStringDecoder>

std::optional<QUrl> parseMireloLink(QByteArrayView bytes)
{
    if (bytes.size() > maxMireloLinkSize || !bytes.startsWith("mirelo:"))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1StringView("mirelo"))
        return std::nullopt;
    return url;
}
