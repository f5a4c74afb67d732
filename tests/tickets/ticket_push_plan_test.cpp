// Commit & Push: the agent's answer line, the plan that real git checks, the lines the developer
// confirms, and the push into a bare origin.
#include "tickets/TicketPushPlan.h"

#include "tickets/TicketSession.h"

#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Returns the expected prompt exactly as it is stored, so a single changed character or line feed
// in the prompt builder shows up in the caller's comparison. TICKET_PROMPTS_DIR must expand to a
// string literal, because QStringLiteral takes nothing else.
QString pushGolden(const QString &name)
{
    QFile file(QDir(QStringLiteral(TICKET_PROMPTS_DIR)).filePath(name + QStringLiteral(".txt")));
    if (!file.open(QIODevice::ReadOnly)) {
        // ADD_FAILURE marks the test as failed and lets the function return a value. An ASSERT
        // here would not compile, since it contains a bare return.
        ADD_FAILURE() << "No golden prompt " << file.fileName().toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// A clone whose origin is a bare repository holding main, checked out on feature/ABC-7 with one
// commit that origin does not have.
struct ClonedWorktree {
    // Each test builds its own pair of repositories, so what one test pushes or re-points is not
    // visible to another.
    ScratchDir originDir;
    GitRepoBuilder repo;
    QString head;

    ClonedWorktree()
    {
        // Naming the initial branch keeps the bare repository's HEAD on main, whatever default
        // branch the machine's git configuration sets.
        GitRepoBuilder::runGit(originDir.path(), {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare"),
                                                  QStringLiteral("--initial-branch=main")});
        repo.write(QStringLiteral("a.txt"), "one\n");
        repo.commit(QStringLiteral("Start"));
        repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), originDir.path()});
        // main goes to origin before the second commit exists. That is what makes the feature
        // branch exactly one commit ahead.
        repo.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("main")});
        repo.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")});
        // The switch must come before b.txt is committed. Otherwise the commit would land on main,
        // and the worktree would have no branch of its own for a pull request.
        repo.branch(QStringLiteral("feature/ABC-7")).checkout(QStringLiteral("feature/ABC-7"));
        repo.write(QStringLiteral("b.txt"), "two\n");
        // Keeps the whole hash. Tests shorten it themselves, to 7 characters for an agent's
        // abbreviated answer and to 9 for the confirmation line.
        head = repo.commit(QStringLiteral("ABC-7 Add b"));
    }

    // Gives the hash that a branch has on origin, or an empty string when the branch does not
    // exist: for-each-ref prints nothing for a missing ref and still succeeds. That lets tests use
    // isEmpty() to show that nothing was pushed.
    QString originBranch(const QString &branch) const
    {
        return GitRepoBuilder::runGit(originDir.path(), {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(objectname)"),
                                                         QStringLiteral("refs/heads/") + branch})
            .trimmed();
    }
};

// Leaves title and body unset; a test that needs them assigns them afterwards. For the optional
// values, std::nullopt means that the agent gave no value, while QString() means that it wrote an
// empty one.
PushItem pushItem(QString path, std::optional<QString> commit, std::optional<QString> branch = std::nullopt,
              std::optional<QString> note = std::nullopt)
{
    PushItem made;
    made.path = std::move(path);
    made.commit = std::move(commit);
    made.branch = std::move(branch);
    made.note = std::move(note);
    return made;
}

// Runs the asynchronous check to its end. The worktrees are the paths that the ticket owns, and an
// item whose path is not among them gets a problem instead of a commit.
PushPlan makePlan(QList<PushItem> items, QStringList worktrees, TicketPushTarget target)
{
    return runTask(PushPlan::make(std::move(items), std::move(worktrees), target));
}

// Collects the notes that a push leaves in the tab. It also checks that every message is a step
// note and not an aside, so a push that wrote as the agent or as the user would fail the test that
// calls this.
QStringList noteTexts(const TicketSession &session)
{
    QStringList texts;
    for (const AgentConversation::Message &message : session.conversation().messages()) {
        EXPECT_EQ(message.role, AgentConversation::Message::Role::step);
        EXPECT_FALSE(message.aside);
        EXPECT_TRUE(message.id.startsWith(QStringLiteral("step-"))) << message.id.toStdString();
        texts.append(message.text);
    }
    return texts;
}

} // namespace

