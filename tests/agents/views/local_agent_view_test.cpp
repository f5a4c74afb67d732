/*
 * Drives the page that starts a local agent in a folder, through its own buttons, and reads back
 * the texts it shows. Tests decide what discovery finds, then build a view over the fixture's
 * store with callbacks in place of the workspace folders and the folder dialog. A start is a
 * coroutine, so a test runs it to its end before it looks at the store's sessions and the view's
 * signals. Sessions stay in the store after their view is gone, which is why the teardown stops
 * them.
 */
#include "agents/views/LocalAgentView.h"
#include "ui/Buttons.h"
#include "agents/widgets/JoinAgentForm.h"

#include "AgentsStoreFixture.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSignalSpy>

#include <memory>

namespace {

QStringList pickerItems(const LocalAgentView &view)
{
    QStringList items;
    for (int index = 0; index < view.folderPicker()->count(); ++index)
        items.append(view.folderPicker()->itemText(index));
    return items;
}

class LocalAgentViewTest : public AgentsStoreFixture
{
protected:
    // A waiting agent runs until its input ends or it is stopped. Googletest calls this before it
    // destroys the members, so the folders and the fake programs still exist while the sessions
    // stop.
    void TearDown() override
    {
        for (AgentSession *session : store.sessions())
            session->stop();
    }

    // Creates the folder below the test's own home and returns its path as encoded bytes, the form
    // in which the view, the store and the sessions are asked about folders.
    QByteArray folder(const QString &name)
    {
        QDir(home.path()).mkpath(name);
        return QFile::encodeName(home.filePath(name));
    }

    // The lists are captured by value, so the callbacks stay valid after this call returns. The
    // dialog answers at once, within the click, so a test may check the folder on the next line;
    // without `chosen` the answer is std::nullopt.
    LocalAgentView::Places places(QList<QByteArray> workspace, std::optional<QByteArray> chosen = std::nullopt)
    {
        LocalAgentView::Places places;
        places.workspaceFolders = [workspace] { return workspace; };
        places.chooseFolder = [chosen](QWidget *, LocalAgentView::FolderAnswer answer) { answer(chosen); };
        return places;
    }

    // An agent that waits for its input to end, installed as `kind`.
    void installWaiting(AgentKind kind)
    {
        // With exec, cat takes the place of the shell that runs the script, so the session deals
        // with the waiting process itself.
        const QString program = programs.add(agentKindRawValue(kind), "exec cat\n");
        discover(AgentPaths{{kind, program}});
    }

    ScratchDir home;
    FakePrograms programs;
};

} // namespace

TEST_F(LocalAgentViewTest, ThePickerOffersTheWorkspaceFoldersThatExistAndAChosenOneAfterThem)
{
    discover({AgentKind::gemini});
    const QByteArray app = folder(QStringLiteral("app"));
    // Only the name is made here, not the folder, so this path points nowhere.
    const QByteArray gone = QFile::encodeName(home.filePath(QStringLiteral("gone")));
    const QByteArray elsewhere = folder(QStringLiteral("elsewhere"));

    {
        // Nothing to start in: the picker only asks, no path shows and the start waits.
        LocalAgentView view(store, AgentKind::gemini, places({gone}));
        EXPECT_EQ(view.folder(), std::nullopt);
        EXPECT_EQ(pickerItems(view), QStringList{QStringLiteral("Choose a folder")});
        EXPECT_FALSE(view.startButton()->isEnabled());
        EXPECT_EQ(view.startButton()->text(), QStringLiteral("Start Gemini CLI"));
        EXPECT_FALSE(shownTexts(&view).contains(QFile::decodeName(gone)));
        // Only Codex and opencode sessions can be joined.
        EXPECT_EQ(view.joinButton(), nullptr);
    }

    LocalAgentView view(store, AgentKind::gemini, places({gone, app}, elsewhere));
    // The missing folder stands first in the workspace list, yet it is skipped and the first one
    // that exists is taken.
    EXPECT_EQ(view.folder(), app);
    EXPECT_EQ(pickerItems(view), (QStringList{QStringLiteral("Choose a folder"), QStringLiteral("app")}));
    EXPECT_TRUE(view.startButton()->isEnabled());
    EXPECT_TRUE(shownTexts(&view).contains(QFile::decodeName(app)));

    view.chooseButton()->click();
    // The chosen folder is no workspace folder: it is added at the end of the picker and becomes
    // the current one.
    EXPECT_EQ(view.folder(), elsewhere);
    EXPECT_EQ(pickerItems(view),
              (QStringList{QStringLiteral("Choose a folder"), QStringLiteral("app"), QStringLiteral("elsewhere")}));
    EXPECT_EQ(view.folderPicker()->currentText(), QStringLiteral("elsewhere"));

    // Choosing "Choose a folder" in the picker leaves nothing to start in.
    view.folderPicker()->setCurrentIndex(0);
    // setCurrentIndex() called from code does not send activated(), which QComboBox keeps for a
    // person's choice, so the test sends it itself.
    emit view.folderPicker()->activated(0);
    EXPECT_EQ(view.folder(), std::nullopt);
    EXPECT_FALSE(view.startButton()->isEnabled());
}

