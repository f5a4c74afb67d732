// The review page: the example review on screen, its tabs, its notices and their dismissals, the work it
// runs while shown and the window it watches.
#include "../../account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "app/AppStore.h"
#include "review/RemoteReview.h"
#include "review/views/ReviewTabs.h"
#include "review/views/ReviewView.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ReviewBuilder.h"
#include "ui/Buttons.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QUrl>

#include <algorithm>

namespace v1 = mirelo::v1;

class ReviewPageTest : public AccountFixture
{
protected:
    ReviewView &show(ReviewSession &session)
    {
        page = std::make_unique<ReviewView>(&store, &account, &defaults, session);
        page->resize(1280, 800);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }

    // The page as a child of a window, as in the main window: a page that is a window of its own holds
    // itself at the least width its layout last asked for, whatever the test resizes it to.
    ReviewView &showInWindow(ReviewSession &session)
    {
        page = std::make_unique<ReviewView>(&store, &account, &defaults, session, &window);
        page->resize(1280, 800);
        window.resize(1400, 880);
        window.show();
        QCoreApplication::processEvents();
        return *page;
    }

    ReviewSession &openExample()
    {
        store.reviewStore().openExample();
        return *store.reviewStore().selectedSession();
    }

    QStringList tabPaths() const
    {
        QStringList paths;
        for (const EditorTab *tab : page->tabs()->editorTabs())
            paths.append(tab->path());
        return paths;
    }

    void TearDown() override
    {
        page.reset();
        QCoreApplication::processEvents();
    }

    AppStore store{account, defaults};
    QWidget window;
    std::unique_ptr<ReviewView> page;
};

// The main window at its default 1,400 wide with the sidebar shown leaves the page about 1,060: the review page
// with both side panes, its tabs and its tools fits there and never makes the window wider.
TEST_F(ReviewPageTest, FitsTheDefaultWindowWithTheSidebarShown)
{
    ReviewSession &session = openExample();
    ReviewView &view = show(session);
    session.setShowInspector(true);
    QCoreApplication::processEvents();
    view.resize(1060, 820);
    QCoreApplication::processEvents();
    EXPECT_LE(view.minimumSizeHint().width(), 1060);
    QAbstractButton *collapse = view.findChild<QAbstractButton *>(QStringLiteral("collapseEligibleButton"));
    ASSERT_TRUE(collapse);
    EXPECT_GE(collapse->width(), collapse->sizeHint().width()) << collapse->text().toStdString();
    savePicture(&view, QStringLiteral("review-page-default-window"));
}

