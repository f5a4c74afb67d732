// The add-repositories page over a small world of the server's and real folders: the provider buttons in
// each state and what pressing them starts, the page's three modes, the addition and import cards, and
// a real import followed from its search to its outcome.
#include "connections/ConnectionsFixture.h"

#include "app/AppStore.h"
#include "repositories/AddRepositoriesView.h"
#include "repositories/FolderAdditionCard.h"
#include "repositories/FolderImportCard.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "ui/Boxes.h"
#include "ui/Rules.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

#include <memory>

using namespace ConnectionsTesting;

namespace {

// The labels on screen now, without running the event loop.
QStringList labelTexts(const QWidget *view)
{
    // isVisibleTo asks whether the label would show if the view did, so labels in hidden parts are
    // left out even when the view itself is not on screen.
    QStringList texts;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (label->isVisibleTo(view))
            texts.append(label->text());
    }
    return texts;
}

// Runs pending events first, so changes the page has put off to the event loop are in the result.
// Inside a slot use labelTexts instead, which does not re-enter the loop.
QStringList shownTexts(const QWidget *view)
{
    QCoreApplication::processEvents();
    return labelTexts(view);
}

// Matches the text exactly, so "Open" does not find "Open web". Accessible names are not looked
// at.
QList<QAbstractButton *> shownButtons(const QWidget *view, const QString &text)
{
    QCoreApplication::processEvents();
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->text() == text && button->isVisibleTo(view))
            found.append(button);
    }
    return found;
}

// Gives null when no button matches and also when several do, so a non-null result proves that the
// text is on view exactly once.
QAbstractButton *shownButton(const QWidget *view, const QString &text)
{
    const QList<QAbstractButton *> found = shownButtons(view, text);
    return found.size() == 1 ? found.first() : nullptr;
}

// Does not filter by visibility or run events; the order is that of the child widgets, which the
// callers compare with the order of the rows.
QStringList chipTexts(const QWidget *view)
{
    QStringList texts;
    for (const Chip *chip : view->findChildren<Chip *>())
        texts.append(chip->shownText());
    return texts;
}

LocalFolder folderAt(const QString &path)
{
    return LocalFolder::fromPath(path);
}

// Puts a real page over the server world of the base fixture, with an application store and a
// scratch folder for Git repositories. A test prepares the world or the store, calls openPage, and
// then reads the widgets back through the helpers above.
class AddRepositoriesPageTest : public ConnectionsWorldFixture
{
protected:
    // The order of the providers here fixes the indexes used in the tests: 0 is Bitbucket, 1 is
    // GitHub, 2 is GitLab. Nothing but openPage sets the page, so helpers that use it must come
    // after this call.
    AddRepositoriesView *openPage()
    {
        page = std::make_unique<AddRepositoriesView>(
            app, store, QList<v1::Provider>{v1::PROVIDER_BITBUCKET, v1::PROVIDER_GITHUB, v1::PROVIDER_GITLAB});
        page->resize(900, 1000);
        page->show();
        return page.get();
    }

    // The provider buttons as shown: label, tooltip and whether they can be pressed.
    QList<QAbstractButton *> providerButtons() const
    {
        QCoreApplication::processEvents();
        QList<QAbstractButton *> shown;
        // The search goes by object name, so a button is found whatever its label says at the
        // moment; those in parts of the page that are hidden now are dropped.
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>(QStringLiteral("providerButton"))) {
            if (button->isVisibleTo(page.get()))
                shown.append(button);
        }
        return shown;
    }

    // A repository made by `git init` at `relative` below the tree, with one commit.
    QString repositoryAt(const QString &relative)
    {
        const QString path = tree.filePath(relative);
        GitRepoBuilder::initWithCommit(path);
        // The canonical form is needed to compare with folders the import finds, as the scratch
        // folder may lie behind a symbolic link. It has to come after the repository is made,
        // because QDir gives an empty string for a folder that does not exist.
        return QDir(path).canonicalPath();
    }

    // Members are destroyed in reverse order, so the page goes before the store it was built on.
    // Keep the page declared after the store.
    AppStore app{account, defaults};
    ScratchDir tree;
    std::unique_ptr<AddRepositoriesView> page;
};

} // namespace

