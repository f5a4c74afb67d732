/*
 * Checks the invitation sheet in two layers. The InviteRules tests call the plain functions that
 * count addresses, word the labels and pick the addresses left over. The sheet tests drive the
 * real widget against MembersDouble, which holds every sending open until the test emits released,
 * so that the state during a sending can be examined. A test therefore starts a sending, checks
 * the busy sheet, sets the outcomes, releases, and waits for the sheet to take the answer in.
 */
#include "ViewProbes.h"

#include "account/views/InviteSheet.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/Eventually.h"
#include "ui/Buttons.h"
#include "ui/Theming.h"

#include <QCoro/QCoroSignal>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mirelo::v1::Connection;

Connection connection(mirelo::v1::Provider provider, mirelo::v1::ConnectionState state, const char *account)
{
    Connection record;
    record.set_provider(provider);
    record.set_state(state);
    record.set_account(account);
    return record;
}

const QString localFolderLine =
    QStringLiteral("To read a local-folder review, they need a clone at the same commit on their own computer.");

TEST(InviteRules, AddressCountSplitsAtWhitespaceCommasAndSemicolonsAndCountsEachAddressOnce)
{
    struct Case
    {
        const char *name;
        QString text;
        int count;
        QString label;
    };
    // The fourth text holds five addresses: both spellings of ada count as one, bob@nodot counts
    // although it has no valid domain, and both spellings of new1 count as one, which gives 3. In
    // the last text an em space, a no-break space and a line separator split the addresses, and
    // the trailing one adds no empty address.
    const Case cases[] = {
        {"separators only", QStringLiteral(" ,; \n\t,"), 0, QStringLiteral("Send Invitation")},
        {"one", QStringLiteral("ada@example.com"), 1, QStringLiteral("Send Invitation")},
        {"two lines", QStringLiteral("ada@example.com\nbob@example.com"), 2, QStringLiteral("Send 2 Invitations")},
        {"a repeat in any case counts once, a malformed address counts",
         QStringLiteral("Ada@Example.com, ada@example.com;bob@nodot NEW1@x.io new1@x.io"), 3,
         QStringLiteral("Send 3 Invitations")},
        {"Unicode spaces separate", QStringLiteral("a@b.c\u2003c@d.e\u00a0e@f.g\u2028"), 3,
         QStringLiteral("Send 3 Invitations")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countAddresses(c.text), c.count);
        // Zero and one share the label without a number; the number appears from two on. While
        // sending, the count does not matter.
        EXPECT_EQ(sendLabel(c.count, false), c.label);
        EXPECT_EQ(sendLabel(c.count, true), "Sending…");
    }
}

TEST(InviteRules, AfterJoinLinesNameEachWorkingProviderThenTheLocalFolderNote)
{
    // Four connections give three lines. A connection that needs action still gets its line, while
    // the one that is not connected gets none even though it has an account name. With an empty
    // account the line says "its", and GitLab has merge requests where the others have pull
    // requests. The unknown provider 42 is called "Provider", and its account "%1 <b>" must come
    // through unchanged, neither filled in as a placeholder nor read as markup.
    const std::vector<Connection> connections{
        connection(mirelo::v1::PROVIDER_GITHUB, mirelo::v1::CONNECTION_STATE_CONNECTED, "acme"),
        connection(mirelo::v1::PROVIDER_GITLAB, mirelo::v1::CONNECTION_STATE_ACTION_REQUIRED, ""),
        connection(mirelo::v1::PROVIDER_BITBUCKET, mirelo::v1::CONNECTION_STATE_NOT_CONNECTED, "skipped"),
        connection(mirelo::v1::Provider(42), mirelo::v1::CONNECTION_STATE_CONNECTED, "%1 <b>"),
    };
    EXPECT_EQ(afterJoinLines(connections),
              (QStringList{"They link their own GitHub account to see acme pull requests. Mirelo shows only what GitHub "
                           "lets them read.",
                           "They link their own GitLab account to see its merge requests. Mirelo shows only what GitLab "
                           "lets them read.",
                           "They link their own Provider account to see %1 <b> pull requests. Mirelo shows only what "
                           "Provider lets them read.",
                           localFolderLine}));
    EXPECT_EQ(afterJoinLines({}), QStringList{localFolderLine});
}

