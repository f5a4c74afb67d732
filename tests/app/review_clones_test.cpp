/*
 * Checks how a review of a local folder finds its clone, using real git repositories and a server
 * whose answers the tests set. Each test starts from one clone with a base and a head commit, and
 * a review message that names both. The tests take that message through a lookup among folders, an
 * open session, a clone chosen by hand and a reanalysis. This work is asynchronous, so runTask
 * finishes each step before its outcome is compared.
 */
#include "AppStoreFixture.h"

#include "api/RemoteMethods.h"
#include "git/LocalRepository.h"
#include "review/ReviewSession.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"

#include <QDir>

namespace {

namespace v1 = mirelo::v1;
using namespace Rpc::ReviewService;

// git runs several processes per step; a loaded machine can take its time.
constexpr std::chrono::seconds gitTime{60};

// A clone with a base and a head commit, and the server's message of a local-folder review of them.
class ReviewClones : public AppStoreFixture
{
protected:
    // The commits come first because the message takes their real SHAs.
    ReviewClones()
    {
        signIn("w1");
        clone.write("app.py", "print(1)\n");
        baseSHA = clone.commit("Base");
        clone.branch("feature").checkout("feature");
        clone.write("app.py", "print(2)\n");
        headSHA = clone.commit("Head");
        // With main checked out again, HEAD is the base commit and the head is reachable through
        // feature alone. A lookup that read nothing but HEAD would miss it.
        clone.checkout("main");

        message.set_id("r1");
        message.set_workspace_id("w1");
        message.set_title("Print two");
        message.set_repository("example.com/acme/app");
        message.set_source(v1::REVIEW_SOURCE_LOCAL_FOLDER);
        message.set_base_ref("main");
        message.set_head_ref("feature");
        message.set_base_sha(baseSHA.toStdString());
        message.set_head_sha(headSHA.toStdString());
        message.set_revision_id("rev-1");
        v1::GetReviewResponse response;
        *response.mutable_review() = message;
        server.respond(GetReview, response);
    }

    // Canonical paths on both sides keep a scratch folder reached through a symbolic link equal to
    // itself. The folder must exist already, as canonicalPath is empty otherwise.
    static QUrl urlOf(const QString &path) { return LocalFolder::fromPath(QDir(path).canonicalPath()).url; }
    static QString folderOfReview(const Review &review)
    {
        const auto *local = std::get_if<ReviewSource::LocalFolder>(&review.source.value);
        return local ? QDir(local->folder.toLocalFile()).canonicalPath() : QString();
    }

    GitRepoBuilder clone;
    QString baseSHA;
    QString headSHA;
    v1::Review message;
};

TEST_F(ReviewClones, AFolderHoldsAReviewOnlyWithBothItsCommits)
{
    EXPECT_TRUE(runTask(ReviewStore::repositoryContaining(urlOf(clone.path()), message), gitTime));

    // A well-formed name of a commit this clone lacks. The head is still present, so finding one
    // of the two is not enough.
    v1::Review foreignBase = message;
    foreignBase.set_base_sha("0123456789012345678901234567890123456789");
    EXPECT_FALSE(runTask(ReviewStore::repositoryContaining(urlOf(clone.path()), foreignBase), gitTime));

    ScratchDir plainFolder;
    EXPECT_FALSE(runTask(ReviewStore::repositoryContaining(urlOf(plainFolder.path()), message), gitTime));

    // Names that git would resolve in this clone, but that are no commit names of the server's.
    for (const char *named : {"main", "feature~1", "HEAD", "--all"}) {
        // Here main, feature~1 and HEAD all lead to the base commit itself, so a lookup that let
        // git resolve them would answer yes. git would read --all as an option.
        v1::Review byName = message;
        byName.set_base_sha(named);
        EXPECT_FALSE(runTask(ReviewStore::repositoryContaining(urlOf(clone.path()), byName), gitTime)) << named;
    }
}

TEST_F(ReviewClones, OpeningFindsTheCloneAmongTheWorkspacesFoldersAndTakesTheServersNames)
{
    GitRepoBuilder unrelated;
    unrelated.write("x", "x\n").commit("Other");
    ScratchDir plainFolder;
    // The clone comes last, so the search has to get past a folder without a repository and a
    // repository without the commits.
    store().folderStore().addFolders({LocalFolder{urlOf(plainFolder.path())}, LocalFolder{urlOf(unrelated.path())},
                        LocalFolder{urlOf(clone.path())}},
                       "w1");

    const auto loaded = runTask(store().reviewStore().loadLocalReview(message), gitTime);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text().toStdString();
    EXPECT_EQ(folderOfReview(*loaded), QDir(clone.path()).canonicalPath());
    EXPECT_EQ(loaded->headSHA, headSHA);
    EXPECT_EQ(loaded->repository, "example.com/acme/app");
    EXPECT_EQ(loaded->headRef, "feature");
    EXPECT_EQ(loaded->remoteID, QString("r1"));
    EXPECT_EQ(loaded->workspaceID, QString("w1"));
    EXPECT_EQ(loaded->revisionID, QString("rev-1"));
    EXPECT_FALSE(loaded->files.isEmpty());

    // No clone was chosen by hand in this test, so without the folders there is nowhere left to
    // look. Loading still succeeds, with a LocalElsewhere source and no files, instead of
    // returning an error.
    store().folderStore().removeFolders(store().folderStore().folders());
    const auto withoutClone = runTask(store().reviewStore().loadLocalReview(message), gitTime);
    ASSERT_TRUE(withoutClone.has_value());
    EXPECT_TRUE(withoutClone->source.is<ReviewSource::LocalElsewhere>());
    EXPECT_TRUE(withoutClone->files.isEmpty());
}

TEST_F(ReviewClones, AChosenCloneIsRememberedByItsTopFolderAndTriedFirst)
{
    store().reviewStore().open(runTask(store().reviewStore().loadLocalReview(message), gitTime).value(), false);
    ReviewSession *old = store().reviewStore().sessions().first();
    EXPECT_TRUE(old->review().source.is<ReviewSource::LocalElsewhere>());

    qRegisterMetaType<ReviewSession *>();
    QSignalSpy asked(&store().reviewStore(), &ReviewStore::cloneChoiceRequested);
    store().reviewStore().chooseClone(old);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().at(0).value<ReviewSession *>(), old);

