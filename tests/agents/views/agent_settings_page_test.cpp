/*
 * Builds the settings page over the fixture's store, changes that store through discovery results,
 * sessions and saved remotes, and reads back the texts, chips and buttons the page then shows.
 * Some tests create the page before a change and so check that it follows the store; others create
 * it afterwards and check that it picks up what is already there. Rows are looked up again after
 * each change instead of being held, because a change can replace them. The last two tests show
 * real windows, since scroll positions and card widths depend on a finished layout.
 */
#include "agents/views/AgentSettingsPage.h"

#include "agents/views/AgentsStoreFixture.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "agents/widgets/JoinAgentForm.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

class AgentSettingsPageTest : public AgentsStoreFixture
{
protected:
    // The page names each row after the raw value of its kind, so gemini is found as
    // "installed-gemini". The result is null when no such row exists, and the tests use that as
    // the sign of a missing row.
    static QWidget *installedRow(const AgentSettingsPage &page, AgentKind kind)
    {
        return page.findChild<QWidget *>(QStringLiteral("installed-") + agentKindRawValue(kind));
    }
    // Searches all descendants of the row and does not filter by visibility, so an empty list
    // means that the row holds no chip at all, not that one is hidden. The row is dereferenced and
    // must not be null.
    static QStringList chips(const QWidget *row)
    {
        QStringList texts;
        for (const Chip *chip : row->findChildren<Chip *>())
            texts.append(chip->shownText());
        return texts;
    }
    // Each call draws a fresh id, so two records stay distinct even with equal names and hosts.
    // Fields not set here, such as the port and the identity file, keep their defaults.
    static RemoteAgent remote(const QString &name, const QString &host)
    {
        RemoteAgent agent;
        agent.id = QUuid::createUuid();
        agent.name = name;
        agent.host = host;
        agent.directory = QStringLiteral("~/src/app");
        agent.kind = AgentKind::codex;
        agent.executable = QStringLiteral("/usr/local/bin/codex");
        return agent;
    }
};

const QString looking = QStringLiteral("Looking for agents…");
const QString noAgent = QStringLiteral("Mirelo found no agent on the PATH of your login shell. It looks for claude, codex, "
                                       "opencode, gemini, hermes and droid.");
const QString failure = QStringLiteral("The login shell did not answer.");

} // namespace

