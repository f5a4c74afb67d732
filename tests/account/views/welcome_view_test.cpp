#include "ViewProbes.h"
#include "account/WebAccountFixture.h"

#include "account/views/WelcomeView.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/Eventually.h"
#include "ui/Theming.h"
#include "ui/Buttons.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

using mirelo::v1::Connection;

const QString askToConnect = QStringLiteral(
    "Choose your repositories on this computer, or connect the provider that hosts them. You can do both.");
const QString trackedInSidebar =
    QStringLiteral("Choose your repositories on this computer, or a tracked repository in the sidebar.");

Connection github(mirelo::v1::ConnectionState state)
{
    Connection record;
    record.set_provider(mirelo::v1::PROVIDER_GITHUB);
    record.set_state(state);
    return record;
}

class WelcomeViewTest : public WebAccountFixture
{
protected:
    void startSignedInWithoutWorkspace()
    {
        startSignedIn({QStringLiteral("Ada Lovelace"), ada, std::nullopt, std::nullopt});
    }

    // Drops `urls` on the folder card and answers whether the drop was taken.
    static bool drop(WelcomeView &view, const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        FolderDropCard *card = view.folderCard();
        const QPointF centre = QRectF(card->rect()).center();
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        EXPECT_TRUE(card->targeted());
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &dropped);
        EXPECT_FALSE(card->targeted());
        return dropped.isAccepted();
    }
};

TEST_F(WelcomeViewTest, SecondCardAndSubtitleFollowTheAccountAndTheConnections)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::vector<Connection> connections;
        WelcomeView::SecondCard card;
        QString subtitle;
    };
    const Case cases[] = {
        {"signed out", [] {}, {}, WelcomeView::SecondCard::workspace, askToConnect},
        {"waiting for the browser", [this] { account.setState(AccountStore::WaitingForBrowser{}); }, {},
         WelcomeView::SecondCard::workspace, askToConnect},
        {"signed in without a workspace", [this] { startSignedInWithoutWorkspace(); },
         {github(mirelo::v1::CONNECTION_STATE_CONNECTED)}, WelcomeView::SecondCard::workspace, trackedInSidebar},
        {"workspace, nothing connected", [this] { startSignedInAcme(); }, {}, WelcomeView::SecondCard::provider,
         askToConnect},
        {"workspace, connection needs action", [this] { startSignedInAcme(); },
         {github(mirelo::v1::CONNECTION_STATE_ACTION_REQUIRED)}, WelcomeView::SecondCard::provider, askToConnect},
        {"workspace and a connected provider", [this] { startSignedInAcme(); },
         {github(mirelo::v1::CONNECTION_STATE_ACTION_REQUIRED), github(mirelo::v1::CONNECTION_STATE_CONNECTED)},
         WelcomeView::SecondCard::none, trackedInSidebar},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        account.setState(AccountStore::SignedOut{});
        c.arrange();
        WelcomeView view(account);
        view.setConnections(c.connections);
        EXPECT_EQ(view.secondCard(), c.card);
        EXPECT_EQ(view.subtitle(), c.subtitle);
        EXPECT_TRUE(shownTexts(&view).contains(c.subtitle));
        EXPECT_EQ(view.windowTitle(), "Welcome");
    }
}

TEST_F(WelcomeViewTest, CardsChangeLiveWithTheStores)
{
    WelcomeView view(account);
    view.resize(900, 640);
    view.show();
    EXPECT_EQ(shownTexts(&view),
              (QStringList{"Start with your code", askToConnect, "Repositories on this computer",
                           "Choose one repository, or a folder that holds many, like ~/Code. Mirelo adds every Git "
                           "repository inside it.",
                           "Choose Folder…", "You can also drop a folder here.", "Open the example review",
                           "Name your workspace",
                           "A workspace holds your team's reviews and members. Use your team or company name. You become "
                           "its owner.",
                           "Create Workspace", "Then connect GitHub, GitLab or Bitbucket here."}));
    savePicture(&view, QStringLiteral("welcome-without-workspace"));

    startSignedInAcme();
    EXPECT_EQ(view.secondCard(), WelcomeView::SecondCard::provider);
    ASSERT_NE(button(&view, QStringLiteral("GitLab")), nullptr);
    EXPECT_TRUE(button(&view, QStringLiteral("GitLab"))->isVisible());
    savePicture(&view, QStringLiteral("welcome-connect-provider"));
    QSignalSpy connects(&view, &WelcomeView::connectRequested);
    button(&view, QStringLiteral("GitLab"))->click();
    ASSERT_EQ(connects.size(), 1);
    EXPECT_EQ(connects[0][0].value<mirelo::v1::Provider>(), mirelo::v1::PROVIDER_GITLAB);

    view.setConnections({github(mirelo::v1::CONNECTION_STATE_CONNECTED)});
    EXPECT_EQ(view.secondCard(), WelcomeView::SecondCard::none);
    EXPECT_EQ(button(&view, QStringLiteral("GitLab")), nullptr);
    savePicture(&view, QStringLiteral("welcome-connected"));
}

