// The prompt of every step, compared word for word with the texts kept in tests/tickets/prompts.
#include "tickets/TicketStepPrompts.h"

#include "core/PathText.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

QList<TicketWorktreeFacts> twoWorktrees()
{
    TicketWorktreeFacts api;
    api.repository = QStringLiteral("api");
    api.path = QStringLiteral("/work/worktrees/api-ABC-7");
    api.base = QStringLiteral("main");
    // The worktree list does not print this count; it shows only the repository, the path and the
    // base.
    api.commitsAhead = 2;
    // A folder name with a line break stays on its own line of the list.
    TicketWorktreeFacts web;
    web.repository = QStringLiteral("web\napp");
    web.path = QStringLiteral("/work/worktrees/web\napp-ABC-7");
    web.base = QStringLiteral("HEAD");
    return {api, web};
}

// Reads the expected prompt as raw bytes, without the text mode of QIODevice, so line ends and a
// final newline in the file are part of the comparison. An editor that adds a newline on saving
// makes the case fail.
QString golden(const QString &name)
{
    QFile file(QDir(QStringLiteral(TICKET_PROMPTS_DIR)).filePath(name + QStringLiteral(".txt")));
    if (!file.open(QIODevice::ReadOnly)) {
        // The failure is recorded before the empty text is returned; otherwise a missing file
        // would match a prompt that came out empty.
        ADD_FAILURE() << "No golden prompt " << file.fileName().toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(TicketStepPrompts, EveryStepSendsItsTextWordForWord)
{
    struct Case {
        // Names the golden file without its extension and also labels the trace. Two cases may
        // share a file: an unknown notify kind must give the same text as started, and an unknown
        // comment kind the same as progress.
        const char *name;
        TicketStep step;
        // The review step is tried both with two worktrees and with none, because an empty list
        // has a text of its own.
        QList<TicketWorktreeFacts> facts;
        v1::TicketCommentKind comment = v1::TICKET_COMMENT_KIND_UNSPECIFIED;
        v1::TicketNotifyKind notify = v1::TICKET_NOTIFY_KIND_UNSPECIFIED;
    };
    const Case cases[] = {
        {"investigate", TicketStep::investigate, twoWorktrees()},
        {"review", TicketStep::review, twoWorktrees()},
        {"review-without-worktrees", TicketStep::review, {}},
        {"overengineer", TicketStep::overengineer, twoWorktrees()},
        {"fix", TicketStep::fix, twoWorktrees()},
        {"notify-started", TicketStep::notify, {}, {}, v1::TICKET_NOTIFY_KIND_STARTED},
        {"notify-ready-for-review", TicketStep::notify, {}, {}, v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW},
        {"notify-blocked", TicketStep::notify, {}, {}, v1::TICKET_NOTIFY_KIND_BLOCKED},
        {"notify-done", TicketStep::notify, {}, {}, v1::TICKET_NOTIFY_KIND_DONE},
        // A kind that a newer server knows and this application does not.
        {"notify-started", TicketStep::notify, {}, {}, v1::TicketNotifyKind(42)},
        {"comment-progress", TicketStep::comment, {}, v1::TICKET_COMMENT_KIND_PROGRESS},
        {"comment-progress", TicketStep::comment, {}, v1::TicketCommentKind(42)},
        {"comment-qa-steps", TicketStep::comment, {}, v1::TICKET_COMMENT_KIND_QA_STEPS},
        {"comment-question", TicketStep::comment, {}, v1::TICKET_COMMENT_KIND_QUESTION},
        {"run-locally", TicketStep::runLocally, twoWorktrees()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString prompt = TicketSteps::prompt(c.step, QStringLiteral("ABC-7"), c.facts, c.comment, c.notify);
        EXPECT_EQ(prompt, golden(QString::fromLatin1(c.name)));
    }
}

// The prompt function returns an empty text for these two steps even when worktrees and kinds are
// passed, so a caller must not send its result for them. QString compares null and empty as equal,
// so either would pass.
TEST(TicketStepPrompts, PrepareAndImplementSendTextsOfTheirOwn)
{
    for (const TicketStep step : {TicketStep::prepare, TicketStep::implement}) {
        EXPECT_EQ(TicketSteps::prompt(step, QStringLiteral("ABC-7"), twoWorktrees(), v1::TICKET_COMMENT_KIND_PROGRESS,
                                      v1::TICKET_NOTIFY_KIND_STARTED),
                  QString());
    }
}

// Entries are joined by line breaks with none at the end, and a line break inside a name or path
// becomes a space; "web\napp" turns into "web app". Otherwise one worktree would spread over two
// lines of the list.
TEST(TicketStepPrompts, TheWorktreeListHasOneLinePerWorktree)
{
    EXPECT_EQ(TicketSteps::worktreeList(twoWorktrees()),
              QStringLiteral("- api: /work/worktrees/api-ABC-7 (base main)\n- web app: /work/worktrees/web app-ABC-7 (base HEAD)"));
    EXPECT_EQ(TicketSteps::worktreeList({}), QString());
    // The agent reads text: a folder's bytes that are not UTF-8 show as U+FFFD.
    TicketWorktreeFacts latin;
    latin.repository = QStringLiteral("caf\uFFFD");
    // The byte E9 followed by a hyphen is not valid UTF-8, so the path cannot be shown exactly.
    // One bad byte must appear as one replacement character, with the text around it kept.
    latin.path = PathText::decoded("/work/worktrees/caf\xe9-ABC-7");
    latin.base = QStringLiteral("main");
    EXPECT_EQ(TicketSteps::worktreeList({latin}), QStringLiteral("- caf\uFFFD: /work/worktrees/caf\uFFFD-ABC-7 (base main)"));
    // A key that looks like a placeholder stays as it is.
    EXPECT_TRUE(TicketSteps::prompt(TicketStep::investigate, QStringLiteral("%1-2"), {}, {}, {})
                    .startsWith(QStringLiteral("Investigate %1-2. Read")));
}
