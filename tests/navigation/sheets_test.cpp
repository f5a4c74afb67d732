// The sheets the stores raise over the window, the failure alert, the new workspace sheet and the
// workspace popover, each driven by the real account store against the fake web side.
#include "NavigationFixture.h"

#include "account/views/InviteSheet.h"
#include "members/MembersStore.h"
#include "navigation/AccountButton.h"
#include "navigation/AccountSheets.h"
#include "navigation/MainToolbar.h"
#include "navigation/NewWorkspaceSheet.h"
#include "navigation/PullRequestSheet.h"
#include "navigation/ReviewNotFoundSheet.h"
#include "navigation/StatusBar.h"
#include "navigation/ToolStrip.h"
#include "navigation/WorkspaceMenuButton.h"
#include "shell/Popover.h"
#include "support/Eventually.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Sheet.h"
#include "account/views/SignInViews.h"

#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// Sends a bare key press, without a release, straight to the given widget whether or not it has
// the focus. sendEvent delivers at once, so the widget's handler has run by the time this returns
// and a test can check the result on the next line. The event may live on the stack because
// sendEvent does not take ownership of it.
void press(QWidget *sheet, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(sheet, &down);
}

// Treats a missing sheet and a hidden one alike, so a negative check holds whether the window
// deletes a dismissed sheet or only hides it. A QPointer whose sheet is gone converts to null and
// also counts as not shown.
bool shown(QWidget *sheet)
{
    return sheet && sheet->isVisible();
}

namespace v1 = mirelo::v1;

// The workspace's code-host connections as the connections store would give them, and the links asked for.
class FakeCodeHosts final : public CodeHostAccounts
{
public:
    // Replaces the whole record of that provider instead of merging into it. The signal goes out
    // after the record is stored, so a sheet that reads connection() while handling it already
    // gets the new state and login.
    void set(v1::Provider provider, v1::ConnectionState state, const char *login)
    {
        v1::Connection connection;
        connection.set_provider(provider);
        connection.set_state(state);
        connection.set_linked_login(login);
        m_connections[provider] = connection;
        Q_EMIT connectionsChanged();
    }

    std::optional<v1::Connection> connection(v1::Provider provider) const override
    {
        // A provider that was never set gives nullopt, which is different from a stored connection
        // in the not-connected state. The tests use both cases.
        const auto found = m_connections.find(provider);
        return found == m_connections.end() ? std::nullopt : std::optional(found->second);
    }

    // Records the request and finishes at once, without touching the stored connections or
    // emitting the signal. The co_return is what makes the function a coroutine. QCoro tasks start
    // running when called, so the entry is in links right after the click that caused it.
    QCoro::Task<> link(v1::Provider provider, QString connectionID) override
    {
        links.append({provider, connectionID});
        co_return;
    }

    // Requests in the order they were made. An empty connection ID is kept as it came, so a test
    // can tell that no particular connection was named.
    QList<QPair<v1::Provider, QString>> links;

private:
    // Keyed by provider, so there is at most one connection for each code host and a second set()
    // for the same host overwrites the first.
    std::map<v1::Provider, v1::Connection> m_connections;
};

} // namespace

// Runs the window with a counter in place of the real closing of server reviews. The tests change
// the account or navigation store and read the resulting sheet back through sheets(). They ask for
// it again after each change, because a pointer from before may belong to a sheet that has been
// replaced.
class Sheets : public NavigationFixture
{
protected:
    Sheets()
    {
        // Installed in the constructor, so it is in place before any test body calls showRoot()
        // and the window is built with the services.
        services.closeServerReviews = [this] { ++serverReviewsClosed; };
    }

    AccountSheets *sheets() const { return root->sheets(); }
    // The web side forgets the session, and the account store finds out at its next call.
    void endTheSession()
    {
        // Needs a signed-in account, because the token is read from the keyring. Ending the
        // session on the web side changes nothing in the app by itself; the apiToken() call that
        // follows is what meets the refusal.
        web.endSession(QString::fromUtf8(keyring.items.value(QStringLiteral("mirelo-session"))));
        runTask(account.apiToken());
    }
    int serverReviewsClosed = 0;
};

// The removal is recorded after the window is up, so the window sees it as a change and reacts: it
// closes the server reviews and asks for the notice.
// ARemovalAlreadyRecordedShowsWithoutItsReaction covers the opposite order.
TEST_F(Sheets, ARemovalShowsItsSheetClosesServerReviewsAndAsksForTheNotice)
{
    startSignedInAcme();
    showRoot();
    account.notices().setRemovedFrom(QStringLiteral("Acme"));
    RemovedSheet *sheet = sheets()->removedSheet();
    ASSERT_TRUE(shown(sheet));
    EXPECT_EQ(sheet->titleText(), QStringLiteral("You no longer belong to Acme"));
    EXPECT_EQ(sheet->explanationText(), QStringLiteral("Its reviews are closed on this computer."));
    EXPECT_EQ(serverReviewsClosed, 1);
    // The reviews are closed within the setRemovedFrom() call, so their count is checked directly.
    // The request for the notice travels through the event loop and has to be waited for.
    ASSERT_TRUE(eventually([&] { return !web.requestsTo("GET", "api/app/notices").isEmpty(); }));

    // Only the store closes it.
    press(sheet, Qt::Key_Escape);
    // Escape and reject() are tried separately, so that neither the key handling nor the dialog's
    // own way out can dismiss the sheet while the removal is still recorded.
    sheet->reject();
    EXPECT_TRUE(shown(sheet));

    // The busy state is checked right after the key press, before the later wait lets the server's
    // answer arrive. After that wait the removal is cleared and the sheet is gone, so these checks
    // cannot be moved below it.
    press(sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->defaultButton()->isEnabled());
    ASSERT_NE(sheet->findChild<BusySpinner *>(), nullptr);
    EXPECT_TRUE(sheet->findChild<BusySpinner *>()->isVisible());
    savePicture(sheet, QStringLiteral("navigation-removed-sheet-busy"));
    ASSERT_TRUE(eventually([&] { return !account.notices().removedFrom(); }));
    EXPECT_FALSE(shown(sheets()->removedSheet()));
}

