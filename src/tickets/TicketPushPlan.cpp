/*
 * Turns the text of an agent's reply into pushes to origin, in stages that each narrow what is
 * accepted. PushItem::parse cuts one line out of the reply and decodes it to items; PushPlan::make
 * runs git for each item and records either a pushable target or a problem; PushPlan::push walks
 * those targets and writes each outcome to the session's conversation. The stages share no state
 * but the plan, which push receives by value, so make has to run first: push relies on the full
 * hash and the origin that make stored. TicketSteps::commitPrompt asks the agent for the same JSON
 * keys that PushItem::fromJson reads, so the two must change together.
 */
#include "tickets/TicketPushPlan.h"

#include "agents/AgentConversation.h"
#include "core/PathText.h"
#include "git/Git.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStepPrompts.h"
#include "tickets/TicketWorktrees.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Git reads nothing after this marker as an option, so a ref or refspec built from outside text
// cannot switch a flag on.
const QString pushEndOfOptions = QStringLiteral("--end-of-options");

// The flag is only ever cleared, never set, so one flag can serve a row of calls and be tested
// once at the end. A missing or null key gives no value and leaves the flag alone; an empty string
// is a value and is kept; a number or an object clears the flag.
std::optional<QString> pushOptionalText(const QJsonObject &object, const QString &key, bool &readable)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        readable = false;
        return std::nullopt;
    }
    return value.toString();
}

QString pushTrimmed(const QString &text)
{
    return text.trimmed();
}

