// What the connect steps and the connections page tell about one provider before the user leaves for
// its page: a one-line summary, how its access works, what Mirelo reads, what it never does.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QString>

#include <utility>
#include <vector>

struct ProviderCopy
{
    QString summary;
    QString model;
    // Name and meaning; the names are the provider's own scope identifiers when `scopes` is set.
    std::vector<std::pair<QString, QString>> permissions;
    bool scopes = false;
    std::vector<QString> never;
    std::vector<QString> notes;
};

// An unspecified or unknown provider gets GitHub's copy: every row of the connections page has one.
ProviderCopy providerCopy(mirelo::v1::Provider provider);

// The noun for what the user chooses at the provider: "organization", "group", "site", "workspace";
// "account" for an unspecified or unknown provider.
QString choiceNoun(mirelo::v1::Provider provider);

// The same with its first letter in upper case, as a row label: "Organization", "Site".
QString choiceNounTitle(mirelo::v1::Provider provider);
