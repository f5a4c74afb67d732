/*
 * Runs the browser sign-in from opening the page to a stored session, and lists the sign-in
 * methods linked to the user. signIn makes a fresh state value and opens a page that carries it;
 * the callback URL is checked against that value, and its code is exchanged for a token and an
 * account. The token is saved before the account is stored and the store's state turns to signed
 * in. Failures meet in failSignIn, which sets the message and signs out. The setters emit only on
 * a real change.
 */
#include "account/AccountSignIn.h"

#include "account/AccountRecords.h"
#include "account/AccountStore.h"
#include "account/BrowserOpener.h"
#include "account/WebExchange.h"
#include "api/UrlPath.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUuid>

namespace {

const auto unreachableText = QString::fromLatin1(ServerErrorText::unavailable);

} // namespace

AccountSignIn::AccountSignIn(AccountStore &store)
    : m_store(store)
    , m_browser(std::make_unique<DesktopBrowser>())
{
}

AccountSignIn::~AccountSignIn() = default;

void AccountSignIn::setBrowserOpener(std::unique_ptr<BrowserOpener> opener)
{
    m_browser = std::move(opener);
}

void AccountSignIn::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    emit messageChanged();
}

void AccountSignIn::setSessionExpired(bool expired)
{
    if (m_sessionExpired == expired)
        return;
    m_sessionExpired = expired;
    emit sessionExpiredChanged();
}

void AccountSignIn::setSignInPresented(bool presented)
{
    if (m_signInPresented == presented)
        return;
    m_signInPresented = presented;
    emit signInPresentedChanged();
}

void AccountSignIn::setWaitingSince(std::optional<QDateTime> since)
{
    if (m_waitingSince == since)
        return;
    m_waitingSince = std::move(since);
    emit waitingSinceChanged();
}

void AccountSignIn::setPendingState(std::optional<QString> state)
{
    if (m_pendingState == state)
        return;
    m_pendingState = std::move(state);
    emit pendingStateChanged();
}

