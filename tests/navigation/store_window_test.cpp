// The window over the application store: the open and in-progress reviews and the local folders in the
// sidebar, the pages they open, and what a change of account or workspace closes and drops.
#include "NavigationFixture.h"

#include "account/views/WelcomeView.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "api/RemoteMethods.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "git/WorktreeSetupStore.h"
#include "navigation/AccountButton.h"
#include "navigation/AccountSheets.h"
#include "navigation/MainToolbar.h"
#include "navigation/PendingPages.h"
#include "navigation/PullRequestSheet.h"
#include "navigation/ReviewNotFoundSheet.h"
#include "navigation/SidebarPanel.h"
#include "navigation/SidebarReviewRows.h"
#include "navigation/StoreServices.h"
#include "navigation/ToolStrip.h"
#include "repositories/AddRepositoriesView.h"
#include "repositories/RemovalSheet.h"
#include "repositories/RepositoriesView.h"
#include "repositories/WorktreeDeletionSheet.h"
#include "repositories/WorktreeSetupSheet.h"
#include "review/ReviewSession.h"
#include "review/views/ReviewListView.h"
#include "review/views/ReviewView.h"
#include "shell/SidebarRow.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketView.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/FailureSheet.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

namespace {

namespace v1 = mirelo::v1;
using I = SidebarItem;

// Builds a review that has a fresh random id, no remoteID, no workspaceID and no files. Two calls
// with the same title therefore make two different reviews, and with no files a row made from one
// counts "0 of 0 read". The store tests use it as the review that must outlive a change of
// workspace, a removal and a sign-out.
Review localReview(const QString &title, const QString &repository)
{
    Review review;
    review.id = QUuid::createUuid();
    review.title = title;
    review.repository = repository;
    review.source = ReviewSource{ReviewSource::LocalElsewhere{}};
    return review;
}

// Starts from a local review and overwrites what makes it the server's. The remoteID is what the
// sidebar matches against the listed reviews, and the workspaceID decides whether the review stays
// open when the workspace changes. The number is derived from the remoteID, so "r1" is shown as
// "#r1".
Review serverReview(const QString &remoteID, const QString &workspace, const QString &title)
{
    Review review = localReview(title, QStringLiteral("acme/api"));
    review.remoteID = remoteID;
    review.workspaceID = workspace;
    review.number = QStringLiteral("#%1").arg(remoteID);
    review.source = ReviewSource{ReviewSource::PullRequest{QStringLiteral("GitHub"), QStringLiteral("acme/api"), 7}};
    return review;
}

// The server's side of a review, as a list answer carries it. The summary is fixed at 1 file read
// of 4 analyzed, which is where "1 of 4 read" in the status test comes from.
v1::Review inProgressMessage(const char *id, const QString &workspace, std::optional<v1::JobState> job)
{
    v1::Review message;
    message.set_id(id);
    message.set_workspace_id(workspace.toStdString());
    message.set_title(std::string("Server review ") + id);
    message.set_repository("acme/web");
    message.set_source(v1::REVIEW_SOURCE_PULL_REQUEST);
    message.set_provider(v1::PROVIDER_GITHUB);
    message.mutable_summary()->set_files_read(1);
    message.mutable_summary()->set_analyzed_files(4);
    // Calling mutable_latest_job() creates the submessage, so it must not be called for a review
    // without a job: the message would then carry a job in its default state rather than none.
    if (job)
        message.mutable_latest_job()->set_state(*job);
    return message;
}

} // namespace

// Helpers for reading what the sidebar shows. They ask root for the panel on each call instead of
// keeping a pointer, because the panel is absent while it is hidden and rows come and go with the
// stores. shown() and notes() dereference the panel, so a test has to show it first, usually
// through panelOf().
class StoreWindow : public StoreWindowFixture
{
protected:
    // The area and the visibility are set on the layout, not on the panel, and the window follows.
    // The event loop runs once before the panel is fetched, so that the caller gets the one built
    // for this area.
    SidebarPanel *panelOf(SidebarArea area)
    {
        layout.setArea(area);
        layout.setPanelShown(true);
        QCoreApplication::processEvents();
        return root->working()->panel();
    }

    // Collects plain QLabel texts only; text drawn by other widget types, such as the ElidedLabel
    // of a folder's name, has to be looked up separately. isVisibleTo(view) asks whether a label
    // would show if the view did, so the result does not depend on the view being on screen.
    static QStringList texts(const QWidget *view)
    {
        QStringList shown;
        for (const QLabel *label : view->findChildren<QLabel *>()) {
            if (label->isVisibleTo(view))
                shown.append(label->text());
        }
        return shown;
    }

    // New rows appear at the next turn of the event loop.
    template<typename T>
    QList<T *> shown(const QString &name)
    {
        QCoreApplication::processEvents();
        QList<T *> found;
        // findChildren also returns rows that are hidden, so each one is tested against the panel.
        // A row counts when nothing between it and the panel is hidden, even if it is scrolled out
        // of sight.
        for (T *widget : root->working()->panel()->list()->findChildren<T *>(name)) {
            if (widget->isVisibleTo(root->working()->panel()))
                found.append(widget);
        }
        return found;
    }

    // The hint lines of the current area, such as the one shown while a list is empty. Tests use
    // an empty result as proof that the list has something to show.
    QStringList notes()
    {
        QCoreApplication::processEvents();
        QStringList texts;
        for (SidebarNote *note : root->working()->panel()->list()->findChildren<SidebarNote *>()) {
            if (note->isVisibleTo(root->working()->panel()))
                texts.append(note->text());
        }
        return texts;
    }

    // The server's reviews in progress: one being read, one waiting for its analysis.
    void serveReviewsInProgress()
    {
        // The handler runs after this function has returned, so it captures a copy of the
        // workspace id and no reference to a local.
        const QString workspace = acme;
        // The list is asked for in more than one way, and the answer depends on the filter: a
        // request for reviews whose reading has started gets r1, one for queued analyses gets r2,
        // and other requests get an empty list. That keeps either review from arriving twice, so
        // loadInProgress() ends with exactly two.
        server.handle(Rpc::ReviewService::ListReviews, [workspace](const v1::ListReviewsRequest &request) {
            v1::ListReviewsResponse listed;
            if (request.reading_started()) {
                *listed.add_reviews() = inProgressMessage("r1", workspace, v1::JOB_STATE_COMPLETE);
            } else if (request.analysis_state() == v1::JOB_STATE_QUEUED) {
                *listed.add_reviews() = inProgressMessage("r2", workspace, v1::JOB_STATE_QUEUED);
            }
            return FakeConnectServer::Reply<v1::ListReviewsResponse>(listed);
        });
    }

