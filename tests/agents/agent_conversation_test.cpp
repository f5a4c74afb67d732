/*
 * Checks AgentConversation's rules for messages, runs, request cards, activity and errors, and the
 * JSON form in which messages are stored. Most tests run a table of cases, each on a new
 * conversation: they set the starting state, attach a ConversationLog, perform the operation, then
 * compare the state and the logged events. The log comes after the setup so that the setup's own
 * signals stay out of it. Events carry the state seen at that moment, so the tests also check that
 * a change is stored before anyone hears of it.
 */
#include "agents/AgentConversation.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <initializer_list>

using Message = AgentConversation::Message;
using Request = AgentConversation::Request;
using Activity = AgentConversation::Activity;
using Role = Message::Role;

// Prints {id role "text"}, with " aside" before the brace when set. It stays outside the unnamed
// namespace because GoogleTest finds it through Message, whose class is in the global namespace.
inline void PrintTo(const Message &message, std::ostream *out)
{
    *out << '{' << message.id.toStdString() << ' ' << agentMessageRoleRawValue(message.role).toStdString() << " \""
         << message.text.toStdString() << '"' << (message.aside ? " aside" : "") << '}';
}

// The detail is not printed, so two requests that differ just in their detail look alike in a
// failure message.
inline void PrintTo(const Request &request, std::ostream *out)
{
    *out << '{' << request.id.toStdString() << ' ' << request.title.toStdString() << '}';
}

namespace {

// `aside` is left at its default, so a case that needs it set writes the Message out in full.
Message agent(const char *id, const char *text)
{
    return Message{.id = QString::fromUtf8(id), .role = Role::agent, .text = QString::fromUtf8(text)};
}

Message person(const char *id, const char *text)
{
    return Message{.id = QString::fromUtf8(id), .role = Role::person, .text = QString::fromUtf8(text)};
}

// The detail is the same for every request, so requests made here differ by id and title alone.
Request request(const char *id, const char *title = "Run command?")
{
    return Request{.id = QString::fromUtf8(id), .title = QString::fromUtf8(title), .detail = QStringLiteral("ls")};
}

// Records every notification and callback in the order they happen, each with the state it saw.
class ConversationLog {
public:
    // The callbacks hold this log and the conversation by reference, so both must live for as long
    // as the conversation changes. Creating a log also takes over onTurnEnd and onNotice,
    // replacing any callback set before.
    explicit ConversationLog(AgentConversation &conversation)
    {
        QObject::connect(&conversation, &AgentConversation::messagesChanged, [this, &conversation] {
            events.append(QStringLiteral("messages %1").arg(conversation.messages().size()));
        });
        QObject::connect(&conversation, &AgentConversation::requestsChanged, [this, &conversation] {
            events.append(QStringLiteral("requests %1").arg(conversation.requests().size()));
        });
        QObject::connect(&conversation, &AgentConversation::activityChanged,
                         [this] { events.append(QStringLiteral("activity")); });
        QObject::connect(&conversation, &AgentConversation::errorChanged,
                         [this] { events.append(QStringLiteral("error")); });
        // The activity is read during the callback, so the event shows whether the new value was
        // already in place when the turn ended.
        conversation.onTurnEnd = [this, &conversation] {
            events.append(QStringLiteral("turnEnd after %1").arg(static_cast<int>(conversation.activity())));
        };
        // A waiting notice is logged with the number of cards at that moment, which shows that the
        // card was stored first. Any other notice is logged as the end of a turn.
        conversation.onNotice = [this, &conversation](const AgentConversation::Notice &notice) {
            if (const auto *waiting = std::get_if<AgentConversation::Waiting>(&notice))
                events.append(QStringLiteral("waiting %1 with %2 cards")
                                  .arg(waiting->request.id)
                                  .arg(conversation.requests().size()));
            else
                events.append(QStringLiteral("turnEnded"));
        };
    }

    // Hands over the events and empties the log, so each check sees just what happened since the
    // one before.
    QStringList take() { return std::exchange(events, {}); }

private:
    QStringList events;
};

} // namespace

