// The device relay against the fake server's device service, with sessions the test shares.
#include "agents/servers/DeviceRelay.h"

#include "account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "api/schema/DeviceLimits.h"
#include "support/Errors.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using Rpc::DeviceService::SyncDevice;
namespace v1 = mirelo::v1;
using Message = AgentConversation::Message;
using Request = AgentConversation::Request;
using Pass = DeviceRelay::Pass;
using Outcome = DeviceRelay::Pass::Outcome;

// GoogleTest finds this through argument-dependent lookup when an EXPECT_EQ on a Pass fails. It
// stands outside the unnamed namespace because such a lookup would not see it in there.
void PrintTo(const Pass &pass, std::ostream *out)
{
    // Indexed by the numeric value of the outcome, so the names must stand in the order of the
    // enum, and a new outcome needs its name here or the index runs past the array.
    static constexpr const char *outcomes[] = {"applied", "failed", "dropped", "paused"};
    *out << outcomes[int(pass.outcome)] << ", " << pass.wait << " s";
}

namespace {

// The relay is built with this object before a test shares anything, so sessions added to the list
// later still reach it at its next look.
class FakeSessions : public DeviceSessions
{
public:
    QList<SharedSession> sharedSessions() const override { return sessions; }

    QList<SharedSession> sessions;
};

// One shared session whose actions the test can watch.
struct Watched {
    // The actions below capture `this`, and share() hands out copies of them. A Watched must
    // therefore stay where it was built and live for as long as passes may use its session.
    explicit Watched(QString id, SharedSession::Kind kind = SharedSession::Kind::agent)
    {
        session.id = std::move(id);
        session.kind = kind;
        // Copies of the session carry the same pointer, so a message or card added after share()
        // is visible to the relay at its next pass.
        session.conversation = conversation.get();
        // The text is recorded before the result is known, so `sent` lists each attempt that
        // reached the agent, including those that report failure.
        session.send = [this](QString text) -> QCoro::Task<bool> {
            sent.append(text);
            co_return deliver;
        };
        session.answer = [this](Request card, bool accept) -> QCoro::Task<bool> {
            answered.append({card.id, accept});
            co_return deliver;
        };
        // Only counts. The session stays in the shared list, so later commands to it still find it
        // open.
        session.end = [this] { ++ended; };
    }

    std::unique_ptr<AgentConversation> conversation = std::make_unique<AgentConversation>();
    SharedSession session;
    QStringList sent;
    QList<QPair<QString, bool>> answered;
    int ended = 0;
    // Read when an action runs and not when it is set up, so a test can change it at any time.
    // False makes both send and answer report that the agent did not take it.
    bool deliver = true;
};

// The watched sessions are a list of id and version pairs and not a map, so that a test can name
// one session twice. An empty version says that the server holds nothing of that session yet.
v1::SyncDeviceResponse answerWith(int nextSync, QList<QPair<QString, QString>> watched = {},
                                  QList<v1::DeviceCommand> commands = {})
{
    v1::SyncDeviceResponse response;
    response.set_next_sync_seconds(nextSync);
    for (const auto &[id, version] : watched) {
        v1::WatchedSession *entry = response.add_watched();
        entry->set_session_id(id.toStdString());
        entry->set_version(version.toStdString());
    }
    for (const v1::DeviceCommand &command : commands)
        *response.add_commands() = command;
    return response;
}

// Leaves the request id and the accept flag unset; a command that answers a card needs both set by
// the caller.
v1::DeviceCommand command(const char *id, const QString &session, v1::DeviceCommandKind kind, const char *text = "")
{
    v1::DeviceCommand command;
    command.set_id(id);
    command.set_session_id(session.toStdString());
    command.set_kind(kind);
    command.set_text(text);
    return command;
}

class DeviceRelayTest : public AccountFixture
{
protected:
    DeviceRelayTest()
    {
        signIn();
        // The clock reads `now` at each call. It belongs to this one relay: a test that builds
        // another and looks at lastSync() has to set it again.
        relay->setClock([this] { return now; });
    }

    // Runs a single pass to its end and returns what it decided, without the loop and without
    // waiting.
    Pass tick() { return runTask(relay->tick()); }

