// The details panel: its three states, the fields and sections of a ticket, the link to the
// tracker, the status list read against the fake server, moves and the comment thread.
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "tickets/views/TicketViewsFixture.h"
#include "ui/BoundedText.h"
#include "ui/ColorMath.h"
#include "ui/ColorTheme.h"
#include "ui/ThemeChoice.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"
#include "work/widgets/RenderedHtml.h"
#include "work/widgets/TicketComments.h"
#include "work/widgets/TicketDetailsPanel.h"

#include <QAbstractButton>
#include <QImage>
#include <QScopeGuard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace v1 = mirelo::v1;

namespace {

// Widgets replaced by a rebuild go at the next turn of the event loop.
void settle()
{
    // Deletions first, by their type: until they are delivered, findChild can still return a
    // widget of the previous build. The second call then lays out and paints the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Takes hidden labels too, and keeps empty texts: a label without text gives a list with one empty
// string, while a missing label gives an empty list. The test of the bare ticket relies on that
// difference.
QStringList textsOf(const QWidget *widget, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>(name))
        texts.append(label->text());
    return texts;
}

// Descriptions go through the static cache of conversions, so it is emptied around each test;
// otherwise a text converted by one test would be there at once in the next and hide the wait for
// it.
class TicketDetailsTest : public TicketViewsFixture
{
protected:
    TicketDetailsTest() { RenderedHtml::clearCache(); }
    ~TicketDetailsTest() override { RenderedHtml::clearCache(); }

    // The two optionals choose the state: neither means loading, an error alone means a failed
    // first load, and details with an error mean details that may be out of date. The reference is
    // valid until the next call, which replaces the panel, or the end of the test.
    TicketDetailsPanel &panel(std::optional<v1::TicketDetails> shown, std::optional<QString> error = std::nullopt)
    {
        shownPanel = std::make_unique<TicketDetailsPanel>(work, store, QString::fromLatin1(jiraID));
        shownPanel->resize(420, 900);
        shownPanel->setTicket(QString::fromLatin1(key), std::move(shown), std::move(error));
        shownPanel->show();
        QCoreApplication::processEvents();
        return *shownPanel;
    }

    // Declared in the derived class, so the panel is destroyed before the inherited store and work
    // that it was built with.
    std::unique_ptr<TicketDetailsPanel> shownPanel;
};

} // namespace

TEST_F(TicketDetailsTest, ThePanelShowsLoadingThenTheFirstFailureOrTheDetailsWithAStaleBannerAboveThem)
{
    TicketDetailsPanel &shown = panel(std::nullopt);
    EXPECT_NE(shown.findChild<LoadingPlaceholder *>(), nullptr);

    QSignalSpy reloads(&shown, &TicketDetailsPanel::reloadRequested);
    // An error without details: the placeholder must give way to the banner, and settle has to
    // remove it before its absence can be checked.
    shown.setTicket(QString::fromLatin1(key), std::nullopt, QStringLiteral("No such ticket."));
    settle();
    EXPECT_EQ(shown.findChild<LoadingPlaceholder *>(), nullptr);
    auto *banner = shown.findChild<ErrorBanner *>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->accessibleName(), QStringLiteral("Mirelo could not load ABC-1, No such ticket."));
    // The panel does not load by itself; its button only asks the host through reloadRequested.
    banner->actionButton()->click();
    EXPECT_EQ(reloads.size(), 1);

    // Now details and an error arrive together. The details have to be shown all the same, with
    // the warning above them.
    shown.setTicket(QString::fromLatin1(key), details(), QStringLiteral("Mirelo cannot reach its server."));
    settle();
    auto *stale = shown.findChild<ErrorBanner *>(QStringLiteral("ticketStale"));
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->accessibleName(), QStringLiteral("Mirelo could not load ABC-1 again, What follows can be out of "
                                                      "date. Mirelo cannot reach its server."));
    EXPECT_EQ(textsOf(&shown, QStringLiteral("ticketSummary")), QStringList{QStringLiteral("Card payments fail in Brazil")});
    // The two widgets need not share a parent, so both positions are mapped to the panel before
    // they are compared.
    EXPECT_LT(stale->mapTo(&shown, QPoint()).y(), shown.findChild<QLabel *>(QStringLiteral("ticketSummary"))->mapTo(&shown, QPoint()).y());
}

