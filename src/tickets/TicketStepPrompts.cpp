/*
 * Each prompt is fixed English joined with the ticket key and, for the steps that work on files, a
 * bullet list of worktrees. `prompt` picks the text by step and draws on small helpers for the
 * parts that vary: the topic of a message, the sort of comment and the way to read a diff.
 * `implementPrompt` stands apart because it starts from worktrees without a base and has a rule
 * that depends on the agent's tools. Repository names, paths and bases go through `listed` first,
 * so one worktree stays one line. Nothing is kept between calls, so equal arguments give equal
 * text.
 */
#include "tickets/TicketStepPrompts.h"

#include "core/PathText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace v1 = mirelo::v1;

namespace {

// A folder or base name is the user's, but a line break in one would start a line of its own in
// the list, which then reads as part of the instruction.
QString listed(const QString &text)
{
    // The `+` takes a whole run of breaks at once, so "a\r\nb" becomes "a b" with one blank and
    // not two. U+2028 and U+2029 are Unicode's line and paragraph separators, which a reader may
    // also take as the end of a line.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    // The agent reads text: a folder name's bytes that are not UTF-8 show as U+FFFD.
    QString line = PathText::shown(text);
    // The replacement works on the converted text, so what is checked for breaks is exactly what
    // the agent gets.
    return line.replace(breaks, QStringLiteral(" "));
}

// Review and Overengineer share this sentence. `<base>` is sent literally: the agent fills it in
// from the "(base ...)" part of each list line, so the worktree list has to stand before it in a
// prompt. It ends with a full stop and no blank, so text that follows starts with a blank of its
// own.
const QString readChanges = QStringLiteral(
    "Read the changes of each worktree against its base, with the changes that are not committed (`git diff <base>` "
    "and `git status`).");

// Gives a fragment that follows "about <key>: " and is closed by the full stop of the notify
// prompt, so a new topic needs no capital and no final stop. A kind without a case gets the
// wording for started work.
QString notifyTopic(v1::TicketNotifyKind kind)
{
    switch (kind) {
    case v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW:
        return QStringLiteral("the changes are ready for review");
    case v1::TICKET_NOTIFY_KIND_BLOCKED:
        return QStringLiteral("what blocks the work, and what you need from whom");
    case v1::TICKET_NOTIFY_KIND_DONE:
        return QStringLiteral("the work is done");
    default:
        return QStringLiteral("the work started");
    }
}

// Gives the object of "Draft ", again without a final stop. Only the QA text names the key here;
// the prompt names it for the other kinds in its last sentence. A kind without a case becomes a
// progress comment.
QString commentWhat(v1::TicketCommentKind kind, const QString &key)
{
    switch (kind) {
    case v1::TICKET_COMMENT_KIND_QA_STEPS:
        return QStringLiteral("a comment for QA that tells how to test ") + key
               + QStringLiteral(": numbered steps that a tester can follow without the code, the expected result of "
                                "each step, and one line about what changed");
    case v1::TICKET_COMMENT_KIND_QUESTION:
        return QStringLiteral(
            "a short question for the reporter about the requirement that is not clear, with the options that you see");
    default:
        return QStringLiteral("a short progress comment: what changed so far, and what is left");
    }
}

} // namespace

