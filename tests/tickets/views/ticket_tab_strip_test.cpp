// The strip of a ticket's agent tabs: titles in the store's order, the marks of stopped, starting and
// running agents, the close button under the pointer, and adding one more agent.
#include "TicketPageFixture.h"

#include "agents/sessions/AgentSession.h"
#include "support/Pictures.h"
#include "tickets/views/TicketTabStrip.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QEnterEvent>

namespace {

class TicketTabStripTest : public TicketPageFixture
{
protected:
    static QStringList titles(const TicketTabStrip &strip)
    {
        QStringList shown;
        for (const TicketTab *tab : strip.tabs())
            shown.append(tab->text());
        return shown;
    }
    static void hover(QWidget *widget, bool in)
    {
        if (in) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }
    // A run whose program the test plays: it runs until the test ends it.
    static AgentSession *run(TicketSession *session)
    {
        auto *runner = new AgentSession(session->kind(), QByteArrayLiteral("/tmp"));
        session->setRunner(runner);
        return runner;
    }
};

} // namespace

TEST_F(TicketTabStripTest, AddingPicksTheFirstUnusedAgentAndTheNewTabStandsForTheOpenOne)
{
    discover({AgentKind::claude, AgentKind::codex, AgentKind::opencode});
    addTab(AgentKind::codex);
    TicketSession *second = addTab(AgentKind::codex);
    addTab(AgentKind::claude);
    tabs.openTab(second);
    TicketPageState page(pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    TicketTabStrip strip(page);
    strip.resize(900, TicketTabStrip::stripHeight);
    strip.show();

    EXPECT_EQ(titles(strip), (QStringList{"Codex", "Codex 2", "Claude Code"}));
    EXPECT_EQ(strip.tabs()[1]->isOpen(), true);
    EXPECT_EQ(strip.tabs()[0]->isOpen(), false);
    EXPECT_EQ(strip.tabs()[2]->closeButton()->toolTip(), QStringLiteral("Close Claude Code"));
    auto *add = strip.findChild<QAbstractButton *>(QStringLiteral("addAgent"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), QStringLiteral("Add an agent to MIR-12"));
    EXPECT_EQ(add->accessibleName(), QStringLiteral("Add an agent"));
    EXPECT_EQ(strip.findChild<QWidget *>(QStringLiteral("newAgentTab")), nullptr);
    savePicture(&strip, QStringLiteral("ticket-tab-strip"));

    add->click();
    // Codex and Claude Code have tabs, so the new one gets opencode.
    EXPECT_EQ(page.picked(), TicketAgent::of(AgentKind::opencode));
    EXPECT_TRUE(page.adding());
    ASSERT_NE(strip.findChild<QWidget *>(QStringLiteral("newAgentTab")), nullptr);
    EXPECT_EQ(strip.findChild<QAbstractButton *>(QStringLiteral("addAgent")), nullptr);
    for (const TicketTab *tab : strip.tabs())
        EXPECT_FALSE(tab->isOpen());
    // Parts added to a strip on screen show once the event loop turns.
    QApplication::processEvents();
    savePicture(&strip, QStringLiteral("ticket-tab-strip-adding"));

    strip.findChild<QAbstractButton *>(QStringLiteral("cancelNewAgent"))->click();
    EXPECT_FALSE(page.adding());
    EXPECT_NE(strip.findChild<QAbstractButton *>(QStringLiteral("addAgent")), nullptr);
    EXPECT_TRUE(strip.tabs()[1]->isOpen());

    // With every available agent in a tab, adding keeps the agent picked before.
    addTab(AgentKind::opencode);
    page.setPicked(TicketAgent::of(AgentKind::claude));
    page.addAgentTab();
    EXPECT_EQ(page.picked(), TicketAgent::of(AgentKind::claude));

    // Choosing a tab ends the adding and opens it.
    strip.tabs()[0]->click();
    EXPECT_FALSE(page.adding());
    EXPECT_TRUE(strip.tabs()[0]->isOpen());
}

TEST_F(TicketTabStripTest, MarksTellStoppedStartingAndRunningAgentsApart)
{
    discover({AgentKind::claude, AgentKind::codex, AgentKind::gemini});
    TicketSession *open = addTab(AgentKind::claude);
    TicketSession *starting = addTab(AgentKind::codex);
    TicketSession *codex = addTab(AgentKind::codex);
    TicketSession *gemini = addTab(AgentKind::gemini);
    tabs.openTab(open);
    starting->beginStart();
    AgentSession *codexRun = run(codex);
    run(gemini);
    TicketPageState page(pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    TicketTabStrip strip(page);
    strip.resize(900, TicketTabStrip::stripHeight);
    strip.show();
    const ChromeColors<QColor> &chrome = currentChrome();

    struct Case {
        const char *name;
        int tab;
        qreal opacity;
        QColor title;
        bool dot;
    };
    const Case cases[] = {
        {"the open tab, never started", 0, 0.6, chrome.ink, false},
        {"starting is not stopped", 1, 1.0, chrome.ink2, false},
        {"a running driven agent shows its dot", 2, 1.0, chrome.ink2, true},
        {"a terminal agent shows none", 3, 1.0, chrome.ink2, false},
    };
    QList<TicketTab *> tabs = strip.tabs();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tabs[c.tab]->markOpacity(), c.opacity);
        EXPECT_EQ(tabs[c.tab]->titleColour(), c.title);
        EXPECT_EQ(tabs[c.tab]->dotShown(), c.dot);
    }
    savePicture(&strip, QStringLiteral("ticket-tab-strip-marks"));

    // An ended run dims its mark and title, and loses its dot.
    codexRun->finish(0);
    EXPECT_EQ(tabs[2]->markOpacity(), 0.6);
    EXPECT_EQ(tabs[2]->titleColour(), chrome.muted);
    EXPECT_FALSE(tabs[2]->dotShown());
    // Once open, the ended tab's title is in ink again.
    this->tabs.openTab(codex);
    tabs = strip.tabs();
    EXPECT_EQ(tabs[2]->titleColour(), chrome.ink);
    EXPECT_EQ(tabs[2]->markOpacity(), 0.6);

    // The close button of a tab that is neither open nor under the pointer cannot be seen.
    EXPECT_TRUE(tabs[2]->closeShown());
    EXPECT_FALSE(tabs[0]->closeShown());
    hover(tabs[0], true);
    EXPECT_TRUE(tabs[0]->closeShown());
    hover(tabs[0], false);
    EXPECT_FALSE(tabs[0]->closeShown());
}

