// The ticket preview: it reads its ticket, empties at once for another one, keeps a ticket on
// screen when a reload fails, follows a status move and keeps only existing pins up to date.
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "tickets/views/TicketViewsFixture.h"
#include "ui/PageStates.h"
#include "work/widgets/RenderedHtml.h"
#include "work/widgets/TicketDetailsPanel.h"
#include "work/views/TicketPreview.h"
#include "work/WorkPins.h"

#include <QAbstractButton>
#include <QSignalSpy>

namespace v1 = mirelo::v1;

namespace {

// Holds a preview over a fake tracker with two tickets, so that a test can switch from one to the
// other. The preview stays hidden until open shows it.
class TicketPreviewTest : public TicketViewsFixture
{
protected:
    TicketPreviewTest()
    {
        // The cache of rendered HTML outlives a single preview. It is emptied before and after
        // each test, so that no test meets what another one rendered.
        RenderedHtml::clearCache();
        v1::TicketDetails second = details();
        second.mutable_ticket()->set_key("ABC-2");
        second.mutable_ticket()->set_summary("Export invoices as CSV");
        world.details[QStringLiteral("ABC-2")] = second;
        preview.resize(460, 800);
    }
    ~TicketPreviewTest() override { RenderedHtml::clearCache(); }

    // Sets the ticket before showing the preview, so the first thing on screen is already the
    // loading state of that ticket.
    void open(const QString &shown)
    {
        preview.setTicket(shown, QString::fromLatin1(jiraID));
        preview.show();
    }

    // Gives false while no ticket is loaded, which makes it usable as a condition to wait on
    // during a read.
    bool shows(const char *summary)
    {
        return preview.details() && preview.details()->ticket().summary() == summary;
    }

    WorkPinsStore pins{account, defaults};
    TicketPreview preview{account, work, pins, store};
};

} // namespace

TEST_F(TicketPreviewTest, AnotherTicketEmptiesThePreviewAtOnceThenShowsTheNewOne)
{
    open(QStringLiteral("ABC-1"));
    EXPECT_NE(preview.panel()->findChild<LoadingPlaceholder *>(), nullptr);
    ASSERT_TRUE(eventually([&] { return shows("Card payments fail in Brazil"); }));
    savePicture(&preview, QStringLiteral("ticket-preview"));

    // The next two checks run without a turn of the event loop, so the old ticket must be gone
    // when setTicket returns, not when the new answer comes.
    preview.setTicket(QStringLiteral("ABC-2"), QString::fromLatin1(jiraID));
    EXPECT_FALSE(preview.details());
    EXPECT_NE(preview.panel()->findChild<LoadingPlaceholder *>(), nullptr);
    ASSERT_TRUE(eventually([&] { return shows("Export invoices as CSV"); }));

    auto *openButton = preview.findChild<QAbstractButton *>(QStringLiteral("openTicket"));
    auto *closeButton = preview.findChild<QAbstractButton *>(QStringLiteral("closePreview"));
    EXPECT_EQ(openButton->toolTip(), QStringLiteral("Open ABC-2 with its repositories and its session (Return)"));
    EXPECT_EQ(closeButton->toolTip(), QStringLiteral("Close the preview (Escape)"));
    QSignalSpy opened(&preview, &TicketPreview::openRequested);
    QSignalSpy closed(&preview, &TicketPreview::closeRequested);
    openButton->click();
    closeButton->click();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(closed.size(), 1);
}

