// classify_changes runs the classifier over a worktree of the tab's ticket, from the commit where its
// branch left its base, and answers one line per block with the category the review pages show.
#include "TicketToolsFixture.h"

#include "api/RemoteMethods.h"
#include "agents/sessions/AgentStream.h"
#include "core/PrivateTemp.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace ToolsTesting;
using Rpc::ReviewService::ClassifyChanges;
namespace v1 = mirelo::v1;

namespace {

// Ten numbered lines, so that an edit at each end makes two blocks.
QByteArray numbered(const QByteArray &prefix)
{
    QByteArray text;
    for (int i = 1; i <= 10; ++i)
        text += prefix + ' ' + QByteArray::number(i) + '\n';
    return text;
}

class ClassifyChangesTool : public TicketToolsFixture
{
protected:
    ClassifyChangesTool()
    {
        repo.write(QStringLiteral("src/app.ts"), numbered("app")).write(QStringLiteral("README.md"), "# Demo\n");
        repo.commit(QStringLiteral("Start"));
        repo.worktreeAdd(worktree, QStringLiteral("feature/ABC-12"));
        // The base moves on after the branch left it: that change is not the ticket's.
        repo.write(QStringLiteral("README.md"), "# Demo, renamed\n").commit(QStringLiteral("Elsewhere"));
        app.folderStore().addFolders({LocalFolder::fromPath(repo.path())}, QStringLiteral("ws-1"));
    }

    // One edit committed on the branch and one not yet: both are the worktree's changes.
    void changeTheWorktree()
    {
        QByteArray text = numbered("app");
        text.replace("app 1\n", "app one\n");
        QFile file(QDir(worktree).filePath(QStringLiteral("src/app.ts")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        GitRepoBuilder::runGit(worktree, {QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-am"),
                                          QStringLiteral("One")});
        text.replace("app 10\n", "app ten\n");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
    }

    // The classifier folds the first block as mechanical and leaves the second, which a reviewer
    // corrected to mechanical, in view.
    void answerBothBlocks(const std::string &message = {})
    {
        server.handle(ClassifyChanges, [message](const v1::ClassifyChangesRequest &) {
            v1::ClassifyChangesResponse response;
            response.set_threshold(0.8);
            response.set_message(message);
            v1::ReviewFile *file = response.add_files();
            file->set_path("src/app.ts");
            v1::Block *first = file->add_blocks();
            first->set_index(0);
            first->mutable_judgment()->set_category(v1::CATEGORY_MECHANICAL_ONLY);
            first->set_display(v1::DISPLAY_CATEGORY);
            first->set_collapsible(true);
            v1::Block *second = file->add_blocks();
            second->set_index(1);
            second->mutable_judgment()->set_category(v1::CATEGORY_BUSINESS_BEHAVIOR);
            second->mutable_correction()->set_category(v1::CATEGORY_MECHANICAL_ONLY);
            second->set_display(v1::DISPLAY_CORRECTED);
            return FakeConnectServer::Reply<v1::ClassifyChangesResponse>(response);
        });
    }

    Result classify(const QString &path) { return call(QStringLiteral("classify_changes"), {{QStringLiteral("worktree"), path}}); }

    static QStringList leftoverStreams()
    {
        return QDir(*privateTempRoot()).entryList({AgentStream::storePrefix + QLatin1Char('*')},
                                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    GitRepoBuilder repo;
    ScratchDir worktrees;
    QString worktree = worktrees.filePath(QStringLiteral("app-ABC-12"));
};

TEST_F(ClassifyChangesTool, AnswersEachBlockSinceTheBranchLeftItsBaseWithItsLabelAndWhetherItFolds)
{
    changeTheWorktree();
    answerBothBlocks();
    const QString name = QFileInfo(repo.path()).fileName();
    const Result expected = answer(QStringLiteral("The classifier's answer for ") + name
                                   + QStringLiteral(". A collapsed block is mechanical and keeps behavior:\n"
                                                    "- src/app.ts lines 1\u20134: Mechanical, collapse\n"
                                                    "- src/app.ts lines 7\u201310: Mechanical \u00B7 corrected, visible"));

    // A trailing slash or a "." names the same worktree.
    EXPECT_EQ(classify(worktree + QStringLiteral("/")), expected);
    EXPECT_EQ(classify(worktree + QStringLiteral("/./")), expected);

    const QList<v1::ClassifyChangesRequest> sent = server.requestsTo(ClassifyChanges);
    ASSERT_EQ(sent.size(), 2);
    const QString diff = QString::fromStdString(sent.first().unified_diff());
    EXPECT_TRUE(diff.contains(QStringLiteral("+app one"))) << "the committed change";
    EXPECT_TRUE(diff.contains(QStringLiteral("+app ten"))) << "the change not yet committed";
    EXPECT_FALSE(diff.contains(QStringLiteral("README.md"))) << "the base's own later commit";
    EXPECT_TRUE(leftoverStreams().isEmpty()) << "the stream's snapshots go with the call";
    EXPECT_TRUE(cards().isEmpty()) << "reading asks nobody";
}

TEST_F(ClassifyChangesTool, SaysWhatItCouldNotClassify)
{
    // No worktree of the ticket at that path: the ones it has are named.
    EXPECT_EQ(classify(repo.path()),
              error(QStringLiteral("Name a worktree of ABC-12: ") + worktree + QLatin1Char('.')));
    EXPECT_EQ(classify(QString()), error(QStringLiteral("Name a worktree of ABC-12: ") + worktree + QLatin1Char('.')));

    // A worktree with nothing changed is an answer, not an error.
    EXPECT_EQ(classify(worktree), answer(QStringLiteral("The worktree has no changes.")));
    EXPECT_TRUE(server.requestsTo(ClassifyChanges).isEmpty());

    // When the classifier fails, every block stays visible and its sentence closes the answer.
    changeTheWorktree();
    server.fail(ClassifyChanges, {QStringLiteral("unavailable"), QStringLiteral("The classifier is busy."), {}, 503});
    const Result busy = classify(worktree);
    EXPECT_FALSE(busy.isError);
    EXPECT_TRUE(busy.text.endsWith(QStringLiteral(":\n- src/app.ts lines 1\u20134: Not classified, visible\n"
                                                  "- src/app.ts lines 7\u201310: Not classified, visible\n"
                                                  "The classifier is busy.")))
        << busy.text.toStdString();

    // A tab whose session has gone answers that it ended.
    const std::optional<MireloMCPServer::Tool> tool = this->tool(QStringLiteral("classify_changes"));
    ASSERT_TRUE(tool);
    session.reset();
    EXPECT_EQ(runTask(tool->call({{QStringLiteral("worktree"), worktree}}, {})), error(TicketTools::endedText));
    EXPECT_TRUE(leftoverStreams().isEmpty());
}

} // namespace
