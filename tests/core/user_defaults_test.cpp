/*
 * Exercises the settings store through its public calls: typed reads with a fallback, JSON values
 * kept beside plain ones, change signals, keys that hold slashes, and the file on disk. A store
 * built without a path works on mirelo/mirelo.conf below the generic config location, which two
 * tests look up for themselves. Those two let the writing store go out of scope first and then
 * look at the file from outside. One test expects the full list of keys to be just its own, so
 * what the other tests write must not reach it.
 */
#include "core/UserDefaults.h"

#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(UserDefaults, PlainValuesFallBackToTheirDefaults)
{
    UserDefaults defaults;
    EXPECT_FALSE(defaults.contains(QStringLiteral("notifications.turnEnded")));
    // The fallbacks here (true, 30, "system") all differ from the type's empty value, so a read
    // that gave false, 0 or "" would fail.
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("notifications.turnEnded"), true));
    EXPECT_EQ(defaults.intValue(QStringLiteral("missing"), 30), 30);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("theme"), QStringLiteral("system")), QStringLiteral("system"));

    defaults.setValue(QStringLiteral("notifications.turnEnded"), false);
    defaults.setValue(QStringLiteral("reload"), 45);
    // The fallback is the opposite of the stored value, so a store that took false for absent
    // would be caught.
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("notifications.turnEnded"), true));
    EXPECT_EQ(defaults.intValue(QStringLiteral("reload"), 30), 45);
}

TEST(UserDefaults, KeepsTheUsersSettingsInTheXdgConfigFolder)
{
    {
        UserDefaults defaults;
        defaults.setValue(QStringLiteral("work.pins.v1"), QStringLiteral("[]"));
    }
    const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                 .filePath(QStringLiteral("mirelo/mirelo.conf"));
    EXPECT_TRUE(QFileInfo::exists(expected)) << expected.toStdString();
    // The first store is gone by now, so this one has to find the value for itself.
    UserDefaults reopened;
    EXPECT_EQ(reopened.stringValue(QStringLiteral("work.pins.v1")), QStringLiteral("[]"));
}

TEST(UserDefaults, RecordsRoundTripAsJson)
{
    UserDefaults defaults;
    const QJsonObject record{{QStringLiteral("url"), QStringLiteral("/home/me/src")}, {QStringLiteral("count"), 3}};
    defaults.setJson(QStringLiteral("workspaceFolders"), QJsonArray{record});
    // QJsonDocument holds only an object or an array at its top, so a bare string checks that
    // scalars survive as well.
    defaults.setJson(QStringLiteral("scalar"), QStringLiteral("text"));

    EXPECT_EQ(defaults.json(QStringLiteral("workspaceFolders")), QJsonValue(QJsonArray{record}));
    EXPECT_EQ(defaults.json(QStringLiteral("scalar")), QJsonValue(QStringLiteral("text")));
    EXPECT_TRUE(defaults.json(QStringLiteral("missing")).isUndefined());

    defaults.setValue(QStringLiteral("broken"), QStringLiteral("{not json"));
    EXPECT_TRUE(defaults.json(QStringLiteral("broken")).isUndefined());
    // Put between brackets, as a reader of scalars might do, this text becomes [1],[2]: two arrays
    // instead of one element, so it must count as broken.
    defaults.setValue(QStringLiteral("two"), QStringLiteral("1],[2"));
    EXPECT_TRUE(defaults.json(QStringLiteral("two")).isUndefined());
}

TEST(UserDefaults, ABadRecordIsSkippedAndTheOthersKept)
{
    UserDefaults defaults;
    defaults.setValue(QStringLiteral("workspaceFolders"),
                      QStringLiteral(R"([{"url":"/a"}, {"url":42}, "junk", {"url":"/b"}])"));
    // For "junk", toObject() gives an empty object whose url is undefined, so it leaves by the
    // same check as the number 42.
    const auto decode = [](const QJsonValue &value) -> std::optional<QString> {
        const QJsonValue url = value.toObject().value(QStringLiteral("url"));
        if (!url.isString())
            return std::nullopt;
        return url.toString();
    };
    const std::vector<QString> urls = defaults.records<QString>(QStringLiteral("workspaceFolders"), decode);
    EXPECT_EQ(urls, (std::vector<QString>{QStringLiteral("/a"), QStringLiteral("/b")}));
}

TEST(UserDefaults, SignalsOnlyRealChanges)
{
    UserDefaults defaults;
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    defaults.remove(QStringLiteral("missing"));
    defaults.remove(QStringLiteral("theme"));
    // Of the four calls only the first write and the last removal count; the repeated value and
    // the absent key stay silent.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("theme"));
}

TEST(UserDefaults, AKeyWithSlashesIsOneKeyAndRemovingItLeavesLongerKeysAlone)
{
    UserDefaults defaults;
    const QString ticket = QStringLiteral("ticketSessionMessages.jira/ABC-1");
    // This key is the ticket's key plus a slash and an id, so a store that treated slashes as
    // folders would remove it together with the ticket's.
    const QString tab = ticket + QStringLiteral("/0F4E2C1A-0000-4000-8000-000000000001");
    // The key already holds an escaped slash and must come back from keys() letter for letter, not
    // turned into "odd/key".
    const QString percent = QStringLiteral("odd%2Fkey");
    defaults.setValue(ticket, QStringLiteral("old"));
    defaults.setValue(tab, QStringLiteral("new"));
    defaults.setValue(percent, QStringLiteral("kept"));

    defaults.remove(ticket);

    EXPECT_FALSE(defaults.contains(ticket));
    EXPECT_EQ(defaults.stringValue(tab), QStringLiteral("new"));
    EXPECT_EQ(defaults.stringValue(percent), QStringLiteral("kept"));
    QStringList keys = defaults.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{percent, tab}));
}

TEST(UserDefaults, OnlyItsOwnerCanReadTheSettingsFile)
{
    {
        UserDefaults defaults;
        defaults.setValue(QStringLiteral("transcript"), QStringLiteral("private words"));
    }
    const QString file = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(QStringLiteral("mirelo/mirelo.conf"));
    // Once the owner's read and write bits are masked off nothing may remain; a file of mode 0644
    // would leave the read bits of group and others.
    EXPECT_EQ(QFile(file).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
}
