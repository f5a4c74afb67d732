/*
 * Turns board and sprint messages into the entries of the pickers and the texts on their buttons.
 * Entries and button texts share `joined`, `boardDetail` and `sprintDetail` where they need them,
 * so a sprint is described alike in both places. Relative times and dates are worded by ICU, after
 * `icuLocale` has settled on a locale it has words for. Nothing is kept between calls: the current
 * time, the locale and the settings come in as arguments.
 */
#include "ui/BoardChoices.h"

#include "core/RelativeSpan.h"

#include "mirelo/v1/tickets.pb.h"

#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Both libraries hold UTF-16, so the units are copied without conversion. The length is passed
// because ICU's buffer need not end in a null.
QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

// ICU takes the plural rules from the locale asked for even when it has no words for it and borrows them from
// another: "C" (what LANG=C.UTF-8 gives), "POSIX" or an unknown language would read "1 hours ago". Such a locale
// is read as plain English.
icu::Locale icuLocale(const QString &name)
{
    // ICU gives the language part in lower case, so "C" is compared as "c" below.
    const icu::Locale asked(name.toUtf8().constData());
    const char *language = asked.getLanguage();
    if (asked.isBogus() || *language == '\0' || qstrcmp(language, "c") == 0 || qstrcmp(language, "posix") == 0)
        return icu::Locale("en_US_POSIX");
    int32_t count = 0;
    const icu::Locale *available = icu::Locale::getAvailableLocales(count);
    // Only the language has to be known: a known language with an unfamiliar region is still
    // passed on as asked.
    for (int32_t i = 0; i < count; ++i) {
        if (qstrcmp(available[i].getLanguage(), language) == 0)
            return asked;
    }
    return icu::Locale("en_US_POSIX");
}

QString joined(const QStringList &parts)
{
    QStringList kept;
    // Empty parts are left out so that no separator stands alone: an empty project name, "Scrum"
    // and no update give just "Scrum".
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(kSeparator);
}

std::optional<QDateTime> moment(bool present, const google::protobuf::Timestamp &timestamp)
{
    // An unset protobuf timestamp reads as zero, which would show as a date in 1970, so presence
    // is passed in separately.
    if (!present)
        return std::nullopt;
    // Nanoseconds are cut to whole milliseconds: 1,500,000 gives 1.
    return QDateTime::fromMSecsSinceEpoch(timestamp.seconds() * 1000 + timestamp.nanos() / 1'000'000);
}

// The first letter of every word upper case and the rest lower case: "scrum" gives "Scrum".
QString capitalisedWords(const QString &text)
{
    // Lowering everything first lets the loop touch just the word starts. White space alone starts
    // a word, so a hyphen does not: "next-gen" gives "Next-gen".
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            c = c.toUpper();
        wordStart = false;
    }
    return result;
}

QString sprintName(const mirelo::v1::Sprint &sprint)
{
    return QString::fromStdString(sprint.name());
}

} // namespace

QString userLocaleName()
{
    // This can be "C" on a system without a language set; `icuLocale` turns that into English.
    return QLocale::system().name();
}