TEST(TicketPushPlan, CommitPromptIsWordForWord)
{
    // Only repository, path and base are set; the other facts keep their defaults.
    TicketWorktreeFacts api;
    api.repository = QStringLiteral("api");
    api.path = QStringLiteral("/work/worktrees/api-ABC-7");
    api.base = QStringLiteral("main");
    EXPECT_EQ(TicketSteps::commitPrompt(QStringLiteral("ABC-7"), {api}, TicketPushTarget::stage), pushGolden("commit-stage"));
    EXPECT_EQ(TicketSteps::commitPrompt(QStringLiteral("ABC-7"), {api}, TicketPushTarget::pullRequest),
              pushGolden("commit-pull-request"));
    // Without facts the two line feeds still stand where the list would be.
    EXPECT_EQ(TicketSteps::commitPrompt(QStringLiteral("ABC-7"), {}, TicketPushTarget::production),
              pushGolden("commit-production-without-worktrees"));
}

// A missing key and a null both leave the value unset, but a value of the wrong type rejects the
// whole item, not just that key. So a commit written as the number 1234567 gives no item at all,
// rather than an item without a commit.
TEST(TicketPushPlan, ItemsDecodeOnlyWhenEveryValueHasItsType)
{
    struct Case {
        const char *name;
        const char *json;
        // std::nullopt means that the JSON must not decode to an item.
        std::optional<PushItem> want;
    };
    PushItem full = pushItem(QStringLiteral("/w/api"), QStringLiteral("abc1234"), QStringLiteral("stage"), QStringLiteral("done"));
    full.title = QStringLiteral("ABC-7 Add b");
    full.body = QStringLiteral("Adds *b*.");
    const Case cases[] = {
        {"every key", R"({"path":"/w/api","commit":"abc1234","branch":"stage","note":"done","title":"ABC-7 Add b","body":"Adds *b*."})",
         full},
        {"only the path", R"({"path":"/w/api"})", pushItem(QStringLiteral("/w/api"), std::nullopt)},
        {"nulls give no value", R"({"path":"/w/api","commit":null,"branch":null,"note":null,"title":null,"body":null})",
         pushItem(QStringLiteral("/w/api"), std::nullopt)},
        {"an empty commit is kept as written", R"({"path":"/w/api","commit":""})", pushItem(QStringLiteral("/w/api"), QString())},
        {"unknown keys are ignored", R"({"path":"/w/api","extra":[1,2],"commit":"abc"})",
         pushItem(QStringLiteral("/w/api"), QStringLiteral("abc"))},
        {"no path", R"({"commit":"abc"})", std::nullopt},
        {"a null path", R"({"path":null})", std::nullopt},
        {"a number as path", R"({"path":7})", std::nullopt},
        {"a number as commit", R"({"path":"/w/api","commit":1234567})", std::nullopt},
        {"a bool as branch", R"({"path":"/w/api","branch":true})", std::nullopt},
        {"an object as note", R"({"path":"/w/api","note":{}})", std::nullopt},
        {"not an object", R"("path")", std::nullopt},
    };
    for (const Case &c : cases) {
        // A QJsonDocument holds an array or an object at its top, so the brackets let the bare
        // string of the last case be parsed as well. The value under test is then element 0.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + c.json + "]");
        // Guards the table itself. JSON with a typing error would give an undefined value, and a
        // case that expects no item would then pass for the wrong reason.
        ASSERT_TRUE(document.isArray()) << c.name;
        EXPECT_EQ(PushItem::fromJson(document.array().at(0)), c.want) << c.name;
        if (c.want) {
            // Encoding writes only the keys that hold a value, and reads back to the same item.
            const QJsonObject encoded = c.want->toJson();
            EXPECT_EQ(PushItem::fromJson(encoded), c.want) << c.name;
            // Presence counts here, not content: the case with the empty commit must still write
            // its key, or it would read back as an item without a commit.
            EXPECT_EQ(encoded.contains(QStringLiteral("commit")), c.want->commit.has_value()) << c.name;
            EXPECT_EQ(encoded.contains(QStringLiteral("title")), c.want->title.has_value()) << c.name;
        }
    }
}

