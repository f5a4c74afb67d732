// Reading a large vault: 10,000 notes in 100 folders listed, the same vault beside a node_modules
// folder of 40,000 files listed, a search that finds nothing (so it reads every note), and a page
// opened: the note read, its wiki links resolved against the listing and its Markdown parsed; and a
// note of many wiki links rendered against a vault of 100,000 files; and a page opened in a vault of
// 100,000 notes, the first time (the vault walked) and again (its listing kept); and in that vault an
// agent's read of a note and the lookup of an image that a note shows, through the kept listings.
// Goals: listed under 100 ms, searched under 300 ms, a page opened under 150 ms.
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/VaultListings.h"
#include "knowledge/VaultLookups.h"
#include "knowledge/VaultReader.h"

#include <QCoreApplication>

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
        root.mkpath(QStringLiteral("Area 500/img"));
        writeFile(root.filePath(QStringLiteral("Area 500/img/chart.png")), "png");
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

// How the reads below find the vault's listing: none kept (each read walks the vault), the first read
// of listings made afresh (the vault watched, then walked), and a read once the listing is kept.
enum class Listing { none = 0, first = 1, kept = 2 };

template<typename Read>
void readThroughListings(benchmark::State &state, Read read)
{
    const auto listing = Listing(state.range(0));
    std::optional<VaultListings> kept;
    if (listing == Listing::kept) {
        kept.emplace();
        if (!read(&*kept))
            state.SkipWithError("the first read failed");
    }
    for (auto _ : state) {
        std::optional<VaultListings> fresh;
        VaultListings *listings = nullptr;
        if (listing == Listing::first)
            listings = &fresh.emplace();
        else if (listing == Listing::kept)
            listings = &*kept;
        if (!read(listings)) {
            state.SkipWithError("the read failed");
            break;
        }
    }
}

// An agent's read_knowledge_page of a note in a vault of 100,000 notes. Goal: again, under 50 ms.
void AgentReadInALargeVault(benchmark::State &state)
{
    const QString root = largeVaultFolder();
    readThroughListings(state, [&root](VaultListings *listings) {
        QCoro::Task<VaultResult<VaultPage>> reading = VaultLookups::page(listings, root, QStringLiteral("Area 500/Note 50.md"));
        const VaultResult<VaultPage> page = QCoro::waitFor(std::move(reading));
        benchmark::DoNotOptimize(page);
        return page.has_value();
    });
}
BENCHMARK(AgentReadInALargeVault)->ArgName("listing")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The image file that a note of that vault shows, looked up from the reference written in it.
// Goal: again, under 50 ms.
void ImageLookupInALargeVault(benchmark::State &state)
{
    const QString root = largeVaultFolder();
    readThroughListings(state, [&root](VaultListings *listings) {
        QCoro::Task<VaultResult<std::optional<QString>>> resolving =
            VaultLookups::reference(listings, root, QStringLiteral("Area 500/Note 50.md"), QStringLiteral("img/chart.png"));
        const VaultResult<std::optional<QString>> file = QCoro::waitFor(std::move(resolving));
        return file && *file == QStringLiteral("Area 500/img/chart.png");
    });
}
BENCHMARK(ImageLookupInALargeVault)->ArgName("listing")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

// The kept listings follow their vaults through the event loop, which needs an application object.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
