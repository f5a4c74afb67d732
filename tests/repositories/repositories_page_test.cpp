// The repositories page against real git repositories: reading the worktrees, the rows' states,
// removal, re-reading one repository, and the tickets found for worktrees.
#include "../app/AppStoreFixture.h"
#include "connections/ConnectionsStore.h"
#include "core/Async.h"
#include "git/WorktreeSetupStore.h"
#include "repositories/LocalRepositoryRow.h"
#include "repositories/RepositoriesView.h"
#include "repositories/WorktreeTicketLabel.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"
#include "ui/ConfirmSheet.h"
#include "ui/FramedField.h"
#include "work/widgets/StatusTag.h"
#include "work/WorktreeTickets.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimeZone>

namespace v1 = mirelo::v1;

namespace {

// The key under which the tickets store keeps an owner's entries: e-mail and workspace id joined
// by a bar. It has to equal what the store derives from the signed-in account, or the entries
// written by rememberTickets would not be found.
constexpr auto ticketOwner = "ada@example.com|w1";

// What the fake tracker knows, and a latch that holds its answers back while a test looks.
struct TrackerAnswers
{
    QHash<QString, v1::Ticket> tickets;
    // Null lets answers come at once. A latch set here holds back the lookups that start while it
    // is set, until the test releases it.
    std::shared_ptr<Latch> hold;
};

// The parameters are taken by value so that they live in the coroutine's own frame; references
// could dangle while it is suspended.
QCoro::Task<std::expected<std::vector<v1::Ticket>, ServerError>> answerFromTracker(std::shared_ptr<TrackerAnswers> answers,
                                                                                   QStringList keys)
{
    // The local copy keeps the latch alive through the wait even if the test replaces the member.
    // Tickets are looked at after the wait, so one inserted while the answer is held is still
    // found.
    if (std::shared_ptr<Latch> hold = answers->hold)
        co_await hold->wait();
    std::vector<v1::Ticket> found;
    // Unknown keys are left out rather than reported as an error, so the answer can be shorter
    // than the question. It keeps the order of the keys.
    for (const QString &key : keys) {
        if (answers->tickets.contains(key))
            found.push_back(answers->tickets.value(key));
    }
    co_return found;
}

// The category is fixed to the same value that the fixture's status() uses, so tests vary just the
// key, the status and the summary.
v1::Ticket trackerTicket(const char *key, const char *status, const char *summary)
{
    v1::Ticket ticket;
    ticket.set_key(key);
    ticket.set_status(status);
    ticket.set_status_category("indeterminate");
    ticket.set_summary(summary);
    return ticket;
}

// The path is plain text and nothing is created on disk. An empty optional as the branch stands
// for a detached head.
LinkedWorktree worktreeOn(const char *folder, std::optional<QString> branch)
{
    LinkedWorktree worktree;
    worktree.path = QByteArray("/work/clones/") + folder;
    worktree.branch = std::move(branch);
    worktree.head = QStringLiteral("0123456789abcdef");
    return worktree;
}

// A separator has an empty text, so it appears in the result as an empty string. The expected
// worktree menu further down relies on that.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

// Compares the whole visible text, ellipsis included. The first match wins, and nullptr means that
// no action has this text.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class RepositoriesPageTest : public AppStoreFixture
{
protected:
    // The member initialisers have already run here, so the stores built on the account exist when
    // the sign-in happens.
    RepositoriesPageTest() { signIn(); }

    // A repository with one commit, and a linked worktree on `branch` when one is named.
    std::unique_ptr<GitRepoBuilder> repository(const QString &worktreeBranch = {})
    {
        auto repo = std::make_unique<GitRepoBuilder>();
        repo->write(QStringLiteral("README"), "hello\n");
        // The commit has to come before the worktree, whose branch starts from it.
        repo->commit(QStringLiteral("First"));
        if (!worktreeBranch.isEmpty()) {
            // A slash in the branch would ask for nested folders, so "feature/ACME-142" goes into
            // "feature-ACME-142". replace() changes its string in place, hence the copy. All
            // repositories of a test share worktreesFolder, so two of them need different branch
            // names.
            const QString folder = worktreesFolder.filePath(QString(worktreeBranch).replace(u'/', u'-'));
            repo->worktreeAdd(folder, worktreeBranch);
        }
        return repo;
    }

    // Adds the folders in a single call, under the same workspace id that ticketOwner ends with.
    void addFolders(const QStringList &paths)
    {
        QList<LocalFolder> folders;
        for (const QString &path : paths)
            folders.append(LocalFolder::fromPath(path));
        store().folderStore().addFolders(folders, QStringLiteral("w1"));
    }

    // The page is built on first use, so a test can fill the stores beforehand and check what a
    // fresh page makes of them. Later calls return the same page.
    RepositoriesView &page()
    {
        if (!m_page)
            m_page = std::make_unique<RepositoriesView>(RepositoriesView::Stores{store(), account, connections, tickets, setups});
        return *m_page;
    }

    // Compares LocalFolder values rather than raw strings, so both sides have gone through
    // fromPath. The result is nullptr when no row is shown for the folder, for example because the
    // filter hides it.
    LocalRepositoryRow *rowOf(const QString &path)
    {
        for (LocalRepositoryRow *row : page().rows()) {
            if (row->folder() == LocalFolder::fromPath(path))
                return row;
        }
        return nullptr;
    }

    // The number is the total since the page was built, not the passes still to come: a test that
    // has seen the first pass waits for the next with 2.
    [[nodiscard]] bool readPasses(int passes) { return eventually([this, passes] { return page().readPasses() >= passes; }); }

    // The tickets store as the last session left it for Ada in w1.
    void rememberTickets(const WorktreeTicketsStore::Entries &entries)
    {
        // Writes the encoded entries straight into the settings, under the owner key, as if an
        // earlier run had saved them.
        defaults.setValue(QString::fromLatin1(WorktreeTicketsStore::storageKey),
                          *WorktreeTicketsStore::encode({{QString::fromLatin1(ticketOwner), entries}}));
        // With no worktrees there is no key to look up; the refresh is there to make the store
        // take in what was just written for the signed-in owner.
        runTask(tickets.refresh({}, std::nullopt, false));
    }

    // An entry for a ticket found through the connection "jira-1". Without a status the ticket is
    // known but has neither status nor summary to show.
    WorktreeTicketsStore::Entry knownTicket(std::optional<WorktreeTicket::Status> status) const
    {
        return {QStringLiteral("jira-1"), {}, clock, std::move(status)};
    }

    // Stamped with the time that the store's own clock returns, so the status has an age of zero.
    WorktreeTicket::Status status(const char *name, const char *summary) const
    {
        return {QString::fromLatin1(name), QStringLiteral("indeterminate"), QString::fromLatin1(summary), clock};
    }

    ScratchDir worktreesFolder;
    // A fixed time makes ages independent of the machine. The store gets it through a lambda that
    // reads this member on each call.
    QDateTime clock = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    // Has to be declared before the tickets store, whose initialiser copies this pointer. Tests
    // must change the object it points to; assigning a new pointer here would not reach the store.
    std::shared_ptr<TrackerAnswers> answers = std::make_shared<TrackerAnswers>();
    ConnectionsStore connections{account};
    WorktreeSetupStore setups{&defaults};
    WorktreeTicketsStore tickets{account, defaults, [this] { return clock; },
                                 [answers = answers](QString, QStringList keys) { return answerFromTracker(answers, keys); }};

private:
    // Declared last and so destroyed first, while the stores it was built with still exist.
    std::unique_ptr<RepositoriesView> m_page;
};

TEST_F(RepositoriesPageTest, ReadsTheWorktreesOfTheFoldersOnDiskIntoTheirRows)
{
    const auto withWorktree = repository(QStringLiteral("feature/ACME-142"));
    const auto without = repository();
    // A path that is never created, standing for a repository deleted or moved behind the app's
    // back.
    const QString missing = worktreesFolder.filePath(QStringLiteral("gone"));
    addFolders({withWorktree->path(), without->path(), missing});

    // Before the first pass ends, a folder on disk shows the spinner and a missing one nothing.
    EXPECT_FALSE(page().worktrees());
    // Reading is asynchronous, so these checks have to come before readPasses() gives it time to
    // finish.
    EXPECT_EQ(rowOf(withWorktree->path())->indicator(), WorktreeIndicator::reading);
    EXPECT_EQ(rowOf(missing)->indicator(), WorktreeIndicator::nothing);

    ASSERT_TRUE(readPasses(1));
    const auto &read = *page().worktrees();
    // The map tells two cases apart: a folder missing from disk has no entry, while a repository
    // without linked worktrees has an empty list. Their rows show nothing and noWorktrees. The
    // main checkout is not counted, which is why one added worktree gives a list of one.
    EXPECT_FALSE(read.contains(LocalFolder::fromPath(missing).url));
    EXPECT_EQ(read.value(LocalFolder::fromPath(without->path()).url), QList<LinkedWorktree>{});
    const QList<LinkedWorktree> linked = read.value(LocalFolder::fromPath(withWorktree->path()).url);
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked[0].branch, QStringLiteral("feature/ACME-142"));

