// The demo's GitHub as the stand-in `gh` sees it: the pull requests opened from this computer, each
// with two checks and a review thread. On the commit the pull request was opened with, the "test"
// check fails with a log and the thread is open; once a later commit is pushed, the check passes and
// the thread is resolved, so that Fix and Commit & Push can be followed to a green pull request.
#pragma once

#include <QString>

#include <functional>

class FakeConnectServer;

namespace DemoPullRequests {

// A pull request as `gh pr create` opened it.
struct Opened {
    QString repository; // owner/name
    int number = 0;
    QString branch;
    QString base;
    QString title;
    QString head;
    QString url;
};

// Answers POST /demo/gh: {"arguments": [...], "head": commit, "body": text} → {"stdout", "stderr", "exit"}.
// `opened` hears of each pull request it opens, so that the server's lists show it as GitHub's would.
void serve(FakeConnectServer &server, std::function<void(const Opened &)> opened);

} // namespace DemoPullRequests
