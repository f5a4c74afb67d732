// This computer's automations and the tickets' local runs as the user's other devices see them, read
// afresh for every sync from the automations and the ticket workflow.
#pragma once

#include "agents/servers/DeviceSessions.h"

#include <QList>
#include <QPointer>

struct Automation;
struct SavedChain;
class AutomationsStore;
class LocalRun;
class TicketWorkflow;

class SharedDeviceWork final : public DeviceWork
{
public:
    SharedDeviceWork(AutomationsStore &automations, TicketWorkflow &workflow);

    QList<mirelo::v1::DeviceAutomation> automations(const QString &workspace) const override;
    QList<mirelo::v1::DeviceLocalRun> localRuns() const override;

    // "<saved chain's name> · <trigger>", "A chain" standing in for a chain that is no longer saved.
    static mirelo::v1::DeviceAutomation deviceAutomation(const Automation &automation, const QList<SavedChain> &chains);
    static mirelo::v1::DeviceLocalRun deviceLocalRun(const LocalRun &run);

private:
    QPointer<AutomationsStore> m_automations;
    QPointer<TicketWorkflow> m_workflow;
};
