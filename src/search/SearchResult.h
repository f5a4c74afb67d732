// One thing that search everywhere can find: what its row shows, what it is matched on, and what
// choosing it does. Every source of results produces these; the palette ranks and shows them.
#pragma once

#include "agents/AgentKind.h"
#include "mirelo/v1/connections.pb.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

struct SearchResult
{
    // The leading mark of a result's row.
    struct Mark
    {
        struct Symbol
        {
            QString name;
            bool operator==(const Symbol &) const = default;
        };
        struct Provider
        {
            mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
            bool operator==(const Provider &) const = default;
        };
        struct Agent
        {
            AgentKind kind;
            bool operator==(const Agent &) const = default;
        };
        struct Workspace
        {
            QString name;
            QString id;
            bool operator==(const Workspace &) const = default;
        };

        std::variant<Symbol, Provider, Agent, Workspace> value;
        bool operator==(const Mark &) const = default;
    };

    // A kind, a colon and a key ("ticket:ACME-1", "folder:/home/…"): unique among one list's results.
    QString id;
    Mark mark;
    // Matched with subsequence matching allowed; its matched characters are marked in the row.
    QString title;
    // Matched too, at half weight.
    QString detail;
    std::optional<QString> chip;
    QString hint;
    // Matched but never shown.
    QString keywords;
    // What choosing the result does; the palette has closed itself before it runs.
    std::function<void()> open;
};