    LocalRepositoryRow *row = rowOf(withWorktree->path());
    EXPECT_EQ(row->indicator(), WorktreeIndicator::disclosure);
    EXPECT_EQ(row->disclosure()->text(), QStringLiteral("1 worktree"));
    EXPECT_EQ(rowOf(without->path())->indicator(), WorktreeIndicator::noWorktrees);
    EXPECT_EQ(rowOf(missing)->indicator(), WorktreeIndicator::nothing);
    // Passing nullptr leaves the menu without a parent, so the temporary unique_ptr owns it. It
    // lives to the end of the full expression, long enough for isEnabled() to be asked.
    EXPECT_FALSE(actionNamed(std::unique_ptr<QMenu>(rowOf(missing)->rowMenu(nullptr)).get(), QStringLiteral("Show in File Manager"))->isEnabled());

    // Unfolding shows the list the page holds and asks the tickets store about it.
    EXPECT_TRUE(row->worktreeLines().isEmpty());
    // The store has no owner until a refresh runs, so the change of owner is the visible sign that
    // unfolding asked it. The spy must exist before the click, or the signal could be missed.
    QSignalSpy owner(&tickets, &WorktreeTicketsStore::ownerChanged);
    row->disclosure()->click();
    EXPECT_TRUE(page().expanded().contains(row->folder().url));
    ASSERT_EQ(row->worktreeLines().size(), 1);
    EXPECT_EQ(row->worktreeLines()[0]->findChild<QLabel *>(QStringLiteral("worktreeTitle"))->text(),
              QStringLiteral("feature/ACME-142"));
    EXPECT_EQ(row->disclosure()->accessibleDescription(), QStringLiteral("Expanded"));
    EXPECT_TRUE(caught(owner));
    EXPECT_EQ(tickets.owner(), QString::fromLatin1(ticketOwner));