TEST_F(TicketDetailsTest, TheDetailsShowEveryFieldAndSectionOfTheTicket)
{
    TicketDetailsPanel &shown = panel(details());
    // The panel stands before its description is converted, so the text is waited for; the fields
    // checked after it need no wait of their own.
    ASSERT_TRUE(eventually([&] {
        auto *description = shown.findChild<RenderedHtmlView *>(QStringLiteral("ticketDescription"));
        return description && !description->shown().runs.empty();
    }));
    EXPECT_EQ(textsOf(&shown, QStringLiteral("ticketKey")), QStringList{QStringLiteral("ABC-1")});
    EXPECT_EQ(textsOf(&shown, QStringLiteral("ticketType")), QStringList{QStringLiteral("\u00B7 Bug")});
    EXPECT_NE(shown.findChild<QAbstractButton *>(QStringLiteral("openInJira")), nullptr);
    EXPECT_EQ(shown.findChild<RenderedHtmlView *>(QStringLiteral("ticketDescription"))->shown().plainText(),
              QStringLiteral("Payments with Elo cards fail."));
    // The counts here and below are those of the ticket that details() provides, so a change to
    // that ticket changes them too.
    EXPECT_EQ(shown.findChildren<QWidget *>(QStringLiteral("labelChip")).size(), 2);
    EXPECT_EQ(shown.findChildren<QWidget *>(QStringLiteral("linkedTicket")).size(), 1);
    EXPECT_EQ(textsOf(&shown, QStringLiteral("attachmentSize")), QStringList{QStringLiteral("25 KB")});
    EXPECT_NE(shown.findChild<QWidget *>(QStringLiteral("fieldReporter")), nullptr);
    EXPECT_NE(shown.findChild<QWidget *>(QStringLiteral("fieldParent")), nullptr);
    EXPECT_NE(shown.findChild<QWidget *>(QStringLiteral("fieldCreated")), nullptr);
    ASSERT_NE(shown.statusControl(), nullptr);
    EXPECT_EQ(shown.statusControl()->pill()->text(), QStringLiteral("To Do"));
    // Only the beginning is compared, because the rest is a formatted time.
    EXPECT_TRUE(shown.statusControl()->findChild<QLabel *>(QStringLiteral("statusDetail"))->text().startsWith(u"Updated "));
    savePicture(&shown, QStringLiteral("ticket-details"));
}

// A narrow panel wraps the description onto more lines than its first guess; the view gets the height
// of its lines also when the panel builds it again from the text it converted before.
TEST_F(TicketDetailsTest, TheDescriptionShowsWholeInANarrowPanelAndAfterTheDetailsComeAgain)
{
    // A copy: details() gives access to the fixture's own ticket, which another test edits in
    // place, and the changes here are meant for the panel alone.
    v1::TicketDetails described = details();
    described.set_description_html("<p>Finance asks for a <b>CSV export</b> of invoices, one line per invoice, with the "
                               "columns <i>number, customer, issued, due, total, currency, status</i>.</p>"
                               "<ul><li>Dates in ISO 8601.</li><li>Totals with two decimals and a dot.</li>"
                               "<li>At most 10,000 invoices per file.</li></ul>"
                               "<p>The button goes next to <b>Print</b> on the invoice list.</p>");
    // Built at 420 pixels and then narrowed to 290, so the height of the description has to follow
    // a change of width after the first layout.
    TicketDetailsPanel &shown = panel(described);
    shown.resize(290, 900);
    const auto whole = [&shown] {
        auto *view = shown.findChild<RenderedHtmlView *>(QStringLiteral("ticketDescription"));
        // Compares the height the view got with the height its text needs at its actual width. An
        // empty view would satisfy that too easily, hence the check for runs before it.
        return view && view->isVisible() && !view->shown().runs.empty() && view->height() >= view->heightForWidth(view->width());
    };
    ASSERT_TRUE(eventually(whole));

    // The same HTML again, now with its conversion in the cache: the new view has its text from
    // the start, so no later change of text comes to correct its height.
    shown.setTicket(QString::fromLatin1(key), described, std::nullopt);
    settle();
    EXPECT_TRUE(eventually(whole));
}