TEST_F(Sheets, TheNoticeNamesTheWorkspaceAndWhoRemovedTheUser)
{
    startSignedInAcme();
    // The last field, who did it, is left empty, which is why the sentence below speaks of the
    // owner or an administrator. The next test fills it in and gets the name instead.
    web.addNotice(ada, {7, QStringLiteral("Acme"), QStringLiteral("removed"), std::nullopt});
    showRoot();
    // The recorded name differs from the one in the notice on purpose. The title ends up naming
    // Acme, which shows that the notice replaces the recorded name once it has arrived.
    account.notices().setRemovedFrom(QStringLiteral("Another"));
    ASSERT_TRUE(eventually([&] { return account.notices().notice().has_value(); }));
    RemovedSheet *sheet = sheets()->removedSheet();
    ASSERT_TRUE(shown(sheet));
    EXPECT_EQ(sheet->titleText(), QStringLiteral("You no longer belong to Acme"));
    EXPECT_EQ(sheet->explanationText(),
              QStringLiteral("The owner or an administrator removed you from Acme. Its reviews are closed on this computer."));
    // The longer sentence wraps onto a second line, and the sheet grows at the next turn of the event loop.
    QCoreApplication::processEvents();
    // Compares the sheet with the height its layout needs at the current width. A sheet that kept
    // its height from the shorter sentence would fall below this and cut off the wrapped line.
    EXPECT_GE(sheet->height(), sheet->layout()->totalHeightForWidth(sheet->width()));
    savePicture(sheet, QStringLiteral("navigation-removed-sheet"));
}

TEST_F(Sheets, ANoticeAloneShowsTheSheetAndOkClosesItBeforeTheServerIsTold)
{
    startSignedInAcme();
    web.addNotice(ada, {7, QStringLiteral("Acme"), QStringLiteral("deleted"), QStringLiteral("Dana")});
    showRoot();
    // No removal is recorded here, so nothing has made the window ask for notices in the way the
    // first test shows. The test has to load them itself.
    account.notices().loadNotices();
    ASSERT_TRUE(eventually([&] { return account.notices().notice().has_value(); }));
    RemovedSheet *sheet = sheets()->removedSheet();
    ASSERT_TRUE(shown(sheet));
    EXPECT_EQ(sheet->explanationText(), QStringLiteral("Dana deleted Acme. Its reviews are closed on this computer."));
    // Without a recorded removal nothing is closed.
    EXPECT_EQ(serverReviewsClosed, 0);

    // The sheet must be gone directly after the click, before the wait for the request that marks
    // the notice as seen. The second check after that wait makes sure the request does not bring
    // the sheet back.
    button(sheet, QStringLiteral("OK"))->click();
    EXPECT_FALSE(shown(sheets()->removedSheet()));
    ASSERT_TRUE(eventually([&] { return !web.requestsTo("POST", "api/app/notices/seen").isEmpty(); }));
    EXPECT_FALSE(shown(sheets()->removedSheet()));
}

TEST_F(Sheets, ARemovalAlreadyRecordedShowsWithoutItsReaction)
{
    startSignedInAcme();
    // Recorded before showRoot(), so the window finds the removal as existing state and not as a
    // change. The sheet still shows, but the count of closed reviews stays 0.
    account.notices().setRemovedFrom(QStringLiteral("Acme"));
    showRoot();
    EXPECT_TRUE(shown(sheets()->removedSheet()));
    EXPECT_EQ(serverReviewsClosed, 0);
}

TEST_F(Sheets, AnEndedSessionShowsItsSheetOverTheGateAndHoldsBackTheSignInSheet)
{
    startSignedInAcme();
    showRoot();
    endTheSession();
    ASSERT_TRUE(account.signInFlow().sessionExpired());
    EXPECT_NE(root->gate(), nullptr);
    SessionExpiredSheet *sheet = sheets()->sessionExpiredSheet();
    ASSERT_TRUE(shown(sheet));
    EXPECT_TRUE(texts(sheet).contains(QStringLiteral("Session expired")));
    savePicture(sheet, QStringLiteral("navigation-session-expired-sheet"));

    // A sign-in that fails now leaves the message to this sheet: no sign-in sheet stands beside it.
    browser->refuse = true;
    // The browser refuses only around this one call. The sign-in therefore fails at once and
    // leaves a message, which would raise the sign-in sheet if the session had not expired.
    account.signInFlow().signIn(false);
    browser->refuse = false;
    EXPECT_EQ(sheets()->signInSheet(), nullptr);

    press(sheet, Qt::Key_Escape);
    // Escape clears both the expired mark and the message of the failed sign-in. If the message
    // stayed, the sign-in sheet could come up as soon as this one no longer holds it back.
    EXPECT_FALSE(account.signInFlow().sessionExpired());
    EXPECT_EQ(account.signInFlow().message(), std::nullopt);
    EXPECT_FALSE(account.account());
    EXPECT_FALSE(shown(sheets()->sessionExpiredSheet()));
}

