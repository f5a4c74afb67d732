/*
 * Checks the sign-in panel and the two windows that hold it, the gate and the sheet, along with
 * their pill buttons. The views are read through their visible texts while the tests move the
 * account through signed out, waiting, timed out and signed in. The account's sign-in flow is
 * shared by every view in a test, so a state or message set through one shows in the others. A
 * recording browser keeps the opened addresses, which lets a test refuse to open one or come back
 * from it later.
 */
#include "account/views/ViewProbes.h"
#include "account/WebAccountFixture.h"

#include "support/FocusRings.h"
#include "support/Pictures.h"
#include "support/Eventually.h"
#include "account/views/SignInViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QTest>

namespace {

const auto description =
    QStringLiteral("Mirelo opens 127.0.0.1 in your browser. After you sign in, the browser returns you here.");

class SignInViews : public WebAccountFixture
{
protected:
    // A sign-in the browser could not show leaves a message and presents the sheet.
    void failToOpenBrowser()
    {
        // Refuses this one attempt only. The flag is reset right after, so that a later "Try
        // Again" does reach the browser.
        browser->refuse = true;
        account.signInFlow().signIn(false);
        browser->refuse = false;
        ASSERT_TRUE(account.signInFlow().message().has_value());
        ASSERT_TRUE(account.signInFlow().signInPresented());
    }