    // A second click folds the row again and takes its lines away instead of keeping them hidden.
    row->disclosure()->click();
    EXPECT_TRUE(row->worktreeLines().isEmpty());
}

TEST_F(RepositoriesPageTest, UnfoldingARepositoryWithoutWorktreesAsksForNoTicket)
{
    const auto without = repository();
    addFolders({without->path()});
    ASSERT_TRUE(readPasses(1));
    QSignalSpy owner(&tickets, &WorktreeTicketsStore::ownerChanged);
    // The row is in the noWorktrees state and offers no disclosure to click, so the test raises
    // the change itself.
    rowOf(without->path())->expandedChanged(true);
    EXPECT_TRUE(page().expanded().contains(LocalFolder::fromPath(without->path()).url));
    // The page remembers the row as expanded, yet the tickets store still has no owner: with an
    // empty list there was nothing to ask about.
    EXPECT_TRUE(owner.isEmpty());
    EXPECT_FALSE(tickets.owner());
}

TEST_F(RepositoriesPageTest, RemovingTheSelectionDropsTheFoldersAndTheirPinsAndReadsAgain)
{
    const auto kept = repository();
    const auto removed = repository(QStringLiteral("topic"));
    addFolders({kept->path(), removed->path()});
    ASSERT_TRUE(readPasses(1));
    EXPECT_EQ(page().selectionText(), QStringLiteral("2 repositories"));

    rowOf(removed->path())->checkbox()->click();
    EXPECT_EQ(page().selectionText(), QStringLiteral("1 of 2 selected"));
    QSignalSpy asked(&page(), &RepositoriesView::removalRequested);
    // Copied before the removal, because the row of this folder will be gone afterwards.
    const LocalFolder gone = LocalFolder::fromPath(removed->path());

    // Removes at once. The spy shows that removalRequested, the signal that asks for a removal, is
    // not sent on this path.
    page().removeSelected();
    EXPECT_EQ(store().folderStore().folders(), QList<LocalFolder>{LocalFolder::fromPath(kept->path())});
    EXPECT_FALSE(store().folderStore().pins().contains(gone.path()));
    // The selection is pruned along with the folders; otherwise the text would go on counting a
    // repository that has no row.
    EXPECT_TRUE(page().selected().isEmpty());
    EXPECT_EQ(page().selectionText(), QStringLiteral("1 repository"));
    EXPECT_EQ(page().rows().size(), 1);
    EXPECT_TRUE(asked.isEmpty());
    // The changed folder list starts a second pass, and the old entry is checked for after that
    // pass has stored its result.
    ASSERT_TRUE(readPasses(2));
    EXPECT_FALSE(page().worktrees()->contains(gone.url));
}