    void share(Watched &watched) { sessions.sessions.append(watched.session); }

    FakeSessions sessions;
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);
    // Declared after `sessions` and `now`, which it refers to, so that it is destroyed before
    // them.
    std::unique_ptr<DeviceRelay> relay =
        std::make_unique<DeviceRelay>(account, sessions, defaults, QStringLiteral("Ada's laptop"));
};

} // namespace

TEST_F(DeviceRelayTest, WaitsWhatTheServerAndTheSwitchesSay)
{
    // `arrange` runs after the shared state has been reset and before the pass; `requests` is how
    // many calls that one pass may make.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        Pass pass;
        int requests;
    };
    const auto answering = [this](int seconds) {
        // The number is captured by value, because the outer call has long returned when the case
        // runs this.
        return [this, seconds] { server.respond(SyncDevice, answerWith(seconds)); };
    };
    const Case cases[] = {
        {"one second, which is also the wait after a dropped answer", answering(1), {Outcome::applied, 1}, 1},
        {"five seconds, which is also the wait of a paused pass", answering(5), {Outcome::applied, 5}, 1},
        {"an absent interval", answering(0), {Outcome::applied, 1}, 1},
        {"two seconds", answering(2), {Outcome::applied, 2}, 1},
        {"more than a minute", answering(61), {Outcome::applied, 60}, 1},
        {"a negative interval", answering(-5), {Outcome::applied, 1}, 1},
        {"a failed call",
         [this] {
             server.fail(SyncDevice, {QStringLiteral("internal"), QStringLiteral("The server broke."), {}, 500});
         },
         {Outcome::failed, 15}, 1},
        {"an answer to a request sent before sharing was switched off",
         [this] {
             // The handler runs while the request is under way, so the switch changes between
             // sending and answering. The answer carries a 30 second wait, a watched session and a
             // command: a wait of 1 and the empty results below show that none of them was taken
             // over.
             server.handle(SyncDevice, [this](const v1::SyncDeviceRequest &) {
                 defaults.setValue(DeviceRelay::shareKey, false);
                 return FakeConnectServer::Reply<v1::SyncDeviceResponse>(
                     answerWith(30, {{"a-1", ""}}, {command("c1", "a-1", v1::DEVICE_COMMAND_KIND_END_SESSION)}));
             });
         },
         {Outcome::dropped, 1}, 1},
        {"an answer that arrives in another workspace",
         [this] {
             server.handle(SyncDevice, [this](const v1::SyncDeviceRequest &) {
                 // Still signed in, so it is the changed workspace alone that makes the relay drop
                 // the answer.
                 account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"),
                                                               QStringLiteral("ws-2"), QStringLiteral("Other")}});
                 return FakeConnectServer::Reply<v1::SyncDeviceResponse>(
                     answerWith(30, {{"a-1", ""}}, {command("c1", "a-1", v1::DEVICE_COMMAND_KIND_END_SESSION)}));
             });
         },
         {Outcome::dropped, 1}, 1},
        {"sharing off",
         [this] {
             // An answer is ready although none should be fetched: a pass that wrongly called the
             // server would show up as applied with 30 seconds and one request.
             server.respond(SyncDevice, answerWith(30));
             defaults.setValue(DeviceRelay::shareKey, false);
         },
         {Outcome::paused, 5}, 0},
        {"signed out",
         [this] {
             server.respond(SyncDevice, answerWith(30));
             account.setState(AccountStore::SignedOut{});
         },
         {Outcome::paused, 5}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case switched off. The cases that leave the key alone expect an
        // applied pass, so an absent key counts as sharing on.
        defaults.remove(DeviceRelay::shareKey);
        signIn();
        relay = std::make_unique<DeviceRelay>(account, sessions, defaults, QStringLiteral("Ada's laptop"));
        // The fake server keeps the requests of all cases, so each case compares with the count
        // before it.
        const qsizetype before = server.requestsTo(SyncDevice).size();
        c.arrange();
        EXPECT_EQ(tick(), c.pass);
        EXPECT_EQ(server.requestsTo(SyncDevice).size() - before, c.requests);
        // Only an applied answer counts sessions as watched or carries out its commands; a refusal
        // would be a result at once.
        EXPECT_EQ(relay->watchedCount(), 0);
        EXPECT_TRUE(relay->results().isEmpty());
    }
}

