/*
 * Turns the state of a ticket into a suggestion of steps, either by a local rule or by asking the
 * review service. The free functions build the request, hash it into a fingerprint and reduce the
 * service's answer to steps that the gates allow. The advisor keeps two pieces of shared state:
 * the worktree facts that read() fills, and the answers by fingerprint that ask() fills.
 * suggestion() looks up the fingerprint and falls back to the local rule, so it can be called at
 * any time. After each wait, the coroutines check that the advisor still exists and that the work
 * is still wanted before they touch members.
 */
#include "tickets/TicketStepAdvisor.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "core/UserDefaults.h"
#include "core/Utf8Prefix.h"

#include <QCryptographicHash>

#include <algorithm>
#include <limits>

namespace v1 = mirelo::v1;

namespace {

v1::TicketAction actionOf(TicketStep step)
{
    // The cast holds only while the service's enum gives each step the same number as
    // ticketStepNumber, for example 9 for fix.
    return static_cast<v1::TicketAction>(ticketStepNumber(step));
}

// Counts that large never occur in a worktree; bounding them keeps the message well formed.
qint32 bounded(qint64 count)
{
    // A negative count becomes 0, and 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a
    // negative number in the conversion.
    return qint32(std::clamp<qint64>(count, 0, std::numeric_limits<qint32>::max()));
}

void addText(google::protobuf::RepeatedPtrField<std::string> *field, const QString &text)
{
    field->Add(text.toStdString());
}

bool anyWorktreeChanged(const TicketStepInputs &inputs)
{
    return !TicketSteps::changedWorktrees(inputs).isEmpty();
}

} // namespace