TEST_F(AgentSettingsPageTest, TheSectionFollowsDiscoveryFromWaitingToTheListAndItsFailures)
{
    // No search has answered yet, so the page starts in its waiting state. Kinds count as missing
    // only once there is a result, which is why the list is still empty and its label does not
    // exist.
    AgentSettingsPage page(store, false);
    EXPECT_EQ(page.pageHeading()->title(), (PageTitle{QStringLiteral("Agents"), QStringLiteral("On this computer and over SSH")}));
    QStringList texts = shownTexts(&page);
    EXPECT_TRUE(texts.contains(looking));
    EXPECT_EQ(page.missingKinds(), QList<AgentKind>());
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("missingKinds")), nullptr);

    // A failed first search shows only its sentence.
    discover(std::unexpected(AgentServerError{failure}));
    // The list is a copy of what was on show when it was taken, so it has to be read again after
    // every discovery.
    texts = shownTexts(&page);
    EXPECT_TRUE(texts.contains(failure));
    EXPECT_FALSE(texts.contains(looking));

    // An empty map is a successful search that found nothing, not a failure. It replaces the
    // failure sentence, and the sentence shown names all six programs, so no separate label of
    // missing kinds appears.
    discover(AgentPaths{});
    texts = shownTexts(&page);
    EXPECT_TRUE(texts.contains(noAgent));
    EXPECT_FALSE(texts.contains(failure));
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("missingKinds")), nullptr);

    struct Case {
        const char *name;
        QList<AgentKind> installed;
        QString want;
    };
    // The cases cover the three ways of joining names: "A, B and C", "A" alone and "A and B". They
    // run on one page, so each also tests the change from the one before: Codex and Gemini CLI
    // have rows after the second case and are missing again in the third. Droid is installed in
    // the last case only, and the check after the loop for its row depends on that order.
    const Case cases[] = {
        {"three missing", {AgentKind::claude, AgentKind::codex, AgentKind::opencode},
         QStringLiteral("Not found: Gemini CLI (gemini), Hermes (hermes) and Droid (droid). Mirelo looks on the PATH of "
                        "your login shell.")},
        {"one missing", {AgentKind::claude, AgentKind::codex, AgentKind::opencode, AgentKind::gemini, AgentKind::hermes},
         QStringLiteral("Not found: Droid (droid). Mirelo looks on the PATH of your login shell.")},
        {"two missing", {AgentKind::claude, AgentKind::opencode, AgentKind::hermes, AgentKind::droid},
         QStringLiteral("Not found: Codex (codex) and Gemini CLI (gemini). Mirelo looks on the PATH of your login shell.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        discover(c.installed);
        // Looked up on every pass, because the label may have been rebuilt. The assertion stops
        // the test before a null label is read.
        const auto *missing = page.findChild<QLabel *>(QStringLiteral("missingKinds"));
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(shownText(missing), c.want);
        for (const AgentKind kind : c.installed)
            EXPECT_NE(installedRow(page, kind), nullptr);
    }

    // A later failure stands above the list of the earlier result.
    discover(std::unexpected(AgentServerError{failure}));
    texts = shownTexts(&page);
    EXPECT_TRUE(texts.contains(failure));
    EXPECT_NE(installedRow(page, AgentKind::droid), nullptr);
}

TEST_F(AgentSettingsPageTest, RowsCarryTheDefaultTheRunningCountAndTerminalOnly)
{
    // Discovery has finished before the page exists, so the page must build its rows from the
    // result the store already holds.
    discover({allAgentKinds.begin(), allAgentKinds.end()});
    AgentSettingsPage page(store, false);
    // With no default every row offers to become it.
    for (const AgentKind kind : allAgentKinds)
        EXPECT_NE(childWithText<StyledButton>(installedRow(page, kind), QStringLiteral("Make Default")), nullptr);

    // The pointer is good only up to the click. Becoming the default takes this button off the
    // row, so the checks below search the row again.
    StyledButton *makeDefault = childWithText<StyledButton>(installedRow(page, AgentKind::opencode), QStringLiteral("Make Default"));
    EXPECT_EQ(makeDefault->accessibleName(), QStringLiteral("Make opencode the Default"));
    makeDefault->click();
    EXPECT_EQ(store.defaultAgent(), AgentKind::opencode);
    EXPECT_EQ(chips(installedRow(page, AgentKind::opencode)), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(childWithText<StyledButton>(installedRow(page, AgentKind::opencode), QStringLiteral("Make Default")), nullptr);
    EXPECT_NE(childWithText<StyledButton>(installedRow(page, AgentKind::claude), QStringLiteral("Make Default")), nullptr);

    // The Claude session has to be added first: further down it is stopped as the store's session
    // 0, and its chip must then go.
    addSession(AgentKind::claude);
    for (int count = 0; count < 3; ++count)
        addSession(AgentKind::codex);
    // A stopped session is not counted. The row shows just "Terminal only", as do the rows of
    // hermes and droid, which had no session.
    addSession(AgentKind::gemini)->stop();
    EXPECT_EQ(chips(installedRow(page, AgentKind::claude)), QStringList{QStringLiteral("1 session running")});
    EXPECT_EQ(chips(installedRow(page, AgentKind::codex)), QStringList{QStringLiteral("3 sessions running")});
    EXPECT_EQ(chips(installedRow(page, AgentKind::gemini)), QStringList{QStringLiteral("Terminal only")});
    EXPECT_EQ(chips(installedRow(page, AgentKind::hermes)), QStringList{QStringLiteral("Terminal only")});
    EXPECT_EQ(chips(installedRow(page, AgentKind::droid)), QStringList{QStringLiteral("Terminal only")});
    store.sessions()[0]->stop();
    // With no running session and another kind as the default, nothing is left to show, so the row
    // has no chip.
    EXPECT_EQ(chips(installedRow(page, AgentKind::claude)), QStringList());

    // A spy records only signals emitted after it was made, so it must come before the click. In
    // `started[0][0]` the first index picks the emission and the second its argument.
    QSignalSpy started(&page, &AgentSettingsPage::startSessionRequested);
    childWithText<StyledButton>(installedRow(page, AgentKind::codex), QStringLiteral("Start Session…"))->click();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].value<AgentKind>(), AgentKind::codex);
}

