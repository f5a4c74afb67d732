// Each program's stream as Mirelo's drivers read it, from the real program: a text answer, a tool
// call with its approval card, and a failure at its start.
#include "agents/conformance/RealAgents.h"

#include "agents/AgentCommand.h"
#include "agents/TicketLaunch.h"
#include "agents/sessions/AgentSession.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using Role = AgentConversation::Message::Role;

namespace {

// The sessions as Mirelo starts them: Claude Code only drives a ticket's tab, the others any tab.
std::unique_ptr<AgentSession> startSession(const RealAgentWorld &world, AgentKind kind, const QString &folder,
                                           std::optional<QString> resume = std::nullopt)
{
    AgentSession::Setup setup;
    setup.kind = kind;
    setup.executable = *RealAgents::program(kind);
    setup.folder = QFile::encodeName(folder);
    setup.shell = world.shell();
    // A conversation to resume travels inside the launch, so passing one creates a launch for any
    // kind. Without one, Codex and opencode start with no launch at all, while Claude Code still
    // gets a launch with no worktrees.
    if (kind == AgentKind::claude || resume)
        setup.launch = TicketLaunch{.worktrees = {}, .resume = std::move(resume), .commitFolders = {}};
    return std::make_unique<AgentSession>(std::move(setup));
}

// Keeps only what the agent said, in the order of the conversation, so the text that a test sends
// cannot pass for an answer. It reads the conversation anew at each call, which lets the polls
// below see messages that arrive later.
QStringList agentTexts(const AgentConversation &conversation)
{
    QStringList texts;
    for (const AgentConversation::Message &message : conversation.messages()) {
        if (message.role == Role::agent)
            texts.append(message.text);
    }
    return texts;
}

// Gemini is absent because it is tested through AgentCommand further down, not through a session.
const AgentKind drivenKinds[] = {AgentKind::claude, AgentKind::codex, AgentKind::opencode};

} // namespace

TEST(RealAgentStreams, ATextAnswerBecomesTheAgentsMessage)
{
    for (const AgentKind kind : drivenKinds) {
        SCOPED_TRACE(agentKindRawValue(kind).toStdString());
        REQUIRE_REAL_AGENT(kind);
        RealAgentWorld world;
        world.model.setAnswer(QStringLiteral("The build is green."));
        ScratchDir folder;
        const auto session = startSession(world, kind, folder.path());
        AgentConversation &conversation = session->conversation();
        // Waits for the end of starting rather than for idle, so a start that fails ends the wait
        // too and the error is printed by the next assertion.
        ASSERT_TRUE(eventually([&] { return conversation.activity() != AgentConversation::Activity::starting; }))
            << conversation.error().value_or(QString()).toStdString();
        ASSERT_TRUE(runTask(session->send(QStringLiteral("How is the build?"))))
            << conversation.error().value_or(QString()).toStdString();
        ASSERT_TRUE(eventually([&] { return agentTexts(conversation).contains(QStringLiteral("The build is green.")); }))
            << agentTexts(conversation).join('\n').toStdString() << conversation.error().value_or(QString()).toStdString();
        // The text can be complete before the turn is over. Waiting for idle first means that the
        // error check below covers the whole turn.
        EXPECT_TRUE(eventually([&] { return conversation.activity() == AgentConversation::Activity::idle; }));
        EXPECT_EQ(conversation.error(), std::nullopt);
        session->stop();
    }
}

// Follows one command through its approval: the model asks for it, a card appears, nothing has run
// yet, the card is accepted, and the command then leaves its file in the session's folder.
TEST(RealAgentStreams, AToolCallAsksThroughACardAndRunsOnceAccepted)
{
    struct Case {
        AgentKind kind;
        ModelToolCall call;
    };
    // Each asks for a command that its sandbox or its rules would not run unasked.
    const Case cases[] = {
        {AgentKind::codex,
         {QStringLiteral("exec_command"),
          {{"cmd", "touch accepted"}, {"sandbox_permissions", "require_escalated"}, {"justification", "To mark the run."}}}},
        {AgentKind::opencode, {QStringLiteral("bash"), {{"command", "touch accepted"}, {"description", "Marks the run."}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(agentKindRawValue(c.kind).toStdString());
        REQUIRE_REAL_AGENT(c.kind);
        RealAgentWorld world;
        // One script supplies both the tool call and the closing text. The test looks for that
        // text only after it has answered the card.
        world.model.setScript(ModelScript{.text = QStringLiteral("Marked."), .toolCall = c.call, .failure = std::nullopt});
        ScratchDir folder;
        const auto session = startSession(world, c.kind, folder.path());
        AgentConversation &conversation = session->conversation();
        ASSERT_TRUE(eventually([&] { return conversation.activity() != AgentConversation::Activity::starting; }));
        ASSERT_TRUE(runTask(session->send(QStringLiteral("Mark the run."))));
        ASSERT_TRUE(eventually([&] { return !conversation.requests().isEmpty(); }))
            << agentTexts(conversation).join('\n').toStdString() << conversation.error().value_or(QString()).toStdString();
        // A copy, since the request leaves the conversation's list once it is answered, and the
        // card is still needed for the checks and the answer.
        const AgentConversation::Request card = conversation.requests().first();
        // Title and detail are searched together, because the agents may differ in which of the
        // two shows the command.
        EXPECT_TRUE((card.title + card.detail).contains(QStringLiteral("touch accepted"))) << card.title.toStdString() << " / "
                                                                                            << card.detail.toStdString();
        // This must come before the answer: the missing file shows that the command waits for the
        // person instead of running while the card is open.
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("accepted"))));
        ASSERT_TRUE(card.canAccept);
        ASSERT_TRUE(runTask(session->answer(card, true)));
        ASSERT_TRUE(eventually([&] { return agentTexts(conversation).contains(QStringLiteral("Marked.")); }))
            << agentTexts(conversation).join('\n').toStdString();
        // The closing text follows the command's result, so the file is checked at once, with no
        // further wait.
        EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("accepted"))));
        EXPECT_TRUE(conversation.requests().isEmpty());
        session->stop();
    }
}

