// The window while the server cannot be reached: signed out it shows the sign-in gate, signed in it
// keeps its pages and says in the status bar why nothing new arrives, until the server answers again.
#include "NavigationFixture.h"

#include "app/AppStore.h"
#include "navigation/StatusBar.h"
#include "navigation/StoreServices.h"
#include "support/Eventually.h"
#include "support/Pictures.h"

#include <QTest>

namespace {

const QString unreachable = QStringLiteral("Mirelo cannot reach its server. Check your connection, then try again.");

QStringList shownTexts(const QWidget *view)
{
    QStringList shown;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (label->isVisibleTo(view))
            shown.append(label->text());
    }
    return shown;
}

} // namespace

class ServerUnreachable : public StoreWindowFixture
{
protected:
    QWidget *problem() const { return root->working()->statusBar()->serverProblem(); }
};

TEST_F(ServerUnreachable, SignedOutTheGateShows)
{
    server.http().stopListening();
    runTask(account.restore());
    showRoot();
    ASSERT_NE(root->gate(), nullptr);
    EXPECT_TRUE(root->gate()->isVisible());
    EXPECT_EQ(root->working(), nullptr);
    savePicture(root.get(), QStringLiteral("navigation-window-signed-out-server-unreachable"));
}

TEST_F(ServerUnreachable, SignedInTheStatusBarSaysSoUntilTheServerAnswersAgain)
{
    startSignedInAcme();
    const quint16 port = server.http().port();
    server.http().stopListening();
    showRoot();
    // The session check on showing and the first reload of the reviews in progress both go unanswered.
    ASSERT_TRUE(eventually([&] { return account.serverUnreachable(); }));
    ASSERT_TRUE(eventually([&] { return !sleeper.requests().empty(); }));
    EXPECT_NE(account.account(), nullptr) << "no answer is no lost session";
    ASSERT_NE(root->working(), nullptr);
    // The rebuilt bar shows at the next turn of the event loop.
    QCoreApplication::processEvents();
    ASSERT_NE(problem(), nullptr);
    EXPECT_TRUE(problem()->isVisible());
    EXPECT_TRUE(shownTexts(root->working()->statusBar()).contains(unreachable));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    savePicture(root.get(), QStringLiteral("navigation-window-server-unreachable"));

    // The next reload of the reviews in progress reaches the server again.
    QString error;
    ASSERT_TRUE(server.http().listenOn(port, &error)) << error.toStdString();
    sleeper.wakeLatest();
    ASSERT_TRUE(eventually([&] { return !account.serverUnreachable(); }));
    EXPECT_EQ(problem(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownTexts(root->working()->statusBar()).contains(unreachable));
}
