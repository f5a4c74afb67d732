#include "api/ServerURLs.h"

#include "core/BuildConfig.h"

#include <cstdlib>

namespace {

std::expected<QUrl, QString> requiredURL(const char *setting, const QString &text)
{
    if (const std::optional<QUrl> url = parseBaseURL(text))
        return *url;
    return std::unexpected(QStringLiteral("Mirelo was built with an unusable server address: %1 is \"%2\", but it must be "
                                          "an https URL with a host, written in lower case. Build Mirelo again with a "
                                          "correct address.")
                               .arg(QLatin1StringView(setting), text));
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

std::expected<ServerURLs, QString> checkServerURLs(const QString &apiText, const QString &webText)
{
    const std::expected<QUrl, QString> api = requiredURL("MIRELO_API_URL", apiText);
    if (!api)
        return std::unexpected(api.error());
    const std::expected<QUrl, QString> web = requiredURL("MIRELO_WEB_URL", webText);
    if (!web)
        return std::unexpected(web.error());
    return ServerURLs{*api, *web};
}

std::expected<ServerURLs, QString> checkBuildServerURLs()
{
    return checkServerURLs(QString::fromUtf8(BuildConfig::apiURL), QString::fromUtf8(BuildConfig::webURL));
}

ServerURLs ServerURLs::fromBuild()
{
    const std::expected<ServerURLs, QString> urls = checkBuildServerURLs();
    if (!urls)
        std::abort();
    return *urls;
}
