#include "agents/widgets/JoinAgentForm.h"

#include "agents/views/AgentsStoreFixture.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "ui/Buttons.h"
#include "ui/Theming.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>

namespace {

const QString password = QStringLiteral("correct horse");

RunningSession codexThread(const QString &id, const QString &title, qint64 minutesAgo)
{
    return RunningSession{AgentJoin::codex(id), title, "/work/app",
                          QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo), false, QByteArray("/work/app")};
}

class JoinAgentFormTest : public AgentsStoreFixture
{
protected:
    // Codex's threads as the test sets them, counting the searches.
    JoinAgentForm::CodexSessions codexSessions()
    {
        return [this]() -> QCoro::Task<JoinAgentForm::Sessions> {
            ++codexSearches;
            // A copy: returning the member itself would move it away after the first search.
            JoinAgentForm::Sessions sessions = codexAnswer;
            co_return sessions;
        };
    }

    // The scripted `opencode serve`, with the password the test's server expects.
    void startOpencode(const QJsonArray &sessions)
    {
        const QString scriptPath = scratch.filePath(QStringLiteral("script.json"));
        QFile script(scriptPath);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QJsonDocument(QJsonObject{{QStringLiteral("sessions"), sessions}}).toJson());
        script.close();
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OPENCODE_SERVER_PASSWORD"), password);
        environment.insert(QStringLiteral("MIRELO_FAKE_OPENCODE_SCRIPT"), scriptPath);
        environment.insert(QStringLiteral("MIRELO_FAKE_OPENCODE_LOG"), scratch.filePath(QStringLiteral("log.jsonl")));
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral(MIRELO_FAKE_OPENCODE), {QStringLiteral("serve"), QStringLiteral("--port"), QString::number(port)});
        ASSERT_TRUE(eventually([&] { return server.canReadLine(); })) << "the server never printed its address";
        const QString line = QString::fromUtf8(server.readLine()).trimmed();
        address = line.sliced(line.indexOf(QStringLiteral("http://")));
    }
    // The requests the server logged; its first line tells of its start.
    qsizetype requestsMade() const
    {
        QFile log(scratch.filePath(QStringLiteral("log.jsonl")));
        qsizetype requests = 0;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n'))
                requests += QJsonDocument::fromJson(line).object().contains(u"method") ? 1 : 0;
        }
        return requests;
    }
    void findAndWait(JoinAgentForm &form)
    {
        form.findButton()->click();
        ASSERT_TRUE(eventually([&] { return !form.looking(); }));
    }

    ~JoinAgentFormTest() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(int(eventLimit.count()));
        }
    }

    int codexSearches = 0;
    JoinAgentForm::Sessions codexAnswer = QList<RunningSession>{};
    ScratchDir scratch;
    QProcess server;
    QString address;
};

} // namespace