TEST_F(ReviewPageTest, ShowsTheExampleReviewWithItsTitleAndStatus)
{
    ReviewSession &session = openExample();
    ReviewView &view = show(session);
    const PageHeading &heading = *view.pageHeading();
    ASSERT_TRUE(heading.title());
    EXPECT_EQ(heading.title()->title, QStringLiteral("Tighten rebate eligibility for fleet accounts"));
    EXPECT_EQ(heading.title()->subtitle,
              QStringLiteral("quillfen/billing-core \u00B7 feat/rebate-eligibility \u2192 main \u00B7 a3f81c2\u20269b4e7d1"));
    ASSERT_TRUE(heading.status());
    const PageStatus &status = *heading.status();
    ASSERT_EQ(status.items.size(), 2u);
    EXPECT_EQ(status.items[0].strong, QStringLiteral("11 visible"));
    EXPECT_TRUE(status.items[0].text.startsWith(QStringLiteral("\u00B7 13 collapsed \u00B7 ")));
    EXPECT_EQ(status.items[1].text, QStringLiteral("Analysis complete \u00B7 2 hours ago"));
    ASSERT_TRUE(status.meter);
    EXPECT_EQ(status.meter->total, 7);
    EXPECT_EQ(status.meter->label, QStringLiteral("Read %1 of 7").arg(session.filesRead()));

    // Nothing to say about the example's source, and its analysis is complete.
    EXPECT_TRUE(view.noticeNames().isEmpty());
    // The example has no server: no sync to flush and no watch that sends anything.
    EXPECT_FALSE(session.reading().sync());

    session.select(QStringLiteral("src/billing/rebate.ts"), QStringLiteral("src/billing/rebate.ts#1"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.findChild<QLabel *>(QStringLiteral("chooseFile")));
    savePicture(&view, QStringLiteral("review-page-example"));

    session.setShowInspector(false);
    session.select(QStringLiteral("assets/fleet-badge.png"), std::nullopt);
    QCoreApplication::processEvents();
    savePicture(&view, QStringLiteral("review-page-example-binary-file"));
}

TEST_F(ReviewPageTest, KeysWalkTheBlocksAndTheCollapseButtonFollows)
{
    ReviewSession &session = openExample();
    ReviewView &view = show(session);
    session.select(std::nullopt, std::nullopt);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_J);
    EXPECT_EQ(session.selectedBlockID(), QStringLiteral("src/billing/rebate.ts#0"));
    QTest::keyClick(&view, Qt::Key_J);
    EXPECT_EQ(session.selectedBlockID(), QStringLiteral("src/billing/rebate.ts#1"));
    QTest::keyClick(&view, Qt::Key_K);
    EXPECT_EQ(session.selectedBlockID(), QStringLiteral("src/billing/rebate.ts#0"));
    QTest::keyClick(&view, Qt::Key_F);
    EXPECT_EQ(session.scope(), DiffScope::full);
    const bool wasRead = session.readFiles().contains(QStringLiteral("src/billing/rebate.ts"));
    QTest::keyClick(&view, Qt::Key_R);
    EXPECT_EQ(session.readFiles().contains(QStringLiteral("src/billing/rebate.ts")), !wasRead);

    StyledButton *collapse = view.tabs()->collapseButton();
    EXPECT_TRUE(collapse->isEnabled());
    collapse->click();
    EXPECT_EQ(session.scope(), DiffScope::focused);
    EXPECT_EQ(collapse->text(), session.canCollapseEligible() ? QStringLiteral("Collapse Eligible") : QStringLiteral("Expand All"));
    // The example lives on a code host: the provider link is offered, the inspector can be toggled.
    EXPECT_FALSE(view.tabs()->providerButton()->isHidden());
    const bool shown = session.showInspector();
    view.tabs()->inspectorButton()->click();
    EXPECT_EQ(session.showInspector(), !shown);
}

TEST_F(ReviewPageTest, TabsFollowTheSelectionAndCloseToANeighbour)
{
    ReviewSession &session = openExample();
    session.select(QStringLiteral("src/billing/rebate.ts"), std::nullopt);
    show(session);
    const QString rebate = QStringLiteral("src/billing/rebate.ts");
    const QString tests = QStringLiteral("src/billing/rebate.test.ts");
    const QString routes = QStringLiteral("src/api/routes/accounts.ts");
    EXPECT_EQ(tabPaths(), QStringList{rebate});

    // The last tab cannot be closed.
    page->tabs()->closeTab(rebate);
    EXPECT_EQ(page->tabs()->tabs(), QStringList{rebate});

    session.select(tests, std::nullopt);
    session.select(routes, std::nullopt);
    session.select(tests, std::nullopt);
    session.select(std::nullopt, std::nullopt);
    EXPECT_EQ(page->tabs()->tabs(), (QStringList{rebate, tests, routes}));

    // Closing the chosen middle tab chooses the one that moves into its place.
    page->tabs()->openTab(tests);
    EXPECT_EQ(session.selectedBlockID(), tests + QStringLiteral("#0"));
    page->tabs()->closeTab(tests);
    EXPECT_EQ(session.selectedFileID(), routes);
    // Closing the chosen last tab chooses the new last one; closing another leaves the selection.
    page->tabs()->closeTab(routes);
    EXPECT_EQ(session.selectedFileID(), rebate);
    session.select(tests, std::nullopt);
    page->tabs()->closeTab(rebate);
    EXPECT_EQ(session.selectedFileID(), tests);
    QCoreApplication::processEvents();
    EXPECT_EQ(tabPaths(), QStringList{tests});
}