TEST_F(Sheets, SignInAgainFromTheEndedSessionOpensTheBrowserAndFollowsIt)
{
    startSignedInAcme();
    showRoot();
    endTheSession();
    SessionExpiredSheet *sheet = sheets()->sessionExpiredSheet();
    ASSERT_TRUE(shown(sheet));
    button(sheet, QStringLiteral("Sign In…"))->click();
    EXPECT_TRUE(sheet->signingIn());
    EXPECT_FALSE(browser->opened->isEmpty());
    EXPECT_NE(sheet->findChild<SignInPanel *>(), nullptr);

    // Plays the part of the browser: it follows the address the app opened up to the point where
    // the web side redirects back to the app. The result is optional because that walk can end
    // without a callback, so it is asserted before it is used.
    const std::optional<QUrl> callback = FakeWebApi::followToCallback(browser->opened->last());
    ASSERT_TRUE(callback.has_value());
    runTask(account.signInFlow().handleCallback(*callback));
    EXPECT_FALSE(account.signInFlow().sessionExpired());
    EXPECT_FALSE(shown(sheets()->sessionExpiredSheet()));
    EXPECT_NE(root->working(), nullptr);
}

TEST_F(Sheets, AFailedSignInFromTheEndedSessionStaysInItsPanelWithTheMessage)
{
    startSignedInAcme();
    showRoot();
    endTheSession();
    SessionExpiredSheet *sheet = sheets()->sessionExpiredSheet();
    ASSERT_TRUE(shown(sheet));
    // Stays refused for the rest of this test, unlike in the earlier one. The click fails while it
    // is being handled, so the message can be read on the next line without waiting.
    browser->refuse = true;
    button(sheet, QStringLiteral("Sign In…"))->click();
    // This has to stop the test on failure, because the message is dereferenced a few lines below.
    ASSERT_TRUE(account.signInFlow().message().has_value());
    EXPECT_TRUE(account.signInFlow().sessionExpired());
    EXPECT_TRUE(shown(sheets()->sessionExpiredSheet()));
    EXPECT_TRUE(texts(sheet).contains(*account.signInFlow().message()));
    EXPECT_EQ(sheets()->signInSheet(), nullptr);
    QCoreApplication::processEvents();
    savePicture(sheet, QStringLiteral("navigation-session-expired-sheet-signing-in"));

    // Escape in the panel still leaves as "Not Now" does.
    press(sheet, Qt::Key_Escape);
    EXPECT_FALSE(account.signInFlow().sessionExpired());
    EXPECT_EQ(account.signInFlow().message(), std::nullopt);
}

TEST_F(Sheets, AnEndingSessionHoldsBackTheSignInSheetOnScreenUntilItsOwnSheetGoes)
{
    startSignedInAcme();
    showRoot();
    // The token is taken before the sign-in is tried, so that the session ended below is the one
    // the window was shown with.
    const QString token = QString::fromUtf8(keyring.items.value(QStringLiteral("mirelo-session")));
    browser->refuse = true;
    account.signInFlow().signIn(false);
    ASSERT_TRUE(shown(sheets()->signInSheet()));

    web.endSession(token);
    runTask(account.apiToken());
    ASSERT_TRUE(account.signInFlow().sessionExpired());
    // The sign-in is still marked as presented while its sheet is hidden. That mark is what lets
    // the sheet come back once "Not Now" has dismissed the expired-session sheet, without a new
    // failure.
    ASSERT_TRUE(account.signInFlow().signInPresented());
    EXPECT_FALSE(shown(sheets()->signInSheet()));
    ASSERT_TRUE(shown(sheets()->sessionExpiredSheet()));

    button(sheets()->sessionExpiredSheet(), QStringLiteral("Not Now"))->click();
    EXPECT_FALSE(shown(sheets()->sessionExpiredSheet()));
    EXPECT_TRUE(shown(sheets()->signInSheet()));
}

TEST_F(Sheets, AFailedSignInShowsTheSignInSheet)
{
    showRoot();
    EXPECT_EQ(sheets()->signInSheet(), nullptr);
    browser->refuse = true;
    account.signInFlow().signIn(false);
    ASSERT_TRUE(shown(sheets()->signInSheet()));
    savePicture(sheets()->signInSheet(), QStringLiteral("navigation-sign-in-sheet"));
    // Dismissing the sheet has to reach the store. If the flag stayed set, the store would still
    // hold that a sign-in is presented although no sheet is on screen.
    sheets()->signInSheet()->reject();
    EXPECT_FALSE(account.signInFlow().signInPresented());
}

TEST_F(Sheets, ThePlanLimitNoticeShowsTheServersWordsUntilOk)
{
    startSignedInAcme();
    showRoot();
    navigation.setLimitReached(QStringLiteral("Your plan analyses 20 reviews a month."));
    LimitNotice *notice = sheets()->limitNotice();
    ASSERT_TRUE(shown(notice));
    EXPECT_TRUE(texts(notice).contains(QStringLiteral("Your plan analyses 20 reviews a month.")));
    savePicture(notice, QStringLiteral("navigation-limit-notice"));
    press(notice, Qt::Key_Return);
    EXPECT_EQ(navigation.limitReached(), std::nullopt);
    EXPECT_FALSE(shown(sheets()->limitNotice()));

    // An empty message is still a message: the record is an optional, and only nullopt means that
    // no limit was reached. A test for empty text in place of has_value() would lose this notice.
    navigation.setLimitReached(QString());
    ASSERT_TRUE(shown(sheets()->limitNotice()));
    EXPECT_EQ(sheets()->limitNotice()->message(), QString());

    // Another refusal while the notice is up: the same notice says the new words.
    LimitNotice *same = sheets()->limitNotice();
    navigation.setLimitReached(QStringLiteral("Your plan analyses 40 reviews a month."));
    EXPECT_EQ(sheets()->limitNotice(), same);
    EXPECT_EQ(same->message(), QStringLiteral("Your plan analyses 40 reviews a month."));
    // The window's close button clears the record as "OK" does.
    same->close();
    EXPECT_EQ(navigation.limitReached(), std::nullopt);
    EXPECT_FALSE(shown(sheets()->limitNotice()));
}