namespace TicketSteps {

// Collects the steps that make sense in any order, then keeps those that the gates allow, in
// catalogue order. With a local agent, tools, one unchanged worktree, nothing blocking implement
// and no step run, it offers implement, comment and investigate, shows them as investigate,
// implement, comment, and suggests implement.
TicketSuggestion fallbackSuggestion(const TicketStepInputs &inputs)
{
    const bool changed = anyWorktreeChanged(inputs);
    QList<TicketStep> offered{TicketStep::implement, TicketStep::comment};
    // Worktrees that are not read yet also pass this test, but the gate blocks prepare until they
    // are, so prepare is shown only once the list is known to be empty.
    if (!inputs.worktrees || inputs.worktrees->isEmpty())
        offered << TicketStep::prepare;
    if (changed)
        offered << TicketStep::review << TicketStep::overengineer << TicketStep::notify << TicketStep::runLocally;
    else
        offered << TicketStep::investigate;
    if (!checksSinceLastChange(inputs).isEmpty())
        offered << TicketStep::fix;

    TicketSuggestion suggestion;
    for (const TicketStep step : allowedSteps(inputs)) {
        if (offered.contains(step))
            suggestion.shown.append(step);
    }
    // The first shown step of this list wins. With changed worktrees and a run of implement then
    // review, fix comes before a second review; after implement alone, fix is not offered and
    // review wins. When none of the four is shown, next stays empty.
    for (const TicketStep preferred : {TicketStep::prepare, TicketStep::fix, TicketStep::review, TicketStep::implement}) {
        if (suggestion.shown.contains(preferred)) {
            suggestion.next = preferred;
            break;
        }
    }
    suggestion.commentKind = changed ? v1::TICKET_COMMENT_KIND_PROGRESS : v1::TICKET_COMMENT_KIND_QUESTION;
    suggestion.notifyKind = changed ? v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW : v1::TICKET_NOTIFY_KIND_STARTED;
    return suggestion;
}

// The fingerprint hashes this same message, so each field added here also decides when a stored
// answer stops matching. What the bounds cut off has no influence on either.
v1::SuggestTicketActionsRequest suggestRequest(const TicketStepInputs &inputs, const QList<TicketStep> &allowed)
{
    v1::SuggestTicketActionsRequest request;
    request.set_ticket(utf8Prefix(inputs.ticketText, maxTicketBytes).toStdString());
    for (const TicketStep step : allowed)
        request.add_allowed(actionOf(step));
    // QList::first requires a length within the list, hence the min here and in the loops below.
    // Worktrees that are not read yet are sent as none.
    const QList<TicketWorktreeFacts> worktrees =
        inputs.worktrees ? inputs.worktrees->first(std::min(inputs.worktrees->size(), maxRequestWorktrees))
                         : QList<TicketWorktreeFacts>();
    QString diff;
    // One budget serves all worktrees, in list order. If the first piece takes 16,000 bytes, the
    // second gets at most 384. A worktree that finds the budget used up still sends its counts,
    // subjects and paths.
    qsizetype budget = maxRequestDiffBytes;
    for (const TicketWorktreeFacts &facts : worktrees) {
        v1::TicketWorktreeState *state = request.add_worktrees();
        state->set_repository(facts.repository.toStdString());
        state->set_commits_ahead(bounded(facts.commitsAhead));
        state->set_files_changed(bounded(facts.filesChanged));
        state->set_lines_added(bounded(facts.linesAdded));
        state->set_lines_removed(bounded(facts.linesRemoved));
        state->set_uncommitted_files(bounded(facts.uncommittedFiles));
        for (const QString &subject : facts.commitSubjects.first(std::min(facts.commitSubjects.size(), TicketWorktreeFacts::maxSubjects)))
            addText(state->mutable_commit_subjects(), subject);
        for (const QString &path : facts.changedPaths.first(std::min(facts.changedPaths.size(), TicketWorktreeFacts::maxPaths)))
            addText(state->mutable_changed_paths(), path);
        if (budget > 0 && !facts.diff.isEmpty()) {
            // The heading line tells the joined diffs apart and is charged to the budget with the
            // diff itself.
            const QString piece =
                utf8Prefix(QStringLiteral("# ") + facts.repository + QLatin1Char('\n') + facts.diff, budget);
            diff += piece;
            // Counts UTF-8 bytes, as the limit does; QString::size() counts UTF-16 units and would
            // undercount text beyond ASCII.
            budget -= piece.toUtf8().size();
        }
    }
    request.set_diff(diff.toStdString());
    // Keeps the newest steps, still oldest first, because the latest runs say most about the
    // present situation.
    for (const TicketStep step : inputs.ran.last(std::min(inputs.ran.size(), maxRanSteps)))
        request.add_ran(actionOf(step));
    request.set_last_message(utf8Prefix(inputs.lastMessage, maxLastMessageBytes).toStdString());
    return request;
}

// The allowed steps are part of the hashed request, so a gate that opens or closes gives a new
// fingerprint even when ticket and worktrees stay the same.
QString fingerprint(const TicketStepInputs &inputs)
{
    std::string bytes;
    if (!suggestRequest(inputs, allowedSteps(inputs)).SerializeToString(&bytes))
        bytes.clear();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256).toHex());
}

// The answer can only choose among steps that the gates allow for these inputs. Walking
// allowedSteps instead of the answer also gives catalogue order and drops repeated entries; action
// numbers that name no step are skipped.
TicketSuggestion serverSuggestion(const v1::SuggestTicketActionsResponse &response, const TicketStepInputs &inputs)
{
    QList<TicketStep> proposed;
    for (const v1::TicketActionAnswer &answer : response.actions()) {
        if (!answer.show())
            continue;
        if (const std::optional<TicketStep> step = ticketStepFromNumber(answer.action()))
            proposed.append(*step);
    }
    TicketSuggestion suggestion;
    for (const TicketStep step : allowedSteps(inputs)) {
        // Implementing is always on offer while it may run: the service judges the rest.
        if (proposed.contains(step) || step == TicketStep::implement)
            suggestion.shown.append(step);
    }
    // A next step that is unknown or not shown is dropped, which leaves next empty; the local
    // rule's choice does not replace it. Implement can be next even if the answer did not propose
    // it, since it is shown whenever it is allowed.
    const std::optional<TicketStep> next = ticketStepFromNumber(response.next());
    if (next && suggestion.shown.contains(*next))
        suggestion.next = next;
    // The local rule fills in only the kinds that the service left unspecified, so a stored
    // suggestion always has a concrete kind for both texts.
    const TicketSuggestion fallback = fallbackSuggestion(inputs);
    suggestion.commentKind =
        response.comment_kind() == v1::TICKET_COMMENT_KIND_UNSPECIFIED ? fallback.commentKind : response.comment_kind();
    suggestion.notifyKind =
        response.notify_kind() == v1::TICKET_NOTIFY_KIND_UNSPECIFIED ? fallback.notifyKind : response.notify_kind();
    suggestion.fromClassifier = true;
    return suggestion;
}

