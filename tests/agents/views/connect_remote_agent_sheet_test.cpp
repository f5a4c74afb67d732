/*
 * Drives the dialog that looks for agents on another machine and saves the chosen one as a remote.
 * Most tests replace the lookup with one that hands back a prepared answer, at once or when a
 * latch opens; the last uses the real discovery with a fake ssh program. The usual path is to fill
 * in the address, look, choose among the found agents and connect, which saves the draft in the
 * store, emits a signal and closes the dialog. A change of address sends the user back to looking.
 */
#include "agents/views/ConnectRemoteAgentSheet.h"
#include "ui/Buttons.h"

#include "../FakeHome.h"
#include "AgentsStoreFixture.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/Pictures.h"

#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives each kind a made-up path, such as /opt/bin/gemini. Nothing has to exist there, as the
// prepared lookup only passes the paths on.
AgentPaths pathsOf(const QList<AgentKind> &kinds)
{
    AgentPaths paths;
    for (const AgentKind kind : kinds)
        paths.insert(kind, QStringLiteral("/opt/bin/") + agentKindRawValue(kind));
    return paths;
}

} // namespace

class ConnectSheet : public AgentsStoreFixture
{
protected:
    // A discovery that answers `found` once `gate` opens, and keeps what it was asked.
    ConnectRemoteAgentSheet::Discover discovery()
    {
        // The closure reads the fixture's members when the lookup runs, so a test may set `found`
        // and `gate` after the sheet was built. The fixture has to outlive every lookup.
        return [this](RemoteAgent agent, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            // Noted before any waiting, so the request can be read while the lookup is still held
            // up.
            asked.append(agent);
            // The copy keeps the latch alive across the wait even if the member is replaced
            // meanwhile. With no latch set the answer comes without waiting.
            const std::shared_ptr<Latch> waitFor = gate;
            if (waitFor)
                co_await waitFor->wait();
            // Read after the wait, so the answer is whatever the test has put there by the time
            // the latch opens.
            std::expected<AgentPaths, AgentServerError> answer = found;
            co_return answer;
        };
    }
    // Selecting everything first makes the typed text replace the old content instead of adding to
    // it.
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Runs the lookup to its end, so it suits tests that hold no latch closed.
    void findNow()
    {
        runTask(sheet.find());
    }
    QStringList pickerEntries() const
    {
        QStringList entries;
        for (int index = 0; index < sheet.agentPicker()->count(); ++index)
            entries.append(sheet.agentPicker()->itemText(index));
        return entries;
    }
    bool pickerShown() const { return sheet.agentPicker()->isVisibleTo(&sheet); }

    std::expected<AgentPaths, AgentServerError> found = pathsOf({AgentKind::codex});
    std::shared_ptr<Latch> gate;
    QList<RemoteAgent> asked;
    // Must stay the last member. Members are destroyed in reverse order, so the sheet goes before
    // the answer, the latch and the list that its lookup uses.
    ConnectRemoteAgentSheet sheet{store, nullptr, discovery()};
};

TEST_F(ConnectSheet, TrimsTheAddressBeforeItLooksAndOffersTheFoundAgents)
{
    sheet.show();
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    EXPECT_EQ(sheet.folderField()->text(), QStringLiteral("~"));
    // Pasted with what came around it.
    sheet.hostField()->setText(QStringLiteral("  my-server \n"));
    type(sheet.portField(), QStringLiteral(" 22 "));
    type(sheet.identityField(), QStringLiteral("~/.ssh/id  "));
    found = pathsOf({AgentKind::claude, AgentKind::codex});
    // Looking up trims the host and the port, and the checks below want the trimmed text both in
    // the request and back in the fields.
    findNow();

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].host, QStringLiteral("my-server"));
    EXPECT_EQ(asked[0].port, QStringLiteral("22"));
    // The identity file keeps its trailing spaces, since spaces can be part of a file name.
    EXPECT_EQ(asked[0].identityFile, QStringLiteral("~/.ssh/id  "));
    EXPECT_EQ(sheet.hostField()->text(), QStringLiteral("my-server"));
    EXPECT_EQ(sheet.portField()->text(), QStringLiteral("22"));
    // The fixed order of kinds; the draft's Codex stays chosen.
    EXPECT_TRUE(pickerShown());
    EXPECT_EQ(pickerEntries(), (QStringList{QStringLiteral("Claude Code"), QStringLiteral("Codex")}));
    EXPECT_EQ(sheet.agentPicker()->currentText(), QStringLiteral("Codex"));
    EXPECT_TRUE(sheet.connectButton()->isEnabled());
    savePicture(&sheet, QStringLiteral("connect-remote-agent-sheet"));
}