TEST(JoinAgentFormAddress, AcceptsExactlyHttpOrHttpsWithAHost)
{
    struct Case {
        const char *typed;
        std::optional<const char *> want;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4096", "http://127.0.0.1:4096"},
        {" \thttps://opencode.example:4096/\t ", "https://opencode.example:4096/"},
        {"127.0.0.1:4096", std::nullopt},
        {"ftp://127.0.0.1:4096", std::nullopt},
        {"httpx://127.0.0.1:4096", std::nullopt},
        {"http+unix://127.0.0.1:4096", std::nullopt},
        {"http:/path", std::nullopt},
        {"http://", std::nullopt},
        {"http://127.0.0.1:4096\n", std::nullopt},
        {"http://me:secret@127.0.0.1:4096", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<QUrl> url = JoinAgentForm::serverAddress(QString::fromLatin1(c.typed));
        EXPECT_EQ(url.has_value(), c.want.has_value());
        if (url && c.want) {
            EXPECT_EQ(url->toString(), QString::fromLatin1(*c.want));
        }
    }
}

TEST_F(JoinAgentFormTest, WaitsForDiscoveryThenListsCodexWithoutAClick)
{
    codexAnswer = QList<RunningSession>{codexThread(QStringLiteral("t-1"), QStringLiteral("Fix login"), 5)};
    JoinAgentForm form(store, AgentKind::codex, nullptr, codexSessions());
    EXPECT_TRUE(shownTexts(&form).contains(QStringLiteral("Looking for agents…")));
    EXPECT_EQ(codexSearches, 0);
    EXPECT_FALSE(form.joinButton()->isEnabled());

    discover({AgentKind::codex});
    ASSERT_TRUE(eventually([&] { return form.found().has_value(); }));
    EXPECT_EQ(codexSearches, 1);
    EXPECT_EQ(form.chosen(), QStringLiteral("t-1"));
    EXPECT_TRUE(form.joinButton()->isEnabled());
}

TEST_F(JoinAgentFormTest, StartsOnAJoinableAgentOrExplainsThatNoneIsInstalled)
{
    discover({AgentKind::claude, AgentKind::gemini});
    {
        JoinAgentForm form(store, AgentKind::codex, nullptr, codexSessions());
        const QStringList texts = shownTexts(&form);
        EXPECT_TRUE(texts.contains(QStringLiteral("Mirelo can join a session of Codex or opencode. Install one of them, so "
                                                  "that your shell finds the codex or opencode command.")));
        EXPECT_FALSE(texts.contains(QStringLiteral("Refresh")));
        EXPECT_FALSE(form.joinButton()->isEnabled());
        EXPECT_EQ(codexSearches, 0);
        savePicture(&form, QStringLiteral("join-form-no-agent"));
    }

    discover({AgentKind::claude, AgentKind::codex, AgentKind::opencode});
    JoinAgentForm form(store, AgentKind::claude, nullptr, codexSessions());
    EXPECT_EQ(form.kind(), AgentKind::codex);
    ASSERT_TRUE(eventually([&] { return form.found().has_value(); }));
    EXPECT_EQ(codexSearches, 1);
    EXPECT_EQ(form.feedbackText(), QStringLiteral("No Codex session runs. Start `codex` in a terminal, then click Refresh."));
    // opencode is searched only when asked.
    form.setKind(AgentKind::opencode);
    EXPECT_EQ(form.found(), std::nullopt);
    EXPECT_EQ(form.feedbackText(), QString());
    EXPECT_EQ(codexSearches, 1);
}

TEST_F(JoinAgentFormTest, RefreshKeepsTheChosenSessionWhileItRunsAndJoinSelectsTheNewSession)
{
    discover({AgentKind::codex});
    codexAnswer = QList<RunningSession>{codexThread(QStringLiteral("t-1"), QStringLiteral("Fix login"), 9),
                                        codexThread(QStringLiteral("t-2"), QString(), 2)};
    JoinAgentForm form(store, AgentKind::codex, nullptr, codexSessions());
    ASSERT_TRUE(eventually([&] { return form.found().has_value(); }));
    EXPECT_EQ(form.chosen(), QStringLiteral("t-1"));
    form.sessionList()->setCurrentRow(1);
    EXPECT_EQ(form.chosen(), QStringLiteral("t-2"));
    EXPECT_TRUE(shownTexts(form.sessionList()).contains(QStringLiteral("Untitled session")));

    findAndWait(form);
    EXPECT_EQ(codexSearches, 2);
    EXPECT_EQ(form.chosen(), QStringLiteral("t-2"));
    codexAnswer = QList<RunningSession>{codexThread(QStringLiteral("t-3"), QStringLiteral("New"), 1),
                                        codexThread(QStringLiteral("t-1"), QStringLiteral("Fix login"), 9)};
    findAndWait(form);
    EXPECT_EQ(form.chosen(), QStringLiteral("t-3"));

    QSignalSpy joined(&form, &JoinAgentForm::joined);
    form.show();
    QTest::keyClick(&form, Qt::Key_Return);
    ASSERT_EQ(joined.size(), 1);
    ASSERT_EQ(store.sessions().size(), 1);
    EXPECT_EQ(joined[0][0].toUuid(), store.sessions()[0]->id());
    EXPECT_EQ(store.sessions()[0]->joined(), AgentJoin::codex(QStringLiteral("t-3")));
    EXPECT_FALSE(form.isVisible());
}

// A long title or folder is shortened within the list's width, so the time stays in view, and the
// chosen row's inks read on the selection colour.
TEST_F(JoinAgentFormTest, RowsAreAsWideAsTheListAndTheChosenOneStaysReadable)
{
    discover({AgentKind::codex});
    RunningSession long_ = codexThread(QStringLiteral("t-1"), QString(120, u'T'), 9);
    long_.directory = QByteArray("/work/") + QByteArray(160, 'd');
    codexAnswer = QList<RunningSession>{long_, codexThread(QStringLiteral("t-2"), QStringLiteral("Short"), 2)};
    JoinAgentForm form(store, AgentKind::codex, nullptr, codexSessions());
    form.show();
    ASSERT_TRUE(eventually([&] { return form.found().has_value(); }));
    QCoreApplication::processEvents();
    QListWidget *list = form.sessionList();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    for (int row = 0; row < list->count(); ++row) {
        const QWidget *shown = list->itemWidget(list->item(row));
        ASSERT_NE(shown, nullptr);
        EXPECT_LE(shown->width(), list->viewport()->width()) << row;
    }
    const QList<ElidedLabel *> lines = list->itemWidget(list->item(0))->findChildren<ElidedLabel *>();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1]->shownText().endsWith(QStringLiteral("9 minutes ago"))) << lines[1]->shownText().toStdString();
    EXPECT_EQ(list->palette().color(QPalette::Highlight), currentChrome().selection);
    savePicture(&form, QStringLiteral("join-form-long-rows"));
}

