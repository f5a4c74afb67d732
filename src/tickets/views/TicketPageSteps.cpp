/*
 * Turns what the ticket page knows (ticket text, worktree facts, current tab, Slack connection)
 * into one value of inputs, fingerprint, suggestion and step slots, and signals when that value
 * changes. Signals of the page, the agents store, the tabs and the advisor end in follow(), which
 * builds a fresh value with steps(), hands its inputs to the advisor and compares the value with
 * the one kept. Advisor answers come back the same way, since steps() looks them up by
 * fingerprint. Conversation changes pass through followConversation() first, which merges a burst
 * into one queued follow().
 */
#include "tickets/views/TicketPageSteps.h"

#include "agents/AgentKind.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Utf8Prefix.h"
#include "tickets/TicketText.h"
#include "tickets/views/TicketPageState.h"

#include <QMetaObject>

namespace {

// The beginning of the tab's last answer, as much as the advisor reads: an answer that grows
// beyond it leaves the situation as it was.
QString lastAgentMessage(const TicketSession *session)
{
    if (!session)
        return {};
    const QList<AgentConversation::Message> &messages = session->conversation().messages();
    // Walks from the newest message back, so the first match is the last answer; asides and
    // messages of other roles are passed over.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == AgentConversation::Message::Role::agent && !it->aside)
            return utf8Prefix(it->text, TicketSteps::maxLastMessageBytes);
    }
    return {};
}

} // namespace

// The advisor is a child of this object and is deleted with it. Nothing is computed here: m_steps
// stays empty and the advisor unasked until one of the connected signals arrives.
TicketPageSteps::TicketPageSteps(TicketPageState &page, AccountStore &account, TicketStepAdvisor::FactsReader readFacts,
                                 TicketStepAdvisor::Sleep sleep, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_advisor(new TicketStepAdvisor(account, std::move(readFacts), std::move(sleep), this))
{
    for (const auto signal : {&TicketPageState::detailsChanged, &TicketPageState::worktreesChanged,
                              &TicketPageState::pickedChanged, &TicketPageState::slackChanged})
        connect(&m_page, signal, this, &TicketPageSteps::follow);
    connect(m_advisor, &TicketStepAdvisor::factsChanged, this, &TicketPageSteps::follow);
    connect(m_advisor, &TicketStepAdvisor::answersChanged, this, &TicketPageSteps::follow);
    for (const auto signal : {&AgentsStore::discoveryChanged, &AgentsStore::remotesChanged})
        connect(&m_page.agents(), signal, this, &TicketPageSteps::follow);
    TicketTabs &tabs = m_page.tabs();
    for (const auto signal : {&TicketTabs::openTabsChanged, &TicketTabs::addingAgentChanged})
        connect(&tabs, signal, this, &TicketPageSteps::follow);
    connect(&tabs, &TicketTabs::ticketSessionsChanged, this, [this] {
        watchSessions();
        follow();
    });
    watchSessions();
}

void TicketPageSteps::watchSessions()
{
    // The steps that ran and the last message are part of the situation.
    for (TicketSession *session : m_page.sessions()) {
        // This runs again whenever the ticket's sessions change, for old sessions too. The unique
        // connection keeps one link per session; without it each run would add another call per
        // signal. It works with member functions only, so a lambda cannot take the slot's place.
        connect(session, &TicketSession::stepsChanged, this, &TicketPageSteps::follow, Qt::UniqueConnection);
        connect(&session->conversation(), &AgentConversation::messagesChanged, this, &TicketPageSteps::followConversation,
                Qt::UniqueConnection);
    }
}

std::optional<TicketPageSteps::Steps> TicketPageSteps::steps() const
{
    const std::optional<TicketAgent> agent = m_page.agent();
    if (!m_page.details() || !agent)
        return std::nullopt;
    const TicketSession *session = m_page.currentSession();
    const std::optional<AgentKind> kind = m_page.kindOf(*agent);

    Steps steps;
    TicketStepInputs &inputs = steps.inputs;
    inputs.key = m_page.key();
    inputs.ticketText = TicketWorktrees::ticketText(*m_page.details());
    inputs.worktrees = m_advisor->facts();
    inputs.hasRepositories = !m_page.localRepositories().isEmpty();
    inputs.ran = session ? session->steps() : QList<TicketStep>();
    inputs.lastMessage = lastAgentMessage(session);
    inputs.localAgent = agent->local.has_value();
    // An open tab decides by its own kind, and a remote tab has no tools. With no tab open, the
    // page's agent decides, and must be local and of a known kind.
    inputs.hasTools = session ? !session->remote() && agentKindHasServer(session->kind())
                              : inputs.localAgent && kind && agentKindHasServer(*kind);
    if (kind == AgentKind::gemini && m_page.worktrees() && m_page.worktrees()->size() >= 2)
        inputs.implementBlocked = QString::fromLatin1(oneWorktreeOnly);
    inputs.slackConnected = m_page.slackConnected();

    steps.fingerprint = TicketSteps::fingerprint(inputs);
    // The fingerprint is made from the inputs alone, so a situation that comes back finds its
    // earlier answer; until an answer is there, the fallback suggestion fills the slots.
    const auto answer = m_advisor->answers().constFind(steps.fingerprint);
    steps.suggestion = answer != m_advisor->answers().cend() ? *answer : TicketSteps::fallbackSuggestion(inputs);
    steps.stepSlots = TicketSteps::stepSlots(inputs, steps.suggestion.shown, steps.suggestion.next,
                                         steps.suggestion.commentKind, steps.suggestion.notifyKind);
    return steps;
}

void TicketPageSteps::followConversation()
{
    // An agent writes its answer in many small pieces: those that leave the last answer's
    // beginning as it was change nothing here, and the others are followed once for all that
    // arrive together.
    if (m_steps && m_steps->inputs.lastMessage == lastAgentMessage(m_page.currentSession()))
        return;
    if (m_followPending)
        return;
    m_followPending = true;
    // Runs on a later turn of the event loop. If another signal calls follow() before then, that
    // call clears the flag and the queued one does nothing.
    QMetaObject::invokeMethod(this, [this] {
        if (m_followPending)
            follow();
    }, Qt::QueuedConnection);
}

void TicketPageSteps::follow()
{
    m_followPending = false;
    // The advisor hears of the situation, or is stopped, before the comparison below, so this
    // happens even when the steps turn out equal and no signal goes out.
    std::optional<Steps> now = steps();
    if (now)
        m_advisor->advise(now->inputs);
    else
        m_advisor->stopAdvising();
    if (now == m_steps)
        return;
    // Stored before the signal, so a follow() set off by a listener compares with the new value
    // and does not announce the same change again.
    m_steps = std::move(now);
    Q_EMIT stepsChanged();
}

QCoro::Task<> TicketPageSteps::readFacts(std::optional<QList<TicketWorktree>> worktrees)
{
    if (!worktrees)
        co_return;
    co_await m_advisor->read(std::move(*worktrees));
}

#include "moc_TicketPageSteps.cpp"