    // Reads the router's decision, not the type of the page widget. The route is dereferenced, so
    // there must be one, and the working view has to be up.
    PageKind pageKind() const { return root->working()->pages()->route()->kind; }
};

// While a job is queued, preparing or analyzing, its state is the status. A complete or failed
// job, or none, gives the count instead, so a failed analysis still shows how far the reader got.
TEST(ServerReviewStatus, NamesARunningJobElseCountsTheFilesRead)
{
    const struct
    {
        const char *name;
        std::optional<v1::JobState> job;
        bool summary;
        QString want;
    } cases[] = {
        {"queued", v1::JOB_STATE_QUEUED, true, QStringLiteral("Queued")},
        {"preparing", v1::JOB_STATE_PREPARING, true, QStringLiteral("Preparing")},
        {"analyzing", v1::JOB_STATE_ANALYZING, true, QStringLiteral("Analyzing")},
        {"complete", v1::JOB_STATE_COMPLETE, true, QStringLiteral("1 of 4 read")},
        {"failed", v1::JOB_STATE_FAILED, true, QStringLiteral("1 of 4 read")},
        {"no job", std::nullopt, true, QStringLiteral("1 of 4 read")},
        {"no summary", std::nullopt, false, QStringLiteral("0 of 0 read")},
    };
    for (const auto &c : cases) {
        v1::Review review = inProgressMessage("r", QStringLiteral("w"), c.job);
        // A protobuf submessage that is not set reads as its defaults, so both counts are zero and
        // the text is "0 of 0 read" instead of an empty one.
        if (!c.summary)
            review.clear_summary();
        EXPECT_EQ(serverReviewStatus(review), c.want) << c.name;
    }
    // Only the part after the slash is kept: "acme/web" gives "web". A name without a slash comes
    // back whole.
    EXPECT_EQ(repositoryName(QStringLiteral("acme/web")), QStringLiteral("web"));
    EXPECT_EQ(repositoryName(QStringLiteral("web")), QStringLiteral("web"));
}

// Three files are used, of which logo.png is not analyzed, and a.ts and logo.png are marked read.
// Once the analysis is complete, partial or canceled, only a.ts and b.ts count, which gives 1 of
// 2. While it runs, or after it failed or was unavailable, every file counts, which gives 2 of 3.
TEST(SessionReadCount, CountsOnlyAnalysedFilesOnceTheAnalysisSettledAndFollowsTheMarks)
{
    using S = AnalysisStatus;
    Review review = localReview(QStringLiteral("Tidy"), QStringLiteral("tools"));
    for (const char *path : {"a.ts", "logo.png", "b.ts"}) {
        FileChange file;
        file.path = QString::fromLatin1(path);
        review.files.append(file);
    }
    // Index 1 is logo.png. Having a reason here is what takes a file out of the count once the
    // analysis has settled.
    review.files[1].notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::Binary{}};
    const struct
    {
        const char *name;
        AnalysisStatus analysis;
        QString want;
    } cases[] = {
        {"complete", S{S::Complete{}}, QStringLiteral("1 of 2 read")},
        {"partial", S{S::Partial{}}, QStringLiteral("1 of 2 read")},
        {"canceled", S{S::Canceled{}}, QStringLiteral("1 of 2 read")},
        {"running", S{S::Running{}}, QStringLiteral("2 of 3 read")},
        {"failed", S{S::Failed{}}, QStringLiteral("2 of 3 read")},
        {"unavailable", S{S::Unavailable{}}, QStringLiteral("2 of 3 read")},
    };
    for (const auto &c : cases) {
        review.analysis = c.analysis;
        // Each case gets its own session because toggleRead() flips a mark: on a shared session
        // the second case would take back the marks of the first.
        ReviewSession session(review, nullptr);
        session.toggleRead(review.files[0]);
        session.toggleRead(review.files[1]);
        EXPECT_EQ(sessionReadCount(session), c.want) << c.name;
    }

    review.analysis = S{S::Complete{}};
    ReviewSession session(review, nullptr);
    // The row is built once and then only asked for its text. Marking b.ts must move it from 0 to
    // 1 of 2 without a new row, which shows that it listens to its session.
    SessionRowContent row(session);
    EXPECT_EQ(row.readCountText(), QStringLiteral("0 of 2 read"));
    session.toggleRead(review.files[2]);
    EXPECT_EQ(row.readCountText(), QStringLiteral("1 of 2 read"));
}

