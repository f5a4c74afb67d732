// The folder page over a real clone: its states, the changes summary, the reference pickers with the
// keyboard and the pointer, and opening a review into the application store.
#include "app/AppStoreFixture.h"
#include "review/ReviewSession.h"
#include "review/views/FolderView.h"
#include "review/views/RefChoice.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/ScratchDir.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ChoicePopover.h"
#include "ui/PageStates.h"
#include "ui/ThemeChoice.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The end of the summary's last line. It starts with a space because the test puts the subject,
// such as "That file stays", in front.
const QString footer = QStringLiteral(" visible in the review. Limits: 200 files and 300 blocks for each review, 1 MB for each file.");

// Gives each test its own clone: main and the tag v1 share the first commit, and feature lies one
// commit ahead and stays checked out. The page therefore starts with main as the base and feature
// as the changes.
class FolderViewTest : public AppStoreFixture
{
protected:
    FolderViewTest()
    {
        // Only a pointer is installed, so the destructor takes it back before the member is
        // destroyed.
        ThemeChoice::install(&theme);
        repo.write("a.ts", "export const a = 1;\n");
        repo.commit("start");
        repo.git({QStringLiteral("tag"), QStringLiteral("v1")});
        repo.branch("feature");
        repo.checkout("feature");
        // This commit changes six files: a.ts, the picture and four under src. All but the picture
        // can be analyzed, hence "5 of them".
        repo.write("a.ts", "export const a = 3;\n");
        // The length is given because the bytes contain a zero, at which a plain string would end.
        // That zero is also what makes git treat the file as binary.
        repo.write("logo.png", QByteArray("\x89PNG\0\1\2", 7));
        for (int i = 0; i < 4; ++i)
            repo.write(QStringLiteral("src/f%1.ts").arg(i), QStringLiteral("export const f = %1;\n").arg(i).toUtf8());
        repo.commit("feature");
    }
    ~FolderViewTest() override { ThemeChoice::install(nullptr); }

    // The page reads the folder in the background, so a caller has to wait, mostly for ready(),
    // before looking at its content.
    std::unique_ptr<FolderView> shown(const QString &path)
    {
        auto view = std::make_unique<FolderView>(store(), LocalFolder::fromPath(path));
        view->resize(900, 760);
        view->show();
        return view;
    }

    static bool ready(FolderView &view)
    {
        // Ready means that the folder is read, no preview is loading and the open button exists.
        // It does not mean that the button is enabled: comparing a branch with itself is ready
        // too.
        return view.model()->info() && !view.model()->loadingPreview() && view.openButton();
    }

    ThemeChoice theme{&defaults};
    GitRepoBuilder repo;
};

TEST_F(FolderViewTest, SummarisesTheChangeAndOpensItWithReturn)
{
    auto view = shown(repo.path());
    ASSERT_TRUE(eventually([&] { return ready(*view); }));
    const QString name = QFileInfo(repo.path()).fileName();
    ASSERT_TRUE(view->pageHeading()->title());
    EXPECT_EQ(view->pageHeading()->title()->title, name);
    EXPECT_EQ(view->pageHeading()->title()->subtitle, QFileInfo(repo.path()).path()) << "no origin: the parent folder";
    // The tab separates the reason from the file it applies to. One file is left out, so the
    // closing line is in the singular.
    EXPECT_EQ(view->summaryLines(),
              (QStringList{QStringLiteral("6 changed files. Mirelo can analyze 5 of them."),
                           QStringLiteral("Binary file\tlogo.png"), QStringLiteral("That file stays") + footer}));
    EXPECT_EQ(view->baseChoice()->shaLabel()->text().size(), 7);
    EXPECT_TRUE(view->openButton()->isEnabled());
    EXPECT_TRUE(view->openWithoutAnalysisButton()->isEnabled());
    savePicture(view.get(), QStringLiteral("folder-page"));

    // The key goes to the page itself and not to a button, so Return has to work without the
    // button being focused.
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !store().reviewStore().sessions().isEmpty(); }));
    ReviewSession *session = store().reviewStore().sessions().first();
    EXPECT_EQ(session->review().title, QStringLiteral("feature"));
    EXPECT_EQ(session->review().baseRef, QStringLiteral("main"));
    EXPECT_EQ(session->review().headRef, QStringLiteral("feature"));
    EXPECT_TRUE(session->wantsAnalysis()) << "Return is Open and Analyze";
    EXPECT_EQ(store().selectionStore().selection(), SidebarItem{SidebarItem::Review{session->id()}});
    EXPECT_FALSE(view->model()->opening());
    // The choice is stored under the folder's URL as base, changes and title; the title was never
    // typed and equals the branch name.
    EXPECT_EQ(store().selectionStore().comparisons().value(LocalFolder::fromPath(repo.path()).url),
              (FolderComparison{QStringLiteral("main"), QStringLiteral("feature"), QStringLiteral("feature")}));

    // Coming back to the folder shows the same choice.
    view.reset();
    // The first page is gone by now, so what this one shows can only come from the store.
    auto again = shown(repo.path());
    ASSERT_TRUE(eventually([&] { return ready(*again); }));
    EXPECT_EQ(again->titleField()->text(), QStringLiteral("feature"));
    EXPECT_EQ(again->headChoice()->selection(), QStringLiteral("feature"));
}

