// The folder choosers the window shows for the application store: they open in the home folder, and
// the folder the user picks in them reaches the store, through Qt's own dialog as well as a desktop's.
#include "NavigationFixture.h"

#include "account/views/WelcomeView.h"
#include "api/RemoteMethods.h"
#include "app/AppStore.h"
#include "navigation/PageRouter.h"
#include "navigation/RootView.h"
#include "review/ReviewSession.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "ui/Buttons.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

namespace v1 = mirelo::v1;

// The constructor gives each test a signed-in window, already shown. A test makes the store ask
// for a folder, finds the resulting dialog among the root view's children with chooser(), answers
// it with pick() or reject(), and then reads the outcome back from the stores. The dialog runs in
// the same event loop as the test, so results that arrive later are awaited with eventually().
class FolderChoice : public StoreWindowFixture
{
protected:
    FolderChoice()
    {
        startSignedInAcme();
        showRoot();
    }

    // The chooser the window shows now; each test asks for one at a time.
    QFileDialog *chooser() const { return root->findChild<QFileDialog *>(QStringLiteral("folderChooser")); }

    // Goes to the folder that holds `folder`, types its name and presses the dialog's own accept
    // button, as a user of Qt's dialog does.
    static void pick(QFileDialog *dialog, const QString &folder, const char *button)
    {
        // Splits the path into the parent to open and the name to type: /tmp/abc gives /tmp and
        // abc. The path must not end in a slash, or the name would be empty.
        const QFileInfo chosen(folder);
        dialog->setDirectory(chosen.absolutePath());
        // Qt's own dialog gives its name field this object name. A desktop's dialog has no such
        // child widget, so the lookup also proves which dialog is shown.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr) << "not Qt's own dialog";
        name->clear();
        QTest::keyClicks(name, chosen.fileName());
        QPushButton *accept = nullptr;
        // The button is found by its label. If two had the same label, the last one found would be
        // clicked.
        for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
            if (candidate->text() == QString::fromLatin1(button))
                accept = candidate;
        }
        ASSERT_NE(accept, nullptr);
        // click() does nothing on a disabled button, so this fails here and not later in a wait
        // that runs out.
        ASSERT_TRUE(accept->isEnabled());
        accept->click();
    }

    // Resolves symbolic links, so a temporary folder reached through a link still compares equal.
    // The folder must exist at the time of the call, since canonicalPath() is empty for a missing
    // one.
    static QUrl urlOf(const QString &path) { return LocalFolder::fromPath(QDir(path).canonicalPath()).url; }

    bool holdsFolder(const QString &path) const
    {
        return std::ranges::any_of(store.folderStore().folders(), [url = urlOf(path)](const LocalFolder &f) { return f.url == url; });
    }
};

TEST_F(FolderChoice, EachWayOfAskingOpensInTheHomeFolderAndImportsThePickedFolder)
{
    // The welcome page's button and the two menu items (which call chooseFolders) ask alike.
    const struct
    {
        const char *name;
        // Deferred, so that each chooser opens only when its case's turn comes.
        std::function<void()> ask;
        bool forReview;
    } cases[] = {
        {"welcome page",
         [this] {
             // A failed ASSERT inside this lambda returns from the lambda alone. The test itself
             // then stops at its own check that a chooser appeared.
             auto *welcome = qobject_cast<WelcomeView *>(root->working()->pages()->page());
             ASSERT_NE(welcome, nullptr);
             for (StyledButton *button : welcome->findChildren<StyledButton *>()) {
                 if (button->text() == QStringLiteral("Choose Folder…"))
                     button->click();
             }
         },
         false},
        {"Add Local Folder", [this] { store.folderStore().chooseFolders(false); }, false},
        {"New Review from Folder", [this] { store.folderStore().chooseFolders(true); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case selected, so the selection check for a review can only pass
        // through this round's pick.
        store.selectionStore().setSelection(std::nullopt);
        c.ask();
        QFileDialog *dialog = chooser();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir::home().canonicalPath());

        // Made anew in each round and kept alive to its end, because urlOf() needs the folder on
        // disk while the checks run.
        GitRepoBuilder repository;
        repository.write("a.txt", "a\n").commit("First");
        pick(dialog, repository.path(), RootView::addFolderButton);
        // The folder may reach the store some event loop turns after the click, so the test waits
        // for it.
        ASSERT_TRUE(eventually([&] { return holdsFolder(repository.path()); }));
        EXPECT_EQ(chooser(), nullptr) << "the accepted chooser is gone";
        if (c.forReview) {
            // Asking for a review selects the folder itself, while a plain import reports the one
            // folder it added.
            EXPECT_EQ(store.selectionStore().selection(), std::optional(SidebarItem{SidebarItem::Folder{urlOf(repository.path())}}));
        } else {
            ASSERT_TRUE(store.folderStore().folderAddition());
            EXPECT_EQ(store.folderStore().folderAddition()->added.size(), 1);
        }
        // Empties the store for the next case, whose holdsFolder() and count would otherwise see
        // old folders.
        store.folderStore().removeFolders(store.folderStore().folders());
        QCoreApplication::processEvents();
    }
}

TEST_F(FolderChoice, ACancelledChooserImportsNothing)
{
    store.folderStore().chooseFolders(false);
    QFileDialog *dialog = chooser();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // An absence cannot be waited for, so pending events are handled once before checking that
    // nothing was imported.
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.folderStore().folders().isEmpty());
    EXPECT_FALSE(store.folderStore().folderAddition());
}

TEST_F(FolderChoice, TheCloneChosenForAReviewReachesTheStore)
{
    Review review;
    review.id = QUuid::createUuid();
    review.remoteID = QStringLiteral("r1");
    review.workspaceID = acme;
    review.repository = QStringLiteral("example.com/acme/app");
    review.headSHA = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    // The review's commits are said to be in some other local folder, which is the state in which
    // a clone has to be chosen.
    review.source = ReviewSource{ReviewSource::LocalElsewhere{}};
    store.reviewStore().open(review, false);
    v1::GetReviewResponse served;
    served.mutable_review()->set_id("r1");
    served.mutable_review()->set_repository("example.com/acme/app");
    // The served review repeats the id, repository and head of the local one, so the two agree
    // when the store compares or merges them.
    served.mutable_review()->set_head_sha(review.headSHA.toStdString());
    server.respond(Rpc::ReviewService::GetReview, served);

    store.reviewStore().chooseClone(store.reviewStore().sessions().first());
    QFileDialog *dialog = chooser();
    ASSERT_NE(dialog, nullptr);
    // The title shortens the head to its first seven characters: 0123456789ab… becomes 0123456.
    EXPECT_EQ(dialog->windowTitle(), "Choose a clone of example.com/acme/app that contains 0123456.");
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir::home().canonicalPath());

    // A clone without the review's commits: the store names the picked folder in its refusal.
    GitRepoBuilder unrelated;
    unrelated.write("x", "x\n").commit("Other");
    pick(dialog, unrelated.path(), RootView::chooseCloneButton);
    // Waits for the message to exist, since the next check dereferences the optional.
    ASSERT_TRUE(eventually([&] { return store.selectionStore().errorMessage().has_value(); }));
    // The message opens with the last part of the picked path, so /tmp/abc would give "abc does
    // not contain".
    EXPECT_TRUE(store.selectionStore().errorMessage()->startsWith(QDir(unrelated.path()).dirName() + QStringLiteral(" does not contain")))
        << store.selectionStore().errorMessage()->toStdString();
    // Counts the requests of the whole test, so the refused clone must not have caused a second
    // fetch.
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::GetReview).size(), 1);
}

} // namespace