TEST_F(AddRepositoriesPageTest, EachProviderButtonFollowsItsConnectionAndStartsTheRightFlow)
{
    // One connection for each form of the button: not connected, connected and linked, connected
    // but not linked.
    world.connections = {
        connectionOf(v1::PROVIDER_BITBUCKET, "bb", v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED),
        connectionOf(v1::PROVIDER_GITHUB, "gh", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED),
        connectionOf(v1::PROVIDER_GITLAB, "gl", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED),
    };
    refresh();
    openPage();
    savePicture(page.get(), QStringLiteral("add-repositories-first-visit"));

    QList<QAbstractButton *> buttons = providerButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Link Bitbucket…"));
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Connect Bitbucket to this workspace."));
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("GitHub Linked"));
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Your GitHub account is linked."));
    EXPECT_FALSE(buttons[1]->isEnabled());
    // The label has the same form as Bitbucket's although the button does something else; the
    // tooltip tells linking one's own account from connecting the workspace.
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Link GitLab…"));
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("Link your own GitLab account."));
    EXPECT_TRUE(buttons[2]->isEnabled());

    // A provider not connected yet opens the connect flow, and links nothing.
    buttons[0]->click();
    EXPECT_EQ(store.flow(), FlowStep{FlowSteps::Explain{v1::PROVIDER_BITBUCKET}});
    EXPECT_EQ(callsTo(Rpc::ConnectionService::StartLink), 0);
    // Ends the first flow by hand, because the buttons cannot be pressed while one is under way.
    store.setFlow(std::nullopt);

    // A connected one links the member's own account, naming no connection, and every button waits for it.
    providerButtons()[2]->click();
    ASSERT_TRUE(eventually([&] { return store.flow() && std::holds_alternative<FlowSteps::Waiting>(*store.flow()); }));
    const auto links = server.requestsTo(Rpc::ConnectionService::StartLink);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].provider(), v1::PROVIDER_GITLAB);
    EXPECT_EQ(links[0].connection_id(), "");
    // The buttons are looked up again after a change of flow, so the test does not depend on the
    // page keeping the same widgets.
    buttons = providerButtons();
    ASSERT_EQ(buttons.size(), 3);
    for (const QAbstractButton *button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();

    // When the flow ends the buttons come back.
    store.setFlow(std::nullopt);
    EXPECT_TRUE(providerButtons()[0]->isEnabled());
}

TEST_F(AddRepositoriesPageTest, AProviderTheServerDoesNotOfferCannotBePressed)
{
    // Bitbucket is missing from the world altogether and must read just like GitLab, which is
    // listed as unavailable. GitHub is linked but its connection needs action, and that state wins
    // over the link.
    world.connections = {
        connectionOf(v1::PROVIDER_GITHUB, "gh", v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED),
        connectionOf(v1::PROVIDER_GITLAB, "gl", v1::CONNECTION_STATE_UNAVAILABLE, v1::LINK_STATE_NOT_LINKED),
    };
    refresh();
    openPage();
    const QList<QAbstractButton *> buttons = providerButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Bitbucket is unavailable on this Mirelo server."));
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("GitHub needs to be connected again. See Connections."));
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("GitLab is unavailable on this Mirelo server."));
    for (const QAbstractButton *button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
}

