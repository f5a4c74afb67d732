#include "connections/FlowStep.h"

#include "api/schema/ConnectionLabels.h"

#include <QUrlQuery>

namespace v1 = mirelo::v1;

namespace FlowRules {

QString queryValue(const QUrl &url, const QString &name)
{
    // Fully decoded: a percent-encoded result reaches the server as the provider meant it.
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == name)
            return value;
    }
    return {};
}

std::optional<v1::Provider> callbackProvider(const QUrl &callback)
{
    return ConnectionLabels::providerFromCallbackName(queryValue(callback, QStringLiteral("provider")));
}

std::optional<Workspace> workspaceOf(const Account &account)
{
    if (!account.workspaceID)
        return std::nullopt;
    return Workspace{*account.workspaceID, account.workspaceName.value_or(QString())};
}

QString vendorName(v1::Provider provider)
{
    switch (int(provider)) {
    case v1::PROVIDER_JIRA:
    case v1::PROVIDER_CONFLUENCE: return QStringLiteral("Atlassian");
    default: return ConnectionLabels::provider(provider);
    }
}

QString itemsNoun(v1::Provider provider)
{
    switch (int(provider)) {
    case v1::PROVIDER_CONFLUENCE:
    case v1::PROVIDER_NOTION: return QStringLiteral("pages");
    case v1::PROVIDER_LINEAR: return QStringLiteral("issues");
    default: return QStringLiteral("tickets");
    }
}

} // namespace FlowRules
