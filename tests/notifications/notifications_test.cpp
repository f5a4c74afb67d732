// Notices through a notification service on a private bus: one notice per target, none for the
// page on screen, the user's switches, escaped bodies and clicks that open the page.

#include "NoticeBus.h"
#include "support/Eventually.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Both tickets have the key K-1 and differ in their connection alone, so a target compared by key
// would mix them up.
const NoticeTarget ticketA = NoticeTarget::ticket(QStringLiteral("A"), QStringLiteral("K-1"));
const NoticeTarget ticketB = NoticeTarget::ticket(QStringLiteral("B"), QStringLiteral("K-1"));
// Written in lower case, while the identifier is expected in upper case.
const QUuid session = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));

TEST(NoticeTargetTest, IdentifierNamesTheTargetWhateverTheKind)
{
    EXPECT_EQ(ticketA.identifier(), QStringLiteral("ticket:A/K-1"));
    EXPECT_EQ(NoticeTarget::agent(session).identifier(), QStringLiteral("agent:1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    EXPECT_NE(ticketA, ticketB);
    // Joined with a slash, both pairs would read "A/K/1". They must still differ, so equality
    // can't rest on such a joined text.
    EXPECT_NE(NoticeTarget::ticket(QStringLiteral("A/K"), QStringLiteral("1")), NoticeTarget::ticket(QStringLiteral("A"), QStringLiteral("K/1")));
    EXPECT_EQ(NoticeTarget::agent(session), NoticeTarget::agent(QUuid(session.toString().toUpper())));
}

// Posts of different kinds are used on purpose: the target decides what is replaced, not the kind.
TEST_F(NoticeBus, LaterNoticeForTheSameTargetReplacesTheEarlierOne)
{
    notifications->post(NoticeKind::waiting, ticketA, QStringLiteral("K-1 · Commit & Push"),
                        QStringLiteral("Confirm the branches before Mirelo pushes."));
    ASSERT_TRUE(waitForNotices(1));
    notifications->post(NoticeKind::chainEnded, ticketA, QStringLiteral("K-1 · The chain ended"),
                        QStringLiteral("All 2 steps ran."));
    ASSERT_TRUE(waitForNotices(2));
    notifications->post(NoticeKind::turnEnded, NoticeTarget::agent(session), QStringLiteral("Codex in payments"),
                        QStringLiteral("Codex finished its turn."));
    ASSERT_TRUE(waitForNotices(3));

    const auto &received = service->received();
    // In the desktop notification protocol, 0 means that a notice replaces none. The agent's
    // notice has 0 as well, since its target is a different one.
    EXPECT_EQ(received[0].replacesId, 0u);
    EXPECT_EQ(received[1].replacesId, received[0].id);
    EXPECT_EQ(received[2].replacesId, 0u);
    ASSERT_EQ(service->shown().size(), 2);
    // The second text is found under the first notice's id, so the notice was updated in place.
    EXPECT_EQ(service->shown().value(received[0].id).summary, QStringLiteral("K-1 · The chain ended"));
    EXPECT_EQ(received[0].appName, QStringLiteral("Mirelo"));
    // "default" is the action a notification service invokes when the notice itself is clicked.
    // Without it a click would not be reported.
    EXPECT_TRUE(received[0].actions.contains(QStringLiteral("default")));
}

TEST_F(NoticeBus, NoticesPostedBeforeTheServiceAnswersStillReplace)
{
    // The loop doesn't let events run between the posts, so the id of the first notice isn't known
    // yet when the second and third are posted.
    for (const char *body : {"first", "second", "third"})
        notifications->post(NoticeKind::turnEnded, ticketA, QStringLiteral("K-1 · Codex"), QString::fromLatin1(body));
    // Waits for the last text instead of a count, so the test doesn't depend on how many of the
    // earlier posts reach the service.
    ASSERT_TRUE(eventually([&] { return !service->received().isEmpty() && service->received().last().body == QStringLiteral("third"); }));

    EXPECT_EQ(service->shown().size(), 1);
}

TEST_F(NoticeBus, NothingIsPostedForThePageOnScreenWhileMireloIsInFront)
{
    // The fixture's callbacks read active and onScreen at each post, so changing them between
    // posts is enough. A post is dropped when both hold: Mirelo is in front and the page on screen
    // is the target's. Each later post breaks one of these conditions.
    active = true;
    onScreen = ticketA;
    notifications->post(NoticeKind::turnEnded, ticketA, QStringLiteral("on screen"), QStringLiteral("body"));
    notifications->post(NoticeKind::turnEnded, ticketB, QStringLiteral("other connection"), QStringLiteral("body"));
    active = false;
    notifications->post(NoticeKind::turnEnded, ticketA, QStringLiteral("in the background"), QStringLiteral("body"));
    active = true;
    onScreen.reset();
    notifications->post(NoticeKind::waiting, NoticeTarget::agent(session), QStringLiteral("no page"), QStringLiteral("body"));
    ASSERT_TRUE(waitForNotices(3));

    // The dropped post came first, so had it been sent, it would stand at the head of this list.
    EXPECT_EQ(receivedTitles(),
              (QStringList{QStringLiteral("other connection"), QStringLiteral("in the background"), QStringLiteral("no page")}));
}

TEST_F(NoticeBus, KindsSwitchedOffPostNothing)
{
    // A stored false turns a kind off. A text such as "yes" is no usable switch value and leaves
    // the kind on, as does a missing one.
    defaults.setValue(noticeSwitchKey(NoticeKind::turnEnded), false);
    defaults.setValue(noticeSwitchKey(NoticeKind::chainEnded), QStringLiteral("yes"));
    notifications->post(NoticeKind::turnEnded, ticketA, QStringLiteral("switched off"), QStringLiteral("body"));
    notifications->post(NoticeKind::chainEnded, ticketB, QStringLiteral("text counts as on"), QStringLiteral("body"));
    notifications->post(NoticeKind::waiting, NoticeTarget::agent(session), QStringLiteral("missing is on"), QStringLiteral("body"));
    ASSERT_TRUE(waitForNotices(2));

    EXPECT_EQ(receivedTitles(), (QStringList{QStringLiteral("text counts as on"), QStringLiteral("missing is on")}));
}

TEST_F(NoticeBus, SwitchesKeepTheirValueAcrossRuns)
{
    // Read back from the file, the false may come as text, and it still has to count as off. The
    // number 0 is different: it isn't taken for false, so that kind stays on.
    defaults.setValue(noticeSwitchKey(NoticeKind::waiting), false);
    defaults.setValue(noticeSwitchKey(NoticeKind::checksEnded), true);
    defaults.setValue(noticeSwitchKey(NoticeKind::automationStarted), 0);
    // A second store reads the file afresh, where values have lost their types.
    UserDefaults reread(QDir(home.path()).filePath(QStringLiteral("mirelo.conf")));
    Notifications later(&reread, bus.connect(QStringLiteral("later")));

    EXPECT_FALSE(later.isEnabled(NoticeKind::waiting));
    EXPECT_TRUE(later.isEnabled(NoticeKind::checksEnded));
    // Nothing was stored for this kind, so the default applies after a restart as well.
    EXPECT_TRUE(later.isEnabled(NoticeKind::turnEnded));
    EXPECT_EQ(noticeSwitchKey(NoticeKind::automationStarted), QStringLiteral("notifications.automationStarted"));
    EXPECT_TRUE(later.isEnabled(NoticeKind::automationStarted));
}

TEST_F(NoticeBus, BodiesAreEscapedWhenTheServiceReadsMarkup)
{
    // Holds the four characters that need escaping here: both angle brackets, the quotation mark
    // and the ampersand.
    const QString body = QStringLiteral("Finished: <a href=\"https://x.example\">fix</a> & <b>more</b>");
    struct Case {
        const char *name;
        QStringList capabilities;
        QString want;
    };
    const Case cases[] = {
        {"reads markup", {QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("Finished: &lt;a href=&quot;https://x.example&quot;&gt;fix&lt;/a&gt; &amp; &lt;b&gt;more&lt;/b&gt;")},
        {"plain text", {QStringLiteral("body")}, body},
    };
    // The service keeps the notices of both cases, so the count to wait for runs on across the
    // loop.
    qsizetype posted = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->capabilities = c.capabilities;
        // A new client for each case, made after the capabilities are set, so it can't work from
        // what an earlier one learned. The random target below keeps the posts from replacing each
        // other.
        const auto fresh = makeNotifications();
        fresh->post(NoticeKind::turnEnded, NoticeTarget::agent(QUuid::createUuid()), QStringLiteral("<b>title</b>"), body);
        ASSERT_TRUE(waitForNotices(++posted));
        EXPECT_EQ(service->received().last().body, c.want);
        // The title stays as posted in both cases; escaping applies to the body alone.
        EXPECT_EQ(service->received().last().summary, QStringLiteral("<b>title</b>"));
    }
}

TEST_F(NoticeBus, ClickingANoticeAsksToOpenItsPage)
{
    std::vector<NoticeTarget> opened;
    // The targets are collected in the order of the clicks, which the checks at the end rely on.
    QObject::connect(notifications.get(), &Notifications::openRequested,
                     [&](const NoticeTarget &target) { opened.push_back(target); });
    notifications->post(NoticeKind::waiting, NoticeTarget::agent(session), QStringLiteral("Claude Code in payments"),
                        QStringLiteral("Waits for you: Run tests"));
    notifications->post(NoticeKind::waiting, ticketA, QStringLiteral("K-1 · Claude Code"), QStringLiteral("Waits for you: Edit"));
    ASSERT_TRUE(waitForNotices(2));
    const uint agentNotice = service->received()[0].id;
    const uint ticketNotice = service->received()[1].id;

    // Another program's notice and another action are not ours to open.
    service->click(ticketNotice + 100);
    // Right notice, wrong action: the id alone must not be enough to open a page.
    service->click(agentNotice, QStringLiteral("dismiss"));
    service->click(agentNotice);
    service->click(ticketNotice);
    ASSERT_TRUE(eventually([&] { return opened.size() >= 2; }));

    // The wait would also accept more than two. Since the two clicks to ignore were sent first, a
    // page opened by one of them would show up in this count or in the order below.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], NoticeTarget::agent(session));
    EXPECT_EQ(opened[1], ticketA);
}

} // namespace
