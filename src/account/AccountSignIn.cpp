// Browser sign-in, its callback and the onboarding record of the signed-in account.
#include "account/AccountStore.h"

#include "account/AccountRecords.h"
#include "account/BrowserOpener.h"
#include "account/WebExchange.h"
#include "api/UrlPath.h"
#include "core/UserDefaults.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUuid>

namespace {

const auto unreachableText = QString::fromLatin1(ServerErrorText::unavailable);

} // namespace

void AccountStore::signIn(bool signUp)
{
    setPendingState(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QUrl page = signUp ? signUpURL(m_urls.web, *m_pendingState) : authorizationURL(m_urls.web, *m_pendingState);
    setMessage(std::nullopt);
    setWaitingSince(now());
    setState(WaitingForBrowser{});
    // Waiting would never end when nothing shows the page to the user, at once or once the opener fails.
    const auto browserFailed = [this] {
        setPendingState(std::nullopt);
        setWaitingSince(std::nullopt);
        failSignIn(QStringLiteral("Mirelo could not open your browser. Set BROWSER or install xdg-open, then try again."));
    };
    const auto failedLater = [guard = QPointer<AccountStore>(this), state = m_pendingState, browserFailed] {
        if (guard && std::holds_alternative<WaitingForBrowser>(guard->m_state) && guard->m_pendingState == state)
            browserFailed();
    };
    if (!m_browser->open(page, failedLater))
        browserFailed();
}

bool AccountStore::openInBrowser(const QUrl &page, std::function<void()> failedLater)
{
    return m_browser->open(page, std::move(failedLater));
}

void AccountStore::handleURL(const QUrl &url)
{
    handleCallback(url);
}

QCoro::Task<> AccountStore::handleCallback(QUrl url)
{
    if (!isSignInCallback(url))
        co_return;
    emit activationRequested();
    setWaitingSince(std::nullopt);

    const std::optional<QString> code = callbackCode(url, m_pendingState);
    if (!code) {
        if (const Account *current = account()) {
            setMessage(QStringLiteral("This sign-in link was already used. You are still signed in as %1.")
                           .arg(current->email));
            setSignInPresented(true);
        } else {
            failSignIn(QStringLiteral("This sign-in did not start in this app. Sign in again."));
        }
        co_return;
    }
    setPendingState(std::nullopt);
    auto exchanging = exchangeCode(*code);
    co_await std::move(exchanging);
}

QCoro::Task<> AccountStore::exchangeCode(QString code)
{
    const QPointer<AccountStore> self(this);
    const QJsonObject body{{QStringLiteral("code"), code}};
    const WebExchange exchange{urlUnder(m_urls.web, QStringLiteral("api/app/token")), {}, {},
                               QJsonDocument(body).toJson(QJsonDocument::Compact)};
    auto sending = exchange.send(m_webSession);
    const std::optional<WebAnswer> answer = co_await std::move(sending);
    if (!self)
        co_return;
    setServerUnreachable(!answer);
    if (!answer) {
        failSignIn(unreachableText);
        co_return;
    }
    if (answer->status != 200) {
        failSignIn(QStringLiteral("The sign-in link expired or was already used. Sign in again."));
        co_return;
    }
    const std::optional<CodeExchange> exchanged = codeExchangeFromJson(answer->body);
    if (!exchanged) {
        failSignIn(unreachableText);
        co_return;
    }

    auto saving = m_sessionToken.save(exchanged->sessionToken);
    const std::expected<void, QString> saved = co_await std::move(saving);
    if (!self)
        co_return;
    // Without the token in the keyring the session would end with this run; a plain-text copy is no option.
    if (!saved) {
        failSignIn(QStringLiteral("Mirelo could not keep your sign-in in the keyring. Unlock the keyring, then sign in "
                                  "again."));
        co_return;
    }
    storeAccount(exchanged->account);
    setJwt(std::nullopt);
    setSessionExpired(false);
    setRemovedFrom(std::nullopt);
    setNotice(std::nullopt);
    ++m_noticeLoads;
    setSignInPresented(false);
    setState(SignedIn{exchanged->account});
}

void AccountStore::failSignIn(const QString &message)
{
    setMessage(message);
    setState(SignedOut{});
    if (!m_sessionExpired)
        setSignInPresented(true);
}

void AccountStore::cancelSignIn()
{
    setPendingState(std::nullopt);
    setWaitingSince(std::nullopt);
    setState(SignedOut{});
}

void AccountStore::dismissSignInMessage()
{
    setMessage(std::nullopt);
    setSignInPresented(false);
}

void AccountStore::dismissSessionExpired()
{
    setMessage(std::nullopt);
    setSessionExpired(false);
}

bool AccountStore::browserWaitTimedOut() const
{
    return std::holds_alternative<WaitingForBrowser>(m_state) && m_waitingSince
           && m_waitingSince->secsTo(now()) >= browserWaitLimitSeconds;
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::loadOnboarding()
{
    const Account *current = account();
    if (!current)
        co_return {};
    if (m_onboarding && m_onboarding->email == current->email && m_onboarding->firstCollapseSeen)
        co_return {};
    const QString email = current->email;

    const QPointer<AccountStore> self(this);
    auto reading = webRequest(QStringLiteral("onboarding"), QStringLiteral("api/app"));
    const std::expected<WebBody, ServerError> answer = co_await std::move(reading);
    if (!self)
        co_return {};
    if (!answer)
        co_return std::unexpected(answer.error());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer->bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return std::unexpected(ServerError::unknown());
    if (!document.isObject())
        co_return {};

    current = account();
    if (!current || current->email != email)
        co_return {};
    const QJsonValue seenAt = document.object().value(QLatin1StringView("first_collapse_seen_at"));
    const bool seenBefore = m_onboarding && m_onboarding->email == email && m_onboarding->firstCollapseSeen;
    setOnboarding(OnboardingRecord{email, (!seenAt.isUndefined() && !seenAt.isNull()) || seenBefore});
    co_return {};
}

bool AccountStore::needsFirstCollapseNote() const
{
    if (const Account *current = account())
        return m_onboarding && m_onboarding->email == current->email && !m_onboarding->firstCollapseSeen;
    return !m_firstCollapseSeenHere;
}

void AccountStore::markFirstCollapseSeen()
{
    if (const Account *current = account()) {
        setOnboarding(OnboardingRecord{current->email, true});
        // The server's copy is best effort: the mark in memory holds for this run either way.
        const QJsonObject mark{{QStringLiteral("mark"), QStringLiteral("first_collapse_seen_at")}};
        post(QStringLiteral("api/app"), QStringLiteral("onboarding"), mark);
        return;
    }
    setFirstCollapseSeenHere(true);
    m_defaults.setValue(QString::fromLatin1(firstCollapseSeenKey), true);
}
