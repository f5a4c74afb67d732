/*
 * Turns automations and local runs into the protobuf records that other devices receive. The two
 * list methods walk the guarded stores and pass each item to a static converter, which needs no
 * store and works only on what it is handed. A store that is gone gives an empty list.
 */
#include "automations/runner/SharedDeviceWork.h"

#include "automations/AutomationsStore.h"
#include "tickets/LocalRun.h"
#include "tickets/SavedChain.h"
#include "tickets/workflow/TicketWorkflow.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

std::string lowerID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower().toStdString();
}

// A schedule gives its summary in lower case, as it stands in the middle of a line. Otherwise only
// the first label is named: the labels "Bug" and "Ready" give "when a ticket enters Bug", and no
// labels give "when a ticket enters the list".
QString triggerText(const Automation &automation)
{
    if (const auto *schedule = std::get_if<Automation::Schedule>(&automation.trigger))
        return schedule->summary().toLower();
    const QStringList &labels = automation.list.labels;
    return QStringLiteral("when a ticket enters ") + (labels.isEmpty() ? QStringLiteral("the list") : labels.first());
}

} // namespace

SharedDeviceWork::SharedDeviceWork(AutomationsStore &automations, TicketWorkflow &workflow)
    : m_automations(&automations)
    , m_workflow(&workflow)
{
}

QList<v1::DeviceAutomation> SharedDeviceWork::automations(const QString &workspace) const
{
    QList<v1::DeviceAutomation> records;
    if (!m_automations)
        return records;
    // Read once for the whole list. With the workflow gone the automations are still reported,
    // each under the name "A chain".
    const QList<SavedChain> chains = m_workflow ? m_workflow->savedChains() : QList<SavedChain>();
    for (const Automation &automation : m_automations->ofWorkspace(workspace))
        records.append(deviceAutomation(automation, chains));
    return records;
}

QList<v1::DeviceLocalRun> SharedDeviceWork::localRuns() const
{
    QList<v1::DeviceLocalRun> records;
    if (!m_workflow)
        return records;
    for (const QList<LocalRun *> &runs : m_workflow->localRuns()) {
        for (const LocalRun *run : runs)
            records.append(deviceLocalRun(*run));
    }
    return records;
}

v1::DeviceAutomation SharedDeviceWork::deviceAutomation(const Automation &automation, const QList<SavedChain> &chains)
{
    v1::DeviceAutomation record;
    record.set_id(lowerID(automation.id));
    record.set_name(automation.name.toStdString());
    record.set_enabled(automation.isOn);
    const auto chain = std::find_if(chains.cbegin(), chains.cend(),
                                    [&](const SavedChain &saved) { return saved.id == automation.chain; });
    const QString chainName = chain == chains.cend() ? QStringLiteral("A chain") : chain->name;
    // A chain named "Fix" on a list labelled "Bug" reads "Fix · when a ticket enters Bug".
    record.set_summary((chainName + QStringLiteral(" \u00B7 ") + triggerText(automation)).toStdString());
    record.set_running(std::any_of(automation.runs.cbegin(), automation.runs.cend(), [](const Automation::Run &run) {
        return run.outcome.kind == Automation::Run::Outcome::Kind::running;
    }));
    // The runs are newest first: the first that left the queue is the last one run.
    const auto last = std::find_if(automation.runs.cbegin(), automation.runs.cend(), [](const Automation::Run &run) {
        return run.outcome.kind != Automation::Run::Outcome::Kind::waiting;
    });
    // When every run is still waiting, or there is none, the time and the ticket of the last run
    // stay unset. A run that is under way counts as the last one.
    if (last != automation.runs.cend()) {
        const qint64 milliseconds = last->at.toMSecsSinceEpoch();
        google::protobuf::Timestamp *at = record.mutable_last_run_at();
        // The timestamp wants whole seconds and the rest in nanoseconds: 1700000000123 ms become
        // 1700000000 s and 123000000 ns.
        at->set_seconds(milliseconds / 1000);
        at->set_nanos(int(milliseconds % 1000) * 1000000);
        record.set_last_run_ticket(last->key.toStdString());
    }
    // An empty text means that the automation has no failure.
    record.set_failure(automation.failure.value_or(QString()).toStdString());
    return record;
}

v1::DeviceLocalRun SharedDeviceWork::deviceLocalRun(const LocalRun &run)
{
    v1::DeviceLocalRun record;
    record.set_id(lowerID(run.id()));
    record.set_ticket_key(run.ref().key.toStdString());
    record.set_repository(run.plan().repository.toStdString());
    // The plan's commands become one line: "npm ci" and "npm test" read "npm ci && npm test".
    record.set_command(run.plan().commands.join(QStringLiteral(" && ")).toStdString());
    // Every state but ended is reported as running.
    record.set_running(run.state().kind != LocalRun::State::Kind::ended);
    return record;
}
