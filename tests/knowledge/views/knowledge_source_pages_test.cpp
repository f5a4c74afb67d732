// The pages around the sources: a source's page in each of its cases, the settings page with its
// lists, the vault card with its removal, and the add page with the outcome of a folder search.
#include "knowledge/views/AddKnowledgeView.h"
#include "knowledge/views/KnowledgeBrowseView.h"
#include "knowledge/views/KnowledgePageView.h"
#include "knowledge/views/KnowledgeSettingsView.h"
#include "knowledge/views/KnowledgeSourceView.h"
#include "knowledge/views/KnowledgeVaultCard.h"
#include "KnowledgeViewsFixture.h"

#include "api/RemoteMethods.h"
#include "navigation/PageRouter.h"
#include "support/FakeConnectionsWorld.h"
#include "support/FakeXdgOpen.h"
#include "support/Pictures.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/PageStates.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Each test builds one of the knowledge views over the fixture's stores, acts on the view or on a
// store, and checks what then stands on the page and what the stores hold. Vaults are real folders
// in the home folder, while connections come from a fake server that is asked when a view is shown
// or a test refreshes the store. Results that arrive later are awaited with eventually; changes
// that must show at once are checked without waiting. Desktop programs and the folder choice are
// replaced, except in the last test, which works Qt's own dialog.
class KnowledgeSourcePagesTest : public KnowledgeViewsFixture
{
protected:
    KnowledgeStores stores() { return KnowledgeStores{navigation, account, connections, vaults, pins}; }

    // With obsidian false the folder holds just a Markdown note, which the store accepts as a
    // vault too.
    QUrl addVault(const QString &name, bool obsidian = true)
    {
        const QString path = QDir::home().filePath(name);
        QDir().mkpath(path);
        if (obsidian)
            QDir().mkpath(path + QStringLiteral("/.obsidian"));
        QFile note(path + QStringLiteral("/Note.md"));
        EXPECT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("text");
        note.close();
        runTask(vaults.add(QUrl::fromLocalFile(path)));
        return VaultReader::folderURL(path);
    }

    // Labels that no longer stand are skipped, so a text of the content shown before cannot
    // satisfy a check.
    static QStringList texts(const QWidget *widget)
    {
        QStringList shown;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            if (standing(label))
                shown.append(label->text());
        return shown;
    }

    // Chooses nothing: the tests add folders through the store, as a chosen folder would.
    static FolderChooser noChooser()
    {
        // The callback is dropped, so a click on an add button would never bring back a URL.
        return [](QWidget *, std::function<void(QUrl)>) {};
    }

    FakeConnectionsWorld world{server};
};

} // namespace

TEST_F(KnowledgeSourcePagesTest, AVaultSourceBrowsesReadsOrSaysWhereItWent)
{
    const QUrl folder = addVault(QStringLiteral("Notes"));
    const KnowledgeSource source = KnowledgeSource::ofVault(folder);
    // The page id picks the reader's content: without one the vault's list is shown, with one the
    // page itself. Both count as Shown::reader.
    KnowledgeSourceView browse(stores(), source, std::nullopt);
    EXPECT_EQ(browse.shown(), KnowledgeSourceView::Shown::reader);
    EXPECT_TRUE(qobject_cast<KnowledgeBrowseView *>(browse.content()));
    KnowledgeSourceView read(stores(), source, QStringLiteral("note:Note.md"));
    EXPECT_TRUE(qobject_cast<KnowledgePageView *>(read.content()));

    // The folder went: the page's check finds it missing and says so, with its card.
    ASSERT_TRUE(QDir(folder.toLocalFile()).removeRecursively());
    // Showing the page starts the check of the folder, and its answer comes later, hence the wait.
    // The store still lists the vault, so the case is vaultMissing and not vaultGone.
    browse.show();
    ASSERT_TRUE(eventually([&] { return browse.shown() == KnowledgeSourceView::Shown::vaultMissing; }));
    EXPECT_TRUE(browse.content()->findChild<KnowledgeVaultCard *>());
    EXPECT_TRUE(texts(browse.content()).contains(QStringLiteral("This vault was moved or deleted")));

    // It came back: showing the page again finds it.
    browse.hide();
    // The folder comes back empty, without .obsidian or the note. Its being there is enough for
    // the page to return to the reader.
    ASSERT_TRUE(QDir().mkpath(folder.toLocalFile()));
    browse.show();
    ASSERT_TRUE(eventually([&] { return browse.shown() == KnowledgeSourceView::Shown::reader; }));

    // Taken out of the store, the vault is gone rather than missing. The page follows at once,
    // without a wait.
    vaults.remove(folder);
    EXPECT_EQ(browse.shown(), KnowledgeSourceView::Shown::vaultGone);
    EXPECT_TRUE(texts(browse.content()).contains(QStringLiteral("This vault is no longer added")));
}