// Only one line is tried, the last one that starts with an opening bracket after blanks and tabs.
// When it does not decode, the search does not go back to an earlier line. In the footnote case
// "[1] See the README." is chosen and fails, although a good answer stands above it. In the array
// over several lines, the chosen line is a lone bracket, which is no JSON.
TEST(TicketPushPlan, AnswerIsTheLastLineThatBeginsWithABracket)
{
    const QList<PushItem> one{pushItem(QStringLiteral("/w/api"), QStringLiteral("abc"), QStringLiteral("stage"))};
    struct Case {
        const char *name;
        QString reply;
        // An empty list and std::nullopt differ: the first is an agent that answered with nothing
        // to push, the second is a reply without a usable answer.
        std::optional<QList<PushItem>> want;
    };
    const QString line = QStringLiteral(R"([{"path": "/w/api", "commit": "abc", "branch": "stage"}])");
    const Case cases[] = {
        {"prose after the line", QStringLiteral("Committed.\n") + line + QStringLiteral("\nThat is all.\n"), one},
        {"blanks and tabs before it", QStringLiteral("Done.\n \t") + line, one},
        {"inside a code fence", QStringLiteral("```json\n") + line + QStringLiteral("\n```"), one},
        {"an empty array", QStringLiteral("Nothing to do.\n[]"), QList<PushItem>{}},
        {"a later footnote wins and fails", line + QStringLiteral("\n[1] See the README."), std::nullopt},
        {"an array over several lines", QStringLiteral("[\n") + QStringLiteral(R"({"path": "/w/api"})") + QStringLiteral("\n]"),
         std::nullopt},
        {"an item without path spoils the answer", QStringLiteral(R"([{"path": "/w/api"}, {"commit": "abc"}])"), std::nullopt},
        {"no line at all", QStringLiteral("I committed the changes."), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PushItem::parse(c.reply), c.want) << c.name;
}

// The person reads each commit of the answer in words; the words stand where the line stood.
TEST(TicketPushPlan, AReplyReadsAsItsCommitsInPlaceOfTheAnswerLine)
{
    // The raw strings join into one line, as the parser needs. The \n inside them are JSON escapes
    // and not line feeds, so the body does not break the line either. The third path ends in a
    // slash to show that its folder name is still found.
    const QString line = QStringLiteral(
        R"([{"path": "/w/web-app-MIR-12", "commit": "3c68a1b2c3d4e5f60718293a4b5c6d7e8f901234", "title": "MIR-12: Round )"
        R"(the totals once", "body": "## What changed\n\nThe totals.", "note": "Committed the changes."}, )"
        R"({"path": "/w/billing-MIR-12", "commit": null, "note": "No change to commit."}, )"
        R"({"path": "/w/ledger-MIR-12/", "commit": "9f8e7d6", "branch": "stage"}])");
    // Each item becomes a bold title if it has one, then the folder with the first seven
    // characters of the commit, an arrow and the branch if one is named, and the note on a line of
    // its own. A blank line separates the items. The body does not appear.
    const QString words = QStringLiteral("**MIR-12: Round the totals once**\n"
                                         "web-app-MIR-12 \u00B7 commit `3c68a1b`\nCommitted the changes.\n\n"
                                         "billing-MIR-12 \u00B7 no commit\nNo change to commit.\n\n"
                                         "ledger-MIR-12 \u00B7 commit `9f8e7d6` \u2192 stage");
    struct Case {
        const char *name;
        QString reply;
        // std::nullopt means that there is no readable version, because the reply has no answer
        // line or one that does not decode.
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"the line ends the reply", QStringLiteral("I committed the changes of MIR-12.\n") + line,
         QStringLiteral("I committed the changes of MIR-12.\n") + words},
        {"prose after the line stays", QStringLiteral("Done.\n") + line + QStringLiteral("\nThat is all."),
         QStringLiteral("Done.\n") + words + QStringLiteral("\nThat is all.")},
        {"an empty answer", QStringLiteral("Nothing to do.\n[]"), QStringLiteral("Nothing to do.\nNo worktree named.")},
        {"a line that does not decode", line + QStringLiteral("\n[1] See the README."), std::nullopt},
        {"no answer", QStringLiteral("I committed the changes."), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PushItem::readableReply(c.reply), c.want) << c.name;
}

TEST(TicketPushPlan, BranchRuleAcceptsOrdinaryNamesOnly)
{
    // Slashes and dots inside a name and letters outside ASCII are allowed.
    for (const char *good : {"feature/MIR-12", "release-1.2", "stage", "f\u00FCr/caf\u00E9"})
        EXPECT_TRUE(PushPlan::isValidBranch(QString::fromUtf8(good))) << good;
    // Several of these would mean something else to git: a leading dash reads as an option, ".."
    // as a range, "~1" as an ancestor, and a colon separates source from destination in a refspec.
    for (const char *bad : {"", "-f", "/stage", "stage/", "stage.lock", "a..b", "has blank", "a~1", "a:b"})
        EXPECT_FALSE(PushPlan::isValidBranch(QString::fromUtf8(bad))) << bad;
}

