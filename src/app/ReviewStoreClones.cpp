// The clones that hold local-folder reviews: finding one when such a review opens, the user's choice of one
// for an open review, and the local re-analysis that rebuilds a review from its clone. The clone is only read.
#include "app/ReviewStore.h"

#include "app/FolderStore.h"
#include "core/PathBytes.h"
#include "core/UserDefaults.h"
#include "review/api/ReviewAPI.h"
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"

#include <QFile>
#include <QJsonObject>

namespace v1 = mirelo::v1;

namespace {

QString shortCommit(const QString &sha)
{
    return sha.left(7);
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// The server's own names for the revisions replace what the build derived from the clone.
void takeOverRemote(Review &review, const v1::Review &message)
{
    review.repository = text(message.repository());
    review.baseRef = text(message.base_ref());
    review.headRef = text(message.head_ref());
    applyRemote(review, message);
}

QCoro::Task<std::expected<Review, GitError>> buildFromClone(OpenedClone clone, v1::Review message)
{
    co_return co_await clone.repository.review(ChosenRevision::typed(text(message.base_sha())),
                                               ChosenRevision::typed(text(message.head_sha())),
                                               text(message.title()), clone.info);
}

}

// Answers a clone only if the folder opens as a repository and both commits resolve in it; each
// other outcome is the same empty answer, without git's error. Being static and taking its
// arguments by value, it touches no store member across its waits.
QCoro::Task<std::optional<OpenedClone>> ReviewStore::repositoryContaining(QUrl folder, v1::Review message)
{
    // The server names the commits; git takes them only as commit names, never as a branch, a range or
    // an option that the server's text could make of them.
    if (!isHexRevision(text(message.base_sha())) || !isHexRevision(text(message.head_sha())))
        co_return std::nullopt;
    auto opened = co_await LocalRepository::open(PathBytes::ofLocalUrl(folder));
    if (!opened)
        co_return std::nullopt;
    if (!co_await opened->first.resolve(text(message.base_sha())))
        co_return std::nullopt;
    if (!co_await opened->first.resolve(text(message.head_sha())))
        co_return std::nullopt;
    co_return OpenedClone{std::move(opened->first), std::move(opened->second)};
}

// Tries the clone remembered for this review, then the store's folders in order, and builds from
// the first that has both commits.
QCoro::Task<std::expected<Review, ReviewLoadError>> ReviewStore::loadLocalReview(v1::Review message)
{
    QList<QUrl> candidates;
    // With nothing stored yet the chain gives an empty object and an undefined value, so
    // isString() is false and the search starts with the folders.
    const QJsonValue remembered = m_defaults.json(QString::fromLatin1(clonesKey)).toObject().value(text(message.id()));
    if (remembered.isString())
        candidates.append(LocalFolder::fromPath(remembered.toString()).url);
    for (const LocalFolder &folder : m_folders.folders())
        candidates.append(folder.url);

    for (const QUrl &candidate : candidates) {
        std::optional<OpenedClone> clone = co_await repositoryContaining(candidate, message);
        if (!clone)
            continue;
        auto built = co_await buildFromClone(std::move(*clone), message);
        // A git failure in a matching clone ends the search with that error; later candidates are
        // not tried.
        if (!built)
            co_return std::unexpected(ReviewLoadError{std::move(built.error())});
        takeOverRemote(*built, message);
        co_return std::move(*built);
    }
    // No clone is not an error: the review is made from the server's message alone, and
    // chooseClone can ask for a folder later.
    co_return reviewFromRemote(message);
}

void ReviewStore::chooseClone(ReviewSession *session)
{
    if (!session->review().remoteID)
        return;
    emit cloneChoiceRequested(session);
}

QCoro::Task<> ReviewStore::useClone(QPointer<ReviewSession> session, QUrl folder)
{
    if (!session || !session->review().remoteID || folder.isEmpty())
        co_return;
    const QString id = *session->review().remoteID;
    // Asks for the revision on screen, so changing the clone does not also move the review to a
    // newer one.
    const std::optional<QString> revision = session->review().revisionID;
    const QPointer<ReviewStore> self(this);

    const ReviewAPI api(&m_account);
    auto message = co_await api.getReview(id, revision);
    if (!self)
        co_return;
    if (!message) {
        setErrorMessage(message.error().message);
        co_return;
    }

    std::optional<OpenedClone> clone = co_await repositoryContaining(folder, *message);
    if (!self)
        co_return;
    if (!clone) {
        const QString chosen = PathBytes::shown(PathBytes::lastComponent(PathBytes::ofLocalUrl(folder)));
        setErrorMessage(QStringLiteral("%1 does not contain %2. Choose a clone of %3 that contains it. Mirelo never "
                                       "fetches or checks out in your clone.")
                            .arg(chosen, shortCommit(text(message->head_sha())), text(message->repository())));
        co_return;
    }

    // The clone's top folder, not the subfolder the user may have picked.
    QJsonObject clones = m_defaults.json(QString::fromLatin1(clonesKey)).toObject();
    // Keyed by the review's id, where loadLocalReview looks first. It is stored before the build,
    // so the choice is remembered even if building fails.
    clones.insert(id, QFile::decodeName(clone->info.root));
    m_defaults.setJson(QString::fromLatin1(clonesKey), clones);

    auto built = co_await buildFromClone(std::move(*clone), *message);
    if (!self)
        co_return;
    if (!built) {
        setErrorMessage(built.error().message());
        co_return;
    }
    takeOverRemote(*built, *message);

    if (session && session->reading().sync())
        co_await session->reading().sync()->flush();
    if (!self)
        co_return;
    // The old session goes first, since open() would otherwise leave two sessions with the same
    // remoteID.
    if (session)
        close(session);
    open(std::move(*built), false);
}

// Rebuilds the review from its folder and opens it with analysis requested. It does nothing for
// other sources, which reanalyze may pass on when a review has no remoteID.
QCoro::Task<> ReviewStore::reanalyzeLocal(QPointer<ReviewSession> session)
{
    if (!session)
        co_return;
    // A copy, because its fields are read after the waits, when the session may be gone; `source`
    // points into this copy and stays valid with it.
    const Review old = session->review();
    const auto *source = std::get_if<ReviewSource::LocalFolder>(&old.source.value);
    if (!source)
        co_return;
    const QPointer<ReviewStore> self(this);

    auto opened = co_await LocalRepository::open(PathBytes::ofLocalUrl(source->folder));
    if (!self)
        co_return;
    if (!opened) {
        setErrorMessage(opened.error().message());
        co_return;
    }
    // A deleted base branch is no failure: the review goes on from the commit it started at.
    const bool baseResolves = (co_await opened->first.resolve(old.baseRef)).has_value();
    // If baseRef "main" still resolves, the diff starts at its present commit; if it was deleted,
    // at the stored baseSHA. The head is given by name, so new commits on that branch are
    // included.
    const ChosenRevision base = baseResolves ? ChosenRevision::typed(old.baseRef) : ChosenRevision::typed(old.baseSHA);
    auto built = co_await opened->first.review(base, ChosenRevision::typed(old.headRef), old.title, opened->second);
    // This check also covers the wait on resolve above, as no store member is used between the
    // two.
    if (!self)
        co_return;
    if (!built) {
        setErrorMessage(built.error().message());
        co_return;
    }
    // After a fallback to the commit, the build knew only the SHA. Restoring the name lets the
    // next re-analysis try the branch again.
    built->baseRef = old.baseRef;
    built->repository = old.repository;
    // Ties the new review to the one it replaces on the server; without a remoteID it stays empty.
    built->newRevisionOf = old.remoteID;
    if (session)
        close(session);
    open(std::move(*built), true);
}