// A tracker's summary may be of any size: the panel lays out its first lines, with its size.
TEST_F(TicketDetailsTest, AHugeSummaryShowsItsFirstLinesWithItsSize)
{
    v1::TicketDetails huge = details();
    // The phrase has 29 characters with its space, so 100,000 of them make 2,900,000 bytes, "2.9
    // MB". There is no line break in it, hence "1 line" in the size.
    const QString summary = QStringLiteral("Card payments fail in Brazil ").repeated(100000);
    huge.mutable_ticket()->set_summary(summary.toStdString());
    TicketDetailsPanel &shown = panel(huge);
    const auto *title = shown.findChild<BoundedText *>(QStringLiteral("ticketSummary"));
    ASSERT_NE(title, nullptr);
    // With a single line, a limit on lines alone would cut nothing. The cut comes at 4000
    // characters, here within a word, since 137 phrases take 3973 and 27 characters are left; an
    // ellipsis marks it.
    EXPECT_EQ(title->label()->text(), summary.first(4000) + u'\u2026');
    EXPECT_EQ(title->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.9 MB in 1 line"));
    savePicture(&shown, QStringLiteral("ticket-details-huge-summary"));
}

TEST_F(TicketDetailsTest, AnEmptyTicketShowsUnassignedAndOnlyAWebAddressOfTheTrackerGetsALink)
{
    // A message with no field set: the panel has to cope with every text empty and every part
    // missing.
    v1::TicketDetails bare;
    TicketDetailsPanel &shown = panel(bare);
    // The label for the key exists with empty text, while the one for the type is not made at all.
    EXPECT_EQ(textsOf(&shown, QStringLiteral("ticketKey")), QStringList{QString()});
    EXPECT_TRUE(textsOf(&shown, QStringLiteral("ticketType")).isEmpty());
    auto *assignee = shown.findChild<QWidget *>(QStringLiteral("fieldAssignee"));
    ASSERT_NE(assignee, nullptr);
    // No badge, because there is no name to take initials from.
    EXPECT_EQ(assignee->findChild<InitialsBadge *>(), nullptr);
    EXPECT_EQ(assignee->findChild<QLabel *>()->text(), QStringLiteral("Unassigned"));
    EXPECT_TRUE(shown.statusControl()->findChild<QLabel *>(QStringLiteral("statusDetail"))->text().isEmpty());

    struct Case
    {
        const char *url;
        bool linked;
    };
    const Case cases[] = {
        {"", false},
        {"not a url", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https:///browse/ABC-1", false},
        {"http://jira.internal/browse/ABC-1", true},
        {"https://acme.atlassian.net/browse/ABC-1", true},
    };
    for (const Case &c : cases) {
        v1::TicketDetails linked = details();
        linked.set_url(c.url);
        shown.setTicket(QString::fromLatin1(key), linked, std::nullopt);
        // All cases go through the same panel, so the widgets of the case before must be gone
        // before the button is looked for.
        settle();
        EXPECT_EQ(shown.findChild<QAbstractButton *>(QStringLiteral("openInJira")) != nullptr, c.linked) << c.url;
    }
}

TEST_F(TicketDetailsTest, OpeningTheStatusListAfterAMoveElsewhereReportsTheTicketAndMarksItsStatus)
{
    TicketDetailsPanel &shown = panel(details());
    // Someone moved the ticket in Jira after the panel read it.
    details().mutable_ticket()->set_status("In Progress");
    // Adds a further transition that leads to the status the ticket now has.
    world.transitions[QString::fromLatin1(key)].push_back(transition("22", "In Progress", "indeterminate"));
    QSignalSpy moved(&shown, &TicketDetailsPanel::moved);
    // Listing the options also reads the ticket again, which is how the panel notices the move.
    // The spy is set up before, as the report comes during this call.
    const auto options = runTask(shown.loadStatusOptions());
    ASSERT_TRUE(options);
    ASSERT_EQ(moved.size(), 1);
    // The signal carries an optional ticket, here filled with the one that was read again.
    const auto reported = moved.first().first().value<std::optional<v1::Ticket>>();
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->status(), "In Progress");
    std::vector<bool> current;
    for (const StatusOption &option : *options)
        current.push_back(option.isCurrent);
    // The added transition to "In Progress" is the last option, and it is marked as well as the
    // first one. The mark therefore follows where a transition leads, and more than one option can
    // have it.
    EXPECT_EQ(current, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListTicketTransitions).size(), 1);

    // A re-read that fails fails the listing with its sentence.
    world.details.remove(QString::fromLatin1(key));
    const auto failed = runTask(shown.loadStatusOptions());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("No such ticket."));
}

