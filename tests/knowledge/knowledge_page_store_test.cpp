// Loading one knowledge page: a vault note from disk or a cloud page through the server, and which
// answers the store keeps when loads overlap or the account changes.
#include "account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "knowledge/KnowledgePageStore.h"
#include "knowledge/HeldParse.h"
#include "knowledge/VaultListings.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace v1 = mirelo::v1;
using namespace std::chrono_literals;

namespace {

// Tests here start signed in, with an empty scratch folder as the vault; a test about another
// account changes the state itself.
class KnowledgePageStoreTest : public AccountFixture
{
protected:
    KnowledgePageStoreTest() { signIn(); }

    // Creates the parent folders first, because opening a QFile for writing does not create them.
    // A failed ASSERT_TRUE returns from this helper alone, so the test goes on and fails at a
    // later check too.
    void write(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(vault.filePath(relative)).path());
        QFile file(vault.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The store is returned as a temporary and so is built directly in the caller's variable,
    // without a copy or a move.
    KnowledgePageStore vaultPage(const QString &pageID)
    {
        return KnowledgePageStore(account, KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QLatin1Char('/'))),
                                  pageID);
    }

    ScratchDir vault;
};

QStringList idsOf(const std::vector<v1::KnowledgeEntry> &entries)
{
    QStringList ids;
    for (const auto &entry : entries)
        ids.append(QString::fromStdString(entry.id()));
    return ids;
}

// A complete answer: entry, text, author and one breadcrumb. A default GetPageResponse has none of
// these, which is how a test gets an answer without an entry.
v1::GetPageResponse cloudPage(const char *id, const char *markdown)
{
    v1::GetPageResponse response;
    v1::KnowledgePage *page = response.mutable_page();
    page->mutable_entry()->set_id(id);
    page->mutable_entry()->set_title("Runbook");
    page->set_markdown(markdown);
    page->set_author("Grace");
    page->add_breadcrumb()->set_id("space");
    return response;
}

} // namespace

TEST_F(KnowledgePageStoreTest, AVaultNoteBecomesAPageWithItsFoldersAsTheTrail)
{
    // Each part of this note feeds one check below: the front matter gives the title and the
    // single property, the heading and the paragraph give two blocks, and #work gives the tag.
    write(QStringLiteral("Projects/Alpha/Plan.md"), "---\ntitle: Plan\n---\n# Goals\n\nShip it. #work\n");
    KnowledgePageStore store(account, KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QLatin1Char('/'))),
                             QStringLiteral("note:Projects/Alpha/Plan.md"));
    runTask(store.load());
    ASSERT_TRUE(store.content());
    const KnowledgePageContent &page = *store.content();
    EXPECT_EQ(page.entry.id(), "note:Projects/Alpha/Plan.md");
    EXPECT_EQ(page.entry.title(), "Plan");
    EXPECT_TRUE(page.entry.is_page());
    EXPECT_TRUE(QString::fromStdString(page.entry.web_url()).startsWith(QStringLiteral("obsidian://open?path=")));
    // The trail runs from the outermost folder inwards, and each id holds the whole path from the
    // vault's root, not just the folder's own name. The note itself is not part of it.
    EXPECT_EQ(idsOf(page.breadcrumb), (QStringList{QStringLiteral("folder:Projects"), QStringLiteral("folder:Projects/Alpha")}));
    ASSERT_EQ(page.markdown.blocks.size(), 2);
    EXPECT_EQ(page.markdown.blocks[0].anchor, QStringLiteral("goals"));
    EXPECT_EQ(page.tags, QStringList{QStringLiteral("work")});
    EXPECT_EQ(page.properties.size(), 1);
    EXPECT_TRUE(page.author.isEmpty());
    // The front matter names neither an author nor a date: the author stays empty, while the time
    // of the last change is filled in all the same.
    EXPECT_TRUE(page.updatedAt.has_value());
    EXPECT_FALSE(store.isLoading());

    // Nobody signed in: the note is still shown, since owner and account are both absent.
    account.setState(AccountStore::SignedOut{});
    // Signing out alone takes the page away, before any new load, because it was loaded for the
    // account that has left.
    EXPECT_FALSE(store.content());
    runTask(store.load());
    EXPECT_TRUE(store.content());
}

