/*
 * Runs the agents store, the ticket tabs and the workflow over a settings file in a scratch
 * folder, and checks what they write there, what a later run makes of it and how agents are
 * started from it. A test either lets one AppRun fill the file or writes raw JSON through
 * UserDefaults, and then starts a run that reads it. The fixture supplies the surroundings:
 * `installed` answers discovery, `transcript` answers the transcript reader, and fake programs
 * take the place of the agents. `installed` has to be assigned before discoverAgents() is called,
 * and a run that is to hand its messages on is stopped with stopAll(false) before it is destroyed.
 */
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/UserDefaults.h"
#include "tickets/TicketSession.h"
#include "tickets/workflow/TicketWorkflow.h"

#include "agents/AgentPrinters.h"
#include "agents/FakeHome.h"
#include "support/Errors.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using Message = AgentConversation::Message;

namespace {

// recordJson() writes "jira-1" as the connection, so a record with the key ABC-1 belongs to this
// ticket, and its messages lie under a key made from this ticket and the tab's id.
const TicketRef abc{QStringLiteral("jira-1"), QStringLiteral("ABC-1")};
const TicketRef xyz{QStringLiteral("linear-2"), QStringLiteral("XYZ-9")};

// The text repeats one ASCII letter, so its length in characters is also its size in UTF-8 and the
// tests of the message budget can be exact to the byte.
Message message(const QString &id, qsizetype bytes, Message::Role role = Message::Role::agent)
{
    return Message{.id = id, .role = role, .text = QString(bytes, QLatin1Char('m')), .aside = false};
}

// Messages of a hundred kilobytes are compared by what tells them apart, not printed whole.
QStringList shapes(const QList<Message> &messages)
{
    // A message with the id "b" and 200,000 letters is shown as "b:200000".
    QStringList shown;
    for (const Message &kept : messages)
        shown.append(QStringLiteral("%1:%2").arg(kept.id).arg(kept.text.size()));
    return shown;
}

// One run of the application: the settings file as the user's, and a store over it.
class AppRun
{
public:
    // Builds the objects in the order of their needs: the store gets a pointer to the settings,
    // the tabs get the settings and the store, the workflow gets the settings and the tabs. The
    // settings pointer in the given setup is replaced, so callers leave it unset.
    AppRun(const QString &file, AgentsStore::Setup setup, TicketTabs::TranscriptReader readTranscript)
        : defaults(std::make_unique<UserDefaults>(file))
    {
        setup.defaults = defaults.get();
        store = std::make_unique<AgentsStore>(std::move(setup));
        tabs = std::make_unique<TicketTabs>(TicketTabs::Setup{defaults.get(), std::move(readTranscript)}, *store);
        TicketWorkflow::Setup work;
        work.defaults = defaults.get();
        workflow = std::make_unique<TicketWorkflow>(std::move(work), *tabs);
    }
    // Takes the objects down in the reverse order, so none outlives what it was given a pointer or
    // reference to. Resetting an empty pointer does nothing, which lets a test drop the workflow
    // and the tabs earlier by hand.
    ~AppRun()
    {
        workflow.reset();
        tabs.reset();
        store.reset();
        defaults.reset();
    }

    std::unique_ptr<UserDefaults> defaults;
    // Stops everything, as a sign-out (`discarding`) or a quit does.
    void stopAll(bool discarding)
    {
        // The workflow goes first because its steps work on the tabs, and the tabs go before the
        // store that they were built on. `discarding` reaches the tabs alone: with true they
        // forget their records and messages, with false these stay in the settings for the next
        // run.
        workflow->stopAll();
        tabs->stopAll(discarding);
        store->stopAll();
    }

    std::unique_ptr<AgentsStore> store;
    std::unique_ptr<TicketTabs> tabs;
    std::unique_ptr<TicketWorkflow> workflow;
};

class StorePersistence : public ::testing::Test
{
protected:
    AgentsStore::Setup setup() const
    {
        AgentsStore::Setup setup;
        setup.shell = QStringLiteral("/bin/sh");
        // Reads `installed` at the time it runs, so a test changes what is found by assigning the
        // map and calling discoverAgents() again. Left empty, discovery succeeds and finds no
        // agent. The lambda holds `this`, so a run must end before the fixture does.
        setup.discovery = [this](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            co_return installed;
        };
        return setup;
    }
    TicketTabs::TranscriptReader readTranscript()
    {
        // Notes which session was asked for and answers with the same messages whatever the id, so
        // a test can tell from `transcriptReads` which tabs went to their transcript.
        return [this](QString session) {
            transcriptReads.append(session);
            return transcript;
        };
    }
    // Each call gives a separate run over the same file, which lives as long as the fixture's
    // scratch folder. That is how a test plays a quit and a second launch.
    std::unique_ptr<AppRun> start() { return std::make_unique<AppRun>(file(), setup(), readTranscript()); }
    QString file() const { return dir.filePath(QStringLiteral("mirelo.conf")); }

    // What the settings file holds, read as the next run would.
    QJsonValue stored(const QString &key) const { return UserDefaults(file()).json(key); }
    // Opens the file anew, so it tells what has reached the file and not what a live run still
    // holds in memory.
    bool holds(const QString &key) const { return UserDefaults(file()).contains(key); }

    // Makes a tab with a brief that names its ticket, such as "Brief of ABC-1", which later checks
    // look for. A refusal is recorded as a test failure with its reason, and the caller gets
    // nullptr.
    TicketSession *newTab(TicketTabs &tabs, const TicketRef &ticket, AgentKind kind)
    {
        auto made = tabs.newTicketSession(ticket, TicketAgent::of(kind), "/work/code", QStringLiteral("Brief of ") + ticket.key);
        if (!made) {
            ADD_FAILURE() << made.error().toStdString();
            return nullptr;
        }
        return *made;
    }

    ScratchDir dir;
    FakeHome home;
    AgentPaths installed;
    QList<Message> transcript;
    // Written from the reading thread, read once the messages have arrived.
    mutable QStringList transcriptReads;
};

// A record that can be read, in the form the tabs store it: the tab's id is in upper case without
// braces, and the parent folder is a file address. Tests replace or remove single fields to get
// records that cannot be read, or add a chain or a session to resume.
QJsonObject recordJson(const QString &key, const QString &agent, const QUuid &tab)
{
    return QJsonObject{{"connection", "jira-1"},
                       {"key", key},
                       {"tab", tab.toString(QUuid::WithoutBraces).toUpper()},
                       {"agent", agent},
                       {"parent", "file:///work/code"},
                       {"launch", QJsonObject{{"worktrees", QJsonArray{}}}},
                       {"turns", 1},
                       {"steps", QJsonArray{}},
                       {"reports", QJsonArray{}}};
}

} // namespace

