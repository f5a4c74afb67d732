// The store's Implement: the tab's agent starts writing in the ticket's worktrees with the
// Implement prompt, and a ticket without worktrees has them prepared first, Implement going on by
// itself once they exist.
#include "tickets/workflow/TicketWorkflow.h"

#include "tickets/TicketSession.h"
#include "tickets/TicketStepPrompts.h"
#include "tickets/TicketWorktrees.h"

#include <QPointer>

#include <memory>

QCoro::Task<bool> TicketWorkflow::implement(TicketSession *session, QList<TicketWorktree> worktrees, QString ticketText,
                                         QStringList folders)
{
    // A session on another machine is refused along with a null one; false means that nothing was
    // started.
    if (!session || session->remote())
        co_return false;
    if (worktrees.isEmpty()) {
        // resumeImplement goes on only while this flag stands, so clearing it before the
        // preparation ends calls the continuation off. A refused preparation takes it back at
        // once.
        session->setWaitsForPreparation(true);
        if (!prepareWorktrees(session, std::move(ticketText), folders)) {
            session->setWaitsForPreparation(false);
            co_return false;
        }
        // The preparation ends whatever its outcome; Implement goes on there.
        const QPointer<TicketSession> tab(session);
        // The slot has to disconnect itself, yet its handle exists only after connect returns, so
        // both share it through this pointer.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_preparations, &WorktreePreparations::ended, this,
                              [this, tab, folders, connection](const TicketRef &ticket, TicketSession *) {
                                  // The signal reports every ticket's preparation, so those of
                                  // other tickets pass by. Once the tab is gone, the next end of
                                  // any ticket removes the connection.
                                  if (tab && ticket != tab->ref())
                                      return;
                                  disconnect(*connection);
                                  if (tab)
                                      resumeImplement(tab, folders);
                              });
        // True here means that the preparation runs, not that the agent has its prompt.
        co_return true;
    }
    const QString prompt = TicketSteps::implementPrompt(session->ref().key, worktrees, agentKindHasServer(session->kind()));
    co_return co_await runPromptStep(session, std::move(worktrees), prompt);
}

void TicketWorkflow::resumeImplement(TicketSession *session, QStringList folders)
{
    if (!m_tabs.holdsTicketSession(session) || !session->waitsForPreparation())
        return;
    const std::optional<WorktreePreparation> prepared = preparation(session->ref());
    // A failed or vanished preparation ends the wait without a prompt.
    if (!prepared || prepared->step != WorktreePreparation::Step::finished) {
        session->setWaitsForPreparation(false);
        return;
    }
    // The state comes in as parameters because they live in the coroutine's frame, while captures
    // would go with this temporary closure at the first suspension.
    [](QPointer<TicketWorkflow> self, QPointer<TicketSession> tab, QStringList folders) -> QCoro::Task<> {
        const QList<TicketWorktree> found = co_await TicketWorktrees::find(tab->ref().key, folders);
        if (!self || !tab || !self->tabs().holdsTicketSession(tab) || !tab->waitsForPreparation())
            co_return;
        tab->setWaitsForPreparation(false);
        // The worktrees are not empty here, so this call goes straight to the prompt and cannot
        // start another preparation; that is why the ticket text may be empty.
        if (!found.isEmpty())
            co_await self->implement(tab, found, QString(), folders);
    }(this, session, std::move(folders));
}
