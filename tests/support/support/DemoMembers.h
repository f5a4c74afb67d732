// The members of the demo workspace (support/DemoPeople.h): their roles, an open invitation, their
// provider links and a matrix of read access to the workspace's repositories that Check Now stamps with
// the time of the check. Another workspace, one made in the demo, has no access to show yet.
#pragma once

#include <QList>
#include <QString>

class FakeConnectServer;
class FakeWebApi;

namespace DemoMembers {

struct Repository
{
    QString id;
    QString fullName;
};

// The people are already known to `web`; this makes them members of the workspace.
void seed(FakeConnectServer &server, FakeWebApi &web, const QString &workspaceID, QList<Repository> repositories);

} // namespace DemoMembers
