// The connect and link flows: a first step, the server's start, the provider's page in the browser, and
// the callback that the desktop hands back through the application's single instance.
//
// Linux has no sign-in window that the application owns: the page opens in the user's browser, with the
// same opener as Mirelo's own sign-in, and the flow ends only through the callback or the user's cancel.
// Two generation checks keep late answers harmless: `flowAttempt` for the start and the workspace for the
// account the start was made in.
#include "connections/ConnectionsStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "api/schema/ConnectFlow.h"
#include "api/schema/ConnectionLabels.h"
#include "core/ExternalUrl.h"

#include <QPointer>

namespace v1 = mirelo::v1;

namespace {

// There is no sign-in window to show again: the waiting step offers to open the page once more.
const auto browserFailedText = QStringLiteral("The browser could not open. Try opening the page again.");

// The first step of a connect, or the refusal when the user may not manage the provider's connections.
template<class FirstStep>
FlowStep firstStepOf(v1::Provider provider, bool mayManage)
{
    if (mayManage)
        return FirstStep{provider};
    return FlowSteps::NotConnected{provider};
}

} // namespace

void ConnectionsStore::setFlow(std::optional<FlowStep> step)
{
    if (step == m_flow)
        return;
    m_flow = std::move(step);
    Q_EMIT flowChanged();
}

void ConnectionsStore::setStarting(bool starting)
{
    if (starting == m_starting)
        return;
    m_starting = starting;
    Q_EMIT startingChanged();
}

void ConnectionsStore::clearMessage()
{
    setMessage(std::nullopt);
}

void ConnectionsStore::refreshLater()
{
    // The refresh writes only the store's own fields, each under its own checks, so nothing awaits it.
    refresh();
}

bool ConnectionsStore::mayManage(v1::Provider provider) const
{
    // Knowledge sources are managed under the knowledge answer's permission, which is read for the account
    // signed in now; the code hosts' and work trackers' under the connection lists'.
    if (ConnectionLabels::isKnowledgeSource(provider))
        return knowledgeIsCurrent() && m_knowledgeResponse && m_knowledgeResponse->can_manage();
    return m_canManage;
}

void ConnectionsStore::beginConnect(v1::Provider provider)
{
    setMessage(std::nullopt);
    setFlow(firstStepOf<FlowSteps::Explain>(provider, mayManage(provider)));
}

void ConnectionsStore::beginAddConnection(v1::Provider provider)
{
    setMessage(std::nullopt);
    setFlow(firstStepOf<FlowSteps::AddWork>(provider, mayManage(provider)));
}

void ConnectionsStore::promptLink(v1::Provider provider)
{
    if (m_flow || m_linkDeclined.contains(provider))
        return;
    const std::optional<v1::Connection> found = connection(provider);
    if (!found || found->state() != v1::CONNECTION_STATE_CONNECTED)
        return;
    setFlow(FlowSteps::LinkPrompt{provider});
}

void ConnectionsStore::declineLink(v1::Provider provider)
{
    if (m_linkDeclined.insert(provider).second)
        Q_EMIT linkDeclinedChanged();
    cancelFlow();
}

void ConnectionsStore::cancelFlow()
{
    ++m_flowAttempt;
    setStarting(false);
    setFlow(std::nullopt);
    refreshLater();
}

QCoro::Task<> ConnectionsStore::connectProvider(v1::Provider provider, QString label, QString connectionID)
{
    m_lastStart = FlowStart{provider, false, label, connectionID};
    auto starting = startFlow(provider, false, Rpc::ConnectionService::StartConnection,
                              ConnectFlow::startConnectionRequest(provider, label, connectionID));
    co_await std::move(starting);
}

QCoro::Task<> ConnectionsStore::link(v1::Provider provider, QString connectionID)
{
    m_lastStart = FlowStart{provider, true, QString(), connectionID};
    auto starting = startFlow(provider, true, Rpc::ConnectionService::StartLink,
                              ConnectFlow::startLinkRequest(provider, connectionID));
    co_await std::move(starting);
}

QCoro::Task<> ConnectionsStore::retry(v1::Provider provider, bool link)
{
    QString label;
    QString connectionID;
    if (m_lastStart && m_lastStart->provider == provider && m_lastStart->link == link) {
        label = m_lastStart->label;
        connectionID = m_lastStart->connectionID;
    }
    if (link) {
        auto linking = this->link(provider, connectionID);
        co_await std::move(linking);
    } else {
        auto connecting = connectProvider(provider, label, connectionID);
        co_await std::move(connecting);
    }
}