TEST_F(StoreWindow, InProgressListsOpenReviewsThenTheServerReviewsNoneOfThemShows)
{
    startSignedInAcme();
    showRoot();
    panelOf(SidebarArea::now);
    // The empty state is checked before the fake server has any reviews to list, so the single
    // note cannot be confused with one left over from a loaded list.
    EXPECT_EQ(notes().size(), 1) << "nothing runs yet";

    serveReviewsInProgress();
    runTask(store.reviewStore().loadInProgress());
    // This review has the same remoteID and workspace as the listed r1, and that is what lets the
    // sidebar see the two as one.
    store.reviewStore().open(serverReview(QStringLiteral("r1"), acme, QStringLiteral("Fix the login")), false);
    store.reviewStore().open(localReview(QStringLiteral("Local change"), QStringLiteral("tools")), false);
    // The store keeps both server reviews even though r1 is open. Leaving r1 out of the server
    // rows is the sidebar's work, and this is why r1 can come back later without another request.
    ASSERT_EQ(store.reviewStore().inProgress().size(), 2);

    EXPECT_TRUE(notes().isEmpty());
    const QList<SidebarRow *> open = shown<SidebarRow>(QStringLiteral("openReviewRow"));
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open.first()->height(), 46);
    QStringList lines;
    for (const SidebarRow *row : open)
        lines.append(texts(row).join(u'|'));
    // The local review was opened last and so comes first. The server said 1 of 4 for r1, yet its
    // row says 0 of 0: an open review is counted from the files of its own session, and these have
    // none. The titles are missing because texts() finds only plain labels.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("· local folder|0 of 0 read"), QStringLiteral("#r1|0 of 0 read")}));
    // r1 is open, so only r2 is listed as the server's.
    QList<SidebarRow *> remote = shown<SidebarRow>(QStringLiteral("serverReviewRow"));
    ASSERT_EQ(remote.size(), 1);
    EXPECT_TRUE(texts(remote.first()).contains(QStringLiteral("Queued")));
    // The open review that was opened last is selected, and its row shows it.
    EXPECT_TRUE(open.first()->isSelectedRow());
    EXPECT_EQ(pageKind(), PageKind::review);
    EXPECT_TRUE(root->fullBleed());
    // The picture shows the new toolbar, not the old one on its way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    savePicture(root.get(), QStringLiteral("navigation-window-in-progress"));

    // Sessions are ordered newest first, so last() is r1, the one opened first. Closing it leaves
    // the local review open and gives r1 its server row back beside r2.
    store.reviewStore().close(store.reviewStore().sessions().last());
    remote = shown<SidebarRow>(QStringLiteral("serverReviewRow"));
    EXPECT_EQ(remote.size(), 2) << "a closed server review is listed as the server's again";
    EXPECT_EQ(shown<SidebarRow>(QStringLiteral("openReviewRow")).size(), 1);
}

// The panel follows the diff layout of the selected review. The test goes through a change while
// the review is on screen, a change while it is not, and then the selection of a review that is
// already side by side.
TEST_F(StoreWindow, SideBySideHidesThePanelAndUnifiedShowsItAgain)
{
    startSignedInAcme();
    showRoot();
    store.reviewStore().open(localReview(QStringLiteral("Local change"), QStringLiteral("tools")), false);
    ReviewSession *review = store.reviewStore().sessions().first();
    ASSERT_EQ(store.reviewStore().selectedSession(), review);
    review->setLayout(DiffLayout::sideBySide);
    EXPECT_FALSE(layout.panelShown());
    // A hidden panel is null, not an invisible widget. The helpers that read the sidebar would
    // dereference null here, so this test looks only at the layout and at the pointer.
    EXPECT_EQ(root->working()->panel(), nullptr);
    review->setLayout(DiffLayout::unified);
    EXPECT_TRUE(layout.panelShown());

    // Only the review on screen counts; selecting one that shows side by side hides the panel.
    navigation.setSelection(I{I::Members{}});
    // The Members page is selected now, so this change reaches a review nobody sees and must leave
    // the panel alone. It takes effect two lines down, when the review is selected again.
    review->setLayout(DiffLayout::sideBySide);
    EXPECT_TRUE(layout.panelShown());
    navigation.setSelection(I{I::Review{review->id()}});
    EXPECT_FALSE(layout.panelShown());

    // Closing the review, and another page after it, leave the panel as it is.
    store.reviewStore().close(review);
    // Hiding the panel is not undone when its cause goes away: nothing here went back to unified,
    // so the panel stays hidden both without the review and on the next page.
    EXPECT_FALSE(layout.panelShown());
    navigation.setSelection(I{I::Members{}});
    EXPECT_FALSE(layout.panelShown());
}

// Follows a failed request from the row that was clicked, through the selection store's message,
// to the window's alert, and then back again: dismissing the alert must clear the message in the
// store.
TEST_F(StoreWindow, AServerReviewRowOpensItsReview)
{
    startSignedInAcme();
    serveReviewsInProgress();
    showRoot();
    panelOf(SidebarArea::now);
    runTask(store.reviewStore().loadInProgress());
    // The analysis is not served: opening fails, and the store says so through the window's alert.
    server.fail(Rpc::ReviewService::GetReview, {"internal", "The server could not read the review.", {}, 500});
    QList<SidebarRow *> remote = shown<SidebarRow>(QStringLiteral("serverReviewRow"));
    ASSERT_EQ(remote.size(), 2);
    // The spy is in place before the click, so the signal is recorded however early it comes.
    // Waiting for it is what tells the test that the request is over and the alert may be looked
    // at.
    QSignalSpy failed(&store.selectionStore(), &SelectionStore::errorMessageChanged);
    remote.first()->click();
    ASSERT_TRUE(caught(failed));
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::GetReview).size(), 1);
    ASSERT_NE(root->failureAlert(), nullptr);
    EXPECT_TRUE(texts(root->failureAlert()).contains(QStringLiteral("The server could not read the review.")));
    // Dismissing the alert has to reach the store as well; a message left there would make the
    // store and the window disagree about whether a failure is still showing.
    root->failureAlert()->reject();
    EXPECT_EQ(store.selectionStore().errorMessage(), std::nullopt);
}

// A folder's name is bytes: one that is not UTF-8 is there, and is shown with U+FFFD where its bytes are.
TEST_F(StoreWindow, AFolderWhoseNameIsNotUtf8IsFoundAndShownWithReplacementCharacters)
{
    startSignedInAcme();
    ScratchDir place;
    // The single byte 0xE9 after "caf" starts a UTF-8 sequence that is never completed, so no
    // decoding gives it back as a character. The scratch path in front of it is encoded the way Qt
    // encodes file names.
    const QByteArray bytes = QFile::encodeName(place.path()) + "/caf\xe9";
    // The folder is made with the system call because it takes raw bytes. A path held as a plain
    // QString would first have to be encoded, and the odd byte could not be written down directly.
    ASSERT_EQ(::mkdir(bytes.constData(), 0700), 0);
    store.folderStore().addFolders({LocalFolder::fromPath(PathText::decoded(bytes))}, acme);
    showRoot();
    panelOf(SidebarArea::repositories);

    const QList<SidebarRow *> folders = shown<SidebarRow>(QStringLiteral("folderRow"));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->toolTip(), Paths::abbreviatedPath(place.path() + QStringLiteral("/caf\uFFFD")));
    const QList<ElidedLabel *> names = folders.first()->findChildren<ElidedLabel *>();
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names.first()->text(), QStringLiteral("caf\uFFFD"));
    // Had the folder been looked for under its displayed name, with U+FFFD in it, it would not
    // have been found and the row would carry a chip. No chip means the original bytes were used
    // for the lookup.
    EXPECT_TRUE(folders.first()->findChildren<Chip *>().isEmpty()) << "not missing";
}

