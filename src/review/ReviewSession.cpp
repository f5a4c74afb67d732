#include "review/ReviewSession.h"

ReviewSession::ReviewSession(Review review, AccountStore *account, QObject *parent)
    : QObject(parent)
    , m_review(std::move(review))
    , m_account(account)
{
    if (account && m_review.remoteID)
        m_sync = new ReadingSync(account, this);
}

void ReviewSession::setLimitReached(std::optional<QString> message)
{
    if (m_limitReached == message)
        return;
    m_limitReached = std::move(message);
    emit limitReachedChanged();
}

void ReviewSession::setAccessLost(bool lost)
{
    if (m_accessLost == lost)
        return;
    m_accessLost = lost;
    emit accessLostChanged();
}
