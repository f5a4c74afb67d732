/*
 * Hashes the same two fields that equality compares, so equal keys hash alike.
 */
#include "api/schema/RepoKey.h"

#include <QHash>

size_t qHash(const RepoKey &key, size_t seed)
{
    return qHashMulti(seed, int(key.provider), key.repositoryID);
}