    void returnFromBrowser()
    {
        // Follows the address opened last, so a sign-in must have been started in the browser
        // before this is called.
        const std::optional<QUrl> callback = FakeWebApi::followToCallback(browser->opened->last());
        ASSERT_TRUE(callback.has_value());
        // Runs the callback to its end, so the views can be checked straight after the call.
        runTask(account.signInFlow().handleCallback(*callback));
    }
};

TEST_F(SignInViews, SignedOutPanelOffersTheBrowserAndNotNowOnlyWithAClose)
{
    struct Case
    {
        bool closes;
        bool failed;
        QStringList texts;
    };
    const QString failure =
        QStringLiteral("Mirelo could not open your browser. Set BROWSER or install xdg-open, then try again.");
    // The rows share one account and run in order. The failed attempt leaves its message behind,
    // so that row has to come last.
    const QList<Case> cases{
        {false, false, {"Sign in to Mirelo", description, "Continue in Browser", "Create account"}},
        {true, false, {"Sign in to Mirelo", description, "Continue in Browser", "Create account", "Not Now"}},
        {true, true, {"Sign in to Mirelo", description, failure, "Try Again", "Create account", "Not Now"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts.join(u'|').toStdString());
        if (c.failed)
            failToOpenBrowser();
        int closed = 0;
        // An empty function means the panel has no way to close, and then it shows no "Not Now".
        SignInPanel panel(account, c.closes ? std::function<void()>([&] { ++closed; }) : std::function<void()>());
        EXPECT_EQ(shownTexts(&panel), c.texts);
        EXPECT_EQ(panel.defaultButton()->text(), c.failed ? "Try Again" : "Continue in Browser");
        if (c.closes) {
            // Escape does the same as "Not Now" and must call the close function exactly once.
            QTest::keyClick(&panel, Qt::Key_Escape);
            EXPECT_EQ(closed, 1);
        }
    }
}

TEST_F(SignInViews, GateStartsSignInAndTimesOutAtTheFirstTickAfterTenMinutes)
{
    SignInGate gate(account);
    gate.resize(640, 620);
    EXPECT_EQ(gate.windowTitle(), "Mirelo");
    savePicture(&gate, QStringLiteral("sign-in-gate"));
    SignInPanel *panel = gate.panel();

    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::WaitingForBrowser{}));
    EXPECT_EQ(browser->opened->size(), 1);
    // The texts can be read without showing the gate, because the probe only asks whether
    // something inside the panel is hidden.
    EXPECT_EQ(shownTexts(panel),
              (QStringList{"Waiting for the browser",
                           "Finish the sign-in on 127.0.0.1. This window updates when the browser returns you.",
                           "Cancel", "Open Browser Again", "A session lasts 30 days, and each day of use extends it."}));
    EXPECT_TRUE(panel->timeline().isActive());
    // In milliseconds: the panel checks the time every 15 seconds, so the timeout can show up to
    // one tick late.
    EXPECT_EQ(panel->timeline().interval(), 15'000);
    savePicture(&gate, QStringLiteral("sign-in-gate-waiting"));

    // 599 seconds is one short of the ten minutes, so the panel still waits. The next step of 15
    // makes 614, past the limit of 600. Calling reevaluate stands in for the timer, so no real
    // time passes.
    clock.advance(599);
    panel->reevaluate();
    EXPECT_EQ(shownTexts(panel).value(0), "Waiting for the browser");
    clock.advance(15);
    panel->reevaluate();
    EXPECT_EQ(shownTexts(panel),
              (QStringList{"The browser did not return to Mirelo",
                           "Mirelo waited ten minutes. If you finished the sign-in, the browser may have asked before "
                           "it opened Mirelo, or the page was closed. Try again.",
                           "Cancel", "Try Again"}));
    savePicture(&gate, QStringLiteral("sign-in-gate-timed-out"));

    button(panel, QStringLiteral("Try Again"))->click();
    // Trying again starts the ten minutes anew from the present clock. With the old start the
    // panel would time out again at once.
    EXPECT_EQ(account.signInFlow().waitingSince(), *clock.now);
    EXPECT_EQ(browser->opened->size(), 2);
    EXPECT_EQ(shownTexts(panel).value(0), "Waiting for the browser");
}

TEST_F(SignInViews, TheGateTakesTheFocusOnItsMainButtonAndEveryTabStopShowsARing)
{
    SignInGate gate(account);
    gate.resize(640, 620);
    gate.show();
    gate.activateWindow();
    // Keyboard focus exists only in an active window, so nothing below holds before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&gate, int(eventLimit.count())));
    gate.setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), button(gate.panel(), QStringLiteral("Continue in Browser")));

    // Ring pixels for each button, to compare with once the Tab key has reached it. A stop that is
    // not a button is missing here and compares with 0.
    QHash<QWidget *, int> unfocused;
    for (QAbstractButton *control : gate.findChildren<QAbstractButton *>())
        unfocused[control] = focusRingPixels(control);
    QStringList stops;
    // Six presses go round the two expected stops three times, enough to meet any further stop
    // that should not be there.
    for (int presses = 0; presses < 6; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        const auto *control = qobject_cast<QAbstractButton *>(now);
        // A stop that is not a button is listed under its class name, so it makes the comparison
        // below fail instead of passing unseen.
        const QString name = control ? control->text() : QString::fromLatin1(now->metaObject()->className());
        EXPECT_TRUE(drawsFocusRing(now, unfocused.value(now))) << name.toStdString() << " shows no ring";
        if (!stops.contains(name))
            stops.append(name);
    }
    // In order of first arrival: the focus starts on the main button, so Tab reaches "Create
    // account" first and the main button second.
    EXPECT_EQ(stops, (QStringList{"Create account", "Continue in Browser"}));
    savePicture(&gate, QStringLiteral("sign-in-gate-focus"));

    // Return on the focused main button still starts the sign-in, and the new content takes the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::WaitingForBrowser{}));
    // Starting the sign-in replaces the content that held the focus. If nothing took it over, the
    // keyboard would have no target in the gate.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(gate.isAncestorOf(QApplication::focusWidget()));
}