TEST_F(AddRepositoriesPageTest, AFailedLinkShowsItsMessageAsAnErrorBanner)
{
    world.connections = {connectionOf(v1::PROVIDER_GITHUB, "gh", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED)};
    refresh();
    openPage();
    // Without a message the banner does not exist at all, so finding it later shows that the
    // failure created it.
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("addRepositoriesBanner")));

    // With the browser refusing, starting the link cannot go through, and the store ends up with
    // an error message.
    browser->refuse = true;
    providerButtons()[1]->click();
    ASSERT_TRUE(eventually([&] { return store.message().has_value(); }));
    EXPECT_TRUE(store.message()->isError);
    QCoreApplication::processEvents();
    const QWidget *banner = page->findChild<QWidget *>(QStringLiteral("addRepositoriesBanner"));
    ASSERT_TRUE(banner);
    // Compared with the store's own text, so the test holds whatever the wording of the failure
    // is.
    EXPECT_TRUE(shownTexts(banner).contains(store.message()->text));
}

TEST_F(AddRepositoriesPageTest, BothLocalButtonsAskForAFolderWhoseOutcomeStaysOnThePage)
{
    QSignalSpy asked(&app.folderStore(), &FolderStore::folderChoiceRequested);
    // The page has to be the selected one before the outcome is set, because a change of selection
    // is what drops the outcome at the end of this test.
    app.selectionStore().setSelection(SidebarItem{SidebarItem::AddRepositories{}});
    openPage();
    const QStringList firstVisit = shownTexts(page.get());
    EXPECT_TRUE(firstVisit.contains(QStringLiteral("Add your repositories")));
    EXPECT_TRUE(firstVisit.contains(QStringLiteral("Link a provider")));
    EXPECT_FALSE(firstVisit.contains(QStringLiteral("Add more repositories")));
    QAbstractButton *full = shownButton(page.get(), QStringLiteral("Add Local Repositories…"));
    ASSERT_TRUE(full);
    full->click();
    // Pressing the button merely emits the request; no folder dialog opens here, and the test
    // plays the part of the answer by setting an addition itself.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toBool(), false);

    // An outcome put straight into the store, without an import. One added folder is titled by its
    // last path component, hence "web added".
    FolderAddition addition;
    addition.folder = QStringLiteral("~/src/web");
    addition.isRepository = true;
    addition.added = {folderAt(QDir::homePath() + QStringLiteral("/src/web"))};
    app.folderStore().setFolderAddition(addition);
    const QStringList outcome = shownTexts(page.get());
    savePicture(page.get(), QStringLiteral("add-repositories-outcome"));
    EXPECT_TRUE(outcome.contains(QStringLiteral("web added")));
    EXPECT_TRUE(outcome.contains(QStringLiteral("Add more repositories")));
    EXPECT_FALSE(outcome.contains(QStringLiteral("Add your repositories")));
    QAbstractButton *compact = shownButton(page.get(), QStringLiteral("Add Local Repositories…"));
    ASSERT_TRUE(compact);
    // The page has two buttons with this text, one per mode. Since shownButton accepts a single
    // match, this also proves that the first one is hidden while the second shows.
    EXPECT_NE(compact, full);
    compact->click();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1][0].toBool(), false);
    // Asking for a folder must not move the selection, or the outcome would be lost at that
    // moment.
    EXPECT_EQ(app.selectionStore().selection(), SidebarItem{SidebarItem::AddRepositories{}});

    // Leaving for another page drops the outcome: the page reads as on a first visit.
    app.selectionStore().setSelection(SidebarItem{SidebarItem::Repositories{}});
    EXPECT_TRUE(shownTexts(page.get()).contains(QStringLiteral("Add your repositories")));
}