TEST(AgentConversation, StartsEmpty)
{
    const AgentConversation conversation;
    EXPECT_TRUE(conversation.messages().isEmpty());
    EXPECT_TRUE(conversation.requests().isEmpty());
    EXPECT_EQ(conversation.activity(), Activity::starting);
    EXPECT_FALSE(conversation.error().has_value());
    // The callbacks are empty until someone sets them, which is why the conversation must test
    // them before a call.
    EXPECT_FALSE(conversation.onTurnEnd || conversation.onNotice || conversation.onUsage);
}

TEST(AgentConversation, UpsertsAndAppendsMessagesById)
{
    // `before` is set without being logged, and `want` is the whole list afterwards. The number in
    // an event is the size of the list when the signal came.
    struct Case {
        const char *name;
        QList<Message> before;
        std::function<void(AgentConversation &)> operation;
        QList<Message> want;
        QStringList wantEvents;
    };
    // A size that stays the same, such as "messages 3" after replacing one of three, shows that
    // nothing was added. An empty list of events means that the operation must not signal at all,
    // as with an upsert whose text is empty.
    const Case cases[] = {
        {.name = "upsert appends a new id",
         .before = {agent("a", "one")},
         .operation = [](AgentConversation &c) { c.upsert(agent("b", "two")); },
         .want = {agent("a", "one"), agent("b", "two")},
         .wantEvents = {"messages 2"}},
        {.name = "upsert replaces in place, role and aside included",
         .before = {agent("a", "one"), agent("b", "two"), agent("c", "three")},
         .operation =
             [](AgentConversation &c) {
                 // All fields are replaced, not just the text, and the message keeps its place
                 // between its neighbours.
                 c.upsert(Message{.id = "b", .role = Role::action, .text = "ran ls", .aside = true});
             },
         .want = {agent("a", "one"), Message{.id = "b", .role = Role::action, .text = "ran ls", .aside = true},
                  agent("c", "three")},
         .wantEvents = {"messages 3"}},
        {.name = "upsert of an equal message still notifies",
         .before = {agent("a", "one")},
         .operation = [](AgentConversation &c) { c.upsert(agent("a", "one")); },
         .want = {agent("a", "one")},
         .wantEvents = {"messages 1"}},
        {.name = "upsert with empty text leaves a known id untouched",
         .before = {agent("a", "one")},
         .operation = [](AgentConversation &c) { c.upsert(person("a", "")); },
         .want = {agent("a", "one")},
         .wantEvents = {}},
        {.name = "upsert with empty text adds nothing for a new id",
         .before = {},
         .operation = [](AgentConversation &c) { c.upsert(agent("a", "")); },
         .want = {},
         .wantEvents = {}},
        {.name = "appendText starts an agent message that is not an aside, then extends it",
         .before = {person("p", "hi")},
         .operation =
             [](AgentConversation &c) {
                 // The first piece finds no "r" and adds a message; the second finds it and adds
                 // to its text. Both signal with two messages in the list.
                 c.appendText("Hel", "r");
                 c.appendText("lo ✓", "r");
             },
         .want = {person("p", "hi"), agent("r", "Hello ✓")},
         .wantEvents = {"messages 2", "messages 2"}},
        {.name = "appendText keeps the role and aside of the message it extends",
         .before = {Message{.id = "p", .role = Role::person, .text = "fix", .aside = true}},
         .operation = [](AgentConversation &c) { c.appendText(" it", "p"); },
         .want = {Message{.id = "p", .role = Role::person, .text = "fix it", .aside = true}},
         .wantEvents = {"messages 1"}},
        {.name = "appendText of an empty delta notifies for a known id only",
         .before = {agent("a", "one")},
         .operation =
             [](AgentConversation &c) {
                 // An empty piece still signals when the id is known, but it does not start a
                 // message for an unknown one, so there is one event for two calls.
                 c.appendText("", "a");
                 c.appendText("", "unknown");
             },
         .want = {agent("a", "one")},
         .wantEvents = {"messages 1"}},
        {.name = "the first of two messages with one id is the one found",
         .before = {agent("a", "first"), agent("a", "second")},
         .operation = [](AgentConversation &c) { c.appendText("!", "a"); },
         .want = {agent("a", "first!"), agent("a", "second")},
         .wantEvents = {"messages 2"}},
        {.name = "ids compare exactly",
         .before = {agent("a", "one")},
         .operation = [](AgentConversation &c) { c.upsert(agent("A", "two")); },
         .want = {agent("a", "one"), agent("A", "two")},
         .wantEvents = {"messages 2"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        AgentConversation conversation;
        conversation.setMessages(test.before);
        ConversationLog log(conversation);
        test.operation(conversation);
        EXPECT_EQ(conversation.messages(), test.want);
        EXPECT_EQ(log.take(), test.wantEvents);
    }
}

// merge puts older messages in front of the present ones and returns those it added, so a caller
// can tell what was new.
TEST(AgentConversation, MergesEarlierMessagesInFront)
{
    struct Case {
        const char *name;
        QList<Message> before;
        QList<Message> incoming;
        QList<Message> wantAdded;
        QList<Message> want;
        QStringList wantEvents;
    };
    // In the first case "c" is already there, so its present text "now" wins over "old copy" and
    // just "a" goes in front. Ids are compared with the messages already present, not within the
    // incoming list, which is why both messages with the id "a" are kept in the last case. Empty
    // texts are kept too, unlike with upsert.
    const Case cases[] = {
        {.name = "a known id is skipped",
         .before = {agent("c", "now")},
         .incoming = {person("a", "earlier"), agent("c", "old copy")},
         .wantAdded = {person("a", "earlier")},
         .want = {person("a", "earlier"), agent("c", "now")},
         .wantEvents = {"messages 2"}},
        {.name = "an empty list changes nothing",
         .before = {agent("c", "now")},
         .incoming = {},
         .wantAdded = {},
         .want = {agent("c", "now")},
         .wantEvents = {}},
        {.name = "only known ids change nothing",
         .before = {agent("c", "now")},
         .incoming = {agent("c", "other")},
         .wantAdded = {},
         .want = {agent("c", "now")},
         .wantEvents = {}},
        {.name = "two incoming messages with one new id and empty texts are all kept",
         .before = {},
         .incoming = {person("a", "x"), person("a", ""), agent("b", "")},
         .wantAdded = {person("a", "x"), person("a", ""), agent("b", "")},
         .want = {person("a", "x"), person("a", ""), agent("b", "")},
         .wantEvents = {"messages 3"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        AgentConversation conversation;
        conversation.setMessages(test.before);
        ConversationLog log(conversation);
        EXPECT_EQ(conversation.merge(test.incoming), test.wantAdded);
        EXPECT_EQ(conversation.messages(), test.want);
        EXPECT_EQ(log.take(), test.wantEvents);
    }
}

// beginRun closes off the messages present so far: later operations with the same id no longer
// find them and add a new message.
TEST(AgentConversation, ANewRunNeverReplacesWhatAnEarlierRunSaid)
{
    struct Case {
        const char *name;
        std::function<void(AgentConversation &)> operation;
        QStringList wantTexts;
        // hasMessage looks at the current run, so this can be false although the list holds an "a"
        // from before.
        bool wantHasA;
    };
    const Case cases[] = {
        {.name = "an id used again adds a message, which the run then replaces in place",
         .operation =
             [](AgentConversation &c) {
                 // The first call does not find the earlier run's "a" and adds "fix" at the end.
                 // The second finds this run's "a" and replaces its text, which leaves "earlier"
                 // and "fixed".
                 c.upsert(agent("a", "fix"));
                 c.upsert(agent("a", "fixed"));
             },
         .wantTexts = {"earlier", "fixed"},
         .wantHasA = true},
        {.name = "a delta for an id used again starts a message and then extends it",
         .operation =
             [](AgentConversation &c) {
                 c.appendText("Fix", "a");
                 c.appendText("ed", "a");
             },
         .wantTexts = {"earlier", "Fixed"},
         .wantHasA = true},
        {.name = "an earlier run's id is no message of this run until it says one",
         .operation = [](AgentConversation &c) { c.appendText("", "a"); },
         .wantTexts = {"earlier"},
         .wantHasA = false},
        {.name = "a merged transcript belongs to the earlier runs too",
         .operation =
             [](AgentConversation &c) {
                 // The merged message goes to the front and counts as part of the earlier runs,
                 // even though it arrives after beginRun. The upsert with the same id therefore
                 // adds a second message at the end.
                 c.merge({agent("m", "from the transcript")});
                 c.upsert(agent("m", "now"));
             },
         .wantTexts = {"from the transcript", "earlier", "now"},
         .wantHasA = false},
        {.name = "a run after that one keeps both",
         .operation =
             [](AgentConversation &c) {
                 // The second beginRun closes off "second" as well, so the same id can appear once
                 // for each run.
                 c.upsert(agent("a", "second"));
                 c.beginRun();
                 c.upsert(agent("a", "third"));
             },
         .wantTexts = {"earlier", "second", "third"},
         .wantHasA = true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        AgentConversation conversation;
        conversation.setMessages({agent("a", "earlier")});
        // This has to follow setMessages: the other way round, "earlier" would belong to the
        // current run and be replaced.
        conversation.beginRun();
        test.operation(conversation);
        // The ids repeat on purpose in these cases, so the texts are what tells the messages
        // apart.
        QStringList texts;
        for (const Message &message : conversation.messages())
            texts.append(message.text);
        EXPECT_EQ(texts, test.wantTexts);
        EXPECT_EQ(conversation.hasMessage(QStringLiteral("a")), test.wantHasA);
    }
}

TEST(AgentConversation, AnnouncesEachNewRequestOnceAfterStoringIt)
{
    AgentConversation conversation;
    ConversationLog log(conversation);

    conversation.addRequest(request("r1"));
    // The id is already known, so the new title is ignored: the first card stays as it was and
    // nothing is signalled or announced.
    conversation.addRequest(request("r1", "A different title"));
    conversation.addRequest(request("r2"));
    EXPECT_EQ(conversation.requests(), (QList<Request>{request("r1"), request("r2")}));
    // For each new card the signal comes before the notice, and the notice already counts the
    // card. A listener can thus look the request up as soon as it hears of it.
    EXPECT_EQ(log.take(), (QStringList{"requests 1", "waiting r1 with 1 cards", "requests 2", "waiting r2 with 2 cards"}));

    conversation.removeRequest("r1");
    EXPECT_EQ(conversation.requests(), QList<Request>{request("r2")});
    // Removing an unknown id changes nothing but still signals, hence two equal events for the two
    // removals.
    conversation.removeRequest("nothing");
    EXPECT_EQ(log.take(), (QStringList{"requests 1", "requests 1"}));

    // Once removed, an id counts as new again: its card goes to the end and is announced a second
    // time.
    conversation.addRequest(request("r1"));
    EXPECT_EQ(conversation.requests(), (QList<Request>{request("r2"), request("r1")}));
    EXPECT_EQ(log.take(), (QStringList{"requests 2", "waiting r1 with 2 cards"}));

    conversation.setRequests({});
    // The list is already empty, so this second call is silent and the log holds a single
    // "requests 0".
    conversation.setRequests({});
    EXPECT_EQ(log.take(), QStringList{"requests 0"});
}

TEST(AgentConversation, RemovesEveryCardWithTheId)
{
    AgentConversation conversation;
    // setRequests takes the list as it is, two cards with the id "a" included, whereas addRequest
    // would have skipped the second. A removal must therefore not stop at the first match.
    conversation.setRequests({request("a"), request("b"), request("a"), request("c")});
    conversation.removeRequest("a");
    EXPECT_EQ(conversation.requests(), (QList<Request>{request("b"), request("c")}));
}

// A turn ends on any move away from working, whether to idle, ended or starting. Moves between
// other values change the activity without ending a turn.
TEST(AgentConversation, EndsATurnOnlyWhenLeavingWorking)
{
    struct Case {
        const char *name;
        // An initializer_list does not own its elements. Written directly inside the cases, their
        // array lives as long as `cases` does, but a copied Case would still point to the
        // original's array.
        std::initializer_list<Activity> steps;
        QStringList wantEvents;
    };
    // The turn-end callback sees the new value: 1 is idle, 0 starting, 3 ended.
    const Case cases[] = {
        {.name = "working, working, idle",
         .steps = {Activity::working, Activity::working, Activity::idle},
         .wantEvents = {"activity", "activity", "turnEnd after 1", "turnEnded"}},
        {.name = "working to ended",
         .steps = {Activity::working, Activity::ended},
         .wantEvents = {"activity", "activity", "turnEnd after 3", "turnEnded"}},
        {.name = "working back to starting",
         .steps = {Activity::working, Activity::starting},
         .wantEvents = {"activity", "activity", "turnEnd after 0", "turnEnded"}},
        {.name = "idle to ended", .steps = {Activity::idle, Activity::ended}, .wantEvents = {"activity", "activity"}},
        {.name = "an equal value notifies nobody", .steps = {Activity::starting}, .wantEvents = {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        AgentConversation conversation;
        ConversationLog log(conversation);
        for (const Activity step : test.steps)
            conversation.setActivity(step);
        // The expected value is the last step, so every case needs at least one; an empty list
        // would be read out of bounds.
        EXPECT_EQ(conversation.activity(), *(test.steps.end() - 1));
        // In the first case the repeated working adds no event. Leaving it gives the signal first,
        // then onTurnEnd, then the notice.
        EXPECT_EQ(log.take(), test.wantEvents);
    }
}

// Leaving working reaches onTurnEnd and onNotice, and a new request reaches onNotice. None of them
// is set here, and calling an empty std::function would throw.
TEST(AgentConversation, CallsNoMissingCallback)
{
    AgentConversation conversation;
    conversation.setActivity(Activity::working);
    conversation.setActivity(Activity::idle);
    conversation.addRequest(request("r"));
    EXPECT_EQ(conversation.activity(), Activity::idle);
    EXPECT_EQ(conversation.requests().size(), 1);
}

TEST(AgentConversation, NotifiesOnlyRealChangesOfSetProperties)
{
    AgentConversation conversation;
    ConversationLog log(conversation);
    conversation.setError(std::nullopt);
    conversation.setError(QStringLiteral("The agent stopped."));
    conversation.setError(QStringLiteral("The agent stopped."));
    // An empty string is still an error that is set, not the absence of one, so this counts as a
    // change, and so does the reset after it.
    conversation.setError(QString());
    conversation.setError(std::nullopt);
    conversation.setMessages({});
    conversation.setMessages({agent("a", "x")});
    conversation.setMessages({agent("a", "x")});
    // Of the eight calls, four change something: the first text, the empty string, the reset and
    // the first message list that is not empty.
    EXPECT_EQ(log.take(), (QStringList{"error", "error", "error", "messages 1"}));
    EXPECT_EQ(conversation.error(), std::nullopt);
}

// Messages are counted from the newest back, and the first one that does not fit ends the count,
// together with everything older.
TEST(AgentConversation, TrimsToTheNewestMessagesWithinTheBudget)
{
    struct Case {
        const char *name;
        QStringList texts;
        qint64 budget;
        // Index of the first message that is kept; a value equal to the number of messages means
        // that none is.
        qsizetype wantFrom;
    };
    // In the first case "cccc" and "bbbb" make 8 bytes and "aaaa" would make 12, so the list
    // starts at index 1. In the UTF-8 case "ü" takes 2 bytes and "éééé" 8, which fills the budget
    // of 10 and leaves no room for "a". A newest message of 11 bytes is dropped alone, and the
    // older "a" is not kept in its place although it would fit.
    const Case cases[] = {
        {.name = "three of four bytes keep the last two", .texts = {"aaaa", "bbbb", "cccc"}, .budget = 10, .wantFrom = 1},
        {.name = "exactly at the budget keeps all", .texts = {"aaaa", "bbbbbb"}, .budget = 10, .wantFrom = 0},
        {.name = "a last message over the budget keeps none", .texts = {"a", "bbbbbbbbbbb"}, .budget = 10, .wantFrom = 2},
        {.name = "bytes are counted in UTF-8", .texts = {"a", "éééé", "ü"}, .budget = 10, .wantFrom = 1},
        {.name = "an older message is dropped after a fitting one", .texts = {"aa", "", "bbbbbbbb", "cc"}, .budget = 10,
         .wantFrom = 1},
        {.name = "an empty list stays empty", .texts = {}, .budget = 0, .wantFrom = 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QList<Message> messages;
        // The size before the append gives the ids id0, id1 and so on, so messages with equal
        // texts would still differ.
        for (const QString &text : test.texts)
            messages.append(Message{.id = "id" + QString::number(messages.size()), .role = Role::agent, .text = text});
        EXPECT_EQ(AgentConversation::trimmedMessages(messages, test.budget), messages.mid(test.wantFrom));
    }
}

TEST(AgentConversation, StoresMessagesAsJsonWithFourKeys)
{
    const QList<Message> messages = {
        Message{.id = "1", .role = Role::person, .text = "fix the build", .aside = false},
        Message{.id = "2", .role = Role::agent, .text = "Done.", .aside = false},
        Message{.id = "3", .role = Role::action, .text = "ran make", .aside = false},
        Message{.id = "4", .role = Role::step, .text = "Review", .aside = true},
    };
    const QJsonArray stored = AgentConversation::encodeMessages(messages);
    // QJsonObject keeps its keys sorted, so the text has a fixed order: aside, id, role, text. All
    // four roles appear, because stored conversations depend on these exact words.
    EXPECT_EQ(QJsonDocument(stored).toJson(QJsonDocument::Compact),
              R"([{"aside":false,"id":"1","role":"person","text":"fix the build"},)"
              R"({"aside":false,"id":"2","role":"agent","text":"Done."},)"
              R"({"aside":false,"id":"3","role":"action","text":"ran make"},)"
              R"({"aside":true,"id":"4","role":"step","text":"Review"}])");
    // Reading the stored form back must give equal messages, so no field is lost on the way.
    EXPECT_EQ(AgentConversation::decodeMessages(stored), messages);
}

TEST(AgentConversation, SkipsADamagedStoredMessageAndKeepsTheOthers)
{
    // The first four samples each lack one key. The rest have a value of the wrong type, a role
    // that is unknown or written with a capital letter, or are no object at all. Nothing is
    // converted or filled in: the number 1 is no id and the text "false" is no boolean.
    const char *bad[] = {
        R"({"id":"1","role":"agent","text":"x"})",
        R"({"role":"agent","text":"x","aside":false})",
        R"({"id":"1","text":"x","aside":false})",
        R"({"id":"1","role":"agent","aside":false})",
        R"({"id":1,"role":"agent","text":"x","aside":false})",
        R"({"id":"1","role":"agent","text":"x","aside":"false"})",
        R"({"id":"1","role":"Agent","text":"x","aside":false})",
        R"({"id":"1","role":"system","text":"x","aside":false})",
        R"({"id":"1","role":"agent","text":null,"aside":false})",
        R"("just text")",
    };
    // Good messages stand on both sides of the bad one, so the test fails if decoding stops at the
    // damage or drops what came before it.
    const char *before = R"({"id":"0","role":"agent","text":"ok","aside":false})";
    const char *after = R"({"id":"2","role":"person","text":"next","aside":true})";
    const QList<Message> kept = {
        Message{.id = "0", .role = Role::agent, .text = "ok", .aside = false},
        Message{.id = "2", .role = Role::person, .text = "next", .aside = true},
    };
    for (const char *message : bad) {
        SCOPED_TRACE(message);
        const QByteArray list = QByteArray("[") + before + "," + message + "," + after + "]";
        const QJsonDocument document = QJsonDocument::fromJson(list);
        // The list is put together as text, so this makes sure that it parsed; otherwise a typing
        // mistake in a sample would look like a decoding failure.
        ASSERT_TRUE(document.isArray());
        EXPECT_EQ(AgentConversation::decodeMessages(document.array()), kept);
    }
}
