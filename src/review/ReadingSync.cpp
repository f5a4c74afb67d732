#include "review/ReadingSync.h"

#include "review/api/ReviewAPI.h"

ReadingSync::ReadingSync(AccountStore *account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
}

void ReadingSync::schedule(mirelo::v1::UpdateReadingStateRequest state)
{
    m_pending = std::move(state);
    m_timer.start();
}

QCoro::Task<> ReadingSync::flush()
{
    m_timer.stop();
    if (!m_pending || !m_account)
        co_return;
    mirelo::v1::UpdateReadingStateRequest request = std::move(*m_pending);
    m_pending.reset();
    const ReviewAPI api(m_account);
    co_await api.updateReadingState(std::move(request));
}

#include "moc_ReadingSync.cpp"
