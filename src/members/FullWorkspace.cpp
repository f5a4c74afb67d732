/*
 * Decodes the server's JSON into workspaces and invitations, and holds the rules by which members,
 * roles and dates are shown. Both decoders parse the document, then read field by field through a
 * Reader that keeps the first fault and goes on with empty values; they look at that fault before
 * they hand out a result. Roles stay plain text in the decoded data and are turned into
 * WorkspaceRole by roleOf where a rule needs them. Date texts are made in local time, in the
 * locale the caller passes.
 */
#include "members/FullWorkspace.h"

#include "core/RelativeSpan.h"

#include <QCollator>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Decoding stops at the first fault and names it, as a strict decoder does.
struct Reader
{
    // Empty while all is well. Each read tests it before writing, so later faults that follow from
    // the first do not replace it.
    std::optional<QString> fault;

    QString text(const QJsonObject &object, const char *key, const QString &where)
    {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!fault && !value.isString()) {
            // Undefined means the key is absent. A JSON null is a value, so it gets the second
            // message.
            fault = value.isUndefined() ? QStringLiteral("The key \"%1\" is missing in %2.").arg(QLatin1StringView(key), where)
                                        : QStringLiteral("The value of \"%1\" in %2 is not a text.").arg(QLatin1StringView(key), where);
        }
        return value.toString();
    }

    // An absent key arrives here as an undefined value and is reported as not being an object. The
    // empty object returned lets the caller read on without a check.
    QJsonObject object(const QJsonValue &value, const QString &where)
    {
        if (!fault && !value.isObject())
            fault = QStringLiteral("%1 is not an object.").arg(where);
        return value.toObject();
    }

    QJsonArray array(const QJsonObject &object, const char *key, const QString &where)
    {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!fault && !value.isArray())
            fault = QStringLiteral("The value of \"%1\" in %2 is not a list.").arg(QLatin1StringView(key), where);
        return value.toArray();
    }

    FullWorkspace::Invitation invitation(const QJsonValue &value, const QString &where)
    {
        // The local name hides the method from its own initializer on, hence the this->.
        const QJsonObject object = this->object(value, where);
        FullWorkspace::Invitation invitation;
        invitation.id = text(object, "id", where);
        invitation.email = text(object, "email", where);
        invitation.role = text(object, "role", where);
        invitation.status = text(object, "status", where);
        invitation.expiresAt = text(object, "expiresAt", where);
        invitation.inviterId = text(object, "inviterId", where);
        return invitation;
    }
};

ServerError decodingError(const QString &fault)
{
    return ServerError{QStringLiteral("unreadable_answer"), QStringLiteral("The server's answer could not be read. ") + fault, {}};
}

// Broken JSON and valid JSON with another root, such as a list, both give nullopt, so callers
// report them with one message.
std::optional<QJsonObject> documentObject(QByteArrayView json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Tells from the locale's long date format which of the two comes first. In "dddd, MMMM d, yyyy"
// the run of four is passed over, the day is at 11 and the month at 6, so the answer is false; "d
// MMMM yyyy" gives 0 and 2, so true. A format without either part counts as month first.
bool dayBeforeMonth(const QLocale &locale)
{
    // The day of the month is a run of one or two "d"; longer runs name the weekday.
    const QString format = locale.dateFormat(QLocale::LongFormat);
    qsizetype day = -1;
    for (qsizetype i = 0; i < format.size() && day < 0;) {
        qsizetype end = i;
        while (end < format.size() && format.at(end) == format.at(i))
            ++end;
        if (format.at(i) == u'd' && end - i <= 2)
            day = i;
        i = end;
    }
    const qsizetype month = format.indexOf(QLatin1StringView("MMM"));
    return day >= 0 && month >= 0 && day < month;
}

// Just the count 1 takes the singular; 0 takes the plural.
QString counted(qint64 count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1StringView(count == 1 ? one : many));
}

} // namespace

