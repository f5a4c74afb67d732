// The widths of the page's columns and the details column's two settings.
#include "TicketPageFixture.h"

#include "support/Eventually.h"
#include "support/Pictures.h"
#include "tickets/views/TicketPageLayout.h"
#include "agents/widgets/ConversationView.h"
#include "work/widgets/TicketComments.h"
#include "work/widgets/TicketDetailsPanel.h"

#include "ui/ConfirmSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QLabel>

#include <algorithm>

TEST(TicketPageLayoutTest, TheDetailsColumnStaysBetween260And1440)
{
    struct Case {
        const char *name;
        double page;
        double stored;
        double maxDetails;
        double drawn;
    };
    const Case cases[] = {
        {"narrower than 882", 700, 340, 260, 260},
        {"exactly 882", 882, 340, 260, 260},
        {"room for 300", 922, 340, 300, 300},
        {"room for more than stored", 1400, 340, 778, 340},
        {"exactly 2062", 2062, 2000, 1440, 1440},
        {"wider than 2062", 3000, 1600, 1440, 1440},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TicketPageLayout::maxDetails(c.page), c.maxDetails);
        EXPECT_EQ(TicketPageLayout::detailsWidth(c.page, c.stored), c.drawn);
    }
}

class TicketPageViewTest : public TicketPageFixture
{
protected:
    // The ticket's page in a scroll area too narrow for its columns side by side, as the window holds a
    // page at twice the scale: the page stacks them.
    TicketView *showStackedIn(QScrollArea &area, int width = 600)
    {
        area.setWidgetResizable(true);
        auto *page = new TicketView(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
        area.setWidget(page);
        area.resize(width, 450);
        area.show();
        return page;
    }
};

TEST_F(TicketPageViewTest, TheColumnsTakeTheirWidthsAndAStoredWidthOutlastsANarrowPage)
{
    defaults.setValue(QStringLiteral("ticketDetailsWidth"), 340.0);
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(922, 700);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.state().details().has_value(); }));
    EXPECT_EQ(page.sidebarColumn()->geometry(), QRect(0, 0, 250, 700));
    EXPECT_EQ(page.detailsColumn()->width(), 300);
    EXPECT_EQ(page.detailsColumn()->geometry().right(), 921);
    EXPECT_EQ(page.contentColumn()->x(), 256);
    EXPECT_EQ(page.contentColumn()->width(), 360);
    EXPECT_EQ(page.storedDetailsWidth(), 340);

    // A page too narrow for the columns side by side stacks them: the page asks only for the middle
    // column's least width.
    EXPECT_EQ(page.minimumSizeHint().width(), 360);
    EXPECT_FALSE(page.stacked());
    page.resize(600, 700);
    EXPECT_TRUE(page.stacked());
    EXPECT_EQ(page.contentColumn()->geometry().topLeft(), QPoint(0, 0));
    EXPECT_GE(page.contentColumn()->height(), 700) << "the middle column takes at least the height the page is shown in";
    for (const QWidget *column : {page.contentColumn(), page.sidebarColumn(), page.detailsColumn()})
        EXPECT_EQ(column->width(), 600);
    EXPECT_EQ(page.sidebarColumn()->y(), page.contentColumn()->geometry().bottom() + 1 + 6);
    EXPECT_EQ(page.detailsColumn()->y(), page.sidebarColumn()->geometry().bottom() + 1 + 6);
    // The details build their items once their column has its width, and the page places them again.
    EXPECT_TRUE(eventually([&] { return page.heightForWidth(600) == page.detailsColumn()->geometry().bottom() + 1; }))
        << page.heightForWidth(600) << " for a page ending at " << page.detailsColumn()->geometry().bottom() + 1;

    page.resize(1400, 700);
    EXPECT_EQ(page.detailsColumn()->width(), 340);
    EXPECT_EQ(page.contentColumn()->width(), 1400 - 250 - 12 - 340);

    // The details column shows the ticket's details panel with what the page read.
    const auto *panel = page.findChild<TicketDetailsPanel *>(QStringLiteral("ticketDetailsPanel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->details());
    EXPECT_EQ(panel->details()->description_html(), "<p>Cards issued in <b>Brazil</b> are declined.</p>");
    const auto *title = page.findChild<QLabel *>(QStringLiteral("ticketSummary"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Checkout fails in Brazil"));
    savePicture(&page, QStringLiteral("ticket-page-details"));
}

TEST_F(TicketPageViewTest, HidingTheDetailsIsKeptForTheNextPage)
{
    {
        TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
        page.resize(1200, 700);
        page.show();
        EXPECT_TRUE(page.detailsShown());
        auto *hide = page.findChild<QAbstractButton *>(QStringLiteral("hideDetails"));
        ASSERT_NE(hide, nullptr);
        hide->click();
        EXPECT_FALSE(page.detailsColumn()->isVisible());
        EXPECT_EQ(page.contentColumn()->width(), 1200 - 256);
        // Without the details, the sidebar and the middle column stand side by side in a narrower page.
        page.resize(250 + 6 + 360, 700);
        EXPECT_FALSE(page.stacked());
        EXPECT_EQ(page.contentColumn()->width(), 360);
        page.resize(1200, 700);
    }
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("ticketDetailsShown"), true));

    TicketView again(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    again.resize(1200, 700);
    again.show();
    EXPECT_FALSE(again.detailsColumn()->isVisible());
    // The sidebar's details button shows them again, and its help follows at once.
    auto *toggle = again.findChild<QAbstractButton *>(QStringLiteral("detailsToggle"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show the ticket details"));
    toggle->click();
    EXPECT_TRUE(again.detailsColumn()->isVisible());
    EXPECT_EQ(again.findChild<QAbstractButton *>(QStringLiteral("detailsToggle"))->toolTip(),
              QStringLiteral("Hide the ticket details"));
}

TEST_F(TicketPageViewTest, TheTitleNamesTheConnectionAndFallsBackToTheKey)
{
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.show();
    ASSERT_TRUE(eventually([&] { return page.state().details().has_value(); }));
    const std::optional<PageTitle> title = page.pageHeading()->title();
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->title.startsWith(QStringLiteral("MIR-12 \u00B7 ")));
    EXPECT_EQ(title->subtitle, QStringLiteral("Checkout fails in Brazil"));

    TicketView removed(viewStores(), QStringLiteral("gone"), QString::fromLatin1(key));
    EXPECT_EQ(removed.pageHeading()->title()->title, QStringLiteral("MIR-12"));
}

TEST_F(TicketPageViewTest, AFailedFirstReadShowsABannerThatTriesAgain)
{
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QStringLiteral("MIR-404"));
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.findChild<QWidget *>(QStringLiteral("ticketErrorBanner")) != nullptr; }));
    const auto labels = page.findChild<QWidget *>(QStringLiteral("ticketErrorBanner"))->findChildren<QLabel *>();
    QStringList texts;
    for (const QLabel *label : labels)
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Mirelo cannot read MIR-404")));
    EXPECT_TRUE(texts.contains(QStringLiteral("No such ticket.")));

    world.details.insert(QStringLiteral("MIR-404"), world.details.value(QString::fromLatin1(key)));
    const qsizetype before = server.requestsTo(Rpc::TicketService::GetTicket).size();
    page.findChild<QWidget *>(QStringLiteral("ticketErrorBanner"))->findChild<QAbstractButton *>()->click();
    ASSERT_TRUE(eventually([&] { return page.findChild<QWidget *>(QStringLiteral("ticketStartPanel")) != nullptr; }));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::GetTicket).size(), before + 1);
}