TEST(InviteRules, StatusTextsAndTheAddressesLeftForAnotherTry)
{
    const std::vector<InviteOutcome> outcomes{
        {"a@x.io", InviteStatus::sent},    {"b@x.io", InviteStatus::member}, {"c@x.io", InviteStatus::invited},
        {"d@x", InviteStatus::invalid},    {"e@x.io", InviteStatus::limit},  {"f@x.io", InviteStatus::error},
    };
    QStringList texts;
    for (const InviteOutcome &outcome : outcomes)
        texts.append(inviteStatusText(outcome.status));
    EXPECT_EQ(texts, (QStringList{"sent", "already a member", "already invited: use Resend in the list",
                                  "not a valid address", "limit reached: try again later", "not sent: try again"}));
    // Only sent addresses drop out. Members and people already invited stay in the text as well,
    // in the order of the outcomes, one per line and with no line break at the end.
    EXPECT_EQ(unsentAddresses(outcomes), "b@x.io\nc@x.io\nd@x\ne@x.io\nf@x.io");
    EXPECT_EQ(unsentAddresses({{"a@x.io", InviteStatus::sent}}), "");
}

// Stands in for the members store: records each sending and answers when the test releases it.
class MembersDouble : public QObject
{
    Q_OBJECT
public:
    struct Sending
    {
        QString emails;
        WorkspaceRole role;
    };

    // The returned function keeps a pointer to this object, so the double must outlive every
    // sending made through it.
    InviteSheet::Invite invite()
    {
        return [this](QString emails, WorkspaceRole role) { return answer(std::move(emails), role); };
    }

    QList<Sending> sendings;
    // Read only after the release, so a test may set the outcomes once the sending has started, as
    // long as it does so before it emits released.
    std::vector<InviteOutcome> outcomes;
    // Counts the sendings that ran past their wait, which shows that one was completed even when
    // no sheet is left to ask.
    int finished = 0;

Q_SIGNALS:
    void released();

private:
    QCoro::Task<std::vector<InviteOutcome>> answer(QString emails, WorkspaceRole role)
    {
        // A QCoro task runs at once up to its first wait, so the sending is recorded by the time
        // the click that caused it returns.
        sendings.append({std::move(emails), role});
        // A release is not remembered: one emitted before this wait begins would leave the sending
        // open until the next.
        auto waiting = qCoro(this, &MembersDouble::released);
        co_await std::move(waiting);
        ++finished;
        co_return outcomes;
    }
};

class InviteSheetTest : public ::testing::Test
{
protected:
    // Declared before the sheet because the sheet's initializer calls invite on it. Members are
    // destroyed in reverse order, so it also outlives the sheet.
    MembersDouble members;
    InviteSheet sheet{members.invite()};
};

TEST_F(InviteSheetTest, TitleFollowsTheLoadedWorkspaceAndAnEmptyFieldCannotSend)
{
    EXPECT_EQ(sheet.title(), "Invite Members to the Workspace");
    sheet.setWorkspaceName(QStringLiteral("Acme <Labs>"));
    // The angle brackets must show as they are. If the name were read as markup, "<Labs>" would
    // vanish from the title.
    EXPECT_EQ(shownTexts(&sheet).value(0), "Invite Members to Acme <Labs>");
    EXPECT_EQ(sheet.role(), WorkspaceRole::member);
    sheet.setConnections({connection(mirelo::v1::PROVIDER_GITHUB, mirelo::v1::CONNECTION_STATE_CONNECTED, "acme")});
    EXPECT_EQ(shownTexts(&sheet),
              (QStringList{"Invite Members to Acme <Labs>", "Email addresses",
                           "One or more addresses, separated by spaces, commas or lines. The invitee must be able to "
                           "receive mail there.",
                           "Role", "Member — Reviews, corrects, reports", "Administrator — Connections and invitations",
                           "After they join", "•",
                           "They link their own GitHub account to see acme pull requests. Mirelo shows only what GitHub "
                           "lets them read.",
                           "•", localFolderLine,
                           "Each invitation link works once and expires after 7 days. An invitation grants a role in "
                           "Mirelo only, never repository access.",
                           "Cancel", "Send Invitation"}));
    sheet.show();
    savePicture(&sheet, QStringLiteral("invite-sheet"));

    // Separators alone make no address, so the button is off, and the Return key must not find a
    // way around it.
    sheet.addressField()->setPlainText(QStringLiteral(" , ;\n"));
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(members.sendings.isEmpty());
}

