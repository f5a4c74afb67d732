/*
 * Gives a review's link title and address only when its page may be opened externally.
 */
#include "review/ProviderLink.h"

#include "core/ExternalUrl.h"

std::optional<QString> providerLinkTitle(const Review &review)
{
    if (!review.providerName || !review.providerURL || !isOpenableExternalUrl(*review.providerURL))
        return std::nullopt;
    return QStringLiteral("Open on ") + *review.providerName;
}

std::optional<QUrl> providerPage(const Review &review)
{
    // Sharing the title's test keeps both present or both absent.
    if (!providerLinkTitle(review))
        return std::nullopt;
    return review.providerURL;
}