TEST_F(TicketPageViewTest, ClosingABusyTabAsksAndReturnKeepsTheTab)
{
    discover({AgentKind::claude, AgentKind::codex});
    addTab(AgentKind::claude);
    TicketSession *busy = addTab(AgentKind::codex);
    busy->beginStart();
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();

    const auto closeOf = [&](int index) {
        return page.findChildren<QWidget *>(QStringLiteral("ticketTab"))[index]->findChild<QAbstractButton *>();
    };
    ASSERT_EQ(page.findChildren<QWidget *>(QStringLiteral("ticketTab")).size(), 2);
    closeOf(1)->click();
    ConfirmSheet *sheet = page.closeSheet();
    ASSERT_NE(sheet, nullptr);
    QStringList texts;
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Close Codex on MIR-12?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Mirelo ends Codex and forgets the conversation of this tab. The other tabs go on.")));
    // Return answers Cancel: a tab that works is never closed by a stray key.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return page.closeSheet() == nullptr; }));
    EXPECT_EQ(tabs.ticketSessions(ref()).size(), 2);
    EXPECT_EQ(page.state().closing(), nullptr);

    closeOf(1)->click();
    ASSERT_NE(page.closeSheet(), nullptr);
    page.closeSheet()->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return tabs.ticketSessions(ref()).size() == 1; }));
    EXPECT_EQ(tabs.ticketSessions(ref()).first()->kind(), AgentKind::claude);
}

namespace {

// The scroll areas in `page` that show a bar up and down of their own.
QStringList ownScrollBars(const QWidget *page)
{
    QStringList shown;
    for (const QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>()) {
        if (area->isVisibleTo(page) && area->verticalScrollBar()->isVisibleTo(page))
            shown.append(area->objectName().isEmpty() ? QString::fromLatin1(area->metaObject()->className()) : area->objectName());
    }
    return shown;
}

} // namespace