TEST_F(LocalAgentViewTest, ADefaultFolderComesFirstAndAMissingOneIsReported)
{
    discover({AgentKind::codex});
    const QByteArray app = folder(QStringLiteral("app"));
    const QByteArray api = folder(QStringLiteral("api"));
    // The default is not among the workspace folders given to the view, and still it goes before
    // `app`.
    store.setDefaultFolders({{AgentKind::codex, api}});
    {
        LocalAgentView view(store, AgentKind::codex, places({app}));
        EXPECT_EQ(view.folder(), api);
        ASSERT_NE(view.joinButton(), nullptr);
        EXPECT_EQ(view.joinButton()->text(), QStringLiteral("Join Existing Session…"));
    }
    // Now the default names a folder that was never created: the view falls back to `app` and
    // names the lost folder by its last part, "moved".
    store.setDefaultFolders({{AgentKind::codex, QFile::encodeName(home.filePath(QStringLiteral("moved")))}});
    LocalAgentView view(store, AgentKind::codex, places({app}));
    EXPECT_EQ(view.folder(), app);
    EXPECT_TRUE(shownTexts(&view).contains(
        QStringLiteral("The default folder of Codex, moved, was moved or deleted. Choose another folder.")));

    view.joinButton()->click();
    ASSERT_NE(view.joinForm(), nullptr);
    EXPECT_EQ(view.joinForm()->kind(), AgentKind::codex);
    view.joinForm()->close();
}

TEST_F(LocalAgentViewTest, AnAgentThatIsNotInstalledOffersARefreshThatFindsIt)
{
    // Nothing was discovered before, so the page is built without a start button instead of with a
    // disabled one.
    LocalAgentView view(store, AgentKind::claude, places({}));
    EXPECT_EQ(view.startButton(), nullptr);
    EXPECT_TRUE(shownTexts(&view).contains(
        QStringLiteral("Claude Code is no longer available. Refresh agent discovery after installing it.")));
    StyledButton *refresh = childWithText<StyledButton>(&view, QStringLiteral("Refresh Agents"));
    ASSERT_NE(refresh, nullptr);
    // Sets what the next discovery finds. The path is never run, because the test stops at the
    // start button.
    answer = AgentPaths{{AgentKind::claude, QStringLiteral("/usr/local/bin/claude")}};
    refresh->click();
    // The result of a discovery comes through the event loop, so the button cannot be expected
    // right after the click.
    EXPECT_TRUE(eventually([&] { return view.startButton() != nullptr; }));
    EXPECT_EQ(view.pageHeading()->title(), (PageTitle{QStringLiteral("Claude Code"), QStringLiteral("On this computer")}));
}

