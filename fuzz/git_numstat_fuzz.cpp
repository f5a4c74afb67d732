// Reads any bytes as `git diff --numstat -z` and checks what the change preview relies on: counts
// that are never negative, a path for every entry, and nothing made up beyond the fields given.
#include "FuzzCheck.h"
#include "git/LocalRepository.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output = fuzzBytes(data, size).toByteArray();
    const QList<LocalRepository::NumstatEntry> entries = LocalRepository::parseNumstat(output);
    require(entries.size() <= output.count('\t') / 2, "every entry comes from a record with two tabs");
    for (const LocalRepository::NumstatEntry &entry : entries) {
        require(!entry.added || *entry.added >= 0, "added lines are never negative");
        require(!entry.deleted || *entry.deleted >= 0, "deleted lines are never negative");
        require(!entry.path.isEmpty(), "every entry names its file");
        require(!entry.path.contains('\0') && !entry.oldPath.value_or(QByteArray()).contains('\0'),
                "paths end at the zero byte");
    }
    return 0;
}