TEST_F(WelcomeViewTest, ChooseFolderAndTheExampleAreAskedOfTheApplication)
{
    WelcomeView view(account);
    QSignalSpy choose(&view, &WelcomeView::chooseFolderRequested);
    QSignalSpy example(&view, &WelcomeView::exampleRequested);
    button(&view, QStringLiteral("Choose Folder…"))->click();
    button(&view, QStringLiteral("Open the example review"))->click();
    EXPECT_EQ(choose.size(), 1);
    EXPECT_EQ(example.size(), 1);
}

TEST_F(WelcomeViewTest, DropImportsOnlyTheFirstFolderAndRefusesAnEmptyDrop)
{
    WelcomeView view(account);
    view.show();
    QSignalSpy dropped(&view, &WelcomeView::folderDropped);
    const QList<QUrl> three{QUrl::fromLocalFile(QStringLiteral("/home/ada/code")),
                            QUrl::fromLocalFile(QStringLiteral("/home/ada/other")),
                            QUrl::fromLocalFile(QStringLiteral("/home/ada/third"))};
    EXPECT_TRUE(drop(view, three));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0][0].toUrl(), three.first());

    // A web address is no folder on this machine: taken, but nothing is imported.
    EXPECT_TRUE(drop(view, {QUrl(QStringLiteral("https://example.com/repo"))}));
    EXPECT_EQ(dropped.size(), 1);

    QMimeData empty;
    empty.setUrls({});
    QDropEvent nothing(QPointF(10, 10), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.folderCard(), &nothing);
    EXPECT_FALSE(nothing.isAccepted());
    EXPECT_EQ(dropped.size(), 1);
}

TEST_F(WelcomeViewTest, WorkspaceNameOfSpacesCannotBeCreated)
{
    startSignedInWithoutWorkspace();
    WelcomeView view(account);
    view.show();
    EXPECT_FALSE(view.createButton()->isEnabled());
    QTest::keyClicks(view.workspaceField(), QStringLiteral(" \t "));
    EXPECT_FALSE(view.createButton()->isEnabled());
    QTest::keyClick(view.workspaceField(), Qt::Key_Return);
    EXPECT_FALSE(view.creating());
    EXPECT_TRUE(web.requestsTo("POST", "api/auth/organization/create").isEmpty());
}

TEST_F(WelcomeViewTest, CreatingAWorkspaceRunsOnceAndGivesWayToTheProviderCard)
{
    startSignedInWithoutWorkspace();
    WelcomeView view(account);
    view.show();
    QTest::keyClicks(view.workspaceField(), QStringLiteral("  Initrode "));
    ASSERT_TRUE(view.createButton()->isEnabled());
    QTest::keyClick(view.workspaceField(), Qt::Key_Return);
    EXPECT_TRUE(view.creating());
    EXPECT_FALSE(view.createButton()->isEnabled());
    // Return again while the first creation runs starts nothing.
    QTest::keyClick(view.workspaceField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !view.creating(); }));
    EXPECT_EQ(web.requestsTo("POST", "api/auth/organization/create").size(), 1);
    EXPECT_EQ(current().workspaceName, QStringLiteral("Initrode"));
    EXPECT_EQ(view.secondCard(), WelcomeView::SecondCard::provider);
    EXPECT_FALSE(view.workspaceError().has_value());
}

TEST_F(WelcomeViewTest, FailedCreationShowsTheSentenceAndKeepsTheName)
{
    startSignedInWithoutWorkspace();
    server.http().handle("POST", "/web/api/auth/organization/create", [](const HttpRequest &) {
        return HttpResponse::json(R"({"error":"slug_taken","message":"That address is taken. Try another name."})", 409);
    });
    WelcomeView view(account);
    view.resize(900, 640);
    view.show();
    QTest::keyClicks(view.workspaceField(), QStringLiteral("Acme"));
    view.createButton()->click();
    ASSERT_TRUE(eventually([&] { return !view.creating(); }));
    const QString failure = QStringLiteral("That address is taken. Try another name.");
    EXPECT_EQ(view.workspaceError(), failure);
    QLabel *error = labelShowing(&view, failure);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->palette().color(QPalette::WindowText), currentChrome().danger);
    EXPECT_EQ(view.workspaceField()->text(), "Acme");
    EXPECT_TRUE(view.createButton()->isEnabled());
    EXPECT_EQ(view.secondCard(), WelcomeView::SecondCard::workspace);
    savePicture(&view, QStringLiteral("welcome-workspace-failed"));
}

} // namespace
