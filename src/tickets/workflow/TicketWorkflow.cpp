/*
 * Keeps the running work of tickets in maps keyed by ticket, and ends that work when the tab it
 * reports to, or the ticket's last tab, closes. The maps and lists change before their signal goes
 * out, so a listener that reads them again sees the new state. Coroutines suspend in the middle of
 * this work; after a wait they check an owner guard, a QPointer or a run id before they touch what
 * others may have replaced. Setup runs report by text key, which `m_setupTabs` leads back to a
 * tab. Saved chains live in memory and are written back whole after a change.
 */
#include "tickets/workflow/TicketWorkflow.h"

#include "agents/AgentCommand.h"
#include "agents/sessions/TicketAgentSettings.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/UserDefaults.h"
#include "git/WorktreeSetupStore.h"

#include <QFile>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>

namespace {

const QString savedChainsKey = QStringLiteral("savedChains");
// Set once the built-in chains were merged in, which tells a list the user has emptied from a
// first start.
const QString chainsAddedKey = QStringLiteral("mireloChainsAdded");

// The setup store keys its runs by text; a ticket is its connection and key together.
QString setupRunKey(const TicketRef &ticket)
{
    // The separator keeps pairs apart that would run together: "ab" with "c" and "a" with "bc"
    // would otherwise both give "abc".
    return ticket.connection + QLatin1Char('\n') + ticket.key;
}

} // namespace

// Members are initialised in the order the header declares them, so `m_agents` has to stay above
// `m_pullRequests`, whose construction takes the shell from it.
TicketWorkflow::TicketWorkflow(Setup setup, TicketTabs &tabs, QObject *parent)
    : QObject(parent)
    , m_tabs(tabs)
    , m_agents(tabs.agents())
    , m_defaults(setup.defaults)
    , m_sleep(std::move(setup.sleep))
    , m_localRunTiming(setup.localRunTiming)
    , m_localRunStopLimit(setup.localRunStopLimit)
    , m_localRunQuitLimit(setup.localRunQuitLimit)
    , m_pullRequests(new TicketPullRequests(m_agents.shell(), std::move(setup.pullRequests), this))
{
    if (m_defaults)
        loadSavedChains();
    connect(&tabs, &TicketTabs::ticketSessionClosing, this, &TicketWorkflow::tabClosing);
}

TicketWorkflow::~TicketWorkflow()
{
    m_lifetime.cancel();
}

// Local runs are not touched here: they belong to the ticket and go on without a tab.
void TicketWorkflow::tabClosing(TicketSession *session, bool lastOfTicket)
{
    const TicketRef ticket = session->ref();
    // A single-step run ends with the last tab, or with the tab it reports to.
    if (const auto run = m_soloRuns.constFind(ticket); run != m_soloRuns.cend() && (lastOfTicket || run->tab == session->id())) {
        // The token is reached through the iterator, which the removal invalidates, so cancelling
        // comes first. When the operation then returns, `awaitSoloRun` finds no entry with its id
        // and sends no second signal.
        run->cancellation.cancel();
        m_soloRuns.remove(ticket);
        emit soloRunsChanged();
    }
    // A setup run reports into one tab and ends with it.
    if (m_worktreeSetups && m_setupTabs.value(setupRunKey(ticket)) == session)
        m_worktreeSetups->cancelRun(setupRunKey(ticket));
    // A plan is pushed only in the tab whose agent made its commits.
    if (const auto plan = m_pushPlans.constFind(ticket); plan != m_pushPlans.cend() && plan->tab == session->id()) {
        m_pushPlans.remove(ticket);
        emit pushPlansChanged();
    }
    // The preparation reports into the ticket's tabs; with the last one gone it stops.
    if (lastOfTicket)
        cancelPreparation(ticket);
}

// Single-step runs

void TicketWorkflow::startSoloRun(const TicketRef &ticket, const QUuid &tab, SoloOperation operation)
{
    // The earlier run is only asked to stop, not waited for, so two operations of one ticket can
    // overlap for a while. The fresh id below tells their endings apart.
    if (const auto earlier = m_soloRuns.constFind(ticket); earlier != m_soloRuns.cend())
        earlier->cancellation.cancel();
    const SoloRun run{QUuid::createUuid(), tab, CancellationToken()};
    m_soloRuns.insert(ticket, run);
    emit soloRunsChanged();
    // A QCoro task starts at once and goes on when its handle is dropped. The entry must therefore
    // be in the map before this call: an operation that never suspends has already ended, and
    // removed its entry, when the call returns.
    awaitSoloRun(ticket, run.id, std::move(operation), run.cancellation);
}

