// The connect-flow sheet over a small world of the server's: it opens with a flow, shows each step,
// moves on as the store does, and answers Return and Escape as the steps say.
#include "connections/ConnectionsFixture.h"

#include "connections/views/ConnectFlowSheet.h"
#include "connections/views/FlowStepViews.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "ui/Buttons.h"
#include "ui/Sheet.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::StartConnection;
using Rpc::ConnectionService::StartLink;

namespace {

// The texts a step shows, in order, hidden ones left out.
QStringList shownTexts(const QWidget *view)
{
    // A widget added to a shown layout shows from the event loop.
    QCoreApplication::processEvents();
    // Collects from the whole widget tree, nested labels included. isHidden() asks about the label
    // itself and not its parents, so a label inside a hidden parent would still be listed.
    QStringList texts;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (!label->isHidden() && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Gives the first button with exactly this text that is not hidden, or null. It does not run the
// event loop itself, so for a step that has just changed, call shownTexts() or wait before it.
QAbstractButton *buttonNamed(const QWidget *view, const QString &text)
{
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->text() == text && !button->isHidden())
            return button;
    }
    return nullptr;
}

// The tests drive the store or the keyboard and then look at what the presenter shows. Nothing
// here opens a sheet by hand: the presenter does so in answer to the store's flow.
class ConnectFlowSheetTest : public ConnectionsWorldFixture
{
protected:
    ConnectFlowSheetTest()
    {
        // The store reads the world before any flow begins. A test that alters the world's
        // connections or rights afterwards has to refresh again, or the store goes on with the old
        // ones.
        refresh();
        window.resize(1000, 700);
        window.show();
    }

    // Asks the presenter each time, because the sheet is null whenever no step of its own is
    // showing.
    ConnectFlowSheet *sheet() const { return presenter.sheet(); }

    // Null when the sheet is closed and also when it shows another kind of step, so a non-null
    // result tells both that the sheet is open and which step it is on.
    template<class View>
    View *step() const
    {
        return sheet() ? qobject_cast<View *>(sheet()->stepView()) : nullptr;
    }

    // An ASSERT in a helper leaves just the helper, and works only in one that returns void. The
    // same holds for settle(): after a failure there, the test body still runs on.
    void press(int key)
    {
        ASSERT_NE(sheet(), nullptr);
        QTest::keyClick(sheet(), Qt::Key(key));
    }

    // Waits for the start the step's button began to reach its waiting step, or to give up.
    void settle()
    {
        // The start runs after the key press has returned. Without this wait the checks that
        // follow would count requests and read the step too early.
        ASSERT_TRUE(eventually([&] { return !store.starting() && !store.loading(); }));
    }

