/*
 * Maps each sidebar area to its stored text, title and symbol, and each sidebar item to the area
 * it belongs under. The stored text goes both ways, since sidebarAreaFromRaw searches with
 * rawValue itself instead of keeping a second table.
 */
#include "shell/SidebarArea.h"

#include "app/SidebarItem.h"

// These texts are what LayoutSettings saves. Changing one makes settings saved under the old text
// unreadable, and the window then falls back to Work.
QString rawValue(SidebarArea area)
{
    switch (area) {
    case SidebarArea::now:
        return QStringLiteral("now");
    case SidebarArea::work:
        return QStringLiteral("work");
    case SidebarArea::repositories:
        return QStringLiteral("repositories");
    case SidebarArea::agents:
        return QStringLiteral("agents");
    case SidebarArea::knowledge:
        return QStringLiteral("knowledge");
    case SidebarArea::reviews:
        return QStringLiteral("reviews");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new area is left out of the switch.
    return {};
}

// The match is exact and case-sensitive: "agents" gives the agents area, while "Agents" gives
// none. An area must be listed in allSidebarAreas to be read back, even if rawValue knows it.
std::optional<SidebarArea> sidebarAreaFromRaw(const QString &raw)
{
    for (const SidebarArea area : allSidebarAreas) {
        if (rawValue(area) == raw)
            return area;
    }
    return std::nullopt;
}

// Display text, kept apart from rawValue so that it can change without touching saved settings:
// `now` is stored as "now" but shown as "In progress".
QString title(SidebarArea area)
{
    switch (area) {
    case SidebarArea::now:
        return QStringLiteral("In progress");
    case SidebarArea::work:
        return QStringLiteral("Work");
    case SidebarArea::repositories:
        return QStringLiteral("Repositories");
    case SidebarArea::agents:
        return QStringLiteral("Agents");
    case SidebarArea::knowledge:
        return QStringLiteral("Knowledge base");
    case SidebarArea::reviews:
        return QStringLiteral("Reviews");
    }
    return {};
}

QString symbolName(SidebarArea area)
{
    switch (area) {
    case SidebarArea::now:
        return QStringLiteral("bolt");
    case SidebarArea::work:
        return QStringLiteral("ticket");
    case SidebarArea::repositories:
        return QStringLiteral("folder");
    case SidebarArea::agents:
        return QStringLiteral("terminal");
    case SidebarArea::knowledge:
        return QStringLiteral("book");
    case SidebarArea::reviews:
        return QStringLiteral("checkmark.square");
    }
    return {};
}

// Picks the area at compile time from the type the item's variant holds; the item's own data plays
// no part. Types not named in any branch give no area, and a newly added type does so without a
// compile error, so callers must handle an empty result.
std::optional<SidebarArea> areaOf(const SidebarItem &item)
{
    using I = SidebarItem;
    return std::visit(
        [](const auto &value) -> std::optional<SidebarArea> {
            using T = std::decay_t<decltype(value)>;
            // A single review or agent session counts as in progress, whereas the AllReviews and
            // NewReview pages belong to Reviews, and an InstalledAgent page to Agents.
            if constexpr (std::is_same_v<T, I::Review> || std::is_same_v<T, I::Agent>)
                return SidebarArea::now;
            else if constexpr (std::is_same_v<T, I::WorkConnection> || std::is_same_v<T, I::LinearTicket> ||
                               std::is_same_v<T, I::WorkSettings> || std::is_same_v<T, I::Ticket> ||
                               std::is_same_v<T, I::WorkConnections> || std::is_same_v<T, I::Automations>)
                return SidebarArea::work;
            else if constexpr (std::is_same_v<T, I::Folder> || std::is_same_v<T, I::Repositories> ||
                               std::is_same_v<T, I::AddRepositories>)
                return SidebarArea::repositories;
            else if constexpr (std::is_same_v<T, I::InstalledAgent> || std::is_same_v<T, I::RemoteAgent> ||
                               std::is_same_v<T, I::AgentSettings> || std::is_same_v<T, I::AddAgent>)
                return SidebarArea::agents;
            else if constexpr (std::is_same_v<T, I::KnowledgeConnection> || std::is_same_v<T, I::KnowledgeVault> ||
                               std::is_same_v<T, I::KnowledgeContainer> || std::is_same_v<T, I::KnowledgePage> ||
                               std::is_same_v<T, I::Knowledge> || std::is_same_v<T, I::AddKnowledge>)
                return SidebarArea::knowledge;
            else if constexpr (std::is_same_v<T, I::AllReviews> || std::is_same_v<T, I::NewReview>)
                return SidebarArea::reviews;
            else
                return std::nullopt;
        },
        item.value);
}