TEST(TicketPushPlan, EnvironmentPlanChecksEveryItemWithGit)
{
    ClonedWorktree clone;
    const QString path = clone.repo.path();
    // Apart from the first, each item breaks one condition. The second differs from the ticket's
    // worktree only by a trailing slash and is still turned down, as paths are compared as
    // written. The expected problems further down follow the same order, so a new item needs its
    // problem at the same index.
    const QList<PushItem> items{
        // An abbreviated hash passes and the target holds the whole one.
        pushItem(path, clone.head.left(7), QStringLiteral("stage")),
        pushItem(path + QLatin1Char('/'), clone.head, QStringLiteral("stage")),
        pushItem(path, std::nullopt, QStringLiteral("stage"), QStringLiteral("No change here.")),
        pushItem(path, QString(), QStringLiteral("stage")),
        pushItem(path, clone.head, std::nullopt, QStringLiteral("The README names no stage branch.")),
        pushItem(path, clone.head, QStringLiteral("bad name")),
        // Passes our rule but not git's.
        pushItem(path, clone.head, QStringLiteral("stage.")),
        // git writes lower case, and the comparison is exact.
        pushItem(path, clone.head.toUpper(), QStringLiteral("stage")),
        pushItem(path, QStringLiteral("0000000"), QStringLiteral("stage")),
    };

    const PushPlan plan = makePlan(items, {path}, TicketPushTarget::stage);

    // Each item keeps its target, even when it can't be pushed, so index i means the same in both
    // lists. This is an ASSERT because the lines below read targets by index.
    ASSERT_EQ(plan.targets.size(), items.size());
    EXPECT_EQ(plan.target, TicketPushTarget::stage);
    // The plan comes back without a tab.
    EXPECT_FALSE(plan.tab);
    const PushPlan::Target &pushable = plan.targets.at(0);
    // The agent reported 7 characters, and the target holds the full hash of HEAD.
    EXPECT_EQ(pushable.commit, clone.head);
    EXPECT_EQ(pushable.branch, QStringLiteral("stage"));
    // The target keeps the address that origin had during the check. The push compares it with the
    // current one before it sends anything.
    EXPECT_EQ(pushable.origin, clone.originDir.path());
    EXPECT_FALSE(pushable.problem);
    EXPECT_FALSE(pushable.pullRequest);
    const QString folder = QFileInfo(path).fileName();
    EXPECT_EQ(pushable.line(), folder + QStringLiteral(" \u2192 stage on ") + clone.originDir.path() + QStringLiteral(" (")
                                   + clone.head.left(9) + QStringLiteral(")"));

    // One text covers both mismatches: the hash in upper case and a hash that is no prefix of
    // HEAD.
    const QString notHead = QStringLiteral("The worktree's HEAD is not the commit that the agent reported.");
    // An agent's note takes precedence over the general text when a commit or a branch is missing.
    // The third item shows its own note, while the fourth, with an empty commit and no note, gets
    // "The agent made no commit."
    const QList<std::optional<QString>> problems{
        std::nullopt,
        QStringLiteral("It is not a worktree of the ticket."),
        QStringLiteral("No change here."),
        QStringLiteral("The agent made no commit."),
        QStringLiteral("The README names no stage branch."),
        QStringLiteral("The agent named no valid branch."),
        QStringLiteral("The agent named no valid branch."),
        notHead,
        notHead,
    };
    for (qsizetype i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(plan.targets.at(i).problem, problems.at(i)) << i;
        if (plan.targets.at(i).problem) {
            // A target with a problem drops the commit even if the agent reported the right one,
            // as for the item with the branch "bad name". The push is thus left without a commit
            // to send for it.
            EXPECT_FALSE(plan.targets.at(i).commit) << i;
            // The branch stays as the agent wrote it, valid or not.
            EXPECT_EQ(plan.targets.at(i).branch, items.at(i).branch) << i;
            // The folder is the same for the item whose path ends in a slash, so line() has to
            // find the name in front of that slash.
            EXPECT_EQ(plan.targets.at(i).line(), folder + QStringLiteral(": nothing to push. ") + *problems.at(i)) << i;
        }
    }
    EXPECT_TRUE(makePlan({}, {path}, TicketPushTarget::stage).targets.isEmpty());
}

