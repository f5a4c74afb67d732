// The candidates of the Tickets scope: tickets found by their key, the tickets that an agent works
// now, the pinned tickets, the current work list and the work connections, each ticket once.
#pragma once

#include "search/SearchResult.h"
#include "search/SearchStores.h"

#include "mirelo/v1/tickets.pb.h"

#include <QString>

#include <map>
#include <vector>

// What the last finished lookup of a typed ticket key found.
struct FoundTickets
{
    // The key looked up, in upper case.
    QString key;
    // By the work connection's id, "|" and the key as the tracker wrote it.
    std::map<QString, mirelo::v1::Ticket> tickets;
};

// Found tickets count only while `query` still reads as `found.key`.
std::vector<SearchResult> ticketResults(const SearchStores &stores, const QString &query, const FoundTickets &found);