// Three folders are added, of which "gone" is never created on disk. The test then unpins, selects
// and removes them, because a row depends on all of this: a folder is listed while it is pinned or
// selected, and is marked when it does not exist.
TEST_F(StoreWindow, RepositoriesListPinnedAndSelectedFoldersAndCountThemAll)
{
    startSignedInAcme();
    ScratchDir place;
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("api")) && QDir(place.path()).mkpath(QStringLiteral("web")));
    const LocalFolder api = LocalFolder::fromPath(place.filePath(QStringLiteral("api")));
    const LocalFolder web = LocalFolder::fromPath(place.filePath(QStringLiteral("web")));
    const LocalFolder gone = LocalFolder::fromPath(place.filePath(QStringLiteral("gone")));
    showRoot();
    panelOf(SidebarArea::repositories);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("No repositories yet. Click + to add the repositories of this computer.")});

    // Added folders come pinned.
    store.folderStore().addFolders({api, web, gone}, acme);
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_EQ(shown<SidebarRow>(QStringLiteral("folderRow")).size(), 3);
    const QList<SidebarRow *> all = shown<SidebarRow>(QStringLiteral("allRepositoriesRow"));
    ASSERT_EQ(all.size(), 1);
    // The row for all repositories counts what the store holds, the missing folder included, so
    // the number is 3 and not 2.
    EXPECT_TRUE(texts(all.first()).contains(QStringLiteral("3")));

    // Folders arrive pinned, so toggling takes the pin away. Of three rows only "gone" is left,
    // which shows that a missing folder keeps its place as long as it is pinned.
    store.folderStore().togglePin(api.url);
    store.folderStore().togglePin(web.url);
    EXPECT_EQ(shown<SidebarRow>(QStringLiteral("folderRow")).size(), 1);
    // An unpinned folder is listed while it is selected.
    navigation.setSelection(I{I::Folder{api.url}});
    const QList<SidebarRow *> folders = shown<SidebarRow>(QStringLiteral("folderRow"));
    // These are "api", listed because it is selected, and "gone", listed because it is pinned, in
    // that order. "web" is neither and stays out. The checks below rely on these two positions.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_TRUE(folders[0]->isSelectedRow());
    EXPECT_EQ(folders[0]->toolTip(), Paths::abbreviatedPath(api.path()));
    EXPECT_EQ(folders[1]->toolTip(), QStringLiteral("This folder was moved or deleted."));
    const QList<Chip *> missing = folders[1]->findChildren<Chip *>();
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing.first()->shownText(), QStringLiteral("Missing"));
    EXPECT_EQ(pageKind(), PageKind::folder);
    // A folder that has gone cannot be shown, only removed.
    for (const bool exists : {true, false}) {
        // The signal is emitted directly in place of a right click. The menu has to open without
        // blocking, since the next line looks it up as the active popup only after the handler has
        // returned.
        emit folders[exists ? 0 : 1]->customContextMenuRequested(QPoint(4, 4));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const QList<QAction *> items = menu->actions();
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0]->text(), QStringLiteral("Show in File Manager"));
        EXPECT_EQ(items[0]->isEnabled(), exists);
        EXPECT_EQ(items[1]->text(), QStringLiteral("Remove from Mirelo"));
        EXPECT_TRUE(items[1]->isEnabled());
        // The menu is closed before the next pass, so that the popup found there is the one for
        // the second folder and not this one.
        menu->close();
    }

    // Just added: the folder is marked until the addition is over.
    store.folderStore().setFolderAddition(FolderAddition{.folder = QStringLiteral("~/src"), .isRepository = false, .added = {api}, .existing = {}});
    EXPECT_TRUE(shown<SidebarRow>(QStringLiteral("folderRow")).first()->highlighted());
    // Widgets released with deleteLater() are not removed by processEvents() outside a running
    // event loop. Delivering the deferred deletions by hand keeps replaced widgets out of the
    // picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    savePicture(root.get(), QStringLiteral("navigation-window-repositories"));

    // Removing the shown folder takes its page with it.
    store.folderStore().removeFolders({api});
    // "api" was listed only as the selected folder, so "gone" is the single row left. The route
    // must have moved as well, or the page would go on showing a folder the store no longer has.
    EXPECT_EQ(shown<SidebarRow>(QStringLiteral("folderRow")).size(), 1);
    EXPECT_NE(pageKind(), PageKind::folder);
}

// A desktop without a file manager: nobody on the session bus, and xdg-open finds no program (status 3).
// The window says so instead of doing nothing; once xdg-open works it opens the folder that holds it.
TEST_F(StoreWindow, ShowInFileManagerOpensTheFolderOrSaysWhyItCannot)
{
    startSignedInAcme();
    ScratchDir place;
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("api")));
    const LocalFolder api = LocalFolder::fromPath(place.filePath(QStringLiteral("api")));
    FakePrograms programs;
    const QString log = programs.binDir() + QStringLiteral("/opened");
    // Used for both attempts, so that they differ only in the fake program. Rows are looked up
    // anew each time. An ASSERT leaves just the function it stands in and needs one that returns
    // nothing, so the lambda has no result.
    const auto showInFileManager = [this] {
        const QList<SidebarRow *> folders = shown<SidebarRow>(QStringLiteral("folderRow"));
        ASSERT_EQ(folders.size(), 1);
        emit folders.first()->customContextMenuRequested(QPoint(4, 4));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().value(0)->text(), QStringLiteral("Show in File Manager"));
        menu->actions().first()->trigger();
        menu->close();
    };
    showRoot();
    panelOf(SidebarArea::repositories);
    store.folderStore().addFolders({api}, acme);

    programs.add(QStringLiteral("xdg-open"), "printf '%s' \"$1\" >> \"${0%/*}/opened\"\nexit 3\n");
    showInFileManager();
    QList<FailureSheet *> sheets;
    // The sheet can appear only after the program has run and its exit status has come back, so
    // the test polls, and waits for the sheet to be visible and not merely created.
    ASSERT_TRUE(eventually([&] {
        sheets = root->window()->findChildren<FailureSheet *>();
        return !sheets.isEmpty() && sheets.first()->isVisible();
    }));
    EXPECT_EQ(sheets.first()->findChild<QLabel *>(QStringLiteral("failureMessage"))->text(),
              QStringLiteral("Mirelo could not open the folder: no file manager is installed."));
    sheets.first()->reject();
    // The failing program wrote its argument too. Were the file left, the size check below would
    // pass at once on the old content, before the second program had run.
    QFile::remove(log);

    // The same script without "exit 3": its status is now that of printf, zero on success, which
    // the window takes as a folder that was opened.
    programs.add(QStringLiteral("xdg-open"), "printf '%s' \"$1\" >> \"${0%/*}/opened\"\n");
    showInFileManager();
    // The shell creates the file before printf writes to it, so the test waits for content rather
    // than for the file to exist.
    ASSERT_TRUE(eventually([&log] { return QFileInfo(log).size() > 0; }));
    QFile opened(log);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // The expected path is the scratch folder, the parent of "api", and not "api" itself. Both
    // sides are made canonical because a temporary path may contain symbolic links, which would
    // make equal folders compare as different text.
    EXPECT_EQ(QFileInfo(QString::fromUtf8(opened.readAll())).canonicalFilePath(), QFileInfo(place.path()).canonicalFilePath());
}