template<class Method>
QCoro::Task<> ConnectionsStore::startFlow(v1::Provider provider, bool link, Method method,
                                          typename Method::Request request)
{
    // A second press of Continue while the first start is on its way sends nothing.
    if (m_starting)
        co_return;
    const OwnerGuard guard(this);
    setMessage(std::nullopt);
    const quint64 attempt = ++m_flowAttempt;
    const Account *signedIn = m_account.account();
    const std::optional<Workspace> startWorkspace = signedIn ? FlowRules::workspaceOf(*signedIn) : std::nullopt;
    setStarting(true);

    auto sending = m_account.call(method, std::move(request));
    const auto started = co_await std::move(sending);
    if (!guard || m_flowAttempt != attempt)
        co_return;

    if (!started) {
        if (!keepsFailedStart(m_flow))
            setFlow(std::nullopt);
        setMessage(Message{started.error().message, true});
        auto refreshing = refresh();
        co_await std::move(refreshing);
        if (guard)
            finishStart(attempt);
        co_return;
    }

    // The page belongs to the workspace the start was made in; after a switch it would connect that one.
    const std::optional<QString> nowWorkspace = currentWorkspace();
    const std::optional<QString> startedIn =
        startWorkspace ? std::optional<QString>(startWorkspace->id) : std::nullopt;
    const QUrl page(QString::fromStdString(started->authorize_url()), QUrl::StrictMode);
    // The address comes from the server: only a web page is handed to the browser.
    if (nowWorkspace != startedIn || !isOpenableExternalUrl(page)) {
        finishStart(attempt);
        co_return;
    }
    m_flowWorkspace = startWorkspace;
    // A new flow may end as the last one did (without a result, say), and that end is news again.
    m_lastCallback.reset();
    setFlow(FlowSteps::Waiting{provider, m_account.now(), link, page});
    if (!m_account.signInFlow().openInBrowser(page, browserFailedLater()))
        setMessage(Message{browserFailedText, true});
    finishStart(attempt);
}

void ConnectionsStore::finishStart(quint64 attempt)
{
    if (m_flowAttempt == attempt)
        setStarting(false);
}

bool ConnectionsStore::keepsFailedStart(const std::optional<FlowStep> &step)
{
    return step
        && (std::holds_alternative<FlowSteps::Explain>(*step) || std::holds_alternative<FlowSteps::AddWork>(*step)
            || std::holds_alternative<FlowSteps::LinkPrompt>(*step));
}

std::function<void()> ConnectionsStore::browserFailedLater()
{
    return [self = QPointer<ConnectionsStore>(this)] {
        if (self)
            self->setMessage(Message{browserFailedText, true});
    };
}

void ConnectionsStore::openAgain(const QUrl &page)
{
    if (m_account.signInFlow().openInBrowser(page, browserFailedLater()))
        clearMessage();
    else
        setMessage(Message{browserFailedText, true});
}

void ConnectionsStore::handleURL(const QUrl &url)
{
    handleCallback(url);
}

QCoro::Task<> ConnectionsStore::handleCallback(QUrl url)
{
    const std::optional<v1::Provider> provider = FlowRules::callbackProvider(url);
    if (!provider) {
        // Nothing can be shown for it; a flow waiting for the browser will not hear of it again.
        if (m_flow && std::holds_alternative<FlowSteps::Waiting>(*m_flow))
            cancelFlow();
        co_return;
    }
    // Signed out, no account can read the result, and the store's reset would take the outcome off the
    // screen at once: the flow ended with the account that started it.
    if (!m_account.account())
        co_return;
    // The same end of a flow handed over twice, by the desktop or by a program that repeats it.
    if (url == m_callbackInHand || url == m_lastCallback)
        co_return;
    // While one is read, the newest to come waits: any waiting before it is older, and its outcome would
    // only be replaced on screen.
    if (m_callbackInHand) {
        m_nextCallback = std::move(url);
        co_return;
    }

    const OwnerGuard guard(this);
    m_callbackInHand = std::move(url);
    while (m_callbackInHand) {
        setMessage(std::nullopt);
        auto reading = readOutcome(*m_callbackInHand);
        FlowOutcome outcome = co_await std::move(reading);
        if (!guard)
            co_return;
        if (m_nextCallback) {
            m_callbackInHand = std::exchange(m_nextCallback, std::nullopt);
            continue;
        }
        outcome.workspace = std::exchange(m_flowWorkspace, std::nullopt);
        // Also when the user closed the flow meanwhile: the outcome says what the provider did.
        setFlow(FlowSteps::Outcome{std::move(outcome)});
        auto refreshing = refresh();
        co_await std::move(refreshing);
        if (!guard)
            co_return;
        m_lastCallback = std::exchange(m_callbackInHand, std::exchange(m_nextCallback, std::nullopt));
    }
    Q_EMIT activationRequested();
}

QCoro::Task<FlowOutcome> ConnectionsStore::readOutcome(QUrl url)
{
    FlowOutcome outcome;
    outcome.provider = FlowRules::callbackProvider(url).value_or(v1::PROVIDER_UNSPECIFIED);
    outcome.status = QString::fromLatin1(ConnectFlow::expiredStatus);
    const QString result = FlowRules::queryValue(url, QStringLiteral("result"));
    if (result.isEmpty())
        co_return outcome;
    const OwnerGuard guard(this);
    v1::GetFlowResultRequest request;
    request.set_result(result.toStdString());
    auto reading = m_account.call(Rpc::ConnectionService::GetFlowResult, std::move(request));
    const auto read = co_await std::move(reading);
    if (!guard)
        co_return outcome;
    if (read) {
        outcome = FlowOutcome{};
        outcome.provider = read->provider();
        outcome.kind = QString::fromStdString(read->kind());
        outcome.status = QString::fromStdString(read->status());
        outcome.login = QString::fromStdString(read->login());
        outcome.account = QString::fromStdString(read->account());
        outcome.connectionID = QString::fromStdString(read->connection_id());
    } else if (read.error().code != QLatin1StringView("not_found")) {
        outcome.status = QString::fromLatin1(ConnectFlow::loadFailedStatus);
    }
    co_return outcome;
}
