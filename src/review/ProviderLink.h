// The code host's own page of a review ("Open on GitHub"), where comments and discussion stay.
#pragma once

#include "review/model/ReviewModel.h"

#include <optional>

// "Open on " and the code host's name, when the review has both a name and a page to open.
std::optional<QString> providerLinkTitle(const Review &review);

// The page to hand to the browser: an address from the server opens only as a web page with a host.
std::optional<QUrl> providerPage(const Review &review);