// A note opened by keyboard from the vault's list takes the keys that opened it, as the window
// shows it: the focus goes to the note's page, not on to the control after the list, and the
// arrows scroll the note.
TEST_F(KnowledgeSourcePagesTest, ANoteOpenedByKeyboardFromTheListTakesTheFocus)
{
    const QUrl folder = addVault(QStringLiteral("Notes"));
    // The folder URL ends in a slash, so the file name is appended without one. Opening for
    // writing replaces the short note from addVault.
    QFile note(folder.toLocalFile() + QStringLiteral("Note.md"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    // Eighty paragraphs make the note taller than the window. Without something to scroll, the
    // arrow key at the end would prove nothing.
    note.write(QByteArray("A paragraph of the note, long enough to take a line or two of the page.\n\n").repeated(80));
    note.close();
    const KnowledgeSource source = KnowledgeSource::ofVault(folder);
    // Declared after the source, which the host's factory captures by reference, so the window and
    // the pages in it are destroyed first.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // Another control that can take the focus, placed before the host, so that focus could stray
    // when the list's page goes.
    auto *toolbar = new QPushButton(QStringLiteral("Toolbar"));
    auto *host = new PageHost([&](const PageRoute &route) { return new KnowledgeSourceView(stores(), source, route.pageID); });
    column->addWidget(toolbar);
    column->addWidget(host, 1);
    // Plays the window's part: here nothing ties the host to the navigation, so each new selection
    // reaches it through this call.
    const auto follow = [&] {
        RouteFacts facts;
        facts.selection = navigation.selection();
        host->show(routePage(facts));
    };
    navigation.setSelection(SidebarItem{SidebarItem::KnowledgeVault{folder}});
    follow();
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    // A widget gets the application's keyboard focus only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));

    QAbstractButton *row = nullptr;
    // The condition also stores the row, so once the wait succeeds the pointer is set.
    ASSERT_TRUE(eventually([&] { return (row = host->page()->findChild<QAbstractButton *>(QStringLiteral("entryButton"))); }));
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    // The key changes the selection and nothing more; the list's page stays until follow puts the
    // note's page in its place. The row must not be used after that.
    ASSERT_EQ(navigation.selection(), (SidebarItem{SidebarItem::KnowledgePage{source, QStringLiteral("note:Note.md"), std::nullopt}}));
    follow();
    auto *reader = qobject_cast<KnowledgePageView *>(qobject_cast<KnowledgeSourceView *>(host->page())->content());
    ASSERT_TRUE(reader);
    // This is the focus within the window, which holds even while the window is inactive. The
    // application's own focus is checked below, once the window is active again.
    EXPECT_EQ(window.focusWidget(), reader->scrollArea());
    QScrollBar *bar = reader->scrollArea()->verticalScrollBar();
    // The scroll range is 0 until the note has been read and laid out, and a Down key sent before
    // that would move nothing.
    ASSERT_TRUE(eventually([&] { return bar->maximum() > 0; }));
    // The page that went was a window of its own for a moment, which the offscreen screen takes for a
    // change of the active window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));
    ASSERT_EQ(QApplication::focusWidget(), reader->scrollArea());
    QTest::keyClick(reader->scrollArea(), Qt::Key_Down);
    EXPECT_GT(bar->value(), 0);
}

TEST_F(KnowledgeSourcePagesTest, AConnectionSourceWaitsForItsListAndAsksForWhatIsMissing)
{
    // Without the right to manage, a workspace connection that needs reconnecting must point to
    // those who have it.
    world.canManage = false;
    // One connection for each case: notion-1 is connected but not linked to the user's account,
    // conf-1 needs action, and conf-2 has the default state and is usable. The ids gone and conf-9
    // are in no list.
    world.knowledge = {FakeConnectionsWorld::connection(v1::PROVIDER_NOTION, QStringLiteral("notion-1"), v1::CONNECTION_STATE_CONNECTED,
                                                        v1::LINK_STATE_NOT_LINKED),
                       FakeConnectionsWorld::connection(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-1"),
                                                        v1::CONNECTION_STATE_ACTION_REQUIRED),
                       FakeConnectionsWorld::connection(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-2"))};
    const auto sourceOf = [](const char *id) { return KnowledgeSource::ofConnection(QString::fromLatin1(id)); };
    KnowledgeSourceView gone(stores(), sourceOf("gone"), std::nullopt);
    // Before the list is read: an indicator, and the page asks for the list once shown.
    EXPECT_EQ(gone.shown(), KnowledgeSourceView::Shown::loading);
    // Showing this page makes the store read the list. The views built further down find it read
    // and have their case from the start, without being shown.
    gone.show();
    ASSERT_TRUE(eventually([&] { return gone.shown() == KnowledgeSourceView::Shown::connectionGone; }));
    EXPECT_TRUE(texts(gone.content()).contains(QStringLiteral("This connection no longer exists")));

    KnowledgeSourceView link(stores(), sourceOf("notion-1"), std::nullopt);
    EXPECT_EQ(link.shown(), KnowledgeSourceView::Shown::reconnect);
    EXPECT_EQ(link.content()->findChild<QLabel *>(QStringLiteral("reconnectHeadline"))->text(),
              QStringLiteral("Link your Notion account"));
    // Linking is done with one's own account, so no notice about managers appears although
    // canManage is false.
    EXPECT_FALSE(link.content()->findChild<KnowledgeManagersNotice *>());

    KnowledgeSourceView reconnect(stores(), sourceOf("conf-1"), std::nullopt);
    // Just the end is compared, which leaves the start of the headline open.
    EXPECT_TRUE(reconnect.content()->findChild<QLabel *>(QStringLiteral("reconnectHeadline"))->text().endsWith(
        QStringLiteral(" needs to be reconnected")));
    // Only the owner and administrators can reconnect a workspace's connection.
    EXPECT_TRUE(reconnect.content()->findChild<KnowledgeManagersNotice *>());
    // The heading has a title even while the page shows the reconnect case.
    ASSERT_TRUE(reconnect.pageHeading()->title());

    KnowledgeSourceView usable(stores(), sourceOf("conf-2"), std::nullopt);
    EXPECT_TRUE(qobject_cast<KnowledgeBrowseView *>(usable.content()));

    // The failure is set before the refresh, so the last reading of the list is a failed one. An
    // id that is not known then counts as loadFailed and not as connectionGone, since a failed
    // reading does not tell whether the connection exists.
    server.fail(Rpc::KnowledgeService::ListKnowledgeConnections, {"unavailable", "The server is busy.", {}, 503});
    runTask(connections.refreshKnowledge());
    KnowledgeSourceView failed(stores(), sourceOf("conf-9"), std::nullopt);
    EXPECT_EQ(failed.shown(), KnowledgeSourceView::Shown::loadFailed);
    EXPECT_TRUE(texts(failed.content()).contains(QStringLiteral("Mirelo could not load this knowledge base")));
}

TEST_F(KnowledgeSourcePagesTest, TheSettingsPageListsTheSourcesAndLeadsToTheAddPage)
{
    world.knowledge = {FakeConnectionsWorld::connection(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-1"))};
    addVault(QStringLiteral("Team vault"));
    // The second vault has no .obsidian folder, so both kinds have to appear among the vault
    // cards.
    addVault(QStringLiteral("Plain notes"), false);
    KnowledgeSettingsView page(stores());
    page.resize(900, 1400);
    // The subtitle is the workspace's name while signed in; after signing out, further down, it is
    // empty.
    EXPECT_EQ(page.pageHeading()->title(), (PageTitle{QStringLiteral("Knowledge Base"), QStringLiteral("Acme")}));
    page.show();
    // Vaults are in the store already, but the connections are read once the page is shown, so
    // their card is awaited.
    ASSERT_TRUE(eventually([&] { return page.sourcesList()->connectionCards().size() == 1; }));
    ASSERT_EQ(page.sourcesList()->vaultCards().size(), 2);
    // findChild finds hidden widgets as well, so this holds only if no error message exists on the
    // page at all.
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("errorMessage")));
    QCoreApplication::processEvents();
    savePicture(&page, QStringLiteral("knowledge-settings"));
    page.findChild<QAbstractButton *>(QStringLiteral("addKnowledge"))->click();
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::AddKnowledge{}}));

    // Signed out: the workspace note in place of the cloud list; the vaults stay.
    account.setState(AccountStore::SignedOut{});
    // The page takes up the new account state through the event loop before its lists are counted
    // again.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.pageHeading()->title()->subtitle, QString());
    EXPECT_TRUE(page.sourcesList()->connectionCards().isEmpty());
    EXPECT_EQ(page.sourcesList()->vaultCards().size(), 2);
}

TEST_F(KnowledgeSourcePagesTest, AVaultCardOpensObsidianAndRemovesTheVaultWithItsPins)
{
    // The name holds a space and a plus sign on purpose. In the address they must become %20 and
    // %2B, because a bare plus in a query may be read as a space. The slashes stay as they are,
    // and the one at the end of the folder URL is left out of the path.
    const QUrl folder = addVault(QStringLiteral("My notes+"), false);
    EXPECT_EQ(KnowledgeVaultCard::obsidianAddress(folder).toString(QUrl::FullyEncoded),
              QStringLiteral("obsidian://open?path=") + QDir::homePath() + QStringLiteral("/My%20notes%2B"));
    const QUrl kept = addVault(QStringLiteral("Kept"));
    const KnowledgePin pin{KnowledgeSource::ofVault(folder), QStringLiteral("note:Note.md"), QStringLiteral("Note"), {}};
    // Both pins carry the same page id in different vaults, so a removal that matched by id alone
    // would take this one too.
    const KnowledgePin other{KnowledgeSource::ofVault(kept), QStringLiteral("note:Note.md"), QStringLiteral("Kept note"), {}};
    pins.toggle(pin);
    pins.toggle(other);

    // The vaults keep the order of addition, so the first is My notes+.
    KnowledgeVaultCard card(stores(), vaults.vaults().first());
    card.show();
    EXPECT_EQ(card.findChild<Chip *>(QStringLiteral("vaultState"))->shownText(), QStringLiteral("Available"));
    // This vault has no .obsidian folder. The card carries a note box, and its Obsidian button
    // works all the same.
    EXPECT_TRUE(card.findChild<NoteBox *>());
    EXPECT_TRUE(card.obsidianButton()->isEnabled());
    EXPECT_EQ(card.showButton()->text(), QStringLiteral("Show in File Manager"));
    // xdg-open takes the vault's address; when it finds no program for it, a sentence says so over the
    // window, and only then.
    const QString address = KnowledgeVaultCard::obsidianAddress(folder).toString(QUrl::FullyEncoded);
    {
        FakeXdgOpen desktop(0);
        card.obsidianButton()->click();
        ASSERT_TRUE(eventually([&] { return !desktop.opened().isEmpty(); }));
        EXPECT_EQ(desktop.opened(), QStringList{address});
    }
    {
        FakeXdgOpen desktop(3);
        card.obsidianButton()->click();
        // The list holds exactly one sentence, so the first click, which succeeded, has left no
        // failure on show.
        EXPECT_EQ(shownFailures(card), QStringList{QStringLiteral("Mirelo could not open Obsidian. Check that it is installed.")});
        EXPECT_EQ(desktop.opened(), QStringList{address});
    }

    // Cancelling leaves everything; confirming removes the vault and only its pins.
    card.removeButton()->click();
    ASSERT_TRUE(card.openSheet());
    card.openSheet()->cancelButton()->click();
    EXPECT_EQ(vaults.vaults().size(), 2);
    card.removeButton()->click();
    ASSERT_TRUE(card.openSheet());
    card.openSheet()->confirmButton()->click();
    // The removal finishes some time after the click on the sheet, so the test waits for the
    // store.
    ASSERT_TRUE(eventually([&] { return vaults.vaults().size() == 1; }));
    EXPECT_EQ(vaults.vaults().first().url, kept);
    EXPECT_EQ(pins.pins(), QList<KnowledgePin>{other});
    // The vault leaves the store, while its files stay on the disk.
    EXPECT_TRUE(QFileInfo::exists(folder.toLocalFile() + QStringLiteral("/Note.md")));

    // The card goes by the vault value it is given and not by the disk: the folder still exists,
    // as the check above shows, yet the card says Missing.
    KnowledgeVaultCard missing(stores(), KnowledgeVault{folder, false, true});
    EXPECT_EQ(missing.findChild<Chip *>(QStringLiteral("vaultState"))->shownText(), QStringLiteral("Missing"));
    EXPECT_FALSE(missing.showButton()->isEnabled());
    EXPECT_FALSE(missing.obsidianButton()->isEnabled());
    // A missing vault can be neither shown nor opened, but its entry must still be removable.
    EXPECT_TRUE(missing.removeButton()->isEnabled());
}

TEST_F(KnowledgeSourcePagesTest, TheAddPageShowsTheOutcomeOfAFolderSearchAndWhatCanBeAdded)
{
    // The server offers Notion and not Confluence, which gives one provider for each answer of
    // availability.
    world.knowledgeAvailable = {v1::PROVIDER_NOTION};
    AddKnowledgeView page(stores(), noChooser());
    page.resize(900, 1200);
    EXPECT_EQ(page.pageHeading()->title()->title, QStringLiteral("Add a knowledge base"));
    page.show();
    KnowledgeAddCards *cards = page.findChild<KnowledgeAddCards *>();
    // What the server offers is known only after the page has made the store ask, so availability
    // is checked once the store names the workspace it has read.
    ASSERT_TRUE(eventually([&] { return connections.knowledgeWorkspaceID().has_value(); }));
    EXPECT_EQ(KnowledgeAddCards::availability(stores(), v1::PROVIDER_CONFLUENCE), QStringLiteral("Unavailable on this Mirelo server."));
    // An empty answer means the provider can be added; otherwise the answer is the sentence that
    // tells why not.
    EXPECT_EQ(KnowledgeAddCards::availability(stores(), v1::PROVIDER_NOTION), QString());
    QCoreApplication::processEvents();
    // Looked up again after the event loop has run, since the cards found earlier may have been
    // replaced by then.
    cards = page.findChild<KnowledgeAddCards *>();
    ASSERT_TRUE(cards);

    // Three vaults below one folder, found afresh, then all found again.
    const QString parent = QDir::home().filePath(QStringLiteral("Vaults"));
    for (const char *name : {"a", "b", "c"})
        QDir().mkpath(parent + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/.obsidian"));
    // The parent is no vault itself. The search goes into it and adds a, b and c from one call,
    // hence a headline with a count of 3.
    runTask(vaults.add(QUrl::fromLocalFile(parent)));
    QCoreApplication::processEvents();
    const QWidget *result = page.findChild<QWidget *>(QStringLiteral("vaultResult"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->findChild<QLabel *>(QStringLiteral("resultLabel"))->text(), QStringLiteral("ADDED TO MIRELO"));
    EXPECT_EQ(result->findChild<QLabel *>(QStringLiteral("resultHeadline"))->text(), QStringLiteral("3 vaults added"));
    QCoreApplication::processEvents();
    savePicture(&page, QStringLiteral("knowledge-add"));
    // The same search finds the same three, and none is new. The result must say so instead of
    // reporting three additions again.
    runTask(vaults.add(QUrl::fromLocalFile(parent)));
    QCoreApplication::processEvents();
    result = nullptr;
    // The first result may still be a child of the page although it no longer stands, so findChild
    // could return the old one.
    for (const QWidget *shown : page.findChildren<QWidget *>(QStringLiteral("vaultResult")))
        if (standing(shown))
            result = shown;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->findChild<QLabel *>(QStringLiteral("resultLabel"))->text(), QStringLiteral("ALREADY IN MIRELO"));
    EXPECT_EQ(result->findChild<QLabel *>(QStringLiteral("resultHeadline"))->text(), QStringLiteral("All 3 vaults are already added"));
    QStringList chips;
    for (const Chip *chip : result->findChildren<Chip *>(QStringLiteral("vaultChip")))
        chips.append(chip->shownText());
    // One chip for each vault found, three in all, and none marked as added.
    EXPECT_EQ(chips, QStringList(3, QStringLiteral("Already added")));

    // A folder without notes says why nothing was added.
    QDir().mkpath(QDir::home().filePath(QStringLiteral("Empty")));
    // This folder has neither .obsidian nor a Markdown file, so nothing in it counts as a vault.
    runTask(vaults.add(QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral("Empty")))));
    QCoreApplication::processEvents();
    QLabel *error = nullptr;
    for (QLabel *shown : page.findChildren<QLabel *>(QStringLiteral("additionError")))
        if (standing(shown))
            error = shown;
    ASSERT_TRUE(error);
    // The start of the text is compared, which leaves room for more after the sentence.
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("This folder holds no Obsidian vault or Markdown files.")));

    // Signed out, no cloud provider can be added; vaults still can.
    account.setState(AccountStore::SignedOut{});
    // Notion was available a moment ago, so the answer now comes from the account's state.
    // availability reads the stores directly, and the page needs no time to follow.
    EXPECT_EQ(KnowledgeAddCards::availability(stores(), v1::PROVIDER_NOTION), QStringLiteral("Choose a workspace first."));
}