TEST_F(AddRepositoriesPageTest, TheAdditionCardOffersOneOpenForOneFolderAndOnePerRowForMany)
{
    const QString home = QDir::homePath();
    // The card is built directly, without a page. The folder is in existing and not in added, so
    // this also covers a repository that was there before: it can still be opened.
    FolderAddition one;
    one.folder = QStringLiteral("~/src/web");
    one.isRepository = true;
    one.existing = {folderAt(home + QStringLiteral("/src/web"))};
    FolderAdditionCard single(app, one);
    single.show();
    // The line shows where the repository lies and not the repository itself, with the home folder
    // shortened: src/web below home gives "~/src".
    const ElidedLabel *parentPath = single.findChild<ElidedLabel *>(QStringLiteral("additionParent"));
    ASSERT_TRUE(parentPath);
    EXPECT_EQ(parentPath->text(), QStringLiteral("~/src"));
    EXPECT_TRUE(chipTexts(&single).isEmpty());
    ASSERT_TRUE(shownButton(&single, QStringLiteral("Open web")));
    // With one folder the button carries the name, so there is neither a row button nor a chip.
    EXPECT_TRUE(shownButtons(&single, QStringLiteral("Open")).isEmpty());
    shownButton(&single, QStringLiteral("Open web"))->click();
    EXPECT_EQ(app.selectionStore().selection(), SidebarItem{SidebarItem::Folder{one.existing.first().url}});

    FolderAddition mixed;
    mixed.folder = QStringLiteral("~/src");
    // Two new folders and a known one give three rows, the added ones first and the existing after
    // them. The chips follow that order, and the rules stand between the rows, so there are two.
    mixed.added = {folderAt(home + QStringLiteral("/src/a")), folderAt(home + QStringLiteral("/src/b"))};
    mixed.existing = {folderAt(home + QStringLiteral("/src/c"))};
    FolderAdditionCard many(app, mixed);
    many.resize(600, 360);
    many.show();
    savePicture(&many, QStringLiteral("folder-addition-mixed"));
    EXPECT_EQ(many.findChildren<QWidget *>(QStringLiteral("additionRow")).size(), 3);
    EXPECT_EQ(many.findChildren<Rule *>().size(), 2);
    EXPECT_EQ(chipTexts(&many), (QStringList{"New", "New", "Already added"}));
    // The folders are listed in rows here, so the single card's line with the parent path is left
    // out.
    EXPECT_FALSE(many.findChild<QWidget *>(QStringLiteral("additionParent")));
    const QList<QAbstractButton *> opens = shownButtons(&many, QStringLiteral("Open"));
    ASSERT_EQ(opens.size(), 3);
    // The three buttons read the same on screen; the accessible name is what tells them apart. The
    // last belongs to c, the folder known before.
    EXPECT_EQ(opens[2]->accessibleName(), QStringLiteral("Open c"));
    // The name is not in the button's text, so a search by text has to come back empty.
    EXPECT_FALSE(shownButton(&many, QStringLiteral("Open a")));
    opens[2]->click();
    EXPECT_EQ(app.selectionStore().selection(), SidebarItem{SidebarItem::Folder{mixed.existing.first().url}});

    QSignalSpy asked(&app.folderStore(), &FolderStore::folderChoiceRequested);
    shownButton(&many, QStringLiteral("Choose Another Folder…"))->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toBool(), false);
}