TEST_F(Sheets, TheFailureAlertShowsEachFailureAndAnyDismissalClearsIt)
{
    showRoot();
    navigation.setErrorMessage(QStringLiteral("The server could not finish the request. Try again."));
    ASSERT_TRUE(shown(root->failureAlert()));
    EXPECT_TRUE(texts(root->failureAlert()).contains(QStringLiteral("Mirelo could not finish")));
    savePicture(root->failureAlert(), QStringLiteral("navigation-failure-alert"));
    press(root->failureAlert(), Qt::Key_Escape);
    EXPECT_EQ(navigation.errorMessage(), std::nullopt);

    // The tags have to arrive in the label's text unchanged, neither stripped nor escaped, since a
    // failure message can hold any characters.
    navigation.setErrorMessage(QStringLiteral("<b>again</b>"));
    ASSERT_TRUE(shown(root->failureAlert()));
    EXPECT_TRUE(texts(root->failureAlert()).contains(QStringLiteral("<b>again</b>")));
    button(root->failureAlert(), QStringLiteral("OK"))->click();
    EXPECT_EQ(navigation.errorMessage(), std::nullopt);
}

// Checks the wording by itself, without a window. The provider decides the name of the code host
// and the connection adds the login after an @ sign. Without a provider the wording stays general
// even though a login is known, and an empty login leaves out the @ part altogether.
TEST(ReviewNotFoundAccount, NamesTheCodeHostAndTheLinkedLogin)
{
    // The provider is not set on the connection, because the function under test takes it as a
    // separate argument.
    auto connection = [](const char *login) {
        v1::Connection made;
        made.set_state(v1::CONNECTION_STATE_CONNECTED);
        made.set_linked_login(login);
        return made;
    };
    const struct
    {
        const char *name;
        std::optional<v1::Provider> provider;
        std::optional<v1::Connection> connection;
        QString want;
    } cases[] = {
        {"no provider", std::nullopt, connection("ada"), QStringLiteral("your provider account")},
        {"no connection", v1::PROVIDER_GITHUB, std::nullopt, QStringLiteral("your GitHub account")},
        {"not linked", v1::PROVIDER_GITLAB, connection(""), QStringLiteral("your GitLab account")},
        {"linked", v1::PROVIDER_GITHUB, connection("ada-l"), QStringLiteral("your GitHub account @ada-l")},
        {"login as sent", v1::PROVIDER_BITBUCKET, connection("<b>Ada</b>"),
         QStringLiteral("your Bitbucket account @<b>Ada</b>")},
        {"unknown provider", v1::Provider(99), std::nullopt, QStringLiteral("your Provider account")},
    };
    // The case name is printed with a failure, since otherwise every row would report the same
    // line of code.
    for (const auto &c : cases)
        EXPECT_EQ(reviewNotFoundAccount(c.provider, c.connection), c.want) << c.name;
}

// Adds code-host connections to the sheets and signs in from the constructor, so the tests start
// with an account but without a window. Each can then prepare connections, or a record, before it
// calls showRoot().
class MissingReview : public Sheets
{
protected:
    MissingReview()
    {
        // The services keep a plain pointer to the member below. It is already constructed when
        // this body runs, because members are initialised before the constructor's body.
        services.codeHosts = &codeHosts;
        startSignedInAcme();
    }

    ReviewNotFoundSheet *sheet() const { return sheets()->reviewNotFoundSheet(); }

    FakeCodeHosts codeHosts;
};

TEST_F(MissingReview, ShowsWhileRecordedAndEveryWayOutClearsTheRecord)
{
    showRoot();
    EXPECT_EQ(sheet(), nullptr);
    // No provider is given, which leads to both the general wording and the hidden link button
    // below.
    navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("r9"), std::nullopt});
    ASSERT_TRUE(shown(sheet()));
    EXPECT_TRUE(texts(sheet()).contains(QStringLiteral("Review not found")));
    EXPECT_EQ(sheet()->explanation(),
              QStringLiteral("This review does not exist, or your provider account cannot read its repository."));
    EXPECT_TRUE(texts(sheet()).contains(
        QStringLiteral("You are still signed in to Mirelo. Your read marks are kept if access returns.")));
    EXPECT_FALSE(sheet()->linkButton()->isVisible()) << "no code host to link";
    savePicture(sheet(), QStringLiteral("navigation-review-not-found-sheet"));

    // Return goes back to the list of reviews.
    press(sheet(), Qt::Key_Return);
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::AllReviews{}});
    EXPECT_EQ(navigation.reviewNotFound(), std::nullopt);
    EXPECT_FALSE(shown(sheet()));

    // Closing the sheet's window clears the record too, and leaves the page alone.
    navigation.setSelection(SidebarItem{SidebarItem::Members{}});
    navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("r10"), v1::PROVIDER_GITHUB});
    ASSERT_TRUE(shown(sheet()));
    sheet()->close();
    EXPECT_EQ(navigation.reviewNotFound(), std::nullopt);
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::Members{}});
    EXPECT_FALSE(shown(sheet()));
}

TEST_F(MissingReview, AnotherMissingReviewReplacesTheSheetOnScreen)
{
    showRoot();
    navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("r1"), std::nullopt});
    // A QPointer, because the window may delete the first sheet when the second record arrives. It
    // then turns null, and the shown() check below stays valid either way.
    QPointer<ReviewNotFoundSheet> first = sheet();
    ASSERT_TRUE(shown(first));
    navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("r2"), v1::PROVIDER_GITLAB});
    ASSERT_TRUE(shown(sheet()));
    EXPECT_FALSE(shown(first));
    EXPECT_EQ(sheet()->missing().id, QStringLiteral("r2"));
    EXPECT_EQ(sheet()->explanation(),
              QStringLiteral("This review does not exist, or your GitLab account cannot read its repository."));
}

