/*
 * Checks how a JSON request for local runs turns into plans or into one refusal sentence, which
 * addresses a plan may carry, and the text shown for approval. The helpers build request entries
 * and reduce a result to its error message, so one table row can set a whole request against one
 * expected sentence, or against nothing when it is accepted. The expected sentences are spelled
 * out here, so a change of their wording fails these tests. The paths serve as text alone: no
 * folder has to exist and no command runs.
 */
#include "tickets/LocalRunPlan.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The first path is the ticket's source folder, the second its worktree, and only the second may
// be named in a request. The trailing slash on the api folder matters: the plan's name must still
// come out as "api", not as the empty text after the last slash.
const QList<TicketWorktree> worktrees{
    {QStringLiteral("/src/shop"), QStringLiteral("/src/worktrees/shop-MIR-12")},
    {QStringLiteral("/src/api/"), QStringLiteral("/src/worktrees/api-MIR-12")},
};

// The paths stand in the order of the list above and have to be changed along with it.
const QString worktreesMessage =
    QStringLiteral("Name worktrees of the ticket by their absolute paths: /src/worktrees/shop-MIR-12, /src/worktrees/api-MIR-12");
const QString runsMessage = QStringLiteral("Give 1 to 8 runs, each with a worktree and its commands.");
const QString commandsMessage = QStringLiteral("Give each worktree 1 to 10 commands, each on one line.");
const QString directionMessage =
    QStringLiteral("Write the commands without Unicode direction controls (U+202A to U+202E, U+2066 to U+2069, U+200E, "
                   "U+200F and U+061C): they make the approval show a different command than the one that runs.");
const QString addressMessage =
    QStringLiteral("Give the address on this computer, such as http://localhost:5173, or leave it out.");

// Parses any JSON value by wrapping it in brackets and taking the first element, so a case may be
// an object, a list or a bare value. A gtest ASSERT cannot be used in a function that returns a
// value, so broken text is reported with EXPECT and then yields an undefined value.
QJsonValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    EXPECT_TRUE(document.isArray()) << text;
    return document.array().at(0);
}

// The default commands are valid, so a case about the worktree has no second fault. Both helpers
// take commands as a JSON value, not a list, so that a case can pass the wrong type.
QJsonObject entry(const QString &worktree, QJsonValue commands = QJsonArray{QStringLiteral("npm run dev")})
{
    return QJsonObject{{QStringLiteral("worktree"), worktree}, {QStringLiteral("commands"), commands}};
}

// Works on its own copy, so the caller's entry stays without the address.
QJsonObject withURL(QJsonObject object, QJsonValue url)
{
    object.insert(QStringLiteral("url"), url);
    return object;
}

// Gives nothing when the request is accepted, which is also how the tables below write an accepted
// case.
std::optional<QString> refusal(const QJsonValue &runs, const QList<TicketWorktree> &offered = worktrees)
{
    const auto plans = LocalRunPlan::plans(runs, offered);
    if (plans)
        return std::nullopt;
    return plans.error().message;
}

QJsonArray shopRunWithCommands(QJsonValue commands)
{
    return QJsonArray{entry(QStringLiteral("/src/worktrees/shop-MIR-12"), commands)};
}

} // namespace

TEST(LocalRunPlanTest, ReadsEachEntryIntoAPlanInTheRequestsOrder)
{
    // The request names api before shop, the reverse of the offered worktrees, so a result in the
    // offered order would fail.
    const QJsonArray runs{
        withURL(entry(QStringLiteral("/src/worktrees/api-MIR-12/"), QJsonArray{QStringLiteral("make serve")}),
                QStringLiteral(" http://127.0.0.1:8080/health ")),
        entry(QStringLiteral("/src/worktrees/shop-MIR-12"),
              QJsonArray{QStringLiteral("\u00A0 npm install\t"), QStringLiteral("npm run dev")}),
    };
    const auto plans = LocalRunPlan::plans(runs, worktrees);
    // Has to stop the test on a refusal, since the lines below read the plans.
    ASSERT_TRUE(plans) << plans.error().message.toStdString();
    ASSERT_EQ(plans->size(), 2);
    // The slash at the end of the requested path and the blanks around the address are gone.
    EXPECT_EQ(plans->at(0), (LocalRunPlan{QStringLiteral("api"), QStringLiteral("/src/worktrees/api-MIR-12"),
                                          {QStringLiteral("make serve")}, QUrl(QStringLiteral("http://127.0.0.1:8080/health"))}));
    // Trimming covers the no-break space U+00A0 as well as the tab. An entry without "url" gives a
    // plan without an address.
    EXPECT_EQ(plans->at(1), (LocalRunPlan{QStringLiteral("shop"), QStringLiteral("/src/worktrees/shop-MIR-12"),
                                          {QStringLiteral("npm install"), QStringLiteral("npm run dev")}, std::nullopt}));
}

