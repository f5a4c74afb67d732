// Browsing one knowledge source: which server call lists a level or searches, how a vault folder
// becomes rows, paging by cursor, and which answers and failures a store keeps.
#include "account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "knowledge/KnowledgeBrowserStore.h"
#include "knowledge/KnowledgePageStore.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstdio>

#include <sys/stat.h>

namespace v1 = mirelo::v1;

namespace {

// The title is made from the id, so a row can be told by its id alone: entry("a") has the title
// "Title a".
v1::KnowledgeEntry entry(const std::string &id, bool isPage = true)
{
    v1::KnowledgeEntry made;
    made.set_id(id);
    made.set_title("Title " + id);
    made.set_is_page(isPage);
    return made;
}

// Works for any response that has entries and a next page token, which the list and search answers
// here share. Repeated ids go in as given, since the paging test sends "a" twice in one page. An
// empty next token marks the last page.
template<class Response>
Response pageOf(std::initializer_list<std::string> ids, const std::string &next = {})
{
    Response response;
    for (const std::string &id : ids)
        *response.add_entries() = entry(id);
    response.set_next_page_token(next);
    return response;
}

// Order and repeats are kept, so comparing the result with a list checks the sorting and the
// dropping of duplicates as well as which rows are there.
QStringList rowIDs(const std::vector<v1::KnowledgeEntry> &entries)
{
    QStringList ids;
    for (const v1::KnowledgeEntry &row : entries)
        ids.append(QString::fromStdString(row.id()));
    return ids;
}

// GoogleTest builds a new fixture for each test, so each starts signed in and with a vault of its
// own.
class KnowledgeBrowserStoreTest : public AccountFixture
{
protected:
    KnowledgeBrowserStoreTest() { signIn(); }

    // Missing parent folders are made first, as opening a file for writing does not create them.
    // The file is closed when the helper returns, so its bytes are on disk before a store lists
    // the vault. A failed assertion leaves this helper but not the test that called it.
    void write(const QString &relative, const QByteArray &bytes = "note")
    {
        QDir().mkpath(QFileInfo(vault.filePath(relative)).path());
        QFile file(vault.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    KnowledgeSource vaultSource() const { return KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QLatin1Char('/'))); }
    static KnowledgeSource cloud() { return KnowledgeSource::ofConnection(QStringLiteral("conf-1")); }

    ScratchDir vault;
};

} // namespace

TEST_F(KnowledgeBrowserStoreTest, EachLevelAndEachSearchAsksItsOwnMethod)
{
    // Each method answers with an id of its own, so the row a store shows tells which method it
    // asked.
    server.respond(Rpc::KnowledgeService::ListSpaces, pageOf<v1::ListSpacesResponse>({"space-1"}));
    server.respond(Rpc::KnowledgeService::ListPages, pageOf<v1::ListPagesResponse>({"page-1"}));
    server.respond(Rpc::KnowledgeService::SearchPages, pageOf<v1::SearchPagesResponse>({"hit-1"}));

    KnowledgeBrowserStore top(account, cloud(), QString());
    runTask(top.reload());
    EXPECT_EQ(rowIDs(top.rows()), QStringList{QStringLiteral("space-1")});
    EXPECT_EQ(server.requestsTo(Rpc::KnowledgeService::ListSpaces).last().connection_id(), "conf-1");
    // The first page is asked for with an empty token.
    EXPECT_EQ(server.requestsTo(Rpc::KnowledgeService::ListSpaces).last().page_token(), "");

    // Only spaces around nothing: still a listing.
    KnowledgeBrowserStore inside(account, cloud(), QStringLiteral("space-1"));
    // Blanks alone trim to an empty query, so the reload lists the pages below space-1 instead of
    // searching.
    inside.setQuery(QStringLiteral("   "));
    runTask(inside.reload());
    EXPECT_EQ(rowIDs(inside.rows()), QStringList{QStringLiteral("page-1")});
    EXPECT_EQ(server.requestsTo(Rpc::KnowledgeService::ListPages).last().parent_id(), "space-1");
    EXPECT_TRUE(server.requestsTo(Rpc::KnowledgeService::SearchPages).isEmpty());

    // A search covers the whole connection and sends the word without its spaces.
    inside.setQuery(QStringLiteral("  plan "));
    // Setting a query loads nothing by itself. The rows still belong to the listing, so the store
    // is out of date until the reload has answered for "plan".
    EXPECT_FALSE(inside.isCurrent());
    runTask(inside.reload());
    EXPECT_TRUE(inside.isCurrent());
    EXPECT_EQ(rowIDs(inside.rows()), QStringList{QStringLiteral("hit-1")});
    const v1::SearchPagesRequest search = server.requestsTo(Rpc::KnowledgeService::SearchPages).last();
    EXPECT_EQ(search.query(), "plan");
    EXPECT_EQ(search.connection_id(), "conf-1");

    // A trailing space is the same request.
    inside.setQuery(QStringLiteral("  plan  "));
    // Both spellings trim to "plan", so the rows already loaded still answer the query and no
    // reload is needed.
    EXPECT_TRUE(inside.isCurrent());
    // Another account is another request.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"),
                                             QStringLiteral("ws-2"), QStringLiteral("Other")}});
    // Parent and query are unchanged here, so the new account state alone makes the rows out of
    // date.
    EXPECT_FALSE(inside.isCurrent());
}