TEST_F(FolderViewTest, PicksReferencesWithTheKeyboardAndThePointer)
{
    auto view = shown(repo.path());
    ASSERT_TRUE(eventually([&] { return ready(*view); }));
    // The merged references can arrive after the page is ready. Until then the changes picker
    // could not know what to leave out.
    ASSERT_TRUE(eventually([&] { return !view->model()->mergedIntoBase().isEmpty(); }));

    // The changes picker leaves out what the base already holds, and says so.
    view->headChoice()->open();
    ChoiceSearch *heads = view->headChoice()->openSearch();
    ASSERT_TRUE(heads);
    // main and v1 both point at the base commit and so count as merged, which leaves feature
    // alone.
    EXPECT_EQ(view->headChoice()->options(), (QList<RefOption>{{QStringLiteral("feature"), QStringLiteral("feature"),
                                                   QStringLiteral("Branches")}}));
    ASSERT_TRUE(heads->footnote());
    EXPECT_EQ(heads->footnote()->text(), QStringLiteral("Branches and tags already merged into the base are not shown."));
    EXPECT_EQ(heads->list()->highlighted(), 0) << "the checked entry";
    savePicture(heads, QStringLiteral("folder-page-changes-picker"));
    QTest::keyClick(heads->field(), Qt::Key_Escape);
    // Closing is waited for here and after the later picks, as the popover need not be gone when
    // the key click returns.
    ASSERT_TRUE(eventually([&] { return !view->headChoice()->openSearch(); }));
    EXPECT_EQ(view->model()->head(), QStringLiteral("feature")) << "closing without a pick keeps the choice";

    view->baseChoice()->open();
    ChoiceSearch *bases = view->baseChoice()->openSearch();
    ASSERT_TRUE(bases);
    // Nothing is left out of the base picker, so it has no footnote: feature, main and v1 are all
    // there.
    EXPECT_EQ(bases->footnote(), nullptr);
    EXPECT_EQ(view->baseChoice()->options().size(), 3);
    EXPECT_EQ(bases->list()->highlighted(), 1) << "main, the selection, after feature";
    // The first Up goes from row 1 to row 0, and the second has to stay there instead of wrapping
    // to the end.
    QTest::keyClick(bases->field(), Qt::Key_Up);
    QTest::keyClick(bases->field(), Qt::Key_Up);
    EXPECT_EQ(bases->list()->highlighted(), 0) << "the first entry holds";
    QTest::keyClicks(bases->field(), QStringLiteral("zzz"));
    EXPECT_EQ(bases->emptyMessage(), QStringLiteral("No branch or tag matches \u201Czzz\u201D."));
    QTest::keyClick(bases->field(), Qt::Key_Return);
    EXPECT_TRUE(view->baseChoice()->openSearch()) << "Return on an empty list does nothing";
    bases->field()->clear();
    // Capitals find "feature" all the same. It is the only match, so Down has nowhere to go.
    QTest::keyClicks(bases->field(), QStringLiteral("FEA"));
    QTest::keyClick(bases->field(), Qt::Key_Down);
    EXPECT_EQ(bases->list()->highlighted(), 0) << "the last entry holds";
    QTest::keyClick(bases->field(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !view->baseChoice()->openSearch(); }));
    EXPECT_EQ(view->model()->base(), QStringLiteral("feature"));

    ASSERT_TRUE(eventually([&] { return ready(*view); }));
    // With feature on both sides the page is ready but has nothing to open, so the button exists
    // and is disabled.
    EXPECT_EQ(view->summaryLines(), QStringList{QStringLiteral("There are no changes between feature and feature.")});
    EXPECT_FALSE(view->openButton()->isEnabled());

    // The pointer moves the highlight, and a click picks.
    view->baseChoice()->open();
    // The picker was closed in between, so its search is fetched anew instead of using the earlier
    // pointer.
    bases = view->baseChoice()->openSearch();
    ASSERT_TRUE(bases);
    ChoiceList *list = bases->list();
    // Row 2 is v1, after feature and main. The point is in the viewport's coordinates, where the
    // mouse events are sent.
    const QPoint tag = list->rowRect(2).center().toPoint();
    QTest::mouseMove(list->viewport(), tag);
    EXPECT_EQ(bases->list()->highlighted(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tag);
    ASSERT_TRUE(eventually([&] { return !view->baseChoice()->openSearch(); }));
    EXPECT_EQ(view->model()->base(), QStringLiteral("v1"));
    // v1 marks the same commit as main, so the changes are back and the page can open them.
    // Waiting for ready() alone would not show that the button is enabled again.
    ASSERT_TRUE(eventually([&] { return ready(*view) && view->openButton()->isEnabled(); }));
}

