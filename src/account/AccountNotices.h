#pragma once

#include "account/Account.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

class AccountStore;

// What the main window tells the user about a workspace they no longer belong to: the server's
// membership notice, and the workspace that an answer of the server said was lost. Main thread only.
class AccountNotices : public QObject
{
    Q_OBJECT

public:
    // A part of `store`, which outlives it.
    explicit AccountNotices(AccountStore &store);

    const std::optional<MembershipNotice> &notice() const { return m_notice; }
    // Counts the notice loads, the sign-ins and the dismissals: a load applies its answer only while the
    // count is still the one it set.
    quint64 noticeLoads() const { return m_noticeLoads; }
    const std::optional<QString> &removedFrom() const { return m_removedFrom; }
    void setRemovedFrom(std::optional<QString> workspaceName);

    QCoro::Task<> loadNotices();
    // The user dismissed the notice or the lost-workspace message.
    QCoro::Task<> markNoticeSeen();

signals:
    void noticeChanged();
    void removedFromChanged();

private:
    // The store records a lost workspace and forgets the notices at a sign-in and a sign-out.
    friend class AccountStore;
    friend class AccountSignIn;

    void setNotice(std::optional<MembershipNotice> notice);
    // The signed-in account's current workspace, or "the workspace" when it has no name.
    void recordLostWorkspace();

    AccountStore &m_store;
    std::optional<MembershipNotice> m_notice;
    quint64 m_noticeLoads = 0;
    std::optional<QString> m_removedFrom;
};