TEST_F(MissingReview, ARecordMadeBeforeTheWindowShowsOverTheGate)
{
    // The constructor signed in, so the test signs out again to get the gate. The record is made
    // while no window exists, so showRoot() has to pick it up from the store and cannot rely on a
    // change signal.
    account.signOut();
    navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("r1"), std::nullopt});
    showRoot();
    EXPECT_NE(root->gate(), nullptr);
    EXPECT_TRUE(shown(sheet()));
}

TEST_F(MissingReview, OffersToLinkAnotherAccountOnlyWhileTheCodeHostIsConnected)
{
    codeHosts.set(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, "ada-l");
    showRoot();
    navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("r9"), v1::PROVIDER_GITHUB});
    ASSERT_TRUE(shown(sheet()));
    EXPECT_EQ(sheet()->explanation(),
              QStringLiteral("This review does not exist, or your GitHub account @ada-l cannot read its repository."));
    EXPECT_TRUE(sheet()->linkButton()->isVisible());
    EXPECT_EQ(sheet()->linkButton()->text(), QStringLiteral("Link Another GitHub Account"));
    savePicture(sheet(), QStringLiteral("navigation-review-not-found-sheet-linkable"));

    // The sheet follows the connection while it is up.
    for (const v1::ConnectionState state : {v1::CONNECTION_STATE_NOT_CONNECTED, v1::CONNECTION_STATE_UNAVAILABLE,
                                            v1::CONNECTION_STATE_ACTION_REQUIRED}) {
        // The login stays the same in every round, so it can only be the state that hides the
        // button. A code host whose connection needs action does not count as connected here.
        codeHosts.set(v1::PROVIDER_GITHUB, state, "ada-l");
        EXPECT_FALSE(sheet()->linkButton()->isVisible()) << v1::ConnectionState_Name(state);
    }
    // Connected again but without a login: the button returns because it depends on the state,
    // while the explanation drops the @ part because that depends on the login.
    codeHosts.set(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, "");
    EXPECT_EQ(sheet()->explanation(),
              QStringLiteral("This review does not exist, or your GitHub account cannot read its repository."));
    ASSERT_TRUE(sheet()->linkButton()->isVisible());

    // Linking closes the sheet and leaves the flow to the connections.
    sheet()->linkButton()->click();
    // Exactly one request, with an empty connection ID, because the button asks for a further
    // account and not for the renewal of a known one.
    EXPECT_EQ(codeHosts.links, (QList<QPair<v1::Provider, QString>>{{v1::PROVIDER_GITHUB, QString()}}));
    EXPECT_EQ(navigation.reviewNotFound(), std::nullopt);
    EXPECT_FALSE(shown(sheet()));
    // Linking leaves the page as it was. Return in the same sheet would have selected the list of
    // reviews.
    EXPECT_EQ(navigation.selection(), std::nullopt);
}

// The connection is looked up by the provider of the missing review. Were the GitLab one used
// here, the sheet would show its login and a link button for the wrong host.
TEST_F(MissingReview, AConnectionOfAnotherCodeHostOffersNothing)
{
    codeHosts.set(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_CONNECTED, "ada-l");
    showRoot();
    navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("r9"), v1::PROVIDER_GITHUB});
    ASSERT_TRUE(shown(sheet()));
    EXPECT_FALSE(sheet()->linkButton()->isVisible());
    EXPECT_EQ(sheet()->explanation(),
              QStringLiteral("This review does not exist, or your GitHub account cannot read its repository."));
}

class PullRequestSheets : public NavigationFixture
{
protected:
    // Builds a filled-in choice whose parts agree: the repository key repeats the provider and the
    // repository ID of the pull request. The title holds markup, as a title from a code host may.
    static PullRequestChoice chosenPullRequest()
    {
        v1::PullRequest pullRequest;
        pullRequest.set_provider(v1::PROVIDER_GITHUB);
        pullRequest.set_repository_id("r-1");
        pullRequest.set_number(42);
        pullRequest.set_title("Fix the <b>login</b>");
        pullRequest.set_source_branch("fix-login");
        pullRequest.set_target_branch("main");
        pullRequest.set_author("ada");
        pullRequest.set_draft(true);
        PullRequestChoice choice;
        choice.repository = RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("r-1")};
        choice.pullRequest = pullRequest;
        return choice;
    }

    PullRequestSheet *sheet() const { return root->pullRequestSheet(); }
};

TEST_F(PullRequestSheets, AChoiceShowsItsPullRequestUntilTheSheetCloses)
{
    startSignedInAcme();
    showRoot();
    EXPECT_EQ(sheet(), nullptr);
    navigation.setPullRequestChoice(chosenPullRequest());
    ASSERT_TRUE(shown(sheet()));
    EXPECT_TRUE(texts(sheet()).contains(QStringLiteral("New Review from Pull Request")));
    EXPECT_EQ(sheet()->chosen()->number(), 42);

    press(sheet(), Qt::Key_Escape);
    EXPECT_EQ(navigation.pullRequestChoice(), std::nullopt);
    EXPECT_FALSE(shown(sheet()));

    // The menu's choice names nothing; closing the window clears it as Cancel does.
    navigation.setPullRequestChoice(PullRequestChoice{});
    ASSERT_TRUE(shown(sheet()));
    EXPECT_EQ(sheet()->chosen(), std::nullopt);
    sheet()->close();
    EXPECT_EQ(navigation.pullRequestChoice(), std::nullopt);
    EXPECT_FALSE(shown(sheet()));
}