// A failure and the time of the last sync are separate: a failed call sets the first and leaves
// the second alone, a paused pass touches neither, and an applied answer clears the first and sets
// the second.
TEST_F(DeviceRelayTest, AFailureStaysUntilAnAnswerIsApplied)
{
    server.fail(SyncDevice, {QStringLiteral("internal"), QStringLiteral("The server broke."), {}, 500});
    EXPECT_EQ(tick(), (Pass{Outcome::failed, DeviceRelay::failureWait}));
    EXPECT_EQ(relay->failure(), QStringLiteral("The server broke."));
    EXPECT_EQ(relay->lastSync(), std::nullopt);

    // Switching sharing off keeps the sentence: nothing was tried since.
    defaults.setValue(DeviceRelay::shareKey, false);
    EXPECT_EQ(tick().outcome, Outcome::paused);
    EXPECT_EQ(relay->failure(), QStringLiteral("The server broke."));

    defaults.setValue(DeviceRelay::shareKey, true);
    // Three entries but two sessions, since a-1 is listed twice; the count below is 2. Neither is
    // shared here, so the count follows the server's list and not the open sessions.
    server.respond(SyncDevice, answerWith(3, {{"a-1", "v"}, {"a-2", "w"}, {"a-1", "x"}}));
    EXPECT_EQ(tick(), (Pass{Outcome::applied, 3}));
    EXPECT_EQ(relay->failure(), std::nullopt);
    EXPECT_EQ(relay->lastSync(), now);
    EXPECT_EQ(relay->watchedCount(), 2);
}

TEST_F(DeviceRelayTest, TheLoopPassesAtOnceAndThenAfterEachWait)
{
    server.respond(SyncDevice, answerWith(7));
    QList<std::chrono::seconds> waits;
    // Stands in for the real wait and returns at once. True lets the loop go on and false ends it:
    // the calls that make the list 1 and 2 long continue, the third stops. Ending it also matters
    // because the list is a local that the relay outlives.
    relay->setSleep([&waits](std::chrono::seconds wait, CancellationToken) -> QCoro::Task<bool> {
        waits.append(wait);
        co_return waits.size() < 3;
    });
    relay->start();
    // The second call must not start a second loop, which would add requests beyond the three
    // expected.
    relay->start();
    ASSERT_TRUE(eventually([&] { return waits.size() == 3; }));
    EXPECT_EQ(waits, (QList<std::chrono::seconds>{std::chrono::seconds(7), std::chrono::seconds(7), std::chrono::seconds(7)}));
    EXPECT_EQ(server.requestsTo(SyncDevice).size(), 3);
}

// Every interval the server may ask for paces the loop, also those that equal a wait of the relay's own.
TEST_F(DeviceRelayTest, TheLoopSyncsAgainAfterEveryIntervalTheServerAsksFor)
{
    struct Case {
        int asked;
        int wait;
    };
    QList<Case> cases;
    // Covers 1, 5 and 15, which are also the waits after a dropped, a paused and a failed pass. A
    // loop that told outcomes apart by their wait would stumble on these.
    for (int seconds = 1; seconds <= 60; ++seconds)
        cases.append({seconds, seconds});
    // Outside the range the wait is clamped: 0 and -5 become 1, while 61 and 3600 become 60.
    cases.append({{0, 1}, {-5, 1}, {61, 60}, {3600, 60}});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "next_sync_seconds " << c.asked);
        server.respond(SyncDevice, answerWith(c.asked));
        // The previous loop was ended by its sleep, so each case starts a relay of its own. It has
        // no last sync yet, which lets the check at the end prove that an answer was applied in
        // this case.
        relay = std::make_unique<DeviceRelay>(account, sessions, defaults, QStringLiteral("Ada's laptop"));
        relay->setClock([this] { return now; });
        const qsizetype before = server.requestsTo(SyncDevice).size();
        QList<std::chrono::seconds> waits;
        relay->setSleep([&waits](std::chrono::seconds wait, CancellationToken) -> QCoro::Task<bool> {
            waits.append(wait);
            co_return waits.size() < 2;
        });
        relay->start();
        // The pass at once, then one after the asked wait.
        ASSERT_TRUE(eventually([&] { return waits.size() == 2; }));
        EXPECT_EQ(waits, QList<std::chrono::seconds>(2, std::chrono::seconds(c.wait)));
        EXPECT_EQ(server.requestsTo(SyncDevice).size() - before, 2);
        EXPECT_EQ(relay->lastSync(), now);
    }
}

