/*
 * Turns the server's pull-request and preview messages into the strings and yes-or-no answers that
 * the sheet shows. The functions keep no state: each works from its arguments, some with the
 * default locale, and can be called in any order. Longer texts are built from shorter ones: noun()
 * feeds the sentences about lists and moved heads, while notSentReason() and byteCount() feed the
 * detail lines of files.
 */
#include "navigation/PullRequestTexts.h"

#include "api/schema/ConnectionLabels.h"

#include <QLocale>
#include <QStringList>

namespace v1 = mirelo::v1;

namespace PullRequestTexts {

std::vector<v1::TrackedRepository> readableRepositories(const std::vector<v1::TrackedRepository> &tracked)
{
    std::vector<v1::TrackedRepository> readable;
    for (const v1::TrackedRepository &repository : tracked) {
        if (repository.state() == v1::TRACKED_STATE_READABLE)
            readable.push_back(repository);
    }
    return readable;
}

RepoKey keyOf(const v1::Repository &repository)
{
    return RepoKey{repository.provider(), QString::fromStdString(repository.id())};
}

std::optional<RepoKey> firstRepository(const std::vector<v1::TrackedRepository> &readable)
{
    // front() on an empty vector is undefined, so having no readable repository gives no key.
    if (readable.empty())
        return std::nullopt;
    return keyOf(readable.front().repository());
}

bool matches(const v1::PullRequest &pullRequest, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const QLocale locale;
    // The filter is neither trimmed nor split into words: "fix login" must stand in the title
    // exactly so, apart from case.
    if (locale.toLower(QString::fromStdString(pullRequest.title())).contains(locale.toLower(filter)))
        return true;
    // The digits are compared as text from the left: "12" keeps 12 and 128 but drops 312. "#12"
    // matches no number.
    return QString::number(pullRequest.number()).startsWith(filter);
}

bool samePullRequest(const v1::PullRequest &a, const v1::PullRequest &b)
{
    return a.provider() == b.provider() && a.repository_id() == b.repository_id() && a.number() == b.number();
}

QString branchLine(const v1::PullRequest &pullRequest)
{
    return QString::fromStdString(pullRequest.source_branch()) + QStringLiteral(" → ")
        + QString::fromStdString(pullRequest.target_branch()) + QStringLiteral(" · ")
        + QString::fromStdString(pullRequest.author());
}

QString noun(v1::Provider provider, bool plural)
{
    const QString word =
        provider == v1::PROVIDER_GITLAB ? QStringLiteral("merge request") : QStringLiteral("pull request");
    return plural ? word + QLatin1Char('s') : word;
}

QString emptyList(v1::Provider provider, const QString &filter)
{
    return QStringLiteral("No open ") + noun(provider, true)
        + (filter.isEmpty() ? QString() : QStringLiteral(" match the filter")) + QLatin1Char('.');
}

QString headMovedNote(v1::Provider provider)
{
    return QStringLiteral("The ") + noun(provider)
        + QStringLiteral(" has new commits. Mirelo shows the new head; check it, then start the review.");
}

QString headline(const v1::PreviewPullRequestReviewResponse &preview)
{
    const auto text = [](const std::string &value) { return QString::fromStdString(value); };
    // left(7) returns a shorter hash whole, so an empty one leaves only the ellipsis between the
    // two.
    return text(preview.repository()) + QStringLiteral(" · ") + text(preview.head_ref()) + QStringLiteral(" → ")
        + text(preview.base_ref()) + QStringLiteral(" · ") + text(preview.base_sha()).left(7) + QStringLiteral("…")
        + text(preview.head_sha()).left(7);
}

bool isSent(const v1::PreviewFile &file)
{
    // A reason this build does not know still differs from the unspecified one, so its file counts
    // as not sent even though notSentReason() has no words for it.
    return file.not_analyzed() == v1::NOT_ANALYZED_REASON_UNSPECIFIED;
}

QString notSentReason(v1::NotAnalyzedReason reason)
{
    switch (reason) {
    case v1::NOT_ANALYZED_REASON_TOO_LARGE:
        return QStringLiteral("Too large to analyze");
    case v1::NOT_ANALYZED_REASON_BINARY:
        return QStringLiteral("Binary file");
    case v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE:
        return QStringLiteral("not analyzed");
    case v1::NOT_ANALYZED_REASON_OVER_FILE_LIMIT:
        return QStringLiteral("Over the 200-file limit");
    case v1::NOT_ANALYZED_REASON_OVER_BLOCK_LIMIT:
        return QStringLiteral("Over the 300-block limit");
    case v1::NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT:
        return QStringLiteral("Over the 20 MB review limit");
    default:
        return {};
    }
}

QString byteCount(qint64 bytes)
{
    // Decimal units with one decimal place: 1500 bytes reads "1.5 kB" in an English locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString sentDetail(const v1::PreviewFile &file)
{
    return QString::fromStdString(file.language()) + QStringLiteral(" · ") + byteCount(file.size_bytes());
}

QString notSentDetail(const v1::PreviewFile &file)
{
    QStringList parts{QString::fromStdString(file.language()), notSentReason(file.not_analyzed())};
    // An empty language or an unknown reason would leave a dangling separator. With language "C++"
    // and no known reason the result is just "C++".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

} // namespace PullRequestTexts