TEST_F(KnowledgePageStoreTest, VaultPagesOpenFromTheKeptListingAndFindTheNotesAddedSince)
{
    // Atomic, so that a walk can be counted from whatever thread it runs on.
    std::atomic<int> walks = 0;
    VaultListings listings(
        [&walks](const QString &root, const CancellationToken *token) {
            ++walks;
            return VaultReader(root, token).notes();
        },
        VaultListings::defaultFolderLimit, 10ms);
    write(QStringLiteral("Plan.md"), "# Plan\n\nSee [[Later]].\n");
    write(QStringLiteral("Goals.md"), "# Goals\n");
    // Each opening builds a store of its own, so the listings object is the one thing that can
    // carry the vault's notes from one opening to the next.
    const auto opens = [&](const char *id) {
        KnowledgePageStore store(account, KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QLatin1Char('/'))),
                                 QString::fromUtf8(id), &listings);
        runTask(store.load());
        return store.content() != nullptr;
    };
    EXPECT_TRUE(opens("note:Plan.md"));
    EXPECT_TRUE(opens("note:Goals.md"));
    EXPECT_TRUE(opens("note:Plan.md"));
    // Three openings of two different notes share one walk: the listing is kept for the vault, not
    // for the page.
    EXPECT_EQ(walks, 1);

    // This opening fails on a listing without Later.md. Word of the new file may take a moment to
    // arrive, so the opening is repeated until the note is found.
    EXPECT_FALSE(opens("note:Later.md"));
    write(QStringLiteral("Later.md"), "# Later\n");
    EXPECT_TRUE(eventually([&] { return opens("note:Later.md"); }));
}

TEST_F(KnowledgePageStoreTest, FailuresKeepTheirErrorAndGetTheirHeadline)
{
    write(QStringLiteral("a.md"), "x");
    struct Case {
        const char *pageID;
        const char *headline;
    };
    // The two IDs fail for different reasons and read the same: folder:a does not name a note,
    // although a.md exists, and note:missing.md names a note that is not there.
    for (const Case &c : {Case{"folder:a", "This note no longer exists"}, Case{"note:missing.md", "This note no longer exists"}}) {
        auto store = std::make_unique<KnowledgePageStore>(
            account, KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QLatin1Char('/'))), QString::fromLatin1(c.pageID));
        runTask(store->load());
        ASSERT_TRUE(store->error()) << c.pageID;
        EXPECT_EQ(knowledgeFailureText(*store->error()), QString::fromLatin1(c.headline));
    }
    // The note ID is a good one here, but the root was not created, so the message is about the
    // vault and not about the note.
    KnowledgePageStore gone(account, KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QStringLiteral("/gone/"))),
                            QStringLiteral("note:a.md"));
    runTask(gone.load());
    ASSERT_TRUE(gone.error());
    EXPECT_EQ(knowledgeFailureText(*gone.error()), QStringLiteral("This vault was moved or deleted"));

    struct ServerCase {
        ServerError error;
        const char *headline;
    };
    // These errors go straight to knowledgeFailureText, with no load. The first row also carries
    // the reason link_required; not_found and permission_denied share a headline, so the reader is
    // not told whether the page exists. The server's own message, such as "Gone.", does not appear
    // in the headline.
    const ServerCase serverCases[] = {
        {{QStringLiteral("failed_precondition"), QStringLiteral("Link."), QStringLiteral("link_required")}, "Reconnect your account to read pages"},
        {{QStringLiteral("not_found"), QStringLiteral("Gone."), std::nullopt}, "You cannot read this page"},
        {{QStringLiteral("permission_denied"), QStringLiteral("No."), std::nullopt}, "You cannot read this page"},
        {{QStringLiteral("unavailable"), QStringLiteral("Down."), std::nullopt}, "Mirelo could not read this page"},
    };
    for (const ServerCase &c : serverCases)
        EXPECT_EQ(knowledgeFailureText(c.error), QString::fromLatin1(c.headline)) << c.error.code.toStdString();
}

