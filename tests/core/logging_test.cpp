// What a log line may carry of outside text, and the categories staying quiet unless asked.
#include "core/Logging.h"

#include "support/QtPrinters.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

TEST(ForLog, BoundsOutsideTextAndKeepsItOnOneLine)
{
    // This character lies beyond the Basic Multilingual Plane and takes two UTF-16 units in a
    // QString.
    const QString face = QStringLiteral("\U0001F600");
    struct Case {
        const char *name;
        QString text;
        qsizetype longest;
        QString shown;
    };
    // Bounds and totals count UTF-16 units. "ab", the face and "cd" make 2 + 2 + 2 = 6; a bound of
    // 3 would fall inside the face, so the cut moves back to 2. Control characters are replaced
    // one for one, which is why "\r\n" leaves two replacement characters.
    const Case cases[] = {
        {"short text stays", QStringLiteral("fatal: bad revision"), 200, QStringLiteral("fatal: bad revision")},
        {"exactly at the bound", QStringLiteral("abcd"), 4, QStringLiteral("abcd")},
        {"cut with the length in all", QStringLiteral("abcdef"), 4, QStringLiteral("abcd\u2026 (6 characters in all)")},
        {"a pair is not halved", QStringLiteral("ab") + face + QStringLiteral("cd"), 3,
         QStringLiteral("ab\u2026 (6 characters in all)")},
        {"a line break cannot fake a line", QStringLiteral("one\ntwo\r\nthree"), 200,
         QStringLiteral("one\uFFFDtwo\uFFFD\uFFFDthree")},
        {"an escape cannot steer a terminal", QStringLiteral("\x1b[2Jx"), 200, QStringLiteral("\uFFFD[2Jx")},
        {"nothing room for", QStringLiteral("abc"), 0, QStringLiteral("\u2026 (3 characters in all)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forLog(QStringView(c.text), c.longest), c.shown);
    }
}

TEST(ForLog, ReadsBytesOnlyAsFarAsItShows)
{
    // Six bytes make five characters here, within the bound of 10, so no total is added.
    EXPECT_EQ(forLog(QByteArrayView("caf\xc3\xa9\n"), 10), QStringLiteral("caf\u00e9\uFFFD"));
    const QByteArray huge(10'000'000, 'x');
    // Without a bound, 200 characters are shown. The total is in bytes, unlike the QString form,
    // because counting characters would mean decoding all ten million bytes.
    EXPECT_EQ(forLog(QByteArrayView(huge)), QString(200, u'x') + QStringLiteral("\u2026 (10000000 bytes in all)"));
    // A character cut by the end of what is read is not shown half.
    EXPECT_EQ(forLog(QByteArrayView("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"), 1), QStringLiteral("\u20ac\u2026 (9 bytes in all)"));
}

TEST(LoggingCategories, AreQuietUntilTheRulesTurnThemOn)
{
    const QLoggingCategory *const categories[] = {&lcApi(),     &lcAgents(),  &lcAgentServers(), &lcGit(),
                                                  &lcDbus(),    &lcUpdates(), &lcStartup()};
    for (const QLoggingCategory *category : categories) {
        SCOPED_TRACE(category->categoryName());
        // The rule "mirelo.*" below works by this prefix; a category named otherwise would stay
        // quiet when it is set.
        EXPECT_TRUE(QByteArrayView(category->categoryName()).startsWith("mirelo."));
        EXPECT_FALSE(category->isDebugEnabled());
        EXPECT_FALSE(category->isInfoEnabled());
        EXPECT_TRUE(category->isWarningEnabled());
    }
    QLoggingCategory::setFilterRules(QStringLiteral("mirelo.*=true"));
    for (const QLoggingCategory *category : categories)
        EXPECT_TRUE(category->isDebugEnabled()) << category->categoryName();
    // Filter rules hold for the whole process, so they are reset here for the tests that run
    // later.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(lcGit().isDebugEnabled());
}

namespace {

// A Qt message handler is a plain function pointer and cannot capture anything, so what it hears
// is kept in a global.
QStringList heard;

void hear(QtMsgType, const QMessageLogContext &, const QString &message)
{
    heard.append(message);
}

} // namespace

TEST(QtMessages, OnlyTheRuntimeFolderWarningIsDropped)
{
    heard.clear();
    // This handler has to be in place before the filter is installed, so that the filter has it to
    // pass messages on to.
    const QtMessageHandler before = qInstallMessageHandler(hear);
    dropQtRuntimeFolderWarning();
    // Installing the filter twice must neither lose a message nor deliver it twice: each kept one
    // is expected once.
    dropQtRuntimeFolderWarning();
    // Both QStandardPaths warnings start alike, so the filter cannot go by that prefix; the one
    // about wrong permissions must get through.
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-ada'");
    qWarning("QStandardPaths: wrong permissions on runtime directory /run/user/1000");
    qCWarning(lcGit) << "git failed";
    qInstallMessageHandler(before);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("QStandardPaths: wrong permissions on runtime directory /run/user/1000"),
                                  QStringLiteral("git failed")}));
}