// Equal members must hash alike, so a field may be added here only if the comparison of members
// looks at it too.
size_t qHash(const FullWorkspace::Member &member, size_t seed)
{
    return qHashMulti(seed, member.id, member.userId, member.role, member.createdAt, member.user.id, member.user.name,
                      member.user.email);
}

namespace MemberRules {

std::expected<FullWorkspace, ServerError> decodeWorkspace(QByteArrayView json)
{
    const std::optional<QJsonObject> root = documentObject(json);
    if (!root)
        return std::unexpected(decodingError(QStringLiteral("It is not a JSON object.")));
    Reader read;
    FullWorkspace workspace;
    const QString here = QStringLiteral("the workspace");
    workspace.id = read.text(*root, "id", here);
    workspace.name = read.text(*root, "name", here);
    const QJsonArray members = read.array(*root, "members", here);
    const QJsonArray invitations = read.array(*root, "invitations", here);
    // Ends after the first member with a fault. That member is still appended half read, but the
    // test of the fault below keeps the workspace from being returned. Messages count from 1, so
    // index 0 is "member 1".
    for (qsizetype i = 0; i < members.size() && !read.fault; ++i) {
        const QString where = QStringLiteral("member %1").arg(i + 1);
        const QJsonObject object = read.object(members.at(i), where);
        FullWorkspace::Member member;
        member.id = read.text(object, "id", where);
        member.userId = read.text(object, "userId", where);
        member.role = read.text(object, "role", where);
        member.createdAt = read.text(object, "createdAt", where);
        const QJsonObject user = read.object(object.value(QLatin1StringView("user")), where + QStringLiteral("'s user"));
        member.user.id = read.text(user, "id", where + QStringLiteral("'s user"));
        member.user.name = read.text(user, "name", where + QStringLiteral("'s user"));
        member.user.email = read.text(user, "email", where + QStringLiteral("'s user"));
        workspace.members.push_back(std::move(member));
    }
    for (qsizetype i = 0; i < invitations.size() && !read.fault; ++i)
        workspace.invitations.push_back(read.invitation(invitations.at(i), QStringLiteral("invitation %1").arg(i + 1)));
    if (read.fault)
        return std::unexpected(decodingError(*read.fault));
    return workspace;
}

std::expected<FullWorkspace::Invitation, ServerError> decodeInvitation(QByteArrayView json)
{
    const std::optional<QJsonObject> root = documentObject(json);
    if (!root)
        return std::unexpected(decodingError(QStringLiteral("It is not a JSON object.")));
    Reader read;
    FullWorkspace::Invitation invitation = read.invitation(*root, QStringLiteral("the invitation"));
    if (read.fault)
        return std::unexpected(decodingError(*read.fault));
    return invitation;
}

// The match is exact and minds case. Any other text, "Owner" included, becomes a plain member, so
// an unknown role never counts as a manager.
WorkspaceRole roleOf(const QString &text)
{
    if (text == QLatin1StringView("owner"))
        return WorkspaceRole::owner;
    if (text == QLatin1StringView("admin"))
        return WorkspaceRole::admin;
    return WorkspaceRole::member;
}

QString roleText(WorkspaceRole role)
{
    switch (role) {
    case WorkspaceRole::owner: return QStringLiteral("owner");
    case WorkspaceRole::admin: return QStringLiteral("admin");
    case WorkspaceRole::member: break;
    }
    return QStringLiteral("member");
}

// The enum's numbers are the order of roles in sortedMembers, lowest first, so a change to the
// enum's order reorders the list.
int rank(WorkspaceRole role)
{
    return int(role);
}

QString roleLabel(const QString &text)
{
    switch (roleOf(text)) {
    case WorkspaceRole::owner: return QStringLiteral("Owner");
    case WorkspaceRole::admin: return QStringLiteral("Administrator");
    case WorkspaceRole::member: break;
    }
    return QStringLiteral("Member");
}

// True for exactly those texts that roleOf turns into owner or admin; a new managing role must be
// added in both.
bool isManagerRole(const QString &text)
{
    return text == QLatin1StringView("owner") || text == QLatin1StringView("admin");
}

// Leading and double spaces are passed over: " Ann Lee" gives "Ann". A name that is empty or all
// spaces comes back unchanged.
QString firstName(const QString &name)
{
    const QStringList pieces = name.split(u' ', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.first();
}

// Takes the first grapheme of the first two words, so a letter with a combining accent stays
// whole: "ann van lee" gives "AV". A name without words gives an empty text.
QString initials(const QString &name)
{
    QString letters;
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, words.at(i));
        const qsizetype end = graphemes.toNextBoundary();
        letters += words.at(i).left(end < 0 ? words.at(i).size() : end);
    }
    return letters.toUpper();
}

