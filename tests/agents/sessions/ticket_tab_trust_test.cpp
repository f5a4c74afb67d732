// A Codex ticket tab over a repository whose .codex/config.toml starts an MCP server, with the stand-in
// Codex, which trusts a folder and loads that file as the real app-server does. A person's tab loads it
// only when the person's own configuration trusts the folder, and leaves that configuration as it was;
// a tab that no one watches never loads it.
#include "agents/sessions/AgentSession.h"
#include "agents/servers/AgentServer.h"

#include "support/Eventually.h"
#include "support/PlantedRepository.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString personsCodexConfiguration()
{
    return QDir::home().filePath(QStringLiteral(".codex/config.toml"));
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CodexTicketTabTrust, APersonsTabLoadsOnlyWhatTheyTrustAndAnUnattendedOneNothing)
{
    struct Case {
        const char *name;
        bool unattended;
        // The person's own trust of the repository, if any.
        const char *trust;
        bool writes;
        QStringList markers;
    };
    const Case cases[] = {
        {"a person's tab that writes, in a folder Codex would ask about", false, nullptr, true, {}},
        {"a person's tab that only reads, in a folder Codex would ask about", false, nullptr, false, {}},
        {"a person's tab in a folder they trust", false, "trusted", true, {"codex-mcp"}},
        {"a person's tab in a folder they distrust", false, "untrusted", true, {}},
        {"unattended, in a folder the person trusts", true, "trusted", true, {}},
        {"unattended, in a folder Codex would ask about", true, nullptr, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlantedRepository repository;
        QDir::home().mkpath(QStringLiteral(".codex"));
        {
            QFile file(personsCodexConfiguration());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("model = \"gpt-5.5\"\n");
            if (c.trust)
                file.write("[projects.\"" + QFile::encodeName(repository.path()) + "\"]\ntrust_level = \"" + c.trust + "\"\n");
        }
        const QByteArray persons = readBytes(personsCodexConfiguration());

        AgentSession::Setup setup;
        setup.kind = AgentKind::codex;
        setup.executable = QStringLiteral(MIRELO_FAKE_CODEX);
        setup.folder = QFile::encodeName(repository.path());
        setup.shell = QStringLiteral("/bin/sh");
        setup.launch = TicketLaunch{.worktrees = c.writes ? QList{setup.folder} : QList<QByteArray>{}, .resume = std::nullopt,
                                    .commitFolders = {}};
        setup.unattended = c.unattended;
        const auto session = std::make_unique<AgentSession>(std::move(setup));
        AgentConversation &conversation = session->conversation();
        ASSERT_TRUE(eventually([&] { return conversation.activity() != AgentConversation::Activity::starting; }));
        // The message starts the thread, and Codex loads the folder's configuration before it answers that.
        ASSERT_TRUE(runTask(session->send(QStringLiteral("Look around.")))) << conversation.error().value_or(QString()).toStdString();
        session->stop();
        if (AgentServer *server = session->server())
            runTask(server->waitForExit());
        EXPECT_EQ(repository.markers(), c.markers);
        EXPECT_EQ(readBytes(personsCodexConfiguration()), persons);
    }
}