// Below the width that holds the middle and both side columns the file list folds first; the inspector
// with no block to explain folds too where even alone it leaves the middle too narrow, but Details on a
// block always brings it back, folding the file list.
TEST_F(ReviewPageTest, DetailsOnABlockShowsTheInspectorHoweverNarrowThePage)
{
    ReviewSession &session = openExample();
    ReviewView &view = showInWindow(session);
    const QWidget *files = view.findChild<QWidget *>(QStringLiteral("reviewFiles"));
    const QWidget *inspector = view.findChild<QWidget *>(QStringLiteral("reviewInspector"));
    ASSERT_TRUE(files && inspector);
    const QString path = QStringLiteral("src/billing/rebate.ts");
    const QString block = path + QStringLiteral("#0");
    for (const int width : {960, 780}) {
        SCOPED_TRACE(width);
        session.setInspectedBlockID(std::nullopt);
        session.setShowInspector(false);
        session.setShowInspector(true);
        view.resize(width, 820);
        QCoreApplication::processEvents();
        EXPECT_FALSE(inspector->isVisibleTo(&view)) << "with nothing to explain";
        EXPECT_FALSE(files->isVisibleTo(&view));
        // As the Details button of a block's header does it.
        session.select(path, block);
        session.inspect(block);
        QCoreApplication::processEvents();
        EXPECT_TRUE(inspector->isVisibleTo(&view)) << "after Details";
        EXPECT_FALSE(files->isVisibleTo(&view));
    }
}

// An inspector that says only that no block is chosen folds before the file list; one that explains a block
// folds after it, and Details keeps it however narrow the page.
TEST_F(ReviewPageTest, AnEmptyInspectorFoldsBeforeTheFileList)
{
    ReviewSession &session = openExample();
    ReviewView &view = showInWindow(session);
    const QWidget *files = view.findChild<QWidget *>(QStringLiteral("reviewFiles"));
    const QWidget *inspector = view.findChild<QWidget *>(QStringLiteral("reviewInspector"));
    ASSERT_TRUE(files && inspector);
    const QString path = QStringLiteral("src/billing/rebate.ts");
    const QString block = path + QStringLiteral("#0");
    struct Case {
        int width;
        bool explains;
        bool files;
        bool inspector;
    };
    // 1,060 is the page in the default window with the sidebar shown.
    const Case cases[] = {
        {1400, false, true, true}, {1400, true, true, true},  {1060, false, true, false},
        {1060, true, false, true}, {780, false, false, false}, {780, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.explains ? " explaining a block" : " empty"));
        session.setShowInspector(false);
        session.select(path, block);
        session.setInspectedBlockID(c.explains ? std::optional(block) : std::nullopt);
        session.setShowInspector(true);
        view.resize(c.width, 820);
        QCoreApplication::processEvents();
        EXPECT_EQ(files->isVisibleTo(&view), c.files);
        EXPECT_EQ(inspector->isVisibleTo(&view), c.inspector);
    }
    // Choosing a block to explain on a page that fits only one side column trades the list for the inspector.
    session.setShowInspector(false);
    session.setInspectedBlockID(std::nullopt);
    session.setShowInspector(true);
    view.resize(1060, 820);
    QCoreApplication::processEvents();
    ASSERT_TRUE(files->isVisibleTo(&view));
    session.inspect(block);
    QCoreApplication::processEvents();
    EXPECT_FALSE(files->isVisibleTo(&view));
    EXPECT_TRUE(inspector->isVisibleTo(&view));
}