// Walks from no selection to the welcome page, to the example and to the list of reviews, and
// checks at each stop that the page type and the title change together.
TEST_F(StoreWindow, NothingSelectedShowsTheWelcomePageThatOpensTheExample)
{
    startSignedInAcme();
    showRoot();
    auto *welcome = qobject_cast<WelcomeView *>(root->working()->pages()->page());
    ASSERT_NE(welcome, nullptr);
    // The page names itself in the toolbar and the status bar.
    EXPECT_EQ(root->working()->pageTitle(), std::optional(PageTitle{QStringLiteral("Welcome"), QString()}));
    QStringList toolbarTitles;
    for (const QLabel *label : root->working()->toolbar()->findChildren<QLabel *>(QStringLiteral("pageTitle"))) {
        if (label->isVisibleTo(root.get()))
            toolbarTitles.append(label->text());
    }
    EXPECT_EQ(toolbarTitles, QStringList{QStringLiteral("Welcome")});
    // Emitting the signal stands for the click on the page. The window must open the example as an
    // ordinary session and select it, which the session count and the page kind show.
    Q_EMIT welcome->exampleRequested();
    ASSERT_EQ(store.reviewStore().sessions().size(), 1);
    EXPECT_EQ(pageKind(), PageKind::review);
    // The example's own page, which names it in the toolbar and counts its blocks in the status bar.
    auto *review = qobject_cast<ReviewView *>(root->working()->pages()->page());
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->session(), store.reviewStore().sessions().first());
    EXPECT_EQ(root->working()->pageTitle()->title, QStringLiteral("Tighten rebate eligibility for fleet accounts"));
    ASSERT_TRUE(root->working()->pageStatus());
    // This number and the title above belong to the content of the built-in example, so they have
    // to change along with it.
    EXPECT_EQ(root->working()->pageStatus()->items.at(0).strong, QStringLiteral("11 visible"));

    navigation.setSelection(I{I::AllReviews{}});
    EXPECT_NE(qobject_cast<ReviewListView *>(root->working()->pages()->page()), nullptr);
    EXPECT_EQ(root->working()->pageTitle()->title, QStringLiteral("All Reviews"));
}

// The welcome page's providers start the connect flow, and its provider card goes once a code host is
// connected.
TEST_F(StoreWindow, TheWelcomePagesProvidersStartTheConnectFlow)
{
    namespace v1 = mirelo::v1;
    using namespace Rpc;
    // refresh() asks for more than the code hosts, so the other lists are given empty answers.
    // ListConnections is given its answer only later, to keep the first part of the test without a
    // code host.
    server.respond(ConnectionService::ListWorkConnections, {});
    server.respond(SlackService::ListSlackConnections, {});
    server.respond(ConnectionService::ListTracked, {});
    server.respond(ConnectionService::ListRepositories, {});
    server.respond(ConnectionService::ListNewRepositories, {});
    server.respond(KnowledgeService::ListKnowledgeConnections, {});
    ConnectionsStore connections{account};
    // The store is set before the window is built, so that the welcome page has it from the start
    // and can both start the flow and follow the connections.
    services.connections = &connections;
    startSignedInAcme();
    showRoot();
    auto *welcome = qobject_cast<WelcomeView *>(root->working()->pages()->page());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->secondCard(), WelcomeView::SecondCard::provider);

    Q_EMIT welcome->connectRequested(v1::PROVIDER_GITHUB);
    EXPECT_TRUE(connections.flow().has_value());

    v1::ListConnectionsResponse listed;
    v1::Connection *github = listed.add_connections();
    github->set_provider(v1::PROVIDER_GITHUB);
    github->set_state(v1::CONNECTION_STATE_CONNECTED);
    server.respond(ConnectionService::ListConnections, listed);
    runTask(connections.refresh());
    // It is still the same page object: the card goes because the page follows the store, not
    // because the page was built again.
    EXPECT_EQ(welcome->secondCard(), WelcomeView::SecondCard::none);
    // The connections store is a local and dies when the test returns, while the window belongs to
    // the fixture and would live longer. The window goes first, so that none of its widgets is
    // left with a pointer to a destroyed store.
    root.reset();
}

