#pragma once

#include "account/AccountStore.h"
#include "review/ReadingSync.h"
#include "review/ReviewModel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

// One open review. A reload or re-analysis replaces the whole session rather than its review, so the page's
// state goes with it.
class ReviewSession : public QObject
{
    Q_OBJECT

public:
    // Without an account store the review talks to no server (the example review) and keeps no reading state.
    ReviewSession(Review review, AccountStore *account, QObject *parent = nullptr);

    QUuid id() const { return m_review.id; }
    const Review &review() const { return m_review; }
    AccountStore *account() const { return m_account; }

    bool wantsAnalysis() const { return m_wantsAnalysis; }
    void setWantsAnalysis(bool wants) { m_wantsAnalysis = wants; }

    // None for a review the server has not seen, and without an account.
    ReadingSync *sync() const { return m_sync; }

    const std::optional<QString> &limitReached() const { return m_limitReached; }
    void setLimitReached(std::optional<QString> message);
    bool accessLost() const { return m_accessLost; }
    void setAccessLost(bool lost);

signals:
    void limitReachedChanged();
    void accessLostChanged();

private:
    Review m_review;
    QPointer<AccountStore> m_account;
    bool m_wantsAnalysis = false;
    ReadingSync *m_sync = nullptr;
    std::optional<QString> m_limitReached;
    bool m_accessLost = false;
};
