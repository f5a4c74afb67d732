/*
 * Decides whether a ticket's steps may start and starts them. waitReason() gathers what blocks the
 * whole ticket and then what blocks its sessions, and the step, setup and chain starters ask it
 * before they act, directly or through chainBlockReason(). A start then takes the tab from
 * stepSession(), or the first tab for a chain, brings the sessions into view and hands the work to
 * the workflow, the tabs or the chain. The changes those reasons depend on are funnelled into
 * changed(), so a view need only follow that signal and ask again. Steps that write files, when
 * started by a digit key, first pass through the pending confirmation in m_confirmsWrite.
 */
#include "tickets/views/TicketStepRuns.h"

#include "agents/AgentKind.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/PathText.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/workflow/WorktreePreparations.h"
#include "app/AppStore.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketStepPrompts.h"
#include "tickets/TicketText.h"
#include "tickets/TicketWorktrees.h"
#include "tickets/views/TicketChainRunning.h"
#include "tickets/views/TicketPageState.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

using Activity = AgentConversation::Activity;

// Points into the given list, so the result is good only while that list lives and stays
// unmodified. Null means the step has no slot there, which the callers treat like a slot that
// cannot run.
const TicketSlot *slotOf(const QList<TicketSlot> &stepSlots, TicketStep step)
{
    const auto found = std::ranges::find(stepSlots, step, &TicketSlot::step);
    return found == stepSlots.end() ? nullptr : &*found;
}

// The steps that pressKey() holds back for a confirmation instead of running at once.
bool writesFiles(TicketStep step)
{
    return step == TicketStep::implement || step == TicketStep::fix;
}

} // namespace

TicketStepRuns::TicketStepRuns(TicketPageState &page, TicketPageSteps &steps, AppStore &store, QObject *parent)
    : QObject(parent)
    , m_page(page)
    , m_steps(steps)
    , m_store(&store)
{
    TicketTabs &tabs = page.tabs();
    for (const auto signal : {&TicketTabs::openTabsChanged, &TicketTabs::addingAgentChanged})
        connect(&tabs, signal, this, &TicketStepRuns::changed);
    TicketWorkflow &workflow = page.workflow();
    for (const auto signal : {&TicketWorkflow::soloRunsChanged, &TicketWorkflow::setupRunsChanged})
        connect(&workflow, signal, this, &TicketStepRuns::changed);
    // watch() goes first, so that a session that has just appeared is connected before listeners
    // react to changed().
    connect(&tabs, &TicketTabs::ticketSessionsChanged, this, [this] {
        watch();
        Q_EMIT changed();
    });
    if (WorktreePreparations *preparations = workflow.preparations())
        connect(preparations, &WorktreePreparations::preparationsChanged, this, &TicketStepRuns::changed);
    connect(&steps, &TicketPageSteps::stepsChanged, this, &TicketStepRuns::changed);
    // Leaving the sessions withdraws a question about a writing step that is still open, since the
    // digit keys that raise it work only there.
    connect(&page, &TicketPageState::selectionChanged, this, [this] {
        if (!m_page.current().is<TicketSelection::Session>())
            setConfirmsWrite(std::nullopt);
    });
    // Sessions and a chain that exist already raise no signal of their own now, so they are
    // connected here.
    watch();
}

// Runs again whenever the sessions change and goes over the old ones too. Qt::UniqueConnection
// turns the repeats into no-ops; it needs a member function as the receiver, so a lambda here
// would be connected once more on each call.
void TicketStepRuns::watch()
{
    // The chain is made on first use, so it is looked up again with every change of the tabs.
    if (TicketChain *chain = m_page.tabs().existingChain(m_page.ref()))
        connect(chain, &TicketChain::runningChanged, this, &TicketStepRuns::changed, Qt::UniqueConnection);
    for (TicketSession *session : m_page.sessions()) {
        for (const auto signal : {&TicketSession::runnerChanged, &TicketSession::startingChanged, &TicketSession::sendingChanged,
                                  &TicketSession::waitsForPreparationChanged, &TicketSession::launchChanged,
                                  &TicketSession::stepsChanged, &TicketSession::turnsChanged})
            connect(session, signal, this, &TicketStepRuns::changed, Qt::UniqueConnection);
        connect(&session->conversation(), &AgentConversation::activityChanged, this, &TicketStepRuns::changed,
                Qt::UniqueConnection);
    }
}