// The arguments are taken by value because the coroutine outlives its caller, whose references
// would dangle after the first wait.
QCoro::Task<> TicketWorkflow::awaitSoloRun(TicketRef ticket, QUuid id, SoloOperation operation, CancellationToken cancellation)
{
    const OwnerGuard guard(this);
    // The store may be destroyed during this wait, which the guard tells. A ticket without an
    // entry yields a default run with a null id, and that never equals a created one.
    co_await operation(cancellation);
    // A newer run of the ticket keeps its own entry.
    if (guard && m_soloRuns.value(ticket).id == id) {
        m_soloRuns.remove(ticket);
        emit soloRunsChanged();
    }
}

// All refusals come before the step's message is added, so a step that cannot run leaves nothing
// in the conversation. The prompt is measured in UTF-8 bytes, not in characters: an "ä" is one
// QChar but two bytes.
QCoro::Task<std::expected<void, Error>> TicketWorkflow::runSoloStep(TicketStep step, TicketSession *session,
                                                                 std::optional<QString> prompt, QList<QByteArray> worktrees,
                                                                 CancellationToken cancellation)
{
    // An agent chosen for the step wins over the tab's own, so the checks, the message and the
    // report may name another agent than the one the tab talks to.
    const AgentKind kind = m_agents.actionAgent(step).value_or(session->kind());
    const QString agent = agentKindDisplayName(kind);
    const QString title = ticketStepTitle(step);
    if (!AgentCommand::runsReadOnly(kind))
        co_return std::unexpected(Error{QStringLiteral("%1 cannot run %2: Mirelo cannot start it read-only.").arg(agent, title)});
    if (!prompt)
        co_return std::unexpected(Error{QStringLiteral("%1 has no prompt.").arg(title)});
    if (!m_agents.installed() || !m_agents.installed()->contains(kind))
        co_return std::unexpected(Error{QStringLiteral("%1 is not installed.").arg(agent)});
    // A headless run takes its prompt as one argument, which Linux caps.
    if (prompt->toUtf8().size() > TicketAgentSettings::argumentByteLimit)
        co_return std::unexpected(Error{
            QStringLiteral("The prompt of %1 is too long for %2's command line, which holds at most 128 KiB.").arg(title, agent)});
    session->conversation().upsert(AgentConversation::Message{
        .id = QStringLiteral("step-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        .role = AgentConversation::Message::Role::step,
        .text = QStringLiteral("%1 · %2").arg(title, agent),
        .aside = false,
    });
    QStringList folders;
    for (const QByteArray &worktree : std::as_const(worktrees))
        folders.append(QFile::decodeName(worktree));
    // Without worktrees the agent reads the folder that the tab works in.
    if (folders.isEmpty() && !session->parentFolder().isEmpty())
        folders.append(QFile::decodeName(session->parentFolder()));
    // The tab can close while the agent works. From the wait on, only this pointer may be used,
    // not `session`; notes that arrive after the closing are dropped.
    const QPointer<TicketSession> alive(session);
    AgentCommand::Request request{
        .kind = kind,
        .program = m_agents.installed()->value(kind),
        .shell = m_agents.shell(),
        .prompt = *prompt,
        .directories = folders,
        .progress = [alive](const QStringList &, const QList<AgentCommand::Line> &lines) {
            if (alive)
                alive->addStepNotes(lines);
        },
        .cancellation = cancellation,
    };
    const std::expected<QString, AgentServerError> answer = co_await AgentCommand::run(std::move(request));
    if (!answer)
        co_return std::unexpected(Error{answer.error().message});
    // When the tab is gone the report is dropped, yet the step still counts as done.
    if (alive)
        alive->addReport(step, agent, *answer);
    co_return {};
}

// Local runs

LocalRun *TicketWorkflow::localRunWithID(const TicketRef &ticket, const QUuid &id) const
{
    // `value` returns an empty list for an unknown ticket and, unlike `operator[]`, adds no entry,
    // so a ticket without runs stays out of the map.
    for (LocalRun *run : m_localRuns.value(ticket)) {
        if (run->id() == id)
            return run;
    }
    return nullptr;
}

// Plans are handled in turn, and replacing a run waits for its stop before the next plan is looked
// at. With two plans on the same worktree, the first run starts, the second finds it in the list,
// stops it and takes its place; the first pointer in the result turns null once the old run is
// deleted.
QCoro::Task<QList<QPointer<LocalRun>>> TicketWorkflow::startLocalRun(QList<LocalRunPlan> plans, TicketRef ticket)
{
    const OwnerGuard guard(this);
    QList<QPointer<LocalRun>> started;
    for (LocalRunPlan &plan : plans) {
        // The store is the parent, so a new run that still waits for its predecessor, and is in no
        // list yet, is deleted with the store. The plan has been moved from here on and is read
        // through the run.
        auto *run = new LocalRun(ticket, std::move(plan), m_agents.shell(), m_localRunTiming, this);
        started.append(run);
        LocalRun *replaced = nullptr;
        for (LocalRun *earlier : m_localRuns.value(ticket)) {
            if (earlier->plan().worktree == run->plan().worktree) {
                replaced = earlier;
                break;
            }
        }
        if (replaced) {
            // The old run can end and be removed by `removeLocalRun` during the wait, so the plain
            // pointer is not to be used afterwards.
            const QPointer<LocalRun> old(replaced);
            co_await replaced->stop(m_localRunStopLimit);
            if (!guard)
                co_return started;
            // Other work may have changed the list meanwhile: the old run goes by identity.
            if (old && m_localRuns.contains(ticket)) {
                // The list is looked up again, since one found before the wait may be gone. If the
                // ticket has no entry left, whoever took the old run out also releases it.
                QList<LocalRun *> &runs = m_localRuns[ticket];
                runs.removeAll(old.get());
                if (runs.isEmpty())
                    m_localRuns.remove(ticket);
                old->deleteLater();
            }
        }
        m_localRuns[ticket].append(run);
        emit localRunsChanged();
        // Started after the signal, so listeners can find the run in the list before it begins.
        run->start();
    }
    co_return started;
}

void TicketWorkflow::removeLocalRun(LocalRun *run)
{
    if (!run || run->state().kind != LocalRun::State::Kind::ended)
        return;
    const auto found = m_localRuns.find(run->ref());
    // A run that is no longer listed was taken by someone else, who releases it; nothing is
    // deleted or signalled a second time.
    if (found == m_localRuns.end() || found->removeAll(run) == 0)
        return;
    if (found->isEmpty())
        m_localRuns.erase(found);
    // Its page may still be drawing it; it goes once the event loop is back.
    run->deleteLater();
    emit localRunsChanged();
}

// The runs remain alive as children of the store, but from now on only the returned list leads to
// them, so the caller must stop and release them. A second call returns an empty list.
QList<LocalRun *> TicketWorkflow::takeLocalRuns()
{
    QList<LocalRun *> runs;
    for (const QList<LocalRun *> &ticketRuns : std::as_const(m_localRuns))
        runs.append(ticketRuns);
    if (!m_localRuns.isEmpty()) {
        m_localRuns.clear();
        emit localRunsChanged();
    }
    return runs;
}

// Preparations and setup runs

void TicketWorkflow::setPreparations(WorktreePreparations *preparations, PreparationEnvironment environment)
{
    // Without this, handing over the same object twice would connect it twice, and its signals
    // would arrive double.
    if (m_preparations)
        disconnect(m_preparations, nullptr, this, nullptr);
    m_preparations = preparations;
    m_preparationEnvironment = std::move(environment);
    if (preparations) {
        connect(preparations, &WorktreePreparations::preparationsChanged, this, &TicketWorkflow::preparationsChanged);
        connect(preparations, &WorktreePreparations::worktreesFound, this, &TicketWorkflow::noteWorktrees);
    }
    emit preparationsChanged();
}

void TicketWorkflow::noteWorktrees(const TicketRef &ticket, const QList<TicketWorktree> &worktrees)
{
    // A tab that waits for the preparation starts Implement in the worktrees themselves.
    const QString note = TicketSession::preparedWorktreesNote(ticket.key, worktrees);
    for (TicketSession *session : m_tabs.ticketSessions(ticket)) {
        if (!session->waitsForPreparation())
            session->setWorktreesNote(note);
    }
    m_tabs.saveTicketSessions();
}

std::optional<WorktreePreparation> TicketWorkflow::preparation(const TicketRef &ticket) const
{
    return m_preparations ? m_preparations->preparation(ticket) : std::nullopt;
}

bool TicketWorkflow::prepareWorktrees(TicketSession *session, QString ticketText, QStringList folders,
                                   std::optional<QStringList> only)
{
    if (!m_preparations || !session || session->remote())
        return false;
    // The environment is asked for at every start, so it reflects the moment of the call and not
    // that of the handover.
    WorktreePreparations::Environment environment =
        m_preparationEnvironment ? m_preparationEnvironment() : WorktreePreparations::Environment{m_agents.installed(), m_agents.shell(), {}};
    WorktreePreparations::Request request{session->ref(), std::move(ticketText), std::move(folders), session->kind(),
                                          std::move(only), QPointer<TicketSession>(session)};
    // The run is the preparations' own: it ends with them, or when the user cancels it.
    return m_preparations->prepare(std::move(request), std::move(environment)).has_value();
}

void TicketWorkflow::cancelPreparation(const TicketRef &ticket)
{
    if (m_preparations)
        m_preparations->cancel(ticket);
}

WorktreeSetupStore *TicketWorkflow::worktreeSetups() const
{
    return m_worktreeSetups;
}

void TicketWorkflow::setWorktreeSetups(WorktreeSetupStore *setups)
{
    if (m_worktreeSetups)
        disconnect(m_worktreeSetups, nullptr, this, nullptr);
    m_worktreeSetups = setups;
    // The keys belong to runs of the previous store; the new one knows none of them.
    m_setupTabs.clear();
    if (!setups)
        return;
    // The tab is looked up at every signal, not captured, because one connection serves the runs
    // of all tickets.
    connect(setups, &WorktreeSetupStore::setupStepStarted, this, [this](const QString &run, const QString &title) {
        WorktreePreparations::noteSetupStep(m_setupTabs.value(run), title);
    });
    connect(setups, &WorktreeSetupStore::setupNoted, this, [this](const QString &run, const SetupNote &note) {
        WorktreePreparations::noteSetup(m_setupTabs.value(run), note);
    });
    connect(setups, &WorktreeSetupStore::runsChanged, this, [this] {
        // The signal does not say which run ended, so each entry is checked against the store and
        // dropped when its run is over.
        m_setupTabs.removeIf([this](const auto &entry) { return !m_worktreeSetups->isRunning(entry.key()); });
        emit setupRunsChanged();
    });
}

bool TicketWorkflow::hasSetupWork(const QString &repository) const
{
    if (!m_worktreeSetups)
        return false;
    const std::optional<WorktreeSetup> setup = m_worktreeSetups->setup(QUrl::fromLocalFile(repository));
    return setup && setup->hasWork();
}

bool TicketWorkflow::isSettingUp(const TicketRef &ticket) const
{
    return m_worktreeSetups && m_worktreeSetups->isRunning(setupRunKey(ticket));
}

bool TicketWorkflow::startSetupRun(const QList<TicketWorktree> &worktrees, TicketSession *session)
{
    if (!m_worktreeSetups || !session)
        return false;
    const QString key = setupRunKey(session->ref());
    if (m_worktreeSetups->isRunning(key))
        return false;
    QList<SetupTarget> targets;
    for (const TicketWorktree &worktree : worktrees)
        targets.append({PathBytes::localUrl(PathText::encoded(worktree.repository)),
                        PathBytes::localUrl(PathText::encoded(worktree.path))});
    // The tab is known before the run reports its first step.
    m_setupTabs.insert(key, session);
    if (m_worktreeSetups->startRun(key, std::move(targets), m_agents.shell()))
        return true;
    // The entry was made ahead of the start, so a refused start takes it back; otherwise closing
    // the tab would cancel a run that never began.
    m_setupTabs.remove(key);
    return false;
}

// Saved chains

void TicketWorkflow::loadSavedChains()
{
    const QJsonValue stored = m_defaults->json(savedChainsKey);
    // Nothing stored is a first start and goes on to the built-in chains. A value of another type
    // stays as it is, and nothing is added or written here.
    if (!stored.isUndefined() && !stored.isArray())
        return;
    for (const QJsonValue &value : stored.toArray()) {
        // Entries that cannot be read are set aside and written behind the readable ones: a stored
        // A, ?, B becomes A, B, ? at the next save.
        if (std::optional<SavedChain> chain = SavedChain::fromJson(value))
            m_savedChains.append(std::move(*chain));
        else
            m_unreadSavedChains.append(value);
    }
    if (m_defaults->boolValue(chainsAddedKey, false))
        return;
    // The built-in chains come once; one the user deleted or renamed never comes back.
    bool added = false;
    for (SavedChain &builtIn : SavedChain::builtIns()) {
        // A chain of the user that has the name already, in whatever case, stays and the built-in
        // one is left out.
        if (!savedChainNamed(builtIn.name)) {
            m_savedChains.append(std::move(builtIn));
            added = true;
        }
    }
    if (added)
        saveSavedChains();
    // Set after the chains are stored: if the program ends in between, the next start merges
    // again, and the name check prevents doubles.
    m_defaults->setValue(chainsAddedKey, true);
}

void TicketWorkflow::saveSavedChains()
{
    if (!m_defaults)
        return;
    QJsonArray stored;
    for (const SavedChain &chain : std::as_const(m_savedChains))
        stored.append(chain.toJson());
    for (const QJsonValue &unread : std::as_const(m_unreadSavedChains))
        stored.append(unread);
    m_defaults->setJson(savedChainsKey, stored);
}

namespace {

// Letters without regard to case, runs of digits by their value, as a file manager lists names;
// it does not depend on the locale's collation, which the C locale lacks.
int compareNamesAsPeopleDo(QStringView a, QStringView b)
{
    // Returns the longest stretch of only digits or only other characters from `at`, which must
    // lie inside the text. "Step 12b" splits into "Step ", "12" and "b". A stretch is never empty,
    // so the loop below advances every time.
    const auto run = [](QStringView text, qsizetype at) {
        const bool digits = text.at(at).isDigit();
        qsizetype end = at;
        while (end < text.size() && text.at(end).isDigit() == digits)
            ++end;
        return text.mid(at, end - at);
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView left = run(a, i);
        const QStringView right = run(b, j);
        int order = 0;
        if (left.front().isDigit() && right.front().isDigit()) {
            // Drops leading zeros but keeps the last digit: "007" becomes "7" and "000" becomes
            // "0".
            const auto value = [](QStringView digits) {
                while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
                    digits = digits.mid(1);
                return digits;
            };
            const QStringView l = value(left);
            const QStringView r = value(right);
            // Without leading zeros the longer number is the greater, so "9" comes before "10"; at
            // equal length the digits decide from the left. Nothing is converted to an integer, so
            // long runs cannot overflow.
            order = l.size() != r.size() ? (l.size() < r.size() ? -1 : 1) : l.compare(r);
        } else {
            order = left.compare(right, Qt::CaseInsensitive);
        }
        if (order != 0)
            return order;
        // Advances by the full runs, zeros included: for "07" against "7" by two and by one.
        i += left.size();
        j += right.size();
    }
    // All compared runs were equal, so the name that has text left comes later: "v" against "v2"
    // gives 0 - 1 = -1.
    return (i < a.size()) - (j < b.size());
}

} // namespace

QList<SavedChain> TicketWorkflow::sortedSavedChains() const
{
    QList<SavedChain> sorted = m_savedChains;
    // Names such as "Fix 07" and "fix 7" compare as equal, and only a stable sort keeps them in
    // stored order. The sort works on a copy, so the stored order itself does not change.
    std::ranges::stable_sort(sorted, [](const SavedChain &a, const SavedChain &b) {
        return compareNamesAsPeopleDo(a.name, b.name) < 0;
    });
    return sorted;
}

std::optional<SavedChain> TicketWorkflow::savedChainNamed(const QString &name) const
{
    for (const SavedChain &chain : m_savedChains) {
        if (chain.name.compare(name, Qt::CaseInsensitive) == 0)
            return chain;
    }
    return std::nullopt;
}

std::optional<SavedChain> TicketWorkflow::saveChain(const QString &name, QList<QList<TicketStep>> steps)
{
    const std::optional<QString> valid = SavedChain::validName(name);
    if (!valid || steps.isEmpty())
        return std::nullopt;
    SavedChain *saved = nullptr;
    for (SavedChain &chain : m_savedChains) {
        if (chain.name.compare(*valid, Qt::CaseInsensitive) == 0) {
            // Only the slots are replaced; the id and the stored spelling stay. Saving as "build"
            // over "Build" keeps "Build".
            chain.chainSlots = std::move(steps);
            saved = &chain;
            break;
        }
    }
    if (!saved) {
        m_savedChains.append(SavedChain{QUuid::createUuid(), *valid, std::move(steps)});
        saved = &m_savedChains.last();
    }
    // Copied before the signal, because a listener may change the list and leave `saved` dangling.
    const SavedChain result = *saved;
    saveSavedChains();
    emit savedChainsChanged();
    return result;
}

void TicketWorkflow::updateSavedChain(const QUuid &id, QList<QList<TicketStep>> steps)
{
    if (steps.isEmpty())
        return;
    // An unknown id, like empty steps, ends the call without writing or signalling.
    const auto found = std::ranges::find(m_savedChains, id, &SavedChain::id);
    if (found == m_savedChains.end())
        return;
    found->chainSlots = std::move(steps);
    saveSavedChains();
    emit savedChainsChanged();
}

bool TicketWorkflow::renameSavedChain(const QUuid &id, const QString &name)
{
    const std::optional<QString> valid = SavedChain::validName(name);
    if (!valid)
        return false;
    const auto found = std::ranges::find(m_savedChains, id, &SavedChain::id);
    if (found == m_savedChains.end())
        return false;
    // The id check lets a chain change only the case of its own name: renaming "build" to "Build"
    // finds the chain itself.
    if (const std::optional<SavedChain> taken = savedChainNamed(*valid); taken && taken->id != id)
        return false;
    found->name = *valid;
    saveSavedChains();
    emit savedChainsChanged();
    return true;
}

void TicketWorkflow::deleteSavedChain(const QUuid &id)
{
    m_savedChains.removeIf([&id](const SavedChain &chain) { return chain.id == id; });
    saveSavedChains();
    emit savedChainsChanged();
}

// Stopping

namespace {

// Stops the run and lets it go afterwards: nothing lists it any more.
QCoro::Task<> stopAndRelease(QPointer<LocalRun> run, std::chrono::milliseconds limit)
{
    if (!run)
        co_return;
    // The run can be destroyed during the wait, hence the second check. It has left the lists, so
    // `removeLocalRun` no longer releases it and this has to.
    co_await run->stop(limit);
    if (run)
        run->deleteLater();
}

// The limits add up: three runs at the default five seconds can take fifteen. The list is held by
// value, so it lasts through the waits.
QCoro::Task<> stopOneAfterAnother(QList<QPointer<LocalRun>> runs, std::chrono::milliseconds limit)
{
    for (const QPointer<LocalRun> &run : runs)
        co_await stopAndRelease(run, limit);
}

} // namespace

void TicketWorkflow::stopAll()
{
    if (const QList<LocalRun *> runs = takeLocalRuns(); !runs.isEmpty()) {
        QList<QPointer<LocalRun>> stopping;
        for (LocalRun *run : runs)
            stopping.append(run);
        // Nobody waits: the runs stay children of the store until each has stopped.
        stopOneAfterAnother(std::move(stopping), m_localRunStopLimit);
    }
    if (!m_soloRuns.isEmpty()) {
        // The entries are cleared here, so the operations that return later find none of their own
        // and do not signal again.
        for (const SoloRun &run : std::as_const(m_soloRuns))
            run.cancellation.cancel();
        m_soloRuns.clear();
        emit soloRunsChanged();
    }
    if (m_worktreeSetups) {
        // `keys` returns a copy, which matters because a cancelled run may report its end through
        // `runsChanged`, and that removes entries from `m_setupTabs`.
        for (const QString &run : m_setupTabs.keys())
            m_worktreeSetups->cancelRun(run);
    }
}

QCoro::Task<> TicketWorkflow::shutdown()
{
    // Every local run is stopped at once, before stopping everything else takes them one by one.
    std::vector<QCoro::Task<>> runStops;
    // Each stop begins as soon as its task is created, so the quit limits run side by side: three
    // runs at the default two seconds take about two, not six.
    for (LocalRun *run : takeLocalRuns())
        runStops.push_back(stopAndRelease(run, m_localRunQuitLimit));
    // The lists are already empty, so this does not stop the local runs again with the longer
    // limit; it ends the single-step and setup runs.
    stopAll();
    // Each stop ends within its own limit, so this wait is bounded.
    co_await whenAll(std::move(runStops));
}

#include "moc_TicketWorkflow.cpp"