TEST_F(StorePersistence, TabsTitlesAndTheirNewestMessagesComeBackInASecondRun)
{
    // Filled in the order in which the tabs were made, which the second run has to give back
    // across both tickets.
    QList<QUuid> ids;
    {
        auto run = start();
        TicketSession *first = newTab(*run->tabs, abc, AgentKind::gemini);
        TicketSession *second = newTab(*run->tabs, abc, AgentKind::gemini);
        TicketSession *claude = newTab(*run->tabs, xyz, AgentKind::claude);
        // A driver's agent without its own session to resume is kept once it has a report.
        claude->addReport(TicketStep::investigate, QStringLiteral("Codex"), QStringLiteral("It is the parser."));
        // The budget is 524,288 bytes for a tab, counted from the newest message back. Here c and
        // b make 230,000 and stay; a would bring the sum to 530,000, so it is left out.
        first->conversation().setMessages({message("a", 300'000), message("b", 200'000), message("c", 30'000)});
        // g fills the budget exactly, so not even the single byte of f fits beside it.
        claude->conversation().setMessages({message("f", 1), message("g", 524'288)});
        // e is one byte over the budget and is left out. The older d goes with it although its ten
        // bytes would fit, because the count ends at the first message that is too large. What
        // comes back is an unbroken end of the conversation, or nothing.
        second->conversation().setMessages({message("d", 10, Message::Role::person), message("e", 524'289)});
        ids = {first->id(), second->id(), claude->id()};
        run->stopAll(false);
    }

    auto run = start();
    const QList<TicketSession *> tabs = run->tabs->allTicketSessions();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ((QList<QUuid>{tabs[0]->id(), tabs[1]->id(), tabs[2]->id()}), ids);
    EXPECT_EQ(run->tabs->ticketSessionTitle(tabs[0]), QStringLiteral("Gemini CLI"));
    // The second tab of the same agent on the same ticket is told apart by a number; the first
    // keeps the plain name.
    EXPECT_EQ(run->tabs->ticketSessionTitle(tabs[1]), QStringLiteral("Gemini CLI 2"));
    EXPECT_EQ(tabs[0]->brief(), QStringLiteral("Brief of ABC-1"));
    EXPECT_EQ(tabs[0]->parentFolder(), QByteArray("/work/code"));
    EXPECT_TRUE(tabs[0]->isRestored());
    EXPECT_TRUE(tabs[0]->continuesOnOpen());
    // The newest messages within the budget; exactly the budget is kept, one byte more is not.
    EXPECT_EQ(shapes(tabs[0]->conversation().messages()), (QStringList{"b:200000", "c:30000"}));
    EXPECT_TRUE(tabs[1]->conversation().messages().isEmpty());
    EXPECT_EQ(shapes(tabs[2]->conversation().messages()), QStringList{"g:524288"});
    EXPECT_EQ(tabs[2]->reports().size(), 1);
    // No step was added by hand: a report filed under a step also puts that step into the tab's
    // list.
    EXPECT_EQ(tabs[2]->steps(), QList<TicketStep>{TicketStep::investigate});
    // A restored tab has its messages and reports but no agent at work, so its conversation counts
    // as ended.
    EXPECT_EQ(tabs[2]->conversation().activity(), AgentConversation::Activity::ended);
}

TEST_F(StorePersistence, OneRecordThisVersionCannotReadCostsNoOtherAndIsWrittenBack)
{
    // The two good records stand around the bad one. All bad records that have a ticket key and a
    // readable tab share ABC-3 and the id `bad`, so one messages key fits them.
    const QUuid good1 = QUuid::createUuid();
    const QUuid good2 = QUuid::createUuid();
    const QUuid bad = QUuid::createUuid();
    QJsonObject unknownStep = recordJson("ABC-3", "codex", bad);
    // 2 is a step the reader knows and 42 is not. The known one does not rescue the record: it is
    // set aside as a whole and not restored with half of its steps.
    unknownStep["steps"] = QJsonArray{2, 42};
    QJsonObject unknownReportStep = recordJson("ABC-3", "codex", bad);
    unknownReportStep["reports"] = QJsonArray{QJsonObject{{"id", QUuid::createUuid().toString()}, {"step", 10}, {"agent", "Codex"}, {"text", "x"}}};
    QJsonObject badTab = recordJson("ABC-3", "codex", bad);
    badTab["tab"] = "not a uuid";
    QJsonObject noKey = recordJson("ABC-3", "codex", bad);
    noKey.remove("key");
    QJsonObject relativeParent = recordJson("ABC-3", "codex", bad);
    relativeParent["parent"] = "code";
    struct Case {
        const char *name;
        // A plain JSON value and not an object, because the last case is a number.
        QJsonValue bad;
    };
    const Case cases[] = {
        {"an agent of a newer version", recordJson("ABC-3", "cursor", bad)},
        {"a step of a newer version", unknownStep},
        {"a report of a step of a newer version", unknownReportStep},
        {"a tab that is no id", badTab},
        {"no ticket key", noKey},
        {"a parent that is no file address", relativeParent},
        {"no record at all", QJsonValue(17)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without a file, so nothing written back by the case before can count
        // towards this one.
        QFile::remove(file());
        // The bad record sits in the middle: a reader that gave up at the first failure would lose
        // ABC-2 after it, and one that threw the whole list away would lose ABC-1 too.
        const QJsonArray saved{recordJson("ABC-1", "gemini", good1), c.bad, recordJson("ABC-2", "gemini", good2)};
        const QString badMessages = TicketTabs::ticketSessionMessagesKey({"jira-1", "ABC-3"}, bad);
        {
            // The block ends the writer's life before the run opens the same file.
            UserDefaults defaults(file());
            defaults.setJson(QStringLiteral("ticketSessions"), saved);
            defaults.setJson(TicketTabs::ticketSessionMessagesKey(abc, good1),
                             AgentConversation::encodeMessages({message("one", 5)}));
            defaults.setJson(badMessages, AgentConversation::encodeMessages({message("kept", 5)}));
        }
        {
            auto run = start();
            const QList<TicketSession *> tabs = run->tabs->allTicketSessions();
            // The bad record makes no tab. It shows up again in the file after the run has
            // stopped, where three records are counted.
            ASSERT_EQ(tabs.size(), 2);
            EXPECT_EQ(tabs[0]->id(), good1);
            EXPECT_EQ(tabs[0]->conversation().messages(), QList<Message>{message("one", 5)});
            EXPECT_EQ(tabs[1]->id(), good2);
            run->stopAll(false);
        }
        EXPECT_EQ(stored(QStringLiteral("ticketSessions")).toArray().size(), 3);
        EXPECT_TRUE(stored(QStringLiteral("ticketSessions")).toArray().contains(c.bad));
        // Messages can be matched to an unread record only while it still names its ticket and
        // tab. For those cases the clean-up of messages without a tab must spare them. The number,
        // the record without a key and the one with an unreadable tab name no such messages, so
        // nothing is asked of them.
        if (c.bad.isObject() && c.bad.toObject().contains("key") && c.bad["tab"] != "not a uuid") {
            EXPECT_TRUE(holds(badMessages));
        }
    }
}

TEST_F(StorePersistence, AValueThatCannotBeReadIsLeftAsItIsUntilTheUserChangesTheTabs)
{
    // No record names this tab, and in a readable list its messages would be removed as orphans.
    // With the list unreadable nobody can tell which messages still have a tab, so they have to
    // stay.
    const QString messagesKey = TicketTabs::ticketSessionMessagesKey(abc, QUuid::createUuid());
    {
        UserDefaults defaults(file());
        // Stored as plain text, since this is cut-off JSON that could not be written as a JSON
        // value.
        defaults.setValue(QStringLiteral("ticketSessions"), QStringLiteral("[{\"connection\": \"jira-1\", broken"));
        defaults.setJson(messagesKey, AgentConversation::encodeMessages({message("kept", 5)}));
    }
    {
        auto run = start();
        EXPECT_TRUE(run->tabs->allTicketSessions().isEmpty());
        // Even an orderly stop must not save the empty list over the value that could not be read.
        run->stopAll(false);
    }
    // Compared as a string, because reading it as JSON would not give the broken text back.
    EXPECT_EQ(UserDefaults(file()).stringValue(QStringLiteral("ticketSessions")),
              QStringLiteral("[{\"connection\": \"jira-1\", broken"));
    EXPECT_TRUE(holds(messagesKey));

    {
        auto run = start();
        // A new tab is a change by the user, and with it the list is written afresh: one record
        // takes the place of the unreadable text.
        newTab(*run->tabs, abc, AgentKind::gemini);
        run->stopAll(false);
    }
    EXPECT_EQ(stored(QStringLiteral("ticketSessions")).toArray().size(), 1);
}

TEST_F(StorePersistence, SettingsReadEntryByEntryAndAreNotRewrittenAtStart)
{
    RemoteAgent remote;
    remote.id = QUuid::createUuid();
    remote.name = QStringLiteral("Build box");
    remote.host = QStringLiteral("build-box");
    remote.kind = AgentKind::codex;
    remote.executable = QStringLiteral("/opt/codex");
    // A full copy of the good record with an unknown kind and an id of its own, so the kind is
    // what makes it unreadable and the id keeps it apart from the good one.
    QJsonObject newerRemote = remote.toJson();
    newerRemote["kind"] = "cursor";
    newerRemote["id"] = QUuid::createUuid().toString();
    {
        UserDefaults defaults(file());
        // The unreadable entry comes first, so the good one is found only if reading goes on after
        // a failure.
        defaults.setJson(QStringLiteral("remoteAgents"), QJsonArray{newerRemote, remote.toJson()});
        defaults.setValue(QStringLiteral("defaultAgent"), QStringLiteral("cursor"));
        // Of the three entries one survives: codex has a path, gemini has a number where a path
        // belongs, and cursor is no known agent.
        defaults.setValue(QStringLiteral("agentDefaultFolders"),
                          QVariantMap{{"codex", "/work/api"}, {"gemini", 7}, {"cursor", "/work/x"}});
        // The keys are step numbers. "2" is investigate and has a known agent, "x" is no number,
        // and "4" is a step whose agent is unknown; so just the first is read.
        defaults.setJson(QStringLiteral("actionAgents"), QJsonObject{{"2", "codex"}, {"x", "claude"}, {"4", "cursor"}});
        // Tells the start that the built-in chains were added before. Without it they would be
        // added now, and the file could not stay as it was.
        defaults.setValue(QStringLiteral("mireloChainsAdded"), true);
    }
    // Read in a lambda that is called at once, so the file is closed again before the run opens
    // it.
    const QByteArray before = [this] {
        QFile settings(file());
        return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
    }();
    {
        auto run = start();
        EXPECT_EQ(run->store->remotes(), QList<RemoteAgent>{remote});
        EXPECT_EQ(run->store->defaultAgent(), std::nullopt);
        EXPECT_EQ(run->store->defaultFolders(), (QMap<AgentKind, QByteArray>{{AgentKind::codex, "/work/api"}}));
        EXPECT_EQ(run->store->actionAgents(), (QMap<TicketStep, AgentKind>{{TicketStep::investigate, AgentKind::codex}}));
    }
    QFile after(file());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Compared byte for byte: entries that could not be read must not lead to a tidied file merely
    // because the application was started.
    EXPECT_EQ(after.readAll(), before);

    {
        auto run = start();
        RemoteAgent unchosen = remote;
        unchosen.id = QUuid::createUuid();
        // Two spaces count as no program at all, so the record is refused and adds nothing to the
        // number of stored remotes.
        unchosen.executable = QStringLiteral("  ");
        EXPECT_EQ(run->store->saveRemote(unchosen), std::unexpected(QStringLiteral("Discover and choose an agent before connecting.")));
        RemoteAgent second = remote;
        // The new id makes this an addition. With the good and the unreadable record already in
        // the file, three are expected afterwards.
        second.id = QUuid::createUuid();
        ASSERT_TRUE(run->store->saveRemote(second));
        // Review is step 4, so this choice replaces the unreadable "cursor" under that key, while
        // "x" stays untouched.
        run->store->setActionAgent(AgentKind::claude, TicketStep::review);
        // This choice leaves no entry: the object expected below has just the keys 2, x and 4, so
        // implement takes no agent of its own.
        run->store->setActionAgent(AgentKind::claude, TicketStep::implement);
    }
    // The records this version could not read are still there after the user's changes.
    EXPECT_EQ(stored(QStringLiteral("remoteAgents")).toArray().size(), 3);
    EXPECT_TRUE(stored(QStringLiteral("remoteAgents")).toArray().contains(newerRemote));
    EXPECT_EQ(stored(QStringLiteral("actionAgents")).toObject(),
              (QJsonObject{{"2", "codex"}, {"x", "claude"}, {"4", "claude"}}));
}

TEST_F(StorePersistence, ARecordWithoutTabMovesItsMessagesToItsNewKeyAndOrphansGo)
{
    // The null id is a filler, as the field is removed on the next line. A record without a tab is
    // still readable and gets an id when it is loaded.
    QJsonObject old = recordJson("ABC-1", "gemini", QUuid());
    old.remove("tab");
    // Without a tab id the key is made from the ticket alone, which is where the messages of such
    // a record lie.
    const QString oldKey = TicketTabs::ticketSessionMessagesKey(abc, std::nullopt);
    const QString orphan = TicketTabs::ticketSessionMessagesKey(xyz, QUuid::createUuid());
    {
        UserDefaults defaults(file());
        defaults.setJson(QStringLiteral("ticketSessions"), QJsonArray{old});
        defaults.setJson(oldKey, AgentConversation::encodeMessages({message("m", 3)}));
        defaults.setJson(orphan, AgentConversation::encodeMessages({message("o", 3)}));
    }
    QUuid id;
    {
        // This run is not stopped with stopAll(), so the move of the messages, the removal of the
        // orphan and the new id must have been written by the start itself.
        auto run = start();
        ASSERT_EQ(run->tabs->allTicketSessions().size(), 1);
        id = run->tabs->allTicketSessions().first()->id();
    }
    EXPECT_FALSE(holds(oldKey));
    EXPECT_FALSE(holds(orphan));
    EXPECT_EQ(AgentConversation::decodeMessages(stored(TicketTabs::ticketSessionMessagesKey(abc, id)).toArray()),
              QList<Message>{message("m", 3)});
    // The id made up at the start has to be in the record too. Otherwise the next run would invent
    // another one and no longer find the messages under the key they were moved to.
    EXPECT_EQ(stored(QStringLiteral("ticketSessions")).toArray().first()["tab"].toString(),
              id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(StorePersistence, OnlyTheUserCanReadTheFileThatHoldsTheTranscripts)
{
    {
        auto run = start();
        newTab(*run->tabs, abc, AgentKind::gemini)->conversation().setMessages({message("secret", 10)});
        run->stopAll(false);
    }
    // Masks out the owner's bits, which may differ, and asks that no read or write bit is left for
    // the group or for others.
    EXPECT_EQ(QFile(file()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(StorePersistence, SignOutForgetsEveryTabAndItsMessages)
{
    auto run = start();
    TicketSession *tab = newTab(*run->tabs, abc, AgentKind::gemini);
    newTab(*run->tabs, xyz, AgentKind::gemini);
    tab->conversation().setMessages({message("m", 3)});
    // An ordinary stop first, so that the messages are in the settings and the discarding stop
    // below has something to remove.
    run->stopAll(false);
    ASSERT_TRUE(run->defaults->contains(TicketTabs::ticketSessionMessagesKey(abc, tab->id())));

    run->stopAll(true);

    EXPECT_TRUE(run->tabs->allTicketSessions().isEmpty());
    EXPECT_FALSE(run->tabs->openTab(abc));
    EXPECT_FALSE(run->defaults->contains(QStringLiteral("ticketSessions")));
    // Looks for the prefix over all keys and not just for the key of the tab with messages, so a
    // leftover of the other tab would be found as well.
    const QStringList keys = run->defaults->keys();
    EXPECT_FALSE(std::ranges::any_of(keys, [](const QString &key) { return key.startsWith("ticketSessionMessages."); }));
}

TEST_F(StorePersistence, ARestoredClaudeCodeTabWithoutMessagesReadsItsOwnTranscript)
{
    QJsonObject claude = recordJson("ABC-1", "claude", QUuid::createUuid());
    // The session to resume names the transcript that belongs to this tab.
    claude["launch"] = QJsonObject{{"worktrees", QJsonArray{}}, {"resume", "session-1"}};
    QJsonObject withMessages = recordJson("ABC-2", "claude", QUuid::createUuid());
    withMessages["launch"] = QJsonObject{{"worktrees", QJsonArray{}}, {"resume", "session-2"}};
    {
        UserDefaults defaults(file());
        defaults.setJson(QStringLiteral("ticketSessions"), QJsonArray{claude, withMessages});
        // The id is read back from the record, so the key is the one the tab will look under when
        // it is restored.
        defaults.setJson(TicketTabs::ticketSessionMessagesKey({"jira-1", "ABC-2"}, QUuid::fromString(withMessages["tab"].toString())),
                         AgentConversation::encodeMessages({message("saved", 3)}));
    }
    // Set before the run starts, because restoring the tabs is what sets off the reading, on
    // another thread.
    transcript = {message("t1", 4, Message::Role::person), message("t2", 4)};
    auto run = start();
    TicketSession *restored = run->tabs->allTicketSessions().first();
    // The messages arrive some time after the start, so the test waits for them instead of looking
    // once.
    ASSERT_TRUE(eventually([&] { return !restored->conversation().messages().isEmpty(); }));
    EXPECT_EQ(restored->conversation().messages(), transcript);
    EXPECT_EQ(restored->earlierTurns(), 1);
    // "session-2" is missing because its tab had saved messages: the transcript fills a tab that
    // has none and does not replace what was kept.
    EXPECT_EQ(transcriptReads, QStringList{"session-1"});
}

TEST_F(StorePersistence, ATicketTabRefusesAgentsThatCannotWorkTickets)
{
    auto run = start();
    for (const AgentKind kind : {AgentKind::hermes, AgentKind::droid}) {
        const auto made = run->tabs->newTicketSession(abc, TicketAgent::of(kind), "/work", std::nullopt);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), agentKindDisplayName(kind) + QStringLiteral(" cannot work tickets."));
    }
    EXPECT_TRUE(run->tabs->allTicketSessions().isEmpty());
    // An agent on another machine is refused too, here by an id that names no saved remote.
    EXPECT_FALSE(run->tabs->newTicketSession(abc, TicketAgent::onRemote(QUuid::createUuid()), "/work", std::nullopt));

    // A Droid tab that came some other way never starts Droid with Gemini CLI's arguments.
    FakePrograms programs;
    const QString ran = home.filePath(QStringLiteral("ran"));
    // Droid is installed here, so the refusal below cannot come from a missing program.
    installed = {{AgentKind::droid, programs.add(QStringLiteral("droid"), "touch '" + QFile::encodeName(ran) + "'\n")}};
    runTask(run->store->discoverAgents());
    // Made by hand and registered, which goes round the check in newTicketSession(). The start
    // itself therefore has to refuse as well.
    auto *droid = new TicketSession(abc, AgentKind::droid, std::nullopt);
    run->tabs->registerTicketSession(droid);
    EXPECT_FALSE(runTask(run->tabs->sendToTicketSession(QStringLiteral("Go."), droid)));
    // No runner and no pending start: the refusal came before anything was set in motion, and the
    // reason went into the tab's own conversation.
    EXPECT_EQ(droid->runner(), nullptr);
    EXPECT_FALSE(droid->isStarting());
    EXPECT_EQ(droid->conversation().error(), QStringLiteral("Droid cannot work tickets."));
}

TEST_F(StorePersistence, SendingToATerminalTabStartsItsAgentWithTheBriefAndTheMessage)
{
    FakePrograms programs;
    const QString seen = home.filePath(QStringLiteral("seen"));
    // The script writes each argument on a line of its own and then becomes a sleep, so the tab
    // has a running agent while the test looks at what it was given.
    const QString gemini =
        programs.add(QStringLiteral("gemini"), "printf '%s\\n' \"$@\" > '" + QFile::encodeName(seen) + "'\nexec sleep 600\n");
    auto run = start();
    TicketSession *tab = newTab(*run->tabs, abc, AgentKind::gemini);
    // newTab() gives the tab /work/code; an agent that is to start needs a folder that exists.
    tab->setParentFolder(QFile::encodeName(home.path()));

    // Nothing is installed yet, so the message is not sent, and the reason is shown in the tab.
    EXPECT_FALSE(runTask(run->tabs->sendToTicketSession(QStringLiteral("Start with the parser."), tab)));
    EXPECT_EQ(tab->conversation().error(),
              QStringLiteral("Mirelo does not find Gemini CLI on this computer. Refresh the Agents section after you install it."));
    // The count of messages on their way is back at zero after the failure, so the tab does not
    // look busy for good.
    EXPECT_EQ(tab->sending(), 0);

    installed = {{AgentKind::gemini, gemini}};
    runTask(run->store->discoverAgents());
    EXPECT_TRUE(runTask(run->tabs->sendToTicketSession(QStringLiteral("Start with the parser."), tab)));
    // The program writes its arguments after the send has returned, so the file is awaited and not
    // read at once.
    ASSERT_TRUE(eventually([&] { return QFile(seen).size() > 0; }));
    QFile arguments(seen);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // The brief, an empty line and the message are one argument after the option; the last line
    // break comes from the script's printf.
    EXPECT_TRUE(arguments.readAll().endsWith("--prompt-interactive\nBrief of ABC-1\n\nStart with the parser.\n"));
    EXPECT_TRUE(tab->isRunning());
    // A started tab is saved, so the record is there for the next run.
    EXPECT_EQ(stored(QStringLiteral("ticketSessions")).toArray().size(), 1);
}

TEST_F(StorePersistence, AQuitEndsProgramsThatIgnoreTheirStopWithoutWaitingForTheLimit)
{
    FakePrograms programs;
    // Ignores the three signals a stop would politely send, and loops over short sleeps, so the
    // end of one sleep just leads to the next. What remains is a kill that no program can ignore.
    const QString stubborn = programs.add(QStringLiteral("hermes"), "trap '' INT TERM HUP\nwhile :; do sleep 1; done\n");
    AgentsStore::Setup quick = setup();
    // The programs are sure to outlast the grace, so a short one keeps the test quick.
    quick.terminalStopGrace = std::chrono::milliseconds(200);
    // Far beyond the test's own patience: the wait can only end because the programs did.
    quick.shutdownLimit = std::chrono::minutes(5);
    // Built here and not with start(), which offers no way to pass other time limits.
    AppRun run(file(), std::move(quick), readTranscript());
    installed = {{AgentKind::hermes, stubborn}};
    runTask(run.store->discoverAgents());
    QList<AgentSession *> sessions;
    for (int i = 0; i < 3; ++i)
        sessions.append(run.store->startSession(AgentKind::hermes, QFile::encodeName(home.path()), std::nullopt));
    ASSERT_TRUE(eventually([&] { return std::ranges::all_of(sessions, &AgentSession::terminalRunning); }));
    // Taken before the shutdown, after which the store has no sessions left to ask.
    QList<pid_t> pids;
    for (AgentSession *session : sessions)
        pids.append(session->terminal()->pid());
    // Ctrl-C first, as a person would: it changes nothing.
    for (AgentSession *session : sessions)
        session->terminal()->write("\x03");

    runTask(run.store->shutdown());

    // Signal 0 delivers nothing and just asks whether the process exists. A dead process that has
    // not been collected still answers, so a failure here means that it has ended and was reaped.
    for (const pid_t pid : pids)
        EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " still runs";
    EXPECT_TRUE(run.store->sessions().isEmpty());
}

TEST_F(StorePersistence, BuiltInChainsComeOnceAndSavedChainsKeepTheirIdsNamesAndSteps)
{
    using S = TicketStep;
    // Its single slot holds step 12, which the reader does not know. The chain is therefore not
    // listed, but has to stay in the file.
    QJsonObject newer{{"id", QUuid::createUuid().toString()}, {"name", "Deploy"}, {"slots", QJsonArray{QJsonArray{12}}}};
    const QUuid mine = QUuid::createUuid();
    {
        UserDefaults defaults(file());
        // Written with a flat list of steps: 4 and 9 are read as two slots of one step each, so
        // they run one after the other.
        defaults.setJson(QStringLiteral("savedChains"),
                         QJsonArray{newer, QJsonObject{{"id", mine.toString()}, {"name", "check and fix"}, {"steps", QJsonArray{4, 9}}}});
    }
    QUuid builtIn;
    {
        auto run = start();
        const QList<SavedChain> chains = run->workflow->savedChains();
        // Three are the user's own chain and two built-in ones. The unreadable chain is not
        // counted.
        ASSERT_EQ(chains.size(), 3);
        // The user's own chain of that name keeps the built-in one out; older flat steps become slots.
        EXPECT_EQ(chains[0], (SavedChain{mine, "check and fix", {{S::review}, {S::fix}}}));
        EXPECT_EQ(chains[1].name, QStringLiteral("Investigate and Comment"));
        // The outer list is the order of the slots, and an inner list holds the steps of one slot;
        // review and overengineer share the fourth.
        EXPECT_EQ(chains[2].chainSlots, (QList<QList<S>>{{S::prepare}, {S::investigate}, {S::implement}, {S::review, S::overengineer}, {S::fix}}));
        builtIn = chains[1].id;

        // Three refusals: a name that is empty once trimmed, a name of 61 characters, and a chain
        // without slots.
        EXPECT_EQ(run->workflow->saveChain(QStringLiteral(" \n"), {{S::review}}), std::nullopt);
        EXPECT_EQ(run->workflow->saveChain(QString(61, QLatin1Char('n')), {{S::review}}), std::nullopt);
        EXPECT_EQ(run->workflow->saveChain(QStringLiteral("Ship"), {}), std::nullopt);
        // The name is trimmed and compared without regard to case, so it meets the user's chain.
        // That chain keeps its id and its spelling and takes the new slots: both steps now stand
        // in one.
        const std::optional<SavedChain> replaced = run->workflow->saveChain(QStringLiteral("  CHECK AND FIX \n"), {{S::review, S::fix}});
        EXPECT_EQ(replaced, (SavedChain{mine, "check and fix", {{S::review, S::fix}}}));
        // One empty slot is accepted where no slot at all was refused, and the name is stored
        // without its spaces.
        const std::optional<SavedChain> added = run->workflow->saveChain(QStringLiteral(" Ship "), {{}});
        ASSERT_TRUE(added);
        EXPECT_EQ(added->name, QStringLiteral("Ship"));
        // Another chain has this name in a different case, so it is taken. The next call changes
        // just the case of the chain's own name, which is no clash with itself, and the one after
        // that names no saved chain.
        EXPECT_FALSE(run->workflow->renameSavedChain(added->id, QStringLiteral("Investigate AND Comment")));
        EXPECT_TRUE(run->workflow->renameSavedChain(added->id, QStringLiteral("SHIP")));
        EXPECT_FALSE(run->workflow->renameSavedChain(QUuid::createUuid(), QStringLiteral("Other")));
        // The deletion has to last: built-in chains are added once, so the next run must not bring
        // this one back.
        run->workflow->deleteSavedChain(builtIn);
    }
    auto run = start();
    const QList<SavedChain> chains = run->workflow->savedChains();
    // The user's chain, the remaining built-in one and SHIP. The deleted chain is not among them.
    ASSERT_EQ(chains.size(), 3);
    EXPECT_EQ(chains[0], (SavedChain{mine, "check and fix", {{S::review, S::fix}}}));
    EXPECT_EQ(chains[1].name, QStringLiteral("Implement and Check"));
    EXPECT_EQ(chains[2].name, QStringLiteral("SHIP"));
    EXPECT_EQ(chains[2].chainSlots, QList<QList<S>>{{}});
    // The chain a newer version wrote is kept as it was.
    EXPECT_TRUE(stored(QStringLiteral("savedChains")).toArray().contains(newer));
}

TEST_F(StorePersistence, ClosingATabRemovesItsRecordAndItsMessages)
{
    auto run = start();
    TicketSession *kept = newTab(*run->tabs, abc, AgentKind::gemini);
    TicketSession *closed = newTab(*run->tabs, abc, AgentKind::gemini);
    closed->conversation().setMessages({message("m", 3)});
    // Puts the messages into the settings before the tab is closed, so that their removal can be
    // seen.
    run->stopAll(false);
    // The key is built while the tab still exists, since `closed` must not be used after
    // closeTicketSession().
    const QString closedKey = TicketTabs::ticketSessionMessagesKey(abc, closed->id());
    ASSERT_TRUE(run->defaults->contains(closedKey));

    run->tabs->closeTicketSession(closed);

    EXPECT_FALSE(run->defaults->contains(closedKey));
    const QJsonArray records = run->defaults->json(QStringLiteral("ticketSessions")).toArray();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first()["tab"].toString(), kept->id().toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(StorePersistence, AStepInAnAgentOfItsOwnReportsIntoTheTabOrSaysWhyItCannotRun)
{
    FakePrograms programs;
    // The fake prints one event about a command, then drops arguments until the first is -o and
    // writes the report to the file named next. With "-o out.txt", $2 is out.txt. The text in that
    // file is what becomes the report.
    const QString codex = programs.add(
        QStringLiteral("codex"),
        R"(printf '%s\n' '{"type":"item.started","item":{"type":"command_execution","command":"/bin/sh -lc ls"}}'
while [ "$1" != -o ]; do shift; done
printf 'It is the parser.' > "$2"
)");
    auto run = start();
    TicketSession *tab = newTab(*run->tabs, abc, AgentKind::claude);
    tab->setParentFolder(QFile::encodeName(home.path()));
    // Registered directly, because newTicketSession() refuses Hermes and the step's own refusal
    // would not be reached.
    TicketSession *hermes = new TicketSession(xyz, AgentKind::hermes, std::nullopt);
    run->tabs->registerTicketSession(hermes);
    // Gives the reason of a failed step, or nothing if it ran, so every call below can be compared
    // in one line.
    const auto step = [&](TicketStep which, TicketSession *session, std::optional<QString> prompt) {
        return failureOf(runTask(run->workflow->runSoloStep(which, session, std::move(prompt), {})));
    };

    EXPECT_EQ(step(TicketStep::investigate, hermes, std::nullopt),
              QStringLiteral("Hermes cannot run Investigate: Mirelo cannot start it read-only."));
    // No agent is installed at this point either, so this also shows that a missing prompt is
    // reported before a missing program.
    EXPECT_EQ(step(TicketStep::review, tab, std::nullopt), QStringLiteral("Review has no prompt."));
    // No agent has been chosen for review yet, so the step falls to the tab's own agent, Claude
    // Code.
    EXPECT_EQ(step(TicketStep::review, tab, QStringLiteral("Review it.")), QStringLiteral("Claude Code is not installed."));
    // Steps that were refused leave no heading in the conversation.
    EXPECT_TRUE(tab->conversation().messages().isEmpty());

    installed = {{AgentKind::codex, codex}};
    runTask(run->store->discoverAgents());
    // From here on review runs in Codex although the tab belongs to Claude Code, so the report
    // comes from an agent other than the tab's.
    run->store->setActionAgent(AgentKind::codex, TicketStep::review);
    // 204,800 letters against a limit of 131,072 bytes for one argument: refused with a sentence
    // before the program is started.
    EXPECT_EQ(step(TicketStep::review, tab, QString(200 * 1024, QLatin1Char('p'))),
              QStringLiteral("The prompt of Review is too long for Codex's command line, which holds at most 128 KiB."));
    EXPECT_EQ(step(TicketStep::review, tab, QStringLiteral("Review it.")), std::nullopt);

    // One report for the one step that ran; the refused ones above added none.
    ASSERT_EQ(tab->reports().size(), 1);
    EXPECT_EQ(tab->reports().first().agent, QStringLiteral("Codex"));
    EXPECT_EQ(tab->reports().first().text, QStringLiteral("It is the parser."));
    const QList<Message> messages = tab->conversation().messages();
    // The heading of the step comes first and the report last, with at least one message between
    // them.
    ASSERT_GE(messages.size(), 3);
    EXPECT_EQ(messages.first().text, QStringLiteral("Review · Codex"));
    EXPECT_EQ(messages.first().role, Message::Role::step);
    EXPECT_TRUE(messages.last().id.startsWith(QStringLiteral("report-")));
}

TEST_F(StorePersistence, ANewSingleStepRunOfATicketCancelsTheEarlierOneAndKeepsItsOwnEntry)
{
    auto run = start();
    // Both are filled from inside the first run, so the test can check that its own token was
    // cancelled and that it came to its end.
    CancellationToken firstSeen;
    bool firstEnded = false;
    run->workflow->startSoloRun(abc, QUuid::createUuid(), [&](CancellationToken cancellation) -> QCoro::Task<> {
        firstSeen = cancellation;
        co_await cancellation.cancelled();
        firstEnded = true;
    });
    const QUuid secondTab = QUuid::createUuid();
    // Serves as a switch for the test and is not the token the workflow hands out: the second run
    // lasts until the test cancels it.
    CancellationToken finishSecond;
    run->workflow->startSoloRun(abc, secondTab, [finishSecond](CancellationToken) -> QCoro::Task<> {
        co_await finishSecond.cancelled();
    });

    // The first run finishes after the second has taken over the ticket's entry. Its end must not
    // clear that entry, which is why the tab is compared and not just the presence of the ticket.
    ASSERT_TRUE(eventually([&] { return firstEnded; }));
    EXPECT_TRUE(firstSeen.isCancelled());
    ASSERT_TRUE(run->workflow->soloRuns().contains(abc));
    EXPECT_EQ(run->workflow->soloRuns().value(abc).tab, secondTab);

    finishSecond.cancel();
    EXPECT_TRUE(eventually([&] { return !run->workflow->soloRuns().contains(abc); }));
}

TEST_F(StorePersistence, ARestoredTabContinuesOnceDiscoveryHasFoundItsAgentAndAClosedOneNever)
{
    FakePrograms programs;
    const QString gemini = programs.add(QStringLiteral("gemini"), "exec sleep 600\n");
    {
        UserDefaults defaults(file());
        defaults.setJson(QStringLiteral("ticketSessions"),
                         QJsonArray{recordJson("ABC-1", "gemini", QUuid::createUuid()), recordJson("ABC-2", "gemini", QUuid::createUuid())});
    }
    auto run = start();
    TicketSession *continued = run->tabs->allTicketSessions().at(0);
    TicketSession *closed = run->tabs->allTicketSessions().at(1);
    // The record's /work/code is replaced by a folder that exists, since this tab is really going
    // to start its agent.
    continued->setParentFolder(QFile::encodeName(home.path()));
    bool continuedDone = false;
    bool closedDone = false;
    // Lets a task run on beside the test and marks its end. The lambda captures nothing: the
    // coroutine works on its parameters, and `done` refers to a local of the test, which waits for
    // both flags.
    const auto follow = [](QCoro::Task<> task, bool &done) -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    follow(run->tabs->continueTicketSession(continued), continuedDone);
    follow(run->tabs->continueTicketSession(closed), closedDone);
    // Discovery has not run yet, so the call is waiting and has not failed for want of the agent.
    EXPECT_FALSE(continuedDone);
    // Closed while its continuation waits. That continuation still has to finish, as the wait
    // below asks for both, and must not touch the tab that is gone.
    run->tabs->closeTicketSession(closed);

    installed = {{AgentKind::gemini, gemini}};
    runTask(run->store->discoverAgents());
    ASSERT_TRUE(eventually([&] { return continuedDone && closedDone; }));
    ASSERT_NE(continued->runner(), nullptr);
    EXPECT_TRUE(eventually([&] { return continued->runner()->terminalRunning(); }));
    EXPECT_FALSE(continued->continuesOnOpen());
    // It continues once only.
    AgentSession *runner = continued->runner();
    // The tab no longer continues on opening, so a second call returns and leaves the same runner
    // in place.
    runTask(run->tabs->continueTicketSession(continued));
    EXPECT_EQ(continued->runner(), runner);
}

TEST_F(StorePersistence, ARestoredTabWaitingForDiscoveryStopsWaitingWhenItsStoreGoes)
{
    {
        UserDefaults defaults(file());
        defaults.setJson(QStringLiteral("ticketSessions"), QJsonArray{recordJson("ABC-1", "gemini", QUuid::createUuid())});
    }
    // No discovery ever finds the agents: the wait ends when the tabs go, whether or not the agents
    // store stays, and starts nothing.
    for (const bool agentsStay : {true, false}) {
        auto run = start();
        bool done = false;
        // This lambda is a temporary that is gone while its coroutine still waits, so it must not
        // capture anything; the task and the flag are passed as parameters instead.
        [](QCoro::Task<> task, bool &done) -> QCoro::Task<> {
            co_await std::move(task);
            done = true;
        }(run->tabs->continueTicketSession(run->tabs->allTicketSessions().at(0)), done);
        EXPECT_FALSE(done);
        if (agentsStay) {
            // The workflow goes before the tabs because it was built on them. The store stays, so
            // it must be the end of the tabs that ends the wait.
            run->workflow.reset();
            run->tabs.reset();
        } else {
            // Here everything goes in the order of AppRun's destructor, with the tabs before the
            // store.
            run.reset();
        }
        // Also keeps `done` alive long enough: the coroutine writes to this local and has to
        // finish before the loop's turn ends.
        EXPECT_TRUE(eventually([&] { return done; })) << (agentsStay ? "the agents store stays" : "both go");
    }
}

TEST_F(StorePersistence, OnlyALocalAgentWithADriverGetsTheTabsOwnToolsServer)
{
    auto run = start();
    TicketSession *claude = newTab(*run->tabs, abc, AgentKind::claude);
    TicketSession *gemini = newTab(*run->tabs, abc, AgentKind::gemini);
    // A local agent with a driver is not enough: until setTicketTools() has been called there is
    // nothing to serve.
    EXPECT_EQ(runTask(run->tabs->startTools(claude)), std::nullopt);
    EXPECT_EQ(claude->tools(), nullptr);

    int offered = 0;
    // Counts how often the tools are asked for. Even an empty list is enough for a server to
    // start.
    run->tabs->setTicketTools([&offered](TicketSession *) {
        ++offered;
        return QList<MireloMCPServer::Tool>{};
    });
    const std::optional<MireloToolsEndpoint> first = runTask(run->tabs->startTools(claude));
    const std::optional<MireloToolsEndpoint> second = runTask(run->tabs->startTools(claude));
    ASSERT_TRUE(first);
    // Both calls give the same endpoint, and the tools were asked for once, so a tab keeps the
    // server it has.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(offered, 1);
    // Gemini CLI runs in a terminal without a driver, so its tab gets no server although tools are
    // on offer now.
    EXPECT_EQ(runTask(run->tabs->startTools(gemini)), std::nullopt);
    EXPECT_EQ(gemini->tools(), nullptr);
}

TEST_F(StorePersistence, AMessageToAClaudeCodeTabStartsItsDriverWithTheTabsToolsAndHandsTheMessageOn)
{
    FakeClaude fake;
    // The fake's answer to its one turn: a result that reports success, which ends the turn.
    const QJsonObject success{{"print", R"({"type":"result","subtype":"success","is_error":false,"result":"Done."})"}};
    installed = {{AgentKind::claude, fake.program({{"turns", QJsonArray{QJsonArray{success}}}})}};
    auto run = start();
    // Set before the message is sent, because the tools server has to be there when the driver is
    // started with its address.
    run->tabs->setTicketTools([](TicketSession *) { return QList<MireloMCPServer::Tool>{}; });
    runTask(run->store->discoverAgents());
    TicketSession *tab = newTab(*run->tabs, abc, AgentKind::claude);
    tab->setParentFolder(QFile::encodeName(home.path()));

    EXPECT_TRUE(runTask(run->tabs->sendToTicketSession(QStringLiteral("Investigate the parser."), tab)));

    ASSERT_NE(tab->runner(), nullptr);
    EXPECT_NE(tab->runner()->server(), nullptr);
    EXPECT_EQ(tab->runner()->mode(), AgentSession::ViewMode::stream);
    ASSERT_NE(tab->tools(), nullptr);
    // What the fake read is looked at once it has arrived, as the program takes its input in its
    // own time.
    ASSERT_TRUE(eventually([&] { return !fake.input().isEmpty(); }));
    EXPECT_TRUE(fake.input().first().contains("Investigate the parser.")) << fake.input().first().toStdString();
    const QJsonArray arguments = fake.arguments();
    // The option hands the agent a configuration of tool servers, so it has to be on the command
    // line when the tab has tools.
    EXPECT_TRUE(arguments.contains(QStringLiteral("--mcp-config")));
    EXPECT_EQ(tab->sending(), 0);
    // Once its agent has a session of its own to resume the tab is worth keeping: the end of the
    // turn saves it.
    EXPECT_TRUE(eventually([&] { return stored(QStringLiteral("ticketSessions")).toArray().size() == 1; }));
}

TEST_F(StorePersistence, AClickOnAnInstalledAgentStartsItInItsDefaultFolderOnce)
{
    using Show = AgentsStore::DefaultStart::Show;
    FakePrograms programs;
    installed = {{AgentKind::gemini, programs.add(QStringLiteral("gemini"), "exec sleep 600\n")}};
    auto run = start();
    runTask(run->store->discoverAgents());
    // `wanted` is the answer to whether the user still wants the start, given when the store asks.
    const auto click = [&](bool wanted) {
        return runTask(run->store->startInDefaultFolder(AgentKind::gemini, [wanted] { return wanted; }));
    };
    // Without a default folder there is nowhere to start, so the click leads to the agent's page.
    // A folder that does not exist, set on the next line, has the same result.
    EXPECT_EQ(click(true).show, Show::agentPage);
    run->store->setDefaultFolders({{AgentKind::gemini, QFile::encodeName(home.filePath(QStringLiteral("gone")))}});
    EXPECT_EQ(click(true).show, Show::agentPage);

    run->store->setDefaultFolders({{AgentKind::gemini, QFile::encodeName(home.path())}});
    // The user went to another page while the folder was read: nothing starts.
    EXPECT_EQ(click(false), AgentsStore::DefaultStart{});
    // The folder was good this time, so it is the withdrawn wish alone that kept the session from
    // starting.
    EXPECT_TRUE(run->store->sessions().isEmpty());

    const AgentsStore::DefaultStart first = click(true);
    ASSERT_EQ(first.show, Show::session);
    ASSERT_EQ(run->store->sessions().size(), 1);
    EXPECT_EQ(run->store->sessions().first()->id(), first.session);
    // The second click leads to the session that is already there, with the same id, and starts no
    // other.
    EXPECT_EQ(click(true), first);
    EXPECT_EQ(run->store->sessions().size(), 1);
}

TEST_F(StorePersistence, ATicketsChainComesBackWithItsFirstTabAndABadChainCostsOnlyItself)
{
    using S = TicketStep;
    using Kind = TicketChain::Status::Kind;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    QJsonObject badChain = recordJson("ABC-3", "gemini", second);
    // The slot can be read, but its status is an empty object, so the chain as a whole cannot. Its
    // tab is still restored, as the count of two shows.
    badChain["chain"] = QJsonObject{{"slots", QJsonArray{QJsonArray{2}}}, {"statuses", QJsonArray{QJsonObject{}}}, {"isOpen", true}};
    {
        UserDefaults defaults(file());
        defaults.setJson(QStringLiteral("ticketSessions"), QJsonArray{recordJson("ABC-1", "gemini", first), badChain});
    }
    {
        auto run = start();
        ASSERT_EQ(run->tabs->allTicketSessions().size(), 2);
        EXPECT_EQ(run->tabs->existingChain({"jira-1", "ABC-3"}), nullptr);
        // chain() gives the ticket a chain where it has none, while existingChain() above just
        // looks and may return nullptr.
        TicketChain *chain = run->tabs->chain(abc);
        chain->setChainSlots({{S::investigate}, {S::review, S::overengineer}});
        // The chain hands over one slot at a time. The single step of the first slot reports at
        // once without a failure; the second slot has two steps and waits until it is cancelled,
        // so the stop meets the chain halfway.
        chain->start([](QList<TicketStep> steps, TicketChain::Report report, CancellationToken cancellation) -> QCoro::Task<> {
            if (steps.size() == 1)
                report(0, std::nullopt);
            else
                co_await cancellation.cancelled();
        });
        ASSERT_TRUE(chain->isRunning());
        // Every change of the chain is stored at once with the ticket's first tab.
        EXPECT_TRUE(stored(QStringLiteral("ticketSessions")).toArray().at(0).toObject().contains("chain"));
        run->stopAll(false);
        // Cancelling ends the second slot through its coroutine, so the end is waited for before
        // the run is destroyed.
        EXPECT_TRUE(eventually([&] { return !chain->isRunning(); }));
    }
    const QJsonArray records = stored(QStringLiteral("ticketSessions")).toArray();
    ASSERT_EQ(records.size(), 2);
    // The chain this version could not read is written back as it was.
    EXPECT_EQ(records.at(1).toObject().value("chain"), badChain.value("chain"));

    auto run = start();
    const TicketChain *chain = run->tabs->existingChain(abc);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->isOpen());
    EXPECT_FALSE(chain->isRunning());
    EXPECT_EQ(chain->chainSlots(), (ChainSlots{{S::investigate}, {S::review, S::overengineer}}));
    // Statuses form one flat list over the slots: investigate was done, and the two steps of the
    // second slot were interrupted by the stop. They come back as interrupted and not as running.
    EXPECT_EQ(chain->statuses(), (QList<TicketChain::Status>{TicketChain::Status::of(Kind::done),
                                                             TicketChain::Status::of(Kind::interrupted),
                                                             TicketChain::Status::of(Kind::interrupted)}));
}

TEST_F(StorePersistence, SavedChainsAreListedByNameAsPeopleSortThem)
{
    auto run = start();
    // A copy of the list, so deleting chains in the loop does not change what is being walked
    // through.
    const QList<SavedChain> builtIns = run->workflow->savedChains();
    for (const SavedChain &chain : builtIns)
        run->workflow->deleteSavedChain(chain.id);
    // "Chain 2" meets the saved "chain 2" without regard to case, so seven names leave six chains
    // and the first spelling stays.
    for (const char *name : {"Chain 10", "chain 2", "Alpha", "beta", "Chain 2", "Chain 007", "chain 7b"})
        ASSERT_TRUE(run->workflow->saveChain(QString::fromUtf8(name), {{TicketStep::review}}) || QByteArray(name) == "Chain 2");
    QStringList names;
    for (const SavedChain &chain : run->workflow->sortedSavedChains())
        names.append(chain.name);
    // Case is ignored, and runs of digits are compared as numbers: 2, 007, 7b, 10. Sorted letter
    // by letter, "Chain 10" would come before "chain 2".
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "chain 2", "Chain 007", "chain 7b", "Chain 10"}));
}