// A file list that the page's width folds leaves in its place a control that brings it back, which the
// keyboard reaches and a screen reader names. Asked for, the list stays however narrow the page, the middle
// giving way, until it is hidden again or Details on a block asks for the room.
TEST_F(ReviewPageTest, AFoldedFileListComesBackAtTheReadersRequest)
{
    ReviewSession &session = openExample();
    ReviewView &view = showInWindow(session);
    const QWidget *files = view.findChild<QWidget *>(QStringLiteral("reviewFiles"));
    auto *showFiles = view.findChild<StyledButton *>(QStringLiteral("showFilesButton"));
    auto *hideFiles = view.findChild<StyledButton *>(QStringLiteral("hideFilesButton"));
    ASSERT_TRUE(files && showFiles && hideFiles);
    view.resize(1400, 820);
    QCoreApplication::processEvents();
    EXPECT_TRUE(files->isVisibleTo(&view));
    EXPECT_FALSE(showFiles->isVisibleTo(&view)) << "with the list in sight";
    EXPECT_FALSE(hideFiles->isVisibleTo(&view)) << "on a page that holds the list";

    view.resize(780, 820);
    QCoreApplication::processEvents();
    ASSERT_FALSE(files->isVisibleTo(&view));
    EXPECT_TRUE(showFiles->isVisibleTo(&view));
    EXPECT_EQ(showFiles->accessibleName(), "Show File List");
    EXPECT_TRUE(showFiles->focusPolicy() & Qt::TabFocus);
    const QRect placed(showFiles->mapTo(&view, QPoint()), showFiles->size());
    EXPECT_TRUE(view.rect().contains(placed)) << "in sight";
    savePicture(&view, QStringLiteral("review-page-file-list-folded"));

    showFiles->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(files->isVisibleTo(&view));
    EXPECT_FALSE(showFiles->isVisibleTo(&view));
    EXPECT_TRUE(hideFiles->isVisibleTo(&view));
    EXPECT_EQ(hideFiles->accessibleName(), "Hide File List");
    EXPECT_LE(view.minimumSizeHint().width(), view.width()) << "the middle gives way";
    savePicture(&view, QStringLiteral("review-page-file-list-asked-for"));
    // Where the page holds one side column, the last asked for takes it: Details on a block, then the list.
    const QWidget *inspector = view.findChild<QWidget *>(QStringLiteral("reviewInspector"));
    session.setShowInspector(true);
    session.inspect(QStringLiteral("src/billing/rebate.ts#0"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(inspector->isVisibleTo(&view));
    EXPECT_FALSE(files->isVisibleTo(&view));
    EXPECT_TRUE(showFiles->isVisibleTo(&view));
    showFiles->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(files->isVisibleTo(&view));
    EXPECT_FALSE(inspector->isVisibleTo(&view));

    hideFiles->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(files->isVisibleTo(&view));
    EXPECT_TRUE(showFiles->isVisibleTo(&view));
    EXPECT_FALSE(hideFiles->isVisibleTo(&view));
}

// However narrow the page and however many files are open, the chosen file's tab shows whole in the strip,
// its whole name too: the other tabs give way, then the side columns fold.
TEST_F(ReviewPageTest, TheChosenTabShowsWholeWithItsWholeName)
{
    ReviewSession &session = openExample();
    ReviewView &view = showInWindow(session);
    session.setShowInspector(true);
    const QStringList files{QStringLiteral("src/billing/rebate.ts"), QStringLiteral("src/billing/rebate.test.ts"),
                            QStringLiteral("src/api/routes/accounts.ts")};
    for (const QString &file : files)
        session.select(file, std::nullopt);
    const auto *strip = view.findChild<QScrollArea *>(QStringLiteral("tabStrip"));
    ASSERT_TRUE(strip);
    // 720 is the page at twice the scale on a 1,920-wide screen with the sidebar shown.
    for (const int width : {1280, 1060, 960, 780, 720}) {
        view.resize(width, 820);
        for (const QString &file : files) {
            session.select(file, std::nullopt);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QList<EditorTab *> tabs = page->tabs()->editorTabs();
            const auto chosen = std::ranges::find_if(tabs, &EditorTab::chosen);
            ASSERT_NE(chosen, tabs.end()) << file.toStdString();
            const EditorTab &tab = **chosen;
            const QRect inView(tab.mapTo(strip->viewport(), QPoint(0, 0)), tab.size());
            EXPECT_TRUE(strip->viewport()->rect().contains(inView)) << width << " " << file.toStdString();
            EXPECT_EQ(tab.shownName(), file.section(u'/', -1)) << width;
        }
        if (width == 1060)
            savePicture(&view, QStringLiteral("review-page-tabs-default-window"));
    }
    EXPECT_LE(view.minimumSizeHint().width(), 1060);
}

// The page as the main window leaves it at the default size (1,060 wide) and at twice the scale on a
// 1,920-wide screen (588 points): the tool row gives way by wrapping, so that no button, check box, tab
// name or text is cut and nothing runs past the page's right edge, with the inspector shut, open and
// empty, or open on a block, and while the analysis runs.
TEST_F(ReviewPageTest, EveryTextShowsWholeInTheDefaultWindowAndAtTwiceTheScale)
{
    const auto cutOrOutside = [](const QWidget *view) {
        QStringList cut = cutTexts(view);
        for (const QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(view) || button->text().isEmpty())
                continue;
            const QRect inView(button->mapTo(view, QPoint(0, 0)), button->size());
            if (button->width() < button->sizeHint().width() || inView.right() >= view->width())
                cut.append(QStringLiteral("button \"%1\" at %2 %3 wide, needs %4 in %5")
                               .arg(button->text())
                               .arg(inView.x())
                               .arg(button->width())
                               .arg(button->sizeHint().width())
                               .arg(view->width()));
        }
        for (const ElidedLabel *label : view->findChild<QWidget *>(QStringLiteral("reviewTabs"))->findChildren<ElidedLabel *>()) {
            if (label->isVisibleTo(view) && label->shownText() != label->measuredText())
                cut.append(QStringLiteral("\"%1\" shows as \"%2\"").arg(label->measuredText(), label->shownText()));
        }
        return cut;
    };
    // A pull request reviewed at two revisions, whose bar shows the revisions menu and the provider's button.
    Review inUse = openExample().review();
    inUse.revisions = {{QStringLiteral("rev-1"), QStringLiteral("5c1d9e2a7b3f"), QStringLiteral("job-1"), v1::JOB_STATE_COMPLETE, {}},
                       {QStringLiteral("rev-2"), inUse.headSHA, QStringLiteral("job-2"), v1::JOB_STATE_COMPLETE, {}}};
    inUse.revisionID = QStringLiteral("rev-2");
    inUse.providerName = QStringLiteral("GitHub");
    inUse.providerURL = QUrl(QStringLiteral("https://github.com/acme/billing-service/pull/1187"));
    // A path as long as the page's middle is wide beside an open inspector: it must not widen the page.
    const QString block = QStringLiteral("src/billing/rebate.ts#0");
    const QString path = QStringLiteral("src/account/BillingHistory.tsx");
    for (FileChange &file : inUse.files) {
        if (std::ranges::any_of(file.blocks, [&](const Block &candidate) { return candidate.id == block; }))
            file.path = path;
    }
    ReviewSession example(inUse, &account);
    inUse.analysis = {AnalysisStatus::Running{3, 12, false}};
    ReviewSession analysing(inUse, &account);
    enum class Inspector { shut, empty, onABlock };
    for (ReviewSession *session : {&example, &analysing}) {
        ReviewView &view = showInWindow(*session);
        view.show();
        session->select(path, block);
        for (const int width : {1060, 588, 575}) {
            for (const Inspector inspector : {Inspector::shut, Inspector::empty, Inspector::onABlock}) {
                SCOPED_TRACE(testing::Message() << width << (session == &analysing ? " analysing" : "") << " inspector "
                                                << int(inspector));
                session->setShowInspector(false);
                session->setInspectedBlockID(std::nullopt);
                if (inspector != Inspector::shut)
                    session->setShowInspector(true);
                if (inspector == Inspector::onABlock)
                    session->inspect(block);
                view.resize(width, 820);
                for (int turn = 0; turn < 3; ++turn)
                    QCoreApplication::processEvents();
                EXPECT_LE(view.minimumSizeHint().width(), width);
                EXPECT_EQ(cutOrOutside(&view), QStringList());
                // A path shortened to fit still reads and hovers whole.
                const auto *shownPath = view.findChild<ElidedLabel *>(QStringLiteral("filePath"));
                EXPECT_TRUE(shownPath);
                if (!shownPath)
                    continue;
                EXPECT_EQ(shownPath->accessibleName(), path);
                if (shownPath->shownText() != path) {
                    EXPECT_EQ(shownPath->toolTip(), path) << shownPath->shownText().toStdString();
                }
            }
        }
        savePicture(&view, QStringLiteral("review-page-narrow") + (session == &analysing ? QStringLiteral("-analysing") : QString()));
    }
    // The page goes before the session it shows.
    page.reset();
}

TEST_F(ReviewPageTest, StacksTheNoticesInTheirOrderAndKeepsTheirDismissals)
{
    Review review = makeReview({makeFile(QStringLiteral("a.ts"), 2)});
    review.title = QStringLiteral("Retry uploads");
    review.number = QStringLiteral("#12");
    review.headRef = QStringLiteral("retry");
    review.headSHA = QStringLiteral("9b4e7d1c2a3f");
    review.source = {ReviewSource::LocalElsewhere{}};
    review.closedSource = ClosedSource{true, std::nullopt};
    review.sourceUnavailable = true;
    review.revisionID = QStringLiteral("rev-1");
    review.revisions = {revision("rev-2", v1::JOB_STATE_COMPLETE), revision("rev-1", v1::JOB_STATE_COMPLETE)};
    review.revisions[0].headSHA = QStringLiteral("ffeeddccbbaa");
    ReviewSession session(review, nullptr);
    session.setNewCommits(NewCommits{2, QStringLiteral("ffeeddccbbaa"), QStringLiteral("rev-2")});
    ReviewView &view = show(session);
    EXPECT_EQ(view.noticeNames(), (QStringList{QStringLiteral("newCommitsBanner"), QStringLiteral("sourceClosedBanner"),
                                               QStringLiteral("sourceUnavailableBanner"), QStringLiteral("sourceMissingBanner"),
                                               QStringLiteral("newerRevisionNote")}));
    savePicture(&view, QStringLiteral("review-page-notices"));

    // Two revisions: the menu lists both, newest first, the shown one chosen; choosing it changes nothing.
    EXPECT_FALSE(view.tabs()->revisionsButton()->isHidden());
    EXPECT_EQ(view.tabs()->revisionsButton()->text(), QStringLiteral("9b4e7d1"));
    const QList<QAction *> rows = view.tabs()->revisionsMenu()->actions();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), QStringLiteral("ffeeddc \u00B7 Analysis complete \u00B7 newest"));
    EXPECT_FALSE(rows[0]->isChecked());
    EXPECT_TRUE(rows[1]->isChecked());
    rows[1]->trigger();
    EXPECT_EQ(store.reviewStore().sessions().size(), 0);

    view.findChild<StyledButton *>(QStringLiteral("keepReadingButton"))->click();
    EXPECT_EQ(session.dismissedHead(), QStringLiteral("ffeeddccbbaa"));
    view.findChild<StyledButton *>(QStringLiteral("continueReadingButton"))->click();
    EXPECT_TRUE(session.closedNoticeDismissed());
    view.findChild<StyledButton *>(QStringLiteral("showJudgmentsButton"))->click();
    EXPECT_TRUE(session.missingNoticeDismissed());
    EXPECT_EQ(view.noticeNames(), (QStringList{QStringLiteral("sourceMissingBanner"), QStringLiteral("newerRevisionNote")}));

    // Another head brings the new-commits banner back.
    session.setNewCommits(NewCommits{3, QStringLiteral("0011223344"), std::nullopt});
    EXPECT_EQ(view.noticeNames().first(), QStringLiteral("newCommitsBanner"));
}