// The first reason found wins, so the order sets what the user reads: the chain, a step in its own
// agent, the preparation, the setup, then the sessions. With a running chain and a busy tab, for
// example, only the chain is named.
std::optional<QString> TicketStepRuns::waitReason() const
{
    const TicketRef ref = m_page.ref();
    if (const TicketChain *chain = m_page.tabs().existingChain(ref); chain && chain->isRunning())
        return QStringLiteral("The chain runs. Single steps wait until it ends or you stop it.");
    TicketWorkflow &workflow = m_page.workflow();
    if (workflow.soloRuns().contains(ref))
        return QStringLiteral("A step runs in its own agent. The steps wait until it ends.");
    if (const std::optional<WorktreePreparation> preparation = workflow.preparation(ref);
        preparation && preparation->isRunning())
        return QStringLiteral("The agent prepares the worktrees. The steps wait until it ends.");
    if (workflow.isSettingUp(ref))
        return QStringLiteral("Mirelo sets up the worktrees. The steps wait until it ends.");
    // The shown tab is asked before the others, so that its reason, which the user can see for
    // themselves, is preferred to one from a tab in the background.
    if (const TicketSession *shown = m_page.currentSession()) {
        if (std::optional<QString> reason = sessionReason(*shown))
            return reason;
    }
    for (const TicketSession *session : m_page.sessions()) {
        if (std::optional<QString> reason = sessionReason(*session))
            return reason;
    }
    return std::nullopt;
}

// Goes from the most specific state to the most general. A session that waits for its worktrees is
// reported as waiting even if it is also starting, and a message on its way counts before the
// agent has begun to work on it.
std::optional<QString> TicketStepRuns::sessionReason(const TicketSession &session) const
{
    const bool shown = m_page.currentSession() == &session;
    QString name = m_page.tabs().ticketSessionTitle(&session);
    if (!shown)
        name += QStringLiteral(" in its tab");
    const Activity activity = session.conversation().activity();
    const bool running = session.isRunning();
    if (session.waitsForPreparation())
        return QStringLiteral("Implement of %1 waits for the worktrees.").arg(name);
    if (session.sending() > 0)
        return QStringLiteral("%1 gets a message. The steps wait until its turn ends.").arg(name);
    if (activity == Activity::working)
        return QStringLiteral("%1 works on the last message. The steps wait until it ends.").arg(name);
    // The activity alone is not enough: it counts as starting only while the session runs, whereas
    // isStarting() counts by itself.
    if ((activity == Activity::starting && running) || session.isStarting())
        return QStringLiteral("%1 starts. The steps wait until it is ready.").arg(name);
    // A remote session, or an agent kind without a server, is treated as running in a terminal. In
    // the background it blocks for as long as it runs with worktrees, not just during a turn; the
    // shown tab is exempt, so the user can go on working in it.
    const bool inTerminal = session.remote() || !agentKindHasServer(session.kind());
    if (!shown && inTerminal && !session.launch().worktrees.isEmpty() && running)
        return QStringLiteral("%1 can write in the worktrees while it runs. The steps wait until you end it.").arg(name);
    return std::nullopt;
}

// The chain runs in the ticket's first tab, so the first session decides here, not the shown one.
// Without any session the agent that would get the new tab is judged by inputs.hasTools. Only when
// the terminal question is settled does the general wait reason count.
std::optional<QString> TicketStepRuns::chainBlockReason(const TicketChain &chain, const TicketStepInputs &inputs) const
{
    if (chain.steps().isEmpty())
        return QStringLiteral("Drag a step into the chain first.");
    const QList<TicketSession *> sessions = m_page.sessions();
    const QString inTerminal = QStringLiteral("%1 runs in a terminal, so Mirelo cannot see when a step ends.");
    if (!sessions.isEmpty()) {
        const TicketSession *first = sessions.first();
        if (!first->remote() && agentKindHasServer(first->kind()))
            return waitReason();
        return inTerminal.arg(m_page.tabs().ticketSessionTitle(first));
    }
    if (inputs.hasTools)
        return waitReason();
    const std::optional<TicketAgent> agent = m_page.agent();
    return inTerminal.arg(agent ? m_page.displayName(*agent) : QStringLiteral("The agent"));
}

