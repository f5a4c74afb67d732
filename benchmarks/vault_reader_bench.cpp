// Reading a large vault: 10,000 notes in 100 folders listed, the same vault beside a node_modules
// folder of 40,000 files listed, a search that finds nothing (so it reads every note), and a page
// opened: the note read, its wiki links resolved against the listing and its Markdown parsed; and a
// note of many wiki links rendered against a vault of 100,000 files; and a page opened in a vault of
// 100,000 notes, the first time (the vault walked) and again (its listing kept).
// Goals: listed under 100 ms, searched under 300 ms, a page opened under 150 ms.
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/VaultReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

constexpr int kFolders = 100;
constexpr int kNotesPerFolder = 100;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

QByteArray noteText(int folder, int note)
{
    QByteArray text = "---\ntags: [team, notes]\nowner: Ada\n---\n# Note " + QByteArray::number(note) + "\n\n";
    for (int line = 0; line < 12; ++line)
        text += "The loader reads the items of batch " + QByteArray::number(folder * 1000 + line)
                + " before it checks the length, see [[Note " + QByteArray::number((note + 1) % kNotesPerFolder)
                + "]].\n\n";
    text += "- first\n- second\n\n```cpp\nint total = 0;\n```\n";
    return text;
}

// The vault, made once: `withModules` adds node_modules with 40,000 small files in 400 packages.
QString vaultFolder(bool withModules)
{
    static QTemporaryDir plain;
    static QTemporaryDir modules;
    static bool made[2] = {false, false};
    QTemporaryDir &dir = withModules ? modules : plain;
    if (!made[withModules]) {
        made[withModules] = true;
        QDir root(dir.path());
        root.mkpath(QStringLiteral(".obsidian"));
        for (int folder = 0; folder < kFolders; ++folder) {
            const QString name = QStringLiteral("Area %1").arg(folder);
            root.mkpath(name);
            for (int note = 0; note < kNotesPerFolder; ++note)
                writeFile(root.filePath(QStringLiteral("%1/Note %2.md").arg(name).arg(note)), noteText(folder, note));
        }
        if (withModules) {
            for (int package = 0; package < 400; ++package) {
                const QString lib = QStringLiteral("node_modules/package-%1/lib").arg(package);
                root.mkpath(lib);
                for (int file = 0; file < 100; ++file)
                    writeFile(root.filePath(QStringLiteral("%1/part-%2.js").arg(lib).arg(file)), "module.exports = 1;\n");
            }
        }
    }
    return dir.path();
}

void List(benchmark::State &state)
{
    const VaultReader reader(vaultFolder(state.range(0) != 0));
    for (auto _ : state) {
        const VaultResult<VaultListing> listing = reader.notes();
        if (!listing)
            state.SkipWithError("listing failed");
        state.counters["notes"] = double(listing->notes.size());
        state.counters["files"] = double(listing->files.size());
    }
}
BENCHMARK(List)->ArgName("node_modules")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SearchWithoutAHit(benchmark::State &state)
{
    const VaultReader reader(vaultFolder(false));
    for (auto _ : state) {
        const auto found = reader.search(QStringLiteral("no such words anywhere"));
        if (!found || !found->isEmpty())
            state.SkipWithError("search found something");
    }
}
BENCHMARK(SearchWithoutAHit)->Unit(benchmark::kMillisecond);

void OpenAPage(benchmark::State &state)
{
    const VaultReader reader(vaultFolder(false));
    for (auto _ : state) {
        const VaultResult<VaultPage> page = reader.page(QStringLiteral("Area 42/Note 42.md"));
        if (!page) {
            state.SkipWithError("the page did not open");
            break;
        }
        const std::optional<KnowledgeMarkdown> markdown = KnowledgeMarkdown::parse(page->markdown);
        state.counters["blocks"] = markdown ? double(markdown->blocks.size()) : 0;
    }
}
BENCHMARK(OpenAPage)->Unit(benchmark::kMillisecond);

// A note of 2,000 or 20,000 wiki links rendered against a vault of 100,000 files, none of which
// any link names exactly, so that each is looked for ignoring case and by its path's ending.
// Goal: under 200 ms for 20,000 links.
void RenderManyWikiLinks(benchmark::State &state)
{
    QStringList files;
    files.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
        files.append(QStringLiteral("Area %1/Note %2.md").arg(i / 1'000).arg(i));
    QString text;
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral("See [[note %1]] and more.\n").arg(i * 5);
    for (auto _ : state) {
        const VaultFileIndex index(files);
        const std::optional<VaultRendering> rendering = VaultReader::render(text, QStringLiteral("Index.md"), index);
        benchmark::DoNotOptimize(rendering);
    }
}
BENCHMARK(RenderManyWikiLinks)->ArgName("links")->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// 100,000 short notes in 1,000 folders, made once.
QString largeVaultFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        QDir root(dir.path());
        for (int folder = 0; folder < 1'000; ++folder) {
            const QString name = QStringLiteral("Area %1").arg(folder);
            root.mkpath(name);
            for (int note = 0; note < 100; ++note)
                writeFile(root.filePath(QStringLiteral("%1/Note %2.md").arg(name).arg(note)),
                          "# Note\n\nSee [[Note " + QByteArray::number((note + 1) % 100) + "]].\n");
        }
    }
    return dir.path();
}

// A page opened in a vault of 100,000 notes. The first time the vault is walked for its listing; the
// second time the listing kept since is handed over, and only the vault's folder is looked up again,
// as the kept listings do to tell a vault swapped for another. Goal: again, under 50 ms.
void OpenAPageInALargeVault(benchmark::State &state)
{
    const QString root = largeVaultFolder();
    const VaultReader reader(root);
    const QString path = QStringLiteral("Area 500/Note 50.md");
    std::optional<IndexedVaultListing> kept;
    if (state.range(0) != 0) {
        VaultResult<VaultListing> listing = reader.notes();
        if (!listing) {
            state.SkipWithError("listing failed");
            return;
        }
        kept.emplace(std::move(*listing));
    }
    for (auto _ : state) {
        VaultResult<VaultPage> page;
        if (kept) {
            struct stat status {};
            const QString resolved = QFileInfo(root).canonicalFilePath();
            if (::stat(QFile::encodeName(resolved).constData(), &status) != 0)
                state.SkipWithError("the vault is gone");
            page = reader.page(path, *kept);
        } else {
            page = reader.page(path);
        }
        if (!page) {
            state.SkipWithError("the page did not open");
            break;
        }
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(OpenAPageInALargeVault)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
