/*
 * Registers a builder for each page kind of the area; a builder checks the stores it needs and
 * returns null when one is missing. For the local repositories it also links the page's request
 * signals to sheets, which get callbacks into the page so that their outcome reaches it. The
 * builders keep copies of the guarded store pointers and run after registration has returned.
 */
#include "repositories/RepositoryPages.h"

#include "tickets/workflow/TicketWorkflow.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "navigation/pages/PageRegistry.h"
#include "repositories/AddRepositoriesView.h"
#include "repositories/RemovalSheet.h"
#include "repositories/RepositoriesView.h"
#include "repositories/RepositoryView.h"
#include "repositories/WorktreeDeletionSheet.h"
#include "repositories/WorktreeSetupSheet.h"
#include "work/WorkStore.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace {

struct Stores
{
    // The builders outlive the registering call, so the pointers are QPointers: one whose object
    // has been destroyed reads as null when a page is asked for.
    QPointer<ConnectionsStore> connections;
    QPointer<WorkStore> work;
    QPointer<TicketWorkflow> workflow;
};

QWidget *repositoriesPage(const Stores &stores, const PageContext &context)
{
    // The setups come from the workflow, so a missing workflow ends in the same null test as
    // missing setups.
    WorktreeSetupStore *setups = stores.workflow ? stores.workflow->worktreeSetups() : nullptr;
    if (!context.store || !stores.connections || !stores.work || !setups)
        return nullptr;
    auto *page = new RepositoriesView(RepositoriesView::Stores{*context.store, context.account, *stores.connections,
                                                               stores.work->worktreeTickets(), *setups});
    QObject::connect(page, &RepositoriesView::revealRequested, page, context.reveal);
    // The sheets open over the page and go with it.
    QObject::connect(page, &RepositoriesView::removalRequested, page, [page](const QList<LocalFolder> &folders) {
        // The callback is made before the sheet it has to close. Both share this cell, which is
        // filled after the sheet is built, and its QPointer reads null if the sheet has already
        // gone.
        auto shown = std::make_shared<QPointer<QDialog>>();
        auto *sheet = new RemovalSheet(folders, [page, shown] {
            page->removeSelected();
            if (*shown)
                (*shown)->close();
        }, page);
        *shown = sheet;
        // open() returns at once, so the sheet lives on the heap and deletes itself when closed.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    QObject::connect(page, &RepositoriesView::setupRequested, page, [page, setups](const LocalFolder &repository) {
        auto *sheet = new WorktreeSetupSheet(*setups, repository, page);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    // The workflow is present here, because setups would be null without it and the builder would
    // have returned.
    TicketTabs *tabs = &stores.workflow->tabs();
    QObject::connect(page, &RepositoriesView::deletionRequested, page,
                     [page, tabs, setups](const LocalFolder &repository, const LinkedWorktree &worktree) {
                         // The callback hands back the reload task of this one repository, so the
                         // sheet can wait for the new reading. The repository is captured as a
                         // copy, since the signal's argument does not last that long.
                         auto *sheet = new WorktreeDeletionSheet(
                             *tabs, *setups, repository, worktree,
                             [page, repository] { return page->reloadWorktrees(repository); }, page);
                         sheet->setAttribute(Qt::WA_DeleteOnClose);
                         sheet->open();
                     });
    return page;
}

} // namespace

void registerRepositoryPages(PageRegistry &pages, RepositoryPageStores given)
{
    const Stores stores{given.connections, given.work, given.workflow};
    pages.add(PageKind::repositories,
              [stores](const PageRoute &, const PageContext &context) { return repositoriesPage(stores, context); });
    pages.add(PageKind::repository, [stores](const PageRoute &route, const PageContext &context) -> QWidget * {
        // This page also needs a route that names a repository; the work store and the workflow
        // play no part in it.
        if (!route.key.repository || !context.store || !stores.connections)
            return nullptr;
        return new RepositoryView(RepositoryView::Stores{*context.store, context.account, *stores.connections},
                                  *route.key.repository);
    });
    pages.add(
        PageKind::addRepositories,
        [stores](const PageRoute &, const PageContext &context) -> QWidget * {
            if (!context.store || !stores.connections)
                return nullptr;
            return new AddRepositoriesView(*context.store, *stores.connections,
                                           {mirelo::v1::PROVIDER_BITBUCKET, mirelo::v1::PROVIDER_GITHUB,
                                            mirelo::v1::PROVIDER_GITLAB});
        },
        QStringLiteral("Add Repositories"));
}
