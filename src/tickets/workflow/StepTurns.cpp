// The store's half of the steps that change files: the agent of the ticket tab gets write access
// to the ticket's worktrees, by a start in them when it runs with other folders, and then the
// step's prompt.
#include "tickets/workflow/TicketWorkflow.h"

#include "core/PathText.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketWorktrees.h"

#include <QPointer>

QCoro::Task<bool> TicketWorkflow::runPromptStep(TicketSession *session, QList<TicketWorktree> worktrees, QString prompt)
{
    QList<QByteArray> folders;
    for (const TicketWorktree &worktree : worktrees)
        folders.append(PathText::encoded(worktree.path));
    // An agent on another machine never writes here: it gets the prompt as it runs, read-only.
    if (session->remote() || folders.isEmpty() || folders == session->launch().worktrees)
        co_return co_await m_tabs.sendToTicketSession(std::move(prompt), session);
    if (session->kind() == AgentKind::gemini && folders.size() > 1) {
        session->conversation().setError(oneWorktreeText);
        co_return false;
    }
    // Another tab that writes in the worktrees keeps them until it is done.
    if (m_tabs.blockingTicketSession(session))
        co_return false;
    const QPointer<TicketSession> alive(session);
    const OwnerGuard guard(this);
    const bool driven = agentKindHasServer(session->kind());
    const TicketLaunch launch{.worktrees = folders, .resume = session->resumeID(), .commitFolders = {}};
    // An agent in a terminal takes the prompt as its first words.
    const bool started = co_await m_tabs.startTicketAgent(session, launch, driven ? std::nullopt : std::optional(prompt), false,
                                                   0, true);
    if (!started || !guard || !alive)
        co_return false;
    if (!driven)
        co_return true;
    co_return co_await session->send(std::move(prompt));
}