TEST(TicketPushPlan, PullRequestPlanNeedsABaseOnOriginAndABranchOfItsOwn)
{
    ClonedWorktree clone;
    const QString path = clone.repo.path();
    // No branch is given here. For a pull request it comes from the worktree's checkout,
    // feature/ABC-7.
    PushItem titled = pushItem(path, clone.head);
    titled.title = QStringLiteral("ABC-7: Add b, as the agent wrote it");

    // Two items may name the same worktree, and each gets a target. They differ only in the title,
    // which shows both sources of a pull request's title in one plan.
    const PushPlan plan = makePlan({titled, pushItem(path, clone.head)}, {path}, TicketPushTarget::pullRequest);
    ASSERT_EQ(plan.targets.size(), 2);
    const PushPlan::Target &target = plan.targets.at(0);
    EXPECT_FALSE(target.problem);
    EXPECT_EQ(target.branch, QStringLiteral("feature/ABC-7"));
    EXPECT_EQ(target.pullRequest, (PullRequestDraft{QStringLiteral("main"), *titled.title, QString()}));
    // The confirmation shows the title as written and where origin points.
    EXPECT_EQ(target.line(), QFileInfo(path).fileName() + QStringLiteral(" \u2192 feature/ABC-7 on ") + clone.originDir.path()
                                 + QStringLiteral(", a pull request into main, titled \u201CABC-7: Add b, as the agent wrote "
                                                  "it\u201D (")
                                 + clone.head.left(9) + QStringLiteral(")"));
    // Without a title the last commit's subject stands in.
    EXPECT_EQ(plan.targets.at(1).pullRequest->title, QStringLiteral("ABC-7 Add b"));

    // Detached HEAD: the base is there, but no branch to push.
    clone.repo.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--detach")});
    // The commit is still the one that HEAD points to, so the item passes the commit check and it
    // is the branch that fails.
    EXPECT_EQ(makePlan({pushItem(path, clone.head)}, {path}, TicketPushTarget::pullRequest).targets.at(0).problem,
              QStringLiteral("The agent named no valid branch."));

    // On the base branch itself, though origin has it.
    clone.repo.checkout(QStringLiteral("main"));
    // The item must report the commit that is checked out now. With clone.head it would fail
    // earlier, as a commit that is not the worktree's HEAD.
    const QString mainHead = clone.repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    EXPECT_EQ(makePlan({pushItem(path, mainHead)}, {path}, TicketPushTarget::pullRequest).targets.at(0).problem,
              QStringLiteral("Mirelo does not find the base branch main on origin."));
}

TEST(TicketPushPlan, PullRequestWithoutAKnownBaseIsAProblemNotAPullRequestIntoHead)
{
    // No origin/HEAD, main or master: the base would be "HEAD".
    ScratchDir originDir;
    // Nothing is ever pushed here, so origin has no branch that could serve as a base.
    GitRepoBuilder::runGit(originDir.path(), {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare")});
    GitRepoBuilder repo;
    // The branch is renamed before the first commit, so no other local branch comes into being.
    repo.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("trunk")});
    repo.write(QStringLiteral("a.txt"), "one\n");
    const QString head = repo.commit(QStringLiteral("Start"));
    repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), originDir.path()});

    // Path, commit and branch are all in order, which leaves the unknown base as the only reason
    // for the problem.
    const PushPlan plan = makePlan({pushItem(repo.path(), head)}, {repo.path()}, TicketPushTarget::pullRequest);
    EXPECT_EQ(plan.targets.at(0).problem,
              QStringLiteral("Mirelo does not know the base branch of this worktree, so it opens no pull request."));
    EXPECT_FALSE(plan.targets.at(0).pullRequest);
}

