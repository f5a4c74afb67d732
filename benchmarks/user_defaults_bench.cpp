// Reading stored records happens at start-up for several stores; this measures decoding a large list.
#include "core/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Stores an array of range(0) JSON objects under one key, then times reading it back through
// records(). The decoder turns a record into its url string and answers nullopt for a value that
// is no object or has no string there. Building and storing the array stay outside the timed loop.
static void DecodeStoredRecords(benchmark::State &state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("bench.conf")));
    QJsonArray records;
    for (int i = 0; i < state.range(0); ++i)
        records.append(QJsonObject{{QStringLiteral("url"), QStringLiteral("/home/me/src/project-%1").arg(i)},
                                   {QStringLiteral("workspace"), QStringLiteral("w-%1").arg(i % 7)}});
    defaults.setJson(QStringLiteral("workspaceFolders"), records);
    const auto decode = [](const QJsonValue &value) -> std::optional<QString> {
        const QJsonValue url = value.toObject().value(QStringLiteral("url"));
        return url.isString() ? std::optional(url.toString()) : std::nullopt;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.records<QString>(QStringLiteral("workspaceFolders"), decode));
    // Counts records, not reads, so the two sizes compare per record: ten passes over 100 records
    // count as 1,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DecodeStoredRecords)->Arg(100)->Arg(10000);

BENCHMARK_MAIN();
