// One commit of a code host read from the fake server: its texts, its file cards, the host link and
// the failures that take the place of the content.
#include "review/views/ReviewViewsFixture.h"

#include "connections/ConnectionsStore.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "repositories/CommitSheet.h"
#include "repositories/CommitTexts.h"
#include "review/widgets/PlainHunk.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>

namespace commit_sheet_test {

using namespace Rpc::ConnectionService;
namespace v1 = mirelo::v1;

// The default sha has 13 characters, more than the seven that the texts show, so a test can tell
// the short form from the full one. An empty author counts as no author in the subtitle.
v1::Commit commitWith(const char *message, const char *author = "", const char *sha = "9b4e7d1c0ffee")
{
    v1::Commit commit;
    commit.set_message(message);
    commit.set_author(author);
    commit.set_sha(sha);
    return commit;
}

// These are pure functions of the commit, so they are checked without a sheet or a server.
TEST(CommitTexts, TitleSubtitleAndBody)
{
    struct Case {
        const char *message;
        QString title;
        QString body;
    };
    // The title is the first line, trimmed, and the body is the trimmed rest. When the first line
    // holds nothing but white space, the title falls back to "Commit" and the first seven
    // characters of the sha, and the lines below still become the body instead of moving up into
    // the title.
    const Case cases[] = {
        {"  Fix the refund rounding \t", QStringLiteral("Fix the refund rounding"), QString()},
        {" \t\nThe rounding went the wrong way.\n", QStringLiteral("Commit 9b4e7d1"), QStringLiteral("The rounding went the wrong way.")},
        {"Fix it\n", QStringLiteral("Fix it"), QString()},
        {"Fix it\n\n  Why: it was wrong.\n\n", QStringLiteral("Fix it"), QStringLiteral("Why: it was wrong.")},
        {"", QStringLiteral("Commit 9b4e7d1"), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CommitTexts::title(commitWith(c.message)), c.title) << c.message;
        EXPECT_EQ(CommitTexts::body(commitWith(c.message)), c.body) << c.message;
    }
    // The time is read once and handed to subtitle(), so the age is measured from the same instant
    // that the date below is derived from.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(CommitTexts::subtitle(commitWith("x"), now), QStringLiteral("9b4e7d1"));
    v1::Commit dated = commitWith("x", "Ada Lovelace");
    // 3 * 3600 is 10,800 seconds, exactly three hours. Dropping the milliseconds of now can only
    // make the commit slightly older, so the age does not slip below three hours.
    dated.mutable_authored_at()->set_seconds(now.toSecsSinceEpoch() - 3 * 3600);
    EXPECT_EQ(CommitTexts::subtitle(dated, now), QStringLiteral("Ada Lovelace \u00B7 3 hours ago \u00B7 9b4e7d1"));
    // A commit without author, date and sha gives an empty text, with no separator left over.
    EXPECT_EQ(CommitTexts::subtitle(v1::Commit(), now), QString());
    EXPECT_EQ(CommitTexts::changedCount(0), QStringLiteral("No file changed"));
    EXPECT_EQ(CommitTexts::changedCount(1), QStringLiteral("1 file changed"));
    EXPECT_EQ(CommitTexts::changedCount(3), QStringLiteral("3 files changed"));
}

// Signs in before each test and holds the store that the sheets read through. The server, the
// account and the waiting helpers come from the base fixture.
class CommitSheets : public ReviewViewsFixture
{
protected:
    // The store below is a member, so it is already constructed from the account when this body
    // signs in.
    CommitSheets() { signIn(); }

    // The sha is the default one of commitWith(), so the commit asked for and the commit answered
    // match.
    CommitChoice choice(v1::Provider provider = v1::PROVIDER_GITHUB)
    {
        return {RepoKey{provider, QStringLiteral("repo-7")}, QStringLiteral("9b4e7d1c0ffee")};
    }

