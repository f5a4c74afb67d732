// Ada's phone in the demo: the other device that the demo server plays for the device service. It
// asks for a sync every five seconds, follows one shared session (the ticket tab whose chain runs,
// else the first), so that Settings › Devices tells of a device that shows it, and serves a page that
// shows the phone's screen: the computer's shared sessions with their ticket, agent, step and chain,
// and a button that stops a running chain after its step, sent back with the next sync.
#pragma once

#include <QByteArray>

class FakeConnectServer;

namespace DemoPhone {

inline constexpr int syncSeconds = 5;
// The phone's screen, under the demo server's address.
inline constexpr char pagePath[] = "/demo/phone";
// Takes the form field `session`: the id of the shared session whose chain is to stop.
inline constexpr char stopPath[] = "/demo/phone/stop-chain";

void serve(FakeConnectServer &server);

} // namespace DemoPhone
