// The sources of search everywhere over real stores: a signed-in account on the fake server with one
// linked Jira connection (from the work tests' fixture), the application store, the agents store,
// the pinned tickets, and a sleep that the test ends by hand.
#pragma once

#include "work/WorkFixture.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "search/ResultTexts.h"
#include "search/SearchSources.h"
#include "shell/AppNavigation.h"
#include "work/WorkPins.h"

#include <QStringList>

#include <memory>

// The lookup's waits: each stays pending until the test ends it, or until it is cancelled.
class ManualSleeps
{
public:
    TicketKeyLookup::Sleep sleep()
    {
        return [this](std::chrono::milliseconds duration, CancellationToken token) -> QCoro::Task<bool> {
            auto woken = std::make_shared<Latch>();
            token.onCancel(woken.get(), [woken] { woken->release(); });
            m_pending.append(woken);
            m_durations.append(duration);
            co_await woken->wait();
            co_return !token.isCancelled();
        };
    }

    // Ends every wait that is still pending, as if the time had passed.
    void elapse()
    {
        for (const std::shared_ptr<Latch> &woken : std::exchange(m_pending, {}))
            woken->release();
    }

    const QList<std::chrono::milliseconds> &durations() const { return m_durations; }

private:
    QList<std::shared_ptr<Latch>> m_pending;
    QList<std::chrono::milliseconds> m_durations;
};

class SearchSourcesFixture : public WorkFixture
{
protected:
    // A result's fields as the row shows them, for comparing whole lists in a table.
    struct Shown
    {
        QString id;
        QString title;
        QString detail;
        std::optional<QString> chip;
        QString hint;
        bool operator==(const Shown &) const = default;
        friend void PrintTo(const Shown &shown, std::ostream *out)
        {
            *out << shown.id.toStdString() << " | " << shown.title.toStdString() << " | "
                 << shown.detail.toStdString() << " | " << shown.chip.value_or(QStringLiteral("<none>")).toStdString()
                 << " | " << shown.hint.toStdString();
        }
    };

    static std::vector<Shown> shown(const std::vector<SearchResult> &results)
    {
        std::vector<Shown> rows;
        for (const SearchResult &result : results)
            rows.push_back({result.id, result.title, result.detail, result.chip, result.hint});
        return rows;
    }

    std::vector<SearchResult> results(SearchScope scope) const { return sources.results(scope); }

    QStringList ids(SearchScope scope) const
    {
        QStringList found;
        for (const SearchResult &result : results(scope))
            found.append(result.id);
        return found;
    }

    const SearchResult &result(SearchScope scope, const QString &id)
    {
        m_kept = results(scope);
        const auto found = std::ranges::find(m_kept, id, &SearchResult::id);
        if (found == m_kept.end())
            throw std::runtime_error("no result " + id.toStdString());
        return *found;
    }

    // Chooses the result, as the palette does once it has closed.
    void open(SearchScope scope, const QString &id) { result(scope, id).open(); }

    AppStore app{account, defaults};
    StoreNavigation navigation{app};
    // What agent discovery finds when the test runs it.
    AgentPaths installed;
    AgentsStore agents{QStringLiteral("/bin/sh"),
                       [this](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           AgentPaths found = installed;
                           co_return found;
                       }};
    TicketTabs tabs{{}, agents};
    WorkPinsStore pins{account, defaults};
    KnowledgePinsStore knowledgePins{account, defaults};
    VaultStore vaults{defaults};
    ManualSleeps sleeps;
    SearchSources sources{
        SearchStores{navigation, app, account, store, agents, tabs, work, pins, defaults, {}, &knowledgePins, &vaults},
        sleeps.sleep()};

private:
    std::vector<SearchResult> m_kept;
};
