// A ticket of a work connection: the key of everything the application keeps per ticket.
#pragma once

#include <QString>

#include <compare>

struct TicketRef {
    // The work connection's identifier.
    QString connection;
    QString key;

    // By connection, then key, as plain text.
    auto operator<=>(const TicketRef &other) const
    {
        if (const int order = connection.compare(other.connection); order != 0)
            return order <=> 0;
        return key.compare(other.key) <=> 0;
    }
    bool operator==(const TicketRef &) const = default;
};