// Stacked in an area too low for it, the page scrolls as a whole: the conversation, the repositories and
// the details take the height of all they hold instead of scrolling again inside the page. Side by side,
// each scrolls by itself again.
TEST_F(TicketPageViewTest, StackedThePageScrollsAsAWholeAndNoColumnScrollsInsideIt)
{
    mirelo::v1::TicketDetails details = world.details.value(QString::fromLatin1(key));
    for (int i = 0; i < 12; ++i)
        details.add_comments()->set_body_html("<p>Declined again for a card issued in S\u00E3o Paulo.</p>");
    world.details.insert(QString::fromLatin1(key), details);
    discover({AgentKind::claude});
    addTab(AgentKind::claude);
    QScrollArea area;
    auto *page = showStackedIn(area);
    ASSERT_TRUE(eventually([&] { return page->state().details().has_value() && page->findChild<ConversationView *>() != nullptr; }));
    const auto settled = [&] { return ownScrollBars(page).isEmpty() && area.verticalScrollBar()->isVisible(); };
    (void)eventually(settled);
    ASSERT_TRUE(page->stacked());
    EXPECT_TRUE(area.verticalScrollBar()->isVisible()) << "the page scrolls as a whole";
    EXPECT_EQ(ownScrollBars(page), QStringList());
    // The details build their comments as the page's scroll brings them near.
    EXPECT_TRUE(eventually([&] {
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        return page->findChildren<CommentView *>().size() == 12;
    })) << "the details show all their comments";
    const QWidget *panel = page->findChild<QWidget *>(QStringLiteral("ticketDetailsPanel"));
    const QWidget *lastComment = page->findChildren<CommentView *>().last();
    const auto bottomOf = [page](const QWidget *widget) { return widget->mapTo(page, QPoint(0, widget->height())).y(); };
    EXPECT_TRUE(eventually([&] { return bottomOf(lastComment) <= bottomOf(panel); }))
        << "the details column holds its last comment: it ends at " << bottomOf(lastComment) << ", the column at " << bottomOf(panel);
    EXPECT_GE(page->contentColumn()->height(), area.viewport()->height()) << "the middle column fills the view at least";
    savePicture(&area, QStringLiteral("ticket-page-stacked"));

    area.resize(1400, 700);
    ASSERT_TRUE(eventually([&] { return !page->stacked() && !area.verticalScrollBar()->isVisible(); }));
    const auto *conversation = page->findChild<ConversationView *>();
    EXPECT_TRUE(eventually([&] { return conversation->scrollArea()->verticalScrollBar()->isVisible(); }))
        << "side by side, the conversation scrolls by itself";
}

