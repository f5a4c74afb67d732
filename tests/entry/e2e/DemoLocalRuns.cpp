// This computer's side of the demo world: the workspace holds a clone of the web app whose
// worktree for the demo ticket ACME-142 has changes not committed yet; that worktree runs as a
// local development server, and the billing worktree's start failed, so that the ticket page shows
// its worktree and local runs as a developer's would after an agent made and started them. Only the
// demo's build calls this, once the stores exist. Everything is made in the demo's own data folder,
// never in the person's home folder, which the demo shares. The demo's remote agent joins the agents
// settings, reached through the demo's ssh.
#include "DemoLocalRuns.h"

#include "account/AccountStore.h"
#include "agents/store/AgentsStore.h"
#include "app/AppStore.h"
#include "core/Paths.h"
#include "entry/MireloApp.h"
#include "tickets/workflow/TicketWorkflow.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <algorithm>

namespace {

bool demoGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const auto &[name, value] : {std::pair{"GIT_AUTHOR_NAME", "Ada Lovelace"}, std::pair{"GIT_COMMITTER_NAME", "Ada Lovelace"},
                                      std::pair{"GIT_AUTHOR_EMAIL", "ada@example.com"},
                                      std::pair{"GIT_COMMITTER_EMAIL", "ada@example.com"}})
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    git.setProcessEnvironment(environment);
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    return git.waitForFinished(10000) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// Where the demo's GitHub keeps the web app; the demo's `gh` answers for it.
const QString demoOriginURL = QStringLiteral("https://github.com/acme/web-app.git");

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// The clone "web-app", whose origin reads as the demo's GitHub repository while its pushes go to a bare
// repository of its own, standing on the person's branch invoice-rounding one commit ahead of main; and
// beside it the ticket's worktree on feature/ACME-142 with the checkout page changed and a new test,
// neither committed. Made once; later starts find them.
QString demoClone()
{
    const QDir root(QDir(Paths::dataDir()).filePath(QStringLiteral("demo-repositories")));
    const QString clone = root.filePath(QStringLiteral("web-app"));
    const QString worktree = root.filePath(QStringLiteral("worktrees/web-app-ACME-142"));
    if (QDir(worktree).exists())
        return clone;
    QDir().mkpath(clone);
    writeFile(QDir(clone).filePath(QStringLiteral("index.html")),
              "<!doctype html>\n<title>Checkout</title>\n<p>Checkout for customers.</p>\n");
    writeFile(QDir(clone).filePath(QStringLiteral("checkout.js")),
              "export function total(items) {\n  return items.reduce((sum, item) => sum + item.price, 0);\n}\n");
    writeFile(QDir(clone).filePath(QStringLiteral("AGENTS.md")), demoWebAppInstructions());
    const QString origin = root.filePath(QStringLiteral("origin/web-app.git"));
    QDir().mkpath(origin);
    if (!demoGit(origin, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
                          QStringLiteral("main")})
        || !demoGit(clone, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")})
        || !demoGit(clone, {QStringLiteral("add"), QStringLiteral("-A")})
        || !demoGit(clone, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Checkout page")})
        || !demoGit(clone, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), demoOriginURL})
        || !demoGit(clone, {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("--push"), QStringLiteral("origin"),
                            origin})
        || !demoGit(clone, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")})
        || !demoGit(clone, {QStringLiteral("remote"), QStringLiteral("set-head"), QStringLiteral("origin"), QStringLiteral("main")})
        || !demoGit(clone, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                            QStringLiteral("feature/ACME-142"), QStringLiteral("--end-of-options"), worktree,
                            QStringLiteral("main")}))
        return clone;
    // The person's own work, not pushed yet: the clone stands on a branch with one commit, so that a
    // review of the folder has a change against main to analyse.
    writeFile(QDir(clone).filePath(QStringLiteral("checkout.js")),
              "export function total(items) {\n"
              "  const cents = items.reduce((sum, item) => sum + Math.round(item.price * 100), 0);\n"
              "  return cents / 100;\n}\n");
    if (!demoGit(clone, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("invoice-rounding")})
        || !demoGit(clone, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"),
                            QStringLiteral("Round each line to whole cents before the total")}))
        return clone;
    writeFile(QDir(worktree).filePath(QStringLiteral("index.html")),
              "<!doctype html>\n<title>Checkout</title>\n<p>Checkout for customers in Brazil.</p>\n"
              "<p>Prices show in reais.</p>\n");
    writeFile(QDir(worktree).filePath(QStringLiteral("checkout.js")),
              "export function total(items, rate = 1) {\n  return items.reduce((sum, item) => sum + item.price * rate, 0);\n}\n");
    writeFile(QDir(worktree).filePath(QStringLiteral("checkout.test.js")),
              "import { total } from './checkout.js';\n\ntest('converts to reais', () => {\n"
              "  expect(total([{ price: 2 }], 5)).toBe(10);\n});\n");
    return clone;
}