TEST_F(PullRequestSheets, EveryNewChoiceShowsAFreshSheetAlsoOverTheGate)
{
    showRoot();
    ASSERT_NE(root->gate(), nullptr);
    // Kept in a variable because the same choice is set twice. The second time must leave the
    // sheet alone, and a freshly made choice would not test that.
    const PullRequestChoice first;
    navigation.setPullRequestChoice(first);
    QPointer<PullRequestSheet> shownFirst = sheet();
    ASSERT_TRUE(shown(shownFirst));

    // The same choice again changes nothing; a new one replaces the sheet.
    navigation.setPullRequestChoice(first);
    EXPECT_EQ(sheet(), shownFirst);
    const PullRequestChoice second = chosenPullRequest();
    navigation.setPullRequestChoice(second);
    ASSERT_TRUE(shown(sheet()));
    EXPECT_FALSE(shown(shownFirst));
    // Compares IDs, so the sheet on screen must hold the second choice and not merely be a new
    // widget. The store must also still have it: closing the first sheet must not clear the choice
    // that replaced it.
    EXPECT_EQ(sheet()->choice().id, second.id);
    EXPECT_EQ(navigation.pullRequestChoice()->id, second.id);
}

// Drives the sheet directly, without the window around it. The sheet is a member and is built
// before the constructor's body signs in, so it has to work with an account that changes after its
// construction.
class NewWorkspace : public NavigationFixture
{
protected:
    NewWorkspace() { startSignedInAcme(); }

    void type(const QString &name) { sheet.nameField()->edit()->setText(name); }
    // Counts the requests that reached the web side. Zero after a refusal therefore means that the
    // name was turned down before anything was sent.
    int creations() const { return int(web.requestsTo("POST", "api/auth/organization/create").size()); }

    NewWorkspaceSheet sheet{account};
};

TEST_F(NewWorkspace, ABlankNameCannotBeCreated)
{
    EXPECT_FALSE(sheet.defaultButton()->isEnabled());
    type(QStringLiteral(" \t "));
    EXPECT_FALSE(sheet.defaultButton()->isEnabled());
    // The button is disabled, but Return takes a route of its own and must be stopped as well.
    press(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(creations(), 0);
}

TEST_F(NewWorkspace, ARefusedNameIsDrawnInvalidUntilEditedAndKeepsItsMessage)
{
    // Line breaks alone pass the check that enables the button, unlike the space and tab in the
    // test above, and are refused when the creation is tried. That gives a way to reach the
    // refusal of an empty name through the button.
    type(QStringLiteral("\n\n"));
    ASSERT_TRUE(sheet.defaultButton()->isEnabled());
    sheet.defaultButton()->click();
    ASSERT_TRUE(eventually([&] { return sheet.error().has_value(); }));
    EXPECT_EQ(sheet.error(), QStringLiteral("Enter a name for the workspace."));
    EXPECT_TRUE(sheet.nameField()->invalid());
    savePicture(&sheet, QStringLiteral("navigation-new-workspace-refused"));

    type(QStringLiteral("A"));
    EXPECT_FALSE(sheet.nameField()->invalid());
    EXPECT_TRUE(texts(&sheet).contains(QStringLiteral("Enter a name for the workspace.")));

    // One character over the limit of 80. The wait below names the new message, because the
    // earlier one is still on the sheet and a wait for just any error could end too soon.
    type(QString(81, QLatin1Char('x')));
    sheet.defaultButton()->click();
    ASSERT_TRUE(eventually([&] { return sheet.error() == QStringLiteral("Use 80 characters or fewer."); }));
    EXPECT_EQ(creations(), 0);
}

TEST_F(NewWorkspace, ACreatedWorkspaceBecomesCurrentAndTheSheetCloses)
{
    // The sheet has to be on screen first, since the test recognises success by its closing. A
    // sheet that was never shown would satisfy the wait below at once.
    sheet.show();
    type(QStringLiteral("  Initech  "));
    sheet.defaultButton()->click();
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.defaultButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return !sheet.isVisible(); }));
    EXPECT_EQ(current().workspaceName, QStringLiteral("Initech"));
    EXPECT_EQ(creations(), 1);
}

