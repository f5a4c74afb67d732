// Commit & Push: the agent of a ticket session commits in every worktree and answers with one JSON
// line; that answer becomes a plan that git has checked, the developer confirms it, and the plan's
// commits go to their branches on origin. The agent's word is never taken on trust: what is pushed
// is the worktree's real HEAD, by its full hash, to a branch name that passed our rule and git's.
#pragma once

#include "core/Async.h"
#include "tickets/TicketPullRequests.h"
#include "tickets/TicketWorktreeFacts.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>

class TicketSession;

// Where a Commit & Push run sends the commits. Never stored.
enum class TicketPushTarget {
    stage,
    production,
    pullRequest,
};
inline constexpr std::array<TicketPushTarget, 3> allTicketPushTargets{TicketPushTarget::stage, TicketPushTarget::production,
                                                                      TicketPushTarget::pullRequest};
// "Stage", "Production" or "Pull Request".
QString ticketPushTargetTitle(TicketPushTarget target);

// One object of the agent's answer line.
struct PushItem {
    // The worktree's path, exactly as the prompt listed it.
    QString path;
    // Full or abbreviated; none or empty means the agent made no commit.
    std::optional<QString> commit;
    // Environment targets: the branch to push to.
    std::optional<QString> branch;
    // What happened; the reason shown when the worktree is not pushed.
    std::optional<QString> note;
    // Pull requests: the title and the Markdown description.
    std::optional<QString> title;
    std::optional<QString> body;

    bool operator==(const PushItem &) const = default;

    // "path" must be a string; every other key may be missing or null. A value of another type
    // makes the object unreadable; unknown keys are ignored.
    static std::optional<PushItem> fromJson(const QJsonValue &value);
    // "path" always, every other key only when it holds a value.
    QJsonObject toJson() const;

    // The answer in an agent's reply: the last non-empty line whose text, blanks and tabs aside,
    // begins with "[", decoded as it stands. None when there is no such line or it does not decode;
    // an earlier line is never tried instead.
    static std::optional<QList<PushItem>> parse(const QString &reply);
    // The reply as a person reads it: the answer line that Mirelo reads gives way to each item's
    // title, worktree, commit, branch and note. None when the reply holds no answer.
    static std::optional<QString> readableReply(const QString &reply);
};

struct PushPlan {
    // One worktree of the plan.
    struct Target {
        // The worktree's folder, the item's path as written.
        QString worktree;
        // Pushable: the branch the push writes. With a problem: the agent's branch, if any.
        std::optional<QString> branch;
        // Pushable only: the full hash of the worktree's HEAD, which is what is pushed.
        std::optional<QString> commit;
        // Why the worktree is not pushed.
        std::optional<QString> problem;
        // Pushable targets of a pull-request plan.
        std::optional<PullRequestDraft> pullRequest;
        // Where origin pointed when the plan was checked; the push refuses to go anywhere else.
        std::optional<QString> origin;

        bool operator==(const Target &) const = default;

        // "<folder> → <branch> on <origin>, a pull request into <base>, titled "<title>" (<hash>)",
        // or "<folder>: nothing to push. <problem>".
        QString line() const;
    };

    QUuid id = QUuid::createUuid();
    TicketPushTarget target = TicketPushTarget::stage;
    QList<Target> targets;
    // The ticket session whose agent made the commits; set by the agents store.
    std::optional<QUuid> tab;

    bool operator==(const PushPlan &) const = default;

    QStringList lines() const;

    // Our own rule before git's check-ref-format: letters, digits, ".", "_", "/", "-"; no leading
    // "-" or "/", no trailing "/" or ".lock", no "..".
    static bool isValidBranch(const QString &name);

    // Checks every item with git in its worktree, read only, one command after another. Never fails:
    // an item that cannot be pushed becomes a target with a problem. `worktrees` are the ticket's
    // worktree paths; `storedBases` gives the base the preparation recorded for a worktree.
    static QCoro::Task<PushPlan> make(QList<PushItem> items, QStringList worktrees, TicketPushTarget target,
                                      std::function<std::optional<QString>(const QString &)> storedBase = {},
                                      CancellationToken cancellation = {});

    // Pushes every pushable target in order, notes each outcome in the session's transcript and
    // opens the pull request of each pull-request target that was pushed. Never fails.
    static QCoro::Task<> push(PushPlan plan, QPointer<TicketSession> session, TicketPullRequests *pullRequests,
                              std::optional<QString> gh, CancellationToken cancellation = {});
};

namespace TicketSteps {

// The commit turn's prompt: the worktrees, how to commit, and the one-line JSON answer expected.
QString commitPrompt(const QString &key, const QList<TicketWorktreeFacts> &facts, TicketPushTarget target);

} // namespace TicketSteps