// The clone joins the workspace's folders once the signed-in workspace is known.
void addToWorkspace(MireloApp &mirelo, const QString &clone)
{
    AppStore &store = mirelo.store();
    const auto add = [&store, clone] {
        if (const std::optional<QString> workspace = store.currentWorkspace())
            store.folderStore().addFolders({LocalFolder::fromPath(clone)}, *workspace);
    };
    QObject::connect(&mirelo.account(), &AccountStore::stateChanged, &store, add);
    QObject::connect(&mirelo.account().workspaces(), &AccountWorkspaces::listChanged, &store, add);
    add();
}

// A worktree folder that holds nothing yet.
QString demoWorktree(const QString &name)
{
    const QString folder = QDir(Paths::dataDir()).filePath(QStringLiteral("demo-worktrees/") + name);
    QDir().mkpath(folder);
    return folder;
}

// A port on the loopback address that nothing holds now, so that the demo's server never meets a
// development server of the person's own on a well-known port.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace


QByteArray demoWebAppInstructions()
{
    return "# The checkout web app\n\nRun `npm test` before you commit.\n\n## Environments\n\n"
           "- Stage deploys the branch `stage` to https://stage.acme.example.\n"
           "- Production deploys the branch `production` to https://acme.example.\n";
}

QList<LocalRunPlan> demoLocalRunPlans(const QString &web, const QString &billing)
{
    const QString webPort = QString::number(freeLoopbackPort());
    const QString billingPort = QString::number(freeLoopbackPort());
    return {
        {QStringLiteral("web-app"), web,
         {QStringLiteral("echo 'Serving the checkout page'"),
          QStringLiteral("python3 -m http.server %1 --bind 127.0.0.1").arg(webPort)},
         QUrl(QStringLiteral("http://localhost:") + webPort)},
        {QStringLiteral("billing-service"), billing, {QStringLiteral("PORT=%1 go run ./cmd/server").arg(billingPort)},
         QUrl(QStringLiteral("http://localhost:") + billingPort)},
    };
}

RemoteAgent demoRemoteAgent()
{
    RemoteAgent agent;
    agent.name = QStringLiteral("Build box");
    agent.host = QStringLiteral("build-box.acme.example");
    agent.directory = QStringLiteral("~/checkout");
    agent.kind = AgentKind::codex;
    agent.executable = QStringLiteral("/usr/local/bin/codex");
    return agent;
}

void addDemoRemoteAgent(AgentsStore &agents)
{
    const RemoteAgent agent = demoRemoteAgent();
    if (std::ranges::none_of(agents.remotes(), [&agent](const RemoteAgent &listed) { return listed.host == agent.host; }))
        (void)agents.saveRemote(agent);
}

void startDemoLocalRuns(MireloApp &mirelo)
{
    addDemoVault(mirelo);
    addDemoRemoteAgent(mirelo.agents());
    const TicketRef ticket{QStringLiteral("c-jira"), QStringLiteral("ACME-142")};
    const QString clone = demoClone();
    addToWorkspace(mirelo, clone);
    const QString web = QDir::cleanPath(QDir(clone).filePath(QStringLiteral("../worktrees/web-app-ACME-142")));
    const QString billing = demoWorktree(QStringLiteral("billing-service-ACME-142"));
    mirelo.workflow().startLocalRun(demoLocalRunPlans(web, billing), ticket);
}
