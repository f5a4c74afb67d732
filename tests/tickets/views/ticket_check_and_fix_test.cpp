// "Check and Fix" from end to end: the ticket read from the fake server, its worktree made with real
// git, Review and Overengineer read-only in agents of their own side by side, and then Fix in the
// ticket's tab, whose agent starts again in the worktree and gets both reports ahead of the prompt.
#include "TicketPageFixture.h"

#include "tickets/workflow/TicketChainRunner.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"
#include "tickets/SavedChain.h"
#include "tickets/TicketChain.h"
#include "tickets/views/TicketChainRunning.h"

#include <QFile>
#include <QJsonDocument>

namespace {

QJsonObject printed(const QJsonObject &line)
{
    return QJsonObject{{"print", QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}};
}

// The tab's agent: one turn that answers and ends well.
QJsonObject fixingTurn()
{
    const QJsonObject message{{"type", "assistant"},
                              {"message", QJsonObject{{"id", "msg_1"},
                                                      {"content", QJsonArray{QJsonObject{{"type", "text"},
                                                                                         {"text", "Fixed both findings."}}}}}}};
    const QJsonObject result{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", "Fixed both findings."}};
    return QJsonObject{{"turns", QJsonArray{QJsonArray{printed(message), printed(result)}}}};
}

// Claude Code as Mirelo finds it: a headless run (a prompt after -p, no stream input) answers with
// the finding of its step; the tab's run goes to the scripted fake.
QString claudeProgram(const QString &folder, const QString &session)
{
    const QString path = folder + QStringLiteral("/claude");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n"
               "case \" $* \" in *\" --input-format \"*) exec '" + QFile::encodeName(session) + "' \"$@\";; esac\n"
               "case \"$2\" in\n"
               "*overengineering*) finding='Overengineer: the retry helper is not needed.';;\n"
               "*) finding='Review: the error is swallowed.';;\n"
               "esac\n"
               "printf '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"%s\"}\\n' \"$finding\"\n");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class TicketCheckAndFixTest : public TicketPageFixture
{
};

TEST_F(TicketCheckAndFixTest, ChecksRunInAgentsOfTheirOwnAndFixGetsTheirReportsInTheTab)
{
    GitRepoBuilder api;
    api.write(QStringLiteral("pay.py"), "def pay():\n    return 1\n");
    api.commit(QStringLiteral("First"));
    app.folderStore().addFolders({LocalFolder::fromPath(api.path())}, QStringLiteral("ws-1"));
    ScratchDir worktrees;
    const QString worktree = worktrees.filePath(QStringLiteral("api-MIR-12"));
    api.worktreeAdd(worktree, QStringLiteral("feature/MIR-12"));
    // What the implementation left in the worktree.
    QFile changed(worktree + QStringLiteral("/pay.py"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("def pay():\n    try:\n        return 1\n    except Exception:\n        pass\n");
    changed.close();

    FakeClaude fake;
    ScratchDir programs;
    installed = {{AgentKind::claude, claudeProgram(programs.path(), fake.program(fixingTurn()))}};
    runTask(agents.discoverAgents());
    TicketSession *tab = *tabs.newTicketSession(ref(), TicketAgent::of(AgentKind::claude), QFile::encodeName(api.path()),
                                                  QStringLiteral("The brief of MIR-12."));

    const QList<SavedChain> builtIns = SavedChain::builtIns();
    const auto builtIn = std::ranges::find(builtIns, QStringLiteral("Check and Fix"), &SavedChain::name);
    ASSERT_NE(builtIn, builtIns.end());
    TicketChain *chain = tabs.chain(ref());
    chain->setChainSlots(builtIn->chainSlots);
    ASSERT_EQ(chain->chainSlots(), (ChainSlots{{TicketStep::review, TicketStep::overengineer}, {TicketStep::fix}}));
    chain->start(ticketChainRunner(workflow, work, app, ref()).slotRun());

    ASSERT_TRUE(eventually([&] { return !chain->isRunning(); }));
    const QList<TicketChain::Status> done(3, TicketChain::Status::of(TicketChain::Status::Kind::done));
    ASSERT_EQ(chain->statuses(), done) << tab->conversation().error().value_or(QString()).toStdString();

    // Fix ran in the tab after both checks, whose reports went to its agent ahead of the prompt, once.
    ASSERT_EQ(tab->steps().size(), 3);
    EXPECT_EQ(tab->steps().last(), TicketStep::fix);
    EXPECT_TRUE(tab->reports().isEmpty());
    EXPECT_EQ(tab->launch().worktrees, QList<QByteArray>{QFile::encodeName(worktree)});
    EXPECT_TRUE(fake.arguments().contains(QStringLiteral("--input-format")));
    ASSERT_EQ(fake.input().size(), 1);
    const QString sent = QJsonDocument::fromJson(fake.input().first()).object().value("message").toObject().value("content").toString();
    EXPECT_TRUE(sent.startsWith(QStringLiteral("The brief of MIR-12.\n\nThese steps ran in their own agents"))) << sent.toStdString();
    for (const char *finding : {"Review: the error is swallowed.", "Overengineer: the retry helper is not needed."})
        EXPECT_TRUE(sent.contains(QString::fromLatin1(finding))) << finding;
    EXPECT_GT(sent.indexOf(QStringLiteral("Fix MIR-12 in its worktrees:")), sent.indexOf(QStringLiteral("the retry helper")));

    tabs.closeTicketSession(tab);
}
