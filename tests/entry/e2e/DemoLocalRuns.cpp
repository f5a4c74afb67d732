// This computer's side of the demo world: the demo ticket ACME-142 runs the web app of its worktree
// as a local development server, and its billing worktree's start failed, so that the ticket page
// shows its local runs as a developer's would after an agent started them. Only the demo's build
// calls this, once the stores exist. The worktrees are made in the demo's own data folder, never in
// the person's home folder, which the demo shares.
#include "agents/store/AgentsStore.h"
#include "core/Paths.h"
#include "entry/MireloApp.h"

#include <QDir>
#include <QFile>

namespace {

QString demoWorktree(const QString &name, const QByteArray &page)
{
    const QString folder = QDir(Paths::dataDir()).filePath(QStringLiteral("demo-worktrees/") + name);
    QDir().mkpath(folder);
    QFile index(QDir(folder).filePath(QStringLiteral("index.html")));
    if (!page.isEmpty() && index.open(QIODevice::WriteOnly | QIODevice::Truncate))
        index.write(page);
    return folder;
}

} // namespace

void startDemoLocalRuns(MireloApp &mirelo)
{
    const TicketRef ticket{QStringLiteral("c-jira"), QStringLiteral("ACME-142")};
    const QString web = demoWorktree(QStringLiteral("web-app-ACME-142"),
                                     "<!doctype html><title>Checkout</title><p>Checkout for customers in Brazil.</p>\n");
    const QString billing = demoWorktree(QStringLiteral("billing-service-ACME-142"), {});
    const QList<LocalRunPlan> plans{
        {QStringLiteral("web-app"), web,
         {QStringLiteral("echo 'Serving the checkout page'"), QStringLiteral("python3 -m http.server 5173 --bind 127.0.0.1")},
         QUrl(QStringLiteral("http://localhost:5173"))},
        {QStringLiteral("billing-service"), billing, {QStringLiteral("go run ./cmd/server")},
         QUrl(QStringLiteral("http://localhost:8080"))},
    };
    mirelo.agents().startLocalRun(plans, ticket);
}