QString relativeTime(const QDateTime &when, const QDateTime &now, const QString &locale)
{
    using Unit = RelativeSpan::Unit;
    const RelativeSpan span = RelativeSpan::between(when, now);
    // The starting value already serves years, so that case below has nothing to set.
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_YEAR;
    switch (span.unit) {
    case Unit::second: unit = UDAT_REL_UNIT_SECOND; break;
    case Unit::minute: unit = UDAT_REL_UNIT_MINUTE; break;
    case Unit::hour: unit = UDAT_REL_UNIT_HOUR; break;
    case Unit::day: unit = UDAT_REL_UNIT_DAY; break;
    case Unit::week: unit = UDAT_REL_UNIT_WEEK; break;
    case Unit::month: unit = UDAT_REL_UNIT_MONTH; break;
    case Unit::year: break;
    }
    // ICU calls do nothing once `status` holds a failure, so the one check at the end covers both
    // steps.
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    icu::UnicodeString text;
    // The non-numeric form names the near ones: "yesterday", "last week", "now".
    formatter.format(double(span.past ? -span.count : span.count), unit, text, status);
    // The sign carries the direction: one day past is passed as -1 and reads "yesterday", one day
    // ahead as 1 and reads "tomorrow". A failure gives an empty string.
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

namespace {

// `date` in the locale's best pattern for the ICU `skeleton`; the ISO date when ICU cannot say.
QString formattedDate(const QDateTime &date, const QString &skeleton, const QString &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icuLocale(locale);
    // The caller owns the generator, and a failed creation must be caught before it is used below.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status))
        return date.toLocalTime().date().toString(Qt::ISODate);
    // The skeleton names the fields wanted, not their order; "MMMd" asks for a short month and a
    // day, and the locale decides how they are arranged.
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    icu::SimpleDateFormat format(pattern, where, status);
    icu::UnicodeString text;
    format.format(UDate(date.toMSecsSinceEpoch()), text, status);
    return U_SUCCESS(status) ? fromIcu(text) : date.toLocalTime().date().toString(Qt::ISODate);
}

} // namespace

QString shortDate(const QDateTime &date, const QDateTime &now, const QString &locale)
{
    // Years are compared in local time, as the user sees them: 23:30 UTC on 31 December 2024 is
    // already 2025 in Berlin, so during 2025 it is shown there without a year.
    const bool thisYear = date.toLocalTime().date().year() == now.toLocalTime().date().year();
    return formattedDate(date, thisYear ? QStringLiteral("MMMd") : QStringLiteral("yMMMd"), locale);
}

QString dayAndMonth(const QDateTime &date, const QString &locale)
{
    return formattedDate(date, QStringLiteral("MMMMd"), locale);
}

QString boardDetail(const mirelo::v1::Board &board, const QDateTime &now, const QString &locale)
{
    const QString type = QString::fromStdString(board.type());
    // Jira's type "simple" is shown under the name users know; another type is just capitalised.
    const QString kind = type == QLatin1String("simple") ? QStringLiteral("Team-managed") : capitalisedWords(type);
    const std::optional<QDateTime> updated = moment(board.has_last_issue_update_at(), board.last_issue_update_at());
    const QString update = updated ? QStringLiteral("updated ") + relativeTime(*updated, now, locale) : QString();
    // A scrum board of project Web, last changed a day ago, reads "Web · Scrum · updated
    // yesterday".
    return joined({QString::fromStdString(board.project_name()), kind, update});
}

std::optional<QString> sprintDetail(const mirelo::v1::Sprint &sprint, const QDateTime &now, const QString &locale)
{
    // These two states are shown as words, whatever dates the sprint has. Another state, "active"
    // among them, goes on to the end date.
    if (sprint.state() == "closed")
        return QStringLiteral("closed");
    if (sprint.state() == "future")
        return QStringLiteral("future");
    const std::optional<QDateTime> end = moment(sprint.has_end_at(), sprint.end_at());
    if (!end)
        return std::nullopt;
    // With now at March 6, an end on March 4 of the same year reads "ended Mar 4". An end exactly
    // at now still reads "ends".
    return (*end < now ? QStringLiteral("ended ") : QStringLiteral("ends ")) + shortDate(*end, now, locale);
}

QList<Choice> boardChoices(const std::vector<mirelo::v1::Board> &boards, const QDateTime &now, const QString &locale)
{
    QList<Choice> choices;
    for (const mirelo::v1::Board &board : boards)
        choices << Choice{board.id(), QString::fromStdString(board.name()),
                          joined({QString::fromStdString(board.project_key()), boardDetail(board, now, locale)}), {}};
    return choices;
}

QList<Choice> sprintChoices(const std::vector<mirelo::v1::Sprint> &sprints, const QDateTime &now, const QString &locale)
{
    // The ids -1 and 0 are the values `WorkPickerSettings::sprintID` gives these meanings, and
    // `sprintLabel` reads them back. Both entries are there even when the board has no sprints.
    QList<Choice> choices{{-1, QStringLiteral("The active sprint"), {}, {}},
                          {0, QStringLiteral("Every ticket of the board"), {}, {}}};
    for (const mirelo::v1::Sprint &sprint : sprints)
        choices << Choice{sprint.id(), sprintName(sprint), sprintDetail(sprint, now, locale).value_or(QString()),
                          QStringLiteral("Sprints")};
    return choices;
}

PickerLabel boardLabel(const std::vector<mirelo::v1::Board> &boards, bool boardsLoaded, const WorkPickerSettings &settings)
{
    // A board found in the list is shown at once, whether or not loading is marked as done.
    for (const mirelo::v1::Board &board : boards) {
        if (board.id() == settings.boardID) {
            const QString key = QString::fromStdString(board.project_key());
            return {QString::fromStdString(board.name()), key.isEmpty() ? std::nullopt : std::optional(key), false};
        }
    }
    if (settings.boardID == 0)
        return {QStringLiteral("None"), std::nullopt, false};
    // An id missing from the list means no access only once the list has arrived. Board 42 with an
    // empty list shows an ellipsis while loading and this text afterwards.
    if (boardsLoaded)
        return {QStringLiteral("A board your Jira account cannot read"), std::nullopt, false};
    return {QStringLiteral("\u2026"), std::nullopt, false};
}

PickerLabel sprintLabel(const std::vector<mirelo::v1::Sprint> &sprints, const WorkPickerSettings &settings,
                        const QDateTime &now, const QString &locale)
{
    // The two special ids are settled before the search by id, since neither names a sprint.
    if (settings.sprintID == 0)
        return {QStringLiteral("Every ticket of the board"), std::nullopt, false};
    if (settings.sprintID == -1) {
        // The first sprint in the active state is taken, in the order given, and the button shows
        // its own name instead of "The active sprint".
        for (const mirelo::v1::Sprint &sprint : sprints) {
            if (sprint.state() == "active")
                return {sprintName(sprint), sprintDetail(sprint, now, locale), true};
        }
        return {QStringLiteral("No active sprint"), std::nullopt, false};
    }
    for (const mirelo::v1::Sprint &sprint : sprints) {
        // A sprint picked by its id is marked active only while its state says so.
        if (sprint.id() == settings.sprintID)
            return {sprintName(sprint), sprintDetail(sprint, now, locale), sprint.state() == "active"};
    }
    return {QStringLiteral("A sprint the board no longer has"), std::nullopt, false};
}
