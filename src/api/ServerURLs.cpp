/*
 * Checks the API and web base URLs compiled into the build and hands them out as a pair.
 * parseBaseURL decides whether a text is acceptable, requiredURL turns a refusal into a sentence
 * that names the setting, and checkServerURLs applies it to the API address first, so only the
 * first wrong address is reported. ServerURLs::fromBuild repeats the check and aborts on failure
 * without showing the sentence, so checkBuildServerURLs has to be called before it for the
 * sentence to be seen.
 */
#include "api/ServerURLs.h"

#include "core/BuildConfig.h"

#include <cstdlib>

namespace {

std::expected<QUrl, QString> requiredURL(const char *setting, const QString &text, LoopbackHttp loopback)
{
    if (const std::optional<QUrl> url = parseBaseURL(text, loopback))
        return *url;
    return std::unexpected(QStringLiteral("Mirelo was built with an unusable server address: %1 is \"%2\", but it must be "
                                          "an https URL with a host, written in lower case. Build Mirelo again with a "
                                          "correct address.")
                               .arg(QLatin1StringView(setting), text));
}

} // namespace

std::optional<QUrl> parseBaseURL(const QString &text, LoopbackHttp loopback)
{
    const bool secure = text.startsWith(QLatin1StringView("https:"));
    if (!secure && !(loopback == LoopbackHttp::allowed && text.startsWith(QLatin1StringView("http:"))))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    // Plain http never leaves this machine: the exact loopback address, no name that could resolve elsewhere.
    if (!secure && url.host(QUrl::FullyEncoded) != QLatin1StringView("127.0.0.1"))
        return std::nullopt;
    return url;
}

std::expected<ServerURLs, QString> checkServerURLs(const QString &apiText, const QString &webText, LoopbackHttp loopback)
{
    const std::expected<QUrl, QString> api = requiredURL("MIRELO_API_URL", apiText, loopback);
    if (!api)
        return std::unexpected(api.error());
    const std::expected<QUrl, QString> web = requiredURL("MIRELO_WEB_URL", webText, loopback);
    if (!web)
        return std::unexpected(web.error());
    return ServerURLs{*api, *web};
}

std::expected<ServerURLs, QString> checkBuildServerURLs()
{
    return checkServerURLs(QString::fromUtf8(BuildConfig::apiURL), QString::fromUtf8(BuildConfig::webURL),
                           BuildConfig::loopbackHttpForTests ? LoopbackHttp::allowed : LoopbackHttp::refused);
}

ServerURLs ServerURLs::fromBuild()
{
    const std::expected<ServerURLs, QString> urls = checkBuildServerURLs();
    if (!urls)
        std::abort();
    return *urls;
}
