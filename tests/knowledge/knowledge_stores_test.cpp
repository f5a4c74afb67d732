// The vault list and the pinned pages: what they keep, what they read back, and whose they are.
#include "account/AccountFixture.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class KnowledgeStoresTest : public AccountFixture
{
protected:
    KnowledgeStoresTest() { signIn(); }

    // Makes missing parents too, so "notes/a/b/home/.obsidian" takes one call. The path returned
    // has no slash at its end.
    QString folder(const QString &relative)
    {
        const QString path = scratch.path() + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

    // Email and workspace are the parts that vary, since pins are kept for the pair of them; the
    // name and the workspace's title stay the same.
    void switchTo(const char *email, const char *workspace)
    {
        account.setState(AccountStore::SignedIn{
            {QStringLiteral("Ada"), QString::fromLatin1(email), QString::fromLatin1(workspace), QStringLiteral("Acme")}});
    }

    ScratchDir scratch;
};

// The title can be set so that a test can build the same page under another name. The address is
// left empty.
KnowledgePin pageOf(const QString &source, const char *page, const char *title = "Title")
{
    return {KnowledgeSource::ofConnection(source), QString::fromLatin1(page), QString::fromLatin1(title), QString()};
}

// Takes the note's path within the vault and adds the "note:" prefix that page IDs carry.
KnowledgePin noteOf(const QUrl &vault, const char *note)
{
    return {KnowledgeSource::ofVault(vault), QStringLiteral("note:") + QString::fromLatin1(note), QStringLiteral("Note"),
            QString()};
}

QStringList pageIDsOf(const QList<KnowledgePin> &pins)
{
    QStringList ids;
    for (const KnowledgePin &pin : pins)
        ids.append(pin.pageID);
    return ids;
}

mirelo::v1::Connection connectionOf(const char *id)
{
    mirelo::v1::Connection connection;
    connection.set_id(id);
    return connection;
}

} // namespace

TEST_F(KnowledgeStoresTest, AddingFindsVaultsOnceKeepsThemAsPathsAndReadsThemBackOneByOne)
{
    // A folder holding .obsidian counts as a vault, however deep it lies: one directly under
    // notes, one three levels down. The notes folder has no such mark and is not added itself.
    folder(QStringLiteral("notes/work/.obsidian"));
    folder(QStringLiteral("notes/a/b/home/.obsidian"));
    VaultStore store(defaults);
    runTask(store.add(QUrl::fromLocalFile(scratch.path() + QStringLiteral("/notes"))));
    ASSERT_TRUE(store.addition());
    ASSERT_EQ(store.addition()->added.size(), 2);
    EXPECT_TRUE(store.addition()->existing.isEmpty());
    EXPECT_FALSE(store.isAdding());
    const QUrl home = store.vaults().first().url;
    EXPECT_TRUE(home.toLocalFile().endsWith(QStringLiteral("/a/b/home/")));

    // The same folder again adds nothing and names what it found.
    runTask(store.add(QUrl::fromLocalFile(scratch.path() + QStringLiteral("/notes/work"))));
    EXPECT_TRUE(store.addition()->added.isEmpty());
    // The vault already in the list is reported as existing, so the list stays at two and the user
    // can still be told what was found.
    EXPECT_EQ(store.addition()->existing.size(), 1);
    EXPECT_EQ(store.vaults().size(), 2);

    // Stored as plain paths; a damaged entry is skipped, never the reason to drop the others.
    QJsonArray stored = defaults.json(QLatin1StringView(VaultStore::storageKey)).toArray();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_FALSE(stored.first().toString().endsWith(QLatin1Char('/')));
    // The number goes between the two paths, so a reader that stopped at the first bad entry would
    // lose the second vault.
    stored.insert(1, 42);
    defaults.setJson(QLatin1StringView(VaultStore::storageKey), stored);
    VaultStore again(defaults);
    ASSERT_EQ(again.vaults().size(), 2);
    // Only the path is stored, so both flags read back as false until a refresh looks at the disk.
    EXPECT_EQ(again.vaults().first(), (KnowledgeVault{home, false, false}));

    // Removing a vault that the shown addition names hides the addition; removing another keeps it.
    const QUrl work = store.vaults().last().url;
    // The addition shown is the second one, which names only the work vault. Removing home
    // therefore leaves it standing, and removing work takes it away.
    store.remove(home);
    EXPECT_EQ(store.vaults().size(), 1);
    EXPECT_TRUE(store.addition());
    store.remove(work);
    EXPECT_TRUE(store.vaults().isEmpty());
    EXPECT_FALSE(store.addition());
}