TEST_F(DeviceRelayTest, WhileSharingIsOffTheLoopWaitsForTheSwitchAndNotForATime)
{
    server.respond(SyncDevice, answerWith(7));
    defaults.setValue(DeviceRelay::shareKey, false);
    QList<std::chrono::seconds> waits;
    // Would also record a wait for the paused pass, so an empty list after start() shows that the
    // loop did not sleep for that pass's 5 seconds.
    relay->setSleep([&waits](std::chrono::seconds wait, CancellationToken) -> QCoro::Task<bool> {
        waits.append(wait);
        co_return false;
    });
    relay->start();
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_TRUE(server.requestsTo(SyncDevice).isEmpty());

    // Changing the setting is all that happens here: no tick and no second start. The loop must
    // notice it, make one request and then sleep the 7 seconds the server asked for.
    defaults.setValue(DeviceRelay::shareKey, true);
    ASSERT_TRUE(eventually([&] { return !waits.isEmpty(); }));
    EXPECT_EQ(waits, QList<std::chrono::seconds>{std::chrono::seconds(7)});
    EXPECT_EQ(server.requestsTo(SyncDevice).size(), 1);
}

TEST_F(DeviceRelayTest, RefusesEveryCommandWhileRemoteControlIsOff)
{
    Watched agent(QStringLiteral("a-1"));
    agent.conversation->addRequest({QStringLiteral("card-1"), QStringLiteral("Run ls"), QStringLiteral("ls"), true, false});
    Watched ticket(QStringLiteral("t-1"), SharedSession::Kind::ticket);
    // With a chain that can be stopped, c4 has no other reason to fail than the switch.
    ticket.session.stopChainAfterCurrent = [] { return true; };
    share(agent);
    share(ticket);
    v1::DeviceCommand answer = command("c2", agent.session.id, v1::DEVICE_COMMAND_KIND_ANSWER_REQUEST);
    answer.set_request_id("card-1");
    answer.set_accept(true);
    const QList<v1::DeviceCommand> commands{
        command("c1", agent.session.id, v1::DEVICE_COMMAND_KIND_SEND_MESSAGE, "Hello"),
        answer,
        command("c3", agent.session.id, v1::DEVICE_COMMAND_KIND_END_SESSION),
        command("c4", ticket.session.id, v1::DEVICE_COMMAND_KIND_STOP_CHAIN),
        command("c5", ticket.session.id, v1::DEVICE_COMMAND_KIND_UNSPECIFIED),
        // Listed twice: carried out once.
        command("c1", agent.session.id, v1::DEVICE_COMMAND_KIND_SEND_MESSAGE, "Hello"),
    };
    server.respond(SyncDevice, answerWith(1, {}, commands));

    // The unset round must come first, as the second round writes the key and nothing removes it.
    // Unlike sharing, remote control counts as off when the key is absent.
    for (const bool absent : {true, false}) {
        SCOPED_TRACE(absent ? "remote control never set" : "remote control switched off");
        if (!absent)
            defaults.setValue(DeviceRelay::remoteControlKey, false);
        // A relay remembers which commands it has taken. The second round serves the same ids c1
        // to c5, so it needs a relay that has not seen them.
        relay = std::make_unique<DeviceRelay>(account, sessions, defaults, QStringLiteral("Ada's laptop"));
        tick();
        // Waits for the results, as the pass need not have finished the commands when it returns.
        // Six commands give five results because c1 is there twice.
        ASSERT_TRUE(eventually([&] { return relay->results().size() == 5; }));
        QStringList ids;
        for (const v1::DeviceCommandResult &result : relay->results()) {
            ids.append(QString::fromStdString(result.command_id()));
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(result.failure(), "Remote control is off on this computer.");
        }
        EXPECT_EQ(ids, (QStringList{"c1", "c2", "c3", "c4", "c5"}));
        EXPECT_TRUE(agent.sent.isEmpty());
        EXPECT_TRUE(agent.answered.isEmpty());
        EXPECT_EQ(agent.ended, 0);

        // The refusals travel with the next request; taken commands listed again do not run again.
        tick();
        const v1::SyncDeviceRequest next = server.requestsTo(SyncDevice).last();
        EXPECT_EQ(next.results_size(), 5);
        EXPECT_TRUE(relay->results().isEmpty());
        EXPECT_FALSE(next.device().remote_control());
    }
}

