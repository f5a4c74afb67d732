/*
 * Lines wait in a queue and leave in batches, each with the repositories and a few earlier lines
 * as context. send() starts a batch and call() awaits the answer, records it, pauses and calls
 * send() again, so the queue drains itself until it is empty, stopped or silenced.
 */
#include "agents/ActivityFeed.h"

#include "core/Async.h"

#include <QFileInfo>

namespace v1 = mirelo::v1;

ActivityFeed::ActivityFeed(Classify classify, v1::WorktreeStep step, const QStringList &folders, Record record,
                           std::chrono::milliseconds pause, QObject *parent)
    : QObject(parent)
    , m_classify(std::move(classify))
    , m_step(step)
    , m_record(std::move(record))
    , m_pause(pause)
{
    for (const QString &folder : folders) {
        v1::ActivityRepository repository;
        repository.set_name(QFileInfo(folder).fileName().toStdString());
        repository.set_folder(folder.toStdString());
        m_repositories.append(std::move(repository));
    }
}

void ActivityFeed::add(const QStringList &lines)
{
    m_pending += lines;
    send();
}

void ActivityFeed::send()
{
    // m_sending stays set through the pause, so add() during that time only queues.
    if (m_sending || m_stopped || m_failures >= failureLimit || m_pending.isEmpty())
        return;
    const QStringList batch = m_pending.first(std::min(batchSize, m_pending.size()));
    m_pending.remove(0, batch.size());
    const QStringList context = m_sent;
    m_sent += batch;
    m_sent = m_sent.last(std::min(contextSize, m_sent.size()));
    m_sending = true;

    v1::ClassifyAgentActivityRequest request;
    request.set_step(m_step);
    for (const v1::ActivityRepository &repository : std::as_const(m_repositories))
        *request.add_repositories() = repository;
    for (const QString &line : context)
        request.add_earlier(line.toStdString());
    for (const QString &line : batch)
        request.add_activity(line.toStdString());
    call(std::move(request));
}

void ActivityFeed::stop()
{
    m_stopped = true;
    m_pending.clear();
}

QCoro::Task<> ActivityFeed::call(v1::ClassifyAgentActivityRequest request)
{
    const OwnerGuard guard(this);
    const auto answer = co_await m_classify(std::move(request));
    if (!guard)
        co_return;
    // Any success resets the count, so only failures in a row silence the feed. A failed batch is
    // not queued again.
    if (answer) {
        m_failures = 0;
        if (!m_stopped) {
            for (const v1::RepositoryActivityAnswer &repository : answer->repositories())
                m_record(QString::fromStdString(repository.folder()), repository.activity());
        }
    } else {
        ++m_failures;
    }
    co_await sleepFor(m_pause);
    // The feed may also have been destroyed during the pause.
    if (!guard)
        co_return;
    m_sending = false;
    send();
}

#include "moc_ActivityFeed.cpp"