// The references are read again each time the page appears: what changed in the clone meanwhile is
// offered, and the choice, typed title included, comes back as it was.
TEST_F(FolderViewTest, EachTimeThePageAppearsThePickersOfferTheReferencesAsTheyAreThen)
{
    // Opens a picker, notes its entries as "section: value" and leaves with Escape, so that
    // looking changes no choice. A picker that does not open gives an empty list, which fails the
    // comparison.
    const auto listed = [](RefChoice *choice) {
        choice->open();
        QStringList entries;
        if (ChoiceSearch *search = choice->openSearch()) {
            for (const RefOption &option : choice->options())
                entries.append(option.section + QStringLiteral(": ") + option.value);
            QTest::keyClick(search->field(), Qt::Key_Escape);
        }
        return entries;
    };
    auto view = shown(repo.path());
    // Two merged references are expected, main and v1; with fewer, the changes picker would still
    // offer too much.
    ASSERT_TRUE(eventually([&] { return ready(*view) && view->model()->mergedIntoBase().size() == 2; }));
    EXPECT_EQ(listed(view->baseChoice()), (QStringList{"Branches: feature", "Branches: main", "Tags: v1"}));
    EXPECT_EQ(listed(view->headChoice()), QStringList{"Branches: feature"});
    view->titleField()->clear();
    // Typed with keys because QLineEdit reports an edit by the user for keystrokes and not for
    // setText.
    QTest::keyClicks(view->titleField(), QStringLiteral("Faster checkout"));

    // Out of view, the clone gains a branch at the base and a tag at the changes, and loses a tag.
    view->hide();
    // hotfix is created at main, so it is merged from the start. v2 lands on feature's commit,
    // which is checked out, and so remains a possible choice of changes.
    repo.git({QStringLiteral("branch"), QStringLiteral("hotfix"), QStringLiteral("main")});
    repo.git({QStringLiteral("tag"), QStringLiteral("v2")});
    repo.git({QStringLiteral("tag"), QStringLiteral("-d"), QStringLiteral("v1")});
    view->show();

    // ready() may still hold from the first reading, so the wait also asks for hotfix, which only
    // a new reading can bring. The merged set uses full reference names, unlike the pickers'
    // entries.
    ASSERT_TRUE(eventually([&] {
        return ready(*view) && view->model()->mergedIntoBase().contains(QStringLiteral("refs/heads/hotfix"));
    }));
    EXPECT_EQ(listed(view->baseChoice()), (QStringList{"Branches: feature", "Branches: hotfix", "Branches: main", "Tags: v2"}));
    EXPECT_EQ(listed(view->headChoice()), (QStringList{"Branches: feature", "Tags: v2"})) << "hotfix is in the base already";
    EXPECT_EQ(view->baseChoice()->selection(), QStringLiteral("main"));
    EXPECT_EQ(view->headChoice()->selection(), QStringLiteral("feature"));
    EXPECT_EQ(view->titleField()->text(), QStringLiteral("Faster checkout"));
}