TEST_F(ConnectSheet, ChoosesTheFirstFoundKindOrSaysNoneWasFound)
{
    struct Case {
        const char *name;
        QList<AgentKind> kinds;
        QStringList entries;
        bool nothingFound;
    };
    // In the first case Droid is given before opencode, yet opencode is listed first. The draft
    // starts on Codex, which was not found, so the choice falls to the first entry of the picker.
    const Case cases[] = {
        {"opencode before Droid", {AgentKind::droid, AgentKind::opencode}, {QStringLiteral("opencode"), QStringLiteral("Droid")}, false},
        {"nothing", {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own sheet, so a kind chosen in one case cannot carry over into the
        // next.
        ConnectRemoteAgentSheet fresh(store, nullptr, discovery());
        fresh.show();
        fresh.hostField()->setText(QStringLiteral("box"));
        found = pathsOf(c.kinds);
        runTask(fresh.find());
        QStringList entries;
        for (int index = 0; index < fresh.agentPicker()->count(); ++index)
            entries.append(fresh.agentPicker()->itemText(index));
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(fresh.agentPicker()->isVisibleTo(&fresh), !c.nothingFound);
        EXPECT_EQ(shownTexts(&fresh).contains(QString::fromLatin1(ConnectRemoteAgentSheet::noAgentSentence)), c.nothingFound);
        // A lookup that succeeds but finds nothing leaves nothing to connect to, so the button
        // stays off.
        EXPECT_EQ(fresh.connectButton()->isEnabled(), !c.nothingFound);
        if (c.nothingFound) {
            savePicture(&fresh, QStringLiteral("connect-remote-agent-sheet-nothing"));
        } else {
            EXPECT_EQ(fresh.draft().kind, AgentKind::opencode);
        }
    }
}

TEST_F(ConnectSheet, ANewAddressForgetsWhatWasFoundAndANewFolderOrNameDoesNot)
{
    struct Case {
        const char *name;
        // A pointer to the getter, not to a field, so one table can serve any sheet; it is called
        // on the sheet inside the loop.
        QLineEdit *(ConnectRemoteAgentSheet::*field)() const;
        bool forgets;
    };
    const Case cases[] = {
        {"host", &ConnectRemoteAgentSheet::hostField, true},
        {"user", &ConnectRemoteAgentSheet::userField, true},
        {"port", &ConnectRemoteAgentSheet::portField, true},
        {"identity file", &ConnectRemoteAgentSheet::identityField, true},
        {"remote folder", &ConnectRemoteAgentSheet::folderField, false},
        {"display name", &ConnectRemoteAgentSheet::nameField, false},
    };
    sheet.show();
    sheet.hostField()->setText(QStringLiteral("box"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have dropped the result, so every pass looks again first. The
        // inserted characters stay: by the time the port is tried, the host is already "box2".
        findNow();
        ASSERT_TRUE(sheet.found());
        (sheet.*c.field)()->insert(QStringLiteral("2"));
        // Result, picker and button must go together. The folder and the name play no part in
        // reaching the machine, so changing them keeps all three.
        EXPECT_EQ(sheet.found().has_value(), !c.forgets);
        EXPECT_EQ(pickerShown(), !c.forgets);
        EXPECT_EQ(sheet.connectButton()->isEnabled(), !c.forgets);
    }

    // A failed lookup's text goes the same way.
    sheet.portField()->clear();
    found = std::unexpected(AgentServerError{QStringLiteral("Host key verification failed.")});
    findNow();
    EXPECT_EQ(sheet.error(), QStringLiteral("Host key verification failed."));
    EXPECT_TRUE(sheet.errorLabel()->isVisibleTo(&sheet));
    savePicture(&sheet, QStringLiteral("connect-remote-agent-sheet-failed"));
    sheet.hostField()->insert(QStringLiteral("x"));
    EXPECT_EQ(sheet.error(), std::nullopt);
    EXPECT_FALSE(sheet.errorLabel()->isVisibleTo(&sheet));
}

TEST_F(ConnectSheet, ConnectSavesTheChosenAgentUnderItsNameOrOneMadeUp)
{
    struct Case {
        const char *name;
        QString typed;
        QString saved;
    };
    // The name is trimmed before it is judged, so three spaces count as no name. The made-up one
    // joins the agent's display name and the host: "Gemini CLI on my-server".
    const Case cases[] = {
        {"no name", QString(), QStringLiteral("Gemini CLI on my-server")},
        {"spaces only", QStringLiteral("   "), QStringLiteral("Gemini CLI on my-server")},
        {"a name between spaces", QStringLiteral("  Box "), QStringLiteral("Box")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectRemoteAgentSheet fresh(store, nullptr, discovery());
        QSignalSpy connected(&fresh, &ConnectRemoteAgentSheet::connected);
        fresh.show();
        fresh.hostField()->setText(QStringLiteral("my-server"));
        fresh.nameField()->setText(c.typed);
        found = pathsOf({AgentKind::gemini});
        runTask(fresh.find());
        fresh.connectAgent();

        ASSERT_EQ(connected.size(), 1);
        // All cases share one store and each adds a record, so the last one belongs to the current
        // case.
        const RemoteAgent &saved = store.remotes().last();
        EXPECT_EQ(connected[0][0].value<QUuid>(), saved.id);
        // The draft's id is kept on saving and is the one the signal carries, so a receiver can
        // find the record by it.
        EXPECT_EQ(saved.id, fresh.draft().id);
        EXPECT_EQ(saved.name, c.saved);
        EXPECT_EQ(saved.kind, AgentKind::gemini);
        // The path comes from the lookup's answer for the chosen kind; the user does not enter it.
        EXPECT_EQ(saved.executable, QStringLiteral("/opt/bin/gemini"));
        EXPECT_EQ(saved.directory, QStringLiteral("~"));
        EXPECT_EQ(fresh.result(), QDialog::Accepted);
        EXPECT_FALSE(fresh.isVisible());
    }
}

TEST_F(ConnectSheet, AFolderBrokenAfterTheLookupKeepsTheSheetOpenWithItsSentence)
{
    sheet.show();
    sheet.hostField()->setText(QStringLiteral("box"));
    findNow();
    // Changing the folder keeps the found agents, so Connect can still be pressed and the tab in
    // the path is noticed only when saving.
    sheet.folderField()->setText(QStringLiteral("~/a\tb"));
    QSignalSpy connected(&sheet, &ConnectRemoteAgentSheet::connected);
    sheet.connectButton()->click();

    EXPECT_TRUE(connected.isEmpty());
    EXPECT_TRUE(store.remotes().isEmpty());
    EXPECT_EQ(sheet.error(), QStringLiteral("Paths must not contain control characters."));
    // The refused save leaves the result in place, so the folder can be corrected without a second
    // lookup.
    EXPECT_TRUE(sheet.found());
    EXPECT_TRUE(pickerShown());
    EXPECT_TRUE(sheet.connectButton()->isEnabled());
    EXPECT_TRUE(sheet.isVisible());

    // A space is allowed in a path; only the control character was refused. The spy has run since
    // before the first attempt, so its single signal comes from this one.
    sheet.folderField()->setText(QStringLiteral("~/a b"));
    sheet.connectButton()->click();
    ASSERT_EQ(connected.size(), 1);
    EXPECT_EQ(store.remotes().last().directory, QStringLiteral("~/a b"));
}

TEST_F(ConnectSheet, WhileItLooksOnlyCancelWorksAndClosingDropsTheOutcome)
{
    sheet.show();
    sheet.activateWindow();
    sheet.hostField()->setText(QStringLiteral("box"));
    // With the latch closed the lookup stays pending, which holds the sheet in its looking state
    // for the checks below.
    gate = std::make_shared<Latch>();
    // A click starts the lookup and returns. `findNow` would wait for an end that cannot come
    // before the latch opens.
    QTest::mouseClick(sheet.findButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet.looking());
    EXPECT_FALSE(sheet.findButton()->isEnabled());
    EXPECT_FALSE(sheet.hostField()->isEnabled());
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    savePicture(&sheet, QStringLiteral("connect-remote-agent-sheet-looking"));

    // Return does nothing while Connect cannot be pressed; Escape closes at once.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);

    // Opened only after the sheet has closed, so the waiting lookup gets its answer, Codex, too
    // late. The sheet must stop looking and still hold no result.
    gate->release();
    ASSERT_TRUE(eventually([this] { return !sheet.looking(); }));
    EXPECT_EQ(sheet.found(), std::nullopt);
    EXPECT_TRUE(store.remotes().isEmpty());
}

TEST_F(ConnectSheet, ReturnConnectsOnceConnectCanBePressed)
{
    sheet.show();
    sheet.hostField()->setText(QStringLiteral("box"));
    QSignalSpy connected(&sheet, &ConnectRemoteAgentSheet::connected);
    // Before a lookup Return must neither connect nor close the sheet.
    QTest::keyClick(sheet.hostField(), Qt::Key_Return);
    EXPECT_TRUE(connected.isEmpty());
    EXPECT_TRUE(sheet.isVisible());
    findNow();
    QTest::keyClick(sheet.hostField(), Qt::Key_Return);
    // One signal and one saved record show that a single Return connects once.
    EXPECT_EQ(connected.size(), 1);
    EXPECT_EQ(store.remotes().size(), 1);
}

// The real discovery through a fake ssh that runs the remote command in a shell here.
TEST_F(ConnectSheet, FindsTheAgentsOfTheMachineOverSshAndChecksTheHostFirst)
{
    FakeHome home;
    FakePrograms programs;
    // The lookup is expected to find this program in the home folder's .local/bin and report its
    // full path.
    home.write(QStringLiteral(".local/bin/opencode"), "#!/bin/sh\n", true);
    // The fake ssh writes its arguments to a file, each followed by a zero byte, so arguments with
    // spaces stay apart. The empty loop leaves `last` holding the final argument, which is the
    // remote command, and the script then runs it in a local shell with SHELL set to /bin/sh.
    const QString ssh = programs.add(QStringLiteral("ssh"), R"(printf '%s\0' "$@" > "$HOME/ssh-args"
for last; do :; done
export SHELL=/bin/sh
exec /bin/sh -c "$last"
)");
    ConnectRemoteAgentSheet overSsh(store, nullptr, [ssh](RemoteAgent agent, CancellationToken cancellation) {
        return discoverRemoteAgents(std::move(agent), std::move(cancellation), ssh);
    });
    overSsh.show();
    // The host is still empty, so the lookup must fail on the address alone. The arguments file
    // does not exist afterwards, which shows that ssh was not started.
    runTask(overSsh.find());
    EXPECT_EQ(overSsh.error(),
              QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username."));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("ssh-args"))));

    overSsh.hostField()->setText(QStringLiteral("box"));
    // This lookup starts real processes, so it gets a generous time limit.
    runTask(overSsh.find(), 90s);
    EXPECT_EQ(overSsh.error(), std::nullopt);
    EXPECT_EQ(overSsh.found(), (AgentPaths{{AgentKind::opencode, home.filePath(QStringLiteral(".local/bin/opencode"))}}));
    EXPECT_EQ(overSsh.draft().kind, AgentKind::opencode);
    // The length is given because the text contains zero bytes and would otherwise end after "--":
    // 2 + 1 + 3 + 1 = 7. The host must follow "--" directly, the mark after which ssh reads no
    // more options.
    EXPECT_TRUE(home.read(QStringLiteral("ssh-args")).contains(QByteArray("--\0box\0", 7)));
}
