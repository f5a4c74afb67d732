// The remote agent's page over the window's SSH sessions: a fake ssh on PATH runs the remote command
// here, and that command starts a fake agent in the agent's folder.
#include "agents/views/RemoteAgentView.h"
#include "terminal/views/TerminalHost.h"
#include "terminal/views/TerminalView.h"
#include "ui/PageStates.h"

#include "../RemoteAgentFixture.h"
#include "AgentsStoreFixture.h"
#include "support/Pictures.h"

#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

// Lets the tests work a page as a person does, by the texts it shows and the buttons it offers.
// The sessions belong to the fixture and not to a page, so a test can drop one page and build the
// next over the same connection.
class RemoteAgentPage : public RemoteAgentFixture
{
protected:
    // What the page's header and body show, as a person reads them.
    QStringList shown(RemoteAgentView &page) { return shownTexts(&page); }
    // The page may hold a terminal that is hidden, so the search takes the first one that would
    // show with the page. isVisibleTo() also holds for a page that is not on screen itself. Null
    // means that no terminal shows.
    TerminalView *shownTerminal(RemoteAgentView &page)
    {
        for (TerminalView *view : page.findChildren<TerminalView *>())
            if (view->isVisibleTo(&page))
                return view;
        return nullptr;
    }
    // A button that is missing ends only this helper, since ASSERT_NE returns from the function it
    // stands in; the test goes on with its next line.
    void click(RemoteAgentView &page, const QString &text)
    {
        auto *button = childWithText<StyledButton>(&page, text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        button->click();
        // Widgets dropped with deleteLater() stay children of the page until this event is
        // delivered, so without it their texts could still be counted among those shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(RemoteAgentPage, ShowsTheConnectionAndEndsAndRestartsIt)
{
    const RemoteAgent record = agent();
    RemoteAgentView page(sessions, record);
    EXPECT_EQ(page.pageHeading()->title(), (PageTitle{QStringLiteral("Build box"), QStringLiteral("Remote agent")}));
    // Before the agent answers, the page has neither a title line nor a button.
    EXPECT_EQ(shown(page), QStringList{QStringLiteral("Connecting…")});

    page.resize(900, 600);
    page.show();
    RemoteAgentSession *session = page.session();
    ASSERT_NE(session, nullptr);
    // Waits for the fake agent's first output, after which the page has its full header.
    ASSERT_TRUE(shows(session, ready()));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"), QStringLiteral("Disconnect")}));
    AgentTerminal *first = session->terminal();
    ASSERT_NE(shownTerminal(page), nullptr);
    EXPECT_EQ(shownTerminal(page)->channel(), first);
    // The terminal takes the theme's colours as every other terminal of the window does.
    auto *host = qobject_cast<TerminalHost *>(shownTerminal(page)->parentWidget());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->view(), shownTerminal(page));
    savePicture(&page, QStringLiteral("remote-agent-page"));

    click(page, QStringLiteral("Disconnect"));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"), QStringLiteral("Disconnected"),
                                        QStringLiteral("Reconnect")}));
    // The last screen stays.
    ASSERT_NE(shownTerminal(page), nullptr);
    // The same terminal stays in place after the end, and with it the text on its screen.
    EXPECT_EQ(shownTerminal(page)->channel(), first);
    EXPECT_TRUE(screenText(first).contains(ready()));

    click(page, QStringLiteral("Reconnect"));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"), QStringLiteral("Disconnect")}));
    AgentTerminal *second = session->terminal();
    ASSERT_NE(shownTerminal(page), nullptr);
    EXPECT_EQ(shownTerminal(page)->channel(), second);
    // A reconnect makes a new terminal instead of using the ended one again; the session object
    // stays the same.
    EXPECT_NE(second, first);
    ASSERT_TRUE(shows(session, ready()));

    // A carriage return is what the Return key sends to a terminal. The fake agent ends by itself
    // here, so the page names its exit status, 7, which it does not do after a Disconnect.
    second->write("bye\r");
    ASSERT_TRUE(eventually([&] { return childWithText<StyledButton>(&page, QStringLiteral("Reconnect")) != nullptr; }));
    EXPECT_EQ(shown(page), (QStringList{QStringLiteral("Codex · build-box · ~/proj"),
                                        QStringLiteral("Disconnected (status 7)"), QStringLiteral("Reconnect")}));
    ASSERT_NE(shownTerminal(page), nullptr);
    EXPECT_EQ(shownTerminal(page)->channel(), second);
}

TEST_F(RemoteAgentPage, LeavingThePageKeepsTheConnectionForTheNextPage)
{
    const RemoteAgent record = agent();
    // A QPointer turns null when its object is deleted, so it shows below whether the terminal
    // outlived the page.
    QPointer<AgentTerminal> terminal;
    {
        RemoteAgentView page(sessions, record);
        page.show();
        ASSERT_TRUE(shows(page.session(), ready()));
        ASSERT_NE(shownTerminal(page), nullptr);
        terminal = qobject_cast<AgentTerminal *>(shownTerminal(page)->channel());
    }
    // The session is found again by the record's id, without any page.
    RemoteAgentSession *session = sessions.session(record.id);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->running());
    ASSERT_NE(terminal, nullptr);
    ASSERT_EQ(session->terminal(), terminal);

    RemoteAgentView again(sessions, record);
    again.show();
    // The second page takes over the running session, with the same terminal and the text already
    // on its screen.
    EXPECT_EQ(again.session(), session);
    ASSERT_NE(shownTerminal(again), nullptr);
    EXPECT_EQ(shownTerminal(again)->channel(), terminal);
    EXPECT_TRUE(childWithText<StyledButton>(&again, QStringLiteral("Disconnect")));
    EXPECT_TRUE(screenText(terminal).contains(ready()));
}

TEST_F(RemoteAgentPage, ARecordWithoutAProgramShowsWhyItCannotConnect)
{
    RemoteAgent record = agent();
    record.directory.clear();
    record.executable.clear();
    RemoteAgentView page(sessions, record);
    page.resize(900, 600);
    page.show();
    // The first entry only holds the place of the title line: both comparisons use mid(1), and the
    // title is checked by itself.
    const QStringList banner{QStringLiteral("~"), QStringLiteral("Disconnected"), QStringLiteral("Reconnect"),
                             QStringLiteral("Could not connect"),
                             QStringLiteral("Discover and choose an agent before connecting."), QStringLiteral("Try Again")};
    QStringList texts = shown(page);
    // takeFirst() needs a list that is not empty, so this check has to stop the test.
    ASSERT_FALSE(texts.isEmpty());
    // An empty folder is the home folder.
    EXPECT_EQ(texts.takeFirst(), QStringLiteral("Codex · build-box · ~"));
    EXPECT_EQ(texts, banner.mid(1));
    QCoreApplication::sendPostedEvents();
    savePicture(&page, QStringLiteral("remote-agent-page-failed"));

    click(page, QStringLiteral("Try Again"));
    EXPECT_EQ(shown(page).mid(1), banner.mid(1));
    // Neither the opening of the page nor Try Again got as far as running ssh, which would have
    // left its arguments here.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("ssh-args"))));
}