TEST_F(KnowledgeBrowserStoreTest, ServerPagesFollowTheCursorAndDropIdsAlreadyShown)
{
    // Counts the requests that reach the server, which shows when loadMore returns without asking
    // for anything.
    int calls = 0;
    server.handle(Rpc::KnowledgeService::ListSpaces, [&calls](const v1::ListSpacesRequest &request) {
        ++calls;
        // Three pages chained by token: no token gives a, b, a and then p2; p2 gives b, a and then
        // p3; p3 gives c and no further token.
        if (request.page_token().empty())
            return FakeConnectServer::Reply<v1::ListSpacesResponse>(pageOf<v1::ListSpacesResponse>({"a", "b", "a"}, "p2"));
        if (request.page_token() == "p2")
            return FakeConnectServer::Reply<v1::ListSpacesResponse>(pageOf<v1::ListSpacesResponse>({"b", "a"}, "p3"));
        return FakeConnectServer::Reply<v1::ListSpacesResponse>(pageOf<v1::ListSpacesResponse>({"c"}));
    });
    KnowledgeBrowserStore store(account, cloud(), QString());
    // Nothing before the first load.
    runTask(store.loadMore());
    EXPECT_EQ(calls, 0);

    runTask(store.reload());
    // The second "a" is dropped within a single page: a, b, a becomes a, b.
    EXPECT_EQ(rowIDs(store.rows()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(store.cursor(), QStringLiteral("p2"));
    // A page of repeats adds nothing but moves on.
    runTask(store.loadMore());
    // Here the repeats are of rows from an earlier page. The cursor has to move to p3 even though
    // no row was added, or the list would ask for p2 again and not get to c.
    EXPECT_EQ(store.rows().size(), 2u);
    EXPECT_EQ(store.cursor(), QStringLiteral("p3"));
    runTask(store.loadMore());
    EXPECT_EQ(rowIDs(store.rows()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(store.cursor().isEmpty());
    runTask(store.loadMore());
    // One reload and two further pages make three requests. The last loadMore found an empty
    // cursor and sent none, just like the one before the first load.
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(store.busy());
}

TEST_F(KnowledgeBrowserStoreTest, AFailedFirstPageEmptiesTheListAndAFailedNextPageKeepsIt)
{
    server.fail(Rpc::KnowledgeService::ListPages, {"permission_denied", "No access to this space.", {}, 403});
    KnowledgeBrowserStore store(account, cloud(), QStringLiteral("space-1"));
    runTask(store.reload());
    ASSERT_TRUE(store.failure());
    // The text shown follows from the kind of failure, while the server's own message is kept
    // apart as the detail.
    EXPECT_EQ(knowledgeFailureText(*store.failure()), QStringLiteral("You cannot read this page"));
    EXPECT_EQ(knowledgeFailureDetail(*store.failure()), QStringLiteral("No access to this space."));
    EXPECT_TRUE(store.rows().empty());
    // A failure is an answer too: the store counts as up to date for this request, though it has
    // no rows.
    EXPECT_TRUE(store.isCurrent());

    server.respond(Rpc::KnowledgeService::ListPages, pageOf<v1::ListPagesResponse>({"a"}, "next"));
    runTask(store.reload());
    EXPECT_FALSE(store.failure());
    // The first page is in by now, so this failure meets the second one. The row "a" and the
    // cursor must both outlive it, so that loadMore can be tried again.
    server.fail(Rpc::KnowledgeService::ListPages, {"failed_precondition", "Link your account.", "link_required", 400});
    runTask(store.loadMore());
    ASSERT_TRUE(store.failure());
    EXPECT_EQ(knowledgeFailureText(*store.failure()), QStringLiteral("Reconnect your account to read pages"));
    EXPECT_EQ(rowIDs(store.rows()), QStringList{QStringLiteral("a")});
    // The same page is asked again.
    EXPECT_EQ(store.cursor(), QStringLiteral("next"));
    server.respond(Rpc::KnowledgeService::ListPages, pageOf<v1::ListPagesResponse>({"b"}));
    runTask(store.loadMore());
    EXPECT_EQ(server.requestsTo(Rpc::KnowledgeService::ListPages).last().page_token(), "next");
    EXPECT_EQ(rowIDs(store.rows()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A page that arrives clears the failure left by the attempt before it.
    EXPECT_FALSE(store.failure());
}

TEST_F(KnowledgeBrowserStoreTest, AReloadOvertakesARunningLoadWhoseAnswerIsDropped)
{
    // The two loads ask different methods, so each answer is known whichever reaches the server first.
    server.respond(Rpc::KnowledgeService::ListSpaces, pageOf<v1::ListSpacesResponse>({"old"}, "old-next"));
    server.respond(Rpc::KnowledgeService::SearchPages, pageOf<v1::SearchPagesResponse>({"new"}));
    KnowledgeBrowserStore store(account, cloud(), QString());
    // The load is under way as soon as reload returns, before runTask waits for it, so the calls
    // below meet a store that is busy. The tasks are kept in variables and finished later.
    auto first = store.reload();
    EXPECT_TRUE(store.busy());
    // While the first runs, a further page does nothing.
    auto ignored = store.loadMore();
    // The query changes before the second reload, which therefore searches while the first load is
    // still listing spaces.
    store.setQuery(QStringLiteral("x"));
    auto second = store.reload();
    runTask(std::move(first));
    runTask(std::move(ignored));
    runTask(std::move(second));
    // Neither the row "old" nor its cursor "old-next" gets in, in whatever order the two answers
    // arrive. The overtaken load must not leave the store busy either.
    EXPECT_EQ(rowIDs(store.rows()), QStringList{QStringLiteral("new")});
    EXPECT_TRUE(store.cursor().isEmpty());
    EXPECT_FALSE(store.busy());
    // The one request is that of the first reload. Had the loadMore during it asked too, there
    // would be two.
    EXPECT_EQ(server.requestsTo(Rpc::KnowledgeService::ListSpaces).size(), 1);

    // An answer for a query that changed meanwhile is dropped too.
    store.setQuery(QStringLiteral("x"));
    auto stale = store.reload();
    // No reload follows this change, so the answer for "x" has no newer load to overtake it and is
    // dropped for its query alone. The list ends empty rather than showing rows for "x" under the
    // query "y".
    store.setQuery(QStringLiteral("y"));
    runTask(std::move(stale));
    EXPECT_FALSE(store.isCurrent());
    EXPECT_TRUE(store.rows().empty());
}

TEST_F(KnowledgeBrowserStoreTest, AVaultFolderListsItsSubfoldersAndThenItsNotes)
{
    const auto note = [](const char *path) { return VaultNote{QString::fromUtf8(path), std::nullopt}; };
    // folderRows works on this list alone, so no files are needed. Folders exist just through the
    // paths of their notes: "a/c/d/deep.md" puts a row "a/c" into folder "a", though no note lies
    // directly in "a/c". The notes are out of order on purpose, to show that the rows get sorted.
    const QList<VaultNote> notes{note("a/b/Plan.final.md"), note("a/readme.md"), note("folder10/x.md"),
                                 note("Folder2/y.md"), note("top.md"), note("a/c/d/deep.md")};
    struct Case {
        const char *parent;
        QStringList ids;
        QStringList titles;
    };
    // An empty parent and a bare "folder:" both mean the top of the vault. Folders come before
    // notes, ignoring case and with numbers compared by value, so "Folder2" stands before
    // "folder10". A title loses just the last suffix: "Plan.final.md" becomes "Plan.final". An
    // unknown folder gives no rows.
    const Case cases[] = {
        {"", {"folder:a", "folder:Folder2", "folder:folder10", "note:top.md"}, {"a", "Folder2", "folder10", "top"}},
        {"folder:", {"folder:a", "folder:Folder2", "folder:folder10", "note:top.md"}, {"a", "Folder2", "folder10", "top"}},
        {"folder:a", {"folder:a/b", "folder:a/c", "note:a/readme.md"}, {"b", "c", "readme"}},
        {"folder:a/b", {"note:a/b/Plan.final.md"}, {"Plan.final"}},
        {"folder:nothing", {}, {}},
    };
    for (const Case &c : cases) {
        const std::vector<v1::KnowledgeEntry> rows = KnowledgeBrowserStore::folderRows(notes, QString::fromUtf8(c.parent));
        EXPECT_EQ(rowIDs(rows), c.ids) << c.parent;
        QStringList titles;
        for (const v1::KnowledgeEntry &row : rows) {
            titles.append(QString::fromStdString(row.title()));
            EXPECT_EQ(row.is_page(), row.id().starts_with("note:")) << row.id();
        }
        EXPECT_EQ(titles, c.titles) << c.parent;
    }
}

// Names whose bytes are not UTF-8 (Latin-1 here) are rows of their own, and each opens as its own
// note, also below a folder whose name is not UTF-8 either. Each such name is shown as listings of
// files show it, a byte outside UTF-8 as U+FFFD, in its row, its page's title and the trail.
TEST_F(KnowledgeBrowserStoreTest, ANameThatIsNotUtf8IsARowOfItsOwnAndOpens)
{
    // The paths are built as bytes and handed to the C calls, because a QString cannot carry bytes
    // that are not UTF-8 through to the file name. That rules out the write helper here.
    const QByteArray root = QFile::encodeName(vault.path()) + '/';
    ASSERT_EQ(::mkdir(root + "d\xe9j\xe0", 0700), 0);
    struct Note {
        QByteArray path;
        QByteArray text;
    };
    // The first two names differ in one byte and look the same once shown, so their ids must tell
    // them apart. The third is valid UTF-8. A hex escape runs on over any hex digit that follows,
    // so the character after each one here has to be something else, such as "j", "/" or ".".
    const Note notes[] = {{"d\xe9j\xe0/caf\xe9.md", "acute"}, {"d\xe9j\xe0/caf\xe8.md", "grave"}, {"d\xe9j\xe0/caf\xc3\xa9.md", "utf8"}};
    for (const Note &note : notes) {
        std::FILE *file = std::fopen(root + note.path, "wb");
        ASSERT_TRUE(file);
        std::fputs(note.text.constData(), file);
        std::fclose(file);
    }
    KnowledgeBrowserStore top(account, vaultSource(), QString());
    runTask(top.reload());
    ASSERT_EQ(top.rows().size(), 1u);
    // The id is taken from the row and not spelled out, so the test does not depend on how such a
    // name is written in an id.
    const QString folder = QString::fromStdString(top.rows().front().id());
    const QString folderShown = QStringLiteral("d\uFFFDj\uFFFD");
    EXPECT_EQ(QString::fromStdString(top.rows().front().title()), folderShown);

    KnowledgeBrowserStore store(account, vaultSource(), folder);
    runTask(store.reload());
    QSet<QString> ids;
    QStringList texts;
    QStringList titles;
    for (const v1::KnowledgeEntry &row : store.rows()) {
        const QString id = QString::fromStdString(row.id());
        ids.insert(id);
        KnowledgePageStore page(account, vaultSource(), id);
        runTask(page.load());
        ASSERT_TRUE(page.content()) << row.id();
        // The text tells which file was really opened, which two equal titles could not.
        const QString text = page.content()->markdown.blocks.value(0).content.plainText();
        texts.append(text);
        const QString title = QString::fromStdString(row.title());
        titles.append(title);
        EXPECT_EQ(QString::fromStdString(page.content()->entry.title()), title) << text.toStdString();
        // The trail holds the folder and not the note itself. The check must stop the test, as
        // front() on an empty trail is undefined.
        ASSERT_EQ(page.content()->breadcrumb.size(), 1u) << text.toStdString();
        EXPECT_EQ(QString::fromStdString(page.content()->breadcrumb.front().title()), folderShown);
    }
    // Three different ids for three files, although two of the titles are equal. Texts and titles
    // are sorted before they are compared, so the order of the rows does not matter here.
    EXPECT_EQ(ids.size(), 3);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("acute"), QStringLiteral("grave"), QStringLiteral("utf8")}));
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("caf\uFFFD"), QStringLiteral("caf\uFFFD")}));
}