TEST_F(AgentSettingsPageTest, RemoteAgentsOpenAndGoAtOnce)
{
    const RemoteAgent named = remote(QStringLiteral("Build box"), QStringLiteral("build.example"));
    const RemoteAgent unnamed = remote(QStringLiteral("GPU box"), QStringLiteral("gpu.example"));
    ASSERT_TRUE(store.saveRemote(named).has_value());
    ASSERT_TRUE(store.saveRemote(unnamed).has_value());
    // A record needs a name to be saved.
    EXPECT_FALSE(store.saveRemote(remote(QString(), QStringLiteral("gpu.example"))).has_value());
    AgentSettingsPage page(store, false);
    QStringList texts = shownTexts(&page);
    EXPECT_TRUE(texts.contains(QStringLiteral("Build box")));
    EXPECT_TRUE(texts.contains(QStringLiteral("GPU box")));
    // The second line of an entry is put together from the kind's display name, the host and the
    // folder, with the folder written as it was saved and its "~" not expanded.
    EXPECT_TRUE(texts.contains(QStringLiteral("Codex · gpu.example:~/src/app")));

    QSignalSpy opened(&page, &AgentSettingsPage::openRemoteRequested);
    QList<StyledButton *> openButtons;
    // The buttons come in the order of the page's child widgets, which has to match the order of
    // saving: the second button must ask for the second record's id.
    for (StyledButton *button : page.findChildren<StyledButton *>())
        if (button->text() == QStringLiteral("Open"))
            openButtons.append(button);
    ASSERT_EQ(openButtons.size(), 2);
    openButtons[1]->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toUuid(), unnamed.id);

    // Each round searches the page anew and presses the first "Remove" it finds. No events are
    // processed in between, so the removed entry's button must be gone as soon as the click
    // returns, or the second round would press it again.
    for (int left = 2; left > 0; --left)
        childWithText<StyledButton>(&page, QStringLiteral("Remove"))->click();
    EXPECT_TRUE(store.remotes().isEmpty());
    EXPECT_TRUE(shownTexts(&page).contains(QStringLiteral("No remote agent yet.")));
}

TEST_F(AgentSettingsPageTest, JoiningNeedsCodexOrOpencodeAndStartsOnCodexWhenFound)
{
    AgentSettingsPage page(store, false);
    // The same sentence serves before any search has answered and after one that found only agents
    // whose sessions cannot be joined, here Claude and Gemini.
    const QString cannot = QStringLiteral("Install Codex or opencode to join one of their sessions.");
    EXPECT_FALSE(page.joinButton()->isEnabled());
    EXPECT_EQ(page.joinButton()->toolTip(), cannot);
    discover({AgentKind::claude, AgentKind::gemini});
    EXPECT_FALSE(page.joinButton()->isEnabled());
    EXPECT_EQ(page.joinButton()->toolTip(), cannot);

    discover({AgentKind::claude, AgentKind::opencode});
    EXPECT_TRUE(page.joinButton()->isEnabled());
    EXPECT_EQ(page.joinButton()->toolTip(), QStringLiteral("Join a running Codex or opencode session."));
    page.joinButton()->click();
    ASSERT_NE(page.joinForm(), nullptr);
    // Codex was not among the found agents, so the form starts on opencode, the one of the two
    // that is there.
    EXPECT_EQ(page.joinForm()->kind(), AgentKind::opencode);
    page.joinForm()->reject();
    // Rejecting closes the form, but the page may let go of it only once events have run, hence
    // the wait.
    ASSERT_TRUE(eventually([&] { return page.joinForm() == nullptr; }));
}