TEST_F(TicketTabStripTest, ClosingAStoppedTabClosesItAndABusyOneWaitsForTheAnswer)
{
    discover({AgentKind::claude, AgentKind::codex});
    addTab(AgentKind::claude);
    TicketSession *busy = addTab(AgentKind::codex);
    run(busy);
    TicketPageState page(pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    TicketTabStrip strip(page);
    strip.show();

    strip.tabs()[1]->closeButton()->click();
    EXPECT_EQ(page.closing(), busy);
    EXPECT_EQ(tabs.ticketSessions(ref()).size(), 2);
    EXPECT_EQ(page.closeMessage(),
              QStringLiteral("Mirelo ends Codex and forgets the conversation of this tab. The other tabs go on."));
    page.cancelClose();

    strip.tabs()[0]->closeButton()->click();
    EXPECT_EQ(page.closing(), nullptr);
    ASSERT_EQ(tabs.ticketSessions(ref()).size(), 1);
    EXPECT_EQ(titles(strip), QStringList{"Codex"});
}

// Ten tabs in a column narrower than their titles: each keeps the start of its title, the strip asks
// for no more than the column has, the row scrolls to the open tab, and the add button stays in view.
TEST_F(TicketTabStripTest, ManyTabsShortenTheirTitlesThenScrollAndTheAddButtonStays)
{
    discover({AgentKind::claude});
    TicketSession *last = nullptr;
    for (int i = 0; i < 10; ++i)
        last = addTab(AgentKind::claude);
    tabs.openTab(last);
    TicketPageState page(pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    TicketTabStrip strip(page);
    EXPECT_LE(strip.minimumSizeHint().width(), 300);
    strip.resize(600, TicketTabStrip::stripHeight);
    strip.show();
    QApplication::processEvents();

    ASSERT_EQ(strip.tabs().size(), 10);
    for (const TicketTab *tab : strip.tabs()) {
        const QString shown = tab->shownTitle();
        EXPECT_GE(shown.size(), 5) << shown.toStdString();
        EXPECT_TRUE(tab->text().startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GE(tab->width(), tab->minimumSizeHint().width());
    }
    EXPECT_TRUE(strip.tabs().first()->shownTitle().endsWith(QChar(0x2026)));
    const TicketTab *open = strip.tabs().last();
    ASSERT_TRUE(open->isOpen());
    EXPECT_EQ(open->visibleRegion().boundingRect(), open->rect()) << "the open tab is in view";
    auto *add = strip.findChild<QAbstractButton *>(QStringLiteral("addAgent"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->visibleRegion().boundingRect(), add->rect());
    EXPECT_LE(add->mapTo(&strip, QPoint(add->width(), 0)).x(), strip.width());
    savePicture(&strip, QStringLiteral("ticket-tab-strip-ten-tabs"));

    // With room again every title shows whole.
    strip.resize(2400, TicketTabStrip::stripHeight);
    QApplication::processEvents();
    for (const TicketTab *tab : strip.tabs())
        EXPECT_EQ(tab->shownTitle(), tab->text());
}
