/*
 * Fills in the operations of a WindowServices with closures that hold their stores through
 * QPointer, so an operation called after its store is gone does nothing. Each function takes the
 * services by value and returns them, which lets the calls be chained. Their order matters:
 * withTicketWork() wraps the stopAllAgents it finds, while withAgents() replaces it, so
 * withAgents() has to come first.
 */
#include "navigation/StoreServices.h"

#include "app/AppStore.h"
#include "shell/ServerReviews.h"
#include "tickets/workflow/TicketWorkflow.h"

#include <QPointer>

namespace {

// Parameters by value: the coroutines outlive the closures that start them.
QCoro::Task<> loadInProgressOf(QPointer<AppStore> store)
{
    // With the store gone the coroutine simply finishes, so a caller can await the task either
    // way.
    if (store)
        co_await store->reviewStore().loadInProgress();
}

QCoro::Task<> reopenReviewsOf(QPointer<AppStore> store)
{
    if (store)
        co_await store->reviewStore().reopenReviews();
}

QCoro::Task<> openReviewOf(QPointer<AppStore> store, QString id)
{
    if (store)
        co_await store->reviewStore().openReview(std::move(id), std::nullopt);
}

QCoro::Task<> discoverAgentsOf(QPointer<AgentsStore> agents)
{
    if (agents)
        co_await agents->discoverAgents();
}

} // namespace

WindowServices withStore(AppStore &store, WindowServices services)
{
    const QPointer<AppStore> alive(&store);
    services.loadInProgress = [alive] { return loadInProgressOf(alive); };
    services.reopenReviews = [alive] { return reopenReviewsOf(alive); };
    services.closeServerReviews = [alive] {
        if (alive)
            closeServerReviews(*alive);
    };
    services.openReview = [alive](QString id) { return openReviewOf(alive, std::move(id)); };
    services.openExampleReview = [alive] {
        if (alive)
            alive->reviewStore().openExample();
    };
    return services;
}

WindowServices withAgents(AgentsStore &agents, WindowServices services)
{
    const QPointer<AgentsStore> alive(&agents);
    services.agents = alive;
    services.discoverAgents = [alive] { return discoverAgentsOf(alive); };
    services.stopAllAgents = [alive] {
        if (alive)
            alive->stopAll();
    };
    return services;
}

WindowServices withTicketWork(TicketWorkflow &workflow, WindowServices services)
{
    const QPointer<TicketWorkflow> alive(&workflow);
    const QPointer<TicketTabs> tabs(&workflow.tabs());
    services.workflow = alive;
    services.tabs = tabs;
    // The earlier operation is moved into the new closure before the assignment replaces it, so it
    // lives on as the last step of this one.
    services.stopAllAgents = [alive, tabs, stopAgents = std::move(services.stopAllAgents)] {
        if (alive)
            alive->stopAll();
        // Only a sign-out stops all agents here, and it forgets the signed-out user's tabs.
        if (tabs)
            tabs->stopAll(true);
        // Empty when nothing had set the operation before.
        if (stopAgents)
            stopAgents();
    };
    return services;
}