TEST_F(RepositoriesPageTest, SelectAllTakesTheShownFoldersAndTheFilterKeepsTheRest)
{
    const auto web = repository();
    const auto api = repository();
    addFolders({web->path(), api->path()});
    // The builder picks the folder, so the filter text has to be taken from its path.
    const QString webName = QFileInfo(web->path()).fileName();
    page().filterField()->edit()->setText(webName);
    ASSERT_EQ(page().rows().size(), 1);

    page().selectAllBox()->click();
    // The click takes in the one row that passes the filter. The count is still measured against
    // both folders, hence "1 of 2".
    EXPECT_EQ(page().selected(), QSet<QUrl>{LocalFolder::fromPath(web->path()).url});
    EXPECT_EQ(page().selectionText(), QStringLiteral("1 of 2 selected"));

    page().filterField()->edit()->setText(QStringLiteral("  no such repository"));
    EXPECT_TRUE(page().rows().isEmpty());
    // The message quotes the filter as typed, leading spaces included, although matching ignores
    // them.
    EXPECT_EQ(page().noMatchText(), QStringLiteral("No repository matches “  no such repository”."));
    EXPECT_FALSE(page().selectAllBox()->isEnabled());
    // Hiding a selected folder does not unselect it.
    EXPECT_EQ(page().selectionText(), QStringLiteral("1 of 2 selected"));

    page().filterField()->edit()->setText(QString());
    // One of the two rows now shown is selected, so the box is unticked. The next click therefore
    // completes the selection, and the one after it clears it.
    EXPECT_FALSE(page().selectAllBox()->isChecked());
    page().selectAllBox()->click();
    EXPECT_EQ(page().selected().size(), 2);
    page().selectAllBox()->click();
    EXPECT_TRUE(page().selected().isEmpty());
    // Waits for the pass that the page started, so that it is over before the repositories are
    // deleted.
    ASSERT_TRUE(readPasses(1));
}

TEST_F(RepositoriesPageTest, ReloadingOneRepositoryWaitsForTheFirstPassAndLeavesTheOthers)
{
    const auto first = repository();
    const auto second = repository(QStringLiteral("second-topic"));
    addFolders({first->path(), second->path()});
    const LocalFolder repo = LocalFolder::fromPath(first->path());

    // Before the first pass has stored anything there is nothing to re-read.
    runTask(page().reloadWorktrees(repo));
    EXPECT_FALSE(page().worktrees());

    ASSERT_TRUE(readPasses(1));
    // Added behind the page's back after the pass, so the page can learn of it only through the
    // reload.
    first->worktreeAdd(worktreesFolder.filePath(QStringLiteral("late")), QStringLiteral("late"));
    const auto secondBefore = page().worktrees()->value(LocalFolder::fromPath(second->path()).url);
    runTask(page().reloadWorktrees(repo));
    ASSERT_EQ(page().worktrees()->value(repo.url).size(), 1);
    EXPECT_EQ(page().worktrees()->value(repo.url)[0].branch, QStringLiteral("late"));
    EXPECT_EQ(page().worktrees()->value(LocalFolder::fromPath(second->path()).url), secondBefore);
    // Re-reading one repository is not a pass and leaves the counter alone. A test that waits for
    // a pass can't be satisfied by a reload.
    EXPECT_EQ(page().readPasses(), 1);

    // A repository that is gone loses its entry.
    ASSERT_TRUE(QDir(first->path()).removeRecursively());
    // The entry is dropped rather than emptied, which keeps "not there" apart from "has no
    // worktrees".
    runTask(page().reloadWorktrees(repo));
    EXPECT_FALSE(page().worktrees()->contains(repo.url));
}

