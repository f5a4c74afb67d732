// A repository of a code-host connection: which host, and the host's identifier for it. Kept with the
// messages so that the connections and the application can both key by it.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QString>

struct RepoKey {
    mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
    QString repositoryID;

    bool operator==(const RepoKey &) const = default;
};

size_t qHash(const RepoKey &key, size_t seed = 0);
