#pragma once

#include "account/Account.h"
#include "api/ServerError.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <expected>
#include <optional>

class AccountStore;
class UserDefaults;

// Whether the user has seen the note of the first collapse: the server's onboarding record for the
// signed-in account, or this machine's mark while nobody is signed in. Main thread only.
class AccountOnboarding : public QObject
{
    Q_OBJECT

public:
    static constexpr auto firstCollapseSeenKey = "firstCollapseSeen";

    // A part of `store`, which outlives it; the mark of this machine is kept in `defaults`.
    AccountOnboarding(AccountStore &store, UserDefaults &defaults);

    const std::optional<OnboardingRecord> &record() const { return m_record; }
    bool firstCollapseSeenHere() const { return m_firstCollapseSeenHere; }

    QCoro::Task<std::expected<void, ServerError>> loadOnboarding();
    bool needsFirstCollapseNote() const;
    void markFirstCollapseSeen();

signals:
    void onboardingChanged();

private:
    void setRecord(std::optional<OnboardingRecord> record);
    void setFirstCollapseSeenHere(bool seen);

    AccountStore &m_store;
    UserDefaults &m_defaults;
    bool m_firstCollapseSeenHere = false;
    std::optional<OnboardingRecord> m_record;
};