void AccountSignIn::signIn(bool signUp)
{
    // Has to be set before the address is built, since the page carries it. A second call replaces
    // it, and with it the claim of the page opened earlier.
    setPendingState(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const auto &web = m_store.urls().web;
    const QUrl page = signUp ? signUpURL(web, *m_pendingState) : authorizationURL(web, *m_pendingState);
    setMessage(std::nullopt);
    setWaitingSince(m_store.now());
    m_store.setState(AccountStore::WaitingForBrowser{});
    // Waiting would never end when nothing shows the page to the user, at once or once the opener fails.
    const auto browserFailed = [this] {
        setPendingState(std::nullopt);
        setWaitingSince(std::nullopt);
        failSignIn(QStringLiteral("Mirelo could not open your browser. Set BROWSER or install xdg-open, then try again."));
    };
    // The state is copied, so a late failure ends only its own attempt: if the user has started a
    // second sign-in, the pending state differs and the new wait goes on. The guarded pointer has
    // to be tested before browserFailed, which uses `this`.
    const auto failedLater = [guard = QPointer<AccountSignIn>(this), state = m_pendingState, browserFailed] {
        if (guard && std::holds_alternative<AccountStore::WaitingForBrowser>(guard->m_store.state())
            && guard->m_pendingState == state)
            browserFailed();
    };
    // A false result is a failure known at once; one that shows up later comes through
    // failedLater.
    if (!m_browser->open(page, failedLater))
        browserFailed();
}

bool AccountSignIn::openInBrowser(const QUrl &page, std::function<void()> failedLater)
{
    return m_browser->open(page, std::move(failedLater));
}

void AccountSignIn::handleURL(const QUrl &url)
{
    // The task is not awaited. The coroutine takes the URL by value, so it does not depend on the
    // caller's copy after its first wait.
    handleCallback(url);
}

QCoro::Task<> AccountSignIn::handleCallback(QUrl url)
{
    if (!isSignInCallback(url))
        co_return;
    emit activationRequested();
    // The wait ends for a callback without a usable code too, so browserWaitTimedOut cannot report
    // it afterwards.
    setWaitingSince(std::nullopt);

    const std::optional<QString> code = callbackCode(url, m_pendingState);
    if (!code) {
        // A signed-in user keeps the session and only sees a message; failSignIn would sign them
        // out over a stale link.
        if (const Account *current = m_store.account()) {
            setMessage(QStringLiteral("This sign-in link was already used. You are still signed in as %1.")
                           .arg(current->email));
            setSignInPresented(true);
        } else {
            failSignIn(QStringLiteral("This sign-in did not start in this app. Sign in again."));
        }
        co_return;
    }
    // Cleared before the exchange begins, so the same link arriving a second time meanwhile no
    // longer finds its state.
    setPendingState(std::nullopt);
    auto exchanging = exchangeCode(*code);
    co_await std::move(exchanging);
}

QCoro::Task<> AccountSignIn::exchangeCode(QString code)
{
    const QPointer<AccountSignIn> self(this);
    const QJsonObject body{{QStringLiteral("code"), code}};
    const WebExchange exchange{urlUnder(m_store.urls().web, QStringLiteral("api/app/token")), {}, {},
                               QJsonDocument(body).toJson(QJsonDocument::Compact)};
    auto sending = exchange.send(m_store.m_webSession);
    const std::optional<WebAnswer> answer = co_await std::move(sending);
    if (!self)
        co_return;
    // Any answer counts as reached, whatever its status; only the lack of one marks the server
    // unreachable.
    m_store.setServerUnreachable(!answer);
    if (!answer) {
        failSignIn(unreachableText);
        co_return;
    }
    if (answer->status != 200) {
        failSignIn(QStringLiteral("The sign-in link expired or was already used. Sign in again."));
        co_return;
    }
    // A 200 whose body does not decode shows the same text as no answer, though the server is not
    // marked unreachable.
    const std::optional<CodeExchange> exchanged = codeExchangeFromJson(answer->body);
    if (!exchanged) {
        failSignIn(unreachableText);
        co_return;
    }

    // Saved before anything else changes, so a keyring that refuses leaves no stored account
    // without its token.
    auto saving = m_store.sessionToken().save(exchanged->sessionToken);
    const std::expected<void, QString> saved = co_await std::move(saving);
    if (!self)
        co_return;
    // Without the token in the keyring the session would end with this run; a plain-text copy is no option.
    if (!saved) {
        failSignIn(QStringLiteral("Mirelo could not keep your sign-in in the keyring. Unlock the keyring, then sign in "
                                  "again."));
        co_return;
    }
    m_store.storeAccount(exchanged->account);
    m_store.setJwt(std::nullopt);
    setSessionExpired(false);
    AccountNotices &notices = m_store.notices();
    notices.setRemovedFrom(std::nullopt);
    notices.setNotice(std::nullopt);
    // A notice load begun under the earlier session now finds its number outdated and drops its
    // answer.
    ++notices.m_noticeLoads;
    setSignInPresented(false);
    // Set last, so whoever reacts to the new state finds the account stored, the old notices gone
    // and the sign-in closed.
    m_store.setState(AccountStore::SignedIn{exchanged->account});
}

void AccountSignIn::failSignIn(const QString &message)
{
    setMessage(message);
    m_store.setState(AccountStore::SignedOut{});
    // While the session-expired notice is up, the sign-in is not presented as well; the message is
    // set in both cases.
    if (!m_sessionExpired)
        setSignInPresented(true);
}

void AccountSignIn::cancelSignIn()
{
    // Without the pending state a callback from the abandoned page has nothing to match, and
    // leaving the waiting state makes a late browser failure do nothing.
    setPendingState(std::nullopt);
    setWaitingSince(std::nullopt);
    m_store.setState(AccountStore::SignedOut{});
}

void AccountSignIn::dismissSignInMessage()
{
    setMessage(std::nullopt);
    setSignInPresented(false);
}

void AccountSignIn::dismissSessionExpired()
{
    setMessage(std::nullopt);
    setSessionExpired(false);
}

bool AccountSignIn::browserWaitTimedOut() const
{
    // Reaching the limit exactly counts as timed out. This only reports; the wait goes on until
    // cancelSignIn, a callback or a new attempt changes it.
    return std::holds_alternative<AccountStore::WaitingForBrowser>(m_store.state()) && m_waitingSince
           && m_waitingSince->secsTo(m_store.now()) >= browserWaitLimitSeconds;
}

QCoro::Task<std::expected<std::vector<SignInMethod>, ServerError>> AccountSignIn::loadSignInMethods()
{
    const QPointer<AccountSignIn> self(this);
    auto listing = m_store.webRequest(QStringLiteral("list-accounts"), QStringLiteral("api/auth"));
    const std::expected<WebBody, ServerError> answer = co_await std::move(listing);
    if (!answer)
        co_return std::unexpected(answer.error());
    const std::optional<std::vector<LinkedAccountRow>> rows = linkedAccountsFromJson(answer->bytes);
    if (!rows)
        co_return std::unexpected(ServerError::unknown());

    std::vector<SignInMethod> methods;
    // The requests run one after another, so the methods keep the order of the server's rows.
    for (const LinkedAccountRow &row : *rows) {
        // Tested at the start of each round because the previous one may have waited and m_store
        // is used next. After the last row only local values are returned, so no further test is
        // needed.
        if (!self)
            co_return std::unexpected(ServerError::unavailable());
        QString label;
        if (row.providerId == QLatin1StringView("credential")) {
            // The password needs no request: its label is the account's e-mail, or empty if the
            // user has signed out in the meantime.
            const Account *current = m_store.account();
            label = current ? current->email : QString();
        } else {
            const QueryItems query{{QStringLiteral("accountId"), row.id}};
            auto reading = m_store.webRequest(QStringLiteral("account-info"), QStringLiteral("api/auth"), query);
            const std::expected<WebBody, ServerError> info = co_await std::move(reading);
            // A failed lookup leaves the label empty and keeps the method, so one provider that
            // does not answer does not cost the user the whole list.
            if (info)
                label = linkedAccountLabel(info->bytes);
        }
        methods.push_back({row.id, row.providerId, label});
    }
    co_return methods;
}

#include "moc_AccountSignIn.cpp"
