// The current workspace as the web JSON API describes it, and the small rules that read it: role ranks
// and labels, first names, the strict reading of the server's date-times and the order of members.
#pragma once

#include "account/MemberInvites.h"
#include "api/ServerError.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

struct FullWorkspace
{
    struct Person
    {
        QString id;
        QString name;
        QString email;
        bool operator==(const Person &) const = default;
    };
    struct Member
    {
        // The membership: what every member change sends as "memberId".
        QString id;
        // The person: the key of the provider links and of the access rows.
        QString userId;
        QString role;
        // The server's text, never parsed by the store.
        QString createdAt;
        Person user;
        bool operator==(const Member &) const = default;
    };
    struct Invitation
    {
        QString id;
        QString email;
        QString role;
        QString status;
        QString expiresAt;
        QString inviterId;
        bool operator==(const Invitation &) const = default;
    };

    QString id;
    QString name;
    std::vector<Member> members;
    std::vector<Invitation> invitations;

    bool operator==(const FullWorkspace &) const = default;
};

size_t qHash(const FullWorkspace::Member &member, size_t seed = 0);

namespace MemberRules {

// Every key is required and every value a string (or the arrays and objects above): a missing key, a
// null or another type fails the whole answer with a sentence that names the first fault.
std::expected<FullWorkspace, ServerError> decodeWorkspace(QByteArrayView json);
std::expected<FullWorkspace::Invitation, ServerError> decodeInvitation(QByteArrayView json);

// "owner", "admin" or "member" exactly; any other text (another word, another letter case) is a member.
WorkspaceRole roleOf(const QString &text);
QString roleText(WorkspaceRole role);
int rank(WorkspaceRole role);
// "Owner", "Administrator", "Member".
QString roleLabel(const QString &text);
bool isManagerRole(const QString &text);

// The first piece of the name split at U+0020, empty pieces dropped; the whole name when none is left.
QString firstName(const QString &name);
// The upper-cased first grapheme of each of the first two words; empty for a name of spaces only.
QString initials(const QString &name);

// An internet date-time: a calendar date, "T" (or "t"), a time with seconds, optional fractional seconds
// and a zone ("Z" or an offset). A bare date, a time without a zone or any other text reads as nothing.
std::optional<QDateTime> readInternetDate(const QString &text);

// The locale for names and dates: the system's, but never the C locale, whose collation compares code
// units and whose month names are abbreviations.
QLocale displayLocale();
// "December 18, 2026" or "18 December 2026", by the locale's order of day and month.
QString longDate(const QDateTime &date, const QLocale &locale = displayLocale());
// "December 18" or "18 December".
QString dayAndMonth(const QDateTime &date, const QLocale &locale = displayLocale());
// "in 3 days", "yesterday", "now": a moment relative to `now` in whole words.
QString relativePhrase(const QDateTime &date, const QDateTime &now);

// The workspace's members, owners first, then administrators, then everyone else, each group by name
// under the locale's collation; members that compare equal keep the server's order.
std::vector<FullWorkspace::Member> sortedMembers(std::vector<FullWorkspace::Member> members,
                                                 const QLocale &locale = displayLocale());

} // namespace MemberRules
