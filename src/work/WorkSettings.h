// The filter settings of a Jira ticket list, the list as the work store last saw it, and the chips
// that name the filters in force. Plain values: they test without a store or an event loop.
#pragma once

#include "mirelo/v1/tickets.pb.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct WorkSettings
{
    qint64 boardID = 0;
    // -1 follows the board's active sprint; 0 lists the whole board.
    qint64 sprintID = -1;
    bool mine = false;
    QStringList assigneeIDs;
    bool unassigned = false;
    QStringList statusIDs;
    bool showClosed = false;
    QStringList typeIDs;
    QStringList priorityIDs;
    QStringList labels;
    QString epicKey;
    QStringList quickFilterIDs;
    QString text;
    qint32 updatedWithinDays = 0;
    // The number of a mirelo.v1.TicketOrder; numbers this build does not name pass through.
    qint64 order = 0;

    // Lists compare in order: the same ids picked in another order are other settings.
    bool operator==(const WorkSettings &) const = default;

    // The stored JSON object with every key, defaults included. None when a text is not valid
    // Unicode, which could not be read back as it was written.
    std::optional<QByteArray> toJson() const;
    // Missing and null keys take their defaults and unknown keys are ignored; a key of the wrong
    // type, or a number out of its field's range, makes the whole value unreadable.
    static std::optional<WorkSettings> fromJson(const QByteArray &json);

    // The search filter of these settings, with the sprint and the excluded statuses already
    // decided by the caller (-1 has no meaning to the server).
    mirelo::v1::TicketFilter ticketFilter(qint64 sprintID, const QStringList &excludedStatusIDs) const;
};

// One list as the store last saw it; memory only.
struct WorkPage
{
    std::vector<mirelo::v1::Board> boards;
    std::vector<mirelo::v1::Sprint> sprints;
    std::optional<mirelo::v1::ListFilterOptionsResponse> options;
    std::vector<mirelo::v1::Ticket> tickets;
    QString nextPage;
    WorkSettings settings;
    // The oldest server read time of the answers it holds, or when it was stored if none said.
    QDateTime read;
};

// The list after a further page: the listed tickets without those the page holds again, then the
// page, so that a ticket the tracker moved meanwhile is listed once, where the newest page has it.
std::vector<mirelo::v1::Ticket> mergeTicketPage(std::vector<mirelo::v1::Ticket> listed,
                                                std::vector<mirelo::v1::Ticket> page);

// One chip of the filters in force: its text, and the settings without that one filter.
struct ActiveFilter
{
    QString label;
    WorkSettings without;

    bool operator==(const ActiveFilter &) const = default;
};

// The chips of `settings`, in the order the list shows them; names come from `options` where it has them.
std::vector<ActiveFilter> activeFilters(const WorkSettings &settings,
                                        const std::optional<mirelo::v1::ListFilterOptionsResponse> &options);