TEST_F(LocalAgentViewTest, AStartOpensTheNewSessionAndWithDontAskAgainMakesTheFolderTheDefault)
{
    installWaiting(AgentKind::gemini);
    const QByteArray plain = folder(QStringLiteral("notes"));
    GitRepoBuilder repository;
    repository.write(QStringLiteral("a.txt"), "a\n").commit(QStringLiteral("first"));
    const QByteArray inside = QFile::encodeName(repository.path());
    // This folder does not exist, so the check below can tell a default left alone from one tidied
    // away or replaced.
    const QByteArray keptDefault = QFile::encodeName(home.filePath(QStringLiteral("deleted")));
    store.setDefaultFolders({{AgentKind::gemini, keptDefault}});

    LocalAgentView view(store, AgentKind::gemini, places({plain, inside}));
    QSignalSpy requested(&view, &LocalAgentView::sessionRequested);
    view.setFolder(plain);
    runTask(view.start());
    ASSERT_EQ(requested.size(), 1);
    ASSERT_EQ(store.sessions().size(), 1);
    AgentSession *first = store.sessions().first();
    // The signal carries the id of the session, by which its receiver finds it in the store.
    EXPECT_EQ(requested.at(0).at(0).toUuid(), first->id());
    EXPECT_EQ(first->folder(), plain);
    EXPECT_EQ(first->repository(), std::nullopt);
    // Without "Don't ask again" the default stays, also one that points nowhere.
    EXPECT_EQ(store.defaultFolders().value(AgentKind::gemini), keptDefault);

    view.setFolder(inside);
    view.dontAskBox()->setChecked(true);
    runTask(view.start());
    ASSERT_EQ(store.sessions().size(), 2);
    // The session holds the repository's canonical path, with symbolic links resolved, while the
    // default below keeps the folder as it was given.
    EXPECT_EQ(store.sessions().at(1)->repository(), QFile::encodeName(QDir(repository.path()).canonicalPath()));
    EXPECT_EQ(store.defaultFolders().value(AgentKind::gemini), inside);
    EXPECT_FALSE(view.starting());

    // Both sessions of the kind, running or not, are offered on the page.
    store.sessions().first()->stop();
    EXPECT_TRUE(eventually([&] { return view.sessionButtons().size() == 2; }));
    EXPECT_EQ(view.sessionButtons().at(0)->text(), QStringLiteral("Open notes"));
    view.sessionButtons().at(0)->click();
    // Two starts sent one request each, and opening a session from the page sends the third.
    EXPECT_EQ(requested.size(), 3);
    view.resize(720, 560);
    savePicture(&view, QStringLiteral("local-agent-page"));
}

TEST_F(LocalAgentViewTest, AStartThatFindsTheAgentGoneSaysSoAndLeavingDuringTheLookupStartsNothing)
{
    discover({AgentKind::gemini});
    const QByteArray app = folder(QStringLiteral("app"));
    {
        LocalAgentView view(store, AgentKind::gemini, places({app}));
        // The agent goes after the view was built with it.
        discover(AgentPaths{});
        // The page has switched to its refresh text; the start itself reports what it found.
        view.setFolder(app);
        runTask(view.start());
        EXPECT_EQ(view.error(), QStringLiteral("Refresh agent discovery and try again."));
        EXPECT_TRUE(store.sessions().isEmpty());
    }

    installWaiting(AgentKind::gemini);
    // Held by pointer so that the view can be destroyed in the middle of its own start.
    auto view = std::make_unique<LocalAgentView>(store, AgentKind::gemini, places({app}));
    // A QCoro task runs at once up to its first suspension, so the view already counts as starting
    // when this call returns.
    QCoro::Task<> start = view->start();
    EXPECT_TRUE(view->starting());
    EXPECT_FALSE(view->startButton()->isEnabled());
    view.reset();
    // The rest of the coroutine runs without its view: it must notice that and end before it makes
    // a session.
    runTask(std::move(start));
    EXPECT_TRUE(store.sessions().isEmpty());
}