TEST_F(AddRepositoriesPageTest, TheImportCardListsEveryRepositoryWithItsStep)
{
    using Step = FolderImport::Step;
    // The empty list of rows stands for the search that has not found anything yet: the searching
    // bar shows, and the note and the rows do not.
    FolderImport progress{QStringLiteral("~/code"), QStringLiteral("ws-1"), {}};
    FolderImportCard card(app, progress);
    card.show();
    EXPECT_TRUE(card.findChild<QWidget *>(QStringLiteral("searchingBar"))->isVisibleTo(&card));
    EXPECT_FALSE(card.findChild<QWidget *>(QStringLiteral("importNote"))->isVisibleTo(&card));
    EXPECT_TRUE(card.findChildren<QWidget *>(QStringLiteral("importRow")).isEmpty());
    // No import task yet: Stop changes nothing.
    shownButton(&card, QStringLiteral("Stop"))->click();
    // The store has no task to cancel, and the card must not pretend otherwise by changing its own
    // progress.
    EXPECT_EQ(card.progress(), progress);

    // Only the first element spells out std::pair; it fixes the type of the list, with the name as
    // a plain pointer, so the names after it may differ in length.
    for (const auto &[name, step] : {std::pair{"one", Step::added}, {"two", Step::existing}, {"three", Step::skipped},
                                     {"four", Step::opening}, {"five", Step::waiting}})
        progress.rows.append({folderAt(QStringLiteral("/code/") + QString::fromLatin1(name)), step});
    // Feeding the same card new progress moves it from searching to listing, as happens during a
    // real import.
    card.setProgress(progress);
    card.resize(600, 520);
    const QStringList texts = shownTexts(&card);
    savePicture(&card, QStringLiteral("folder-import-rows"));
    // Three of the five count as checked, the added, the existing and the skipped one, since their
    // outcome is settled. The one being opened and the one waiting do not, and just one counts as
    // added.
    EXPECT_TRUE(texts.contains(QStringLiteral("Adding 5 repositories")));
    EXPECT_TRUE(texts.contains(QStringLiteral("3 of 5 checked")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 added")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Opening with Git…")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Waiting")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Repositories already added stay in the sidebar.")));
    EXPECT_FALSE(card.findChild<QWidget *>(QStringLiteral("searchingBar"))->isVisibleTo(&card));
    // Three chips for five rows: the two unsettled rows show their step as plain text, which was
    // looked for above.
    EXPECT_EQ(chipTexts(&card), (QStringList{"Added", "Already added", "Skipped: Git cannot open it"}));
    EXPECT_EQ(card.findChildren<QWidget *>(QStringLiteral("importRow")).size(), 5);
    EXPECT_EQ(card.findChildren<Rule *>().size(), 4);
    // The bar's progress is drawn, so its accessible description has to give the same count in
    // words.
    EXPECT_EQ(card.findChild<QWidget *>(QStringLiteral("importBar"))->accessibleDescription(), QStringLiteral("3 of 5"));
    // Rows are looked up by the folder's URL. Index 3 is the repository being opened.
    EXPECT_EQ(card.row(progress.rows[3].folder.url), card.findChildren<QWidget *>(QStringLiteral("importRow"))[3]);
}

TEST_F(AddRepositoriesPageTest, AnImportShowsItsCardAloneAndThenItsOutcome)
{
    const QString first = repositoryAt(QStringLiteral("code/api"));
    // One level deeper than the first, so the import has to look below a folder that is not a
    // repository itself.
    const QString second = repositoryAt(QStringLiteral("code/nested/web"));
    // An outcome from before puts the page into its "Add more repositories" mode, so the check
    // that this heading vanishes during the import means something.
    FolderAddition earlier;
    earlier.folder = QStringLiteral("~/elsewhere");
    earlier.isRepository = true;
    earlier.added = {folderAt(first)};
    app.folderStore().setFolderAddition(earlier);
    openPage();

    // Each state of the import, as the page shows it the moment the store changes.
    bool sawImportAlone = false;
    // Looks at the page inside the signal, because the import may be over before the test gets to
    // look. labelTexts is used since running events from within the signal would let the import
    // move on.
    QObject::connect(&app.folderStore(), &FolderStore::runningImportChanged, page.get(), [&] {
        if (!app.folderStore().runningImport())
            return;
        const QStringList texts = labelTexts(page.get());
        // Once true the flag stays true, so one state that shows the import alone is enough,
        // however often the signal comes afterwards.
        sawImportAlone = sawImportAlone
            || (!texts.contains(QStringLiteral("Add more repositories")) && !texts.contains(QStringLiteral("Link a provider"))
                && page->findChild<FolderImportCard *>());
    });
    app.folderStore().startImport(QUrl::fromLocalFile(tree.filePath(QStringLiteral("code"))), false);
    // Waiting just for an addition would end at once, as the earlier one is already there; the new
    // outcome is known by its different id.
    ASSERT_TRUE(eventually([&] { return app.folderStore().folderAddition() && app.folderStore().folderAddition()->id != earlier.id; }));
    EXPECT_TRUE(sawImportAlone);
    EXPECT_FALSE(page->findChild<FolderImportCard *>());

    // The earlier outcome must be replaced and not added to, so the title counts the two
    // repositories found now.
    const QStringList texts = shownTexts(page.get());
    EXPECT_TRUE(texts.contains(QStringLiteral("2 repositories added")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Mirelo found 2 Git repositories in %1. They are in the sidebar, under "
                                              "Repositories.")
                                   .arg(app.folderStore().folderAddition()->folder)));
    EXPECT_EQ(shownButtons(page.get(), QStringLiteral("Open")).size(), 2);
    // The store holds exactly the two imported folders. The folder set through the earlier
    // addition was an outcome to show and did not itself add one.
    EXPECT_EQ(app.folderStore().folders().size(), 2);
    EXPECT_TRUE(app.folderStore().folders().contains(folderAt(first)));
    EXPECT_TRUE(app.folderStore().folders().contains(folderAt(second)));
}

