/*
 * Tables of inputs and expected results for the MemberRules functions: order, dates, names, roles
 * and the decoding of a workspace answer. The functions are called directly, without a store or a
 * server. Where a locale matters it is passed in, so the results do not hang on the machine's own
 * settings.
 */
#include "members/FullWorkspace.h"

#include <gtest/gtest.h>

namespace {

// The user id is the member id with "u-" in front, and every member has the same creation time, so
// that time cannot decide an order. The name is read as UTF-8 because the tables contain accented
// letters.
FullWorkspace::Member member(const char *id, const char *role, const char *name)
{
    return {QString::fromLatin1(id), QStringLiteral("u-") + QString::fromLatin1(id), QString::fromLatin1(role),
            QStringLiteral("2026-01-01T00:00:00Z"), {QString(), QString::fromUtf8(name), QString()}};
}

QStringList ids(const std::vector<FullWorkspace::Member> &members)
{
    QStringList list;
    for (const FullWorkspace::Member &m : members)
        list.append(m.id);
    return list;
}

TEST(MemberOrder, OwnersThenAdministratorsThenEveryoneElseEachByNameUnderTheLocale)
{
    struct Case
    {
        const char *name;
        std::vector<FullWorkspace::Member> input;
        QStringList want;
    };
    // Role comes first, then the name. Only the exact text "admin" lifts a person, so "Admin"
    // sorts by name among the members: Zoe the administrator, then Abe, Al and Bea. For equal
    // names the ids are given as b before a, so a sort that is not stable or falls back to the id
    // would fail.
    const Case cases[] = {
        {"roles before names",
         {member("1", "member", "Aaron"), member("2", "admin", "Zed"), member("3", "owner", "Yara")},
         {"3", "2", "1"}},
        {"unknown and capitalised roles sort among members",
         {member("1", "Admin", "Abe"), member("2", "guest", "Bea"), member("3", "member", "Al"), member("4", "admin", "Zoe")},
         {"4", "1", "3", "2"}},
        {"collation, not code units: lower case and accents sit with their letter",
         {member("1", "member", "Zoë"), member("2", "member", "émile"), member("3", "member", "Anna"), member("4", "member", "bruno")},
         {"3", "4", "2", "1"}},
        {"equal names keep the server's order",
         {member("b", "member", "Sam"), member("a", "member", "Sam"), member("c", "admin", "Sam")},
         {"c", "b", "a"}},
    };
    // The C locale must give the same order as American English, accents and lower case included.
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
        for (const Case &c : cases)
            EXPECT_EQ(ids(MemberRules::sortedMembers(c.input, locale)), c.want) << c.name << " in " << locale.name().toStdString();
    }
}

TEST(MemberDates, OnlyAnInternetDateTimeWithAZoneIsRead)
{
    struct Case
    {
        const char *text;
        std::optional<qint64> msecs;
    };
    const qint64 base = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC).toMSecsSinceEpoch();
    // Offsets are worked out, so 09:08:09+02:00 is the same moment as 07:08:09Z. Digits beyond
    // milliseconds are cut: .123456789 adds 123. A missing zone, missing seconds, a space in place
    // of the T, a one-digit offset hour and the 30th of February each make the text unreadable.
    const Case cases[] = {
        {"2026-05-06T07:08:09Z", base},
        {"2026-05-06T07:08:09.250Z", base + 250},
        {"2026-05-06T07:08:09.123456789Z", base + 123},
        {"2026-05-06t07:08:09z", base},
        {"2026-05-06T09:08:09+02:00", base},
        {"2026-05-06T02:08:09-05:00", base},
        {"2026-05-06", std::nullopt},
        {"2026-05-06T07:08:09", std::nullopt},
        {"2026-05-06T07:08Z", std::nullopt},
        {"2026-05-06 07:08:09Z", std::nullopt},
        {"2026-02-30T07:08:09Z", std::nullopt},
        {"2026-05-06T07:08:09+2:00", std::nullopt},
        {"next week", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QDateTime> read = MemberRules::readInternetDate(QString::fromLatin1(c.text));
        EXPECT_EQ(read ? std::optional(read->toMSecsSinceEpoch()) : std::nullopt, c.msecs) << c.text;
    }
}