TEST_F(SignInViews, WaitingWithoutAStartNeverTimesOut)
{
    // Set directly and not through signIn, so there is no start to count from. Even 100,000
    // seconds, far beyond the 600 allowed, must not end the wait.
    account.setState(AccountStore::WaitingForBrowser{});
    SignInPanel panel(account);
    clock.advance(100'000);
    panel.reevaluate();
    EXPECT_EQ(shownTexts(&panel).value(0), "Waiting for the browser");
}

TEST_F(SignInViews, CancelInTheGateShowsSignInAgainAndRefusesTheLateCallback)
{
    SignInGate gate(account);
    account.signInFlow().signIn(false);
    QTest::keyClick(gate.panel(), Qt::Key_Escape);
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    // Both are cleared on cancel: the pending state, which a returning browser would have to
    // match, and the start of the wait.
    EXPECT_FALSE(account.signInFlow().pendingState().has_value());
    EXPECT_FALSE(account.signInFlow().waitingSince().has_value());
    EXPECT_EQ(shownTexts(gate.panel()).value(0), "Sign in to Mirelo");

    // The page opened earlier can still be finished after the cancel. Its callback arrives with
    // nothing pending and must not sign anyone in.
    returnFromBrowser();
    EXPECT_EQ(account.account(), nullptr);
}

TEST_F(SignInViews, SheetCancelClearsTheMessageAndCloses)
{
    failToOpenBrowser();
    SignInSheet sheet(account);
    sheet.show();
    savePicture(&sheet, QStringLiteral("sign-in-sheet-failed"));
    button(sheet.panel(), QStringLiteral("Try Again"))->click();
    // A new attempt that reaches the browser drops the message of the failed one.
    EXPECT_FALSE(account.signInFlow().message().has_value());
    // The new content of a sheet on screen is on screen too.
    EXPECT_TRUE(button(sheet.panel(), QStringLiteral("Open Browser Again"))->isVisible());
    savePicture(&sheet, QStringLiteral("sign-in-sheet-waiting"));

    QTest::keyClick(sheet.panel(), Qt::Key_Escape);
    EXPECT_EQ(account.state(), AccountStore::State(AccountStore::SignedOut{}));
    // Cancel in the sheet does more than in the gate: it also ends the presentation, so the sheet
    // goes away and sign-in is no longer asked for.
    EXPECT_FALSE(account.signInFlow().signInPresented());
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SignInViews, SheetClosesByItselfWhenTheBrowserReturns)
{
    failToOpenBrowser();
    SignInSheet sheet(account);
    sheet.show();
    // After the failed attempt this is the "Try Again" button, and this time the browser opens.
    sheet.panel()->defaultButton()->click();
    returnFromBrowser();
    EXPECT_FALSE(sheet.isVisible());
    // The sheet is hidden by now, but its panel has already taken on the signed-in content and can
    // still be read.
    EXPECT_EQ(shownTexts(sheet.panel()), (QStringList{"You are signed in", "You are signed in as " + ada + ".", "OK"}));
}

TEST_F(SignInViews, SignedInShowsTheMessageInPlaceOfTheAddressAndOkOnlyWithAClose)
{
    startSignedInAcme();
    SignInPanel withoutClose(account);
    // Without a close function there is nothing for "OK" to do, so the button is left out.
    EXPECT_EQ(shownTexts(&withoutClose), (QStringList{"You are signed in", "You are signed in as " + ada + "."}));

    int closed = 0;
    SignInPanel withClose(account, [&] { ++closed; });
    QTest::keyClick(&withClose, Qt::Key_Return);
    EXPECT_EQ(closed, 1);

    // A failed refresh of a signed-in session reports in place of the address.
    failToOpenBrowser();
    // The failed attempt moved the account on, so the signed-in state is put back. The message
    // survives that, and the panel that already exists picks up both.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, acme, QStringLiteral("Acme")}});
    EXPECT_EQ(shownTexts(&withClose), (QStringList{"You are signed in", *account.signInFlow().message(), "OK"}));
    withClose.resize(400, 160);
    savePicture(&withClose, QStringLiteral("sign-in-panel-signed-in-message"));
}

TEST_F(SignInViews, PillButtonFadesWhenDisabledAndDimsWhilePressed)
{
    PillButton primary(QStringLiteral("Continue in Browser"), true);
    PillButton secondary(QStringLiteral("Cancel"), false);
    // The primary button is the taller one and stretches across its row, while the secondary keeps
    // to its own width.
    EXPECT_EQ(primary.sizeHint().height(), 32);
    EXPECT_EQ(secondary.sizeHint().height(), 28);
    EXPECT_EQ(primary.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(secondary.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    EXPECT_DOUBLE_EQ(primary.opacity(), 1.0);
    primary.setDown(true);
    // Pressing dims to 0.8 and disabling fades to 0.45, so a button that cannot be used looks
    // weaker than one held down.
    EXPECT_DOUBLE_EQ(primary.opacity(), 0.8);
    secondary.setEnabled(false);
    EXPECT_DOUBLE_EQ(secondary.opacity(), 0.45);
}

} // namespace