// The import glides the view to the row being opened; its outcome starts at the card's top, whatever glide was
// still under way when it came.
TEST_F(AddRepositoriesPageTest, TheOutcomeOfALongImportShowsFromTheTopOfItsCard)
{
    // Fourteen repositories named r00 to r13, with the number padded to two digits.
    for (int i = 0; i < 14; ++i)
        repositoryAt(QStringLiteral("code/r%1").arg(i, 2, 10, QLatin1Char('0')));
    openPage();
    // The low window makes the page taller than its view, so there is something to scroll.
    page->resize(900, 420);
    app.folderStore().startImport(QUrl::fromLocalFile(tree.filePath(QStringLiteral("code"))), false);
    ASSERT_TRUE(eventually([&] { return app.folderStore().folderAddition().has_value(); }));
    auto *card = page->findChild<FolderAdditionCard *>();
    ASSERT_TRUE(card);
    QScrollArea *scroll = page->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    // A glide runs as an animation that is a child of the scroll bar. Reading the position before
    // none is left could catch a value in mid-movement.
    ASSERT_TRUE(eventually([&] { return bar->findChildren<QPropertyAnimation *>().isEmpty(); }));
    QCoreApplication::processEvents();
    // The card's top in the coordinates of the scrolled content is the wanted position, held
    // within the bar's range. With a top of 300 and a maximum of 250, for instance, the bar can go
    // no further than 250.
    EXPECT_EQ(bar->value(), std::clamp(card->mapTo(scroll->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum()));
    savePicture(page.get(), QStringLiteral("add-repositories-long-import-outcome"));
}

TEST_F(AddRepositoriesPageTest, StopCancelsTheRunningImport)
{
    repositoryAt(QStringLiteral("code/api"));
    repositoryAt(QStringLiteral("code/web"));
    openPage();
    app.folderStore().startImport(QUrl::fromLocalFile(tree.filePath(QStringLiteral("code"))), false);
    // The Stop button belongs to the import card, so the card has to be on the page before the
    // button is looked for.
    ASSERT_TRUE(eventually([&] { return page->findChild<FolderImportCard *>() != nullptr; }));
    QAbstractButton *stop = shownButton(page.get(), QStringLiteral("Stop"));
    ASSERT_TRUE(stop);
    stop->click();
    // The click marks the task as cancelled at once while the store still holds it. The import
    // itself winds up later, in the event loop, so its disappearance has to be waited for.
    ASSERT_TRUE(app.folderStore().importTask());
    EXPECT_TRUE(app.folderStore().importTask()->isCancelled());
    ASSERT_TRUE(eventually([&] { return !app.folderStore().runningImport(); }));
    // The card goes with the running import, so no Stop button is left over for a task that has
    // ended.
    EXPECT_FALSE(page->findChild<FolderImportCard *>());
}