TEST_F(FolderViewTest, APastedCommitIsOfferedAfterTheNames)
{
    auto view = shown(repo.path());
    ASSERT_TRUE(eventually([&] { return ready(*view); }));
    view->baseChoice()->open();
    ChoiceSearch *search = view->baseChoice()->openSearch();
    ASSERT_TRUE(search);
    // Git ends its output with a line break, which has to go before the hash is shortened to nine
    // characters.
    const QString sha = repo.git({QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed().left(9);
    // Set in one go, as a paste would be. No branch or tag matches, which leaves the commit as the
    // only option.
    search->field()->setText(sha);
    ASSERT_EQ(view->baseChoice()->options().size(), 1);
    EXPECT_EQ(search->list()->rows().first().title, QStringLiteral("Use commit ") + sha);
    EXPECT_EQ(search->list()->rows().first().section, QStringLiteral("Commit"));
    QTest::keyClick(search->field(), Qt::Key_Return);
    // The model keeps the nine characters as they were given; only the label shortens them to
    // seven.
    EXPECT_EQ(view->model()->base(), sha);
    ASSERT_TRUE(eventually([&] { return ready(*view); }));
    EXPECT_EQ(view->baseChoice()->shaLabel()->text(), sha.left(7));
    EXPECT_TRUE(view->openButton()->isEnabled());
}

TEST_F(FolderViewTest, AFailedOpenGoesToTheWindowAndKeepsThePage)
{
    auto view = shown(repo.path());
    ASSERT_TRUE(eventually([&] { return ready(*view); }));
    view->titleField()->clear();
    QTest::keyClicks(view->titleField(), QStringLiteral(" Kept as typed "));
    // The spaces at both ends belong to the typed title and must not be trimmed, neither here nor
    // in the stored comparison at the end.
    EXPECT_EQ(view->model()->title(), QStringLiteral(" Kept as typed "));
    // Git refuses to delete the branch that is checked out, so main is checked out first. -D is
    // needed because feature is not merged.
    repo.checkout("main");
    repo.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("feature")});
    // The page was read before the branch went away, so it still offers to open it and the failure
    // comes only now.
    QTest::mouseClick(view->openWithoutAnalysisButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return store().selectionStore().errorMessage().has_value(); }));
    EXPECT_FALSE(store().selectionStore().errorMessage()->isEmpty());
    // A failed open leaves no session behind, and the page is no longer busy, so the user can try
    // again.
    EXPECT_TRUE(store().reviewStore().sessions().isEmpty());
    EXPECT_FALSE(view->model()->opening());
    EXPECT_EQ(store().selectionStore().comparisons().value(LocalFolder::fromPath(repo.path()).url).title, QStringLiteral(" Kept as typed "));
}

// Without git on the path the page asks for it; "Try Again" reads the folder once git is back.
TEST_F(FolderViewTest, WithoutGitThePageAsksForItAndTriesAgain)
{
    const QByteArray path = qgetenv("PATH");
    ScratchDir empty;
    // An empty folder as the whole path hides git from the process. The fixture has built its
    // clone by then, which needed git.
    qputenv("PATH", QFile::encodeName(empty.path()));
    auto view = shown(repo.path());
    // The result is kept and asserted only after the path is restored: a failing ASSERT returns at
    // once and would leave later tests without git.
    const bool asked = eventually([&] { return view->findChild<EmptyStateView *>() != nullptr; });
    qputenv("PATH", path);
    ASSERT_TRUE(asked);
    QStringList texts;
    for (QLabel *text : view->findChild<EmptyStateView *>()->findChildren<QLabel *>())
        texts.append(text->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Mirelo needs Git"))) << texts.join(QLatin1Char('|')).toStdString();
    StyledButton *retry = view->findChild<EmptyStateView *>()->findChild<StyledButton *>();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Try Again"));
    QTest::mouseClick(retry, Qt::LeftButton);
    // Checked without waiting, so the click itself has to start the new read.
    EXPECT_TRUE(view->model()->reading()) << "Reading the folder… until the new read ends";
    ASSERT_TRUE(eventually([&] { return ready(*view); }));
    EXPECT_EQ(view->model()->head(), QStringLiteral("feature"));
}

TEST_F(FolderViewTest, AFolderOutsideGitSaysSo)
{
    ScratchDir plain;
    auto view = shown(plain.path());
    // ready() would never hold here, as this page has no open button, so the wait is for the note
    // instead.
    ASSERT_TRUE(eventually([&] { return view->findChild<NoteBox *>() != nullptr; }));
    QLabel *text = view->findChild<NoteBox *>()->findChild<QLabel *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("%1 is not a Git repository.").arg(plain.path()));
    EXPECT_EQ(view->openButton(), nullptr);
}

} // namespace
