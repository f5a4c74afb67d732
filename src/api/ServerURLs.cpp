#include "api/ServerURLs.h"

#include "core/BuildConfig.h"

#include <cstdlib>

namespace {

QUrl requiredURL(const char *text)
{
    const std::optional<QUrl> url = parseBaseURL(QString::fromUtf8(text));
    if (!url)
        std::abort();
    return *url;
}

} // namespace

std::optional<QUrl> parseBaseURL(const QString &text)
{
    if (!text.startsWith(QLatin1StringView("https:")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    return url;
}

ServerURLs ServerURLs::fromBuild()
{
    return {requiredURL(BuildConfig::apiURL), requiredURL(BuildConfig::webURL)};
}
