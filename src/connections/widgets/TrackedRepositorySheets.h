// The sheets about a repository the workspace tracks on a code host.
#pragma once

#include "api/schema/RepoKey.h"
#include "ui/ConfirmSheet.h"

class ConnectionsStore;

// The repository to stop tracking, and its full name as the sheet names it.
struct UntrackChoice
{
    RepoKey key;
    QString name;

    bool operator==(const UntrackChoice &) const = default;
};

// Confirms that the workspace stops tracking a repository, then has the connections store do it and
// reload its lists; a failure stays in the sheet, which stays open.
class UntrackSheet : public ConfirmSheet
{
    Q_OBJECT
public:
    UntrackSheet(ConnectionsStore &connections, const UntrackChoice &choice, QWidget *parent = nullptr);

private:
    static ConfirmRequest request(ConnectionsStore &connections, const UntrackChoice &choice);
};
