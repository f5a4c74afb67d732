/*
 * Builds the request that sends a local review: first the titles, refs and diff, then one envelope
 * per changed file. The sizes of both versions of the files are asked for in one batch, and the
 * second loop uses them to decide which texts to read. The two loops over the files must skip the
 * same ones, because sizes are matched to files by position alone. Texts are read one after
 * another, and a running total keeps the request within its budget.
 */
#include "git/ReviewRequest.h"

#include <QByteArrayView>
#include <QString>

namespace {

constexpr qint64 requestBudget = 20'000'000;

// Gives an empty text when git fails or the revision looks like an option, so one unreadable
// version does not stop the whole request. The parameters are taken by value because the coroutine
// may outlive its caller's arguments.
QCoro::Task<QString> readVersion(Git git, QString revision, QString path)
{
    if (isOptionLike(revision))
        co_return QString();
    const QStringList arguments{QStringLiteral("show"), QStringLiteral("--end-of-options"),
                                revision + QLatin1Char(':') + path};
    const auto text = co_await git.run(arguments);
    co_return text.value_or(QString());
}

} // namespace

QCoro::Task<std::expected<mirelo::v1::CreateReviewRequest, GitError>> createReviewRequest(LocalRepository repository,
                                                                                         Review review)
{
    if (!review.patch)
        co_return std::unexpected(GitError::commandFailed(QStringLiteral("This review has no diff to send.")));

    mirelo::v1::CreateReviewRequest request;
    request.set_title(review.title.toStdString());
    request.set_repository(review.repository.toStdString());
    request.set_source(mirelo::v1::REVIEW_SOURCE_LOCAL_FOLDER);
    request.set_base_ref(review.baseRef.toStdString());
    request.set_head_ref(review.headRef.toStdString());
    request.set_base_sha(review.baseSHA.toStdString());
    request.set_head_sha(review.headSHA.toStdString());
    // The field is text, which the server refuses unless it is UTF-8, and a file in another encoding
    // (EUC-JP, Latin-1) gives the diff bytes that are not; the review keeps git's bytes for showing.
    if (const QByteArrayView patch(*review.patch); patch.isValidUtf8())
        request.set_unified_diff(patch.data(), size_t(patch.size()));
    else
        request.set_unified_diff(QString::fromUtf8(patch).toStdString());
    request.set_review_id(review.newRevisionOf.value_or(QString()).toStdString());

    // Every size comes from one git process, asked before any text is read, so
    // nothing over the limits is ever held in memory.
    QList<LocalRepository::SizeQuery> queries;
    for (const FileChange &file : review.files) {
        if (file.notAnalyzedReason && file.notAnalyzedReason->is<NotAnalyzedReason::Binary>())
            continue;
        // Two queries per file, old version first. A renamed file is looked up under its old path
        // at the base revision and under its new path at the head.
        queries.append({file.oldPath.value_or(file.path).toString().toUtf8(), review.baseSHA});
        queries.append({file.path.toString().toUtf8(), review.headSHA});
    }
    const QList<std::optional<qint64>> sizes = co_await repository.fileSizes(queries);

    // Counts the diff as it will be sent: replacing invalid bytes can make it longer than git's
    // own bytes.
    qint64 total = qint64(request.unified_diff().size());
    qsizetype nextSize = 0;
    for (const FileChange &file : review.files) {
        mirelo::v1::EnvelopeFile *envelope = request.add_files();
        envelope->set_path(file.path.toString().toStdString());
        envelope->set_old_path(file.oldPath.value_or(FilePath()).toString().toStdString());
        if (file.notAnalyzedReason && file.notAnalyzedReason->is<NotAnalyzedReason::Binary>()) {
            envelope->set_binary(true);
            continue;
        }
        // Both sizes are taken before any of the checks below can skip the file; otherwise the
        // next file would get this one's sizes. A version without a size, such as the old side of
        // an added file, counts as 0 and is not read.
        const qint64 oldSize = sizes.at(nextSize++).value_or(0);
        const qint64 newSize = sizes.at(nextSize++).value_or(0);
        envelope->set_size_bytes(std::max(oldSize, newSize));

        const bool withinFileLimit = oldSize <= LocalRepository::fileSizeLimit && newSize <= LocalRepository::fileSizeLimit;
        const bool leftOutByLimit = file.notAnalyzedReason && file.notAnalyzedReason->is<NotAnalyzedReason::OverLimit>();
        // With 19,000,000 bytes used, a file of 600,000 old and 500,000 new bytes would reach
        // 20,100,000 and goes without its texts. The loop carries on, so a smaller file after it
        // can still fit. The envelope is already in the request with its path and size.
        const bool fitsBudget = total + oldSize + newSize <= requestBudget;
        if (!withinFileLimit || leftOutByLimit || !fitsBudget || !isAnalyzed(languageForPath(file.path)))
            continue;

        QString oldText;
        if (oldSize > 0)
            oldText = co_await readVersion(repository.git, review.baseSHA, file.oldPath.value_or(file.path));
        QString newText;
        if (newSize > 0)
            newText = co_await readVersion(repository.git, review.headSHA, file.path);
        envelope->set_old_text(oldText.toStdString());
        envelope->set_new_text(newText.toStdString());
        // Adds what was really read, so a version that could not be read uses up none of the
        // budget.
        total += qint64(envelope->old_text().size()) + qint64(envelope->new_text().size());
    }
    co_return request;
}
