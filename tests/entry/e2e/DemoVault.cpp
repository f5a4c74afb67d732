// This computer's vault in the demo: a small Obsidian vault of the team's handbook, with front matter,
// tags, wiki links between notes, a table, a code block and an image, added to the vault list so that
// the knowledge area has notes to browse, search and read. Made once in the demo's own data folder.
#include "DemoLocalRuns.h"
#include "core/Paths.h"
#include "entry/MireloApp.h"
#include "knowledge/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

// The path is relative to the vault, and an existing note at that path is replaced whole. A note
// that cannot be opened for writing is passed over, and the caller gets no sign of it.
void writeNote(const QDir &vault, const QString &path, const QByteArray &text)
{
    // QFile makes no folders, so the note's own folder comes first: "Runbooks/Deploys.md" needs
    // Runbooks, while "Welcome.md" needs just the vault's folder.
    QDir().mkpath(QFileInfo(vault.filePath(path)).path());
    QFile file(vault.filePath(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// Gives the vault's folder, filling it on the first call. Welcome.md stands for the whole vault:
// once it exists nothing is written, so edits made to the notes outlive a restart, and a change to
// the texts below reaches only folders without that note.
QString demoVault()
{
    const QDir vault(QDir(Paths::dataDir()).filePath(QStringLiteral("demo-vaults/Acme Handbook")));
    if (vault.exists(QStringLiteral("Welcome.md")))
        return vault.path();
    // Obsidian keeps a vault's settings in this folder; here it stays empty.
    QDir().mkpath(vault.filePath(QStringLiteral(".obsidian")));
    // The links name notes by their path in the vault without ".md", with the words to show after
    // the bar. They and the embedded picture must match the file names written further down.
    writeNote(vault, QStringLiteral("Welcome.md"),
              "---\n"
              "owner: Ada Lovelace\n"
              "status: living document\n"
              "tags: [handbook, onboarding]\n"
              "---\n"
              "# Welcome\n\n"
              "This handbook is how the Acme team works. Start with [[Runbooks/Deploys|the deploy runbook]], "
              "then read the [[Decisions/ADR-001 Payments|payments decision]]. #handbook\n\n"
              "## Teams\n\n"
              "| Team | Owns | On call |\n"
              "|:---|:---|:---:|\n"
              "| Payments | billing-service, ledger | yes |\n"
              "| Web | web-app | yes |\n"
              "| Platform | infrastructure | no |\n\n"
              "## Architecture\n\n"
              "![[architecture.png]]\n\n"
              "- [x] Read this page\n"
              "- [ ] Set up your laptop\n"
              "- [ ] Ship a change in your first week\n");
    // Here the tag is a single word where Welcome.md has a list, so both forms of front matter
    // occur. The link to Incidents ends in a heading, which has to stay "Severity" in the next
    // note.
    writeNote(vault, QStringLiteral("Runbooks/Deploys.md"),
              "---\n"
              "owner: Grace Hopper\n"
              "tags: runbook\n"
              "---\n"
              "# Deploys\n\n"
              "Every merge to `main` deploys to staging. Production deploys need a green staging run. #runbook\n\n"
              "## Steps\n\n"
              "1. Check the staging dashboard.\n"
              "2. Run the release script:\n\n"
              "```bash\n"
              "./scripts/release.sh --env production --service billing-service\n"
              "```\n\n"
              "3. Watch the error rate for ten minutes.\n\n"
              "> If the error rate doubles, roll back first and ask questions later.\n\n"
              "Back to [[Welcome]] · see also [[Incidents#Severity]].\n");
    writeNote(vault, QStringLiteral("Runbooks/Incidents.md"),
              "# Incidents\n\n"
              "## Severity\n\n"
              "| Level | Meaning | Answer within |\n"
              "|:---|:---|---:|\n"
              "| SEV1 | Customers cannot pay | 15 min |\n"
              "| SEV2 | A feature is down | 1 h |\n"
              "| SEV3 | Something is slow | 1 day |\n\n"
              "Write the timeline as you go; the review reads it. #runbook #incident\n");
    // This link gives the bare note name although Deploys lies in Runbooks; Welcome.md links to
    // the same note by its full path.
    writeNote(vault, QStringLiteral("Decisions/ADR-001 Payments.md"),
              "---\n"
              "status: accepted\n"
              "date: 2026-03-02\n"
              "---\n"
              "# ADR-001: One billing service for every region\n\n"
              "We keep **one** billing service and route each region to its provider by configuration. "
              "~~A service per region~~ was rejected: it doubled the on-call load.\n\n"
              "See [[Deploys]] for how it ships. #decision\n");
    // Three boxes 120 wide at 20, 180 and 340 end at 460, which leaves the same margin of 20 on
    // both sides of the 480.
    QImage picture(480, 200, QImage::Format_RGB32);
    picture.fill(QColor(0xf4, 0xf1, 0xea));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(0x5b, 0x4b, 0x8a), 3));
    const QStringList boxes{QStringLiteral("web-app"), QStringLiteral("billing"), QStringLiteral("ledger")};
    for (int i = 0; i < boxes.size(); ++i) {
        const QRect box(20 + i * 160, 70, 120, 60);
        painter.drawRoundedRect(box, 8, 8);
        painter.drawText(box, Qt::AlignCenter, boxes[i]);
        // The line fills the gap of 40 before a box at half its height: for the second box it runs
        // from 140 to 180 at 70 + 30 = 100. The first box has nothing to its left.
        if (i > 0)
            painter.drawLine(box.left() - 40, 100, box.left(), 100);
    }
    // The painter lets go of the picture before it is saved.
    painter.end();
    picture.save(vault.filePath(QStringLiteral("architecture.png")));
    return vault.path();
}

} // namespace

// The application is used only before the wait below; after it the coroutine touches nothing but
// the guarded store pointer.
QCoro::Task<> addDemoVault(MireloApp &mirelo)
{
    // Listed once, without the add page's outcome: an addition at every start left that page
    // saying "already added" to someone who had added nothing.
    const QString folder = demoVault();
    // The store can be destroyed while the addition is awaited; the pointer is then null and the
    // last step is left out.
    QPointer<VaultStore> vaults(&mirelo.vaults());
    const QUrl url = VaultReader::folderURL(folder);
    if (std::ranges::any_of(vaults->vaults(), [&url](const KnowledgeVault &vault) { return vault.url == url; }))
        co_return;
    auto adding = vaults->addFolder(QUrl::fromLocalFile(folder));
    const VaultResult<VaultAddition> added = co_await std::move(adding);
    // A failure ends in the log. The vault is then still unlisted, so the next start tries again.
    if (!added) {
        qWarning("The demo's vault was not added: %s", qPrintable(added.error().message()));
        co_return;
    }
    // The person did not ask for it: the add page shows no outcome of it.
    if (vaults)
        vaults->clearAddition();
}
