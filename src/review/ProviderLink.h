// The code host's own page of a review ("Open on GitHub"), where comments and discussion stay.
#pragma once

#include "review/ReviewModel.h"

#include <optional>

// "Open on " and the code host's name, when the review has both a name and a page to open.
std::optional<QString> providerLinkTitle(const Review &review);

// Hands the page to the browser. An address from the server opens only as a web page with a host.
bool openOnProvider(const Review &review);