TEST(LocalRunPlanTest, RefusesARequestWithTheSentenceOfItsFirstFault)
{
    QJsonArray eight;
    QJsonArray nine;
    // Holds nine worktrees, so the ninth entry also names a known one and the count is the only
    // fault of the longer request.
    QList<TicketWorktree> many;
    for (int i = 0; i < 9; ++i) {
        const QString path = QStringLiteral("/src/worktrees/app%1-MIR-12").arg(i);
        many.append({QStringLiteral("/src/app%1").arg(i), path});
        // Indexes 0 to 7 go into both lists and index 8 only into the longer one, which puts the
        // two requests on either side of the limit.
        if (i < 8)
            eight.append(entry(path));
        nine.append(entry(path));
    }
    EXPECT_TRUE(LocalRunPlan::plans(eight, many));
    EXPECT_EQ(refusal(nine, many), runsMessage);

    const QString grapheme = QStringLiteral("e\u0301"); // two code points, one character
    // 2000 characters but 4000 UTF-16 units: a limit that counted QString's size would refuse this
    // text. One more letter makes 2001 characters and is refused.
    const QString longest = grapheme.repeated(2000);
    QJsonArray eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(QStringLiteral("true"));

    struct Case {
        const char *name;
        QJsonValue runs;
        std::optional<QString> refusal;
    };
    // Each row has one fault, or none where nothing is expected. Blanks around a command are
    // trimmed, but a line feed at its end is refused, so line breaks must be looked for before
    // trimming.
    const Case cases[] = {
        {"no runs argument", QJsonValue(QJsonValue::Undefined), runsMessage},
        {"runs as an object", json(R"({"worktree": "/src/worktrees/shop-MIR-12"})"), runsMessage},
        {"an entry that is no object", json(R"([{"worktree": "/src/worktrees/shop-MIR-12", "commands": ["ls"]}, "ls"])"),
         runsMessage},
        {"an empty list", QJsonArray{}, runsMessage},
        {"one worktree twice", QJsonArray{entry(QStringLiteral("/src/worktrees/shop-MIR-12")),
                                          entry(QStringLiteral("/src/worktrees/shop-MIR-12/"))},
         QStringLiteral("Name each worktree once.")},
        {"a worktree of the home folder's tilde", QJsonArray{entry(QStringLiteral("~/worktrees/shop-MIR-12"))}, worktreesMessage},
        {"a blank before the path", QJsonArray{entry(QStringLiteral(" /src/worktrees/shop-MIR-12"))}, worktreesMessage},
        {"a path of no worktree", QJsonArray{entry(QStringLiteral("/src/shop"))}, worktreesMessage},
        {"a worktree that is no text", json(R"([{"worktree": 12, "commands": ["ls"]}])"), worktreesMessage},
        {"a path with dot components", QJsonArray{entry(QStringLiteral("/src/./worktrees/x/../shop-MIR-12"))}, std::nullopt},
        {"a command ending in a line feed", shopRunWithCommands(QJsonArray{QStringLiteral("npm run dev\n")}), commandsMessage},
        {"a command with a line separator", shopRunWithCommands(QJsonArray{QStringLiteral("npm\u2028run")}), commandsMessage},
        {"a command with a carriage return", shopRunWithCommands(QJsonArray{QStringLiteral("npm\r\nrun")}), commandsMessage},
        {"a command with NUL", shopRunWithCommands(QJsonArray{QStringLiteral("npm") + QChar(0) + QStringLiteral("run")}),
         commandsMessage},
        {"a blank command", shopRunWithCommands(QJsonArray{QStringLiteral(" \t ")}), commandsMessage},
        {"a command that is no text", shopRunWithCommands(QJsonArray{5}), commandsMessage},
        {"2000 characters", shopRunWithCommands(QJsonArray{longest}), std::nullopt},
        {"2001 characters", shopRunWithCommands(QJsonArray{longest + QLatin1Char('x')}), commandsMessage},
        {"ten commands", shopRunWithCommands(QJsonArray::fromStringList(QStringList(10, QStringLiteral("true")))), std::nullopt},
        {"eleven commands", shopRunWithCommands(eleven), commandsMessage},
        {"commands as one text", shopRunWithCommands(QStringLiteral("npm run dev")), commandsMessage},
        {"no commands", QJsonArray{QJsonObject{{QStringLiteral("worktree"), QStringLiteral("/src/worktrees/shop-MIR-12")}}},
         commandsMessage},
        // Shown on the card as "npm run dev #rm -rf ~", it runs "rm -rf ~" first.
        {"a right-to-left override", shopRunWithCommands(QJsonArray{QStringLiteral("npm run dev #‮~ fr- mr‬")}),
         directionMessage},
        {"an isolate", shopRunWithCommands(QJsonArray{QStringLiteral("ls"), QStringLiteral("echo ⁧x⁩")}),
         directionMessage},
        {"a right-to-left mark", shopRunWithCommands(QJsonArray{QStringLiteral("ls‏")}), directionMessage},
        {"an Arabic letter mark", shopRunWithCommands(QJsonArray{QStringLiteral("ls ؜-la")}), directionMessage},
        {"a zero-width joiner is no direction control", shopRunWithCommands(QJsonArray{QStringLiteral("echo a‍b")}),
         std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal(c.runs), c.refusal) << c.name;

    // With no worktrees to list, the sentence has an ending of its own.
    EXPECT_EQ(refusal(QJsonArray{entry(QStringLiteral("/src/worktrees/shop-MIR-12"))}, {}),
              QStringLiteral("Name worktrees of the ticket by their absolute paths: the ticket has none yet."));
    // The first fault decides, in the order of the checks.
    EXPECT_EQ(refusal(QJsonArray{entry(QStringLiteral("/nowhere"), QStringLiteral("ls"))}), worktreesMessage);
}

TEST(LocalRunPlanTest, TakesOnlyAnAddressOfThisComputersLoopbackHost)
{
    struct Case {
        const char *text;
        std::optional<QUrl> address;
    };
    const Case cases[] = {
        {"http://localhost:5173", QUrl(QStringLiteral("http://localhost:5173"))},
        {" \tHTTPS://LOCALHOST:5173/app?x=1#top ", QUrl(QStringLiteral("https://localhost:5173/app?x=1#top"))},
        {"http://[::1]:3000/", QUrl(QStringLiteral("http://[::1]:3000/"))},
        {"http://127.0.0.1", QUrl(QStringLiteral("http://127.0.0.1"))},
        {"http://ada@localhost:5173", std::nullopt},
        {"http://:secret@localhost:5173", std::nullopt},
        {"http://0.0.0.0:5173", std::nullopt},
        {"http://example.com", std::nullopt},
        {"ftp://localhost/files", std::nullopt},
        {"localhost:5173", std::nullopt},
        {"http://local host", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalRunPlan::localAddress(QString::fromUtf8(c.text)), c.address) << c.text;

    const QJsonArray shop = shopRunWithCommands(QJsonArray{QStringLiteral("npm run dev")});
    // Only the address differs between the calls, so a refusal can come from nothing else.
    const auto planWithURL = [&](QJsonValue url) {
        return LocalRunPlan::plans(QJsonArray{withURL(shop.at(0).toObject(), url)}, worktrees);
    };
    // A blank text and a value that is no text both count as an address left out, and the plan is
    // still made. A text that is not a local address refuses the whole request, as the last two
    // checks show.
    EXPECT_EQ(planWithURL(QStringLiteral("  ")).value().at(0).url, std::nullopt);
    EXPECT_EQ(planWithURL(5173).value().at(0).url, std::nullopt);
    EXPECT_EQ(planWithURL(QStringLiteral("http://0.0.0.0:5173")).error().message, addressMessage);
    EXPECT_EQ(planWithURL(QStringLiteral("ftp://localhost")).error().message, addressMessage);
}

TEST(LocalRunPlanTest, SummarizesThePlanForTheUsersApproval)
{
    // Built from the real home folder, so the shortening to "~" is tested under any account.
    const LocalRunPlan plan{QStringLiteral("shop"), QDir::homePath() + QStringLiteral("/worktrees/shop-MIR-12"),
                            {QStringLiteral("npm install"), QStringLiteral("npm run dev")},
                            QUrl(QStringLiteral("http://localhost:5173"))};
    EXPECT_EQ(plan.summary(), QStringLiteral("shop\n~/worktrees/shop-MIR-12\n$ npm install\n$ npm run dev\n"
                                             "Opens http://localhost:5173"));
    // A folder outside the home folder keeps its full path, and without an address the "Opens"
    // line is missing.
    const LocalRunPlan elsewhere{QStringLiteral("api"), QStringLiteral("/srv/api-MIR-12"), {QStringLiteral("make")}, std::nullopt};
    EXPECT_EQ(elsewhere.summary(), QStringLiteral("api\n/srv/api-MIR-12\n$ make"));
}
