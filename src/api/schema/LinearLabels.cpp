/*
 * Supplies the fixed English wording around Linear issues; an empty assignee string counts as
 * nobody, and the other texts take no input.
 */
#include "api/schema/LinearLabels.h"

namespace LinearLabels {

QString assignee(const mirelo::v1::LinearIssue &issue)
{
    if (issue.assignee().empty())
        return QStringLiteral("Unassigned");
    return QString::fromStdString(issue.assignee());
}

QString allTeams()
{
    return QStringLiteral("All teams");
}

QString assignedToMe()
{
    return QStringLiteral("Assigned to me");
}

QString loadMoreIssues()
{
    return QStringLiteral("Load more issues");
}

} // namespace LinearLabels