TEST(TicketPushPlan, PushWritesTheVerifiedCommitToTheNamedBranchAndNotesEachOutcome)
{
    ClonedWorktree clone;
    const QString path = clone.repo.path();
    const QString folder = QFileInfo(path).fileName();
    // Three outcomes in one plan: stage can be pushed, the item without a commit already has a
    // problem, and main passes the check but is refused by origin later.
    PushPlan plan = makePlan({pushItem(path, clone.head, QStringLiteral("stage")), pushItem(path, std::nullopt, QStringLiteral("x")),
                              pushItem(path, clone.head, QStringLiteral("main"))},
                             {path}, TicketPushTarget::stage);
    // Make main on origin refuse the push: it is no fast-forward, and nothing forces it.
    const QString other = GitRepoBuilder::runGit(path, {QStringLiteral("commit-tree"), QStringLiteral("-m"), QStringLiteral("other"),
                                                        QStringLiteral("HEAD^{tree}")})
                              .trimmed();
    // commit-tree without a parent makes a commit that shares no history with the worktree's HEAD.
    // With main on origin moved there, pushing HEAD to main would need force.
    clone.repo.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("--force"), QStringLiteral("origin"),
                    other + QStringLiteral(":refs/heads/main")});
    TicketSession session(TicketRef{QStringLiteral("jira"), QStringLiteral("ABC-7")}, AgentKind::claude, std::nullopt);

    // The push works from the plan as it was checked and reports to the session's conversation,
    // where noteTexts reads the outcome.
    runTask(PushPlan::push(plan, &session, nullptr, std::nullopt));

    // The remote branch is created at exactly the verified commit, though the local branch has another name.
    EXPECT_EQ(clone.originBranch(QStringLiteral("stage")), clone.head);
    // The refused push leaves main where the test put it.
    EXPECT_EQ(clone.originBranch(QStringLiteral("main")), other);
    const QStringList notes = noteTexts(session);
    // Three targets give two notes: the one with a problem is passed over without a word, since
    // the confirmation has already named it.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes.at(0), QStringLiteral("Pushed ") + folder + QStringLiteral(" to stage"));
    EXPECT_TRUE(notes.at(1).startsWith(QStringLiteral("Push of ") + folder + QStringLiteral(" to main failed: ")))
        << notes.at(1).toStdString();
    // Looks for one word of git's refusal only, so the rest of git's message may vary.
    EXPECT_TRUE(notes.at(1).contains(QStringLiteral("rejected"))) << notes.at(1).toStdString();
}

TEST(TicketPushPlan, PushStopsWhenOriginChangedSinceTheCheck)
{
    ClonedWorktree clone;
    const QString path = clone.repo.path();
    const PushPlan plan = makePlan({pushItem(path, clone.head, QStringLiteral("stage"))}, {path}, TicketPushTarget::stage);
    ScratchDir elsewhere;
    GitRepoBuilder::runGit(elsewhere.path(), {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare")});
    // The address changes after the plan was made. The plan still names the first repository,
    // while git would now push to the second.
    clone.repo.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), elsewhere.path()});
    TicketSession session(TicketRef{QStringLiteral("jira"), QStringLiteral("ABC-7")}, AgentKind::claude, std::nullopt);

    runTask(PushPlan::push(plan, &session, nullptr, std::nullopt));

    // Nothing may arrive at either place, neither at the address that was confirmed nor at the new
    // one.
    EXPECT_TRUE(clone.originBranch(QStringLiteral("stage")).isEmpty());
    EXPECT_TRUE(GitRepoBuilder::runGit(elsewhere.path(), {QStringLiteral("for-each-ref")}).trimmed().isEmpty());
    // The note names both addresses, so the developer can see what changed.
    EXPECT_EQ(noteTexts(session),
              QStringList{QStringLiteral("Push of ") + QFileInfo(path).fileName() + QStringLiteral(" to stage stopped: origin now points to ")
                          + elsewhere.path() + QStringLiteral(" instead of ") + clone.originDir.path()
                          + QStringLiteral(", so Mirelo pushes nothing there.")});
}

TEST(TicketPushPlan, CancelledPushSendsNothing)
{
    ClonedWorktree clone;
    const QString path = clone.repo.path();
    const PushPlan plan = makePlan({pushItem(path, clone.head, QStringLiteral("stage"))}, {path}, TicketPushTarget::stage);
    TicketSession session(TicketRef{QStringLiteral("jira"), QStringLiteral("ABC-7")}, AgentKind::claude, std::nullopt);
    CancellationToken cancellation;
    // Cancelled before the push begins, so the target must be stopped before git sends anything.
    cancellation.cancel();

    runTask(PushPlan::push(plan, &session, nullptr, std::nullopt, cancellation));

    EXPECT_TRUE(clone.originBranch(QStringLiteral("stage")).isEmpty());
    // A cancelled target still gets its note, so the conversation tells what did not happen.
    EXPECT_EQ(noteTexts(session), QStringList{QStringLiteral("Push of ") + QFileInfo(path).fileName()
                                              + QStringLiteral(" to stage was cancelled.")});
}
