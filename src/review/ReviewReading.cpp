/*
 * Passes the reader's moves and marks to a sync object and merges the state saved on the server
 * back into the session. Each record method also notes what was touched, even without a sync, and
 * load() uses those notes so that a late answer does not override the reader. The session must
 * change its marks before it calls a record method, since the values sent are read from the
 * session.
 */
#include "review/ReviewReading.h"

#include "review/ReviewSession.h"

#include <QPointer>

#include <algorithm>

namespace v1 = mirelo::v1;

QSet<QString> mergeMarks(const QSet<QString> &server, const QSet<QString> &local, const QSet<QString> &touched)
{
    // With server {a, b}, local {c, d} and touched {a, c} the result is {b, c}: a stays unmarked
    // as the reader left it, and d is dropped because it was neither touched nor on the server.
    return (server - touched) | (touched & local);
}

ReviewReading::ReviewReading(ReviewSession &session, AccountStore *account, const ReviewSleep &sleep)
    : QObject(&session)
    , m_session(session)
{
    if (!account || session.review().source.is<ReviewSource::Example>())
        return;
    const QPointer<ReviewSession> owner(&session);
    // Evaluated at each call, so a revision id that load() fills in later is picked up; until both
    // ids are known there is no target.
    const auto target = [owner]() -> std::optional<ReadingSync::Target> {
        if (!owner || !owner->review().remoteID || !owner->review().revisionID)
            return std::nullopt;
        return ReadingSync::Target{*owner->review().remoteID, *owner->review().revisionID};
    };
    m_sync = new ReadingSync(account, target, sleep, this);
}

void ReviewReading::recordPosition(const QString &blockID)
{
    if (m_sync) {
        if (std::optional<v1::BlockRef> ref = blockRefFromID(blockID)) {
            m_sync->setPosition(std::move(*ref));
            m_sync->schedule(ReadingSync::delay);
        }
    }
    m_touched.position = true;
}

void ReviewReading::recordBlock(const QString &blockID)
{
    if (m_sync) {
        if (std::optional<v1::BlockRef> ref = blockRefFromID(blockID)) {
            v1::BlockReading reading;
            *reading.mutable_block() = std::move(*ref);
            reading.set_kept(m_session.kept().contains(blockID));
            reading.set_expanded(m_session.expanded().contains(blockID));
            m_sync->setBlock(blockID, std::move(reading));
            m_sync->schedule(ReadingSync::delay);
        }
    }
    m_touched.blocks.insert(blockID);
}

void ReviewReading::recordFile(const QString &path)
{
    if (m_sync) {
        m_sync->setFile(path, m_session.readFiles().contains(path));
        m_sync->schedule(ReadingSync::delay);
    }
    m_touched.files.insert(path);
}

QCoro::Task<> ReviewReading::load()
{
    const Review &review = m_session.review();
    if (!m_sync || !review.remoteID)
        co_return;
    // This part goes with the session, after the session's fields are gone: the guard is the session.
    const QPointer<ReviewSession> owner(&m_session);
    auto loading = m_sync->load(*review.remoteID, review.revisionID);
    const auto state = co_await std::move(loading);
    if (!owner || !state)
        co_return;
    const QString revision = QString::fromStdString(state->revision_id());
    // A review without a revision takes the one the state belongs to, which also lets it pass the
    // next check.
    if (!m_session.review().revisionID && !revision.isEmpty()) {
        Review next = m_session.review();
        next.revisionID = revision;
        m_session.setReview(std::move(next));
    }
    // Block ids and marks belong to one revision. If the review shows r2 and the state is for r1,
    // nothing is merged.
    if (m_session.review().revisionID.value_or(QString()) != revision)
        co_return;

    QSet<QString> expanded;
    QSet<QString> kept;
    for (const v1::BlockReading &reading : state->blocks()) {
        const QString id = blockIDFromRef(reading.block());
        if (reading.expanded())
            expanded.insert(id);
        if (reading.kept())
            kept.insert(id);
    }
    QSet<QString> read;
    for (const std::string &path : state->read_files())
        read.insert(QString::fromStdString(path));
    m_session.setMarks(mergeMarks(expanded, m_session.expanded(), m_touched.blocks),
                       mergeMarks(kept, m_session.kept(), m_touched.blocks),
                       mergeMarks(read, m_session.readFiles(), m_touched.files));

    if (!state->carried_from_revision_id().empty()) {
        const QString from = QString::fromStdString(state->carried_from_revision_id());
        const QList<RevisionInfo> &revisions = m_session.review().revisions;
        // The revision is labelled by the first seven characters of its head SHA, or by a general
        // phrase when it is not in the list.
        const auto earlier = std::ranges::find(revisions, from, &RevisionInfo::id);
        CarriedMarks carried{earlier == revisions.end() ? QStringLiteral("an earlier revision") : earlier->headSHA.left(7),
                             state->carried(), {}};
        for (const std::string &path : state->needs_second_read())
            carried.needsSecondRead.append(QString::fromStdString(path));
        m_carried = std::move(carried);
        emit carriedChanged();
    }

    // The saved position is restored only if the reader has not moved yet and the block still
    // exists. Selecting a different block here goes through recordPosition(), so it counts as a
    // move from then on.
    if (!m_touched.position && state->has_position()) {
        const QString id = blockIDFromRef(state->position());
        if (const FileChange *file = m_session.fileContaining(id))
            m_session.select(file->path, id);
    }
}

#include "moc_ReviewReading.cpp"