TEST_F(TicketDetailsTest, TheStoreReportsAMoveOnceAndARefusalOffersToLinkJiraAgain)
{
    TicketDetailsPanel &shown = panel(details());
    // The store reports the move to every view of the ticket; the panel adds no second report.
    QSignalSpy moved(&work, &WorkStore::ticketMoved);
    QSignalSpy reported(&shown, &TicketDetailsPanel::moved);
    StatusControl *control = shown.statusControl();
    // The whole path is covered: the control asks the panel, the panel asks the store, and the
    // store calls the fake server and reports the result.
    control->choose({QStringLiteral("21"), QStringLiteral("In Progress"), QStringLiteral("indeterminate"), false});
    ASSERT_TRUE(caught(moved));
    // The arguments are the connection, the key of the ticket and, if the tracker returned one,
    // the ticket after the move.
    EXPECT_EQ(moved.first().at(0).toString(), QString::fromLatin1(jiraID));
    EXPECT_EQ(moved.first().at(1).toString(), QString::fromLatin1(key));
    const auto ticket = moved.first().at(2).value<std::optional<v1::Ticket>>();
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->status(), "In Progress");
    EXPECT_EQ(ticket->status_category(), "indeterminate");
    // The store can report before the control has finished its own part, so the end of the move is
    // waited for separately.
    ASSERT_TRUE(eventually([&] { return !control->moving(); }));
    EXPECT_FALSE(control->failure());

    // The fake server refuses this one. The spy's count below stays at 1, so a refused move is not
    // reported as a move.
    control->choose({QStringLiteral("31"), QStringLiteral("Done"), QStringLiteral("done"), false});
    ASSERT_TRUE(eventually([&] { return control->failure().has_value(); }));
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(control->failure()->error.serverCode, QStringLiteral("permission_denied"));
    EXPECT_NE(control->findChild<QAbstractButton *>(QStringLiteral("statusRelink")), nullptr);
    // The host's new details keep the control and its failure.
    shown.setTicket(QString::fromLatin1(key), details(), std::nullopt);
    // Compares pointers: the very same control must survive the new details. A new one would have
    // lost the failure and its offer to link again.
    EXPECT_EQ(shown.statusControl(), control);
    EXPECT_TRUE(control->failure());

    // A tracker answer without a ticket still reports the move.
    server.handle(Rpc::TicketService::TransitionTicket, [](const v1::TransitionTicketRequest &) {
        return std::expected<v1::TransitionTicketResponse, ConnectErrorReply>(v1::TransitionTicketResponse());
    });
    // Calls the panel directly, without the control, to see the result of the move itself.
    const auto bare = runTask(shown.moveStatus({QStringLiteral("21"), QStringLiteral("In Progress"), {}, false}));
    EXPECT_TRUE(bare);
    ASSERT_EQ(moved.size(), 2);
    // Views learn that the ticket moved, but get an empty optional and so have no new status to
    // take from it.
    EXPECT_FALSE(moved.at(1).at(2).value<std::optional<v1::Ticket>>());
    // Over all the moves above the panel's own signal stays silent. It is kept for a change found
    // while reading again, as in the test before this one.
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(TicketDetailsTest, CommentsFormAThreadUnderTheirCountWithALineUnderAllButTheLast)
{
    v1::TicketDetails shownDetails = details();
    // The second comment loses its author and its time, to show what a comment does without them.
    shownDetails.mutable_comments(1)->clear_author();
    shownDetails.mutable_comments(1)->clear_created_at();
    TicketDetailsPanel &shown = panel(shownDetails);
    EXPECT_EQ(shown.findChild<QLabel *>(QStringLiteral("commentsLabel"))->accessibleName(), QStringLiteral("Comments \u00B7 3"));
    const QList<CommentView *> comments = shown.findChildren<CommentView *>();
    ASSERT_EQ(comments.size(), 3);
    EXPECT_FALSE(comments.at(0)->threadLine().isEmpty());
    EXPECT_FALSE(comments.at(1)->threadLine().isEmpty());
    // The last comment has nothing below it to connect to, so its line is empty; the first two
    // must have one.
    EXPECT_TRUE(comments.at(2)->isLast());
    EXPECT_TRUE(comments.at(2)->threadLine().isEmpty());
    // The badge is still there without an author, with empty initials, as the thread line needs
    // something to lead to. The time, on the other hand, gets no widget at all.
    EXPECT_EQ(comments.at(1)->findChild<InitialsBadge *>()->initials(), QString());
    EXPECT_TRUE(comments.at(1)->findChildren<QWidget *>(QStringLiteral("commentTime")).isEmpty());
    EXPECT_EQ(comments.at(0)->findChildren<QWidget *>(QStringLiteral("commentTime")).size(), 1);
    // The line of a comment reaches down to the next comment's badge.
    QCoreApplication::processEvents();
    // threadLine is in the coordinates of its own comment, so both ends are mapped to the panel. A
    // gap or an overlap between the two comments would make the values differ.
    EXPECT_EQ(comments.at(0)->mapTo(&shown, comments.at(0)->threadLine().bottomLeft().toPoint()).y(),
              comments.at(1)->mapTo(&shown, QPoint()).y());

    v1::TicketDetails one = details();
    // Removes two comments starting at index 1, which leaves the first.
    one.mutable_comments()->DeleteSubrange(1, 2);
    shown.setTicket(QString::fromLatin1(key), one, std::nullopt);
    settle();
    EXPECT_EQ(shown.findChild<QLabel *>(QStringLiteral("commentsLabel"))->accessibleName(), QStringLiteral("Comments \u00B7 1"));
    ASSERT_EQ(shown.findChildren<CommentView *>().size(), 1);
    // The comment that had a line as the first of three must lose it now that it is also the last.
    EXPECT_TRUE(shown.findChild<CommentView *>()->threadLine().isEmpty());
}