TEST_F(DeviceRelayTest, CarriesOutCommandsOrSaysWhyNot)
{
    defaults.setValue(DeviceRelay::remoteControlKey, true);
    Watched agent(QStringLiteral("a-1"));
    agent.conversation->addRequest({QStringLiteral("open"), QStringLiteral("Edit"), QStringLiteral("diff"), true, false});
    // The fourth value is false here and true for the other cards; it decides whether a card may
    // be accepted from afar. Refusing it works either way.
    agent.conversation->addRequest({QStringLiteral("terminal"), QStringLiteral("Run"), QStringLiteral("rm"), false, false});
    // One byte over 32768, the length to which the transcript test below sees a long text cut.
    // Nobody can accept from a phone what it does not show whole.
    agent.conversation->addRequest(
        {QStringLiteral("long"), QStringLiteral("Write"), QString(32769, QLatin1Char('x')), true, false});
    Watched ticket(QStringLiteral("t-1"), SharedSession::Kind::ticket);
    // Makes the ticket's agent turn a message down. This session also gets no
    // stopChainAfterCurrent, which is why stopping its chain fails further down.
    ticket.deliver = false;
    share(agent);
    share(ticket);

    const auto answer = [](const char *id, bool accept) {
        v1::DeviceCommand c = command("c", "a-1", v1::DEVICE_COMMAND_KIND_ANSWER_REQUEST);
        c.set_request_id(id);
        c.set_accept(accept);
        return c;
    };
    // No failure means that the command was carried out; otherwise the exact sentence the phone is
    // given.
    struct Case {
        const char *name;
        v1::DeviceCommand command;
        std::optional<QString> failure;
    };
    // All cases use the command id "c", because execute() runs what it is given and does not skip
    // repeated ids. The a-9 case has an unspecified kind and still fails for its session, so the
    // session is looked up before the kind. A refused accept leaves its card open: "terminal" and
    // "long" are each refused successfully right after.
    const Case cases[] = {
        {"a message", command("c", "a-1", v1::DEVICE_COMMAND_KIND_SEND_MESSAGE, "  Hello\n"), std::nullopt},
        {"only blanks", command("c", "a-1", v1::DEVICE_COMMAND_KIND_SEND_MESSAGE, " \n\t "), "The message is empty."},
        {"a message longer than a record carries",
         command("c", "a-1", v1::DEVICE_COMMAND_KIND_SEND_MESSAGE, std::string(DeviceLimits::longTextBytes + 1, 'x').c_str()),
         "This message is too long for the agent. Send it on the computer."},
        {"a ticket tab's agent does not take it", command("c", "t-1", v1::DEVICE_COMMAND_KIND_SEND_MESSAGE, "Hi"),
         "The agent did not get the message."},
        {"a session no longer shared", command("c", "a-9", v1::DEVICE_COMMAND_KIND_UNSPECIFIED),
         "This session is not open on the computer any more."},
        {"an unknown kind", command("c", "a-1", v1::DeviceCommandKind(42)),
         "This version of Mirelo does not know the command."},
        {"an accepted card", answer("open", true), std::nullopt},
        {"a card answered meanwhile", answer("gone", false), "This request is no longer open."},
        {"accepting a terminal-only card", answer("terminal", true), "Only the terminal on the computer can accept this request."},
        {"refusing a terminal-only card", answer("terminal", false), std::nullopt},
        {"accepting a card too long for a phone", answer("long", true),
         "This request is too long for your phone. Accept it on the computer."},
        {"refusing a card too long for a phone", answer("long", false), std::nullopt},
        {"ending a session", command("c", "a-1", v1::DEVICE_COMMAND_KIND_END_SESSION), std::nullopt},
        {"stopping the chain of an agent session", command("c", "a-1", v1::DEVICE_COMMAND_KIND_STOP_CHAIN),
         "No chain runs in this session."},
        {"stopping a ticket tab without a chain", command("c", "t-1", v1::DEVICE_COMMAND_KIND_STOP_CHAIN),
         "No chain runs in this session."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(runTask(relay->execute(c.command, QStringLiteral("ws-1")))), c.failure);
    }
    // The text arrives trimmed, and neither the blank nor the overlong message got as far as the
    // agent.
    EXPECT_EQ(agent.sent, QStringList{"Hello"});
    EXPECT_EQ(agent.answered, (QList<QPair<QString, bool>>{{"open", true}, {"terminal", false}, {"long", false}}));
    EXPECT_EQ(agent.ended, 1);

    // a-1 is still shared and the same command worked above, so only the workspace differs: a
    // command fetched for one workspace must not run in another.
    EXPECT_EQ(failureOf(runTask(relay->execute(command("c", "a-1", v1::DEVICE_COMMAND_KIND_END_SESSION), QStringLiteral("ws-0")))),
              QStringLiteral("Mirelo on the computer switched workspaces."));
}