namespace TicketSteps {

// No worktrees give an empty string, which leaves a blank place under the "worktrees:" line of a
// prompt and is not reported in any way. Callers add the blank line that separates the list from
// the next paragraph.
QString worktreeList(const QList<TicketWorktreeFacts> &facts)
{
    QStringList lines;
    for (const TicketWorktreeFacts &worktree : facts)
        lines << QStringLiteral("- ") + listed(worktree.repository) + QStringLiteral(": ") + listed(worktree.path)
                     + QStringLiteral(" (base ") + listed(worktree.base) + QLatin1Char(')');
    return lines.join(QLatin1Char('\n'));
}

// Review, Overengineer, Fix and Run locally read `facts`; `commentKind` matters to the comment
// step alone and `notifyKind` to the notify step alone. The other steps ignore these arguments,
// whatever they hold.
QString prompt(TicketStep step, const QString &key, const QList<TicketWorktreeFacts> &facts,
               v1::TicketCommentKind commentKind, v1::TicketNotifyKind notifyKind)
{
    // Pieces are joined with +, never .arg(), so a key or a path that holds "%1" stays as it is.
    switch (step) {
    // An empty result means that there is nothing to send from here, so a caller has to tell these
    // two steps apart before it sends a prompt.
    case TicketStep::prepare:
    case TicketStep::implement:
        return {};
    // Names no worktrees, so this text is complete even while the facts are still being read.
    case TicketStep::investigate:
        return QStringLiteral("Investigate ") + key
               + QStringLiteral(". Read the code that the ticket is about. Explain the cause, or how the code works now, "
                                "and the scope: the repositories, files and functions that a change needs. End with a "
                                "plan: the changes for each repository, and the open questions. Do not change a file.");
    // The report stays in the conversation, where the fix prompt tells the agent to look for it.
    // That is why each defect has to carry its file, line and reason.
    case TicketStep::review:
        return QStringLiteral("Review the changes of ") + key + QStringLiteral(" in its worktrees:\n")
               + worktreeList(facts) + QStringLiteral("\n\n") + readChanges
               + QStringLiteral(" List the defects: wrong behavior, a requirement of the ticket that the changes miss, "
                                "missing error handling, security problems, races, and missing tests. For each defect, "
                                "give the file and the line, why it is wrong, and a fix. Do not list style preferences. "
                                "Do not change a file.");
    // Covers the readability matters that Review is told to leave out, and its report is the
    // second one that Fix works from.
    case TicketStep::overengineer:
        return QStringLiteral("Check the changes of ") + key
               + QStringLiteral(" in its worktrees for overengineering and readability:\n") + worktreeList(facts)
               + QStringLiteral("\n\n") + readChanges
               + QStringLiteral(" Look for needless abstractions, pass-through layers, flexibility that nothing uses, "
                                "code that the standard library or an existing dependency already provides, deep "
                                "nesting, unclear names, and clever code. For each finding, give the file and the line, "
                                "and the simpler form. Do not change a file.");
    // Fix names the two reports by their step, so a renamed step needs a change here too. The
    // second paragraph lets Fix work in a conversation where neither check ran: the agent then
    // finds the defects itself before it changes code.
    case TicketStep::fix:
        return QStringLiteral("Fix ") + key + QStringLiteral(" in its worktrees:\n") + worktreeList(facts)
               + QStringLiteral("\n\nAddress the findings of the latest Review and Overengineer reports in this "
                                "conversation. These reports are not always right. Before you change code for an item, "
                                "check it against the code and against the ticket. Fix an item only when it is valid "
                                "and relevant to ")
               + key
               + QStringLiteral(". Skip an item that is wrong, outside the scope of the ticket, or only a matter of "
                                "taste, and change no code for it.\n\nWhen this conversation holds no such report, first "
                                "read the changes of each worktree against its base, with the changes that are not "
                                "committed (`git diff <base>` and `git status`). Find the defects that the changes "
                                "cause: wrong behavior, a requirement of the ticket that the changes miss, missing "
                                "error handling, and missing tests. Then fix those defects.\n\nChange files only in "
                                "these worktrees. Do not commit: the developer reviews the changes and commits them. "
                                "End with two lists: the items that you fixed, each with the files that you changed, "
                                "and the items that you skipped, each with one line that says why.");
    // The key appears twice: as the subject of the message and as the text by which the agent
    // recognizes a fitting thread. The destinations are listed first because the draft call needs
    // one of them.
    case TicketStep::notify:
        return QStringLiteral("Draft a very short Slack message about ") + key + QStringLiteral(": ")
               + notifyTopic(notifyKind)
               + QStringLiteral(". Write at most two sentences, in plain words, with no heading. First call the Mirelo "
                                "tool list_slack_destinations, and choose the thread that names ")
               + key
               + QStringLiteral(", else the best channel or person. Then call draft_slack_message with the destination "
                                "and the text. The developer approves the message before it goes. Do not send it in "
                                "another way.");
    // The closing sentence names the ticket for every kind of comment, including those where
    // `commentWhat` leaves the key out.
    case TicketStep::comment:
        return QStringLiteral("Draft ") + commentWhat(commentKind, key)
               + QStringLiteral(". Use plain text: a blank line between paragraphs, \"1. \" for a step, and \"- \" for "
                                "a list item. Then call the Mirelo tool draft_ticket_comment with the text. The "
                                "developer approves the comment before Mirelo posts it on ")
               + key + QStringLiteral(".");
    // The tool entry takes its path "as listed above", so the list must come before these
    // instructions. The order of calls matters too: `start_local_run` waits for approval, and
    // `read_local_run` then reports on what was started.
    case TicketStep::runLocally:
        return QStringLiteral("Run ") + key
               + QStringLiteral(" locally, so that the developer can try the changes. The worktrees:\n")
               + worktreeList(facts)
               + QStringLiteral(
                   "\n\nFor each worktree, find how a developer starts it on this computer for a local check. Read its "
                   "README, AGENTS.md, CLAUDE.md and CONTRIBUTING.md, and the scripts of its package.json, Makefile, "
                   "Procfile or Docker Compose file. Prefer the commands that the repository's own instructions name. "
                   "Put a step that installs the dependencies first when the worktree has none yet, such as `npm "
                   "install`. A worktree with nothing to start, such as a library, needs no run.\n\nThe repository's "
                   "main folder can already run on the default port. When the repository lets you choose the port, "
                   "with a flag or a variable, choose another one.\n\nDo not run the commands yourself. Call the "
                   "Mirelo tool start_local_run with one entry for each worktree to start: its absolute path as listed "
                   "above, its commands in order, and the address that it serves on this computer, when it serves one. The "
                   "developer approves the commands, then Mirelo runs each worktree in its own terminal. Then call "
                   "read_local_run for each worktree. While it still installs or builds, read it again. Tell the "
                   "developer the address to open, or the error and how to fix it.");
    }
    // The switch has no default, so a step added to the enum needs a case that returns. Without
    // one, control would get here, which is undefined behavior in a release build.
    Q_UNREACHABLE();
    return {};
}

// These lines show no base, unlike those of `worktreeList`, since `facts` are not passed in.
QString implementPrompt(const QString &key, const QList<TicketWorktree> &worktrees, bool createsWorktrees)
{
    QStringList lines;
    // The repository is shown by its folder name. `cleanPath` drops a trailing slash first:
    // "/src/app/" becomes "/src/app" and gives "app", while `fileName` on the uncleaned path would
    // give an empty name.
    for (const TicketWorktree &worktree : worktrees)
        lines.append(QStringLiteral("- ") + listed(QFileInfo(QDir::cleanPath(worktree.repository)).fileName()) + QStringLiteral(": ")
                     + listed(worktree.path));
    // The first text avoids the word "only", which would contradict the permission to create
    // another worktree. The ban on commits is added after either text, so it holds for both.
    const QString rule = createsWorktrees
                             ? QStringLiteral("Make your changes in these worktrees. If you are certain that another local "
                                              "repository needs a change too, create its worktree with the Mirelo tool "
                                              "create_worktrees. Then stop and tell the developer: you can write in the new "
                                              "worktree only after the developer presses Implement again.")
                             : QStringLiteral("Change files only in these worktrees.");
    return QStringLiteral("Implement ") + key + QStringLiteral(" in its worktrees:\n") + lines.join(QLatin1Char('\n'))
           + QStringLiteral("\n\n") + rule + QStringLiteral(" Do not commit: the developer reviews the changes and commits them.");
}

} // namespace TicketSteps