TEST_F(NewWorkspace, ReturnInTheNameFieldCreatesAndCancelDoesNotStopACreationUnderWay)
{
    sheet.show();
    type(QStringLiteral("Initech"));
    // The key goes to the line edit and not to the sheet, so this covers Return while the user is
    // typing.
    press(sheet.nameField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(sheet.busy());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    // Escape hides the sheet but does not take back the request already under way. The new
    // workspace still becomes current afterwards, and the count of 1 shows that it was not sent
    // twice.
    press(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_TRUE(eventually([&] { return current().workspaceName == QStringLiteral("Initech"); }));
    EXPECT_EQ(creations(), 1);
}

TEST_F(NewWorkspace, AServerFailureShowsItsMessageWithoutRefusingTheName)
{
    // The web side no longer knows the session: it refuses with a code of its own.
    web.endSession(QString::fromUtf8(keyring.items.value(QStringLiteral("mirelo-session"))));
    sheet.show();
    type(QStringLiteral("Initech"));
    sheet.defaultButton()->click();
    ASSERT_TRUE(eventually([&] { return sheet.error().has_value(); }));
    // The name is not at fault here, so the field stays unmarked and the button is enabled again
    // for another try. The count of 1 below shows that the request went out and was refused by the
    // web side.
    EXPECT_FALSE(sheet.nameField()->invalid());
    EXPECT_FALSE(sheet.busy());
    EXPECT_TRUE(sheet.defaultButton()->isEnabled());
    EXPECT_EQ(creations(), 1);
    // The message takes a line of its own; the sheet grows to it at the next turn of the event loop.
    QCoreApplication::processEvents();
    EXPECT_GE(sheet.height(), sheet.layout()->totalHeightForWidth(sheet.width()));
    savePicture(&sheet, QStringLiteral("navigation-new-workspace-failed"));
}

class WorkspacePopover : public NavigationFixture
{
protected:
    // Uses SetUp() instead of a constructor, because fatal assertions need a function that returns
    // void. The wait matters: the rows come from the loaded list, and clicks on Globex would find
    // no row before both workspaces have arrived.
    void SetUp() override
    {
        startSignedInAcme();
        showRoot();
        ASSERT_TRUE(eventually([&] { return account.workspaces().list().size() == 2; }));
    }

    // Looked up from the root on every call, so it stays right after a test has shown the window
    // again.
    WorkspaceWidget *widget() const { return root->working()->toolbar()->workspaceWidget(); }
    // Gives the first row with exactly this title, including its ellipsis, or null when there is
    // none.
    PopoverRow *row(const QString &title) const
    {
        for (PopoverRow *candidate : widget()->rows()) {
            if (candidate->title() == title)
                return candidate;
        }
        return nullptr;
    }
    int switches() const { return int(web.requestsTo("POST", "api/auth/organization/set-active").size()); }
};

TEST_F(WorkspacePopover, ListsTheWorkspacesWithTheCurrentOneChosen)
{
    EXPECT_EQ(widget()->button()->toolTip(), QStringLiteral("Acme · Switch workspace"));
    EXPECT_EQ(widget()->button()->accessibleName(), QStringLiteral("Workspace: Acme. Switch workspace"));
    widget()->button()->click();
    ASSERT_TRUE(widget()->isOpen());
    QStringList titles;
    for (PopoverRow *candidate : widget()->rows())
        titles.append(candidate->title());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Acme"), QStringLiteral("Globex"), QStringLiteral("New Workspace…")}));
    EXPECT_TRUE(row(QStringLiteral("Acme"))->chosen());
    EXPECT_TRUE(row(QStringLiteral("Acme"))->isChecked());
    EXPECT_FALSE(row(QStringLiteral("Globex"))->chosen());
    // Only the chosen row reads as selected; the others carry no checked state at all.
    EXPECT_FALSE(row(QStringLiteral("Globex"))->isCheckable());
    EXPECT_EQ(widget()->popover()->width(), 280);
    // The window is cut to its rounded shape: without a compositor nothing is drawn in the corners,
    // which would otherwise show black.
    const Popover *popover = widget()->popover();
    const QRegion shape = popover->mask();
    // The points checked below are real pixels of the popover: right() is left plus width minus
    // one, so 279 for the width of 280. The corners alone would also pass with no mask set,
    // because an empty region contains nothing; the centre and the edge points rule that out.
    const QRect full = popover->rect();
    for (const QPoint corner : {full.topLeft(), full.topRight(), full.bottomLeft(), full.bottomRight()})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint edge : {QPoint(full.center().x(), 0), QPoint(0, full.center().y()), full.center(),
                              QPoint(full.center().x(), full.bottom()), QPoint(full.right(), full.center().y())})
        EXPECT_TRUE(shape.contains(edge)) << edge.x() << "," << edge.y();
    savePicture(widget()->popover(), QStringLiteral("navigation-workspace-popover"));

    // Choosing the current workspace closes the popover and sends nothing.
    row(QStringLiteral("Acme"))->click();
    EXPECT_FALSE(widget()->isOpen());
    EXPECT_EQ(switches(), 0);
}

TEST_F(WorkspacePopover, ChoosingAnotherWorkspaceSwitchesToIt)
{
    widget()->button()->click();
    row(QStringLiteral("Globex"))->click();
    // While the switch runs no second switch, popover or sheet can start from the widget.
    EXPECT_TRUE(account.workspaces().switching());
    EXPECT_FALSE(widget()->button()->isEnabled());
    EXPECT_FALSE(widget()->isOpen());
    ASSERT_TRUE(eventually([&] { return current().workspaceID == globex; }));
    EXPECT_EQ(switches(), 1);
    // The toolbar follows the new account.
    ASSERT_TRUE(eventually([&] { return widget()->button()->toolTip() == QStringLiteral("Globex · Switch workspace"); }));
    EXPECT_EQ(root->working()->statusBar()->crumbs().first(), QStringLiteral("Globex"));
}

TEST_F(WorkspacePopover, AFailedSwitchIsShownInTheAlert)
{
    // Removed on the web side only. The app's list was loaded before and still offers Globex, so
    // the switch starts and is then refused.
    web.removeMember(globex, ada);
    widget()->button()->click();
    row(QStringLiteral("Globex"))->click();
    ASSERT_TRUE(eventually([&] { return navigation.errorMessage().has_value(); }));
    EXPECT_EQ(current().workspaceID, acme);
    EXPECT_TRUE(widget()->button()->isEnabled());
}

TEST_F(WorkspacePopover, InvitationsAndNewWorkspaceOpenTheirSheets)
{
    // The new workspace has no members, so the user can reach it only through the invitation. The
    // list from SetUp() is older than both, which is why the workspaces are loaded again before
    // the popover opens.
    const QString initech = web.addWorkspace(QStringLiteral("Initech"), {});
    web.addInvitation({QStringLiteral("inv-1"), initech, ada});
    runTask(account.workspaces().loadWorkspaces());
    widget()->button()->click();
    PopoverRow *join = row(QStringLiteral("Join Initech…"));
    ASSERT_NE(join, nullptr);
    // Accepts either spelling, so the check does not depend on whether the heading is upper-cased
    // in the label's text.
    EXPECT_TRUE(texts(widget()->popover()).contains(QStringLiteral("INVITATIONS")) ||
                texts(widget()->popover()).contains(QStringLiteral("Invitations")));
    QCoreApplication::processEvents();
    savePicture(widget()->popover(), QStringLiteral("navigation-workspace-popover-invitation"));
    join->click();
    EXPECT_FALSE(widget()->isOpen());
    ASSERT_TRUE(shown(widget()->joiningSheet()));
    savePicture(widget()->joiningSheet(), QStringLiteral("navigation-join-sheet"));
    button(widget()->joiningSheet(), QStringLiteral("Join Initech"))->click();
    ASSERT_TRUE(eventually([&] { return current().workspaceID == initech; }));

    root->working()->toolbar()->workspaceWidget()->button()->click();
    row(QStringLiteral("New Workspace…"))->click();
    ASSERT_TRUE(shown(root->working()->toolbar()->workspaceWidget()->creatingSheet()));
    savePicture(root->working()->toolbar()->workspaceWidget()->creatingSheet(), QStringLiteral("navigation-new-workspace"));
}

TEST_F(WorkspacePopover, AnEmptyListOffersToLoadTheWorkspaces)
{
    // The old window goes first, so it does not react to the state set below. The memberships are
    // removed before the new window is shown, so whatever it loads comes back empty. The wait is
    // needed because the list from SetUp() held two workspaces.
    root.reset();
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, std::nullopt, std::nullopt}});
    web.removeMember(acme, ada);
    web.removeMember(globex, ada);
    showRoot();
    ASSERT_TRUE(eventually([&] { return account.workspaces().list().empty(); }));
    EXPECT_EQ(widget()->button()->toolTip(), QStringLiteral("No workspace · Switch workspace"));
    EXPECT_EQ(widget()->button()->accessibleName(), QStringLiteral("Workspace: none. Switch workspace"));
    widget()->button()->click();
    PopoverRow *load = row(QStringLiteral("Load Workspaces"));
    ASSERT_NE(load, nullptr);
    load->click();
    // Loading keeps the popover open, unlike choosing a workspace, so the rows can appear where
    // the user asked for them.
    EXPECT_TRUE(widget()->isOpen());
}