// The repositories the user tracks at the code hosts are listed under the local ones, follow the store,
// and open their own page.
TEST_F(StoreWindow, TrackedRepositoriesAreListedAndOpenTheirPage)
{
    using namespace Rpc;
    server.respond(ConnectionService::ListConnections, {});
    server.respond(ConnectionService::ListWorkConnections, {});
    server.respond(SlackService::ListSlackConnections, {});
    server.respond(ConnectionService::ListRepositories, {});
    server.respond(ConnectionService::ListNewRepositories, {});
    server.respond(KnowledgeService::ListKnowledgeConnections, {});
    v1::ListTrackedResponse tracked;
    v1::Repository *widget = tracked.add_repositories()->mutable_repository();
    widget->set_provider(v1::PROVIDER_GITLAB);
    widget->set_id("42");
    widget->set_full_name("acme/widget");
    server.respond(ConnectionService::ListTracked, tracked);
    ConnectionsStore connections{account};
    services.connections = &connections;
    startSignedInAcme();
    showRoot();
    panelOf(SidebarArea::repositories);
    // The server already has the repository, but nothing has been fetched yet. That the row is
    // absent here and present after refresh() shows that the panel follows the store.
    EXPECT_TRUE(shown<SidebarRow>(QStringLiteral("trackedRepositoryRow")).isEmpty());

    runTask(connections.refresh());
    const QList<SidebarRow *> rows = shown<SidebarRow>(QStringLiteral("trackedRepositoryRow"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(texts(rows.first()).contains(QStringLiteral("acme/widget")));
    rows.first()->click();
    // A repository is selected by its provider and its id there, "42", and not by the name in the
    // row. The same id at another host would be another repository.
    EXPECT_EQ(navigation.selection(), (I{I::Repository{RepoKey{v1::PROVIDER_GITLAB, QStringLiteral("42")}}}));
    EXPECT_EQ(pageKind(), PageKind::repository);
    root.reset();
}

// With the stores at hand the router builds the add-repositories page, offering the three code hosts.
TEST_F(StoreWindow, TheAddRepositoriesItemShowsItsPageUnderItsOwnTitle)
{
    // The store is never refreshed here, so the page has to offer the code hosts without knowing
    // any connection.
    ConnectionsStore connections{account};
    services.connections = &connections;
    startSignedInAcme();
    showRoot();
    navigation.setSelection(I{I::AddRepositories{}});
    QWidget *page = root->working()->pages()->page();
    ASSERT_TRUE(qobject_cast<AddRepositoriesView *>(page));
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Add Repositories"));
    EXPECT_EQ(root->working()->pageTitle(), (PageTitle{QStringLiteral("Add Repositories"), QString()}));
    QStringList offered;
    for (const QAbstractButton *button : page->findChildren<QAbstractButton *>(QStringLiteral("providerButton")))
        offered.append(button->text());
    // The order is part of the check, since the buttons are collected in the order in which the
    // page holds them.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Link Bitbucket…"), QStringLiteral("Link GitHub…"),
                                    QStringLiteral("Link GitLab…")}));
    root.reset();
}

// Opens the setup, deletion and removal sheets one after another as children of the page. The
// first two are canceled; the third is carried out and must change the store and the page's
// selection.
TEST_F(StoreWindow, TheRepositoriesPageOpensItsSheetsOverItself)
{
    startSignedInAcme();
    ConnectionsStore connections(account);
    WorkStore work(account, connections, defaults);
    WorktreeSetupStore setups(&defaults);
    // The lookup of the agents' paths is replaced by one that finishes at once with an empty
    // result, so the page gets its stores without anything being searched for on this computer.
    AgentsStore agents(QStringLiteral("/bin/sh"), [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
        co_return AgentPaths{};
    });
    // The order matters here: the tabs refer to the agents and the workflow refers to the tabs.
    // Locals are destroyed in reverse, so each one goes before what it refers to.
    TicketTabs tabs({}, agents);
    TicketWorkflow workflow({}, tabs);
    workflow.setWorktreeSetups(&setups);
    services.connections = &connections;
    pages.work = &work;
    services.agents = &agents;
    services.tabs = &tabs;
    services.workflow = &workflow;
    ScratchDir place;
    ASSERT_TRUE(QDir(place.path()).mkpath(QStringLiteral("api")) && QDir(place.path()).mkpath(QStringLiteral("web")));
    const LocalFolder api = LocalFolder::fromPath(place.filePath(QStringLiteral("api")));
    const LocalFolder web = LocalFolder::fromPath(place.filePath(QStringLiteral("web")));
    store.folderStore().addFolders({api, web}, acme);
    showRoot();
    navigation.setSelection(I{I::Repositories{}});
    auto *page = qobject_cast<RepositoriesView *>(root->working()->pages()->page());
    ASSERT_NE(page, nullptr);
    // The page reads its folders on its own time. Waiting for the first pass makes sure the sheets
    // are opened over a page that has its content.
    ASSERT_TRUE(eventually([&] { return page->readPasses() > 0; }));

    emit page->setupRequested(api);
    auto *setup = page->findChild<WorktreeSetupSheet *>();
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->isVisible());
    setup->cancelButton()->click();
    // A dismissed sheet need not be deleted on the spot, so the test polls for its absence. It
    // also has to be gone before the next steps look for sheets by type.
    EXPECT_TRUE(eventually([&] { return !page->findChild<WorktreeSetupSheet *>(); })) << "a closed sheet goes";

    // The worktree named here is never created on disk. That is enough, as the sheet is only
    // opened and canceled. Its path is given in encoded bytes, unlike the names beside it.
    emit page->deletionRequested(api, LinkedWorktree{QFile::encodeName(place.filePath(QStringLiteral("api-x"))),
                                                     QStringLiteral("x"), QStringLiteral("abc")});
    auto *deletion = page->findChild<WorktreeDeletionSheet *>();
    ASSERT_NE(deletion, nullptr);
    EXPECT_TRUE(deletion->isVisible());
    deletion->cancelButton()->click();
    EXPECT_TRUE(eventually([&] { return !page->findChild<WorktreeDeletionSheet *>(); }));

    // Both folders are ticked first, so that the empty selection checked below is a result of the
    // removal and not the state the page began with.
    page->selectAllBox()->click();
    emit page->removalRequested({api, web});
    auto *removal = page->findChild<RemovalSheet *>();
    ASSERT_NE(removal, nullptr);
    removal->removeButton()->click();
    EXPECT_TRUE(store.folderStore().folders().isEmpty());
    EXPECT_TRUE(page->selected().isEmpty());
    EXPECT_TRUE(eventually([&] { return !page->findChild<RemovalSheet *>(); })) << "removing closes the sheet";
    root.reset();
}

