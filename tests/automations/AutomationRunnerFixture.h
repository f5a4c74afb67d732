// An automation runner over a ticket page's stores and the fake server: the tracker world's Jira list,
// an agents store whose discovery finds what the test says, saved chains, and the chain steps and
// brief of the ticket page, so that a chain runs exactly as one started by hand does. The runner's
// polls are short, the calendar is the test's clock.
#pragma once

#include "tickets/views/TicketPageFixture.h"

#include "automations/AutomationsStore.h"
#include "automations/runner/AutomationRunner.h"
#include "notifications/Notifications.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "tickets/views/TicketBrief.h"
#include "tickets/views/TicketChainRunning.h"
#include "tickets/workflow/TicketChainRunner.h"

#include <QJsonDocument>

class AutomationRunnerFixture : public TicketPageFixture
{
public:
    // What a table of cases readies the world with.
    using TicketPageFixture::addTab;
    using TicketPageFixture::discover;
    using TicketPageFixture::ref;
    using TicketPageFixture::tabs;
    using TicketPageFixture::workflow;
    using TicketPageFixture::world;

    static constexpr auto otherKey = "MIR-13";

    AutomationRunnerFixture()
    {
        mirelo::v1::TicketDetails details;
        *details.mutable_ticket() = FakeTrackerWorld::ticket(QString::fromLatin1(otherKey), QStringLiteral("Refunds bounce"),
                                                            QStringLiteral("To Do"));
        world.details.insert(QString::fromLatin1(otherKey), details);
        chain = *workflow.saveChain(QStringLiteral("Look first"), {{TicketStep::investigate}});
    }

    AutomationRunner::Hands hands()
    {
        return {.chainSteps = [this](const TicketRef &ticket) { return ticketChainRunner(workflow, work, app, ticket).slotRun(); },
                .brief = [](const AutomationRunner::BriefInputs &inputs) {
                    return TicketBrief::text({.details = inputs.details,
                                              .tracked = inputs.tracked,
                                              .localRepositories = inputs.folders,
                                              .worktrees = inputs.worktrees,
                                              .remote = inputs.remote});
                }};
    }

    AutomationRunner runner(Notifications *notifications = nullptr)
    {
        AutomationClock runnerClock{.now = [this] { return clock; },
                                    // The chain is polled often: the test waits for events, not for a second.
                                    .sleep = [](std::chrono::milliseconds, CancellationToken cancellation) {
                                        return sleepFor(std::chrono::milliseconds(20), std::move(cancellation));
                                    },
                                    .locale = QLocale(QLocale::English, QLocale::UnitedStates)};
        return AutomationRunner({&automations, &workflow, &work, &app, &account, notifications}, hands(), std::move(runnerClock));
    }

    // "Triage": the saved chain on every ticket that enters the Jira list.
    Automation triage()
    {
        Automation automation;
        automation.id = QUuid::createUuid();
        automation.workspace = QStringLiteral("ws-1");
        automation.name = QStringLiteral("Triage");
        automation.list.connection = QString::fromLatin1(jiraID);
        automation.list.settings = onBoard(1);
        automation.list.labels = {QStringLiteral("Jira")};
        automation.chain = chain.id;
        automations.addAutomation(automation);
        return automation;
    }

    void list(std::initializer_list<const char *> keys)
    {
        world.tickets.clear();
        for (const char *key : keys)
            world.tickets.push_back(FakeTrackerWorld::ticket(QString::fromLatin1(key), world.details.value(QString::fromLatin1(key)).ticket().summary().c_str()));
    }

    const Automation &current(const QUuid &id) const
    {
        const auto found = std::ranges::find(automations.automations(), id, &Automation::id);
        return *found;
    }

    std::optional<Automation::Run> runOf(const QUuid &id, const QString &key) const
    {
        for (const Automation::Run &run : current(id).runs) {
            if (run.key == key)
                return run;
        }
        return std::nullopt;
    }

    // Whether every run of the automation has finished and its task has ended.
    bool settled(const QUuid &id) const
    {
        const Automation &automation = current(id);
        return !automations.hasTask(id) && std::ranges::all_of(automation.runs, [](const Automation::Run &run) {
                   return run.outcome.isFinished();
               });
    }

    TicketRef refOf(const char *ticket) const { return {QString::fromLatin1(jiraID), QString::fromLatin1(ticket)}; }

    static QJsonObject printed(const QJsonObject &line)
    {
        return QJsonObject{{"print", QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}};
    }

    // One turn of Claude Code that answers and ends well, or ends with the error `failure`.
    static QJsonArray turn(const std::optional<QString> &failure = std::nullopt)
    {
        const QJsonObject message{{"type", "assistant"},
                                  {"message", QJsonObject{{"id", "msg_1"},
                                                          {"content", QJsonArray{QJsonObject{{"type", "text"},
                                                                                             {"text", "Looked into it."}}}}}}};
        const QJsonObject result = failure ? QJsonObject{{"type", "result"}, {"is_error", true}, {"result", *failure}}
                                           : QJsonObject{{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                                                         {"result", "Looked into it."}};
        return QJsonArray{printed(message), printed(result)};
    }

    // Claude Code as discovery finds it, answering one turn per tab with `script`.
    void installClaude(const QJsonObject &script)
    {
        installed = {{AgentKind::claude, fake.program(script)}};
        runTask(agents.discoverAgents());
    }

    AutomationsStore automations{defaults};
    SavedChain chain;
    FakeClaude fake;
};