TEST_F(DeviceRelayTest, SendsATranscriptOnlyWhenItsVersionChanged)
{
    Watched watched(QStringLiteral("a-1"));
    watched.conversation->upsert({QStringLiteral("m1"), Message::Role::person, QStringLiteral("Fix the build"), false});
    Watched other(QStringLiteral("a-2"));
    other.conversation->upsert({QStringLiteral("m1"), Message::Role::agent, QStringLiteral("Unwatched"), false});
    share(watched);
    share(other);

    // Nobody watches yet: no conversation text leaves the computer.
    server.respond(SyncDevice, answerWith(1, {{"a-1", ""}, {"gone", ""}}));
    // This request leaves before the relay has heard who watches, so what the answer asks for can
    // show only in the next one.
    tick();
    EXPECT_EQ(server.requestsTo(SyncDevice).last().transcripts_size(), 0);

    // The server holds nothing of a-1: its transcript goes out, whole.
    tick();
    const v1::SyncDeviceRequest second = server.requestsTo(SyncDevice).last();
    ASSERT_EQ(second.transcripts_size(), 1);
    // Refers into `second`, which therefore has to stay alive until the last comparison.
    const v1::DeviceTranscript &sent = second.transcripts(0);
    EXPECT_EQ(sent.session_id(), "a-1");
    ASSERT_EQ(sent.messages_size(), 1);
    EXPECT_EQ(sent.messages(0).text(), "Fix the build");
    EXPECT_EQ(sent.messages(0).role(), v1::DEVICE_MESSAGE_ROLE_PERSON);
    // The list of sessions and the transcript must name the same version, or the server could not
    // tell whether its copy is current. Index 0 is a-1, which was shared first.
    EXPECT_EQ(sent.version(), second.device().sessions(0).transcript_version());

    // The server now holds that version: nothing more until the conversation changes.
    server.respond(SyncDevice, answerWith(1, {{"a-1", QString::fromStdString(sent.version())}}));
    tick();
    // Two passes are needed. The first still goes by the earlier answer, in which the server held
    // nothing; its own answer brings the version, and only the request after that can leave the
    // transcript out.
    tick();
    EXPECT_EQ(server.requestsTo(SyncDevice).last().transcripts_size(), 0);

    watched.conversation->upsert({QStringLiteral("m2"), Message::Role::agent, QStringLiteral("Done."), false});
    tick();
    const v1::SyncDeviceRequest changed = server.requestsTo(SyncDevice).last();
    ASSERT_EQ(changed.transcripts_size(), 1);
    // Both messages, not just the new one: a changed conversation is sent whole again.
    EXPECT_EQ(changed.transcripts(0).messages_size(), 2);
    EXPECT_NE(changed.transcripts(0).version(), sent.version());
}