TEST(MemberDates, LongDatesFollowTheLocalesOrderWithFullMonthNames)
{
    const QDateTime noon(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(MemberRules::longDate(noon, QLocale(QLocale::English, QLocale::UnitedStates)), "December 18, 2026");
    EXPECT_EQ(MemberRules::longDate(noon, QLocale(QLocale::English, QLocale::UnitedKingdom)), "18 December 2026");
    // dayAndMonth leaves the year out but keeps the locale's order and its own month name.
    EXPECT_EQ(MemberRules::dayAndMonth(noon, QLocale(QLocale::German, QLocale::Germany)), "18 Dezember");
    EXPECT_EQ(MemberRules::dayAndMonth(noon, QLocale(QLocale::English, QLocale::UnitedStates)), "December 18");
}

TEST(MemberNames, FirstNamesAndInitials)
{
    struct Case
    {
        const char *name;
        const char *first;
        const char *initials;
    };
    // Only spaces part the names, so a tab stays inside the first name, and a double space adds no
    // empty part. Initials stop at two and are upper-cased: "Ada  King Lovelace" gives AK. A text
    // of spaces alone comes back unchanged as the first name. An e with a combining accent counts
    // as one letter and keeps its accent.
    const Case cases[] = {
        {"Ada", "Ada", "A"},
        {"Ada  King Lovelace", "Ada", "AK"},
        {"  ada lovelace ", "ada", "AL"},
        {"", "", ""},
        {"   ", "   ", ""},
        {"Ada\tKing", "Ada\tKing", "A"},
        {"e\u0301mile zoe", "e\u0301mile", "E\u0301Z"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MemberRules::firstName(QString::fromUtf8(c.name)), QString::fromUtf8(c.first)) << c.name;
        EXPECT_EQ(MemberRules::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    }
}

TEST(MemberRoles, OnlyExactRoleTextsCount)
{
    EXPECT_EQ(MemberRules::roleLabel("owner"), "Owner");
    EXPECT_EQ(MemberRules::roleLabel("admin"), "Administrator");
    // A role that is not recognised is shown as an ordinary member, and so is a known one in other
    // letter case.
    EXPECT_EQ(MemberRules::roleLabel("Admin"), "Member");
    EXPECT_EQ(MemberRules::roleLabel("billing"), "Member");
    EXPECT_TRUE(MemberRules::isManagerRole("admin"));
    EXPECT_FALSE(MemberRules::isManagerRole("Owner"));
}

TEST(WorkspaceAnswer, EveryKeyIsRequiredAndEveryValueATextOfItsOwnType)
{
    const QByteArray whole = R"({"id":"ws-1","name":"Acme","members":[{"id":"m1","userId":"u1","role":"owner",
        "createdAt":"2026-01-01T00:00:00Z","user":{"id":"u1","name":"Ada","email":"ada@x.io"}}],
        "invitations":[{"id":"i1","email":"b@x.io","role":"member","status":"pending","expiresAt":"x","inviterId":"u1"}]})";
    const auto decoded = MemberRules::decodeWorkspace(whole);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->members.at(0).user.name, "Ada");
    // Decoding asks only that the expiry is a text. Whether it is a date is left to
    // readInternetDate.
    EXPECT_EQ(decoded->invitations.at(0).expiresAt, "x");

    const struct
    {
        const char *from;
        const char *to;
    } faults[] = {
        {R"("createdAt":"2026-01-01T00:00:00Z",)", ""},
        {R"("name":"Ada")", R"("name":null)"},
        {R"("name":"Acme")", R"("name":7)"},
        {R"("inviterId":"u1")", R"("inviterId":["u1"])"},
        {R"("invitations":[)", R"("invitations":{"a":[)"},
        {R"("user":{)", R"("user":[{)"},
    };
    // Each round starts from a fresh copy of the good answer, so it carries one fault at a time.
    for (const auto &fault : faults) {
        QByteArray broken = whole;
        broken.replace(fault.from, fault.to);
        // If the text to replace were not found, the answer would still be whole. This stops the
        // test with the pattern's name before the decoding is judged.
        ASSERT_NE(broken, whole) << fault.from;
        EXPECT_FALSE(MemberRules::decodeWorkspace(broken).has_value()) << broken.constData();
    }
    EXPECT_FALSE(MemberRules::decodeWorkspace("[]").has_value());
}

} // namespace
