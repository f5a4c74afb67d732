/*
 * Turns block ids into server references and back, and saves reading changes in batches. The
 * setters only overwrite entries in the pending members; schedule starts a cancellable sleep that
 * ends in flush, which moves the pending entries into one request. A failed request merges them
 * back and schedules another try. The object may be destroyed while a wait or a save is suspended,
 * so both coroutines check a QPointer before touching members again.
 */
#include "review/ReadingSync.h"

#include "review/api/ReviewAPI.h"

#include <algorithm>
#include <utility>

namespace v1 = mirelo::v1;

std::optional<v1::BlockRef> blockRefFromID(const QString &blockID)
{
    // A path may itself contain "#": "src/a#b.ts#3" gives the path "src/a#b.ts" and index 3.
    const qsizetype hash = blockID.lastIndexOf(QLatin1Char('#'));
    if (hash < 0)
        return std::nullopt;
    const QStringView number = QStringView(blockID).sliced(hash + 1);
    // toInt would take surrounding blanks; the server's index is the digits and an optional sign only.
    const QStringView digits = number.startsWith(u'+') || number.startsWith(u'-') ? number.sliced(1) : number;
    // The emptiness check is needed because all_of is true for no digits, so "a.ts#" and "a.ts#-"
    // would otherwise get through to the conversion.
    if (digits.isEmpty() || !std::ranges::all_of(digits, [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    // After the digit check this fails only for a number outside 32 bits, such as 2147483648.
    bool ok = false;
    const int index = number.toInt(&ok);
    if (!ok)
        return std::nullopt;
    v1::BlockRef ref;
    ref.set_path(blockID.left(hash).toStdString());
    ref.set_index(index);
    return ref;
}

QString blockIDFromRef(const v1::BlockRef &ref)
{
    return QString::fromStdString(ref.path()) + QLatin1Char('#') + QString::number(ref.index());
}

ReadingSync::ReadingSync(AccountStore *account, TargetQuery target, ReviewSleep sleep, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_target(std::move(target))
    , m_sleep(std::move(sleep))
{
}

ReadingSync::~ReadingSync()
{
    cancelTimer();
}

void ReadingSync::setBlock(const QString &blockID, v1::BlockReading reading)
{
    m_blocks.insert(blockID, std::move(reading));
}

void ReadingSync::setFile(const QString &path, bool read)
{
    m_files.insert(path, read);
}

void ReadingSync::setPosition(v1::BlockRef position)
{
    m_position = std::move(position);
}

void ReadingSync::cancelTimer()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
}

void ReadingSync::schedule(std::chrono::milliseconds wait)
{
    cancelTimer();
    const CancellationToken cancel;
    // Stored before the wait starts: the coroutine runs at once up to its first suspension, and a
    // cancelTimer from then on must reach the token it holds.
    m_timer = cancel;
    waitThenFlush(wait, cancel);
}

QCoro::Task<> ReadingSync::waitThenFlush(std::chrono::milliseconds wait, CancellationToken cancel)
{
    const QPointer<ReadingSync> self(this);
    auto sleeping = m_sleep(wait, cancel);
    const bool slept = co_await std::move(sleeping);
    if (!slept || cancel.isCancelled() || !self)
        co_return;
    m_timer.reset();
    co_await flush();
}

QCoro::Task<> ReadingSync::flush()
{
    const QPointer<ReadingSync> self(this);
    cancelTimer();
    // A loop, because another waiter may resume first and start the next save. The local pointer
    // keeps the latch alive after the member is reset.
    while (m_saving) {
        const std::shared_ptr<Latch> saving = m_saving;
        co_await saving->wait();
        if (!self)
            co_return;
    }
    if (!hasPending())
        co_return;
    const std::optional<Target> target = m_target ? m_target() : std::nullopt;
    if (!target) {
        // The server does not know the review or its revision yet; the changes wait for both.
        schedule(delay);
        co_return;
    }

    // There is no suspension from here to the exchanges below, so the request holds exactly what
    // is taken out of the pending members.
    v1::UpdateReadingStateRequest request;
    request.set_review_id(target->review.toStdString());
    request.set_revision_id(target->revision.toStdString());
    for (const v1::BlockReading &reading : std::as_const(m_blocks))
        *request.add_blocks() = reading;
    for (auto file = m_files.cbegin(); file != m_files.cend(); ++file) {
        v1::FileRead *read = request.add_files();
        read->set_path(file.key().toStdString());
        read->set_read(file.value());
    }
    if (m_position)
        *request.mutable_position() = *m_position;

    // Changes made from now on belong to the next save.
    const QHash<QString, v1::BlockReading> sentBlocks = std::exchange(m_blocks, {});
    const QHash<QString, bool> sentFiles = std::exchange(m_files, {});
    const std::optional<v1::BlockRef> sentPosition = std::exchange(m_position, std::nullopt);

    const auto saving = std::make_shared<Latch>();
    m_saving = saving;
    const ReviewAPI api(m_account);
    auto sending = api.updateReadingState(std::move(request));
    const std::expected<void, ServerError> sent = co_await std::move(sending);
    // Released before the check so that waiting flushes wake even when this object is gone.
    saving->release();
    if (!self)
        co_return;
    m_saving.reset();
    if (sent)
        co_return;

    // What changed again since the failed save is newer and wins; the rest goes back as it was.
    for (auto block = sentBlocks.cbegin(); block != sentBlocks.cend(); ++block) {
        if (!m_blocks.contains(block.key()))
            m_blocks.insert(block.key(), block.value());
    }
    // A file sent as read and unmarked during the send keeps false; one left alone gets its true
    // back.
    for (auto file = sentFiles.cbegin(); file != sentFiles.cend(); ++file) {
        if (!m_files.contains(file.key()))
            m_files.insert(file.key(), file.value());
    }
    if (!m_position)
        m_position = sentPosition;
    // Replaces a shorter wait started during the send, so newer changes go out together with the
    // restored ones.
    schedule(retryDelay);
}

QCoro::Task<std::expected<v1::GetReadingStateResponse, ServerError>>
ReadingSync::load(QString reviewID, std::optional<QString> revisionID) const
{
    v1::GetReadingStateRequest request;
    request.set_review_id(reviewID.toStdString());
    request.set_revision_id(revisionID.value_or(QString()).toStdString());
    const ReviewAPI api(m_account);
    auto loading = api.getReadingState(std::move(request));
    co_return co_await std::move(loading);
}

#include "moc_ReadingSync.cpp"
