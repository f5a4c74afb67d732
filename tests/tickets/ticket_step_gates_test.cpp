// Which steps may run on a ticket, why the others may not, and the lines of the steps bar.
#include "tickets/TicketStepGates.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// The zero defaults build a worktree that exists but holds no change, which is a different
// situation from having no worktree. A case passes counts only where it needs a change.
TicketWorktreeFacts gatedWorktree(const QString &name, qint64 commits = 0, qint64 files = 0, qint64 uncommitted = 0)
{
    TicketWorktreeFacts facts;
    facts.repository = name;
    facts.path = QStringLiteral("/work/worktrees/") + name + QStringLiteral("-ABC-7");
    facts.base = QStringLiteral("main");
    // One commit ahead is a change by itself: a worktree with 1 commit and 0 files is enough to
    // let commit and push through.
    facts.commitsAhead = commits;
    facts.filesChanged = files;
    // Uncommitted files count as a change too. With 0 commits, 0 files and 1 uncommitted file,
    // review is allowed.
    facts.uncommittedFiles = uncommitted;
    return facts;
}

// A local agent with tools, Slack connected, no worktree yet and local repositories.
TicketStepInputs local()
{
    TicketStepInputs inputs;
    inputs.key = QStringLiteral("ABC-7");
    // The list is set to empty on purpose. An empty list means that the worktrees were read and
    // none exists, while a reset optional means that they are still being read, and the two give
    // different reasons for prepare and runLocally.
    inputs.worktrees = QList<TicketWorktreeFacts>();
    inputs.hasRepositories = true;
    inputs.localAgent = true;
    inputs.hasTools = true;
    inputs.slackConnected = true;
    return inputs;
}

// Looks a step up by its value, not by its position, so these cases do not depend on the order of
// the gates. An empty optional means that the step may run; a text is the reason why it may not.
std::optional<QString> gate(const TicketStepInputs &inputs, TicketStep step)
{
    for (const TicketSteps::Gate &g : TicketSteps::gates(inputs)) {
        if (g.step == step)
            return g.blocked;
    }
    // Without this failure a missing gate would look like an allowed step, since both return
    // nullopt, and the cases that expect nullopt would pass.
    ADD_FAILURE() << "no gate for the step";
    return std::nullopt;
}

const QString remoteSentence = QStringLiteral("On a remote machine, the agent can only investigate and answer questions.");
const QString noChangeYet = QStringLiteral("No worktree holds a change yet.");
// This text is only an input here: the tests put it in implementBlocked and expect it back
// unchanged for implement and fix. The gates do not have to know why the caller refuses.
const QString gemini = QStringLiteral(
    "Gemini CLI can write in one worktree only: its sandbox takes no second folder. Implement works when the ticket has "
    "one worktree.");

} // namespace