TEST_F(ReviewPageTest, CarriedMarksNoteClosesForThisAccountAndRevision)
{
    signIn();
    v1::GetReadingStateResponse state;
    state.set_revision_id("rev-2");
    state.set_carried_from_revision_id("rev-1");
    state.set_carried(2);
    server.respond(Rpc::ReviewService::GetReadingState, state);
    Review review = makeReview({makeFile(QStringLiteral("a.ts"), 1)});
    review.remoteID = QStringLiteral("rv-1");
    review.revisionID = QStringLiteral("rev-2");
    review.revisions = {revision("rev-2", v1::JOB_STATE_COMPLETE), revision("rev-1", v1::JOB_STATE_COMPLETE)};
    review.revisions[1].headSHA = QStringLiteral("1234567890");
    ReviewSession session(review, &account);
    ReviewView &view = show(session);
    ASSERT_TRUE(eventually([&] { return view.noticeNames().contains(QStringLiteral("readingCarriedNote")); }));
    const QStringList texts = [&] {
        QStringList all;
        for (const QLabel *label : view.findChildren<QLabel *>())
            all.append(label->text());
        return all;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("Your read marks come from 1234567. 2 files did not change and keep their marks.")));

    view.findChild<StyledButton *>(QStringLiteral("carriedOkButton"))->click();
    EXPECT_EQ(defaults.value(QString::fromLatin1(ReviewView::carriedSeenKey)).toString(), QStringLiteral(" ada@example.com:rev-2"));
    EXPECT_FALSE(view.noticeNames().contains(QStringLiteral("readingCarriedNote")));
}