TEST(RealAgentStreams, AHeadlessGeminiRunReturnsItsAnswer)
{
    REQUIRE_REAL_AGENT(AgentKind::gemini);
    RealAgentWorld world;
    world.model.setAnswer(QStringLiteral("Two files."));
    ScratchDir folder;
    // Declared before the request, whose progress callback holds a reference to it, so it outlives
    // the run.
    QStringList notes;
    AgentCommand::Request request{
        .kind = AgentKind::gemini,
        .program = *RealAgents::program(AgentKind::gemini),
        .shell = world.shell(),
        .prompt = QStringLiteral("How many files?"),
        .directories = {folder.path()},
        .progress = [&notes](const QStringList &, const QList<AgentCommand::Line> &lines) {
            // Gathers the lines of every report. A line may be reported more than once, which does
            // no harm since the test only asks whether the answer is among them.
            for (const AgentCommand::Line &line : lines)
                notes.append(line.text);
        },
        .cancellation = {},
    };
    const auto answer = runTask(AgentCommand::run(std::move(request)));
    ASSERT_TRUE(answer.has_value()) << answer.error().message.toStdString();
    EXPECT_EQ(*answer, QStringLiteral("Two files."));
    // The answer streams in as it comes, as a note of the run.
    EXPECT_TRUE(notes.contains(QStringLiteral("Two files."))) << notes.join('\n').toStdString();
}

TEST(RealAgentStreams, AFailureAtTheStartIsASentence)
{
    struct Case {
        AgentKind kind;
        // What breaks the start: a conversation that is not there, or the person's own settings, where
        // one text becomes another.
        std::optional<QString> resume;
        // A path below the home folder. Left empty, as for Claude Code, no settings are touched
        // and the resumed conversation alone breaks the start.
        QString settings;
        QByteArray text;
        QByteArray broken;
    };
    const Case cases[] = {
        {AgentKind::claude, QStringLiteral("4f3a2b1c-0000-4000-8000-000000000000"), {}, {}, {}},
        {AgentKind::codex, std::nullopt, QStringLiteral(".codex/config.toml"), "model_provider = \"loopback\"",
         "model_provider = \"nowhere\""},
        {AgentKind::opencode, std::nullopt, QStringLiteral(".config/opencode/opencode.json"), "{\"autoupdate\"", "{,\"autoupdate\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(agentKindRawValue(c.kind).toStdString());
        REQUIRE_REAL_AGENT(c.kind);
        RealAgentWorld world;
        // Codex that cannot use its settings falls back on its defaults, which sync plugins from GitHub
        // and apps from ChatGPT.
        for (const char *host : {"github.com", "api.github.com", "chatgpt.com"})
            world.tolerateRefusedFetch(host);
        if (!c.settings.isEmpty()) {
            // The file is closed at the end of this block, which flushes the new text before the
            // session starts and the agent reads it.
            QFile settings(QDir(world.home()).filePath(c.settings));
            ASSERT_TRUE(settings.open(QIODevice::ReadWrite));
            const QByteArray text = settings.readAll();
            // Without this check, settings that no longer hold the text would stay intact, the
            // agent would start normally, and the wait for an error would fail with no hint of the
            // cause.
            ASSERT_TRUE(text.contains(c.text));
            // Emptying the file also moves the position back to its start. It is needed because
            // the new text can be shorter: "nowhere" has one letter less than "loopback", so plain
            // overwriting would leave an old byte at the end.
            settings.resize(0);
            settings.write(QByteArray(text).replace(c.text, c.broken));
        }
        ScratchDir folder;
        const auto session = startSession(world, c.kind, folder.path(), c.resume);
        AgentConversation &conversation = session->conversation();
        // Some agents fail while they start and others only once they get a message. Both leave
        // the starting state, and the next step tells them apart by the error.
        ASSERT_TRUE(eventually([&] { return conversation.activity() != AgentConversation::Activity::starting; }));
        // A program that started in spite of it fails on the first message.
        if (!conversation.error())
            runTask(session->send(QStringLiteral("Go on.")));
        ASSERT_TRUE(eventually([&] { return conversation.error().has_value(); }))
            << agentTexts(conversation).join('\n').toStdString();
        // An error that is present but empty would satisfy the wait above, yet tell the person
        // nothing.
        EXPECT_FALSE(conversation.error()->isEmpty());
        session->stop();
    }
}
