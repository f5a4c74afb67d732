// The agent tools of one ticket tab over a signed-in account and the fake server: a tracker world
// with the ticket ABC-12 and its transitions, a connections world with a linked Slack, the
// workspace's folders, and a call helper that answers the tab's approval card as the developer.
#pragma once

#include "work/WorkFixture.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "git/WorktreeSetupStore.h"
#include "knowledge/VaultListings.h"
#include "tickets/TicketSession.h"
#include "tickets/tools/SlackStore.h"
#include "tickets/tools/TicketTools.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/workflow/WorktreePreparations.h"

#include "support/Eventually.h"
#include "support/RunTask.h"

#include <QJsonDocument>

#include <memory>
#include <optional>
#include <ostream>

// GoogleTest uses this when a comparison fails, so the message shows the text and whether it was
// an error instead of raw bytes.
inline void PrintTo(const MireloMCPServer::ToolResult &result, std::ostream *out)
{
    *out << (result.isError ? "error: " : "result: ") << result.text.toStdString();
}

// Two results are equal when both the text and the error flag match, so an error never passes for
// an answer with the same words.
inline bool operator==(const MireloMCPServer::ToolResult &a, const MireloMCPServer::ToolResult &b)
{
    return a.text == b.text && a.isError == b.isError;
}

namespace ToolsTesting {

// Together with answer() this builds the expected side of a comparison with what call() or
// callAnswering() returns.
inline MireloMCPServer::ToolResult error(const QString &text)
{
    return {text, true};
}

inline MireloMCPServer::ToolResult answer(const QString &text)
{
    return {text, false};
}

// The name of the step and the status it leads to are the same text, so a test built on this
// cannot tell which of the two a tool has used.
inline mirelo::v1::TicketTransition transition(const char *id, const char *to)
{
    mirelo::v1::TicketTransition made;
    made.set_id(id);
    made.set_name(to);
    made.set_to_status(to);
    return made;
}

} // namespace ToolsTesting

// Everything the tools need is wired up here around one session for ABC-12. A test adjusts the
// fake worlds or members, then uses call() for tools that finish alone and callAnswering() for
// those that wait for a card. The accounts, defaults and fake server used by the initializers come
// from the base class, which is constructed first.
class TicketToolsFixture : public WorkFixture
{
protected:
    using Result = MireloMCPServer::ToolResult;

    // What the developer does with the card the call shows.
    enum class Answer {
        accept,
        decline,
    };

    TicketToolsFixture()
    {
        namespace v1 = mirelo::v1;
        mirelo::v1::TicketDetails details;
        details.mutable_ticket()->set_key("ABC-12");
        details.mutable_ticket()->set_summary("Make the login faster");
        details.mutable_ticket()->set_status("In Progress");
        details.set_description_html("The login takes four seconds.");
        world.details.insert(QStringLiteral("ABC-12"), details);
        world.transitions.insert(QStringLiteral("ABC-12"),
                                 {ToolsTesting::transition("21", "In Review"), ToolsTesting::transition("31", "Done")});
        // The ids must match those of the transitions above: applying 21 moves the ticket to In
        // Review, and 31 to Done.
        world.transitionTargets = {{QStringLiteral("21"), QStringLiteral("In Review")},
                                   {QStringLiteral("31"), QStringLiteral("Done")}};

        // The connection has the same id as the session's ticket reference below. With a different
        // one, the ticket and its tracker would not belong together.
        connections.work = {ConnectionsTesting::connectionOf(v1::PROVIDER_JIRA, jiraID)};
        connections.slack = {FakeConnectionsWorld::connection(v1::PROVIDER_SLACK, QStringLiteral("slack-1"))};
        // One destination of each kind: a thread, a channel and a person.
        connections.slackDestinations = {
            FakeConnectionsWorld::slackDestination(QStringLiteral("T1"), v1::SLACK_DESTINATION_KIND_THREAD,
                                                   QStringLiteral("#team"), QStringLiteral("ABC-12 is slow")),
            FakeConnectionsWorld::slackDestination(QStringLiteral("C1"), v1::SLACK_DESTINATION_KIND_CHANNEL,
                                                   QStringLiteral("#releases")),
            FakeConnectionsWorld::slackDestination(QStringLiteral("U1"), v1::SLACK_DESTINATION_KIND_PERSON,
                                                   QStringLiteral("Grace Hopper")),
        };
        // This comes after the fake worlds are filled, so that what it loads already includes the
        // ticket and the connections.
        refresh();
    }