TEST_F(DeviceRelayTest, DescribesThisComputerTheSameWayEveryTime)
{
    Watched agent(QStringLiteral("a-1"));
    // More than the limits on purpose: a title of 300 characters is cut to 200, and of the 25
    // cards below 20 are sent.
    agent.session.record.set_title(QString(300, QLatin1Char('t')).toStdString());
    agent.session.record.set_activity(v1::DEVICE_ACTIVITY_WORKING);
    agent.conversation->setError(QStringLiteral("It stopped."));
    for (int i = 0; i < 25; ++i)
        agent.conversation->addRequest({QStringLiteral("r%1").arg(i), QStringLiteral("Run"), QStringLiteral("ls"), true, false});
    share(agent);

    const v1::Device first = relay->device();
    EXPECT_EQ(first.platform(), "linux");
    EXPECT_EQ(first.name(), "Ada's laptop");
    // A text that is no UUID parses to a null one, so this checks the form of the id; the next
    // lines check that it is lower case and the same on a second call.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first.id())).isNull());
    EXPECT_EQ(QString::fromStdString(first.id()), QString::fromStdString(first.id()).toLower());
    EXPECT_EQ(relay->device().id(), first.id());
    ASSERT_EQ(first.sessions_size(), 1);
    const v1::DeviceSession &session = first.sessions(0);
    EXPECT_EQ(session.id(), "a-1");
    EXPECT_EQ(session.kind(), v1::DEVICE_SESSION_KIND_AGENT);
    EXPECT_EQ(session.title().size(), 200u);
    EXPECT_EQ(session.requests_size(), 20);
    EXPECT_EQ(session.error(), "It stopped.");
    // Judged from the conversation alone: with cards open it is waiting, whatever activity the
    // session's record was given above.
    EXPECT_EQ(DeviceRelay::activity(*agent.conversation), v1::DEVICE_ACTIVITY_WAITING);
}

TEST(DeviceTranscript, KeepsTheNewestMessagesWithinAPhonesBudget)
{
    // Ids count up from m0, so the last one is the newest and the check on it shows which end was
    // dropped.
    const auto messages = [](int count, int size) {
        QList<Message> list;
        for (int i = 0; i < count; ++i)
            list.append({QStringLiteral("m%1").arg(i), Message::Role::agent, QString(size, QLatin1Char('x')), false});
        return list;
    };
    struct Case {
        const char *name;
        QList<Message> messages;
        qsizetype kept;
        qsizetype firstTextBytes;
    };
    // The first case meets the limit on the count: of 500 messages m300 to m499 stay. The second
    // meets the one on size: each text is cut from 40000 to 32768 bytes, and eight make 262144
    // where a ninth would bring 294912.
    const Case cases[] = {
        {"500 short messages", messages(500, 10), 200, 10},
        {"long messages are cut and eight fit", messages(10, 40000), 8, 32768},
        {"an empty conversation", {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Message> kept = DeviceRelay::transcriptMessages(c.messages);
        ASSERT_EQ(kept.size(), c.kept);
        if (!kept.isEmpty()) {
            // size() counts UTF-16 units, which equals bytes here because the text is plain ASCII.
            EXPECT_EQ(kept.first().text.size(), c.firstTextBytes);
            EXPECT_EQ(kept.last().id, c.messages.last().id);
        }
    }
    // The digest of no input, cut to twelve bytes.
    EXPECT_EQ(DeviceRelay::transcriptVersion({}), QStringLiteral("e3b0c44298fc1c149afbf4c8"));
    // The braces go and the letters become lower case, so one UUID gives one id however it was
    // written.
    EXPECT_EQ(DeviceSessionIDs::agentSession(QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000F}"))),
              QStringLiteral("a-0a1b2c3d-0000-4000-8000-00000000000f"));
    // The UUID is random, so only the form can be checked: the prefix and 24 hexadecimal digits,
    // with neither the tracker's name nor the ticket's key readable in it.
    EXPECT_TRUE(DeviceSessionIDs::ticketSession(QStringLiteral("jira-1"), QStringLiteral("ABC-12"), QUuid::createUuid())
                    .contains(QRegularExpression(QStringLiteral("^t-[0-9a-f]{24}$"))));
}