TEST_F(InviteSheetTest, SendingLeavesTheAddressesThatDidNotGoOut)
{
    sheet.setWorkspaceName(QStringLiteral("Acme"));
    sheet.show();
    // Three entries but two addresses, since the second repeats the first in another case.
    sheet.addressField()->setPlainText(QStringLiteral("Ada@Example.com\nada@example.com, bob@nodot"));
    EXPECT_EQ(sheet.sendButton()->text(), "Send 2 Invitations");
    button(&sheet, QStringLiteral("Administrator — Connections and invitations"))->click();
    QTest::keyClick(&sheet, Qt::Key_Return);

    ASSERT_EQ(members.sendings.size(), 1);
    // The sheet hands over the text as typed, with the repeat and the separators still in it; the
    // counting serves only the label here.
    EXPECT_EQ(members.sendings[0].emails, "Ada@Example.com\nada@example.com, bob@nodot");
    EXPECT_EQ(members.sendings[0].role, WorkspaceRole::admin);
    EXPECT_TRUE(sheet.sending());
    EXPECT_EQ(sheet.sendButton()->text(), "Sending…");
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    EXPECT_FALSE(sheet.addressField()->isEnabled());
    // Cancel stays usable during a sending, because the sheet may be closed without waiting for
    // the answer.
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());

    members.outcomes = {{"ada@example.com", InviteStatus::sent}, {"bob@nodot", InviteStatus::invalid}};
    emit members.released();
    ASSERT_TRUE(eventually([&] { return !sheet.sending(); }));
    // Only the refused address stays for another try. The count falls from 2 to 1, so the label
    // loses its number, and Cancel turns into Done because something has now been answered.
    EXPECT_EQ(sheet.addressField()->toPlainText(), "bob@nodot");
    EXPECT_TRUE(sheet.addressField()->isEnabled());
    EXPECT_EQ(sheet.sendButton()->text(), "Send Invitation");
    EXPECT_EQ(sheet.cancelButton()->text(), "Done");
    QLabel *sent = labelShowing(&sheet, QStringLiteral("ada@example.com"));
    QLabel *refused = labelShowing(&sheet, QStringLiteral(" · not a valid address"));
    ASSERT_NE(sent, nullptr);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(sent->palette().color(QPalette::WindowText), currentChrome().good);
    EXPECT_EQ(refused->palette().color(QPalette::WindowText), currentChrome().danger);
    savePicture(&sheet, QStringLiteral("invite-sheet-answered"));

    // A second sending replaces the lines of the first.
    members.outcomes = {{"bob@nodot.io", InviteStatus::sent}};
    sheet.addressField()->setPlainText(QStringLiteral("bob@nodot.io"));
    sheet.sendButton()->click();
    emit members.released();
    ASSERT_TRUE(eventually([&] { return !sheet.sending(); }));
    EXPECT_EQ(sheet.addressField()->toPlainText(), "");
    EXPECT_EQ(labelShowing(&sheet, QStringLiteral("ada@example.com")), nullptr);
    EXPECT_NE(labelShowing(&sheet, QStringLiteral("bob@nodot.io")), nullptr);
}

TEST_F(InviteSheetTest, ManyAnswersScrollAndDoneStaysInTheSheet)
{
    sheet.show();
    const int before = sheet.height();
    QStringList addresses;
    for (int i = 0; i < 150; ++i) {
        addresses.append(QStringLiteral("person%1@example.com").arg(i));
        members.outcomes.push_back({addresses.last(), InviteStatus::sent});
    }
    sheet.addressField()->setPlainText(addresses.join(u'\n'));
    sheet.sendButton()->click();
    emit members.released();
    ASSERT_TRUE(eventually([&] { return !sheet.sending(); }));
    // The 150 answer lines may add at most the fixed results height and 14 pixels to the sheet;
    // the rest has to scroll.
    EXPECT_LE(sheet.height(), before + InviteSheet::resultsHeight + 14);
    // The probe asks whether a label is hidden, not whether it is scrolled out of sight, so it
    // finds the last line as well.
    ASSERT_NE(labelShowing(&sheet, QStringLiteral("person149@example.com")), nullptr) << "the last line is there to scroll to";
    // The button's rectangle is mapped into the sheet's coordinates, because its own position is
    // relative to its parent widget.
    const QRect done(sheet.cancelButton()->mapTo(&sheet, QPoint()), sheet.cancelButton()->size());
    EXPECT_TRUE(sheet.rect().contains(done));
    EXPECT_EQ(sheet.cancelButton()->text(), "Done");
}

TEST(InviteSheetClosing, ClosingWhileSendingClosesAtOnceAndTheInvitationsStillGoOut)
{
    MembersDouble members;
    // The sheet lives on the heap because it deletes itself on closing. The QPointer turns null
    // when that happens and is the only way to see it.
    QPointer<InviteSheet> sheet = new InviteSheet(members.invite());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    sheet->addressField()->setPlainText(QStringLiteral("ada@example.com"));
    sheet->sendButton()->click();
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return sheet.isNull(); }));

    members.outcomes = {{"ada@example.com", InviteStatus::sent}};
    // The sheet is already gone here. The sending must still run to its end, without anything that
    // reaches back into the sheet.
    emit members.released();
    ASSERT_TRUE(eventually([&] { return members.finished == 1; }));
}

} // namespace

#include "invite_sheet_test.moc"