// Stacked, the page follows the conversation's newest messages while the reader is at its end, as the
// conversation does by itself side by side, and leaves a reader who scrolled up where they are.
TEST_F(TicketPageViewTest, StackedThePageFollowsTheNewestMessagesOnlyFromTheConversationsEnd)
{
    discover({AgentKind::claude});
    TicketSession *session = addTab(AgentKind::claude);
    QList<AgentConversation::Message> messages;
    const auto say = [&] {
        const qsizetype n = messages.size();
        messages.append({.id = QString::number(n), .role = n % 2 ? AgentConversation::Message::Role::agent : AgentConversation::Message::Role::person,
                         .text = QStringLiteral("Cards issued in Brazil are declined at checkout, answer %1.").arg(n), .aside = false});
        session->conversation().setMessages(messages);
    };
    for (int i = 0; i < 20; ++i)
        say();
    QScrollArea area;
    auto *page = showStackedIn(area);
    ASSERT_TRUE(eventually([&] { return page->findChild<ConversationView *>() != nullptr; }));
    const QWidget *list = page->findChild<ConversationView *>()->scrollArea()->widget();
    QScrollBar *bar = area.verticalScrollBar();
    ASSERT_TRUE(eventually([&] { return page->stacked() && list->height() > area.viewport()->height(); }));
    const auto endFromFoot = [&] { return area.viewport()->height() - list->mapTo(area.viewport(), QPoint(0, list->height())).y(); };

    // The reader scrolls to the newest message: each that comes keeps the end where it was.
    ASSERT_TRUE(eventually([&] { return bar->maximum() >= bar->value() - endFromFoot(); }));
    bar->setValue(bar->value() - endFromFoot());
    ASSERT_EQ(endFromFoot(), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int heightBefore = list->height();
        say();
        ASSERT_TRUE(eventually([&] { return list->height() > heightBefore && endFromFoot() == 0; }))
            << "the end is " << endFromFoot() << " above the foot";
    }

    // Scrolled up to read earlier messages, the reader stays where they are while more come.
    bar->setValue(bar->value() - 200);
    const int readingAt = bar->value();
    const int heightBefore = list->height();
    const int pageBefore = page->height();
    say();
    ASSERT_TRUE(eventually([&] { return list->height() > heightBefore && page->height() > pageBefore; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), readingAt);
}

// Stacked, the details build their comments as the page's scroll brings them near, as they do by their
// own scroll side by side: a ticket with very many comments builds only those close to the screen. That
// the rest come as the reader scrolls on is shown with a few comments above.
TEST_F(TicketPageViewTest, StackedTheDetailsBuildTheCommentsThePageScrollsTo)
{
    mirelo::v1::TicketDetails details = world.details.value(QString::fromLatin1(key));
    constexpr int comments = 2000;
    for (int i = 0; i < comments; ++i)
        details.add_comments()->set_body_html(QStringLiteral("<p>Declined again, card %1.</p>").arg(i).toStdString());
    world.details.insert(QString::fromLatin1(key), details);
    QScrollArea area;
    auto *page = showStackedIn(area);
    ASSERT_TRUE(eventually([&] { return page->state().details().has_value() && page->stacked(); }));
    QCoreApplication::processEvents();
    const qsizetype builtFirst = page->findChildren<CommentView *>().size();
    EXPECT_LT(builtFirst, 100) << "only the comments near the screen are built";

    // Scrolled to the end, the page builds the comments that come near, and still not all of them.
    QScrollBar *bar = area.verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_TRUE(eventually([&] { return page->findChildren<CommentView *>().size() > builtFirst; }));
    EXPECT_LT(page->findChildren<CommentView *>().size(), comments);
}

// Stacked, the start panel is as high as what it holds at its width, not at its narrowest, where its
// texts wrap onto many more lines: the middle column would end in an empty stretch of ground.
TEST_F(TicketPageViewTest, StackedTheStartPanelIsAsHighAsItHoldsAtItsWidth)
{
    QScrollArea area;
    auto *page = showStackedIn(area, 700);
    ASSERT_TRUE(eventually([&] { return page->state().details().has_value() && page->findChild<QWidget *>(QStringLiteral("ticketStartPanel")); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->stacked());
    const auto *scroll = page->findChild<QWidget *>(QStringLiteral("ticketStartPanel"))->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // The middle column takes at least the height of the view, and the panel no more than that or its rows.
    EXPECT_LE(scroll->height(), std::max(scroll->widget()->heightForWidth(scroll->width()), area.viewport()->height()));
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // Nor does the panel scroll unseen, as a focused control lower down would scroll it.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(scroll->widget()->height(), scroll->viewport()->height());
}

// Tab walks the columns as they show: left to right side by side, the middle column first when stacked.
TEST_F(TicketPageViewTest, TabWalksTheColumnsInTheOrderTheyShow)
{
    discover({AgentKind::claude});
    addTab(AgentKind::claude);
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(eventually([&] { return page.state().details().has_value() && page.findChild<ConversationView *>() != nullptr; }));
    const struct
    {
        const char *name;
        QSize size;
        QList<QWidget *> columns;
    } cases[] = {
        {"side by side", QSize(1400, 700), {page.sidebarColumn(), page.contentColumn(), page.detailsColumn()}},
        {"stacked", QSize(600, 700), {page.contentColumn(), page.sidebarColumn(), page.detailsColumn()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        page.resize(c.size);
        QCoreApplication::processEvents();
        // The columns Tab passes through, each once, from the first column's first stop on.
        const auto columnOf = [&](const QWidget *focused) -> QWidget * {
            const auto found = std::ranges::find_if(c.columns, [focused](QWidget *column) { return column == focused || column->isAncestorOf(focused); });
            return focused && found != c.columns.end() ? *found : nullptr;
        };
        page.contentColumn()->setFocus(Qt::TabFocusReason);
        for (int press = 0; press < 200 && columnOf(QApplication::focusWidget()) != c.columns.first(); ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(columnOf(QApplication::focusWidget()), c.columns.first());
        QList<QWidget *> passed;
        for (int press = 0; press < 200 && QApplication::focusWidget(); ++press) {
            QWidget *focused = QApplication::focusWidget();
            QWidget *column = columnOf(focused);
            ASSERT_NE(column, nullptr) << focused->metaObject()->className();
            if (passed.isEmpty() || passed.last() != column) {
                if (passed.contains(column))
                    break;
                passed.append(column);
            }
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        EXPECT_EQ(passed, c.columns);
    }
}