TEST_F(KnowledgeBrowserStoreTest, AVaultListsFromDiskOnceAndPagesFiftyAtATime)
{
    // Numbers are padded to three digits, n000 to n119. The 120 notes make two full pages of 50
    // and a last one of 20.
    for (int i = 0; i < 120; ++i)
        write(QStringLiteral("notes/n%1.md").arg(i, 3, 10, QLatin1Char('0')));
    // Hidden files and folders of other files are no rows.
    write(QStringLiteral("images/pic.png"));
    write(QStringLiteral(".trash/old.md"));
    KnowledgeBrowserStore top(account, vaultSource(), QString());
    runTask(top.reload());
    EXPECT_EQ(rowIDs(top.rows()), QStringList{QStringLiteral("folder:notes")});
    EXPECT_FALSE(top.rows().front().is_page());

    KnowledgeBrowserStore store(account, vaultSource(), QStringLiteral("folder:notes"));
    runTask(store.reload());
    EXPECT_EQ(store.rows().size(), 50u);
    // For a vault the cursor is the number of rows already given out, as text: "50", then "100",
    // then empty once all 120 are shown.
    EXPECT_EQ(store.cursor(), QStringLiteral("50"));
    EXPECT_EQ(store.rows().front().id(), "note:notes/n000.md");
    EXPECT_EQ(store.rows().front().title(), "n000");
    // Further pages come from memory: the notes on disk may go meanwhile.
    ASSERT_TRUE(QDir(vault.filePath(QStringLiteral("notes"))).removeRecursively());
    runTask(store.loadMore());
    EXPECT_EQ(store.rows().size(), 100u);
    EXPECT_EQ(store.cursor(), QStringLiteral("100"));
    runTask(store.loadMore());
    EXPECT_EQ(store.rows().size(), 120u);
    EXPECT_TRUE(store.cursor().isEmpty());
    EXPECT_FALSE(store.failure());
    // A long listing is not a cut-off search: the flag stays off even with more than 50 rows.
    EXPECT_FALSE(store.reachedSearchLimit());
}

