// The rules and words of the pull-request sheet, apart from its widgets: which repositories it offers,
// which pull requests a filter keeps, and how a preview's files and heads read.
#pragma once

#include "api/schema/RepoKey.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/reviews.pb.h"

#include <QString>

#include <optional>
#include <vector>

namespace PullRequestTexts {

// The tracked repositories that Mirelo can read, in the store's order; no other state is offered.
std::vector<mirelo::v1::TrackedRepository>
readableRepositories(const std::vector<mirelo::v1::TrackedRepository> &tracked);
std::optional<RepoKey> firstRepository(const std::vector<mirelo::v1::TrackedRepository> &readable);
RepoKey keyOf(const mirelo::v1::Repository &repository);

// The filter as typed: a case-insensitive part of the title, or the start of the number's digits.
bool matches(const mirelo::v1::PullRequest &pullRequest, const QString &filter);
// Provider, repository and number; no other field tells two pull requests apart.
bool samePullRequest(const mirelo::v1::PullRequest &a, const mirelo::v1::PullRequest &b);

// "feature → main · ada"
QString branchLine(const mirelo::v1::PullRequest &pullRequest);

// "merge request" on GitLab, "pull request" everywhere else.
QString noun(mirelo::v1::Provider provider, bool plural = false);
// "No open pull requests." or "No open merge requests match the filter."
QString emptyList(mirelo::v1::Provider provider, const QString &filter);
QString headMovedNote(mirelo::v1::Provider provider);

// "repo · feature → main · 1234567…89abcde"
QString headline(const mirelo::v1::PreviewPullRequestReviewResponse &preview);
bool isSent(const mirelo::v1::PreviewFile &file);
// Why a file is not sent; empty for a reason this build does not know.
QString notSentReason(mirelo::v1::NotAnalyzedReason reason);
QString byteCount(qint64 bytes);
QString sentDetail(const mirelo::v1::PreviewFile &file);
QString notSentDetail(const mirelo::v1::PreviewFile &file);

} // namespace PullRequestTexts
