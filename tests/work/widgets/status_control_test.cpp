// The status control: the colours and labels of status kinds, the rows of its list, a move with its
// failure box, and linking the tracker account again after "permission_denied".
#include "connections/ConnectionsFixture.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "ui/BoundedText.h"
#include "ui/Theming.h"
#include "work/widgets/TicketStatus.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QTest>

namespace v1 = mirelo::v1;

namespace {

using Options = std::expected<std::vector<StatusOption>, StatusError>;
using Moved = std::expected<void, StatusError>;

// Answers that the test hands over when it chooses, so the control's waiting states can be seen.
struct Pending
{
    // Holds each listing back until answerList releases it. Tests rely on it staying open
    // afterwards: a later listing passes without a second release.
    Latch listed;
    // The same for moves. After one release, further moves in a test finish without another
    // answerMove.
    Latch made;
    // Default-constructed, this is a successful answer with no options, which is what the test of
    // an empty workflow uses as it stands.
    Options options;
    // A default value here means that the move succeeded; tests assign std::unexpected to make it
    // fail.
    Moved moved;
    // Filled when a move starts, not when it ends, so a move that still waits is already counted.
    std::vector<StatusOption> moves;
    int listings = 0;
};

// isHidden asks whether the label itself is hidden, not whether it can be seen on the screen, so
// labels in a parent that is not shown yet still count.
QStringList labelsOf(const QWidget *widget, const char *name)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>(QString::fromLatin1(name)))
        if (!label->isHidden())
            texts.append(label->text());
    return texts;
}

// The test and the control's two coroutines share one Pending. The coroutines read the answers
// only after their latch opens, so a test may set options and moved at any point before it
// releases the latch, and can look at the control in between.
class StatusControlTest : public ConnectionsFixture
{
protected:
    // Coroutines of their own, with the answers by value: a coroutine lambda's captures would go
    // with the control that holds the lambda.
    static QCoro::Task<Options> listing(std::shared_ptr<Pending> pending)
    {
        // Counted before the first suspension, so that an opening counts even if its answer never
        // comes.
        ++pending->listings;
        co_await pending->listed.wait();
        // Read after the wait and returned as a copy, so pending can be given another answer for
        // the next listing.
        co_return pending->options;
    }
    static QCoro::Task<Moved> moving(std::shared_ptr<Pending> pending, StatusOption option)
    {
        // Recorded before the wait, for the same reason as the count of listings.
        pending->moves.push_back(option);
        co_await pending->made.wait();
        co_return pending->moved;
    }

    // Makes a shown control for ticket ABC-1 on connection "jira-1", at status "To Do" of kind
    // "new"; the expectations about the current row, the pill and the link request go back to
    // these values.
    std::unique_ptr<StatusControl> control(v1::Provider provider = v1::PROVIDER_JIRA)
    {
        auto made = std::make_unique<StatusControl>(
            store, QStringLiteral("ABC-1"), provider, QStringLiteral("jira-1"),
            [pending = pending] { return listing(pending); },
            [pending = pending](StatusOption option) { return moving(pending, std::move(option)); });
        made->setStatus(QStringLiteral("To Do"), QStringLiteral("new"), QStringLiteral("Updated Mar 2, 2026, 9:00 AM"));
        made->show();
        return made;
    }

    // Opens the latch and runs the events waiting at that moment. The result may need more turns
    // to reach the control, so callers still wait for loaded() or loadError().
    void answerList()
    {
        pending->listed.release();
        QCoreApplication::processEvents();
    }
    // The counterpart for moves; callers wait for the end of moving() or for failure().
    void answerMove()
    {
        pending->made.release();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
};

} // namespace

TEST(TicketStatusKinds, EachKindHasItsChipStyleAndLabelAndOnlyExactWordsCount)
{
    // The styles are taken from the current theme, so the cases compare a kind with its role in
    // the theme and not with fixed colours.
    const ChromeColors<QColor> &chrome = currentChrome();
    struct Case
    {
        const char *kind;
        ChipStyle style;
        const char *label;
    };
    // Two spellings can share a look, such as "done" and "completed". The match is exact: "Done"
    // with a capital is not "done" and falls back to "To do", as the empty kind does. "backlog"
    // has the fallback's colour but keeps its own label.
    const Case cases[] = {
        {"indeterminate", chrome.chips.business, "In progress"},
        {"started", chrome.chips.business, "In progress"},
        {"done", chrome.chips.ok, "Done"},
        {"completed", chrome.chips.ok, "Done"},
        {"canceled", chrome.chips.failed, "Canceled"},
        {"duplicate", chrome.chips.failed, "Canceled"},
        {"triage", chrome.chips.uncertain, "Triage"},
        {"backlog", chrome.chips.mechanical, "Backlog"},
        {"new", chrome.chips.mechanical, "To do"},
        {"Done", chrome.chips.mechanical, "To do"},
        {"", chrome.chips.mechanical, "To do"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TicketStatus::categoryColor(chrome, QString::fromLatin1(c.kind)), c.style) << c.kind;
        EXPECT_EQ(TicketStatus::categoryLabel(QString::fromLatin1(c.kind)), QString::fromLatin1(c.label)) << c.kind;
    }
}