// While the steps are not known yet there is no slot to ask, and only the general wait reason is
// left.
std::optional<QString> TicketStepRuns::fixBlockReason() const
{
    if (const std::optional<TicketPageSteps::Steps> steps = m_steps.steps()) {
        const TicketSlot *fix = slotOf(steps->stepSlots, TicketStep::fix);
        if (fix && fix->state == TicketSlot::State::unavailable)
            return fix->reason;
    }
    return waitReason();
}

// A preparation belongs to the ticket and is reported even while an agent is being added. A step
// turn belongs to the shown tab, so it is left out in that case.
std::optional<TicketStep> TicketStepRuns::runningStep() const
{
    if (const std::optional<WorktreePreparation> preparation = m_page.workflow().preparation(m_page.ref());
        preparation && preparation->isRunning())
        return TicketStep::prepare;
    if (m_page.adding())
        return std::nullopt;
    const TicketSession *session = m_page.currentSession();
    return session ? session->runningStep() : std::nullopt;
}

// May open a new tab, so callers make their own checks first. Null means that there is no agent or
// that the tab could not be made. Without local repositories the parent folder is passed empty.
TicketSession *TicketStepRuns::stepSession()
{
    if (TicketSession *open = m_page.currentSession())
        return open;
    const std::optional<TicketAgent> agent = m_page.agent();
    if (!agent)
        return nullptr;
    const QStringList folders = m_page.localRepositories();
    const QByteArray parent = folders.isEmpty() ? QByteArray() : PathText::encoded(TicketWorktrees::commonFolder(folders));
    const auto created = m_page.tabs().newTicketSession(m_page.ref(), *agent, parent, m_page.briefFor(*agent));
    return created ? *created : nullptr;
}

// Checks everything again although the bar shows the reasons, because a click, a key or a
// confirmed sheet can arrive after the state has changed. The slot comes from the caller's steps,
// while the wait reason and the worktrees are read from the page as they are now.
void TicketStepRuns::run(TicketStep step, const TicketPageSteps::Steps &steps)
{
    if (!m_page.details() || waitReason())
        return;
    const TicketSlot *slot = slotOf(steps.stepSlots, step);
    if (!slot || slot->state == TicketSlot::State::unavailable)
        return;
    TicketSession *session = stepSession();
    if (!session)
        return;
    m_page.setSelection(TicketSelection::session());
    AgentsStore &agents = m_page.agents();
    const std::optional<QList<TicketWorktree>> &worktrees = m_page.worktrees();
    // The comment and notify kinds come from the caller's steps, so the prompt fits the suggestion
    // the caller was built with. Worktree facts that are not there yet count as an empty list.
    const auto promptOf = [&](TicketStep of) {
        return TicketSteps::prompt(of, m_page.key(), m_steps.advisor().facts().value_or(QList<TicketWorktreeFacts>()),
                                   steps.suggestion.commentKind, steps.suggestion.notifyKind);
    };
    switch (step) {
    case TicketStep::prepare:
        // In each branch that works in this tab the step turn begins before the work is handed
        // over. The solo run further down has an agent of its own and begins none here.
        session->beginStepTurn(step);
        m_page.prepareWorktrees(session);
        return;
    case TicketStep::implement:
        // Without worktrees the store prepares them first; before they were read, nothing is known.
        if (session->remote() || !worktrees || (session->kind() == AgentKind::gemini && worktrees->size() >= 2))
            return;
        session->beginStepTurn(step);
        m_page.workflow().implement(session, *worktrees,
                         TicketWorktrees::ticketText(*m_page.details()), m_page.localRepositories());
        return;
    case TicketStep::fix: {
        const QString prompt = promptOf(step);
        if (!worktrees || prompt.isEmpty())
            return;
        session->beginStepTurn(step);
        m_page.workflow().runPromptStep(session, *worktrees, prompt);
        return;
    }
    // These steps need no worktree handling here and share the code below: an agent of their own
    // if one is set for the step, otherwise a prompt in the tab.
    case TicketStep::investigate:
    case TicketStep::review:
    case TicketStep::overengineer:
    case TicketStep::notify:
    case TicketStep::comment:
    case TicketStep::runLocally:
        break;
    }
    // A solo run uses the chain's runner for a single step. The callback holds its own copies of
    // the runner and the step and does not use this object, so it can be called after the page has
    // gone.
    if (agents.actionAgent(step)) {
        TicketChainRunner runner = chainRunner();
        runner.setTab(session);
        m_page.workflow().startSoloRun(m_page.ref(), session->id(), [runner, step](CancellationToken cancellation) {
            return runner.runOne(step, std::move(cancellation));
        });
        return;
    }
    const QString prompt = promptOf(step);
    if (prompt.isEmpty())
        return;
    session->beginStepTurn(step);
    m_page.tabs().sendToTicketSession(prompt, session);
}

