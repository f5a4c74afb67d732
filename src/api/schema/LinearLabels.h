// What the client shows for the Linear vocabulary of mirelo.v1.
#pragma once

#include "mirelo/v1/linear.pb.h"

#include <QString>

namespace LinearLabels {

// The issue's assignee, or "Unassigned".
QString assignee(const mirelo::v1::LinearIssue &issue);

// The first choice of the team picker, before the teams of the workspace.
QString allTeams();
QString assignedToMe();
QString loadMoreIssues();

} // namespace LinearLabels