TEST_F(ReviewPageTest, RunsItsWorkWhileShownAndPollsOnlyWhileTheWindowIsSeen)
{
    Review review = makeReview({makeFile(QStringLiteral("a.ts"), 1)});
    review.analysis = {AnalysisStatus::Unavailable{}};
    ReviewSession session(review, nullptr);
    session.setWantsAnalysis(true);
    ReviewView &view = show(session);
    EXPECT_FALSE(session.wantsAnalysis());
    // The analysis ran once: without a diff it ends in the session's message, which the banner shows.
    ASSERT_TRUE(eventually([&] { return session.serverMessage().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.findChild<QLabel *>(QStringLiteral("serverMessage")));

    const QHash<QString, QString> keys = view.taskKeys();
    EXPECT_EQ(keys.value(QStringLiteral("watch")), session.id().toString());
    EXPECT_EQ(keys.value(QStringLiteral("poll")), QStringLiteral("\n"));
    // A window manager shows the window a moment after it was asked to.
    ASSERT_TRUE(eventually([&] { return session.isMainWindowVisible(); }));

    view.showMinimized();
    ASSERT_TRUE(eventually([&] { return !session.isMainWindowVisible(); }));
    // Minimised is not gone: the page keeps its work, which sends nothing meanwhile.
    EXPECT_FALSE(view.taskKeys().isEmpty());
    view.showNormal();
    ASSERT_TRUE(eventually([&] { return session.isMainWindowVisible(); }));

    view.hide();
    EXPECT_TRUE(view.taskKeys().isEmpty());
    view.show();
    ASSERT_TRUE(eventually([&] { return view.taskKeys().value(QStringLiteral("watch")) == session.id().toString(); }));
    EXPECT_FALSE(session.wantsAnalysis());
}

TEST_F(ReviewPageTest, PaneWidthsComeFromTheStoredSettingsAndTheInspectorHides)
{
    defaults.setValue(QString::fromLatin1(ReviewView::filesWidthKey), 320.0);
    ReviewSession &session = openExample();
    session.setShowInspector(true);
    ReviewView &view = show(session);
    QWidget *files = view.findChild<QWidget *>(QStringLiteral("reviewFiles"));
    QWidget *inspector = view.findChild<QWidget *>(QStringLiteral("reviewInspector"));
    ASSERT_TRUE(files && inspector);
    EXPECT_EQ(files->width(), 320);
    EXPECT_EQ(inspector->width(), int(ReviewView::defaultInspectorWidth));
    EXPECT_TRUE(inspector->isVisible());

    view.findChild<StyledButton *>(QStringLiteral("hideInspectorButton"))->click();
    EXPECT_FALSE(session.showInspector());
    EXPECT_FALSE(inspector->isVisible());
    view.tabs()->inspectorButton()->click();
    EXPECT_TRUE(inspector->isVisible());
}

// Tabs rebuilt just before the page goes leave no work behind that would reach the page afterwards.
TEST_F(ReviewPageTest, APageClosedRightAfterItsTabsChangedLeavesNothingBehind)
{
    ReviewSession &session = openExample();
    show(session);
    session.select(QStringLiteral("src/billing/rebate.test.ts"), std::nullopt);
    session.select(QStringLiteral("src/api/routes/accounts.ts"), std::nullopt);
    page.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SUCCEED();
}