TEST_F(JoinAgentFormTest, ACodexFailureShowsItsSentenceAndClearsTheList)
{
    discover({AgentKind::codex});
    codexAnswer = QList<RunningSession>{codexThread(QStringLiteral("t-1"), QStringLiteral("Fix login"), 9)};
    JoinAgentForm form(store, AgentKind::codex, nullptr, codexSessions());
    ASSERT_TRUE(eventually([&] { return form.found().has_value(); }));
    codexAnswer = std::unexpected(AgentServerError{QStringLiteral("Codex is not running <b>here</b>.")});
    findAndWait(form);
    EXPECT_EQ(form.found(), std::nullopt);
    EXPECT_EQ(form.chosen(), std::nullopt);
    EXPECT_EQ(form.feedbackText(), QStringLiteral("Codex is not running <b>here</b>."));
    EXPECT_TRUE(shownTexts(&form).contains(QStringLiteral("Codex is not running <b>here</b>.")));
    EXPECT_FALSE(form.joinButton()->isEnabled());
}

TEST_F(JoinAgentFormTest, ListsTheSessionsOfAnOpencodeServerWithoutShowingItsPassword)
{
    startOpencode(QJsonDocument::fromJson(R"([
        {"id":"ses_a","title":"Fix login","directory":"/work/app","time":{"updated":1700000000000}},
        {"id":"ses_b","directory":"/work/lib","time":{"updated":1800000000000}}
    ])").array());
    discover({AgentKind::opencode});
    JoinAgentForm form(store, AgentKind::opencode, nullptr, codexSessions());
    EXPECT_EQ(requestsMade(), 0) << "opencode is searched only when asked";
    form.addressField()->setText(QStringLiteral("  ") + address + QStringLiteral("\t"));
    form.passwordField()->setText(password);
    findAndWait(form);
    ASSERT_TRUE(form.found().has_value()) << form.feedbackText().toStdString();
    ASSERT_EQ(form.found()->size(), 2);
    // Newest first.
    EXPECT_EQ(form.found()->at(0).join.label, address + QStringLiteral(" ses_b"));
    EXPECT_EQ(form.found()->at(1).join.label, address + QStringLiteral(" ses_a"));
    EXPECT_EQ(form.chosen(), address + QStringLiteral(" ses_b"));
    const QStringList rows = shownTexts(form.sessionList());
    EXPECT_TRUE(rows.contains(QStringLiteral("Untitled session")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Fix login")));
    for (const QString &text : shownTexts(&form))
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
    form.show();
    savePicture(&form, QStringLiteral("join-form-opencode"));
    EXPECT_EQ(cutTexts(&form), QStringList());

    // A wrong password: the server's refusal, and the list goes.
    form.passwordField()->setText(QStringLiteral("wrong"));
    findAndWait(form);
    EXPECT_EQ(form.feedbackText(), QStringLiteral("opencode refused the password."));
    EXPECT_EQ(form.found(), std::nullopt);
    // Editing the address after a failure clears nothing but the list: the failure still explains.
    form.addressField()->setText(address + QStringLiteral("/"));
    EXPECT_EQ(form.feedbackText(), QStringLiteral("opencode refused the password."));
}

TEST_F(JoinAgentFormTest, AnAddressThatIsNotHttpIsRefusedWithoutContactingAnything)
{
    startOpencode(QJsonArray{});
    discover({AgentKind::opencode});
    JoinAgentForm form(store, AgentKind::opencode, nullptr, codexSessions());
    const QString sentence = QString::fromLatin1(JoinAgentForm::addressSentence);
    for (const QString &typed : {address.sliced(QStringLiteral("http://").size()), QStringLiteral("httpx") + address.sliced(4)}) {
        SCOPED_TRACE(typed.toStdString());
        form.addressField()->setText(typed);
        findAndWait(form);
        EXPECT_EQ(form.feedbackText(), sentence);
        EXPECT_EQ(form.found(), std::nullopt);
    }
    EXPECT_TRUE(shownTexts(&form).contains(
        QStringLiteral("Enter the address that opencode serve printed, such as http://127.0.0.1:4096.")));
    EXPECT_EQ(requestsMade(), 0);

    // The same server at its real address has no session; the failure gives way.
    form.addressField()->setText(address);
    form.passwordField()->setText(password);
    findAndWait(form);
    EXPECT_EQ(form.feedbackText(), QStringLiteral("This server has no session."));
    EXPECT_GT(requestsMade(), 0);
}

TEST_F(JoinAgentFormTest, AResultForAnAddressEditedMeanwhileIsDropped)
{
    startOpencode(QJsonDocument::fromJson(R"([{"id":"ses_a","title":"Fix login","directory":"/work/app"}])").array());
    discover({AgentKind::opencode});
    JoinAgentForm form(store, AgentKind::opencode, nullptr, codexSessions());
    form.addressField()->setText(address);
    form.passwordField()->setText(password);
    form.findButton()->click();
    ASSERT_TRUE(form.looking());
    EXPECT_FALSE(form.findButton()->isEnabled());
    // The answer is on its way when the user edits the address.
    form.addressField()->setText(address + QStringLiteral("/"));
    ASSERT_TRUE(eventually([&] { return !form.looking(); }));
    EXPECT_GT(requestsMade(), 0);
    EXPECT_EQ(form.found(), std::nullopt);
    EXPECT_EQ(form.chosen(), std::nullopt);
    EXPECT_EQ(form.feedbackText(), QString());
    EXPECT_TRUE(form.findButton()->isEnabled());
    EXPECT_FALSE(form.joinButton()->isEnabled());
}