// The error and the last loaded ticket exist side by side after a failed reload. The banner's own
// button then starts the read that clears the error.
TEST_F(TicketPreviewTest, AFailedReloadKeepsTheTicketUnderTheStaleBannerAndASuccessClearsIt)
{
    open(QStringLiteral("ABC-1"));
    ASSERT_TRUE(eventually([&] { return shows("Card payments fail in Brazil"); }));
    // A copy is taken because the next line removes the ticket from the fake tracker, which makes
    // the reload fail with "No such ticket."
    const v1::TicketDetails kept = details();
    world.details.remove(QString::fromLatin1(key));
    preview.reload();
    ASSERT_TRUE(eventually([&] { return preview.error().has_value(); }));
    EXPECT_EQ(*preview.error(), QStringLiteral("No such ticket."));
    EXPECT_TRUE(shows("Card payments fail in Brazil"));
    EXPECT_NE(preview.panel()->findChild<ErrorBanner *>(QStringLiteral("ticketStale")), nullptr);

    world.details[QString::fromLatin1(key)] = kept;
    preview.panel()->findChild<ErrorBanner *>(QStringLiteral("ticketStale"))->actionButton()->click();
    ASSERT_TRUE(eventually([&] { return !preview.error().has_value(); }));
    EXPECT_EQ(preview.panel()->findChild<ErrorBanner *>(QStringLiteral("ticketStale")), nullptr);
}

// One status move must reach three places: the preview, the stored pin and the ticket list. The
// list has to be loaded and the pin made beforehand, so that each of them holds the old status.
TEST_F(TicketPreviewTest, AMoveUpdatesTheTicketItsPinAndTheListThenReadsAgain)
{
    world.boards = {FakeTrackerWorld::board(7)};
    world.tickets = {FakeTrackerWorld::ticket(QString::fromLatin1(key))};
    storeSettings(onBoard(7));
    work.setConnectionID(QString::fromLatin1(jiraID));
    load();
    ASSERT_TRUE(eventually([&] { return work.tickets().size() == 1; }));
    pins.toggle(WorkPin::fromTicket(details().ticket(), QString::fromLatin1(jiraID)));
    open(QStringLiteral("ABC-1"));
    ASSERT_TRUE(eventually([&] { return shows("Card payments fail in Brazil"); }));
    // Opening the preview has already read the ticket, so later reads are counted from here.
    const qsizetype before = reads();

    // Moved through the store, as the status control or an agent's tool moves it.
    ASSERT_TRUE(runTask(work.transition(QString::fromLatin1(key), QStringLiteral("21"), QString::fromLatin1(jiraID))));
    // These three checks follow the finished move without waiting, so the new status comes from
    // the move itself. The extra read of the ticket comes afterwards and is waited for.
    EXPECT_EQ(preview.details()->ticket().status(), "In Progress");
    EXPECT_EQ(pins.pins().first().status, QStringLiteral("In Progress"));
    EXPECT_EQ(work.tickets().front().status(), "In Progress");
    ASSERT_TRUE(eventually([&] { return reads() == before + 1; }));

    // Without a ticket only the read happens.
    preview.moved(std::nullopt);
    // With no ticket passed, the pin keeps the status it got from the move, and the read count
    // goes to before + 2.
    EXPECT_EQ(pins.pins().first().status, QStringLiteral("In Progress"));
    ASSERT_TRUE(eventually([&] { return reads() == before + 2; }));
}

// A finished read is the moment at which an existing pin would be brought up to date. With an
// empty store it must not add one.
TEST_F(TicketPreviewTest, AReadNeverPinsATicketThatIsNotPinned)
{
    open(QStringLiteral("ABC-1"));
    ASSERT_TRUE(eventually([&] { return shows("Card payments fail in Brazil"); }));
    EXPECT_TRUE(pins.pins().isEmpty());
}

TEST_F(TicketPreviewTest, AnAnswerForAnotherAccountIsDropped)
{
    v1::TicketDetails answer = details();
    // The workspace changes while the request is being answered, so a valid ticket arrives for an
    // account that is no longer the current one.
    server.handle(Rpc::TicketService::GetTicket, [this, answer](const v1::GetTicketRequest &) {
        switchToWorkspace("ws-2");
        v1::GetTicketResponse response;
        *response.mutable_ticket() = answer;
        return std::expected<v1::GetTicketResponse, ConnectErrorReply>(response);
    });
    preview.setTicket(QString::fromLatin1(key), QString::fromLatin1(jiraID));
    // The load runs to its end here, so the checks below see its final result.
    runTask(preview.load(true));
    // One read did take place, so the empty preview comes from dropping the answer. The drop is
    // silent: it sets no error either.
    EXPECT_EQ(reads(), 1);
    EXPECT_FALSE(preview.details());
    EXPECT_FALSE(preview.error());
}
