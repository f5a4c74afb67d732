// The world that mirelo-fake-server serves when someone tries Mirelo by hand (scripts/run.sh starts it):
// Ada Lovelace (ada@example.com), already signed in on the web, in the workspace Acme, which has a GitHub
// connection, Jira and Linear connections with their tickets, tracked repositories with pull requests and
// commits, and reviews at different stages. Tests seed small worlds of their own next to the case they
// check; only the program and its own test use this one.
#pragma once

#include <QString>

class FakeConnectServer;
class FakeWebApi;

namespace DemoWorld {

inline constexpr char personEmail[] = "ada@example.com";
inline constexpr char workspaceName[] = "Acme";

// Fills the server's answers and the web side's people, workspace and web sign-in, for `person` (one of
// support/DemoPeople.h, Ada by default) signed in on the web: the connections are linked and managed
// as that person may. False, and nothing filled, for someone not in the demo.
bool seed(FakeConnectServer &server, FakeWebApi &web, const QString &person = QString::fromLatin1(personEmail));

} // namespace DemoWorld
