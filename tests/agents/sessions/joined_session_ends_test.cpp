#include "agents/sessions/AgentSession.h"

#include "support/Eventually.h"
#include "support/FakeCodexProxy.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// How a session joined to the person's Codex daemon ends: its proxy ends, after the join (the
// daemon stopped, then a message went) or during it; the tab is closed during the join or after it;
// or the session is deleted with the application, still joined.
struct SessionEnd {
    enum class By { daemonStop, proxyEnd, closing, deletion };
    const char *name;
    By by;
    bool duringJoin;
};

void PrintTo(const SessionEnd &end, std::ostream *out)
{
    *out << end.name;
}

QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// The daemon holds thread "t1" and reports its rate limits as it resumes it; the join's own end
// answers the resume not at all, or with the proxy's end.
QJsonObject scenario(const SessionEnd &end)
{
    QJsonArray resume{QJsonObject{{QStringLiteral("send"), json(R"({"method": "account/rateLimits/updated",
                                                                    "params": {"rateLimits": {"primary": {}}}})")}}};
    if (end.by == SessionEnd::By::proxyEnd) {
        resume.append(QJsonObject{{QStringLiteral("stderr"), QStringLiteral("Error: thread t1 is not loaded")}});
        resume.append(QJsonObject{{QStringLiteral("exit"), 1}});
    } else if (!end.duringJoin) {
        resume.append(json(R"({"reply": {"thread": {"id": "t1", "status": {"type": "idle"}}}})"));
    }
    return QJsonObject{{QStringLiteral("on"), QJsonObject{{QStringLiteral("thread/resume"), resume}}}};
}

class JoinedSessionEnds : public ::testing::TestWithParam<SessionEnd>
{
};

} // namespace

// The session's exit action holds a QPointer to the session: a closure that is destroyed once too
// often frees it while the proxy's end still holds a copy. Each end is one sentence, never a crash.
TEST_P(JoinedSessionEnds, EachEndIsASentence)
{
    const SessionEnd &end = GetParam();
    FakeCodexProxy proxy(scenario(end));
    AgentSession::Setup setup;
    setup.kind = AgentKind::codex;
    setup.executable = proxy.codexPath();
    setup.shell = proxy.shellPath();
    setup.folder = QFile::encodeName(QDir::homePath());
    setup.joined = AgentJoin::codex(QStringLiteral("t1"));
    auto session = std::make_unique<AgentSession>(std::move(setup));
    int usageReports = 0;
    session->conversation().onUsage = [&usageReports](const AgentUsage::Report &) { ++usageReports; };
    ASSERT_TRUE(eventually([&] { return usageReports > 0; })) << "the join reached the thread's resume";
    if (!end.duringJoin) {
        ASSERT_TRUE(eventually([&] { return session->conversation().activity() == AgentConversation::Activity::idle; }));
    }

    switch (end.by) {
    case SessionEnd::By::daemonStop:
        proxy.stopDaemon();
        runTask(session->send(QStringLiteral("Are you there?")));
        ASSERT_TRUE(eventually([&] { return !session->isRunning(); }));
        ASSERT_TRUE(session->state().endedWith);
        EXPECT_TRUE(session->state().endedWith->startsWith(QStringLiteral("The Codex proxy stopped.\nError: ")))
            << session->state().endedWith->toStdString();
        break;
    case SessionEnd::By::proxyEnd:
        // A join that fails says why as the session's failure to start.
        ASSERT_TRUE(eventually([&] { return !session->isRunning(); }));
        EXPECT_EQ(session->conversation().error(), QStringLiteral("The Codex proxy stopped.\nError: thread t1 is not loaded"));
        break;
    case SessionEnd::By::closing: {
        // As the store closes a tab: stopped, then deleted from the event loop.
        const QPointer<AgentSession> closed(session.get());
        session->stop();
        EXPECT_EQ(session->state().endedWith, std::nullopt);
        session.release()->deleteLater();
        ASSERT_TRUE(eventually([&] { return closed.isNull(); }));
        break;
    }
    case SessionEnd::By::deletion:
        session.reset();
        break;
    }
    // Whatever the proxy's end still had to tell arrives now, and finds its session whole or gone.
    QCoreApplication::sendPostedEvents();
    session.reset();
    QCoreApplication::sendPostedEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Codex, JoinedSessionEnds,
    ::testing::Values(SessionEnd{"TheProxyAfterItsDaemonStopped", SessionEnd::By::daemonStop, false},
                      SessionEnd{"TheProxyDuringTheJoin", SessionEnd::By::proxyEnd, true},
                      SessionEnd{"TheTabClosedDuringTheJoin", SessionEnd::By::closing, true},
                      SessionEnd{"TheTabClosedAfterTheJoin", SessionEnd::By::closing, false},
                      SessionEnd{"DeletedAtQuitDuringTheJoin", SessionEnd::By::deletion, true},
                      SessionEnd{"DeletedAtQuitAfterTheJoin", SessionEnd::By::deletion, false}),
    [](const ::testing::TestParamInfo<SessionEnd> &info) { return std::string(info.param.name); });