TEST_F(TicketDetailsTest, ALongThreadIsBuiltAsItScrollsIntoView)
{
    v1::TicketDetails many = details();
    // These 300 come on top of the three in the fixture's ticket, which gives the 303 expected at
    // the end.
    for (int i = 0; i < 300; ++i)
        many.add_comments()->set_body_html("<p>Another look at the payments.</p>");
    TicketDetailsPanel &shown = panel(many);
    // Only part of the items may exist after the first layout; if all were built at once, this
    // would fail.
    EXPECT_LT(shown.builtItems(), shown.itemCount());
    QScrollBar *bar = shown.scrollArea()->verticalScrollBar();
    // Scrolling is part of the polled condition because building items can make the content
    // taller: the maximum moves, and the bar has to be sent to the new end each time.
    ASSERT_TRUE(eventually([&] {
        bar->setValue(bar->maximum());
        return shown.builtItems() == shown.itemCount();
    }));
    EXPECT_EQ(shown.findChildren<CommentView *>().size(), 303);
}

// Labels that do not fit on one line of a narrow panel go on to the next: every chip shows whole.
TEST_F(TicketDetailsTest, LabelsWrapOntoMoreLinesInANarrowPanelAndNoChipIsCut)
{
    v1::TicketDetails labelled = details();
    labelled.clear_labels();
    // Five labels, too wide together for one line of a panel 290 pixels wide.
    for (const char *label : {"payments", "brazil", "customer-report", "checkout-regression", "elo"})
        labelled.add_labels(label);
    TicketDetailsPanel &shown = panel(labelled);
    shown.resize(290, 900);
    settle();
    const QList<QWidget *> chips = shown.findChildren<QWidget *>(QStringLiteral("labelChip"));
    ASSERT_EQ(chips.size(), 5);
    const QWidget *row = chips.first()->parentWidget();
    QSet<int> lines;
    for (const QWidget *chip : chips) {
        // The visible region is what is left after the parents have clipped the chip, so it equals
        // the full rectangle only if nothing cuts into it.
        EXPECT_EQ(chip->visibleRegion().boundingRect(), chip->rect()) << chip->accessibleName().toStdString();
        // right() is the last column inside the rectangle, one less than left plus width, so the
        // limit is the row's width minus 1.
        EXPECT_LE(chip->geometry().right(), row->width() - 1) << chip->accessibleName().toStdString();
        // Chips on one line share their y, so the size of the set is the number of lines.
        lines.insert(chip->y());
    }
    EXPECT_GT(lines.size(), 1) << "the labels stay on one cut line";
    savePicture(&shown, QStringLiteral("ticket-details-labels-narrow"));
}

