// The changes of a ticket's worktree, read with real git: the header names the branch and its base,
// the stream lists what is not committed, "Classify" waits for changes, and the stream's snapshots
// go with the view.
#include "TicketPageFixture.h"

#include "agents/sessions/AgentStream.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/ScratchDir.h"
#include "tickets/views/WorktreeChangesView.h"
#include "ui/Buttons.h"
#include "agents/widgets/StreamView.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>

class WorktreeChangesViewTest : public TicketPageFixture
{
protected:
    WorktreeChangesViewTest()
    {
        clone.write(QStringLiteral("checkout.js"), "export const total = 1;\n");
        clone.commit(QStringLiteral("First"));
        worktree = {clone.path(), worktrees.filePath(QStringLiteral("web-MIR-12"))};
        clone.worktreeAdd(worktree.path, QStringLiteral("feature/MIR-12"));
    }

    GitRepoBuilder clone;
    ScratchDir worktrees;
    TicketWorktree worktree;
};

TEST_F(WorktreeChangesViewTest, ShowsTheChangesNotCommittedAgainstTheBase)
{
    auto view = std::make_unique<WorktreeChangesView>(account, defaults, worktree, QStringLiteral("feature/MIR-12"));
    view->resize(1000, 600);
    view->show();
    // Before the base is known: no stream, the base unnamed, nothing to classify.
    EXPECT_EQ(view->stream(), nullptr);
    EXPECT_EQ(view->baseName(), QString());
    EXPECT_FALSE(view->classifyButton()->isEnabled());

    ASSERT_TRUE(eventually([&] { return view->stream() && view->stream()->review(); }));
    EXPECT_EQ(view->baseName(), QStringLiteral("main"));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("changesSentence"))->text(),
              QStringLiteral("feature/MIR-12 compared with main, with the changes not committed"));
    // Nothing changed yet: the empty message names the branch and the clone.
    EXPECT_TRUE(view->stream()->review()->files.isEmpty());
    EXPECT_FALSE(view->classifyButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return view->streamView()->emptyState().has_value(); }));
    EXPECT_EQ(view->streamView()->emptyState()->second,
              QStringLiteral("feature/MIR-12 has no changes in %1 yet. Changes show here when files in the worktree change.")
                  .arg(QFileInfo(clone.path()).fileName()));

    // A file changed in the worktree shows, and can be classified.
    QFile changed(QDir(worktree.path).filePath(QStringLiteral("checkout.js")));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    changed.write("export const total = 2;\n");
    changed.close();
    runTask(view->stream()->refresh());
    ASSERT_TRUE(eventually([&] { return view->stream()->review() && view->stream()->review()->files.size() == 1; }));
    EXPECT_TRUE(view->classifyButton()->isEnabled());
    EXPECT_EQ(view->streamView()->shown(), StreamView::Shown::files);
    savePicture(view.get(), QStringLiteral("worktree-changes"));

    // The view goes: its stream's snapshots go with it.
    const QString storage = view->stream()->storagePath();
    ASSERT_TRUE(QFileInfo(storage).isDir());
    view.reset();
    EXPECT_FALSE(QFileInfo::exists(storage));
}

TEST_F(WorktreeChangesViewTest, WithoutAKnownBaseComparesWithHead)
{
    // A repository with no main, master or origin: no base, so HEAD it is.
    GitRepoBuilder lonely;
    lonely.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--orphan"), QStringLiteral("feature/MIR-12")});
    lonely.write(QStringLiteral("a.txt"), "a\n");
    lonely.commit(QStringLiteral("Alone"));
    WorktreeChangesView view(account, defaults, {lonely.path(), lonely.path()}, QStringLiteral("feature/MIR-12"));
    view.show();
    ASSERT_TRUE(eventually([&] { return view.stream() != nullptr; }));
    EXPECT_EQ(view.baseName(), QStringLiteral("HEAD"));
}