TEST_F(RepositoriesPageTest, PinAndSetupButtonsFollowTheirStores)
{
    const auto repo = repository();
    addFolders({repo->path()});
    ASSERT_TRUE(readPasses(1));
    LocalRepositoryRow *row = rowOf(repo->path());
    // Added folders start pinned while there is room.
    EXPECT_EQ(row->pinButton()->symbol(), QStringLiteral("pin.fill"));
    EXPECT_EQ(row->pinButton()->toolTip(), QStringLiteral("Remove from the sidebar"));
    row->pinButton()->click();
    // Pins are kept by path, while the selection, the expanded rows and the worktrees go by URL.
    EXPECT_FALSE(store().folderStore().pins().contains(row->folder().path()));
    EXPECT_EQ(row->pinButton()->symbol(), QStringLiteral("pin"));
    EXPECT_EQ(row->pinButton()->toolTip(), QStringLiteral("Show in the sidebar"));

    EXPECT_FALSE(row->setupButton()->isStrong());
    EXPECT_EQ(row->setupButton()->toolTip(), QStringLiteral("Set up new worktrees"));
    QSignalSpy setupAsked(&page(), &RepositoriesView::setupRequested);
    // The button just asks, through the signal. The setup is written to its store below, and the
    // button turns strong because of that change, not because of the click.
    row->setupButton()->click();
    ASSERT_EQ(setupAsked.size(), 1);
    setups.setSetup(WorktreeSetup{QString(), QStringLiteral("make"), QString()}, row->folder().url);
    EXPECT_TRUE(row->setupButton()->isStrong());
    EXPECT_EQ(row->setupButton()->toolTip(), QStringLiteral("Change the setup of new worktrees"));
    EXPECT_EQ(row->setupButton()->accessibleDescription(), QStringLiteral("Set"));
    // Neither a pin nor a setup reads the worktrees again: a new pass would have dropped them first.
    EXPECT_TRUE(page().worktrees());
}

