// Reviews as the server describes them, and the built-in example review.
#pragma once

#include "review/model/ReviewModel.h"

#include <QDateTime>

#include <optional>
#include <utility>

namespace google::protobuf {
class Timestamp;
}

namespace mirelo::v1 {
enum JobState : int;
class Job;
class Review;
}

// A review built from the server's message alone, without code: its source is "elsewhere" because the
// clone or the pull request's diff is not at hand. Never fails.
Review reviewFromRemote(const mirelo::v1::Review &message);

// The files and blocks the message names, without their code: each block counts its lines instead, and
// blocks follow their index.
QList<FileChange> filesFromMessage(const mirelo::v1::Review &message);

// The review's revisions, newest first as the server lists them.
QList<RevisionInfo> revisionsFromMessage(const mirelo::v1::Review &message);

// The id and the analysis status of the job of the revision the message shows when that revision has
// one, else of the review's latest job.
std::pair<std::optional<QString>, AnalysisStatus> remoteAnalysis(const mirelo::v1::Review &message);

// None when the message leaves the time out.
std::optional<QDateTime> timeFromMessage(bool present, const google::protobuf::Timestamp &time);

// "The analysis was canceled. <done> of <total> blocks were classified, and their answers are kept."
QString canceledAnalysisText(const mirelo::v1::Job &job);

// Queued, preparing or analysing.
bool isActiveJob(mirelo::v1::JobState state);

// Takes over the server's identity of the review (identifier, workspace, revision), its revisions, closed
// state and analysis into a review this machine built.
void applyRemote(Review &review, const mirelo::v1::Review &message);

// The example review opens without an account; its identifier is fixed so that it opens only once.
QUuid exampleReviewID();
Review exampleReview();