// The initials on a comment's badge are drawn in the colour made to stand on the avatar's, in every
// theme and appearance, as the table's and the account button's are: the badge's most distinct
// colour stands out from its ground as large bold text must (3 to 1).
TEST(InitialsBadgeLooks, TheInitialsStandOutFromTheAvatarInEveryThemeLightAndDark)
{
    ThemeChoice &choice = ThemeChoice::shared();
    const ColorTheme &original = choice.theme();
    const ColorScheme originalScheme = choice.scheme();
    // The theme choice is shared by the whole process. The guard puts it back however the test
    // ends, so later tests do not run in the last theme tried here.
    const auto restore = qScopeGuard([&] {
        choice.setTheme(original);
        choice.setSystemScheme(originalScheme);
    });
    for (const ColorTheme *theme : ColorTheme::all()) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // Theme and scheme are set before the badge is made and before the avatar's colour is
            // read, so both belong to the same combination.
            choice.setTheme(*theme);
            choice.setSystemScheme(scheme);
            // The trace names the scheme in force after the change, as the choice reports it, so a
            // failure tells which combination it came from.
            SCOPED_TRACE(theme->id.toStdString() + (choice.scheme() == ColorScheme::dark ? " dark" : " light"));
            InitialsBadge badge(QStringLiteral("Ada Lovelace"), 40);
            const QImage image = badge.grab().toImage();
            const SrgbColor ground = SrgbColor::fromQColor(currentChrome().avatar);
            // Within the middle of the circle, where the initials are and nothing of what lies around it.
            const QRect middle = QRect(QPoint(0, 0), image.size()).adjusted(8, 10, -8, -10);
            double most = 0;
            for (int y = middle.top(); y <= middle.bottom(); ++y) {
                for (int x = middle.left(); x <= middle.right(); ++x)
                    most = std::max(most, contrastRatio(SrgbColor::fromQColor(image.pixelColor(x, y)), ground));
            }
            EXPECT_GE(most, 3.0);
        }
    }
}
