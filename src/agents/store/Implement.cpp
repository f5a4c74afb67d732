// The store's Implement: the tab's agent starts writing in the ticket's worktrees with the
// Implement prompt, and a ticket without worktrees has them prepared first, Implement going on by
// itself once they exist.
#include "agents/store/AgentsStore.h"

#include "tickets/TicketSession.h"
#include "tickets/TicketWorktrees.h"

#include <QFile>
#include <QPointer>

#include <memory>

// Runs in up to two passes. Without worktrees it only arranges a continuation and returns;
// resumeImplement then calls it again with the worktrees it found, and that pass starts the agent.
// `ticketText` and `folders` matter only in the first pass.
QCoro::Task<> AgentsStore::implement(TicketSession *session, QList<TicketWorktree> worktrees, QString ticketText,
                                     QStringList folders)
{
    if (!session || session->remote())
        co_return;
    if (worktrees.isEmpty()) {
        // resumeImplement goes on only while this flag is set, so clearing it in the meantime
        // cancels the continuation.
        session->setWaitsForPreparation(true);
        if (!prepareWorktrees(session, std::move(ticketText), folders)) {
            session->setWaitsForPreparation(false);
            co_return;
        }
        // The preparation ends whatever its outcome; Implement goes on there.
        const QPointer<TicketSession> tab(session);
        // The handle is shared because the lambda has to disconnect itself, and connect returns
        // the handle only after the lambda was made.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_preparations, &WorktreePreparations::ended, this,
                              [this, tab, folders, connection](const TicketRef &ticket, TicketSession *) {
                                  // The signal tells of every ticket's preparation, so another
                                  // ticket's leaves the connection in place. Once the tab is gone,
                                  // the next one of any ticket removes it.
                                  if (tab && ticket != tab->ref())
                                      return;
                                  // Disconnecting makes this fire once; a later preparation of the
                                  // same ticket must not start Implement again.
                                  disconnect(*connection);
                                  if (tab)
                                      resumeImplement(tab, folders);
                              });
        co_return;
    }

    const bool driven = agentKindHasServer(session->kind());
    if (!driven && worktrees.size() > 1) {
        session->conversation().setError(
            QStringLiteral("Gemini CLI can write in one worktree only: its sandbox takes no second folder. Implement works "
                           "when the ticket has one worktree."));
        co_return;
    }
    const QString prompt = TicketSession::implementPrompt(session->ref().key, worktrees, driven);
    TicketLaunch launch{.worktrees = {}, .resume = session->launch().resume, .commitFolders = {}};
    for (const TicketWorktree &worktree : worktrees)
        launch.worktrees.append(QFile::encodeName(worktree.path));
    // Both guards are taken before the wait, since the tab or the store can go while the agent
    // starts.
    const QPointer<TicketSession> tab(session);
    const OwnerGuard guard(this);
    // A terminal agent takes the prompt after the brief as its first input; a driven one as its first message.
    const bool started = co_await startTicketAgent(session, std::move(launch), driven ? std::nullopt : std::optional(prompt),
                                                   !driven, 0, true);
    // An agent without a server already got the prompt at its start, so sending it here as well
    // would give it twice.
    if (started && driven && guard && tab)
        co_await tab->send(prompt);
}

void AgentsStore::resumeImplement(TicketSession *session, QStringList folders)
{
    if (!holdsTicketSession(session) || !session->waitsForPreparation())
        return;
    const std::optional<WorktreePreparation> prepared = preparation(session->ref());
    // A preparation that did not finish ends the wait here, so the tab does not stay waiting for
    // worktrees that never come.
    if (!prepared || prepared->step != WorktreePreparation::Step::finished) {
        session->setWaitsForPreparation(false);
        return;
    }
    // The lambda captures nothing and takes its state as parameters: those live in the coroutine's
    // frame, while captures would die with the lambda at the end of this statement.
    [](QPointer<AgentsStore> self, QPointer<TicketSession> tab, QStringList folders) -> QCoro::Task<> {
        const QList<TicketWorktree> found = co_await TicketWorktrees::find(tab->ref().key, folders);
        // The search suspends, so everything checked before it is checked again.
        if (!self || !tab || !self->holdsTicketSession(tab) || !tab->waitsForPreparation())
            co_return;
        tab->setWaitsForPreparation(false);
        // An empty result must not reach implement, which would prepare worktrees again and could
        // go round without end.
        if (!found.isEmpty())
            co_await self->implement(tab, found, {}, folders);
    }(this, session, std::move(folders));
}
