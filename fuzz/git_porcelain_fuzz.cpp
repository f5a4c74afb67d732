// Reads any bytes as `git worktree list --porcelain -z` and as `for-each-ref` lines, and checks that
// every worktree has a folder and that a record reads the same alone as in its listing.
#include "FuzzCheck.h"
#include "git/LinkedWorktree.h"
#include "git/LocalRepository.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView output = fuzzBytes(data, size);
    const QList<LinkedWorktree> worktrees = LinkedWorktree::parseList(output);
    for (const LinkedWorktree &worktree : worktrees)
        require(!worktree.path.isEmpty() && !worktree.path.contains('\0'), "every worktree names its folder");

    // The listing without its main tree, record by record, reads the same.
    QList<LinkedWorktree> oneByOne;
    const QByteArrayView end("\0\0", 2);
    qsizetype start = output.indexOf(end);
    while (start >= 0 && start + 2 < output.size()) {
        start += 2;
        qsizetype stop = output.indexOf(end, start);
        if (stop < 0)
            stop = output.size();
        if (auto worktree = LinkedWorktree::parseRecord(output.sliced(start, stop - start)))
            oneByOne.append(*worktree);
        start = stop;
    }
    require(oneByOne == worktrees, "a record reads the same alone and in its listing");

    for (QByteArrayView line : output.toByteArray().split('\n')) {
        if (const std::optional<GitRef> ref = GitRef::parse(QString::fromUtf8(line))) {
            require(ref->fullName.endsWith(ref->name), "a ref's name ends its full name");
            require(!ref->fullName.endsWith(QLatin1StringView("/HEAD")), "no remote HEAD is a ref");
        }
    }
    return 0;
}