    // Collects the labels by object name, which ties these tests to the names that the sheet gives
    // its widgets. A missing label shows up as a shorter list, not as a crash.
    QStringList texts(const QWidget *sheet, const QString &name) const
    {
        QStringList shown;
        for (const QLabel *label : sheet->findChildren<QLabel *>(name))
            shown.append(label->text());
        return shown;
    }

    // Each sheet gets a pointer to this store. The sheets are local to the test bodies, so they
    // are gone before the fixture destroys it.
    ConnectionsStore connections{account};
};

TEST_F(CommitSheets, ShowsTheCommitItsFilesAndTheHostLink)
{
    v1::GetCommitResponse answer;
    *answer.mutable_commit() = commitWith("Move the totals\n\nThey belong with the cart.", "Ada Lovelace");
    answer.mutable_commit()->set_url("https://github.com/acme/shop/commit/9b4e7d1");
    // One file for each kind of card: a rename with a changed line, a deletion, a new binary file
    // and a change of mode alone. The last two have no hunk, and their cards must say why instead
    // of staying empty.
    answer.set_unified_diff(
        "diff --git a/src/old.ts b/src/new.ts\nsimilarity index 90%\nrename from src/old.ts\nrename to src/new.ts\n"
        "--- a/src/old.ts\n+++ b/src/new.ts\n@@ -1 +1 @@\n-let a = 1;\n+let a = 2;\n"
        "diff --git a/gone.py b/gone.py\ndeleted file mode 100644\n--- a/gone.py\n+++ /dev/null\n@@ -1 +0,0 @@\n-x = 1\n"
        "diff --git a/logo.png b/logo.png\nnew file mode 100644\nBinary files /dev/null and b/logo.png differ\n"
        "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n");
    // The answer is in place before the sheet exists, so it is ready whenever the request goes
    // out.
    server.respond(GetCommit, answer);
    CommitSheet sheet(choice(), &connections);
    sheet.show();
    // Checked before anything waits for the answer, while the sheet is still loading.
    EXPECT_TRUE(sheet.showsProgress());
    ASSERT_TRUE(eventually([&] { return sheet.result().has_value(); }));
    // value(0) gives an empty request if none was sent, so the comparisons below fail with a
    // message instead of reading past the end.
    const v1::GetCommitRequest sent = server.requestsTo(GetCommit).value(0);
    EXPECT_EQ(sent.provider(), v1::PROVIDER_GITHUB);
    EXPECT_EQ(sent.repository_id(), "repo-7");
    EXPECT_EQ(sent.sha(), "9b4e7d1c0ffee");

    EXPECT_EQ(texts(&sheet, QStringLiteral("commitTitle")), QStringList{"Move the totals"});
    EXPECT_EQ(texts(&sheet, QStringLiteral("commitBody")), QStringList{"They belong with the cart."});
    EXPECT_EQ(texts(&sheet, QStringLiteral("commitFileCount")), QStringList{"4 files changed"});
    EXPECT_EQ(texts(&sheet, QStringLiteral("commitFilePath")),
              (QStringList{"src/old.ts \u2192 src/new.ts", "gone.py", "logo.png", "run.sh"}));
    const QList<QWidget *> cards = sheet.findChildren<QWidget *>(QStringLiteral("commitFileCard"));
    // The checks below index the cards from 0 to 3, so a wrong count has to end the test here.
    ASSERT_EQ(cards.size(), 4);
    const auto chips = [](const QWidget *card) {
        QStringList shown;
        for (const Chip *chip : card->findChildren<Chip *>())
            shown.append(chip->shownText());
        return shown;
    };
    const auto lines = [](const QWidget *card) {
        QStringList shown;
        for (const QLabel *label : card->findChildren<QLabel *>())
            shown.append(label->text());
        return shown;
    };
    // The hunk is made after the card, so it has to be waited for.
    EXPECT_TRUE(eventually([&] { return cards[0]->findChildren<PlainHunk *>().size() == 1; }));
    EXPECT_EQ(chips(cards[1]), QStringList{"Deleted"});
    EXPECT_EQ(chips(cards[2]), QStringList{"New file"});
    EXPECT_TRUE(lines(cards[2]).contains(QStringLiteral("Binary file")));
    // A binary file has no lines to compare, so its card gets the note and no hunk.
    EXPECT_TRUE(cards[2]->findChildren<PlainHunk *>().isEmpty());
    EXPECT_TRUE(lines(cards[3]).contains(QStringLiteral("No line changes to show.")));
    EXPECT_TRUE(sheet.hostLink()->isVisible());
    EXPECT_EQ(sheet.hostLink()->text(), QStringLiteral("Open on GitHub"));
    picture(&sheet, QStringLiteral("commit-sheet"));

    // The spy has to be connected before the key is pressed, or it would miss the signal.
    QSignalSpy done(&sheet, &QDialog::accepted);
    press(&sheet, Qt::Key_Return);
    EXPECT_EQ(done.count(), 1) << "Return presses Done";
}

// A repository's authors write its commit messages, of any size: the title shows its first characters
// and the body its first lines with its size.
TEST_F(CommitSheets, AHugeMessageShowsItsFirstCharactersAndLines)
{
    // The title is one line of more than a million characters without a line break, so cutting by
    // lines alone would not shorten it.
    const std::string title = std::string("Bump ") + std::string(1024 * 1024, 'x');
    std::string body;
    // Each line has 52 characters with its line break, so 50,000 of them make 2,600,000 bytes, the
    // 2.6 MB expected below.
    for (int i = 0; i < 50000; ++i)
        body += "Regenerated the fixtures of the parser, one by one.\n";
    v1::GetCommitResponse answer;
    *answer.mutable_commit() = commitWith((title + "\n\n" + body).c_str(), "Ada Lovelace");
    server.respond(GetCommit, answer);
    CommitSheet sheet(choice(), &connections);
    sheet.show();
    ASSERT_TRUE(eventually([&] { return sheet.result().has_value(); }));
    // 500 characters are kept, "Bump " and 495 times x, and the ellipsis comes on top of them.
    EXPECT_EQ(texts(&sheet, QStringLiteral("commitTitle")),
              QStringList{QString::fromStdString(title).first(500) + u'\u2026'});
    const auto *bounded = sheet.findChild<BoundedText *>(QStringLiteral("commitBody"));
    ASSERT_TRUE(bounded);
    // Twenty lines are shown. chopped(1) removes the line break after the last one, which the
    // label does not have.
    EXPECT_EQ(bounded->label()->text(),
              QStringLiteral("Regenerated the fixtures of the parser, one by one.\n").repeated(20).chopped(1));
    // The size is that of the body alone. With the title included it would be above 3.6 MB.
    EXPECT_EQ(bounded->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.6 MB in 50,000 lines"));
}

// Making the hunks of a large commit all at once would be slow, so a card starts without them and
// gets them when it is scrolled into view.
TEST_F(CommitSheets, HunksAreMadeWhenTheirCardComesIntoView)
{
    std::string diff;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "src/file" + std::to_string(i) + ".ts";
        // Each file has one hunk with a removed, an added and an unchanged line, which is two
        // lines on either side, as its header says. Forty such cards do not fit into the sheet at
        // once.
        diff += "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path
                + "\n@@ -1,2 +1,2 @@\n-let a = 1;\n+let a = 2;\n let b = 3;\n";
    }
    v1::GetCommitResponse answer;
    *answer.mutable_commit() = commitWith("Touch forty files");
    answer.set_unified_diff(diff);
    server.respond(GetCommit, answer);
    CommitSheet sheet(choice(), &connections);
    sheet.show();
    ASSERT_TRUE(eventually([&] { return sheet.result().has_value(); }));
    const QList<QWidget *> cards = sheet.findChildren<QWidget *>(QStringLiteral("commitFileCard"));
    ASSERT_EQ(cards.size(), 40);
    // Waiting for the first card comes before looking at the last one. Otherwise the last card
    // could be empty just because no hunk had been made yet.
    ASSERT_TRUE(eventually([&] { return cards.first()->findChildren<PlainHunk *>().size() == 1; }));
    EXPECT_TRUE(cards.last()->findChildren<PlainHunk *>().isEmpty()) << "a card out of view has no hunk yet";
    auto *scroll = sheet.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // Scrolling is all that happens to the last card, so the hunk that follows is made because the
    // card came into view.
    scroll->ensureWidgetVisible(cards.last());
    EXPECT_TRUE(eventually([&] { return cards.last()->findChildren<PlainHunk *>().size() == 1; }));
}

// The address comes with the answer of the server and is opened outside the application, so it
// needs the scheme http or https and a host before the link is shown.
TEST_F(CommitSheets, TheLinkShowsOnlyForAWebAddress)
{
    struct Case {
        const char *url;
        bool shown;
    };
    const Case cases[] = {{"", false}, {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
                          {"https:///nohost", false}, {"http://gitlab.example/c/1", true}};
    for (const Case &c : cases) {
        v1::GetCommitResponse answer;
        *answer.mutable_commit() = commitWith("x");
        answer.mutable_commit()->set_url(c.url);
        server.respond(GetCommit, answer);
        // A provider outside the known values is named "Provider" in the link. The text is set
        // even while the link is hidden, so it can be checked in each row.
        CommitSheet sheet(choice(v1::Provider(99)), &connections);
        sheet.show();
        ASSERT_TRUE(eventually([&] { return sheet.result().has_value(); }));
        EXPECT_EQ(sheet.hostLink()->isVisible(), c.shown) << c.url;
        EXPECT_EQ(sheet.hostLink()->text(), QStringLiteral("Open on Provider"));
        EXPECT_TRUE(sheet.doneButton()->isVisible());
    }

    // An answer without a commit still counts as a result: the sheet shows empty texts and no
    // error.
    server.respond(GetCommit, v1::GetCommitResponse());
    CommitSheet empty(choice(), &connections);
    empty.show();
    ASSERT_TRUE(eventually([&] { return empty.result().has_value(); }));
    // With neither message nor sha, the fallback title has nothing after "Commit", so its trailing
    // space remains.
    EXPECT_EQ(texts(&empty, QStringLiteral("commitTitle")), QStringList{"Commit "});
    EXPECT_EQ(texts(&empty, QStringLiteral("commitSubtitle")), QStringList{QString()});
    EXPECT_EQ(texts(&empty, QStringLiteral("commitFileCount")), QStringList{"No file changed"});
    EXPECT_FALSE(empty.hostLink()->isVisible());
}

// A failed request sets error() and not result(), so this test waits for the error.
TEST_F(CommitSheets, FailuresTakeThePlaceOfTheContent)
{
    struct Case {
        ConnectErrorReply error;
        QString shown;
    };
    // The reason "source_unavailable" replaces the server's message with the sheet's own
    // explanation. An error without a reason shows the server's message as it is.
    const Case cases[] = {
        {{QStringLiteral("failed_precondition"), QStringLiteral("The code host refused."), QStringLiteral("source_unavailable"), 400},
         QStringLiteral("This commit is no longer in the repository. Mirelo keeps no copy of the code.")},
        {{QStringLiteral("not_found"), QStringLiteral("This repository is not tracked."), {}, 404},
         QStringLiteral("This repository is not tracked.")},
    };
    for (const Case &c : cases) {
        server.fail(GetCommit, c.error);
        CommitSheet sheet(choice(), &connections);
        sheet.show();
        ASSERT_TRUE(eventually([&] { return sheet.error().has_value(); }));
        EXPECT_EQ(sheet.errorText(), c.shown);
        // There is no commit to open after a failure, so the link stays hidden, while Done remains
        // for closing the sheet.
        EXPECT_FALSE(sheet.hostLink()->isVisible());
        EXPECT_TRUE(sheet.doneButton()->isVisible());
    }
}

} // namespace commit_sheet_test
