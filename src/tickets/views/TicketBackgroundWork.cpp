/*
 * Between start and stop, two coroutine loops poll while signal handlers compare the page's state
 * with the values last seen and act on differences only. Both loops share one cancellation token,
 * which restartLoops replaces. Each read of the facts, from the loop or from an ended turn, passes
 * through readFacts, which decides whether its result may still be written. Code that resumes
 * after a wait first checks that the object still exists.
 */
#include "tickets/views/TicketBackgroundWork.h"

#include "agents/store/TicketTabs.h"
#include "tickets/views/TicketPageState.h"

TicketBackgroundWork::TicketBackgroundWork(TicketPageState &page, Operations operations, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_operations(std::move(operations))
{
}

TicketBackgroundWork::~TicketBackgroundWork()
{
    stop();
}

void TicketBackgroundWork::start()
{
    // A second start without a stop would connect each handler twice and run a second pair of
    // loops.
    if (m_running)
        return;
    m_running = true;
    TicketTabs &tabs = m_page.tabs();
    // Handlers see changes only: the values at the start are where they begin.
    m_openTab = tabs.openTab(m_page.ref());
    // Forgetting the last session makes followSession continue the current one after a restart
    // too, even if its id is unchanged.
    m_session.reset();
    followSession();
    watchConversations();
    // This snapshot, in the order of the sessions, is what followActivities compares with, so a
    // tab that is already idle at the start doesn't count as an ended turn.
    m_activities.clear();
    for (TicketSession *session : m_page.sessions())
        m_activities.append(session->conversation().activity());
    restartLoops();

    m_watching << connect(&tabs, &TicketTabs::ticketSessionsChanged, this, [this] {
        followSession();
        watchConversations();
        followActivities();
    });
    m_watching << connect(&tabs, &TicketTabs::openTabsChanged, this, [this] {
        followSession();
        followOpenTab();
    });
    m_watching << connect(&tabs, &TicketTabs::addingAgentChanged, this, &TicketBackgroundWork::followSession);
    m_watching << connect(&m_page, &TicketPageState::worktreesChanged, this, &TicketBackgroundWork::restartLoops);
}

void TicketBackgroundWork::stop()
{
    if (!m_running)
        return;
    // Cleared before the cancel, so that a read still under way finds it false on resuming and
    // drops its write.
    m_running = false;
    m_loops.cancel();
    for (const QMetaObject::Connection &connection : std::as_const(m_watching))
        disconnect(connection);
    m_watching.clear();
}

void TicketBackgroundWork::restartLoops()
{
    // The old loops hold their own copy of the cancelled token and end by it; the new loops need a
    // fresh one or they would end at once.
    m_loops.cancel();
    m_loops = CancellationToken();
    if (m_operations.readFacts)
        factsLoop(m_loops);
    if (m_operations.refreshPullRequests)
        pullRequestsLoop(m_loops);
}

void TicketBackgroundWork::followSession()
{
    // While the user adds an agent, the page has no current session to continue.
    TicketSession *session = m_page.currentSession();
    const std::optional<QUuid> id = session ? std::optional(session->id()) : std::nullopt;
    if (id == m_session)
        return;
    // While an agent is being added the id becomes none, so coming back to the same tab continues
    // it again.
    m_session = id;
    if (session)
        m_page.tabs().continueTicketSession(session);
}

void TicketBackgroundWork::followOpenTab()
{
    const std::optional<QUuid> open = m_page.tabs().openTab(m_page.ref());
    if (open == m_openTab)
        return;
    m_openTab = open;
    // Closing the last tab leaves the selection where it is.
    if (open)
        m_page.setSelection(TicketSelection::session());
}

void TicketBackgroundWork::watchConversations()
{
    for (TicketSession *session : m_page.sessions()) {
        AgentConversation *conversation = &session->conversation();
        // One connection per conversation, however often the tabs change.
        connect(conversation, &AgentConversation::activityChanged, this, &TicketBackgroundWork::followActivities,
                Qt::UniqueConnection);
    }
}

void TicketBackgroundWork::followActivities()
{
    // The conversation connections aren't in m_watching and outlast stop(), so their signals can
    // still arrive here.
    if (!m_running)
        return;
    // The lists compare by position and length, so an added or closed tab counts as a change as
    // well.
    QList<AgentConversation::Activity> activities;
    for (TicketSession *session : m_page.sessions())
        activities.append(session->conversation().activity());
    if (activities == m_activities)
        return;
    m_activities = activities;
    // A tab that finished a turn may have changed the worktrees.
    if (activities.contains(AgentConversation::Activity::idle) && m_operations.readFacts)
        readFacts();
}

QCoro::Task<> TicketBackgroundWork::readFacts()
{
    if (!m_operations.readFacts)
        co_return;
    const OwnerGuard guard(this);
    // If the loop's read gets 1 and an ended turn's read gets 2, a late result of 1 is dropped,
    // whichever finishes first.
    const quint64 generation = m_facts.begin();
    auto reading = m_operations.readFacts(m_page.worktrees());
    const std::function<void()> write = co_await std::move(reading);
    if (guard && m_running && m_facts.isNewest(generation) && write)
        write();
}

QCoro::Task<> TicketBackgroundWork::factsLoop(CancellationToken token)
{
    const OwnerGuard guard(this);
    while (!token.isCancelled()) {
        co_await readFacts();
        if (!guard || token.isCancelled())
            co_return;
        auto sleeping = m_operations.sleep(factsInterval, token);
        // A cancelled sleep yields false and ends the loop. The interval counts from the end of a
        // read, so a slow read delays the next one instead of overlapping it.
        if (!co_await std::move(sleeping) || !guard)
            co_return;
    }
}

QCoro::Task<> TicketBackgroundWork::pullRequestsLoop(CancellationToken token)
{
    const OwnerGuard guard(this);
    while (!token.isCancelled()) {
        // Worktrees that aren't known yet are passed as an empty list, so the refresh still runs.
        auto refreshing = m_operations.refreshPullRequests(m_page.worktrees().value_or(QList<TicketWorktree>()));
        co_await std::move(refreshing);
        if (!guard || token.isCancelled())
            co_return;
        auto sleeping = m_operations.sleep(pullRequestsInterval, token);
        if (!co_await std::move(sleeping) || !guard)
            co_return;
    }
}

#include "moc_TicketBackgroundWork.cpp"
