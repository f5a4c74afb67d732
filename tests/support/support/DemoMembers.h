// The members of the demo workspace: their roles, an open invitation, their provider links and a matrix
// of read access that Check Now stamps with the time of the check.
#pragma once

#include <QString>

class FakeConnectServer;
class FakeWebApi;

namespace DemoMembers {

void seed(FakeConnectServer &server, FakeWebApi &web, const QString &workspaceID, const QString &ownerEmail);

} // namespace DemoMembers
