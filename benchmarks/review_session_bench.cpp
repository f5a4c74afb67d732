// Opening a large server review and walking it with j and k are on the reader's path: the review model is
// built from the server's message of 3,000 files and 60,000 blocks, then every key walks the review
// afresh (no index is kept). Goal: each key well under 8 ms at the 95th percentile.
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int fileCount = 3000;
constexpr int blocksPerFile = 20;

const mirelo::v1::Review &largeMessage()
{
    static const mirelo::v1::Review message = [] {
        mirelo::v1::Review review;
        review.set_id("r1");
        review.set_revision_id("rev-1");
        review.set_repository("acme/app");
        mirelo::v1::Job *job = review.mutable_latest_job();
        job->set_id("job-1");
        job->set_state(mirelo::v1::JOB_STATE_COMPLETE);
        for (int f = 0; f < fileCount; ++f) {
            mirelo::v1::ReviewFile *file = review.add_files();
            file->set_path("src/module" + std::to_string(f / 100) + "/file" + std::to_string(f) + ".ts");
            for (int b = 0; b < blocksPerFile; ++b) {
                mirelo::v1::Block *block = file->add_blocks();
                block->set_id("blk-" + std::to_string(f) + "-" + std::to_string(b));
                block->set_index(b);
                block->set_hunk_header("@@ -" + std::to_string(b * 10 + 1) + ",4 +" + std::to_string(b * 10 + 1)
                                       + ",5 @@ function f" + std::to_string(b) + "()");
                block->set_line_count(9);
                block->mutable_judgment()->set_category(b % 3 == 0 ? mirelo::v1::CATEGORY_MECHANICAL_ONLY
                                                                   : mirelo::v1::CATEGORY_BUSINESS_BEHAVIOR);
                block->mutable_judgment()->set_confidence(mirelo::v1::CONFIDENCE_HIGH);
                block->mutable_judgment()->set_preserves_probability(0.95);
                block->set_display(mirelo::v1::DISPLAY_CATEGORY);
                block->set_collapsible(b % 3 == 0);
                block->set_visibility_rule("Eligible for collapsing");
            }
        }
        return review;
    }();
    return message;
}

double residentMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void BuildLargeReviewFromTheServer(benchmark::State &state)
{
    const mirelo::v1::Review &message = largeMessage();
    double grown = 0;
    qsizetype blocks = 0;
    for (auto _ : state) {
        const double before = residentMiB("VmRSS:");
        const Review review = reviewFromRemote(message);
        grown = residentMiB("VmRSS:") - before;
        blocks = 0;
        for (const FileChange &file : review.files)
            blocks += file.blocks.size();
        benchmark::DoNotOptimize(review);
    }
    state.counters["blocks"] = double(blocks);
    state.counters["review_MiB"] = grown;
}
BENCHMARK(BuildLargeReviewFromTheServer)->Unit(benchmark::kMillisecond)->Iterations(3);

// k from the end across the last 2,000 blocks and j back, as a reader holding the key down, where each key
// walks furthest to find the selected block; each key timed alone.
void WalkLargeReviewWithJAndK(benchmark::State &state)
{
    ReviewSession session(reviewFromRemote(largeMessage()), nullptr);
    std::vector<double> keys;
    for (auto _ : state) {
        keys.clear();
        session.select(std::nullopt, std::nullopt);
        for (int step : {-1, +1}) {
            for (int i = 0; i < 2000; ++i) {
                QElapsedTimer timer;
                timer.start();
                session.moveBlock(step);
                keys.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    std::ranges::sort(keys);
    state.counters["p50_ms"] = keys[keys.size() / 2];
    state.counters["p95_ms"] = keys[keys.size() * 95 / 100];
    state.counters["max_ms"] = keys.back();
}
BENCHMARK(WalkLargeReviewWithJAndK)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