TEST_F(KnowledgePageStoreTest, ACloudPageComesFromTheServerAndAnAnswerWithoutAnEntryFails)
{
    v1::GetPageResponse answer = cloudPage("page-1", "Intro **bold**");
    answer.mutable_page()->mutable_updated_at()->set_seconds(1'700'000'000);
    server.respond(Rpc::KnowledgeService::GetPage, answer);
    KnowledgePageStore store(account, KnowledgeSource::ofConnection(QStringLiteral("conf-1")), QStringLiteral("page-1"));
    runTask(store.load());
    ASSERT_TRUE(store.content());
    EXPECT_EQ(store.content()->author, QStringLiteral("Grace"));
    EXPECT_EQ(store.content()->updatedAt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    EXPECT_EQ(store.content()->markdown.blocks.size(), 1);
    // The connection ID comes from the source and the page ID from the constructor, so a mix-up of
    // the two would show here.
    const auto sent = server.requestsTo(Rpc::KnowledgeService::GetPage).last();
    EXPECT_EQ(sent.connection_id(), "conf-1");
    EXPECT_EQ(sent.page_id(), "page-1");

    // The call itself succeeds, but its answer holds no page. The store must report that as an
    // error and let go of the page it showed before, rather than show an empty one.
    server.respond(Rpc::KnowledgeService::GetPage, v1::GetPageResponse{});
    runTask(store.load());
    ASSERT_TRUE(store.error());
    EXPECT_EQ(knowledgeFailureDetail(*store.error()), QStringLiteral("Mirelo could not finish the request. Try again."));
    EXPECT_FALSE(store.content());
}

TEST_F(KnowledgePageStoreTest, AnAnswerForAnotherAccountOrAnOvertakenLoadIsDropped)
{
    server.respond(Rpc::KnowledgeService::GetPage, cloudPage("page-1", "text"));
    KnowledgePageStore store(account, KnowledgeSource::ofConnection(QStringLiteral("conf-1")), QStringLiteral("page-1"));

    // Both loads are started before either is run to its end. The second overtakes the first at
    // that point, so the first answer must neither count nor leave the store loading.
    auto first = store.load();
    auto second = store.load();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(store.content());
    EXPECT_FALSE(store.isLoading());

    auto switched = store.load();
    // Loading is already reported before the task is waited for, so load() takes note of the
    // account at the call and the switch below falls in the middle of it.
    EXPECT_TRUE(store.isLoading());
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-2"),
                                             QStringLiteral("Other")}});
    runTask(std::move(switched));
    // A dropped answer is not a failure: there is no content and no error, yet loading has to end,
    // or the page would wait forever.
    EXPECT_FALSE(store.content());
    EXPECT_FALSE(store.error());
    EXPECT_FALSE(store.isLoading());
    // Coming back to the first account shows that the answer was dropped and not just hidden while
    // the other workspace was open.
    signIn();
    EXPECT_FALSE(store.content());
}

TEST_F(KnowledgePageStoreTest, ALongNoteShowsTheWholeNotesFirstBlocksFirstAndOneCancelStopsBoth)
{
    // Sections whose code holds blank lines, past the length where a note shows its head first.
    QByteArray note;
    // Sections are added until the note is longer than headFrom. A blank line inside the code
    // fence or the list item is not the end of a block, so a head cut at just any blank line would
    // parse differently from the whole note.
    for (int i = 0; note.size() <= KnowledgePageStore::headFrom; ++i)
        note += "## Section " + QByteArray::number(i) + "\n\nA paragraph with a [link](#section-0) and `code`.\n\n"
                "```\nfirst\n\nsecond\n```\n\n- an item\n\n  of two paragraphs\n\n";
    write(QStringLiteral("Long.md"), note);
    const std::optional<KnowledgeMarkdown> whole = KnowledgeMarkdown::parse(QString::fromUtf8(note));
    ASSERT_TRUE(whole);

    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "read to the end");
        // The parse of the whole note waits until release(), which gives the test time to look at
        // the head while the load is still running.
        HeldParse held;
        KnowledgePageStore store = vaultPage(QStringLiteral("note:Long.md"));
        store.setParser(held.parser());
        CancellationToken cancel;
        auto loading = store.load(cancel);
        // Waiting for the load itself would not return here, since the held parse keeps it from
        // ending; so the content is polled for.
        ASSERT_TRUE(eventually([&] { return store.content() != nullptr; }));
        const KnowledgePageContent &head = *store.content();
        EXPECT_TRUE(head.head);
        EXPECT_TRUE(store.isLoading());
        EXPECT_EQ(head.entry.title(), "Long");
        // The two bounds rule out an empty comparison below: the head must be a real part of the
        // note, and must not already be all of it.
        ASSERT_GT(head.markdown.blocks.size(), 100);
        ASSERT_LT(head.markdown.blocks.size(), whole->blocks.size());
        EXPECT_EQ(head.markdown.blocks, whole->blocks.first(head.markdown.blocks.size()));

        // The parse is not released on this path, so the load can end only because the one token
        // reaches the parser as well.
        if (cancelled) {
            cancel.cancel();
            runTask(std::move(loading));
            EXPECT_TRUE(held.stopped());
            EXPECT_FALSE(store.isLoading());
            continue;
        }
        held.release();
        runTask(std::move(loading));
        ASSERT_TRUE(store.content());
        EXPECT_FALSE(store.content()->head);
        EXPECT_EQ(store.content()->markdown, *whole);
        EXPECT_FALSE(store.isLoading());
    }
}
