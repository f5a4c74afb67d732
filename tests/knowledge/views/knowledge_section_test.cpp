// The sidebar's knowledge area: the rows of connections and vaults with their pins, the note of an
// empty area, unpinning the open page, and the upkeep that follows sources that go.
#include "knowledge/views/KnowledgeSection.h"
#include "KnowledgeViewsFixture.h"

#include "shell/SidebarRow.h"
#include "support/FakeConnectionsWorld.h"
#include "support/RunTask.h"
#include "ui/Boxes.h"
#include "ui/SmallControls.h"

#include <QMenu>

namespace v1 = mirelo::v1;

namespace {

// The tests fill the fixture's stores and a fake connections server, then read back what the
// sidebar made of them. Rows are judged by the widgets standing in a section built over the same
// stores, and the event loop runs between a change in a store and the next look at the rows. Pins
// and the selection are read straight from their stores, right after the action. The last test
// needs no section: it drives the upkeep object alone.
class KnowledgeSectionTest : public KnowledgeViewsFixture
{
protected:
    KnowledgeStores stores() { return KnowledgeStores{navigation, account, connections, vaults, pins}; }

    // A vault folder in the home folder, added the way the add page adds it.
    QUrl addVault(const QString &name)
    {
        // The .obsidian folder is what makes this an Obsidian vault; the note gives it something
        // to read.
        const QString path = QDir::home().filePath(name);
        QDir().mkpath(path + QStringLiteral("/.obsidian"));
        QFile note(path + QStringLiteral("/Note.md"));
        EXPECT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("text");
        note.close();
        runTask(vaults.add(QUrl::fromLocalFile(path)));
        // The URL in the form the stores compare by. It can differ from the plain fromLocalFile
        // URL handed to add, for instance by a slash at the end, so tests build sources and
        // expected selections from this one.
        return VaultReader::folderURL(path);
    }

    // Rows that are still children but no longer stand are left out, since findChildren would
    // return them too. The order is that of the object tree, and the tests index into the result
    // by it.
    QList<SidebarRow *> rows(const QWidget &section, const char *name) const
    {
        QList<SidebarRow *> shown;
        for (SidebarRow *row : section.findChildren<SidebarRow *>(QString::fromLatin1(name)))
            if (standing(row))
                shown.append(row);
        return shown;
    }

    static bool hasNote(const QWidget &section)
    {
        for (const SidebarNote *note : section.findChildren<SidebarNote *>())
            if (standing(note))
                return true;
        return false;
    }

    // Emits the signal directly, so no mouse event or real position is needed. The menu must open
    // without blocking, or the lines below would not run until it closed. A failed ASSERT leaves
    // this helper but not the test that called it.
    void unpinFromMenu(SidebarRow *row)
    {
        Q_EMIT row->customContextMenuRequested(QPoint(4, 4));
        QMenu *menu = nullptr;
        for (QMenu *shown : row->window()->findChildren<QMenu *>())
            if (shown->isVisible())
                menu = shown;
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Unpin"));
        menu->actions().first()->trigger();
        // Triggering an action from code does not close its menu. Left open, this one could be
        // taken for the new menu at the next call, which looks for a visible one.
        menu->close();
    }

    // The fixture's server is a base class member, so it is built before the world and destroyed
    // after it.
    FakeConnectionsWorld world{server};
};

} // namespace

