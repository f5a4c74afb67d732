// What the stand-in agents do with a one-shot prompt when no script steers them, so that Prepare
// Worktrees can be tried in the demo: to the prompt that asks which repositories a ticket changes,
// they choose every repository listed; to the prompt that asks for the ticket branch and its
// worktrees, they make them with git as the prompt says (through whatever `git` is first on PATH)
// and report the base of each. To Implement and to Fix they write the ticket's change into each
// worktree listed; to the commit prompt they commit each worktree's changes and write the pull
// request. Each answer ends with the JSON line the prompt asks for. Any other prompt gets a short
// reply.
#pragma once

#include <QString>
#include <QStringList>

namespace FakeAgentWork {

struct Work {
    // The commands run, each as "$ git …", in order.
    QStringList commands;
    QString answer;
    // Whether the prompt was one of the steps above rather than something else.
    bool known = true;
};

Work answer(const QString &prompt);

} // namespace FakeAgentWork