TEST_F(KnowledgeBrowserStoreTest, AVaultSearchCoversTheWholeVaultAndTellsWhenItHitItsLimit)
{
    // Exactly as many matching notes as a search returns at most. The note written after them has
    // no match and must not count.
    for (int i = 0; i < 50; ++i)
        write(QStringLiteral("deep/%1.md").arg(i), "line\nthe budget is set\n");
    write(QStringLiteral("other.md"), "nothing here");
    // No such folder is in the vault, and listing it would give no rows. The search finds notes
    // all the same, because it does not look at the parent.
    KnowledgeBrowserStore store(account, vaultSource(), QStringLiteral("folder:somewhere"));
    store.setQuery(QStringLiteral(" budget "));
    runTask(store.reload());
    ASSERT_EQ(store.rows().size(), 50u);
    // The snippet is the line with the match, not the first line of the note, and has no line
    // break.
    EXPECT_EQ(store.rows().front().snippet(), "the budget is set");
    EXPECT_TRUE(store.rows().front().is_page());
    // Reaching 50 hits is enough to set the flag, even though no further note matches. With one
    // note removed, the 49 hits below leave it off.
    EXPECT_TRUE(store.reachedSearchLimit());

    QFile::remove(vault.filePath(QStringLiteral("deep/0.md")));
    // A reload searches the disk again, so the removed note is gone from the rows.
    runTask(store.reload());
    EXPECT_EQ(store.rows().size(), 49u);
    EXPECT_FALSE(store.reachedSearchLimit());
}

TEST_F(KnowledgeBrowserStoreTest, AVaultWhoseFolderIsGoneFails)
{
    // The folder was never made inside the scratch folder, so the path is well formed but leads
    // nowhere.
    KnowledgeBrowserStore store(account, KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QStringLiteral("/gone/"))),
                                QString());
    runTask(store.reload());
    ASSERT_TRUE(store.failure());
    EXPECT_EQ(knowledgeFailureText(*store.failure()), QStringLiteral("This vault was moved or deleted"));
    EXPECT_TRUE(store.rows().empty());
    // A load that fails must also end the busy state.
    EXPECT_FALSE(store.busy());
}