TEST_F(RepositoriesPageTest, TicketLabelShowsTheFirstKeyTheStoreFound)
{
    // Three kinds of entry: a ticket with a status, a ticket without one, and a key that was
    // looked for in "jira-1" and not found there.
    rememberTickets({{QStringLiteral("ACME-142"), knownTicket(status("In Progress", "Fix the login"))},
                     {QStringLiteral("ACME-7"), knownTicket(std::nullopt)},
                     {QStringLiteral("OPS-1"), {std::nullopt, {QStringLiteral("jira-1")}, clock, std::nullopt}}});
    struct Case
    {
        const char *name;
        LinkedWorktree worktree;
        QString key;
        QString tooltip;
        QString status;
    };
    // The branch is searched first and the folder second, and keys are matched in upper case.
    // "acme-142-login" on "main" gives ACME-142, because "main" holds no key; "acme-142" on
    // "ACME-7" gives ACME-7, because the branch already has one.
    const Case cases[] = {
        {"branch with a status", worktreeOn("x", QStringLiteral("feature/ACME-142")), QStringLiteral("ACME-142"),
         QStringLiteral("ACME-142: Fix the login"), QStringLiteral("In Progress")},
        {"ticket without a status", worktreeOn("x", QStringLiteral("ACME-7")), QStringLiteral("ACME-7"),
         QStringLiteral("Open ACME-7"), QString()},
        {"folder name when the branch has none", worktreeOn("acme-142-login", QStringLiteral("main")),
         QStringLiteral("ACME-142"), QStringLiteral("ACME-142: Fix the login"), QStringLiteral("In Progress")},
        {"branch before folder", worktreeOn("acme-142", QStringLiteral("ACME-7")), QStringLiteral("ACME-7"),
         QStringLiteral("Open ACME-7"), QString()},
        {"detached head", worktreeOn("ACME-142", std::nullopt), QStringLiteral("ACME-142"),
         QStringLiteral("ACME-142: Fix the login"), QStringLiteral("In Progress")},
        {"key no connection knows", worktreeOn("x", QStringLiteral("OPS-1")), QString(), QString(), QString()},
        {"no key", worktreeOn("misc", QStringLiteral("main")), QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorktreeTicketLabel label(store(), tickets, c.worktree);
        TicketKeyButton *key = label.keyButton();
        // No lookup is running in these cases, so even a key without a ticket must not spin.
        EXPECT_TRUE(label.findChildren<BusySpinner *>().isEmpty());
        if (c.key.isEmpty()) {
            EXPECT_FALSE(key);
            continue;
        }
        ASSERT_TRUE(key);
        EXPECT_EQ(key->text(), c.key);
        EXPECT_EQ(key->toolTip(), c.tooltip);
        EXPECT_EQ(key->accessibleName(), QStringLiteral("Ticket ") + c.key);
        auto *tag = label.findChild<StatusTag *>();
        // A missing tag counts as an empty name, so the case without a status also passes when no
        // tag is there at all.
        EXPECT_EQ(tag ? tag->name() : QString(), c.status);
        if (tag) {
            EXPECT_EQ(tag->accessibleName(), QStringLiteral("Status: ") + c.status);
        }
    }
}

TEST_F(RepositoriesPageTest, TicketLabelSpinsWhileTheStoreLooksTheKeyUp)
{
    answers->tickets.insert(QStringLiteral("ACME-9"), trackerTicket("ACME-9", "To Do", "Write the docs"));
    // Set before the refresh below, because the fake tracker checks for the latch when its answer
    // starts.
    answers->hold = std::make_shared<Latch>();
    // The folder name holds no key, so ACME-9 can come from the branch alone.
    const LinkedWorktree worktree = worktreeOn("docs", QStringLiteral("feature/ACME-9"));
    WorktreeTicketLabel label(store(), tickets, worktree);
    EXPECT_FALSE(label.keyButton());

    v1::Connection jira;
    jira.set_id("jira-1");
    jira.set_provider(v1::PROVIDER_JIRA);
    jira.set_state(v1::CONNECTION_STATE_CONNECTED);
    jira.set_link_state(v1::LINK_STATE_LINKED);
    // Started but not run to its end: runTask() here would wait for a latch that is released
    // further down, and the spinner could never be seen.
    auto looking = tickets.refresh({worktree}, std::vector<v1::Connection>{jira}, false);
    ASSERT_TRUE(eventually([&label] { return !label.findChildren<BusySpinner *>().isEmpty(); }));
    EXPECT_EQ(label.findChild<BusySpinner *>()->toolTip(), QStringLiteral("Looking for the ticket in Jira"));

    // The release must come before runTask(), which then lets the refresh finish. The existing
    // label picks up the result itself and swaps its spinner for the key.
    answers->hold->release();
    runTask(std::move(looking));
    ASSERT_TRUE(label.keyButton());
    EXPECT_EQ(label.keyButton()->toolTip(), QStringLiteral("ACME-9: Write the docs"));
    EXPECT_TRUE(label.findChildren<BusySpinner *>().isEmpty());
}

TEST_F(RepositoriesPageTest, ChoosingTheTicketOfAWorktreeOpensItsPage)
{
    // The ticket is in the store before the row unfolds, so the new line has its key button
    // without any lookup.
    rememberTickets({{QStringLiteral("ACME-142"), knownTicket(status("In Progress", "Fix the login"))}});
    const auto repo = repository(QStringLiteral("feature/ACME-142"));
    addFolders({repo->path()});
    ASSERT_TRUE(readPasses(1));
    LocalRepositoryRow *row = rowOf(repo->path());
    row->disclosure()->click();
    ASSERT_EQ(row->worktreeLines().size(), 1);
    const SidebarItem ticketPage{SidebarItem::Ticket{QStringLiteral("jira-1"), QStringLiteral("ACME-142")}};

    auto *label = row->worktreeLines()[0]->findChild<WorktreeTicketLabel *>();
    ASSERT_TRUE(label && label->keyButton());
    label->keyButton()->click();
    EXPECT_EQ(store().selectionStore().selection(), ticketPage);

    // Moves the selection away again; otherwise the check after the menu action would pass on what
    // the button left behind.
    store().selectionStore().setSelection(SidebarItem{SidebarItem::Repositories{}});
    const LinkedWorktree worktree = page().worktrees()->value(row->folder().url).at(0);
    std::unique_ptr<QMenu> menu(row->worktreeMenu(worktree, nullptr));
    // The empty string is the separator that sets the deletion apart from the harmless entries.
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{QStringLiteral("Show in File Manager"), QStringLiteral("Open ACME-142"), QString(),
                                                    QStringLiteral("Delete Worktree…")}));
    actionNamed(menu.get(), QStringLiteral("Open ACME-142"))->trigger();
    EXPECT_EQ(store().selectionStore().selection(), ticketPage);

    QSignalSpy deletion(&page(), &RepositoriesView::deletionRequested);
    actionNamed(menu.get(), QStringLiteral("Delete Worktree…"))->trigger();
    ASSERT_EQ(deletion.size(), 1);
    // The worktree travels as the second argument of the signal, so a listener knows which one to
    // ask about.
    EXPECT_EQ(deletion[0][1].value<LinkedWorktree>(), worktree);
}