// Each case spoils the inputs of local() in one way or more and checks a single step. Where
// several rules apply at once, the expected text shows which one wins: fix with both a refusal by
// the caller and no worktree gives the refusal, not the missing change.
TEST(TicketStepGates, BlockEachStepWithTheFirstRuleThatApplies)
{
    struct Case {
        const char *name;
        // Edits the inputs in place, after they were filled by local(), so a case states only what
        // differs from that starting point.
        std::function<void(TicketStepInputs &)> change;
        TicketStep step;
        std::optional<QString> blocked;
    };
    // Gives one worktree with 1 commit ahead and 2 changed files. It serves as a case of its own
    // and as the first half of the remote review case.
    const auto changed = [](TicketStepInputs &in) { in.worktrees = QList{gatedWorktree("api", 1, 2)}; };
    const Case cases[] = {
        {"prepare by a remote agent", [](auto &in) { in.localAgent = false; }, TicketStep::prepare, remoteSentence},
        {"prepare while reading", [](auto &in) { in.worktrees.reset(); }, TicketStep::prepare,
         QStringLiteral("Mirelo reads the worktrees.")},
        {"prepare with one worktree", [](auto &in) { in.worktrees = QList{gatedWorktree("api")}; }, TicketStep::prepare,
         QStringLiteral("The worktree exists.")},
        {"prepare with two worktrees, in digits", [](auto &in) { in.worktrees = QList{gatedWorktree("api"), gatedWorktree("web")}; },
         TicketStep::prepare, QStringLiteral("The 2 worktrees exist.")},
        {"prepare with an underscore in the key", [](auto &in) { in.key = QStringLiteral("A_B-7"); }, TicketStep::prepare,
         QStringLiteral("A_B-7 cannot name a branch.")},
        {"prepare with a key that starts with a digit", [](auto &in) { in.key = QStringLiteral("7-ABC"); },
         TicketStep::prepare, QStringLiteral("7-ABC cannot name a branch.")},
        {"prepare without local repositories", [](auto &in) { in.hasRepositories = false; }, TicketStep::prepare,
         QStringLiteral("Add your local repositories first.")},
        {"prepare allowed", [](auto &) {}, TicketStep::prepare, std::nullopt},
        {"investigate by a remote agent without tools",
         [](auto &in) {
             // Investigate stays open even with both the local agent and the tools taken away, as
             // the remote sentence promises.
             in.localAgent = false;
             in.hasTools = false;
         },
         TicketStep::investigate, std::nullopt},
        {"implement by a remote agent", [](auto &in) { in.localAgent = false; }, TicketStep::implement, remoteSentence},
        {"implement refused by the caller", [](auto &in) { in.implementBlocked = gemini; }, TicketStep::implement, gemini},
        {"implement without any worktree", [](auto &) {}, TicketStep::implement, std::nullopt},
        {"review while reading says no change yet", [](auto &in) { in.worktrees.reset(); }, TicketStep::review, noChangeYet},
        {"review without a worktree", [](auto &) {}, TicketStep::review, noChangeYet},
        {"overengineer with unchanged worktrees", [](auto &in) { in.worktrees = QList{gatedWorktree("api")}; },
         TicketStep::overengineer, QStringLiteral("The worktrees hold no change.")},
        {"review with an untracked file", [](auto &in) { in.worktrees = QList{gatedWorktree("api", 0, 0, 1)}; },
         TicketStep::review, std::nullopt},
        {"review by a remote agent with changes",
         [&](auto &in) {
             // The change is put in first so that the rule about changes is satisfied. The remote
             // sentence can then come only from the agent being remote.
             changed(in);
             in.localAgent = false;
         },
         TicketStep::review, remoteSentence},
        {"fix refused by the caller before the change rule", [](auto &in) { in.implementBlocked = gemini; },
         TicketStep::fix, gemini},
        {"fix without a change", [](auto &) {}, TicketStep::fix, noChangeYet},
        {"fix with a change", changed, TicketStep::fix, std::nullopt},
        {"notify without tools", [](auto &in) { in.hasTools = false; }, TicketStep::notify,
         QStringLiteral("The agent of the session has no Mirelo tools.")},
        {"notify by a remote agent without tools",
         [](auto &in) {
             // Two rules apply here, remote and no tools. The remote sentence must win, because
             // the text about missing tools would hide the wider reason.
             in.localAgent = false;
             in.hasTools = false;
         },
         TicketStep::notify, remoteSentence},
        {"notify without Slack", [](auto &in) { in.slackConnected = false; }, TicketStep::notify,
         QStringLiteral("Slack is not connected.")},
        {"comment by a remote agent with tools", [](auto &in) { in.localAgent = false; }, TicketStep::comment, std::nullopt},
        {"comment by a remote agent without tools",
         [](auto &in) {
             // Tools decide this one: the case before it has a remote agent with tools and may
             // comment, and taking the tools away as well brings the remote sentence.
             in.localAgent = false;
             in.hasTools = false;
         },
         TicketStep::comment, remoteSentence},
        {"run locally while reading", [](auto &in) { in.worktrees.reset(); }, TicketStep::runLocally,
         QStringLiteral("Mirelo reads the worktrees.")},
        {"run locally without a worktree", [](auto &) {}, TicketStep::runLocally, QStringLiteral("No worktree exists yet.")},
        {"run locally by a remote agent with tools and an unchanged worktree",
         [](auto &in) {
             // Run locally asks for a worktree that exists, not for one with a change, and it
             // accepts a remote agent that has tools. The same unchanged worktree blocks
             // overengineer.
             in.localAgent = false;
             in.worktrees = QList{gatedWorktree("api")};
         },
         TicketStep::runLocally, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs in each turn keep the change of one case from reaching the next.
        TicketStepInputs inputs = local();
        c.change(inputs);
        EXPECT_EQ(gate(inputs, c.step), c.blocked);
    }
}

TEST(TicketStepGates, GiveOneGatePerStepInCatalogueOrder)
{
    const QList<TicketSteps::Gate> gates = TicketSteps::gates(local());
    // This must be an ASSERT: the loop below indexes allTicketSteps by the size of gates, so a
    // longer list would read past its end.
    ASSERT_EQ(gates.size(), 9);
    for (qsizetype i = 0; i < gates.size(); ++i)
        EXPECT_EQ(gates[i].step, allTicketSteps[i]);
    // With no worktree, the four steps left out are review, overengineer and fix, which need a
    // change, and runLocally, which needs a worktree. Prepare and implement stay allowed, because
    // they can start from nothing.
    EXPECT_EQ(TicketSteps::allowedSteps(local()),
              (QList{TicketStep::prepare, TicketStep::investigate, TicketStep::implement, TicketStep::notify,
                     TicketStep::comment}));
}

// Commit and push has a block reason of its own and no entry among the nine gates. The order of
// its rules shows in the first two cases: local() has no worktree, so the missing change applies
// there as well, yet the remote agent and the terminal are named first.
TEST(TicketStepGates, CommitAndPushWaitsForALocalAgentWithToolsAndAChange)
{
    struct Case {
        const char *name;
        std::function<void(TicketStepInputs &)> change;
        std::optional<QString> blocked;
    };
    // While the worktrees are being read, this reason says so, whereas review reports that no
    // worktree holds a change yet. In the last case one changed worktree out of two is enough.
    const Case cases[] = {
        {"remote", [](auto &in) { in.localAgent = false; }, remoteSentence},
        {"in a terminal", [](auto &in) { in.hasTools = false; },
         QStringLiteral("The agent runs in a terminal, so Mirelo cannot see when the commit ends.")},
        {"reading", [](auto &in) { in.worktrees.reset(); }, QStringLiteral("Mirelo reads the worktrees.")},
        {"no worktree", [](auto &) {}, noChangeYet},
        {"no change", [](auto &in) { in.worktrees = QList{gatedWorktree("api")}; }, QStringLiteral("The worktrees hold no change.")},
        {"a commit ahead", [](auto &in) { in.worktrees = QList{gatedWorktree("api"), gatedWorktree("web", 1)}; }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TicketStepInputs inputs = local();
        c.change(inputs);
        EXPECT_EQ(TicketSteps::commitBlockReason(inputs), c.blocked);
    }
}

// Implement and fix make earlier checks stale, and only review and overengineer count as checks.
// For review, implement, overengineer the result is overengineer alone, since the review came
// before the change. Investigate and comment are neither kept nor a reason to start over.
TEST(TicketStepGates, ChecksSinceTheLastChangeAreTheReviewsAfterIt)
{
    using enum TicketStep;
    struct Case {
        // Oldest run first: the position of a step relative to the last implement or fix decides
        // whether it still counts.
        QList<TicketStep> ran;
        QList<TicketStep> checks;
    };
    const Case cases[] = {
        {{review, implement, overengineer}, {overengineer}},
        {{review}, {review}},
        {{overengineer, fix}, {}},
        {{investigate, review, comment, overengineer}, {review, overengineer}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        TicketStepInputs inputs = local();
        inputs.ran = c.ran;
        EXPECT_EQ(TicketSteps::checksSinceLastChange(inputs), c.checks);
    }
}

// Zero becomes "no" with a plural noun, one keeps the singular, and digits start at 10. The
// prepare gate does not follow this wording: it writes "The 2 worktrees exist."
TEST(TicketStepGates, CountPhrasesUseWordsUpToNine)
{
    EXPECT_EQ(TicketSteps::countPhrase(0, QStringLiteral("worktree")), QStringLiteral("no worktrees"));
    EXPECT_EQ(TicketSteps::countPhrase(1, QStringLiteral("worktree")), QStringLiteral("one worktree"));
    EXPECT_EQ(TicketSteps::countPhrase(9, QStringLiteral("file")), QStringLiteral("nine files"));
    EXPECT_EQ(TicketSteps::countPhrase(10, QStringLiteral("worktree")), QStringLiteral("10 worktrees"));
    EXPECT_EQ(TicketSteps::countPhrase(12, QStringLiteral("changed file")), QStringLiteral("12 changed files"));
}

TEST(TicketStepGates, ReasonLinesDescribeTheSituation)
{
    TicketStepInputs none = local();
    TicketStepInputs unchanged = local();
    unchanged.worktrees = QList{gatedWorktree("api"), gatedWorktree("web")};
    TicketStepInputs oneChanged = local();
    // Three changed files in api, next to an unchanged web, give "one worktree holds three changed
    // files": only worktrees with a change are counted.
    TicketWorktreeFacts api = gatedWorktree("api", 1, 3);
    // The line counts feed the overengineer reason, which reports 40 added and 7 removed in three
    // files.
    api.linesAdded = 40;
    api.linesRemoved = 7;
    oneChanged.worktrees = QList{api, gatedWorktree("web")};
    TicketStepInputs twoChanged = oneChanged;
    // The uncommitted file is not added on top of the changed files: 3 in api and 1 in web make
    // four, not five.
    twoChanged.worktrees = QList{api, gatedWorktree("web", 0, 1, 1)};
    // The last change is implement, so overengineer and the second review still count as checks.
    // The fix reason names the review first although overengineer ran before it.
    twoChanged.ran = {TicketStep::review, TicketStep::implement, TicketStep::overengineer, TicketStep::review};

    struct Case {
        const char *name;
        TicketStep step;
        // A reference, so the inputs declared above must outlive the table, and several cases can
        // share one of them without a copy.
        const TicketStepInputs &inputs;
        QString reason;
        // These two kinds matter only to the comment and notify steps; other cases leave them at
        // their defaults. The value 42 stands for a kind this application does not know, and it
        // must still give a usable sentence: the one about progress for a comment, the one about
        // started work for a notification.
        v1::TicketCommentKind comment = v1::TICKET_COMMENT_KIND_UNSPECIFIED;
        v1::TicketNotifyKind notify = v1::TICKET_NOTIFY_KIND_UNSPECIFIED;
    };
    const Case cases[] = {
        {"prepare", TicketStep::prepare, none, QStringLiteral("No worktree exists for ABC-7.")},
        {"investigate before a change", TicketStep::investigate, unchanged,
         QStringLiteral("No change exists yet. Find the cause and the scope first.")},
        {"investigate after a change", TicketStep::investigate, oneChanged,
         QStringLiteral("The implementation started. Investigate still reads the code again.")},
        {"implement without worktrees", TicketStep::implement, none,
         QStringLiteral("The agent prepares the worktrees first, then changes the code.")},
        {"implement in unchanged worktrees", TicketStep::implement, unchanged,
         QStringLiteral("The agent changes files in two worktrees.")},
        {"implement again", TicketStep::implement, oneChanged,
         QStringLiteral("Continue the implementation in the same conversation.")},
        {"review of one worktree", TicketStep::review, oneChanged,
         QStringLiteral("one worktree holds three changed files. No review ran on them.")},
        {"review of two after a review", TicketStep::review, twoChanged,
         QStringLiteral("two worktrees hold four changed files. A review ran earlier in this session.")},
        {"overengineer", TicketStep::overengineer, oneChanged,
         QStringLiteral("The changes add 40 and remove 7 lines in three files.")},
        {"fix after both checks", TicketStep::fix, twoChanged,
         QStringLiteral("The agent fixes the findings of the review and the overengineering check that it judges "
                        "valid, and skips the others.")},
        {"fix without a check", TicketStep::fix, oneChanged,
         QStringLiteral("No review ran after the last change. The agent reads the changes first, then fixes the defects "
                        "that it finds.")},
        {"notify ready", TicketStep::notify, oneChanged,
         QStringLiteral("Tell the team that the changes of ABC-7 are ready for review."), {},
         v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW},
        {"notify blocked", TicketStep::notify, oneChanged, QStringLiteral("Tell the team what blocks ABC-7."), {},
         v1::TICKET_NOTIFY_KIND_BLOCKED},
        {"notify done", TicketStep::notify, oneChanged, QStringLiteral("Tell the team that ABC-7 is done."), {},
         v1::TICKET_NOTIFY_KIND_DONE},
        {"notify of a kind from a newer server", TicketStep::notify, oneChanged,
         QStringLiteral("Tell the team that the work on ABC-7 started."), {}, v1::TicketNotifyKind(42)},
        {"comment for QA", TicketStep::comment, oneChanged,
         QStringLiteral("The changes cover the ticket. Tell QA how to test ABC-7."), v1::TICKET_COMMENT_KIND_QA_STEPS},
        {"comment asking", TicketStep::comment, oneChanged,
         QStringLiteral("Ask the reporter about a requirement that is not clear."), v1::TICKET_COMMENT_KIND_QUESTION},
        {"comment of a kind from a newer server", TicketStep::comment, oneChanged,
         QStringLiteral("Write on ABC-7 what changed so far."), v1::TicketCommentKind(42)},
        {"run one changed worktree", TicketStep::runLocally, oneChanged,
         QStringLiteral("one worktree holds changes to try in the running app.")},
        {"run unchanged worktrees", TicketStep::runLocally, unchanged,
         QStringLiteral("No worktree holds a change yet. Mirelo can still start two worktrees.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TicketSteps::reason(c.step, c.inputs, c.comment, c.notify), c.reason);
    }
}

// A slot takes its state from the gate first: a blocked step is unavailable and carries the gate's
// reason, even when it is both listed and suggested. An allowed step is suggested, shown when it
// is in the list, or dimmed otherwise.
TEST(TicketStepGates, SlotsFollowTheGatesBeforeTheSuggestion)
{
    const TicketStepInputs inputs = local();
    // Review is blocked here: suggesting it makes no slot suggested.
    const QList<TicketSlot> bar = TicketSteps::stepSlots(inputs, {TicketStep::implement, TicketStep::review},
                                                           TicketStep::review, v1::TICKET_COMMENT_KIND_QUESTION,
                                                           v1::TICKET_NOTIFY_KIND_STARTED);
    ASSERT_EQ(bar.size(), 9);
    // Prepare is allowed but not in the list, so it is dimmed, and its text is the reason line,
    // not a block reason.
    EXPECT_EQ(bar[0], (TicketSlot{TicketStep::prepare, TicketSlot::State::dimmed, QStringLiteral("No worktree exists for ABC-7.")}));
    EXPECT_EQ(bar[2].state, TicketSlot::State::shown);
    EXPECT_EQ(bar[3], (TicketSlot{TicketStep::review, TicketSlot::State::unavailable, noChangeYet}));
    EXPECT_EQ(std::ranges::count(bar, TicketSlot::State::suggested, &TicketSlot::state), 0);

    // Prepare is suggested here without being in the list, which holds only implement. The
    // suggestion alone lifts it out of the dimmed state.
    const QList<TicketSlot> suggested = TicketSteps::stepSlots(inputs, {TicketStep::implement}, TicketStep::prepare,
                                                               v1::TICKET_COMMENT_KIND_QUESTION,
                                                               v1::TICKET_NOTIFY_KIND_STARTED);
    EXPECT_EQ(suggested[0].state, TicketSlot::State::suggested);
    // The text follows the comment kind passed to stepSlots: a question gives the line about
    // asking the reporter.
    EXPECT_EQ(suggested[7], (TicketSlot{TicketStep::comment, TicketSlot::State::dimmed,
                                        QStringLiteral("Ask the reporter about a requirement that is not clear.")}));
}
