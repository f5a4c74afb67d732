/*
 * Runs a ticket's preparation as a coroutine and publishes its progress as a state per ticket.
 * prepare registers the state and the cancellation token, then starts body, which goes through
 * choose (skipped for a preset) and create; both get their agent's answer from turn. The phases
 * share one Run, and most state changes pass through update, which ignores a cancelled run. A
 * coroutine can resume after this object is destroyed, so member access after a co_await must stay
 * behind a check of self or of the token, which the destructor cancels.
 */
#include "tickets/workflow/WorktreePreparations.h"

#include "agents/ActivityFeed.h"
#include "agents/AgentCommand.h"
#include "agents/AgentConversation.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "git/WorktreeSetup.h"
#include "git/WorktreeSetupStore.h"
#include "review/api/Classifiers.h"
#include "tickets/TicketSession.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace v1 = mirelo::v1;
using Role = AgentConversation::Message::Role;

namespace {

// Each call gives a new random id, so no two notes share one.
QString stepID()
{
    return QStringLiteral("step-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Keeps the last path component for messages: /src/app reads as app. Two folders that end alike
// read alike, so the result is for display and never serves as a key.
QStringList names(const QStringList &folders)
{
    QStringList list;
    for (const QString &folder : folders)
        list.append(QFileInfo(PathText::shown(folder)).fileName());
    return list;
}

// Callers pass a session that may have closed meanwhile; a null one drops the note and the
// preparation goes on.
void addNote(TicketSession *session, const QString &text, bool aside, Role role)
{
    if (session)
        session->conversation().upsert({stepID(), role, text, aside});
}

} // namespace

void WorktreePreparation::record(v1::RepositoryActivity activity, const QString &folder)
{
    if (!isRunning() || activity == v1::REPOSITORY_ACTIVITY_UNSPECIFIED)
        return;
    // Until repositories are chosen, every listed one may report; afterwards only the chosen ones.
    // With A and B listed and A chosen, a late activity for B is dropped.
    if (!(chosen.isEmpty() ? repositories : chosen).contains(folder))
        return;
    // Creation is kept as a lasting mark outside activities, so a later activity such as a git
    // error does not erase it, nor does clearing activities between the phases.
    if (activity == v1::REPOSITORY_ACTIVITY_CREATING_WORKTREE) {
        created.insert(folder);
        return;
    }
    // Once the agent creates the worktree, its fetching and base-finding are part of that.
    if (created.contains(folder)
        && (activity == v1::REPOSITORY_ACTIVITY_FETCHING || activity == v1::REPOSITORY_ACTIVITY_FINDING_BASE))
        return;
    activities.insert(folder, activity);
}

void WorktreePreparations::noteSetupStep(TicketSession *session, const QString &title)
{
    addNote(session, title, false, Role::step);
}

void WorktreePreparations::noteSetup(TicketSession *session, const SetupNote &note)
{
    // Tool notes become actions; every other kind is shown as the agent's own words.
    addNote(session, note.text, true, note.kind == SetupNote::Kind::tool ? Role::action : Role::agent);
}

// Shared by body, choose, create and turn through a shared_ptr, so it outlives the
// WorktreePreparations if need be. m_running holds a copy of its token, and cancelling that copy
// cancels this one. chosen must be filled before create starts: by body for a preset, otherwise by
// choose.
struct WorktreePreparations::Run {
    Request request;
    Environment environment;
    QString program;
    CancellationToken cancellation;
    QStringList chosen;
    // The activity feed of the turn that runs now.
    QPointer<ActivityFeed> feed;
};

WorktreePreparations::WorktreePreparations(UserDefaults &defaults, const WorktreeSetupStore &setups, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_setups(setups)
{
}

WorktreePreparations::~WorktreePreparations()
{
    // Cancelling does not wait for the coroutines. They resume later, find the token cancelled or
    // self null, and return without touching members.
    for (const CancellationToken &running : std::as_const(m_running))
        running.cancel();
}

// Returns a copy, so the caller's value stays valid but does not follow later changes.
std::optional<WorktreePreparation> WorktreePreparations::preparation(const TicketRef &ticket) const
{
    const auto found = m_preparations.constFind(ticket);
    if (found == m_preparations.cend())
        return std::nullopt;
    return *found;
}

std::optional<QCoro::Task<>> WorktreePreparations::prepare(Request request, Environment environment)
{
    // Copied because request is moved into the run further down while the ticket is still needed.
    const TicketRef ticket = request.ticket;
    if (m_running.contains(ticket) || !TicketWorktrees::canNameBranch(ticket.key))
        return std::nullopt;
    // Without discovery results or without an entry for this agent the program is empty; nothing
    // starts, and an earlier state of the ticket stays as it was.
    const QString program = environment.installed ? environment.installed->value(request.agent) : QString();
    if (program.isEmpty())
        return std::nullopt;

    WorktreePreparation state;
    state.agent = request.agent;
    state.repositories = request.preset.value_or(request.candidates);
    // Both turns read what the repositories' authors wrote: a kind that cannot be held to reading
    // never starts, and the ticket says why.
    if (!AgentCommand::runsReadOnly(request.agent)) {
        state.step = WorktreePreparation::Step::failed;
        state.failure = agentKindDisplayName(request.agent)
                        + QStringLiteral(" cannot run Prepare Worktrees: Mirelo cannot start it read-only.");
        m_preparations.insert(ticket, state);
        emit preparationsChanged();
        return std::nullopt;
    }
    if (!environment.api) {
        state.activityNote = QStringLiteral("Mirelo shows what the agent does with each repository when you are signed in.");
    }
    m_preparations.insert(ticket, state);
    emit preparationsChanged();

    // A QCoro task runs at once up to its first suspension, so the state and the token must both
    // be registered before body is called: update finds the state in m_preparations, and cancel
    // finds the token in m_running.
    auto run = std::make_shared<Run>();
    run->request = std::move(request);
    run->environment = std::move(environment);
    run->program = program;
    m_running.insert(ticket, run->cancellation);
    emit runningChanged(ticket);
    return body(run);
}

// The entry in m_running stays until body removes it, so prepare refuses the same ticket until the
// cancelled task has really ended. The failure is written straight into the map, since update
// would ignore it once the token is cancelled.
void WorktreePreparations::cancel(const TicketRef &ticket)
{
    const auto running = m_running.constFind(ticket);
    if (running == m_running.cend())
        return;
    // The step says so first; the run, once cancelled, changes it no more.
    const auto state = m_preparations.find(ticket);
    if (state != m_preparations.end()) {
        state->step = WorktreePreparation::Step::failed;
        state->failure = cancelledText;
        emit preparationsChanged();
    }
    running->cancel();
}

// Forgets the states but leaves m_running to the tasks, each of which removes its own entry when
// it ends. A run that is still unwinding cannot bring its state back, because update changes
// existing entries and never inserts one.
void WorktreePreparations::clear()
{
    for (const CancellationToken &running : std::as_const(m_running))
        running.cancel();
    if (m_preparations.isEmpty())
        return;
    m_preparations.clear();
    emit preparationsChanged();
}

QCoro::Task<> WorktreePreparations::body(std::shared_ptr<Run> run)
{
    const QPointer<WorktreePreparations> self(this);
    // Starts out as success, and a cancelled phase reports success too, so success alone does not
    // mean that the worktrees exist.
    std::expected<void, Error> done;
    if (run->request.preset) {
        run->chosen = *run->request.preset;
        update(run, [&](WorktreePreparation &state) {
            state.chosen = run->chosen;
            state.activities.clear();
            state.step = WorktreePreparation::Step::creating;
        });
        auto creating = create(run);
        done = co_await std::move(creating);
    } else {
        auto choosing = choose(run);
        done = co_await std::move(choosing);
        // The token is tested here because choose also succeeds when cancelled; without the test
        // create would start with an empty chosen list.
        if (done && !run->cancellation.isCancelled()) {
            auto creating = create(run);
            done = co_await std::move(creating);
        }
    }
    // Gone with its owner: the destructor cancelled the run and nothing is left to tell.
    if (!self)
        co_return;

    stopFeed(run);
    // A cancelled run keeps the text that cancel wrote, even when the stopped agent came back with
    // an error.
    if (!done && !run->cancellation.isCancelled()) {
        const QString text = done.error().message;
        update(run, [&](WorktreePreparation &state) {
            state.step = WorktreePreparation::Step::failed;
            state.failure = text;
        });
    }
    const TicketRef ticket = run->request.ticket;
    // Removed before the signals go out, so a receiver already sees isRunning as false and can
    // start the next preparation from its slot.
    m_running.remove(ticket);
    emit runningChanged(ticket);
    emit ended(ticket, run->request.session.data());
}

QCoro::Task<std::expected<void, Error>> WorktreePreparations::choose(std::shared_ptr<Run> run)
{
    const Request &request = run->request;
    const QString agent = agentKindDisplayName(request.agent);
    note(run, QStringLiteral("Prepare Worktrees · 1 · Choose the repositories"));
    auto turning = turn(run, TicketWorktrees::choosePrompt(request.ticket.key, request.ticketText, request.candidates),
                        request.candidates, v1::WORKTREE_STEP_CHOOSE);
    const std::expected<QString, QString> answer = co_await std::move(turning);
    if (run->cancellation.isCancelled())
        co_return {};
    if (!answer)
        co_return std::unexpected(Error{answer.error()});

    // No value means that the answer could not be read; an empty list means that it was read and
    // names nothing. The two end in different messages.
    const std::optional<QStringList> chosen = TicketWorktrees::readChoice(*answer, request.candidates);
    if (!chosen)
        co_return std::unexpected(Error{agent + QStringLiteral(" did not name the repositories in the form that Mirelo reads.")});
    if (chosen->isEmpty())
        co_return std::unexpected(
            Error{agent + QStringLiteral(" found no local repository that ") + request.ticket.key + QStringLiteral(" changes.")});
    // The choice goes to two places: run->chosen drives create, the state's copy is for display
    // and for the filter in record. Activities of the choosing turn are cleared, as they also
    // cover candidates that were not chosen.
    run->chosen = *chosen;
    update(run, [&](WorktreePreparation &state) {
        state.chosen = *chosen;
        state.activities.clear();
        state.step = WorktreePreparation::Step::creating;
    });
    co_return {};
}

QCoro::Task<std::expected<void, Error>> WorktreePreparations::create(std::shared_ptr<Run> run)
{
    const QPointer<WorktreePreparations> self(this);
    const QString key = run->request.ticket.key;
    const QString branch = TicketWorktrees::branch(key);
    const QStringList chosen = run->chosen;

    // A snapshot from before any change. If A already has a worktree and B has none, kept holds A
    // and existing holds its path, so only B gets a worktree below and only B's is set up.
    auto listing = TicketWorktrees::find(key, chosen);
    const QList<TicketWorktree> before = co_await std::move(listing);
    if (run->cancellation.isCancelled())
        co_return {};
    QSet<QString> existing;
    QSet<QString> kept;
    for (const TicketWorktree &worktree : before) {
        existing.insert(worktree.path);
        kept.insert(worktree.repository);
    }

    // The number 2 appears only when a choosing turn was number 1; a preset has a single turn and
    // no number.
    note(run, QStringLiteral("Prepare Worktrees · ") + (run->request.preset ? QString() : QStringLiteral("2 · "))
                  + QStringLiteral("Create ") + branch + QStringLiteral(" and the worktrees in ")
                  + names(chosen).join(QStringLiteral(", ")));
    // The agent reads text that the repositories' authors wrote, so it only reads; git runs here.
    auto turning = turn(run, TicketWorktrees::createPrompt(key, chosen), chosen, v1::WORKTREE_STEP_CREATE);
    const std::expected<QString, QString> answer = co_await std::move(turning);
    if (run->cancellation.isCancelled())
        co_return {};
    if (!answer)
        co_return std::unexpected(Error{answer.error()});
    // A repository without a readable base is simply absent here, and addWorktree is then called
    // with no base for it.
    const QMap<QString, QString> reported = TicketWorktrees::readBases(*answer, chosen);

    // The base each new branch started from, which git confirmed.
    QMap<QString, QString> started;
    QStringList failures;
    for (const QString &repository : chosen) {
        if (kept.contains(repository))
            continue;
        record(run, v1::REPOSITORY_ACTIVITY_CREATING_WORKTREE, repository);
        const auto named = reported.constFind(repository);
        auto adding = TicketWorktrees::addWorktree(repository, key,
                                                   named == reported.cend() ? std::nullopt : std::optional(*named),
                                                   run->cancellation);
        // Three outcomes: an error, a success with the base that was used, or a success without
        // one. An error is collected and the loop goes on, so one refusal does not keep the other
        // repositories from getting theirs.
        const std::expected<std::optional<QString>, QString> added = co_await std::move(adding);
        if (!self || run->cancellation.isCancelled())
            co_return {};
        if (!added) {
            record(run, v1::REPOSITORY_ACTIVITY_GIT_ERROR, repository);
            failures.append(names({repository}).constFirst() + QStringLiteral(": ") + added.error());
        } else if (*added) {
            started.insert(repository, **added);
        }
    }

    // Listed again so that kept and new worktrees both appear; what is found now, not what
    // addWorktree returned, decides what is missing at the end.
    auto finding = TicketWorktrees::find(key, chosen);
    const QList<TicketWorktree> found = co_await std::move(finding);
    if (run->cancellation.isCancelled())
        co_return {};

    // Where each branch started, for the later steps that compare against it. A base that git does not
    // confirm is left out rather than failing the preparation.
    for (const TicketWorktree &worktree : found) {
        // The first source that yields a base wins: the one addWorktree returned, then the agent's
        // once verified, then the branch's recorded origin once verified. A kept worktree has no
        // entry in started, so it begins with the agent's.
        std::optional<QString> base;
        if (const auto made = started.constFind(worktree.repository); made != started.cend()) {
            base = *made;
        } else if (const auto named = reported.constFind(worktree.repository); named != reported.cend()) {
            auto verifying = TicketWorktrees::verifyBase(*named, worktree.path);
            base = co_await std::move(verifying);
        }
        if (!base) {
            auto reading = TicketWorktrees::createdFrom(worktree.path, branch);
            const std::optional<QString> origin = co_await std::move(reading);
            if (origin) {
                auto verifying = TicketWorktrees::verifyBase(*origin, worktree.path);
                base = co_await std::move(verifying);
            }
        }
        // saveBase needs m_defaults, which is reached through this object, and the awaits above
        // may have outlived it.
        if (!self)
            co_return {};
        if (base)
            TicketWorktrees::saveBase(*base, worktree.path, m_defaults);
    }
    if (run->cancellation.isCancelled())
        co_return {};

    // Worktrees that existed before are left out, so their setup does not run a second time.
    QList<SetupTarget> targets;
    const QHash<QString, WorktreeSetup> setups = m_setups.setups();
    bool needed = false;
    for (const TicketWorktree &worktree : found) {
        if (existing.contains(worktree.path))
            continue;
        const QUrl repository = PathBytes::localUrl(PathText::encoded(worktree.repository));
        targets.append({repository, PathBytes::localUrl(PathText::encoded(worktree.path))});
        const auto setup = setups.constFind(WorktreeSetup::key(repository));
        needed = needed || (setup != setups.cend() && setup->hasWork());
    }
    // With no work in any new worktree the step goes from creating straight to finished. If one
    // has work, all new worktrees are passed on together.
    if (needed) {
        update(run, [](WorktreePreparation &state) {
            state.setsUp = true;
            state.step = WorktreePreparation::Step::settingUp;
        });
        if (m_preparations.contains(run->request.ticket)) {
            QPointer<TicketSession> session = run->request.session;
            // Lives in the coroutine's frame, so it stays valid during the await. Its callbacks
            // hold a QPointer and turn into no-ops once the tab is gone.
            SetupTranscript transcript(
                session.data(), [session](const QString &title) { noteSetupStep(session, title); },
                [session](const SetupNote &setupNote) { noteSetup(session, setupNote); });
            auto settingUp = runWorktreeSetups(targets, setups, run->environment.shell, transcript, run->cancellation);
            const QStringList failed = co_await std::move(settingUp);
            if (!self)
                co_return {};
            // A failed setup is listed in setupFailed but does not fail the preparation, which can
            // still reach finished.
            if (!run->cancellation.isCancelled()) {
                const auto state = m_preparations.find(run->request.ticket);
                if (state != m_preparations.end() && state->setupFailed != failed) {
                    state->setupFailed = failed;
                    emit preparationsChanged();
                }
            }
        }
    }
    if (run->cancellation.isCancelled())
        co_return {};

    // Sent before the check for missing worktrees, so the tabs learn of those that exist even if
    // the preparation then fails. A preset run does not send it.
    if (!run->request.preset && !found.isEmpty())
        emit worktreesFound(run->request.ticket, found);

    // With api and web chosen and web refused, the error reads "Mirelo did not create a worktree
    // in web." followed by a line that starts with "web: " and carries the reason.
    QStringList missing;
    for (const QString &repository : chosen) {
        const bool has = std::any_of(found.cbegin(), found.cend(),
                                     [&](const TicketWorktree &worktree) { return worktree.repository == repository; });
        if (!has)
            missing.append(repository);
    }
    if (!missing.isEmpty()) {
        // Git's own sentence for each repository that it refused.
        const QStringList lines = QStringList{QStringLiteral("Mirelo did not create a worktree in ")
                                              + names(missing).join(QStringLiteral(", ")) + QLatin1Char('.')}
                                  + failures;
        co_return std::unexpected(Error{lines.join(QLatin1Char('\n'))});
    }
    update(run, [](WorktreePreparation &state) { state.step = WorktreePreparation::Step::finished; });
    co_return {};
}

QCoro::Task<std::expected<QString, QString>> WorktreePreparations::turn(std::shared_ptr<Run> run, QString prompt,
                                                                        QStringList folders, v1::WorktreeStep step)
{
    const QPointer<WorktreePreparations> self(this);
    const TicketRef ticket = run->request.ticket;
    // Without an API there is no feed and no activity; the agent's output still becomes notes
    // through progress below.
    if (run->environment.api) {
        run->feed = new ActivityFeed(
            activityClassifier(*run->environment.api), step, folders,
            [self, ticket](const QString &repository, v1::RepositoryActivity activity) {
                if (!self)
                    return;
                const auto state = self->m_preparations.find(ticket);
                if (state == self->m_preparations.end())
                    return;
                // Compared as a whole so that an activity which record filters out, or which
                // repeats the last one, causes no signal.
                const WorktreePreparation before = *state;
                state->record(activity, repository);
                if (*state != before)
                    emit self->preparationsChanged();
            },
            ActivityFeed::defaultPause, this);
    }

    AgentCommand::Request command;
    command.kind = run->request.agent;
    command.program = run->program;
    command.shell = run->environment.shell;
    command.prompt = std::move(prompt);
    command.directories = std::move(folders);
    command.cancellation = run->cancellation;
    // Progress that arrives after the turn still becomes notes; its activity stays unsent because
    // the feed has stopped by then.
    command.progress = [feed = run->feed, session = run->request.session](const QStringList &texts,
                                                                          const QList<AgentCommand::Line> &lines) {
        if (feed && !texts.isEmpty())
            feed->add(texts);
        for (const AgentCommand::Line &line : lines)
            addNote(session, line.text, true, line.kind == AgentCommand::Line::Kind::tool ? Role::action : Role::agent);
    };
    auto running = AgentCommand::run(std::move(command));
    const std::expected<QString, AgentServerError> answer = co_await std::move(running);
    // When the owner is gone its child feed went with it, so there is nothing to stop.
    if (self)
        stopFeed(run);
    if (!answer)
        co_return std::unexpected(answer.error().message);
    co_return *answer;
}

void WorktreePreparations::note(const std::shared_ptr<Run> &run, const QString &text, bool aside, Role role)
{
    addNote(run->request.session, text, aside, role);
}

// The change works on the live entry and is compared with a copy taken before it, so
// preparationsChanged fires once per real change, however many fields were set. The callback runs
// before this returns, so it may capture locals by reference.
void WorktreePreparations::update(const std::shared_ptr<Run> &run,
                                  const std::function<void(WorktreePreparation &)> &change)
{
    if (run->cancellation.isCancelled())
        return;
    const auto state = m_preparations.find(run->request.ticket);
    if (state == m_preparations.end())
        return;
    const WorktreePreparation before = *state;
    change(*state);
    if (*state != before)
        emit preparationsChanged();
}

// Uses the same WorktreePreparation::record as the feed, so Mirelo's own git steps obey the same
// filter as the agent's.
void WorktreePreparations::record(const std::shared_ptr<Run> &run, v1::RepositoryActivity activity,
                                  const QString &repository)
{
    update(run, [&](WorktreePreparation &state) { state.record(activity, repository); });
}

// Can be called repeatedly: turn stops its feed, and the later call from body finds null. Deletion
// is left to the event loop, so the feed is not destroyed in the middle of a call.
void WorktreePreparations::stopFeed(const std::shared_ptr<Run> &run)
{
    if (!run->feed)
        return;
    run->feed->stop();
    run->feed->deleteLater();
    run->feed = nullptr;
}

#include "moc_WorktreePreparations.cpp"