void TicketStepRuns::runSetup(const TicketWorktree &worktree)
{
    if (!m_page.details() || waitReason())
        return;
    TicketSession *session = stepSession();
    if (!session)
        return;
    m_page.setSelection(TicketSelection::session());
    m_page.workflow().startSetupRun({worktree}, session);
}

// Takes the first session even if another tab is shown, in line with chainBlockReason(), and makes
// a tab only when the ticket has none.
void TicketStepRuns::startChain(TicketChain &chain, const TicketStepInputs &inputs)
{
    if (!m_page.details() || chainBlockReason(chain, inputs))
        return;
    const QList<TicketSession *> sessions = m_page.sessions();
    TicketSession *session = sessions.isEmpty() ? stepSession() : sessions.first();
    if (!session)
        return;
    m_page.tabs().openTab(session);
    m_page.setSelection(TicketSelection::session());
    chain.start(chainRunner().slotRun());
}

// Built anew for each use from the page's present state. The store must still exist at this point.
TicketChainRunner TicketStepRuns::chainRunner() const
{
    return ticketChainRunner(m_page.workflow(), m_page.work(), *m_store, m_page.ref());
}

bool TicketStepRuns::pressKey(const QKeyEvent &event)
{
    const int key = event.key();
    // This range also keeps the lookup below in bounds: Key_1 gives index 0 and Key_9 index 8. The
    // order of allTicketSteps therefore decides which digit starts which step.
    if (key < Qt::Key_1 || key > Qt::Key_9)
        return false;
    // Digits from the numeric keypad carry a modifier of their own, which is dropped so that they
    // count as plain digits. Ctrl+1 or Shift+1 is left to others.
    const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
    if (held != Qt::NoModifier || !m_page.current().is<TicketSelection::Session>())
        return false;
    const std::optional<TicketPageSteps::Steps> steps = m_steps.steps();
    if (!steps)
        return false;
    const TicketStep step = allTicketSteps.at(key - Qt::Key_1);
    // The key counts as taken even if run() refuses the step, so the digit does not reach the
    // widget that has the focus.
    if (!writesFiles(step)) {
        run(step, *steps);
        return true;
    }
    const TicketSlot *slot = slotOf(steps->stepSlots, step);
    // The slot and wait checks of run() are made in advance, so that no one is asked to confirm a
    // step that would be refused right now. run() repeats them after the confirmation.
    if (slot && slot->state != TicketSlot::State::unavailable && !waitReason())
        setConfirmsWrite(step);
    return true;
}

// Setting the same value again emits nothing. This ends the circle in which clearing the value
// closes the sheet and the closing sheet clears the value.
void TicketStepRuns::setConfirmsWrite(std::optional<TicketStep> step)
{
    if (m_confirmsWrite == step)
        return;
    m_confirmsWrite = step;
    Q_EMIT confirmsWriteChanged();
}

QString TicketStepRuns::writeMessage() const
{
    return QStringLiteral("%1 changes files in the worktrees of %2. It does not commit.").arg(m_page.agentName(), m_page.key());
}

#include "moc_TicketStepRuns.cpp"
