// One ticket's tab in stores of its own, its agent a scripted Claude Code, with a repository to work
// in: the world of the tests that drive the ticket workflow through the store. Header only: the test
// programs that use it link the stores.
#pragma once

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/TicketSession.h"
#include "tickets/workflow/TicketWorkflow.h"

#include "agents/FakeHome.h"
#include "support/FakeClaude.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

class TicketTabFixture : public ::testing::Test
{
protected:
    explicit TicketTabFixture(TicketRef ticket)
        : m_ticket(std::move(ticket))
    {
    }

    // The stores, with Claude Code found at the stand-in that plays `script`, and the ticket's tab.
    void startStore(const QJsonObject &script) { startStoreWith(fake.program(script)); }

    void startStoreWith(const QString &program)
    {
        AgentsStore::Setup setup;
        setup.shell = QStringLiteral("/bin/sh");
        setup.discovery = [program](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            co_return AgentPaths{{AgentKind::claude, program}};
        };
        store = std::make_unique<AgentsStore>(std::move(setup));
        tabs = std::make_unique<TicketTabs>(TicketTabs::Setup{}, *store);
        workflow = std::make_unique<TicketWorkflow>(workflowSetup, *tabs);
        runTask(store->discoverAgents());
        auto made = tabs->newTicketSession(m_ticket, TicketAgent::of(AgentKind::claude), QFile::encodeName(home.path()),
                                            std::nullopt);
        ASSERT_TRUE(made);
        tab = *made;
    }

    QList<TicketWorktree> worktrees() const { return {TicketWorktree{repo.path(), repo.path()}}; }

    // Whether the agent was sent a message holding `text`.
    bool inputHas(const QByteArray &text) const
    {
        const QList<QByteArray> lines = fake.input();
        return std::ranges::any_of(lines, [&text](const QByteArray &line) { return line.contains(text); });
    }

    // What the workflow store is made with; a test changes it before it starts the store.
    TicketWorkflow::Setup workflowSetup;
    GitRepoBuilder repo;
    FakeHome home;
    FakeClaude fake;
    std::unique_ptr<AgentsStore> store;
    std::unique_ptr<TicketTabs> tabs;
    std::unique_ptr<TicketWorkflow> workflow;
    TicketSession *tab = nullptr;

private:
    TicketRef m_ticket;
};