TEST_F(KnowledgeSectionTest, SourcesShowTheirStateAndAnEmptyAreaSaysWhatWouldShow)
{
    // Built while the stores are still empty, so everything checked below reaches the section as a
    // change and not as its first content.
    KnowledgeSection section(stores());
    EXPECT_TRUE(hasNote(section));
    EXPECT_EQ(section.findChild<SidebarNote *>()->text(),
              QStringLiteral("No knowledge base yet. Click + to connect one or to add a vault."));

    // Setting the world changes only what the server will answer; the store learns of it at
    // refreshKnowledge.
    world.knowledge = {FakeConnectionsWorld::connection(v1::PROVIDER_NOTION, QStringLiteral("notion-1"),
                                                        v1::CONNECTION_STATE_ACTION_REQUIRED),
                       FakeConnectionsWorld::connection(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-1"))};
    world.knowledge[0].set_account("ada@notion.example");
    runTask(connections.refreshKnowledge());
    const QUrl notes = addVault(QStringLiteral("Notes"));
    const QUrl gone = addVault(QStringLiteral("Gone"));
    // The folder goes from the disk but not from the store. The refresh looks again, and the vault
    // keeps its row, marked as missing, instead of disappearing.
    ASSERT_TRUE(QDir(gone.toLocalFile()).removeRecursively());
    runTask(vaults.refresh());
    QCoreApplication::processEvents();
    EXPECT_FALSE(hasNote(section));

    const QList<SidebarRow *> connectionRows = rows(section, "knowledgeConnectionRow");
    ASSERT_EQ(connectionRows.size(), 2);
    EXPECT_EQ(connectionRows[0]->toolTip(), QStringLiteral("ada@notion.example"));
    // The badge follows the connection's state: the first was made with ACTION_REQUIRED, the
    // second with the default state.
    EXPECT_TRUE(connectionRows[0]->findChild<ActionBadge *>());
    EXPECT_FALSE(connectionRows[1]->findChild<ActionBadge *>());

    const QList<SidebarRow *> vaultRows = rows(section, "knowledgeVaultRow");
    ASSERT_EQ(vaultRows.size(), 2);
    // A present vault shows its path with the home folder shortened to ~; a missing one shows the
    // reason in its place.
    EXPECT_EQ(vaultRows[0]->toolTip(), QStringLiteral("~/Notes"));
    EXPECT_FALSE(vaultRows[0]->findChild<Chip *>());
    EXPECT_EQ(vaultRows[1]->toolTip(), QStringLiteral("This vault was moved or deleted."));
    ASSERT_TRUE(vaultRows[1]->findChild<Chip *>());
    EXPECT_EQ(vaultRows[1]->findChild<Chip *>()->shownText(), QStringLiteral("Missing"));

    // While the add page shows, the vault its last addition appended stands out; the others do not.
    navigation.setSelection(SidebarItem{SidebarItem::AddKnowledge{}});
    // Notes is in the store already, so this addition appends nothing. Fresh is then the last one
    // appended, and its row alone may be highlighted.
    runTask(vaults.add(QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral("Notes")))));
    const QUrl fresh = addVault(QStringLiteral("Fresh"));
    QCoreApplication::processEvents();
    QStringList highlighted;
    for (const SidebarRow *row : rows(section, "knowledgeVaultRow"))
        if (row->highlighted())
            highlighted.append(row->toolTip());
    EXPECT_EQ(highlighted, QStringList{QStringLiteral("~/Fresh")});
    Q_UNUSED(notes);
    Q_UNUSED(fresh);
}

