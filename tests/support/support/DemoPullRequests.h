// The demo's GitHub as the stand-in `gh` sees it: the pull requests opened from this computer, each
// with two checks and a review thread. On the commit the pull request was opened with, the "test"
// check fails with a log and the thread is open; once a later commit is pushed, the check passes and
// the thread is resolved, so that Fix and Commit & Push can be followed to a green pull request.
#pragma once

class FakeConnectServer;

namespace DemoPullRequests {

// Answers POST /demo/gh: {"arguments": [...], "head": commit, "body": text} → {"stdout", "stderr", "exit"}.
void serve(FakeConnectServer &server);

} // namespace DemoPullRequests