// A commit goes on a git command line only as git itself writes one: a whole lower-case hash.
bool isFullHash(const QString &text)
{
    // 40 digits are a SHA-1 hash and 64 a SHA-256 one. Abbreviations, upper-case digits and the
    // empty text of a failed git call are all refused.
    return (text.size() == 40 || text.size() == 64)
        && std::ranges::all_of(text, [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

QString pushFolderName(const QString &worktree)
{
    QString path = worktree;
    // QFileInfo::fileName is empty for a path that ends in a slash, so "/work/app/" is cut to
    // "/work/app" and gives "app". The size test stops the loop at "/" itself.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

// Where origin points, as the confirmation names it: host and path for a hosted repository, the
// address without its user part for another URL (it may carry a token), else the text (a folder).
QString shownOrigin(const QString &origin)
{
    if (const std::optional<GitHostRepository> hosted = GitHostRepository::fromOrigin(origin))
        return hosted->host + QLatin1Char('/') + hosted->path;
    const QUrl url(origin);
    // A one-letter scheme is a Windows drive: "C:/repos/app" parses as a URL with the scheme "c".
    // It must fall through and be shown as the folder it is.
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        return url.adjusted(QUrl::RemoveUserInfo).toString();
    return origin;
}

Git pushGitIn(const QString &folder, const CancellationToken &cancellation)
{
    Git git;
    git.directory = PathText::encoded(folder);
    git.cancellation = cancellation;
    return git;
}

// The address that `git push origin` writes to.
QCoro::Task<std::optional<QString>> readPushOrigin(QString folder, CancellationToken cancellation)
{
    // make and push both read origin through this function, so the two texts they compare were
    // obtained in the same way. A failed command and an empty answer both count as no origin.
    const Git git = pushGitIn(folder, cancellation);
    // The --push form returns the separate push address when one is configured for the remote; the
    // plain form would name the fetch address, which a push may not use.
    auto reading = git.run({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("--push"),
                            QStringLiteral("origin")});
    const std::expected<QString, GitError> output = co_await std::move(reading);
    if (!output || pushTrimmed(*output).isEmpty())
        co_return std::nullopt;
    co_return pushTrimmed(*output);
}

// Takes a reference, so a caller that has just resumed from a co_await must test its QPointer to
// the session before calling this.
void notePush(TicketSession &session, const QString &text)
{
    AgentConversation::Message note;
    // A new UUID for every note keeps two notes with the same text apart.
    note.id = QStringLiteral("step-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    note.role = AgentConversation::Message::Role::step;
    note.text = text;
    note.aside = false;
    session.conversation().upsert(std::move(note));
}

} // namespace

QString ticketPushTargetTitle(TicketPushTarget target)
{
    switch (target) {
    case TicketPushTarget::stage:
        return QStringLiteral("Stage");
    case TicketPushTarget::production:
        return QStringLiteral("Production");
    case TicketPushTarget::pullRequest:
        return QStringLiteral("Pull Request");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new target is not handled.
    return {};
}

std::optional<PushItem> PushItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(QLatin1StringView("path"));
    if (!path.isString())
        return std::nullopt;
    bool readable = true;
    PushItem item;
    item.path = path.toString();
    item.commit = pushOptionalText(object, QStringLiteral("commit"), readable);
    item.branch = pushOptionalText(object, QStringLiteral("branch"), readable);
    item.note = pushOptionalText(object, QStringLiteral("note"), readable);
    item.title = pushOptionalText(object, QStringLiteral("title"), readable);
    item.body = pushOptionalText(object, QStringLiteral("body"), readable);
    // One test covers the five reads above, because each of them can only clear the flag. A single
    // value of the wrong type rejects the whole object.
    if (!readable)
        return std::nullopt;
    return item;
}

QJsonObject PushItem::toJson() const
{
    QJsonObject object{{QStringLiteral("path"), path}};
    // Tests for presence, not for content: an empty string is written out and an absent value
    // leaves its key away, so fromJson reads back an equal item.
    const auto put = [&object](const char *key, const std::optional<QString> &value) {
        if (value)
            object.insert(QLatin1StringView(key), *value);
    };
    put("commit", commit);
    put("branch", branch);
    put("note", note);
    put("title", title);
    put("body", body);
    return object;
}

namespace {

// Where the answer line of a reply begins and ends: the last line that, blanks and tabs aside,
// begins with "[". Read from the end, so that a reply without one costs one pass over it.
std::optional<std::pair<qsizetype, qsizetype>> answerLine(QStringView reply)
{
    // Here end is one past the last character of the line being looked at. For "Done\n[1]\n" it
    // starts at 9, where the line after the final feed is empty; it moves to 8, the feed before
    // that is at 4, and the result is the pair 5 and 8.
    qsizetype end = reply.size();
    while (true) {
        // The test for 0 matters: lastIndexOf takes -1 as "from the last character", so a reply
        // that begins with a line feed would be searched from its end again and the loop would not
        // finish.
        const qsizetype feed = end == 0 ? -1 : reply.lastIndexOf(u'\n', end - 1);
        const qsizetype start = feed + 1;
        qsizetype first = start;
        while (first < end && (reply.at(first) == u' ' || reply.at(first) == u'\t'))
            ++first;
        if (first < end && reply.at(first) == u'[')
            return std::pair{start, end};
        if (feed < 0)
            return std::nullopt;
        // The feed that ended the search becomes the exclusive end of the line before it, so feeds
        // are never part of a returned range.
        end = feed;
    }
}

// All or nothing: one unreadable object discards the other items too, so a plan is never built
// from half an answer. An empty array is a valid answer and gives an empty list, not a missing
// one.
std::optional<QList<PushItem>> decodedAnswer(QStringView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<PushItem> items;
    for (const QJsonValue &value : document.array()) {
        std::optional<PushItem> item = PushItem::fromJson(value);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

// One item as a person reads it: the pull request's title, the worktree with its commit and
// branch, and the agent's note, each on a line of its own.
QString readableItem(const PushItem &item)
{
    // Empty strings count as missing here. A path "/work/app" with commit "0123456789" and branch
    // "main" gives "app · commit `0123456` → main"; the shortened hash is for display only.
    QStringList lines;
    if (item.title && !item.title->isEmpty())
        lines.append(QStringLiteral("**") + *item.title + QStringLiteral("**"));
    QString where = pushFolderName(item.path);
    if (item.commit && !item.commit->isEmpty())
        where += QStringLiteral(" \u00B7 commit `") + item.commit->left(7) + QLatin1Char('`');
    else
        where += QStringLiteral(" \u00B7 no commit");
    if (item.branch && !item.branch->isEmpty())
        where += QStringLiteral(" \u2192 ") + *item.branch;
    lines.append(where);
    if (item.note && !item.note->isEmpty())
        lines.append(*item.note);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

std::optional<QList<PushItem>> PushItem::parse(const QString &reply)
{
    const auto line = answerLine(reply);
    if (!line)
        return std::nullopt;
    // answerLine returns two positions while mid wants a position and a length, hence the
    // subtraction.
    return decodedAnswer(QStringView(reply).mid(line->first, line->second - line->first));
}

std::optional<QString> PushItem::readableReply(const QString &reply)
{
    const auto line = answerLine(reply);
    if (!line)
        return std::nullopt;
    const std::optional<QList<PushItem>> items = decodedAnswer(QStringView(reply).mid(line->first, line->second - line->first));
    if (!items)
        return std::nullopt;
    QStringList readable;
    for (const PushItem &item : *items)
        readable.append(readableItem(item));
    // An empty array decodes well but yields no text, and without this line the answer would
    // vanish from the reply.
    if (readable.isEmpty())
        readable.append(QStringLiteral("No worktree named."));
    // Only the answer line is replaced. What stands before it and after it, including the line
    // feed that closes it, is kept as the agent wrote it.
    return reply.left(line->first) + readable.join(QStringLiteral("\n\n")) + reply.mid(line->second);
}

QString PushPlan::Target::line() const
{
    const QString folder = pushFolderName(worktree);
    // The problem is tested first because a target with a problem can still carry the agent's
    // branch, and it must not read like a planned push.
    if (problem)
        return folder + QStringLiteral(": nothing to push. ") + *problem;
    QString text = folder + QStringLiteral(" \u2192 ") + branch.value_or(QString());
    if (origin)
        text += QStringLiteral(" on ") + shownOrigin(*origin);
    if (pullRequest) {
        text += QStringLiteral(", a pull request into ") + pullRequest->base;
        if (!pullRequest->title.isEmpty())
            text += QStringLiteral(", titled \u201C") + pullRequest->title + QStringLiteral("\u201D");
    }
    // Nine characters are for reading; push uses the whole hash in the target.
    text += QStringLiteral(" (") + commit.value_or(QString()).left(9) + QStringLiteral(")");
    return text;
}

QStringList PushPlan::lines() const
{
    QStringList lines;
    for (const Target &target : targets)
        lines.append(target.line());
    return lines;
}

// Besides keeping options out, the allowed set protects what is built from the name. Without ":"
// it cannot split the refspec, and without "@", "{" and "}" it cannot be a form such as "@{-1}",
// which check-ref-format --branch expands to another branch. Letters are Unicode letters, so
// accented ones pass. "release/1.2" is accepted; "-f", "a..b" and "x.lock" are not.
bool PushPlan::isValidBranch(const QString &name)
{
    if (name.isEmpty())
        return false;
    const bool allowed = std::ranges::all_of(name, [](QChar c) {
        return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'/' || c == u'-';
    });
    if (!allowed)
        return false;
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/'))
        || name.endsWith(QLatin1StringView(".lock")))
        return false;
    return !name.contains(QLatin1StringView(".."));
}

// The parameters are values because the coroutine suspends at each git call and must own what it
// still needs afterwards. Every item adds exactly one target, in the order of the items, and a
// path named twice gives two targets.
QCoro::Task<PushPlan> PushPlan::make(QList<PushItem> items, QStringList worktrees, TicketPushTarget target,
                                     std::function<std::optional<QString>(const QString &)> storedBase,
                                     CancellationToken cancellation)
{
    PushPlan plan;
    plan.target = target;
    for (const PushItem &item : items) {
        Target problem;
        problem.worktree = item.path;
        problem.branch = item.branch;
        // Appends a copy of the prepared target with the reason filled in. It does not leave the
        // loop body, so each call needs a continue after it, or the item could add a second
        // target.
        const auto fail = [&plan, &problem](QString text) {
            problem.problem = std::move(text);
            plan.targets.append(problem);
        };

        // Comes before any git call, so the agent's text becomes a working folder only when it
        // equals a known worktree path. The comparison is exact: a trailing slash is enough to
        // fail.
        if (!worktrees.contains(item.path)) {
            fail(QStringLiteral("It is not a worktree of the ticket."));
            continue;
        }
        if (!item.commit || item.commit->isEmpty()) {
            fail(item.note.value_or(QStringLiteral("The agent made no commit.")));
            continue;
        }
        const Git git = pushGitIn(item.path, cancellation);

        std::optional<QString> branch = item.branch;
        std::optional<PullRequestDraft> draft;
        // A pull request goes out from the branch that is checked out, so the agent's branch is
        // ignored here. With a detached HEAD symbolic-ref fails, head stays empty, and the item is
        // refused at the branch check further down.
        if (target == TicketPushTarget::pullRequest) {
            auto readingHead = git.run({QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")});
            const std::expected<QString, GitError> headOutput = co_await std::move(readingHead);
            const std::optional<QString> head = headOutput ? std::optional(pushTrimmed(*headOutput)) : std::nullopt;

            // An empty std::function throws when called, and storedBase is empty by default, so it
            // is tested first.
            auto finding = TicketWorktrees::baseBranch(item.path, storedBase ? storedBase(item.path) : std::nullopt,
                                                       cancellation);
            const TicketWorktrees::BaseBranch base = co_await std::move(finding);
            // Without a known base the pull request would point into "HEAD".
            PullRequestDraft candidate{base.name, QString(), QString()};
            if (base.commit == QLatin1StringView("HEAD") || TicketPullRequests::draftProblem(candidate)) {
                fail(QStringLiteral("Mirelo does not know the base branch of this worktree, so it opens no pull request."));
                continue;
            }
            const QString missingBase = QStringLiteral("Mirelo does not find the base branch ") + base.name
                + QStringLiteral(" on origin.");
            // Head and base under one name would ask for a pull request from a branch into itself.
            if (head && *head == base.name) {
                fail(missingBase);
                continue;
            }
            // Looks at the remote-tracking ref that the repository already holds, without
            // contacting origin. The full ref path keeps a local branch or a tag of the same name
            // from passing for it. Only success counts; the printed hash is not used.
            auto verifying = git.run({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                      pushEndOfOptions, QStringLiteral("refs/remotes/origin/") + base.name});
            if (!co_await std::move(verifying)) {
                fail(missingBase);
                continue;
            }
            auto logging = git.run({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")});
            const std::expected<QString, GitError> subject = co_await std::move(logging);
            // The agent's title wins, then the subject of the last commit. If git log fails too,
            // the title stays empty and Target::line leaves it out.
            candidate.title = item.title.value_or(subject ? pushTrimmed(*subject) : QString());
            candidate.body = item.body.value_or(QString());
            draft = candidate;
            branch = head;
        }

        // The agent's note goes first because the prompt tells it to name no branch, and say what
        // it needs, when it finds no instruction.
        const QString noBranch = item.note.value_or(QStringLiteral("The agent named no valid branch."));
        if (!branch || !isValidBranch(*branch)) {
            fail(noBranch);
            continue;
        }
        // The name passed our rule, so it cannot be taken for an option.
        auto checking = git.run({QStringLiteral("check-ref-format"), QStringLiteral("--branch"), *branch});
        // Git refuses names that our rule lets through, such as "a/.b", where a part begins with a
        // dot.
        if (!co_await std::move(checking)) {
            fail(noBranch);
            continue;
        }

        auto resolving = git.run({QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        const std::expected<QString, GitError> headCommit = co_await std::move(resolving);
        const QString hash = headCommit ? pushTrimmed(*headCommit) : QString();
        // The reported commit serves only as a prefix to compare: "3f2a91c" fits any HEAD that
        // begins with those characters. What goes into the plan is the hash that git printed,
        // never the agent's text. A commit made after the agent's report normally changes HEAD and
        // ends up here.
        if (!isFullHash(hash) || !hash.startsWith(*item.commit)) {
            fail(QStringLiteral("The worktree's HEAD is not the commit that the agent reported."));
            continue;
        }

        auto readingOrigin = readPushOrigin(item.path, cancellation);
        const std::optional<QString> origin = co_await std::move(readingOrigin);
        if (!origin) {
            fail(QStringLiteral("The worktree has no origin to push to."));
            continue;
        }

        // A new target, not the one prepared for failures, so problem stays unset; push skips a
        // target by that field.
        Target pushable;
        pushable.worktree = item.path;
        pushable.branch = branch;
        pushable.commit = hash;
        pushable.pullRequest = draft;
        pushable.origin = origin;
        plan.targets.append(pushable);
    }
    co_return plan;
}

QCoro::Task<> PushPlan::push(PushPlan plan, QPointer<TicketSession> session, TicketPullRequests *pullRequests,
                             std::optional<QString> gh, CancellationToken cancellation)
{
    // Wrapped before the first suspension. The object may be deleted while a push runs, and a raw
    // pointer would then dangle without notice, whereas QPointer turns null.
    const QPointer<TicketPullRequests> requests(pullRequests);
    for (const Target &target : plan.targets) {
        if (!session)
            co_return;
        // Targets with a problem are passed over without a note in the conversation.
        if (target.problem || !target.branch || !target.commit)
            continue;
        const QString folder = pushFolderName(target.worktree);
        const QString branch = *target.branch;
        const QString failed = QStringLiteral("Push of ") + folder + QStringLiteral(" to ") + branch;
        // Goes on to the next target instead of returning, so that each remaining pushable target
        // gets its own note that it was cancelled.
        if (cancellation.isCancelled()) {
            notePush(*session, failed + QStringLiteral(" was cancelled."));
            continue;
        }
        // A plan is checked before it is shown; these hold again here because the refspec is built from them.
        if (!isFullHash(*target.commit) || !isValidBranch(branch)) {
            notePush(*session, failed + QStringLiteral(" failed: the plan names no whole commit or no valid branch."));
            continue;
        }

        // origin may have been pointed elsewhere while the plan waited for confirmation.
        auto readingOrigin = readPushOrigin(target.worktree, cancellation);
        const std::optional<QString> origin = co_await std::move(readingOrigin);
        // The session can be destroyed during any wait, so this test follows every co_await and
        // precedes the next use. Returning also leaves the remaining targets unpushed, as nobody
        // could be told of their outcome.
        if (!session)
            co_return;
        // Compares optionals, so an origin that can no longer be read differs from the recorded
        // one as well and stops the push, shown as "nothing".
        if (origin != target.origin) {
            notePush(*session, failed + QStringLiteral(" stopped: origin now points to ")
                                   + (origin ? shownOrigin(*origin) : QStringLiteral("nothing"))
                                   + QStringLiteral(" instead of ") + shownOrigin(target.origin.value_or(QString()))
                                   + QStringLiteral(", so Mirelo pushes nothing there."));
            continue;
        }

        // The remote branch is created or moved to exactly the verified commit, whatever the local
        // branch is called; never forced. git's long time limit applies to push.
        const Git git = pushGitIn(target.worktree, cancellation);
        // The right side needs the full "refs/heads/" path: the source is a bare hash, so git
        // could not tell whether a new name is to be a branch or a tag. There is no leading "+",
        // so a remote branch that holds other commits makes git refuse, and that refusal is noted
        // as a failure.
        auto pushing = git.run({QStringLiteral("push"), pushEndOfOptions, QStringLiteral("origin"),
                                *target.commit + QStringLiteral(":refs/heads/") + branch});
        const std::expected<QString, GitError> pushed = co_await std::move(pushing);
        if (!session)
            co_return;
        // A failure ends this target only. Later targets are still tried, and pushes already done
        // stay as they are.
        if (!pushed) {
            if (pushed.error().kind() == GitError::Kind::cancelled)
                notePush(*session, failed + QStringLiteral(" was cancelled."));
            else
                notePush(*session, failed + QStringLiteral(" failed: ") + pushed.error().message());
            continue;
        }
        notePush(*session, QStringLiteral("Pushed ") + folder + QStringLiteral(" to ") + branch);
        // Reached only after a successful push, since the pull request needs its branch on origin.
        // If the object behind requests is gone, the push stands and no pull request is opened.
        if (target.pullRequest && requests) {
            auto opening = requests->open(*target.pullRequest, branch, target.worktree, gh);
            const QString outcome = co_await std::move(opening);
            if (!session)
                co_return;
            notePush(*session, outcome);
        }
    }
}

namespace TicketSteps {

// Both forms share the worktree list, the commit rules and the closing sentence, and differ in the
// keys they ask for. The pull request form asks for title and body but no branch, since make takes
// the checked-out one; the environment form asks for branch.
QString commitPrompt(const QString &key, const QList<TicketWorktreeFacts> &facts, TicketPushTarget target)
{
    const QString list = worktreeList(facts) + QStringLiteral("\n\n");
    const QString instructions =
        QStringLiteral("In each worktree, read the changes against its base, with the changes that are not committed "
                       "(`git diff <base>` and `git status`). Skip a worktree that holds no change. Stage the changed files of ")
        + key
        + QStringLiteral(", but not a file that holds a secret, such as an `.env` file or a key. Commit once in each "
                         "worktree, with a message that names ")
        + key
        + QStringLiteral(" and says what changed. Never use `--no-verify`. If a hook fails, stop that worktree and "
                         "report the hook's error. Do not run `git push`, `git fetch` or `git pull`: you have no network.");
    // Both demands match the reading side: answerLine takes a single line, so an array spread over
    // several would not decode, and make compares paths as exact text.
    const QString closing = QStringLiteral("End your answer with one line that holds only this JSON array, one object "
                                           "for each worktree, with each path exactly as listed above: ");

    if (target == TicketPushTarget::pullRequest) {
        return QStringLiteral("Commit the changes of ") + key
            + QStringLiteral(" in its worktrees. After the developer confirms, Mirelo pushes the branch of each worktree "
                             "and opens a pull request into the worktree's base branch:\n")
            + list + instructions
            + QStringLiteral("\n\nFor each worktree with a commit, write its pull request: a title that names ") + key
            + QStringLiteral(" and says what changed, and a description in Markdown that says what changed, why, and how "
                             "to test it.")
            + QStringLiteral("\n\n") + closing
            + QStringLiteral("[{\"path\": \"<worktree path>\", \"commit\": \"<commit or null>\", \"title\": \"<title or "
                             "null>\", \"body\": \"<description or null>\", \"note\": \"<what happened>\"}]");
    }
    // The pull request case has returned above, so whatever is not stage is production here.
    const QString environment = target == TicketPushTarget::stage ? QStringLiteral("Stage") : QStringLiteral("Production");
    // An answer without a branch is an expected outcome: make turns it into a target with a
    // problem and shows the agent's note as the reason.
    return QStringLiteral("Commit the changes of ") + key
        + QStringLiteral(" in its worktrees. The developer pushes them to the ") + environment
        + QStringLiteral(" environment after you name the branch of each repository:\n") + list + instructions
        + QStringLiteral("\n\nFor each repository, name the branch for the ") + environment
        + QStringLiteral(" environment. Use the branch that the repository's own instructions name for ") + environment
        + QStringLiteral(", such as CLAUDE.md, AGENTS.md, README or the docs. If no instruction names one, give no branch "
                         "and say what you need.")
        + QStringLiteral("\n\n") + closing
        + QStringLiteral("[{\"path\": \"<worktree path>\", \"commit\": \"<commit or null>\", \"branch\": \"<branch or "
                         "null>\", \"note\": \"<what happened>\"}]");
}

} // namespace TicketSteps