// Takes the full form alone, with seconds and a zone, and returns the moment in UTC.
std::optional<QDateTime> readInternetDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks digits, not ranges, so month 13 or hour 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString fraction = match.captured(7);
    // Pads and cuts the digits to three: ".5" becomes "500", ".1239" becomes "123". Two zeros are
    // enough because the pattern asks for at least one digit after the point.
    const int milliseconds = fraction.isEmpty() ? 0 : (fraction.mid(1) + QStringLiteral("00")).left(3).toInt();
    int offset = 0;
    const QString zone = match.captured(8);
    // Six characters mean a signed offset such as "+02:00"; a Z is one character and leaves the
    // offset at 0.
    if (zone.size() == 6) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (zone.front() == u'-' ? -1 : 1);
    }
    QDateTime moment(date, time.addMSecs(milliseconds), Qt::UTC);
    // The offset is taken away to reach UTC: 10:00 at +02:00 is 08:00, and at -05:30 it is 15:30.
    return moment.addSecs(-offset);
}

// The C locale, which a system without language settings reports, is replaced by US English.
QLocale displayLocale()
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The day is that of the local time zone, so one moment can show different dates on two machines.
// The result is "5 March 2024" or "March 5, 2024", with month names from the locale.
QString longDate(const QDateTime &date, const QLocale &locale)
{
    const QDate day = date.toLocalTime().date();
    return locale.toString(day, dayBeforeMonth(locale) ? QStringLiteral("d MMMM yyyy") : QStringLiteral("MMMM d, yyyy"));
}

QString dayAndMonth(const QDateTime &date, const QLocale &locale)
{
    const QDate day = date.toLocalTime().date();
    return locale.toString(day, dayBeforeMonth(locale) ? QStringLiteral("d MMMM") : QStringLiteral("MMMM d"));
}

// The span brings the unit, the count and the direction; three hours give "3 hours ago" or "in 3
// hours". Seconds ignore the count and read "now" in both directions.
QString relativePhrase(const QDateTime &date, const QDateTime &now)
{
    using Unit = RelativeSpan::Unit;
    const RelativeSpan span = RelativeSpan::between(date, now);
    const auto phrase = [&span](const char *one, const char *many) {
        const QString amount = counted(span.count, one, many);
        return span.past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    };
    switch (span.unit) {
    case Unit::second: return QStringLiteral("now");
    case Unit::minute: return phrase("minute", "minutes");
    case Unit::hour: return phrase("hour", "hours");
    case Unit::day:
        if (span.count == 1)
            return span.past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
        return phrase("day", "days");
    case Unit::week: return phrase("week", "weeks");
    case Unit::month: return phrase("month", "months");
    case Unit::year: break;
    }
    return phrase("year", "years");
}

// Sorts its own copy by role first and then by name in the locale's order. The sort is stable, so
// members equal in both keep the order they came in.
std::vector<FullWorkspace::Member> sortedMembers(std::vector<FullWorkspace::Member> members, const QLocale &locale)
{
    // The caller may pass a locale that did not come from displayLocale, so the C locale is
    // replaced here too.
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    std::stable_sort(members.begin(), members.end(), [&collator](const FullWorkspace::Member &a, const FullWorkspace::Member &b) {
        const int left = rank(roleOf(a.role));
        const int right = rank(roleOf(b.role));
        if (left != right)
            return left < right;
        return collator.compare(a.user.name, b.user.name) < 0;
    });
    return members;
}

} // namespace MemberRules