// Qt's own folder dialog, as on a desktop without a portal: a path typed into its "Directory:" field
// and Return add the vault, and then a second time from the outcome's own button.
TEST_F(KnowledgeSourcePagesTest, QtsOwnFolderDialogAddsTheVaultTypedIntoIt)
{
    const QString first = QDir::home().filePath(QStringLiteral("Typed"));
    const QString second = QDir::home().filePath(QStringLiteral("Second"));
    // These folders hold no note; .obsidian alone makes them vaults.
    for (const QString &folder : {first, second})
        QDir().mkpath(folder + QStringLiteral("/.obsidian"));
    // No chooser is passed, so the page uses its default, which opens a QFileDialog as its child.
    AddKnowledgeView page(stores());
    page.resize(900, 1200);
    page.show();
    // A dialog from the round before may still be a child of the page after it has closed, so only
    // a visible one counts.
    const auto dialog = [&page]() -> QFileDialog * {
        for (QFileDialog *shown : page.findChildren<QFileDialog *>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    };
    // Several buttons can share the object name addVault, so the one wanted is told by its text.
    const auto buttonNamed = [&page](const QString &title) -> QAbstractButton * {
        for (QAbstractButton *button : page.findChildren<QAbstractButton *>(QStringLiteral("addVault")))
            if (standing(button) && button->text() == title)
                return button;
        return nullptr;
    };
    const struct {
        // The order matters: the second button belongs to the outcome of an addition, so it
        // appears after the first round.
        QString button;
        QString folder;
    } choices[] = {{QStringLiteral("Add Vault…"), first}, {QStringLiteral("Choose Another Folder…"), second}};
    for (const auto &choice : choices) {
        SCOPED_TRACE(choice.button.toStdString());
        QAbstractButton *add = nullptr;
        // The button may be missing or disabled while an addition is still under way, so the wait
        // covers both and keeps the pointer.
        ASSERT_TRUE(eventually([&] { return (add = buttonNamed(choice.button)) && add->isEnabled(); }));
        add->click();
        ASSERT_TRUE(eventually([&] { return dialog() != nullptr; }));
        QFileDialog *shown = dialog();
        // This is the object name of the text field inside Qt's own dialog. A native dialog has no
        // such child, and the message then tells the reason for the failure.
        auto *name = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr) << "not Qt's own dialog";
        // Pasted whole: typed key by key, the completer would quote the folders it passes through.
        name->setText(choice.folder);
        // The dialog takes the path once its model has looked at the folder.
        QPushButton *accept = nullptr;
        // The dialog's button reads Add Vault without the dots of the page's own button, and it is
        // searched for inside the dialog only.
        for (QPushButton *button : shown->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Add Vault"))
                accept = button;
        ASSERT_NE(accept, nullptr);
        ASSERT_TRUE(eventually([&] { return accept->isEnabled(); }));
        QTest::keyClick(name, Qt::Key_Return);
        // The store keeps the folder in this form, so the typed path is converted before it is
        // compared.
        const QUrl url = VaultReader::folderURL(choice.folder);
        ASSERT_TRUE(eventually([&] {
            return std::ranges::any_of(vaults.vaults(), [&url](const KnowledgeVault &vault) { return vault.url == url; });
        }));
        // The dialog has to be closed before the next round, or dialog() could find this one in
        // place of the new one.
        EXPECT_EQ(dialog(), nullptr);
    }
}