TEST_F(KnowledgeStoresTest, AFailedAdditionSaysWhyAndASupersededOneSaysNothing)
{
    VaultStore store(defaults);
    runTask(store.add(QUrl::fromLocalFile(scratch.path() + QStringLiteral("/gone"))));
    EXPECT_EQ(store.additionError(), QStringLiteral("This vault was moved or deleted."));
    EXPECT_FALSE(store.addition());

    // While the addition runs, a second one is ignored and the shown outcome is cleared: the vault
    // is still added, but the superseded addition shows nothing when it ends.
    folder(QStringLiteral("v/.obsidian"));
    bool interrupted = false;
    // The signal comes after the vault is in the list but before the addition has ended, which is
    // the moment needed to interfere with it.
    QObject::connect(&store, &VaultStore::vaultsChanged, &store, [&] {
        // Lets the handler act once, so that a further change of the list cannot start the
        // interruption again.
        if (interrupted)
            return;
        interrupted = true;
        // This folder does not exist, so if the second addition were not ignored, its error would
        // be seen at the end of the test.
        runTask(store.add(QUrl::fromLocalFile(scratch.path() + QStringLiteral("/gone"))));
        store.clearAddition();
    });
    runTask(store.add(QUrl::fromLocalFile(scratch.path() + QStringLiteral("/v"))));
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(store.vaults().size(), 1);
    EXPECT_FALSE(store.addition());
    EXPECT_FALSE(store.additionError());
    EXPECT_FALSE(store.isAdding());
}

TEST_F(KnowledgeStoresTest, RefreshFindsFoldersThatWentAndVaultsThatCame)
{
    const QString plain = folder(QStringLiteral("plain"));
    // Opening the file for writing creates it. The folder has no .obsidian, yet it is added when
    // it is chosen directly.
    QFile(plain + QStringLiteral("/a.md")).open(QIODevice::WriteOnly);
    const QString replaced = folder(QStringLiteral("replaced/.obsidian"));
    VaultStore store(defaults);
    runTask(store.add(QUrl::fromLocalFile(plain)));
    runTask(store.add(QUrl::fromLocalFile(scratch.path() + QStringLiteral("/replaced"))));
    ASSERT_EQ(store.vaults().size(), 2);

    // From here the disk differs from what the store has read: one folder gains its .obsidian, and
    // the other gives way to a file of the same name. That path still exists, so a plain check for
    // existence would wrongly find the vault present.
    QDir(plain).mkdir(QStringLiteral(".obsidian"));
    QDir(scratch.path() + QStringLiteral("/replaced")).removeRecursively();
    QFile(scratch.path() + QStringLiteral("/replaced")).open(QIODevice::WriteOnly);
    runTask(store.refresh());
    // Refresh keeps the order in which the vaults stood: plain first, replaced second.
    EXPECT_TRUE(store.vaults()[0].isObsidian);
    EXPECT_FALSE(store.vaults()[0].isMissing);
    EXPECT_TRUE(store.vaults()[1].isMissing);
    EXPECT_FALSE(store.vaults()[1].isObsidian);
}

TEST_F(KnowledgeStoresTest, PinsBelongToTheirAccountAndWorkspaceAndSurviveARestart)
{
    KnowledgePinsStore pins(account, defaults);
    pins.toggle(pageOf(QStringLiteral("conf-1"), "p1"));
    pins.toggle(pageOf(QStringLiteral("conf-1"), "p2"));
    // Identity ignores title and address: toggling a renamed copy unpins the page.
    pins.toggle(pageOf(QStringLiteral("conf-1"), "p1", "Renamed"));
    // p1 and p2 were pinned, then p1 was toggled again under another title, which leaves p2 alone.
    EXPECT_EQ(pageIDsOf(pins.pins()), QStringList{QStringLiteral("p2")});

    switchTo("ada@example.com", "ws-2");
    EXPECT_TRUE(pins.pins().isEmpty());
    pins.toggle(pageOf(QStringLiteral("conf-1"), "p3"));
    // The workspace ID is the one that holds p2, but the email is another, so neither of the two
    // is enough to name the owner.
    switchTo("grace@example.com", "ws-1");
    EXPECT_TRUE(pins.pins().isEmpty());

    // This store is made while Grace is signed in, and the account changes afterwards. It must
    // read the pins of all owners and choose among them by the current account, not by the one it
    // started with.
    KnowledgePinsStore again(account, defaults);
    switchTo("ada@example.com", "ws-1");
    EXPECT_EQ(pageIDsOf(again.pins()), QStringList{QStringLiteral("p2")});

    // Update refreshes a pinned page in place and never pins one.
    again.update(pageOf(QStringLiteral("conf-1"), "p2", "Fresh"));
    // p9 was not pinned, so the update has nothing to refresh and the count stays at one.
    again.update(pageOf(QStringLiteral("conf-1"), "p9"));
    EXPECT_EQ(again.pins().first().title, QStringLiteral("Fresh"));
    EXPECT_EQ(again.pins().size(), 1);

    account.setState(AccountStore::SignedOut{});
    // With nobody signed in there is no owner to pin for: the toggle has no effect, and even p2,
    // which is still stored for Ada, does not count as pinned.
    again.toggle(pageOf(QStringLiteral("conf-1"), "p4"));
    EXPECT_TRUE(again.pins().isEmpty());
    EXPECT_FALSE(again.isPinned(pageOf(QStringLiteral("conf-1"), "p2")));
}