// The rows come from the answer plus the name and kind that the control already shows; the current
// row is added only when nothing in the answer is marked as current.
TEST(TicketStatusKinds, TheListShowsTheCurrentStatusFirstUnlessTheAnswerMarksOne)
{
    const StatusOption progress{QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false};
    const StatusOption done{QStringLiteral("31"), QStringLiteral("Done"), QStringLiteral("done"), false};
    // The row built from the control's own status has an empty id, because no transition of the
    // tracker stands behind it.
    const StatusOption current{QString(), QStringLiteral("To Do"), QStringLiteral("new"), true};
    StatusOption marked = done;
    marked.isCurrent = true;
    struct Case
    {
        const char *name;
        std::vector<StatusOption> answer;
        std::vector<StatusOption> rows;
    };
    // In the last case "Done" is marked, so it stays in second place and no "To Do" row is added,
    // although "To Do" is the name passed in. The mark in the answer outweighs what the control
    // believed.
    const Case cases[] = {
        {"empty", {}, {current}},
        {"none current", {progress, done}, {current, progress, done}},
        {"one current", {progress, marked}, {progress, marked}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TicketStatus::shownRows(c.answer, QStringLiteral("To Do"), QStringLiteral("new")), c.rows) << c.name;
}

TEST_F(StatusControlTest, AnEmptyAnswerListsOnlyTheCurrentStatusAndSaysTheWorkflowAllowsNoOther)
{
    // pending is left at its defaults, so the listing succeeds with an empty list.
    const auto shown = control();
    EXPECT_FALSE(shown->findChild<QLabel *>(QStringLiteral("statusDetail"))->isHidden());
    QTest::mouseClick(shown->pill(), Qt::LeftButton);
    ASSERT_TRUE(shown->isOpen());
    // The listing is still held by its latch here, so the list must open at once with its loading
    // row and its footer, before any answer.
    EXPECT_FALSE(shown->list()->findChildren<QWidget *>(QStringLiteral("statusLoading")).isEmpty());
    EXPECT_EQ(labelsOf(shown->list(), "statusFooter"), QStringList{QStringLiteral("Jira changes the status with your account.")});
    answerList();
    ASSERT_TRUE(eventually([&] { return shown->loaded().has_value(); }));
    const QList<QAbstractButton *> rows = shown->list()->findChildren<QAbstractButton *>(QStringLiteral("statusRow"));
    // The one row is the current status, added by the control itself. It is disabled because there
    // is nothing to move to.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first()->accessibleName(), QStringLiteral("To Do"));
    EXPECT_FALSE(rows.first()->isEnabled());
    EXPECT_EQ(labelsOf(shown->list(), "statusNone"), QStringList{QStringLiteral("The workflow allows no other status now.")});
    savePicture(shown->list(), QStringLiteral("status-list-empty"));

    // Each opening lists afresh.
    shown->close();
    QTest::mouseClick(shown->pill(), Qt::LeftButton);
    // Checked straight after the click without running events, so the listing has to start within
    // the click itself.
    EXPECT_EQ(pending->listings, 2);
}

TEST_F(StatusControlTest, AFailedListingShowsItsSentenceInPlaceOfTheRows)
{
    // Set before the control opens, and read only once answerList lets the listing go on.
    pending->options = std::unexpected(StatusError{QStringLiteral("Mirelo cannot reach its server."), QStringLiteral("unavailable")});
    const auto shown = control();
    shown->open();
    answerList();
    ASSERT_TRUE(eventually([&] { return shown->loadError().has_value(); }));
    EXPECT_EQ(labelsOf(shown->list(), "statusLoadError"), QStringList{QStringLiteral("Mirelo cannot reach its server.")});
    // Not even the row of the current status stays beside the error.
    EXPECT_TRUE(shown->list()->findChildren<QAbstractButton *>(QStringLiteral("statusRow")).isEmpty());
}

// The tracker's own words may be of any size: a failed listing and a failed move show their first lines.
TEST_F(StatusControlTest, AHugeFailureShowsItsFirstLines)
{
    // The line is 50 characters long with its newline. Repeated 50,000 times it makes 2,500,000
    // bytes, the "2.5 MB in 50,000 lines" expected at the end.
    const QString line = QStringLiteral("Jira: a workflow validator refused the transition\n");
    const QString said = line.repeated(50000);
    // Twenty lines are shown, and the newline after the last of them is cut off: 20 * 50 - 1 = 999
    // characters.
    const QString firstLines = line.repeated(20).chopped(1);
    pending->options = std::unexpected(StatusError{said, QStringLiteral("unavailable")});
    const auto listed = control();
    listed->open();
    answerList();
    ASSERT_TRUE(eventually([&] { return listed->loadError().has_value(); }));
    const auto *listError = listed->list()->findChild<BoundedText *>(QStringLiteral("statusLoadError"));
    ASSERT_TRUE(listError);
    EXPECT_EQ(listError->label()->text(), firstLines);

    // Must be set before the second control opens: the listing latch is already open from the
    // first half, so this listing does not wait for the test.
    pending->options = std::vector<StatusOption>{{QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false}};
    pending->moved = std::unexpected(StatusError{said, QStringLiteral("failed_precondition")});
    const auto moved = control();
    moved->open();
    answerList();
    ASSERT_TRUE(eventually([&] { return moved->loaded().has_value(); }));
    // Row 0 is the current status, added in front because the answer marks none; row 1 is the
    // answer's "In Progress".
    moved->list()->findChildren<QAbstractButton *>(QStringLiteral("statusRow")).at(1)->click();
    answerMove();
    ASSERT_TRUE(eventually([&] { return moved->failure().has_value(); }));
    const auto *detail = moved->findChild<BoundedText *>(QStringLiteral("statusFailureDetail"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->label()->text(), firstLines);
    // The newline that ends the text does not start another line, so the count is 50,000 and not
    // 50,001.
    EXPECT_EQ(detail->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.5 MB in 50,000 lines"));
}

TEST_F(StatusControlTest, AMoveShowsItsTargetThenAFailureWithRelinkOnlyForPermissionDenied)
{
    pending->options = std::vector<StatusOption>{{QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false}};
    pending->moved = std::unexpected(StatusError{QStringLiteral("Your Jira account may not move this ticket."),
                                                 QStringLiteral("permission_denied")});
    const auto shown = control();
    shown->open();
    answerList();
    ASSERT_TRUE(eventually([&] { return shown->loaded().has_value(); }));
    const QList<QAbstractButton *> rows = shown->list()->findChildren<QAbstractButton *>(QStringLiteral("statusRow"));
    ASSERT_EQ(rows.size(), 2);
    ASSERT_TRUE(rows.at(1)->isEnabled());

    // The click chooses "In Progress", and the move then waits on its latch. Everything up to
    // answerMove is checked in that waiting state.
    rows.at(1)->click();
    EXPECT_FALSE(shown->isOpen());
    ASSERT_TRUE(shown->moving());
    // The pill already shows the target while its accessible name still gives the status the
    // ticket really has. It is disabled, so no second move can start from it.
    EXPECT_EQ(shown->pill()->text(), QStringLiteral("In Progress"));
    EXPECT_FALSE(shown->pill()->isEnabled());
    EXPECT_EQ(shown->pill()->accessibleName(), QStringLiteral("Status: To Do. Change the status"));
    // The line with the time of the last update makes room for the line about the move.
    EXPECT_TRUE(shown->findChild<QLabel *>(QStringLiteral("statusDetail"))->isHidden());
    EXPECT_EQ(labelsOf(shown.get(), "statusMoving"), QStringList{QStringLiteral("Moving ABC-1 to In Progress\u2026")});
    savePicture(shown.get(), QStringLiteral("status-moving"));

    answerMove();
    ASSERT_TRUE(eventually([&] { return shown->failure().has_value(); }));
    // A failed move leaves no trace of its target on the pill: it goes back to the status set in
    // control().
    EXPECT_EQ(shown->pill()->text(), QStringLiteral("To Do"));
    EXPECT_EQ(labelsOf(shown.get(), "statusFailureTitle"), QStringList{QStringLiteral("Mirelo could not move ABC-1 to In Progress.")});
    EXPECT_EQ(labelsOf(shown.get(), "statusFailureDetail"), QStringList{QStringLiteral("Your Jira account may not move this ticket.")});
    auto *relink = shown->findChild<QAbstractButton *>(QStringLiteral("statusRelink"));
    ASSERT_NE(relink, nullptr);
    EXPECT_EQ(relink->text(), QStringLiteral("Link Jira Again\u2026"));
    savePicture(shown.get(), QStringLiteral("status-failed"));

    // Linking again starts the link flow of this connection, and does not repeat the move.
    relink->click();
    ASSERT_TRUE(eventually([&] { return callsTo(Rpc::ConnectionService::StartLink) == 1; }));
    // "jira-1" is the connection id given to the control, so the link flow starts for the account
    // that was refused and not for a new one.
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::StartLink).first().connection_id(), "jira-1");
    EXPECT_EQ(pending->moves.size(), 1u);
    // Starting the link flow does not clear the failure; the box stays until it is dismissed or
    // another status is chosen.
    EXPECT_TRUE(shown->failure());

    // A new choice takes the box away before its move starts.
    pending->moved = Moved();
    shown->choose({QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false});
    // Checked before any event runs, so choose itself must clear the failure.
    EXPECT_FALSE(shown->failure());
    // The box is deleted later and not at once. Sending the deferred deletions here makes it go,
    // so that findChild cannot still find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown->findChild<QWidget *>(QStringLiteral("statusFailure")), nullptr);
    ASSERT_TRUE(eventually([&] { return !shown->moving(); }));
    EXPECT_FALSE(shown->failure());
}

TEST_F(StatusControlTest, OtherFailuresOfferOnlyDismissAndAnUnknownProviderIsNamedProvider)
{
    pending->moved = std::unexpected(StatusError{QStringLiteral("The ticket cannot make that move."), QStringLiteral("failed_precondition")});
    // Released in advance: the moves of this test need no waiting state.
    pending->made.release();
    // 42 stands for a provider this build has no name for. The control must still make sentences,
    // with the word "Provider" in place of the name.
    const auto shown = control(static_cast<v1::Provider>(42));
    shown->choose({QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false});
    ASSERT_TRUE(eventually([&] { return shown->failure().has_value(); }));
    // "failed_precondition" is no matter of the account, so linking again would not help and is
    // not offered.
    EXPECT_EQ(shown->findChild<QAbstractButton *>(QStringLiteral("statusRelink")), nullptr);
    auto *dismiss = shown->findChild<QAbstractButton *>(QStringLiteral("statusDismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_FALSE(shown->failure());

    // The same control fails a second time with the other code, which shows that the offer to link
    // again depends on each failure and does not stick from the one before.
    pending->moved = std::unexpected(StatusError{QStringLiteral("No."), QStringLiteral("permission_denied")});
    shown->choose({QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false});
    ASSERT_TRUE(eventually([&] { return shown->failure().has_value(); }));
    EXPECT_EQ(shown->findChild<QAbstractButton *>(QStringLiteral("statusRelink"))->text(),
              QStringLiteral("Link Provider Again\u2026"));
    shown->open();
    EXPECT_EQ(labelsOf(shown->list(), "statusFooter"),
              QStringList{QStringLiteral("Provider changes the status with your account.")});
    // Lets the listing that open() started run on before the control goes away at the end of the
    // test.
    answerList();
}

TEST_F(StatusControlTest, ArrowKeysGoFromStatusToStatusAndReturnChooses)
{
    // With the current status in front, the list has three rows, of which the keys can reach the
    // last two.
    pending->options = std::vector<StatusOption>{
        {QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false},
        {QStringLiteral("31"), QStringLiteral("Done"), QStringLiteral("done"), false}};
    const auto shown = control();
    shown->open();
    answerList();
    ASSERT_TRUE(eventually([&] { return shown->loaded().has_value(); }));
    QWidget *list = shown->list();
    // focusWidget gives the child of the list that last took the focus, also when the window is
    // not the active one, so the test does not depend on the window system giving it the focus.
    const auto focused = [&] { return list->focusWidget() ? list->focusWidget()->accessibleName() : QString(); };

    // The current status cannot be chosen, so the keys pass over it, and wrap at the ends.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(focused(), QStringLiteral("In Progress"));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(focused(), QStringLiteral("Done"));
    // From the last row the key wraps past "To Do" to "In Progress"; the Up key below makes the
    // same jump backwards.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(focused(), QStringLiteral("In Progress"));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(focused(), QStringLiteral("Done"));

    // Sent to the focused row itself, so that Return chooses what the arrows reached.
    QTest::keyClick(list->focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(shown->isOpen());
    ASSERT_EQ(pending->moves.size(), 1u);
    EXPECT_EQ(pending->moves.front().name, QStringLiteral("Done"));
    // The move is still waiting on its latch; this lets it end before the control is destroyed.
    answerMove();
}