    // Declared before the presenter, which takes its address: the window is built first and
    // destroyed last.
    QWidget window;
    ConnectFlowPresenter presenter{account, store, &window};
};

TEST_F(ConnectFlowSheetTest, TheSheetIsOpenExactlyWhileTheStoreHasAStep)
{
    EXPECT_EQ(sheet(), nullptr);
    // The sheet is checked straight after the call, with no turn of the event loop between them,
    // so the presenter has to open it within beginConnect().
    store.beginConnect(v1::PROVIDER_GITHUB);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_NE(step<ExplainConnectStep>(), nullptr);

    // Closing it from outside a step ends the flow without cancelling anything.
    const quint64 attempt = store.flowAttempt();
    // reject() is called on the sheet itself, past the step's own buttons. The unchanged attempt
    // number is what shows that nothing was cancelled, while the flow and the sheet are both gone.
    sheet()->reject();
    EXPECT_EQ(store.flow(), std::nullopt);
    EXPECT_EQ(store.flowAttempt(), attempt);
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(ConnectFlowSheetTest, ContinueOpensTheProvidersPageAndTheSheetWaitsForIt)
{
    store.beginConnect(v1::PROVIDER_GITHUB);
    ExplainConnectStep *explain = step<ExplainConnectStep>();
    ASSERT_NE(explain, nullptr);
    const QStringList texts = shownTexts(explain);
    // The title is the first label in the tree, so front() checks its place as well as its words.
    EXPECT_EQ(texts.front(), QStringLiteral("Connect GitHub to Acme"));
    EXPECT_TRUE(texts.contains(QStringLiteral("GitHub opens in your browser.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("— Writes code, comments, approves or merges")));
    savePicture(sheet(), QStringLiteral("connect-flow-explain"));

    // Return goes to the sheet, not to a button, so this also checks that the sheet passes it on
    // to the step's main action.
    press(Qt::Key_Return);
    settle();

    ASSERT_EQ(server.requestsTo(StartConnection).size(), 1);
    EXPECT_EQ(server.requestsTo(StartConnection).front().provider(), v1::PROVIDER_GITHUB);
    // One request and one opened address: the page is opened once for each start.
    ASSERT_EQ(opened().size(), 1);
    WaitingStep *waiting = step<WaitingStep>();
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(shownTexts(waiting).contains(
        QStringLiteral("Finish the steps at GitHub in your browser. This sheet closes when GitHub returns you to Mirelo.")));
    savePicture(sheet(), QStringLiteral("connect-flow-waiting"));

    // The provider sends the browser back: the sheet shows how it ended.
    runTask(store.handleCallback(world.approve(opened().front())));
    // Fetched again because the sheet now shows another step; the pointer to the waiting step is
    // not used past this point.
    OutcomeStep *outcome = step<OutcomeStep>();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->shownTitle(), QStringLiteral("GitHub is connected to Acme"));
    savePicture(sheet(), QStringLiteral("connect-flow-outcome"));

    // Return is "Track Repositories…": the track sheet, which has a sheet of its own, takes over.
    press(Qt::Key_Return);
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::Track{}));
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(ConnectFlowSheetTest, EscapeCancelsAndAFailedStartStaysOnTheStepWithItsReason)
{
    store.beginConnect(v1::PROVIDER_GITLAB);
    ExplainConnectStep *explain = step<ExplainConnectStep>();
    ASSERT_NE(explain, nullptr);
    // GitLab names its scopes: they are set in the monospaced font.
    EXPECT_TRUE(shownTexts(explain).contains(QStringLiteral("read_api")));
    EXPECT_TRUE(explain->errorLine()->isHidden());

    // Set before the key press, so the start that Return begins is the one refused.
    server.fail(StartConnection, {QStringLiteral("failed_precondition"), QStringLiteral("GitLab is not configured."), {}, 400});
    press(Qt::Key_Return);
    settle();
    // Compares the pointers: the very same step view has to stay after a failure, not a new one of
    // the same kind.
    ASSERT_EQ(step<ExplainConnectStep>(), explain);
    EXPECT_FALSE(explain->errorLine()->isHidden());
    EXPECT_EQ(explain->errorLine()->text(), QStringLiteral("GitLab is not configured."));
    savePicture(sheet(), QStringLiteral("connect-flow-explain-failed"));

    // Escape still works after a failed start, and ends the flow and the sheet together.
    press(Qt::Key_Escape);
    EXPECT_EQ(store.flow(), std::nullopt);
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(ConnectFlowSheetTest, WhileAStartRunsReturnSendsNothingMore)
{
    store.beginConnect(v1::PROVIDER_GITHUB);
    ExplainConnectStep *explain = step<ExplainConnectStep>();
    ASSERT_NE(explain, nullptr);
    // Both start as false, so the expectations below also fail if the world does not run the
    // callback at all.
    bool disabledWhileStarting = false;
    bool spinnerWhileStarting = false;
    // Runs while the start request is being answered, the one moment when the busy state can be
    // seen. It captures the test's locals by reference, so settle() has to come before the test
    // ends.
    world.whileStarting = [&] {
        disabledWhileStarting = !explain->continueButton()->isEnabled();
        spinnerWhileStarting = explain->spinnerShown();
        // A second Return while the first start is on its way.
        QTest::keyClick(sheet(), Qt::Key_Return);
    };
    press(Qt::Key_Return);
    settle();
    EXPECT_TRUE(disabledWhileStarting);
    EXPECT_TRUE(spinnerWhileStarting);
    // Two key presses, one request: the press made inside the callback was swallowed.
    EXPECT_EQ(server.requestsTo(StartConnection).size(), 1);
}

TEST_F(ConnectFlowSheetTest, AddingAConnectionSendsItsTrimmedLabel)
{
    store.beginAddConnection(v1::PROVIDER_JIRA);
    AddWorkConnectionStep *add = step<AddWorkConnectionStep>();
    ASSERT_NE(add, nullptr);
    // A tracker's step is 440 wide; the knowledge source further down gets 480 from the same
    // class.
    EXPECT_EQ(add->stepWidth(), 440);
    const QStringList texts = shownTexts(add);
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Atlassian opens in your browser. Choose the Jira site to connect, then return to Mirelo.")));
    EXPECT_TRUE(buttonNamed(add, QStringLiteral("Continue at Atlassian")));
    // The field has the keys once the window manager made the sheet active.
    EXPECT_TRUE(eventually([&] { return add->labelField()->hasFocus(); }));

    // Two spaces in front and a tab behind: the request has to carry just "Mobile team", with the
    // space between the words kept.
    QTest::keyClicks(add->labelField(), QStringLiteral("  Mobile team\t"));
    savePicture(sheet(), QStringLiteral("connect-flow-add-work"));
    // Sent to the field and not to the sheet, because that is where the keys go while someone is
    // typing.
    QTest::keyClick(add->labelField(), Qt::Key_Return);
    settle();
    ASSERT_EQ(server.requestsTo(StartConnection).size(), 1);
    EXPECT_EQ(server.requestsTo(StartConnection).front().label(), "Mobile team");
    EXPECT_TRUE(server.requestsTo(StartConnection).front().add());
    EXPECT_NE(step<WaitingStep>(), nullptr);

    // A knowledge source explains itself in the same step, which is wider for it.
    store.beginAddConnection(v1::PROVIDER_NOTION);
    // The earlier flow was still waiting for Atlassian. Beginning another one replaces its step in
    // the sheet without first closing it.
    ASSERT_NE(step<AddWorkConnectionStep>(), nullptr);
    EXPECT_EQ(step<AddWorkConnectionStep>()->stepWidth(), 480);
    EXPECT_TRUE(shownTexts(step<AddWorkConnectionStep>()).contains(QStringLiteral("This connection is for Acme.")));
}

TEST_F(ConnectFlowSheetTest, ALabelRefusedByTheServerMarksTheField)
{
    server.fail(StartConnection, {QStringLiteral("invalid_argument"), QStringLiteral("This label is taken."), {}, 400});
    store.beginAddConnection(v1::PROVIDER_LINEAR);
    AddWorkConnectionStep *add = step<AddWorkConnectionStep>();
    ASSERT_NE(add, nullptr);
    // Submits straight away with nothing typed; the refusal comes from the server, not from a
    // check in the step.
    add->submit();
    settle();
    // The step has to be the same object, so that the field the user filled in is the one that
    // gets marked.
    ASSERT_EQ(step<AddWorkConnectionStep>(), add);
    // Here the field is marked as well as the error line filled, since the refusal is about the
    // label.
    EXPECT_TRUE(add->field()->invalid());
    EXPECT_EQ(add->errorLine()->text(), QStringLiteral("This label is taken."));
    savePicture(sheet(), QStringLiteral("connect-flow-add-work-failed"));
}

// Both helpers are static and work on plain strings, so no window, store or server is needed.
TEST(AddWorkLabelTest, LabelsAreCutAt32CharactersAndTrimmedOfHorizontalSpace)
{
    // One character to a reader but five UTF-16 units: two for the woman, one joiner, two for the
    // laptop. It tells a limit on visible characters from a limit on QString's size.
    const QString emoji = QStringLiteral("👩‍💻");
    struct Case {
        QString typed;
        QString limited;
    };
    // Exactly 32 stays whole and 40 is cut to 32. The 33 emoji are 165 units long and are cut to
    // 32 emoji, 160 units; a plain left(32) would keep six of them and break the seventh.
    const Case limits[] = {
        {QString(32, u'a'), QString(32, u'a')},
        {QString(40, u'a'), QString(32, u'a')},
        {emoji.repeated(33), emoji.repeated(32)},
    };
    for (const Case &c : limits)
        EXPECT_EQ(AddWorkConnectionStep::limitLabel(c.typed), c.limited) << c.typed.size();
    // A no-break space counts as horizontal space and is trimmed like a space or a tab.
    EXPECT_EQ(AddWorkConnectionStep::trimLabel(QStringLiteral(" \tAcme\u00a0")), QStringLiteral("Acme"));
    // A label of nothing but spaces ends up empty.
    EXPECT_EQ(AddWorkConnectionStep::trimLabel(QStringLiteral("   ")), QString());
    // Line breaks are not horizontal space, so they stay.
    EXPECT_EQ(AddWorkConnectionStep::trimLabel(QStringLiteral("\nAcme\n")), QStringLiteral("\nAcme\n"));
}

TEST_F(ConnectFlowSheetTest, TheWaitingStepOffersToStartAgainAfterTenMinutes)
{
    // Goes straight to the waiting step, past the step that explains, with an empty label and id.
    runTask(store.connectProvider(v1::PROVIDER_GITHUB, QString(), QString()));
    WaitingStep *waiting = step<WaitingStep>();
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->expired());
    // Until the step expires there is no default button, so Return has nothing to press.
    EXPECT_EQ(waiting->defaultButton(), nullptr);

    // Closed the tab: the page opens again at the same address.
    waiting->openAgainButton()->click();
    ASSERT_EQ(opened().size(), 2);
    EXPECT_EQ(opened().back(), opened().front());

    // The limit is 600,000 ms. At 599,900 the step still waits; 100 ms more lands exactly on the
    // limit, which already counts as expired.
    now = now.addMSecs(599'900);
    // Moving the test's clock does not wake the step, so tick() is called by hand to make it read
    // the time again.
    waiting->tick();
    EXPECT_FALSE(waiting->expired());
    now = now.addMSecs(100);
    waiting->tick();
    ASSERT_TRUE(waiting->expired());
    EXPECT_TRUE(shownTexts(waiting).contains(QStringLiteral("GitHub did not return to Mirelo")));
    // The longer text of the expired step makes the sheet grow to show every line.
    ASSERT_TRUE(eventually([&] { return sheet()->height() >= sheet()->layout()->totalHeightForWidth(sheet()->width()); }));
    savePicture(sheet(), QStringLiteral("connect-flow-waiting-expired"));

    // Try Again starts the same flow, and the step counts from the new start.
    press(Qt::Key_Return);
    settle();
    // The first start and the retry. Opening the page again in between sent no request.
    ASSERT_EQ(server.requestsTo(StartConnection).size(), 2);
    ASSERT_NE(step<WaitingStep>(), nullptr);
    // Looks the step up again instead of using the old pointer, as the retry sets a new waiting
    // step.
    EXPECT_FALSE(step<WaitingStep>()->expired());
}

TEST_F(ConnectFlowSheetTest, AWaitingStepFoundLateIsExpiredAtOnceAndARefusedRetryClosesTheSheet)
{
    // The flow is set directly with a start twenty minutes back, twice the limit, so the step is
    // already late when it is built.
    store.setFlow(FlowSteps::Waiting{v1::PROVIDER_GITLAB, now.addSecs(-20 * 60), false,
                                     QUrl(QStringLiteral("https://gitlab.example/oauth"))});
    WaitingStep *waiting = step<WaitingStep>();
    ASSERT_NE(waiting, nullptr);
    // No tick() is needed: the step works out its state when it is made.
    EXPECT_TRUE(waiting->expired());

    server.fail(StartConnection, {QStringLiteral("unavailable"), QStringLiteral("GitLab did not answer."), {}, 503});
    waiting->tryAgainButton()->click();
    settle();
    // A refusal here ends the flow, unlike on the explaining step, which stays open with its error
    // line. The reason therefore moves to the store's message, marked as an error.
    EXPECT_EQ(store.flow(), std::nullopt);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(store.message(), (ConnectionsStore::Message{QStringLiteral("GitLab did not answer."), true}));
}

TEST_F(ConnectFlowSheetTest, TheLinkPromptLinksOrRemembersTheRefusal)
{
    // Connected for the workspace but with no account of the user's own: the state in which
    // linking is worth offering.
    world.connections = {FakeConnectionsWorld::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"),
                                                          v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED)};
    refresh();
    store.promptLink(v1::PROVIDER_GITHUB);
    LinkPromptStep *prompt = step<LinkPromptStep>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(shownTexts(prompt).contains(QStringLiteral(
        "Acme is connected to GitHub. To see its private pull requests, link the GitHub account that you use for "
        "account-gh.")));
    savePicture(sheet(), QStringLiteral("connect-flow-link-prompt"));

    server.fail(StartLink, {QStringLiteral("failed_precondition"), QStringLiteral("Linking is paused."), {}, 400});
    press(Qt::Key_Return);
    settle();
    // As with a refused connect, the same step stays and shows the reason.
    ASSERT_EQ(step<LinkPromptStep>(), prompt);
    EXPECT_EQ(prompt->errorLine()->text(), QStringLiteral("Linking is paused."));

    press(Qt::Key_Escape);
    EXPECT_EQ(store.flow(), std::nullopt);
    // Escape is an answer here, not just a way out: the store notes the refusal for this provider.
    EXPECT_TRUE(store.linkDeclined().contains(v1::PROVIDER_GITHUB));
}

TEST(LinkPromptTextTest, TheSentenceNamesWhatTheLinkShows)
{
    struct Case {
        v1::Provider provider;
        const char *workspace;
        const char *account;
        const char *want;
    };
    // The fallbacks: an empty workspace becomes "This workspace", an empty account drops the words
    // "for ...", and a provider number the client does not know is called "Provider" and gets pull
    // requests. GitLab has merge requests and Linear has issues.
    const Case cases[] = {
        {v1::PROVIDER_GITLAB, "Acme", "acme",
         "Acme is connected to GitLab. To see its private merge requests, link the GitLab account that you use for acme."},
        {v1::PROVIDER_LINEAR, "", "",
         "This workspace is connected to Linear. To see its issues, link the Linear account that you use."},
        {v1::Provider(42), "Acme", "",
         "Acme is connected to Provider. To see its private pull requests, link the Provider account that you use."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinkPromptStep::sentence(c.provider, QString::fromUtf8(c.workspace), QString::fromUtf8(c.account)),
                  QString::fromUtf8(c.want));
}

TEST_F(ConnectFlowSheetTest, AMemberWhoMayNotConnectIsToldWhoCan)
{
    world.canManage = false;
    // The store learns of the lost right only by reading again; without this, beginConnect() would
    // still go by the old answer.
    refresh();
    store.beginConnect(v1::PROVIDER_BITBUCKET);
    NotConnectedStep *notice = step<NotConnectedStep>();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(shownTexts(notice).contains(
        QStringLiteral("Only an administrator or the owner of Acme can connect a provider.")));
    savePicture(sheet(), QStringLiteral("connect-flow-not-connected"));
    // Return closes the notice; there is nothing to start for this member.
    press(Qt::Key_Return);
    EXPECT_EQ(store.flow(), std::nullopt);
}

TEST_F(ConnectFlowSheetTest, AnOutcomeThatFailedOffersToTryAgain)
{
    // The outcome is put into the store by hand, so no start or callback has to run first.
    FlowOutcome outcome;
    outcome.provider = v1::PROVIDER_GITHUB;
    // The kind decides both the title, "was not linked", and which call Try Again makes.
    outcome.kind = QStringLiteral("link");
    outcome.status = QStringLiteral("cancelled");
    store.setFlow(FlowSteps::Outcome{outcome});
    OutcomeStep *shown = step<OutcomeStep>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shownTitle(), QStringLiteral("GitHub was not linked"));
    ASSERT_NE(shown->actionButton(), nullptr);
    EXPECT_EQ(shown->actionButton()->text(), QStringLiteral("Try Again"));
    savePicture(sheet(), QStringLiteral("connect-flow-outcome-cancelled"));

    press(Qt::Key_Return);
    settle();
    // StartLink and not StartConnection: the retry repeats the kind of flow that failed.
    ASSERT_EQ(server.requestsTo(StartLink).size(), 1);
    EXPECT_NE(step<WaitingStep>(), nullptr);
}

} // namespace