TEST_F(KnowledgeStoresTest, StoredPinsAreReadOwnerByOwnerAndPinByPin)
{
    // The space in the path shows that the vault is stored as an encoded URL, with %20.
    const QUrl vault = QUrl::fromLocalFile(QStringLiteral("/home/ada/Notes with space/"));
    KnowledgePinsStore pins(account, defaults);
    pins.toggle(noteOf(vault, "Plan.md"));
    pins.toggle(pageOf(QStringLiteral("notion-1"), "page"));
    const QJsonArray stored = QJsonDocument::fromJson(defaults.value(QLatin1StringView(KnowledgePinsStore::storageKey)).toByteArray()).array();
    // Owners and their pins alternate in one flat array, so a single owner takes two places: the
    // owner at 0, the pins at 1.
    ASSERT_EQ(stored.size(), 2);
    const QJsonObject first = stored.at(1).toArray().at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("source")).toObject().value(QStringLiteral("vault")).toObject().value(QStringLiteral("_0")),
              QStringLiteral("file:///home/ada/Notes%20with%20space/"));

    QJsonArray damaged = stored;
    QJsonArray ownPins = damaged.at(1).toArray();
    QJsonObject bad = ownPins.at(0).toObject();
    // The address is empty in these pins, but its key must be there: a pin without it is skipped.
    bad.remove(QStringLiteral("originalURL"));
    ownPins.prepend(bad);
    // The list has moved by one, so index 1 is the intact vault pin. The copy gets two kinds of
    // source at once and cannot be read as either. The list is now bad, note, page, both, and only
    // the middle two should survive.
    QJsonObject both = ownPins.at(1).toObject();
    both.insert(QStringLiteral("source"), QJsonObject{{QStringLiteral("connection"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("x")}}},
                                                      {QStringLiteral("vault"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("file:///x/")}}}});
    ownPins.append(both);
    damaged.replace(1, ownPins);
    // A second pair whose owner cannot be read, as its email is a number. It is passed over
    // without harm to the pair before it.
    damaged.append(QJsonObject{{QStringLiteral("email"), 7}});
    damaged.append(QJsonArray{});
    defaults.setValue(QLatin1StringView(KnowledgePinsStore::storageKey), QJsonDocument(damaged).toJson(QJsonDocument::Compact));
    KnowledgePinsStore again(account, defaults);
    EXPECT_EQ(again.pins(), pins.pins());

    // One more element makes five, so the last owner has no pins beside it. An odd count means
    // that the pairing itself cannot be relied on, and nothing is read at all.
    damaged.append(QJsonObject{});
    defaults.setValue(QLatin1StringView(KnowledgePinsStore::storageKey), QJsonDocument(damaged).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(KnowledgePinsStore(account, defaults).pins().isEmpty());
}

TEST_F(KnowledgeStoresTest, PruneDropsPinsOfSourcesThatWentAndRemovingAVaultClearsItForEveryOwner)
{
    const QUrl notes = QUrl::fromLocalFile(QStringLiteral("/notes/"));
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/other/"));
    KnowledgePinsStore pins(account, defaults);
    pins.toggle(noteOf(notes, "a.md"));
    pins.toggle(noteOf(other, "b.md"));
    pins.toggle(pageOf(QStringLiteral("kept"), "k"));
    pins.toggle(pageOf(QStringLiteral("gone"), "g"));

    const std::vector<mirelo::v1::Connection> connections{connectionOf("kept")};
    const QList<KnowledgeVault> vaults{{notes, true, false}, {other, false, false}};
    // Neither call may judge the connections: the first does not know which workspace they belong
    // to, and the second has them for a workspace that is not open. The empty list must not be
    // taken to mean that all connections are gone.
    pins.prune({}, std::nullopt, vaults);
    pins.prune({}, QStringLiteral("ws-other"), vaults);
    EXPECT_EQ(pins.pins().size(), 4);
    // Now the workspace matches, so the pin of the connection that is not in the list goes. Both
    // vaults are listed and keep theirs.
    pins.prune(connections, QStringLiteral("ws-1"), vaults);
    EXPECT_EQ(pageIDsOf(pins.pins()), (QStringList{QStringLiteral("note:a.md"), QStringLiteral("note:b.md"), QStringLiteral("k")}));
    // Vaults belong to no workspace, so their list counts even when the workspace is unknown: b.md
    // goes with its vault, while k stays.
    pins.prune(connections, std::nullopt, {{notes, true, false}});
    EXPECT_EQ(pageIDsOf(pins.pins()), (QStringList{QStringLiteral("note:a.md"), QStringLiteral("k")}));

    switchTo("ada@example.com", "ws-2");
    pins.toggle(noteOf(notes, "c.md"));
    // Called while ws-2 is open, yet a.md in ws-1 has to go as well, since the vault is gone for
    // both. Only the connection's pin is left there.
    pins.removePins(notes);
    EXPECT_TRUE(pins.pins().isEmpty());
    switchTo("ada@example.com", "ws-1");
    EXPECT_EQ(pageIDsOf(pins.pins()), QStringList{QStringLiteral("k")});
}