TEST_F(AgentSettingsPageTest, OpenedToAddTheAddBoxStandsOutAndComesToTheTop)
{
    // The default, the running session and the remote fill the sections above the add box, which
    // pushes it down far enough for scrolling to matter.
    discover({AgentKind::claude, AgentKind::codex, AgentKind::gemini});
    store.setDefaultAgent(AgentKind::codex);
    addSession(AgentKind::codex);
    ASSERT_TRUE(store.saveRemote(remote(QStringLiteral("Build box"), QStringLiteral("build.example"))).has_value());

    AgentSettingsPage plain(store, false);
    plain.resize(900, 900);
    plain.show();
    EXPECT_EQ(plain.scrollArea()->verticalScrollBar()->value(), 0);
    savePicture(&plain, QStringLiteral("agent-settings-page"));
    EXPECT_EQ(cutTexts(&plain), QStringList());

    AgentSettingsPage adding(store, true);
    // The window is low on purpose: if the whole content fitted, the scroll bar would have no
    // range and the page could not move to the box.
    adding.resize(900, 420);
    adding.show();
    QWidget *content = adding.scrollArea()->widget();
    // Measured in the content's own coordinates, so the value does not change with the scroll
    // position.
    const int boxTop = adding.addBox()->mapTo(content, QPoint(0, 0)).y();
    EXPECT_GT(boxTop, 0);
    // The box reaches the top only if enough content follows it. With a box at 500 and a maximum
    // of 350, for instance, the bar can go no further than 350, and that is the value expected.
    EXPECT_EQ(adding.scrollArea()->verticalScrollBar()->value(),
              std::min(boxTop, adding.scrollArea()->verticalScrollBar()->maximum()));
    // Without this the check above would also pass at a maximum of 0, where both sides are 0 and
    // nothing has scrolled.
    EXPECT_GT(adding.scrollArea()->verticalScrollBar()->value(), 0);
    savePicture(&adding, QStringLiteral("agent-settings-page-adding"));
}

// The add box's three cards stand side by side where they fit and one under another in a narrower
// column: at no width does the page ask for more than it has, nor a card get less than it needs.
TEST_F(AgentSettingsPageTest, TheAddCardsFitANarrowColumn)
{
    discover({AgentKind::claude, AgentKind::codex});
    AgentSettingsPage page(store, true);
    page.show();
    for (const int width : {480, 560, 640, 900}) {
        SCOPED_TRACE(width);
        page.resize(width, 700);
        // Layout changes travel as posted events, and handling one can post another, so a single
        // turn may leave the sizes half settled.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        const QWidget *content = page.scrollArea()->widget();
        // This compares what the content needs at least, while the next check compares the width
        // it was given. The viewport is the right measure because it leaves out the room taken by
        // a vertical scroll bar.
        EXPECT_LE(content->minimumSizeHint().width(), page.scrollArea()->viewport()->width()) << "the page scrolls sideways";
        EXPECT_LE(content->width(), page.scrollArea()->viewport()->width());
        const QList<QWidget *> cards = page.addBox()->findChildren<QWidget *>(QStringLiteral("addCard"));
        ASSERT_EQ(cards.size(), 3);
        for (const QWidget *card : cards)
            EXPECT_GE(card->width(), card->minimumSizeHint().width());
        // Only the widest case fixes the arrangement: the first and third card share a top edge.
        // At the narrower widths any arrangement passes as long as everything fits.
        if (width == 900) {
            EXPECT_EQ(cards[0]->y(), cards[2]->y()) << "side by side where they fit";
        }
    }
}