    TicketTools::Stores stores()
    {
        // The environment, the vaults and the knowledge connections are passed as functions that
        // read the members on each call, so a test may change these even after the tools exist.
        // The functions capture this fixture, so the tools must not outlive it.
        return TicketTools::Stores{
            .work = work,
            .account = account,
            .defaults = defaults,
            .store = app,
            .slack = slack,
            .preparations = preparations,
            .workflow = &workflow,
            .preparationEnvironment = [this] { return environment; },
            .vaults = [this] { return vaults; },
            .listings = listings,
            .knowledgeConnections = [this] { return knowledge; },
            // Only what the framing tests need of the brief's text.
            .ticketText = [](const mirelo::v1::TicketDetails &details) {
                // For the ticket set up above this gives "Make the login faster", a line end and
                // "The login takes four seconds."
                return QString::fromStdString(details.ticket().summary()) + QLatin1Char('\n')
                       + QString::fromStdString(details.description_html());
            },
        };
    }

    // The tools are built at the first use and then kept. A test can therefore prepare the members
    // in its own body first, and later calls work on the same tools.
    TicketTools &tools()
    {
        if (!m_tools)
            m_tools = std::make_unique<TicketTools>(stores());
        return *m_tools;
    }

    QList<AgentConversation::Request> cards() const { return session->conversation().requests(); }

    // Looks a tool up by name among those offered to a session, which is the fixture's own unless
    // another is passed. A missing name is recorded as a failure but does not stop the test, so
    // callers have to handle the empty result.
    std::optional<MireloMCPServer::Tool> tool(const QString &name, TicketSession *of = nullptr)
    {
        for (const MireloMCPServer::Tool &each : tools().tools(of ? of : session.get())) {
            if (each.name == name)
                return each;
        }
        ADD_FAILURE() << "no tool " << name.toStdString();
        return std::nullopt;
    }

    // A call that must end without asking the developer.
    Result call(const QString &name, const QJsonObject &arguments = {}, TicketSession *of = nullptr)
    {
        const std::optional<MireloMCPServer::Tool> found = tool(name, of);
        if (!found)
            return {};
        // This waits for the call to finish. A tool that shows a card would wait for an answer
        // that nobody gives here.
        return runTask(found->call(arguments, CancellationToken()));
    }

    // A call that shows a card: the developer answers it, and the call's result comes back.
    Result callAnswering(const QString &name, const QJsonObject &arguments, Answer answer)
    {
        const std::optional<MireloMCPServer::Tool> found = tool(name);
        if (!found)
            return {};
        // The call starts running here and is held while the card is awaited. Waiting for its
        // result at once would block, as the answer is given further down.
        QCoro::Task<Result> calling = found->call(arguments, CancellationToken());
        if (!eventually([this] { return !cards().isEmpty(); })) {
            ADD_FAILURE() << "no card";
            // Even without a card the call is run to its end, so it is not dropped halfway while
            // it may still use the arguments.
            return runTask(std::move(calling));
        }
        // The card is copied before it is answered, so a test can still look at what the developer
        // was shown.
        shown = cards().constFirst();
        // The answer must come before the wait for the result, because the call goes on after it.
        // The check fails if the session does not take the answer.
        EXPECT_TRUE(runTask(session->answer(shown, answer == Answer::accept)));
        return runTask(std::move(calling));
    }

    // Members are built from top to bottom and destroyed in reverse. Several take ones declared
    // above them, such as preparations with setups, tabs with agents and workflow with tabs, so
    // their order must be kept.
    FakeConnectionsWorld connections{server};
    AppStore app{account, defaults};
    SlackStore slack{account, store};
    WorktreeSetupStore setups{&defaults};
    WorktreePreparations preparations{defaults, setups};
    WorktreePreparations::Environment environment{AgentPaths{}, QStringLiteral("/bin/sh"), std::nullopt};
    QList<KnowledgeVault> vaults;
    // Null until a test sets it, so by default the tools work without listings.
    QPointer<VaultListings> listings;
    std::vector<mirelo::v1::Connection> knowledge;
    // The lookup of the agents' programs returns empty paths at once, so nothing on the machine is
    // searched or started for it. The clock is the real one.
    AgentsStore agents{QStringLiteral("/bin/sh"),
                       [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           co_return AgentPaths{};
                       },
                       &QDateTime::currentDateTimeUtc};
    TicketTabs tabs{{}, agents};
    TicketWorkflow workflow{{}, tabs};
    // The reference names the same connection and key that the constructor puts into the fake
    // worlds, which is how the tools' calls reach that ticket.
    std::unique_ptr<TicketSession> session =
        std::make_unique<TicketSession>(TicketRef{QString::fromLatin1(jiraID), QStringLiteral("ABC-12")},
                                        AgentKind::claude, std::nullopt);
    // The last card answered.
    AgentConversation::Request shown;

private:
    // Declared last so that it is destroyed first, while the stores and the session it works with
    // still exist.
    std::unique_ptr<TicketTools> m_tools;
};
