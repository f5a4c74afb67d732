// Every 30 seconds the upkeep's check decides which automations are due before it reads anything;
// this measures that decision for a workspace's worth of automations, half scheduled, in a zone
// with clock changes.
#include "automations/runner/AutomationRunner.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

static void DecideWhichAutomationsAreDue(benchmark::State &state)
{
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 2), QTime(9, 30), zone);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    std::vector<Automation> automations(std::size_t(state.range(0)));
    for (std::size_t i = 0; i < automations.size(); ++i) {
        Automation &automation = automations[i];
        automation.checkedAt = now.addSecs(-qint64(i % 400));
        if (i % 2 == 0) {
            automation.trigger = Automation::Schedule{i % 4 == 0, int(i % 1440)};
            automation.scheduledAt = now.addDays(-1);
        }
    }
    for (auto _ : state) {
        int due = 0;
        for (const Automation &automation : automations)
            due += AutomationRunner::isDue(automation, now, locale) ? 1 : 0;
        benchmark::DoNotOptimize(due);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DecideWhichAutomationsAreDue)->Arg(50);

BENCHMARK_MAIN();
