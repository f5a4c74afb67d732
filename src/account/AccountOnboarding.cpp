/*
 * Decides whether the first-collapse note is still due, from the server's record for a signed-in
 * account and from a stored mark of this machine otherwise. Loading asks the server and replaces
 * the record in memory; marking updates memory first and then passes the mark on to the server or
 * to the defaults. The record carries the e-mail it belongs to, and each reader compares it with
 * the current account, so a record left from another account has no effect.
 */
#include "account/AccountOnboarding.h"

#include "account/AccountStore.h"
#include "core/UserDefaults.h"

#include <QJsonDocument>
#include <QPointer>

AccountOnboarding::AccountOnboarding(AccountStore &store, UserDefaults &defaults)
    : m_store(store)
    , m_defaults(defaults)
    , m_firstCollapseSeenHere(defaults.boolValue(QString::fromLatin1(firstCollapseSeenKey), false))
{
}

// Always notifies: the record has no equality that observers could rely on.
void AccountOnboarding::setRecord(std::optional<OnboardingRecord> record)
{
    m_record = std::move(record);
    emit onboardingChanged();
}

void AccountOnboarding::setFirstCollapseSeenHere(bool seen)
{
    if (m_firstCollapseSeenHere == seen)
        return;
    m_firstCollapseSeenHere = seen;
    emit onboardingChanged();
}

QCoro::Task<std::expected<void, ServerError>> AccountOnboarding::loadOnboarding()
{
    const Account *current = m_store.account();
    if (!current)
        co_return {};
    // A seen mark is never taken back for the same e-mail, so there is nothing left to ask the
    // server.
    if (m_record && m_record->email == current->email && m_record->firstCollapseSeen)
        co_return {};
    // Copied before the wait: the account may change or go away meanwhile, and `current` is
    // fetched afresh afterwards.
    const QString email = current->email;

    const QPointer<AccountOnboarding> self(this);
    auto reading = m_store.webRequest(QStringLiteral("onboarding"), QStringLiteral("api/app"));
    const std::expected<WebBody, ServerError> answer = co_await std::move(reading);
    if (!self)
        co_return {};
    if (!answer)
        co_return std::unexpected(answer.error());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer->bytes, &parseError);
    // Only text that is not JSON is an error. Valid JSON that is not an object, such as "[]",
    // counts as success and leaves the record as it was.
    if (parseError.error != QJsonParseError::NoError)
        co_return std::unexpected(ServerError::unknown());
    if (!document.isObject())
        co_return {};

    current = m_store.account();
    // The answer describes the account that asked; after a sign-out or a switch it is dropped
    // without an error.
    if (!current || current->email != email)
        co_return {};
    const QJsonValue seenAt = document.object().value(QLatin1StringView("first_collapse_seen_at"));
    // markFirstCollapseSeen may run while the request is out. The server can then still answer
    // null, and without this the note would come back.
    const bool seenBefore = m_record && m_record->email == email && m_record->firstCollapseSeen;
    // Any value but null counts as seen; its type and content are not looked at.
    setRecord(OnboardingRecord{email, (!seenAt.isUndefined() && !seenAt.isNull()) || seenBefore});
    co_return {};
}

bool AccountOnboarding::needsFirstCollapseNote() const
{
    // Signed in, the note is due only once a record for this e-mail says unseen, so it stays away
    // while the record is missing or belongs to another account.
    if (const Account *current = m_store.account())
        return m_record && m_record->email == current->email && !m_record->firstCollapseSeen;
    return !m_firstCollapseSeenHere;
}

void AccountOnboarding::markFirstCollapseSeen()
{
    if (const Account *current = m_store.account()) {
        setRecord(OnboardingRecord{current->email, true});
        // The server's copy is best effort: the mark in memory holds for this run either way.
        const QJsonObject mark{{QStringLiteral("mark"), QStringLiteral("first_collapse_seen_at")}};
        m_store.post(QStringLiteral("api/app"), QStringLiteral("onboarding"), mark);
        return;
    }
    // The member answers for the rest of this run, and the stored value is what the constructor
    // reads at the next start.
    setFirstCollapseSeenHere(true);
    m_defaults.setValue(QString::fromLatin1(firstCollapseSeenKey), true);
}

#include "moc_AccountOnboarding.cpp"