TEST_F(Sheets, TheAccountMenuInvitesMembersToTheCurrentWorkspace)
{
    // The window invites through the members store, which reads the workspace it was never shown.
    MembersStore members(account);
    // Set before showRoot(), so the window is built with a way to invite. The callback refers to
    // the local store above, which means it may be called only while this test runs.
    services.inviteMembers = [&members](QString text, WorkspaceRole role) { return members.invite(std::move(text), role); };
    startSignedInAcme();
    showRoot();
    AccountButton *accountButton = root->working()->strip()->accountButton();
    ASSERT_NE(accountButton, nullptr);
    QAction *invite = nullptr;
    for (QAction *action : accountButton->menu()->actions()) {
        if (action->text() == QStringLiteral("Invite Members…"))
            invite = action;
    }
    ASSERT_NE(invite, nullptr);
    EXPECT_TRUE(invite->isEnabled());
    // A QPointer, because the wait below turns the event loop and the sheet could be deleted
    // meanwhile. The condition tests it before it asks for results.
    QPointer<InviteSheet> sheet = accountButton->openInviteSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Invite Members to Acme");
    // Two addresses in one text, separated by a comma. The second belongs to someone already in
    // the workspace, so it is reported as a member and not invited. That is why two results go
    // with a single invitation on the web side.
    sheet->addressField()->setPlainText(QStringLiteral("dan@x.io, ada@example.com"));
    sheet->sendButton()->click();
    ASSERT_TRUE(eventually([&] { return sheet && sheet->results().has_value(); }));
    EXPECT_EQ(*sheet->results(), (std::vector<InviteOutcome>{{"dan@x.io", InviteStatus::sent},
                                                             {"ada@example.com", InviteStatus::member}}));
    EXPECT_EQ(web.invitations().size(), 1);
    ASSERT_TRUE(members.workspace().has_value());
    EXPECT_EQ(members.pendingInvitations().size(), 1u) << "the store read the workspace again after sending";
    sheet->close();

    // A window that was given no way to invite offers none.
    services.inviteMembers = {};
    showRoot();
    // Fetched again, because the button from before belonged to the window that showRoot() has
    // replaced.
    accountButton = root->working()->strip()->accountButton();
    ASSERT_NE(accountButton, nullptr);
    for (QAction *action : accountButton->menu()->actions()) {
        if (action->text() == QStringLiteral("Invite Members…")) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    EXPECT_EQ(accountButton->openInviteSheet(), nullptr);
}

TEST_F(Sheets, SigningOutFromTheAccountMenuEndsLocallyEvenWhenTheServerRefuses)
{
    startSignedInAcme();
    showRoot();
    AccountButton *accountButton = root->working()->strip()->accountButton();
    ASSERT_NE(accountButton, nullptr);
    QStringList items;
    for (QAction *action : accountButton->menu()->actions()) {
        if (!action->isSeparator())
            items.append(action->text());
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("Ada Lovelace"), ada, QStringLiteral("Appearance"),
                                  QStringLiteral("Invite Members…"), QStringLiteral("Settings…"), QStringLiteral("Sign Out")}));

    QAction *dark = nullptr;
    // This index counts separators, unlike the list of texts above. Appearance is the third text,
    // so position 3 means that exactly one separator stands before it. A new entry above it shifts
    // the number.
    for (QAction *action : accountButton->menu()->actions().at(3)->menu()->actions()) {
        if (action->text() == QLatin1String("Dark"))
            dark = action;
    }
    ASSERT_NE(dark, nullptr);
    // popup() returns at once, whereas exec() would block the test until the menu closed.
    accountButton->menu()->popup(accountButton->mapToGlobal(QPoint(32, 0)));
    QCoreApplication::processEvents();
    savePicture(accountButton->menu(), QStringLiteral("navigation-account-menu"));
    accountButton->menu()->close();
    dark->trigger();
    EXPECT_EQ(defaults.stringValue(QStringLiteral("appearance")), QStringLiteral("dark"));

    // The fake web side knows no sign-out and refuses it.
    runTask(accountButton->signOut());
    // The request was sent once and refused, yet the account is gone and the reviews are closed.
    // Signing out on this computer therefore does not depend on the server's answer.
    EXPECT_EQ(web.requestsTo("POST", "api/auth/sign-out").size(), 1);
    EXPECT_EQ(account.account(), nullptr);
    EXPECT_EQ(serverReviewsClosed, 1);
}