QString suggestionTitle(TicketStep step, const TicketStepInputs &inputs, v1::TicketCommentKind commentKind)
{
    switch (step) {
    case TicketStep::prepare:
        return QStringLiteral("Prepare the worktrees");
    case TicketStep::investigate:
        return QStringLiteral("Investigate before you change code");
    case TicketStep::implement:
        return anyWorktreeChanged(inputs) ? QStringLiteral("Continue the implementation")
                                          : QStringLiteral("Implement ") + inputs.key;
    case TicketStep::review:
        return QStringLiteral("Review the changes");
    case TicketStep::overengineer:
        return QStringLiteral("Check the changes for overengineering");
    case TicketStep::fix:
        // The title promises findings only if a check ran after the last implement or fix; it uses
        // the same test as the sentence in reason(), so the two agree.
        return checksSinceLastChange(inputs).isEmpty() ? QStringLiteral("Fix the changes")
                                                       : QStringLiteral("Fix the findings");
    case TicketStep::notify:
        return QStringLiteral("Tell the team");
    case TicketStep::comment:
        switch (commentKind) {
        case v1::TICKET_COMMENT_KIND_QA_STEPS:
            return QStringLiteral("Write the QA comment");
        case v1::TICKET_COMMENT_KIND_QUESTION:
            return QStringLiteral("Ask the reporter");
        default:
            return QStringLiteral("Write a progress comment");
        }
    case TicketStep::runLocally:
        return QStringLiteral("Run ") + inputs.key + QStringLiteral(" locally");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace TicketSteps

TicketStepAdvisor::TicketStepAdvisor(AccountStore &account, FactsReader readFacts, Sleep sleep, QObject *parent)
    : QObject(parent)
    , m_account(&account)
    , m_readFacts(std::move(readFacts))
    , m_sleep(std::move(sleep))
{
}

TicketStepAdvisor::~TicketStepAdvisor()
{
    // The wait before asking ends with the advisor; a suspended ask would otherwise outlive it.
    m_adviseCancellation.cancel();
}

TicketStepAdvisor::FactsReader TicketStepAdvisor::gitFacts(UserDefaults &defaults)
{
    // The returned reader may be called after the defaults are gone; the QPointer is null then and
    // the worktree is read without a recorded base.
    const QPointer<UserDefaults> stored(&defaults);
    return [stored](TicketWorktree worktree, CancellationToken cancellation) {
        // The recorded base is read here, on the main thread, before the git commands start.
        std::optional<QString> base = stored ? TicketWorktrees::storedBase(worktree.path, *stored) : std::nullopt;
        return TicketWorktreeFacts::read(std::move(worktree), std::move(base), std::move(cancellation));
    };
}

TicketSuggestion TicketStepAdvisor::suggestion(const TicketStepInputs &inputs) const
{
    const auto answer = m_answers.constFind(TicketSteps::fingerprint(inputs));
    return answer != m_answers.cend() ? *answer : TicketSteps::fallbackSuggestion(inputs);
}

void TicketStepAdvisor::setFacts(std::optional<QList<TicketWorktreeFacts>> facts)
{
    // Equal facts raise no signal, so reading unchanged worktrees again does not make listeners
    // recompute.
    if (facts == m_facts)
        return;
    m_facts = std::move(facts);
    Q_EMIT factsChanged();
}

QCoro::Task<> TicketStepAdvisor::read(QList<TicketWorktree> worktrees, CancellationToken cancellation)
{
    const OwnerGuard guard(this);
    // Taken before the first wait, so that starting order decides: if read 1 finishes after read 2
    // has started, 1 no longer equals m_readsStarted and its result is dropped.
    const quint64 generation = ++m_readsStarted;
    if (m_facts) {
        // The paths are compared as ordered lists, so the same worktrees in another order also
        // clear the facts.
        QStringList known;
        for (const TicketWorktreeFacts &facts : std::as_const(*m_facts))
            known << facts.path;
        QStringList wanted;
        for (const TicketWorktree &worktree : std::as_const(worktrees))
            wanted << worktree.path;
        // Facts of other worktrees would gate the steps wrongly; the same worktrees keep theirs in
        // view while they are read again.
        if (known != wanted)
            setFacts(std::nullopt);
    }
    // Results gather in a local list and are published together, so facts() never shows some of
    // the worktrees as if they were all. An empty input publishes an empty list, which means "none
    // exist", unlike nullopt, which means "not read".
    QList<TicketWorktreeFacts> read;
    for (const TicketWorktree &worktree : std::as_const(worktrees)) {
        auto reading = m_readFacts(worktree, cancellation);
        read.append(co_await std::move(reading));
        if (!guard || cancellation.isCancelled())
            co_return;
    }
    if (generation == m_readsStarted && !cancellation.isCancelled())
        setFacts(std::move(read));
}

QCoro::Task<> TicketStepAdvisor::ask(TicketStepInputs inputs, QString fingerprint, CancellationToken cancellation)
{
    // Returns before the counter is raised, so asking for a known situation does not outdate an
    // ask that still runs.
    if (m_answers.contains(fingerprint))
        co_return;
    const OwnerGuard guard(this);
    const quint64 generation = ++m_asksStarted;
    auto waiting = m_sleep(quietTime, cancellation);
    co_await std::move(waiting);
    // The guard comes first because the advisor may have been destroyed during the wait; the tests
    // after it may then read members. The account is held by a QPointer and may have gone as well.
    if (!guard || cancellation.isCancelled() || !inputs.worktrees || !m_account)
        co_return;
    const QList<TicketStep> allowed = TicketSteps::allowedSteps(inputs);
    if (allowed.isEmpty())
        co_return;
    auto calling = m_account->call(Rpc::ReviewService::SuggestTicketActions, TicketSteps::suggestRequest(inputs, allowed),
                                   cancellation);
    const std::expected<v1::SuggestTicketActionsResponse, ServerError> response = co_await std::move(calling);
    // A failure keeps the local answer; the next change of the situation asks again.
    if (!guard || !response || cancellation.isCancelled() || generation != m_asksStarted)
        co_return;
    // The fingerprint must be the one computed from these inputs, as advise() does; suggestion()
    // would otherwise not find the answer or would find it for another situation.
    m_answers.insert(fingerprint, TicketSteps::serverSuggestion(*response, inputs));
    Q_EMIT answersChanged();
}

void TicketStepAdvisor::advise(const TicketStepInputs &inputs)
{
    const QString key = TicketSteps::fingerprint(inputs);
    // m_advising keeps its key after the ask ends, so a failed ask is not repeated for the same
    // inputs. Other inputs or stopAdvising() make a new ask possible.
    if (m_advising == key)
        return;
    m_adviseCancellation.cancel();
    // The cancelled token stays cancelled, so the next ask needs a fresh one; the old ask holds
    // its own copy and ends by it.
    m_adviseCancellation = CancellationToken();
    m_advising = key;
    // The task is not awaited: a QCoro task starts at the call and runs on without its handle, and
    // the token is what stops it.
    ask(inputs, key, m_adviseCancellation);
}

void TicketStepAdvisor::stopAdvising()
{
    m_adviseCancellation.cancel();
    m_adviseCancellation = CancellationToken();
    // Forgetting the key lets the same situation be asked again once advising resumes.
    m_advising.reset();
}

#include "moc_TicketStepAdvisor.cpp"