// Opens one review of each kind (the current workspace, another workspace, local) and leaves a
// link pending for the current one. Switching to Globex must close only the Acme review, and the
// later removal must close the Globex review too, which leaves the local one.
TEST_F(StoreWindow, AnotherWorkspaceClosesTheServerReviewsOfOthersAndDropsItsPendingLink)
{
    startSignedInAcme();
    showRoot();
    store.reviewStore().open(serverReview(QStringLiteral("a1"), acme, QStringLiteral("Acme review")), false);
    store.reviewStore().open(serverReview(QStringLiteral("g1"), globex, QStringLiteral("Globex review")), false);
    store.reviewStore().open(localReview(QStringLiteral("Local change"), QStringLiteral("tools")), false);
    // The link belongs to Acme. If it survived the switch, it could open a review of a workspace
    // the user has just left.
    store.reviewStore().setReviewAfterLink(ReviewAfterLink{QStringLiteral("a2"), acme});

    account.workspaces().setWorkspace(globex, QStringLiteral("Globex"));
    QStringList open;
    for (const ReviewSession *session : store.reviewStore().sessions())
        open.append(session->review().title);
    // The newest opened comes first.
    EXPECT_EQ(open, (QStringList{QStringLiteral("Local change"), QStringLiteral("Globex review")}));
    EXPECT_FALSE(store.reviewStore().reviewAfterLink().has_value());

    // A removal closes every review the server holds.
    account.notices().setRemovedFrom(QStringLiteral("Globex"));
    ASSERT_EQ(store.reviewStore().sessions().size(), 1);
    EXPECT_EQ(store.reviewStore().sessions().first()->review().title, QStringLiteral("Local change"));
}

// The local review is opened between two server reviews, so closing must pick them out on both
// sides of it and not just drop the first or the last session.
TEST_F(StoreWindow, SigningOutFromTheAvatarClosesOnlyTheServerReviewsEvenWhenTheServerRefuses)
{
    startSignedInAcme();
    showRoot();
    store.reviewStore().open(serverReview(QStringLiteral("a1"), acme, QStringLiteral("Acme review")), false);
    store.reviewStore().open(localReview(QStringLiteral("Local change"), QStringLiteral("tools")), false);
    store.reviewStore().open(serverReview(QStringLiteral("a2"), acme, QStringLiteral("Another review")), false);
    // Selecting a page that sets its own window title gives the last check something to prove: the
    // title must go back to the application's name.
    navigation.setSelection(I{I::AddRepositories{}});
    // Signing out replaces the working view, and the avatar with it. A QPointer becomes null when
    // the button is destroyed, so it never points to freed memory.
    QPointer<AccountButton> avatar = root->working()->strip()->accountButton();
    ASSERT_NE(avatar, nullptr);

    // The fake web side knows no sign-out and refuses it; the local steps run all the same.
    auto signingOut = avatar->signOut();
    // One request went out and was refused, and still the account is gone and the sign-in gate is
    // up. Being signed out here does not depend on the server's answer.
    runTask(std::move(signingOut));
    EXPECT_EQ(web.requestsTo("POST", "api/auth/sign-out").size(), 1);
    EXPECT_EQ(account.account(), nullptr);
    ASSERT_EQ(store.reviewStore().sessions().size(), 1);
    EXPECT_EQ(store.reviewStore().sessions().first()->review().title, QStringLiteral("Local change"));
    EXPECT_NE(root->gate(), nullptr);
    // The sign-in screen does not keep the title of the page it replaced.
    QCoreApplication::processEvents();
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Mirelo"));
}

// AppNavigation passes values on to the selection and review stores. Writes are made on one side
// and read on the other, and the spies count the signals, because a signal for an unchanged value
// would make the window repeat its work.
TEST_F(StoreWindow, TheNavigationIsTheStoresSelectionAndFailure)
{
    QSignalSpy selection(&navigation, &AppNavigation::selectionChanged);
    store.selectionStore().setSelection(I{I::Members{}});
    EXPECT_EQ(selection.size(), 1);
    EXPECT_EQ(navigation.selection(), I{I::Members{}});
    navigation.setSelection(I{I::Members{}});
    EXPECT_EQ(selection.size(), 1) << "the same selection notifies nobody";

    QSignalSpy failure(&navigation, &AppNavigation::errorMessageChanged);
    navigation.setErrorMessage(QStringLiteral("Could not reach the server."));
    EXPECT_EQ(store.selectionStore().errorMessage(), QStringLiteral("Could not reach the server."));
    EXPECT_EQ(failure.size(), 1);

    QSignalSpy limit(&navigation, &AppNavigation::limitReachedChanged);
    store.reviewStore().setLimitReached(QStringLiteral("The plan's reviews are used up."));
    EXPECT_EQ(navigation.limitReached(), QStringLiteral("The plan's reviews are used up."));
    EXPECT_EQ(limit.size(), 1);

    QSignalSpy missing(&navigation, &AppNavigation::reviewNotFoundChanged);
    store.reviewStore().setReviewNotFound(ReviewNotFound{QStringLiteral("r1"), v1::PROVIDER_GITHUB});
    // An equal value set a second time must not be announced again, or the same sheet could be
    // brought up twice for one missing review.
    store.reviewStore().setReviewNotFound(ReviewNotFound{QStringLiteral("r1"), v1::PROVIDER_GITHUB});
    EXPECT_EQ(navigation.reviewNotFound(), (ReviewNotFound{QStringLiteral("r1"), v1::PROVIDER_GITHUB}));
    EXPECT_EQ(missing.size(), 1) << "the same record notifies once";
    navigation.setReviewNotFound(std::nullopt);
    EXPECT_EQ(store.reviewStore().reviewNotFound(), std::nullopt);

    QSignalSpy choice(&navigation, &AppNavigation::pullRequestChoiceChanged);
    // One object is passed twice on purpose: both copies carry the same id, so the second is no
    // change. A newly made choice would count as a different one.
    const PullRequestChoice chosen;
    store.reviewStore().setPullRequestChoice(chosen);
    store.reviewStore().setPullRequestChoice(chosen);
    EXPECT_EQ(navigation.pullRequestChoice()->id, chosen.id);
    EXPECT_EQ(choice.size(), 1) << "a choice is known by its id";
    navigation.setPullRequestChoice(std::nullopt);
    EXPECT_EQ(store.reviewStore().pullRequestChoice(), std::nullopt);
    // The first signal was for the choice and the second is for clearing it, so going back to
    // nothing is announced as well.
    EXPECT_EQ(choice.size(), 2);

    navigation.setSearching(SearchScope::reviews);
    EXPECT_EQ(navigation.searching(), SearchScope::reviews);
}