    // The chosen folder lies two levels below the top, yet the session and the remembered path
    // must both name the top folder.
    QDir().mkpath(clone.filePath("src/deep"));
    runTask(store().reviewStore().useClone(old, QUrl::fromLocalFile(clone.filePath("src/deep"))), gitTime);
    EXPECT_EQ(server.requestsTo(GetReview).first().revision_id(), "rev-1");
    ASSERT_EQ(store().reviewStore().sessions().size(), 1);
    ReviewSession *replaced = store().reviewStore().sessions().first();
    // The session is replaced, not changed in place. From here on, old is just an address to
    // compare and is not read through.
    EXPECT_NE(replaced, old);
    EXPECT_EQ(folderOfReview(replaced->review()), QDir(clone.path()).canonicalPath());
    EXPECT_EQ(store().reviewStore().selectedSession(), replaced);
    // The stored object maps a review's remote ID to the path of its clone.
    const QJsonObject remembered = defaults.json(QString::fromLatin1(ReviewStore::clonesKey)).toObject();
    EXPECT_EQ(QDir(remembered.value("r1").toString()).canonicalPath(), QDir(clone.path()).canonicalPath());

    // Later openings try the remembered clone before the workspace's folders.
    GitRepoBuilder second;
    // Gives the second repository both commits, so it would match as well. The base goes into a
    // branch called other because git refuses to fetch into a checked-out branch, as main may be.
    GitRepoBuilder::runGit(second.path(), {"fetch", "-q", clone.path(), "feature:feature", "main:other"});
    store().folderStore().addFolders({LocalFolder{urlOf(second.path())}}, "w1");
    EXPECT_EQ(folderOfReview(runTask(store().reviewStore().loadLocalReview(message), gitTime).value()),
              QDir(clone.path()).canonicalPath());
}

TEST_F(ReviewClones, AFolderWithoutTheCommitsIsRefusedWithItsNameAndNothingIsRemembered)
{
    // The shown review differs from the server's in repository and head. The error below must
    // quote the server's values, which proves that they do not come from the open session.
    Review shown;
    shown.id = QUuid::createUuid();
    shown.remoteID = "r1";
    shown.repository = "stale/name";
    shown.headSHA = "abc";
    store().reviewStore().open(shown, false);

    GitRepoBuilder unrelated;
    unrelated.write("x", "x\n").commit("Other");
    runTask(store().reviewStore().useClone(store().reviewStore().sessions().first(), QUrl::fromLocalFile(unrelated.path())), gitTime);
    EXPECT_EQ(store().selectionStore().errorMessage(),
              QDir(unrelated.path()).dirName() + " does not contain " + headSHA.left(7)
                  + ". Choose a clone of example.com/acme/app that contains it. Mirelo never fetches or checks out "
                    "in your clone.");
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(ReviewStore::clonesKey)));
    EXPECT_EQ(store().reviewStore().sessions().first()->review().repository, "stale/name");

    Review local = shown;
    // Clones are remembered by remote ID, so without one chooseClone must not ask.
    local.remoteID.reset();
    QSignalSpy asked(&store().reviewStore(), &ReviewStore::cloneChoiceRequested);
    store().reviewStore().open(local, false);
    store().reviewStore().chooseClone(store().reviewStore().sessions().first());
    EXPECT_EQ(asked.count(), 0) << "a review the server has not seen has no clone to choose";
}

TEST_F(ReviewClones, ALocalReanalysisFallsBackToTheBaseCommitWhenItsBranchIsGone)
{
    // main is checked out, so base-line starts at the base commit.
    clone.branch("base-line");
    const auto opened = runTask(LocalRepository::open(clone.path().toUtf8()), gitTime).value();
    Review review = runTask(opened.first.review(ChosenRevision::branch("base-line"), ChosenRevision::branch("feature"),
                                                "Print two", opened.second),
                            gitTime)
                        .value();
    review.remoteID = "r1";
    review.repository = "example.com/acme/app";
    store().reviewStore().open(review, false);
    ReviewSession *old = store().reviewStore().sessions().first();

    // The name goes but the commit stays, since main and feature still contain it. That lets the
    // review's base SHA stand in for the branch.
    clone.git({"branch", "-D", "base-line"});
    clone.checkout("feature");
    clone.write("more.py", "print(3)\n");
    const QString newHead = clone.commit("More");

    runTask(store().reviewStore().reanalyze(old), gitTime);
    ASSERT_FALSE(store().selectionStore().errorMessage()) << store().selectionStore().errorMessage()->toStdString();
    ASSERT_EQ(store().reviewStore().sessions().size(), 1);
    const ReviewSession *next = store().reviewStore().sessions().first();
    EXPECT_NE(next, old);
    EXPECT_TRUE(next->wantsAnalysis());
    // The deleted branch's name is kept, although the commit can no longer be found through it.
    EXPECT_EQ(next->review().baseRef, "base-line");
    EXPECT_EQ(next->review().baseSHA, baseSHA);
    EXPECT_EQ(next->review().headSHA, newHead);
    EXPECT_EQ(next->review().newRevisionOf, QString("r1"));
    EXPECT_EQ(next->review().repository, "example.com/acme/app");
}

}
