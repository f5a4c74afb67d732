#pragma once

#include "mirelo/v1/reviews.pb.h"

#include <QDateTime>

#include <google/protobuf/timestamp.pb.h>

#include <string>

// The life of an analysis job that the demo's reviews share: a running job can be cancelled, and an
// ended one that did not complete can be queued again.
namespace DemoJobs {

inline google::protobuf::Timestamp now()
{
    google::protobuf::Timestamp stamp;
    stamp.set_seconds(QDateTime::currentSecsSinceEpoch());
    return stamp;
}

inline bool isActive(mirelo::v1::JobState state)
{
    return state == mirelo::v1::JOB_STATE_QUEUED || state == mirelo::v1::JOB_STATE_PREPARING
           || state == mirelo::v1::JOB_STATE_ANALYZING;
}

inline void cancel(mirelo::v1::Job &job, const std::string &by)
{
    if (!isActive(job.state()))
        return;
    job.set_state(mirelo::v1::JOB_STATE_CANCELED);
    job.set_canceled_by(by);
    *job.mutable_updated_at() = now();
}

// Whether the job was queued again: only one that ended without completing is.
inline bool requeue(mirelo::v1::Job &job)
{
    if (isActive(job.state()) || job.state() == mirelo::v1::JOB_STATE_COMPLETE)
        return false;
    job.set_state(mirelo::v1::JOB_STATE_QUEUED);
    job.set_blocks_done(0);
    job.clear_canceled_by();
    job.set_attempts(job.attempts() + 1);
    *job.mutable_updated_at() = now();
    return true;
}

} // namespace DemoJobs
