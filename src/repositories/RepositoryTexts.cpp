/*
 * Turns server messages into the page's words and picks the entries that belong to it, without
 * keeping any state. An absent message or connection leads to a default text or to no match, not
 * to an error.
 */
#include "repositories/RepositoryTexts.h"

#include "api/schema/ConnectionLabels.h"

namespace v1 = mirelo::v1;

namespace RepositoryTexts {

std::optional<v1::TrackedRepository> trackedEntry(const std::vector<v1::TrackedRepository> &tracked, const RepoKey &key)
{
    for (const v1::TrackedRepository &entry : tracked) {
        // An absent message reads as its defaults: provider unspecified, empty id.
        const v1::Repository &repository = entry.repository();
        // Both parts must match, since an id is compared within its provider.
        if (repository.provider() == key.provider && QString::fromStdString(repository.id()) == key.repositoryID)
            return entry;
    }
    return std::nullopt;
}

QString headerLine(v1::Provider provider, int openPullRequests)
{
    return QStringLiteral("%1 \u00B7 %2 open").arg(ConnectionLabels::provider(provider)).arg(openPullRequests);
}

QString noAccessMessage(v1::Provider provider, const std::optional<v1::Connection> &connection)
{
    // An empty login counts as none, so the text never shows a bare "@".
    const QString who = connection && !connection->linked_login().empty()
                            ? QStringLiteral("@") + QString::fromStdString(connection->linked_login())
                            : QStringLiteral("your account");
    // The three texts go in with one arg call, so a "%2" inside a login is not taken for a place
    // to fill.
    return QStringLiteral("%1 reports that %2 has no read access. Mirelo hides its %3 and code. Your read marks are "
                          "kept if access returns.")
        .arg(ConnectionLabels::provider(provider), who, ConnectionLabels::changeRequests(provider));
}

QString reviewStatus(const v1::Review *review)
{
    if (!review)
        return QStringLiteral("not reviewed");
    QString word;
    switch (int(review->latest_job().state())) {
    case v1::JOB_STATE_COMPLETE: word = QStringLiteral("analyzed"); break;
    case v1::JOB_STATE_PARTIAL: word = QStringLiteral("partly analyzed"); break;
    case v1::JOB_STATE_FAILED: word = QStringLiteral("analysis failed"); break;
    case v1::JOB_STATE_CANCELED: word = QStringLiteral("analysis canceled"); break;
    // Any other state, such as that of a review without a job, reads as "analyzing".
    default: word = QStringLiteral("analyzing"); break;
    }
    return QStringLiteral("%1 \u00B7 read %2 of %3 files")
        .arg(word)
        .arg(review->summary().files_read())
        .arg(review->summary().analyzed_files());
}

void takeReviews(QHash<qint64, v1::Review> &found, const v1::ListReviewsResponse &answer, v1::Provider provider)
{
    for (const v1::Review &review : answer.reviews()) {
        const qint64 number = review.pull_request_number();
        // The contains test makes the first review win: a second one for number 7, even from a
        // later answer, is dropped.
        if (review.provider() == provider && number >= 1 && !found.contains(number))
            found.insert(number, review);
    }
}

} // namespace RepositoryTexts