// The "not_found" code takes another way than the "internal" error of the row test: the store
// records the review and its provider for a sheet, and the general failure message stays empty, so
// that no alert comes up on top.
TEST_F(StoreWindow, AReviewTheServerNoLongerHasShowsItsSheetUntilTheUserGoesBackToTheReviews)
{
    startSignedInAcme();
    showRoot();
    server.fail(Rpc::ReviewService::GetReview, {"not_found", "No such review.", {}, 404});
    EXPECT_FALSE(runTask(store.reviewStore().openReview(QStringLiteral("gone"), v1::PROVIDER_GITLAB)));
    ASSERT_EQ(store.reviewStore().reviewNotFound(), (ReviewNotFound{QStringLiteral("gone"), v1::PROVIDER_GITLAB}));
    ReviewNotFoundSheet *sheet = root->sheets()->reviewNotFoundSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    // The sheet gets the provider from the record, which came from the argument of openReview(),
    // because the server's answer names none. A GitLab link therefore gives a text about the
    // GitLab account.
    EXPECT_EQ(sheet->explanation(),
              QStringLiteral("This review does not exist, or your GitLab account cannot read its repository."));
    EXPECT_EQ(store.selectionStore().errorMessage(), std::nullopt) << "a missing review is no failure";

    // The default button does two things, clearing the record and selecting the list of all
    // reviews. Without the first the sheet would still have a reason to be shown.
    sheet->defaultButton()->click();
    EXPECT_EQ(store.reviewStore().reviewNotFound(), std::nullopt);
    EXPECT_EQ(store.selectionStore().selection(), I{I::AllReviews{}});
    // Whether the sheet has been deleted by now or is merely hidden makes no difference, so both
    // states pass.
    EXPECT_FALSE(root->sheets()->reviewNotFoundSheet() && root->sheets()->reviewNotFoundSheet()->isVisible());
}

// Setting a choice in the store brings up its sheet, and canceling the sheet clears the store. The
// sheet is thus tied to the record in both directions, and a later choice starts from nothing.
TEST_F(StoreWindow, APullRequestChoiceShowsItsSheetAndClosingItClearsTheChoice)
{
    startSignedInAcme();
    showRoot();
    store.reviewStore().setPullRequestChoice(PullRequestChoice{});
    PullRequestSheet *sheet = root->pullRequestSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    sheet->cancelButton()->click();
    EXPECT_EQ(store.reviewStore().pullRequestChoice(), std::nullopt);
    EXPECT_FALSE(root->pullRequestSheet() && root->pullRequestSheet()->isVisible());
}

// Selecting a ticket gives its page only with the stores it needs and a work connection that fits,
// so the test sets up all of them, loads the connections, and only then builds the window and
// selects the ticket.
TEST_F(StoreWindow, ATicketOfAUsableConnectionOpensItsOwnPage)
{
    startSignedInAcme();
    ConnectionsStore connections(account);
    WorkPinsStore pins(account, defaults);
    WorkStore work(account, connections, defaults);
    AgentsStore agents(QStringLiteral("/bin/sh"), [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
        co_return AgentPaths{};
    });
    TicketTabs tabs({}, agents);
    TicketWorkflow workflow({}, tabs);
    services.connections = &connections;
    services.workPins = &pins;
    pages.work = &work;
    services.agents = &agents;
    pages.defaults = &defaults;
    services.tabs = &tabs;
    services.workflow = &workflow;
    v1::ListWorkConnectionsResponse listed;
    v1::Connection *jira = listed.add_connections();
    // The id is what the selected ticket refers to below. The connection is also marked connected
    // and linked, which makes it a usable one for the router.
    jira->set_id("jira");
    jira->set_provider(v1::PROVIDER_JIRA);
    jira->set_state(v1::CONNECTION_STATE_CONNECTED);
    jira->set_link_state(v1::LINK_STATE_LINKED);
    server.respond(Rpc::ConnectionService::ListWorkConnections, listed);
    server.respond(Rpc::ConnectionService::ListConnections, {});
    server.respond(Rpc::ConnectionService::ListTracked, {});
    server.respond(Rpc::ConnectionService::ListRepositories, {});
    server.respond(Rpc::ConnectionService::ListNewRepositories, {});
    server.respond(Rpc::SlackService::ListSlackConnections, {});
    server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
    v1::GetTicketResponse answer;
    answer.mutable_ticket()->mutable_ticket()->set_key("ENG-1");
    answer.mutable_ticket()->mutable_ticket()->set_summary("Crash on start");
    server.respond(Rpc::TicketService::GetTicket, answer);
    server.respond(Rpc::TicketService::ListTicketRepositories, {});
    // The connections are loaded before the selection is made, so that the router already knows
    // "jira" when it picks the page for the ticket.
    runTask(connections.refresh());
    showRoot();

    navigation.setSelection(I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ENG-1")}});
    auto *page = qobject_cast<TicketView *>(root->working()->pages()->page());
    ASSERT_NE(page, nullptr);
    // The key comes from the selection and is there at once, before the server has answered; the
    // summary is not, and the next line waits for it.
    EXPECT_EQ(page->state().key(), QStringLiteral("ENG-1"));
    ASSERT_TRUE(eventually([&] { return root->working()->pageTitle() && !root->working()->pageTitle()->subtitle.isEmpty(); }));
    EXPECT_EQ(root->working()->pageTitle()->subtitle, QStringLiteral("Crash on start"));
    // Only the beginning of the title is checked: the key, a middle dot and a space. What follows
    // is left open here.
    EXPECT_TRUE(root->working()->pageTitle()->title.startsWith(QStringLiteral("ENG-1 \u00B7 ")));
    // The window is taken down while the stores above still exist, since its pages and services
    // hold pointers to these locals.
    root.reset();
}
