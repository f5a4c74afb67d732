/*
 * Connects the chain runner to the app through three callbacks: one gathers the ticket's context
 * asynchronously, one lists the blocked steps and one writes a step's prompt. The last two build
 * their inputs with the same function, so gates and prompts judge the same situation. The context
 * is a snapshot; what the session adds, such as its steps and last message, is read on each call.
 */
#include "tickets/views/TicketChainRunning.h"

#include "app/AppStore.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStepAdvisor.h"
#include "tickets/TicketStepGates.h"
#include "tickets/TicketStepPrompts.h"
#include "tickets/TicketText.h"
#include "tickets/workflow/TicketChainRunner.h"
#include "work/WorkStore.h"

#include <QPointer>
#include <expected>

namespace {

// The situation of the ticket and of the tab a step would run in, as the steps catalogue reads it.
TicketStepInputs chainStepInputs(const TicketChainRunner::Context &context, const TicketSession &session)
{
    TicketStepInputs inputs;
    inputs.key = context.key;
    inputs.ticketText = context.ticketText;
    inputs.worktrees = context.facts;
    // Folders count here even if the ticket has no worktree yet.
    inputs.hasRepositories = !context.folders.isEmpty();
    inputs.ran = session.steps();
    const QList<AgentConversation::Message> &messages = session.conversation().messages();
    // Walks back from the newest message to the agent's latest one that isn't an aside. With
    // agent, aside, user it skips two and takes the first; without a match lastMessage keeps its
    // default.
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (message->role == AgentConversation::Message::Role::agent && !message->aside) {
            inputs.lastMessage = message->text;
            break;
        }
    }
    inputs.localAgent = !session.remote();
    // Tools need both a local agent and a kind that has a server, so a remote session never has
    // them.
    inputs.hasTools = inputs.localAgent && agentKindHasServer(session.kind());
    // One worktree leaves Implement open; from two on, this reason blocks it for Gemini only.
    if (session.kind() == AgentKind::gemini && context.worktrees.size() >= 2)
        inputs.implementBlocked = QStringLiteral("Gemini CLI can write in one worktree only: its sandbox takes no second "
                                                 "folder. Implement works when the ticket has one worktree.");
    return inputs;
}

QList<TicketChainRunner::Gate> chainStepGates(const TicketChainRunner::Context &context, const TicketSession &session)
{
    // Open gates are left out, so an empty list means that no step is blocked.
    QList<TicketChainRunner::Gate> blocked;
    for (const TicketSteps::Gate &gate : TicketSteps::gates(chainStepInputs(context, session))) {
        if (gate.blocked)
            blocked.append({gate.step, *gate.blocked});
    }
    return blocked;
}

std::optional<QString> chainStepPrompt(TicketStep step, const TicketChainRunner::Context &context, const TicketSession &session)
{
    // The suggestion only supplies the kinds of comment and notification for the prompt; the step
    // stays the one the caller asked for.
    const TicketSuggestion suggestion = TicketSteps::fallbackSuggestion(chainStepInputs(context, session));
    const QString prompt = TicketSteps::prompt(step, context.key, context.facts, suggestion.commentKind, suggestion.notifyKind);
    // An empty prompt becomes no value, so the caller can tell that there is nothing to send.
    if (prompt.isEmpty())
        return std::nullopt;
    return prompt;
}

} // namespace

TicketChainRunner ticketChainRunner(TicketWorkflow &workflow, WorkStore &work, AppStore &store, TicketRef ref)
{
    // Both stores can go away while the context is being gathered, so the callback holds guarded
    // pointers and not the references.
    const QPointer<WorkStore> readTickets(&work);
    const QPointer<AppStore> folders(&store);
    // The coroutine reads its captures from the lambda object, which therefore has to live until
    // the task has finished.
    TicketChainRunner::Steps steps{
        .context = [work = readTickets, store = folders, ref](TicketSession *) -> QCoro::Task<std::expected<TicketChainRunner::Context, QString>> {
            if (!work || !store)
                co_return std::unexpected(QStringLiteral("Mirelo is closing."));
            auto reading = work->ticket(ref.key, ref.connection, false);
            const auto details = co_await std::move(reading);
            if (!details)
                co_return std::unexpected(details.error().message());
            // Checked again because the store may have been destroyed during the wait for the
            // ticket.
            if (!store)
                co_return std::unexpected(QStringLiteral("Mirelo is closing."));
            const QStringList folders = store->folderStore().existingFolderPaths();
            QList<TicketWorktree> worktrees = co_await TicketWorktrees::find(ref.key, folders);
            QList<TicketWorktreeFacts> facts;
            // One worktree after the other, each against the base its preparation recorded.
            for (const TicketWorktree &worktree : std::as_const(worktrees)) {
                // Each read in this loop suspends, so the store is tested anew before its defaults
                // are used. If it is gone, the facts collected so far are dropped and an error is
                // returned. Without worktrees the loop is skipped and the context carries empty
                // facts.
                if (!store)
                    co_return std::unexpected(QStringLiteral("Mirelo is closing."));
                const std::optional<QString> base = TicketWorktrees::storedBase(worktree.path, store->defaults());
                facts.append(co_await TicketWorktreeFacts::read(worktree, base));
            }
            co_return TicketChainRunner::Context{.key = ref.key, .ticketText = TicketWorktrees::ticketText(*details),
                                                 .folders = folders, .worktrees = std::move(worktrees), .facts = std::move(facts)};
        },
        .gates = chainStepGates,
        .prompt = chainStepPrompt,
    };
    return TicketChainRunner(ref, workflow, std::move(steps));
}