TEST_F(KnowledgeSectionTest, PinsHangUnderTheirSourceAndUnpinningTheOpenPageShowsTheSource)
{
    const QUrl folder = addVault(QStringLiteral("Notes"));
    const KnowledgeSource vault = KnowledgeSource::ofVault(folder);
    const KnowledgeSource other = KnowledgeSource::ofConnection(QStringLiteral("conf-1"));
    world.knowledge = {FakeConnectionsWorld::connection(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-1"))};
    runTask(connections.refreshKnowledge());
    const KnowledgePin open{vault, QStringLiteral("note:Note.md"), QStringLiteral("Note"), {}};
    const KnowledgePin second{vault, QStringLiteral("note:Other.md"), QStringLiteral("Other"), {}};
    // The same page id in another source is another row.
    const KnowledgePin elsewhere{other, QStringLiteral("note:Note.md"), QStringLiteral("Cloud note"), {}};
    // None of the three is pinned yet, so each toggle adds one.
    pins.toggle(open);
    pins.toggle(second);
    pins.toggle(elsewhere);

    KnowledgeSection section(stores());
    section.show();
    // Shown at an anchor, the page's pin still counts as selected; its twin in the other source does not.
    navigation.setSelection(SidebarItem{SidebarItem::KnowledgePage{vault, QStringLiteral("note:Note.md"), QStringLiteral("goals")}});
    QCoreApplication::processEvents();
    QList<SidebarRow *> pinRows = rows(section, "knowledgePinRow");
    ASSERT_EQ(pinRows.size(), 3);
    QStringList titles;
    for (const SidebarRow *row : pinRows)
        titles.append(row->toolTip());
    // Connections come first, then vaults, each with its own pins.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Cloud note"), QStringLiteral("Note"), QStringLiteral("Other")}));
    // Row 0 is the cloud note and row 1 the open note. Both have the page id note:Note.md, so a
    // match by id alone would select both.
    EXPECT_FALSE(pinRows[0]->isSelectedRow());
    EXPECT_TRUE(pinRows[1]->isSelectedRow());

    // Unpinning another page leaves the selection alone.
    unpinFromMenu(pinRows[2]);
    EXPECT_FALSE(pins.isPinned(second));
    EXPECT_TRUE(navigation.selection()->is<SidebarItem::KnowledgePage>());
    QCoreApplication::processEvents();
    // The rows are fetched anew, because the section may have replaced them after the first
    // unpinning. With Other gone, Cloud note is at 0 and Note at 1.
    unpinFromMenu(rows(section, "knowledgePinRow")[1]);
    EXPECT_FALSE(pins.isPinned(open));
    // The page stays readable without its pin, but its row is gone, so the selection moves up to
    // the vault that holds it.
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::KnowledgeVault{folder}}));
    QCoreApplication::processEvents();
    // A source without pins shows no list and no guide line.
    EXPECT_EQ(rows(section, "knowledgePinRow").size(), 1);
    int shownLists = 0;
    for (const QWidget *list : section.findChildren<QWidget *>(QStringLiteral("knowledgePins")))
        shownLists += standing(list) ? 1 : 0;
    // The one list left belongs to the connection with its cloud note; the vault has lost both
    // pins.
    EXPECT_EQ(shownLists, 1);
}

TEST_F(KnowledgeSectionTest, TheUpkeepDropsPinsOfGoneSourcesAndLeavesTheirPages)
{
    const QUrl folder = addVault(QStringLiteral("Notes"));
    const KnowledgeSource vault = KnowledgeSource::ofVault(folder);
    pins.toggle(KnowledgePin{vault, QStringLiteral("note:Note.md"), QStringLiteral("Note"), {}});
    navigation.setSelection(SidebarItem{SidebarItem::KnowledgePage{vault, QStringLiteral("note:Note.md"), std::nullopt}});
    // Built after the pin and the selection exist, so its first look must already accept a source
    // that is present.
    KnowledgePinsUpkeep upkeep(stores());
    // Present: nothing moves.
    EXPECT_EQ(pins.pins().size(), 1);
    EXPECT_TRUE(navigation.selection()->is<SidebarItem::KnowledgePage>());

    vaults.remove(folder);
    // Neither react nor the event loop is called here: removing the vault sets off the upkeep at
    // once, for the pins and the selection alike.
    EXPECT_TRUE(pins.pins().isEmpty());
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::Knowledge{}}));

    // A connection page is judged only once the workspace's list is at hand.
    const SidebarItem cloudPage{SidebarItem::KnowledgeConnection{QStringLiteral("conf-1")}};
    navigation.setSelection(cloudPage);
    // Called by hand, so the check surely runs even if a change of selection sets off none. No
    // list has been read in this test yet, so an unknown conf-1 does not count as gone.
    upkeep.react();
    EXPECT_EQ(navigation.selection(), cloudPage);
    world.knowledge = {FakeConnectionsWorld::connection(v1::PROVIDER_CONFLUENCE, QStringLiteral("conf-1"))};
    runTask(connections.refreshKnowledge());
    EXPECT_EQ(navigation.selection(), cloudPage);
    // The list is now empty but has been read, so the missing conf-1 is taken as gone and the
    // selection falls back to the knowledge page.
    world.knowledge.clear();
    runTask(connections.refreshKnowledge());
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::Knowledge{}}));

    // An item of another area is left alone.
    const SidebarItem other{SidebarItem::Automations{}};
    navigation.setSelection(other);
    upkeep.react();
    EXPECT_EQ(navigation.selection(), other);
}
