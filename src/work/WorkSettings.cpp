/*
 * Stores a ticket list's settings as JSON, turns them into the server's filter, merges result
 * pages and describes the active filters as removable chips. Reading is strict about types but
 * lenient about absence: a missing or null key keeps its default, while one wrong value rejects
 * the whole document. A new filter field has to be added in toJson, fromJson, ticketFilter and
 * activeFilters, since each of them names the fields by hand. The chips carry complete settings
 * values, so removing a filter means adopting the settings stored in its chip.
 */
#include "work/WorkSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace v1 = mirelo::v1;

namespace {

QJsonArray settingsArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// False for text with half of a surrogate pair, which a QString can hold but UTF-8, and so the
// JSON, cannot represent.
bool isValidText(const QString &text)
{
    return text.isValidUtf16();
}

bool allValid(const QStringList &list)
{
    return std::all_of(list.begin(), list.end(), isValidText);
}

// Reads one key into `field`, leaving the default when the key is missing or null. False when the
// value cannot be the field's.
bool readInteger(const QJsonObject &object, const char *key, qint64 minimum, qint64 maximum, auto &field)
{
    // The value of a key that is not in the object is undefined, which is how a missing key is
    // told apart from one with a wrong type.
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // The variant shows whether Qt holds the number as an integer. Taking that path keeps large
    // ids exact: 9007199254740993 read through a double would become 9007199254740992.
    const QVariant variant = value.toVariant();
    qint64 number = 0;
    if (variant.typeId() == QMetaType::LongLong) {
        number = variant.toLongLong();
    } else {
        // A double that names a whole number in range, such as 3.0, reads as that number.
        const double real = value.toDouble();
        // The limits are uneven because -2^63 is a valid qint64 but 2^63 is one too many, and the
        // largest qint64 has no exact double to compare with. A fraction such as 3.5 is refused,
        // not rounded. The test must precede the cast, which is undefined for values out of range.
        if (!std::isfinite(real) || std::trunc(real) != real || real < -0x1p63 || real >= 0x1p63)
            return false;
        number = qint64(real);
    }
    if (number < minimum || number > maximum)
        return false;
    // The unary plus yields a value, so decltype names the plain integer type and not a reference.
    // The range check above keeps the cast from cutting off bits when the field is narrower than
    // qint64.
    field = decltype(+field)(number);
    return true;
}

bool readBool(const QJsonObject &object, const char *key, bool &field)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isBool())
        return false;
    field = value.toBool();
    return true;
}

bool readText(const QJsonObject &object, const char *key, QString &field)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

bool readTexts(const QJsonObject &object, const char *key, QStringList &field)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    // Collected separately so that a wrong element, as in ["a", 5], leaves the field untouched
    // instead of half filled.
    QStringList texts;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isString())
            return false;
        texts.append(element.toString());
    }
    field = std::move(texts);
    return true;
}

void setRepeated(google::protobuf::RepeatedPtrField<std::string> *field, const QStringList &texts)
{
    // Cleared first, so the result holds exactly these texts whatever the field held before.
    field->Clear();
    for (const QString &text : texts)
        field->Add(text.toStdString());
}

} // namespace

std::optional<QByteArray> WorkSettings::toJson() const
{
    // One invalid text refuses the whole save; writing it anyway would store a different string
    // from the one in the settings.
    if (!allValid(assigneeIDs) || !allValid(statusIDs) || !allValid(typeIDs) || !allValid(priorityIDs)
        || !allValid(labels) || !allValid(quickFilterIDs) || !isValidText(epicKey) || !isValidText(text))
        return std::nullopt;
    // QJsonObject keeps its keys sorted, so the order of these lines does not affect the bytes,
    // and equal settings give equal JSON. The key names must match those in fromJson, where a
    // misspelled key would read as missing and silently give the default.
    const QJsonObject object{
        {QStringLiteral("boardID"), boardID},
        {QStringLiteral("sprintID"), sprintID},
        {QStringLiteral("mine"), mine},
        {QStringLiteral("assigneeIDs"), settingsArray(assigneeIDs)},
        {QStringLiteral("unassigned"), unassigned},
        {QStringLiteral("statusIDs"), settingsArray(statusIDs)},
        {QStringLiteral("showClosed"), showClosed},
        {QStringLiteral("typeIDs"), settingsArray(typeIDs)},
        {QStringLiteral("priorityIDs"), settingsArray(priorityIDs)},
        {QStringLiteral("labels"), settingsArray(labels)},
        {QStringLiteral("epicKey"), epicKey},
        {QStringLiteral("quickFilterIDs"), settingsArray(quickFilterIDs)},
        {QStringLiteral("text"), text},
        {QStringLiteral("updatedWithinDays"), updatedWithinDays},
        {QStringLiteral("order"), order},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An empty object gives the default settings, and keys not named here are ignored. Text that is
// not JSON, or whose top level is an array, gives nothing.
std::optional<WorkSettings> WorkSettings::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
    constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
    WorkSettings settings;
    // The chain stops at the first value that does not fit. The fields read before it are already
    // set by then, so the partly filled settings are discarded below.
    const bool read = readInteger(object, "boardID", int64Min, int64Max, settings.boardID)
        && readInteger(object, "sprintID", int64Min, int64Max, settings.sprintID)
        && readBool(object, "mine", settings.mine)
        && readTexts(object, "assigneeIDs", settings.assigneeIDs)
        && readBool(object, "unassigned", settings.unassigned)
        && readTexts(object, "statusIDs", settings.statusIDs)
        && readBool(object, "showClosed", settings.showClosed)
        && readTexts(object, "typeIDs", settings.typeIDs)
        && readTexts(object, "priorityIDs", settings.priorityIDs)
        && readTexts(object, "labels", settings.labels)
        && readText(object, "epicKey", settings.epicKey)
        && readTexts(object, "quickFilterIDs", settings.quickFilterIDs)
        && readText(object, "text", settings.text)
        && readInteger(object, "updatedWithinDays", std::numeric_limits<qint32>::min(),
                       std::numeric_limits<qint32>::max(), settings.updatedWithinDays)
        && readInteger(object, "order", int64Min, int64Max, settings.order);
    if (!read)
        return std::nullopt;
    return settings;
}

// The sprint comes from the argument and not from sprintID, so the caller decides which sprint is
// asked for. showClosed is not sent either: closed tickets are left out only through the excluded
// statuses that the caller passes.
v1::TicketFilter WorkSettings::ticketFilter(qint64 sprint, const QStringList &excludedStatusIDs) const
{
    v1::TicketFilter filter;
    filter.set_board_id(boardID);
    filter.set_sprint_id(sprint);
    setRepeated(filter.mutable_assignee_ids(), assigneeIDs);
    filter.set_unassigned(unassigned);
    filter.set_mine(mine);
    setRepeated(filter.mutable_status_ids(), statusIDs);
    setRepeated(filter.mutable_type_ids(), typeIDs);
    setRepeated(filter.mutable_priority_ids(), priorityIDs);
    setRepeated(filter.mutable_labels(), labels);
    filter.set_epic_key(epicKey.toStdString());
    setRepeated(filter.mutable_quick_filter_ids(), quickFilterIDs);
    filter.set_text(text.toStdString());
    filter.set_updated_within_days(updatedWithinDays);
    // The enum is open: an order this build does not name still reaches the server as its number.
    filter.set_order(static_cast<v1::TicketOrder>(order));
    setRepeated(filter.mutable_excluded_status_ids(), excludedStatusIDs);
    return filter;
}

// Joins a newly read page to the tickets already listed, with the page's copy winning. Listed A-1,
// A-2 and a page of A-2, A-3 give A-1, the new A-2, A-3: a repeated ticket moves to its place in
// the page. Keys repeated within the page itself are not merged.
std::vector<v1::Ticket> mergeTicketPage(std::vector<v1::Ticket> listed, std::vector<v1::Ticket> page)
{
    // The set holds views into the key strings of `page`, not copies, so `page` must stay
    // unchanged until the last lookup.
    QSet<QByteArrayView> fresh;
    fresh.reserve(qsizetype(page.size()));
    for (const v1::Ticket &ticket : page)
        fresh.insert(QByteArrayView(ticket.key()));
    std::erase_if(listed, [&fresh](const v1::Ticket &ticket) { return fresh.contains(QByteArrayView(ticket.key())); });
    // Moving the tickets out comes last because it may invalidate the views in `fresh`, which is
    // not read after this.
    listed.insert(listed.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    return listed;
}

namespace {

using OptionList = google::protobuf::RepeatedPtrField<v1::FilterOption>;

// Joins the display names in the order of the ids. Without options, or for an id that they do not
// list, the id itself is shown, so a chip never loses a value that still filters.
QString optionNames(const QStringList &ids, const OptionList *options)
{
    QStringList names;
    for (const QString &id : ids) {
        QString name = id;
        if (options) {
            const std::string wanted = id.toStdString();
            for (const v1::FilterOption &option : *options) {
                if (option.id() == wanted) {
                    name = QString::fromStdString(option.name());
                    break;
                }
            }
        }
        names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

// Assignees are users, not options: their id is the account id.
QString assigneeNames(const QStringList &ids, const std::optional<v1::ListFilterOptionsResponse> &options)
{
    QStringList names;
    for (const QString &id : ids) {
        QString name = id;
        if (options) {
            const std::string wanted = id.toStdString();
            for (const v1::TicketUser &user : options->assignees()) {
                if (user.account_id() == wanted) {
                    name = QString::fromStdString(user.name());
                    break;
                }
            }
        }
        names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

// An epic's option id is its key. With options that name it, the text is the key, a dot and the
// name; otherwise it is the key alone.
QString epicText(const QString &key, const std::optional<v1::ListFilterOptionsResponse> &options)
{
    if (options) {
        const std::string wanted = key.toStdString();
        for (const v1::FilterOption &option : options->epics()) {
            if (option.id() == wanted)
                return key + QStringLiteral(" \u00B7 ") + QString::fromStdString(option.name());
        }
    }
    return key;
}

// Only spaces and tabs count as blank: a line break is something the user typed on purpose.
bool isBlankText(const QString &text)
{
    // An empty text is blank too, since all_of is true for an empty range. The space category also
    // covers characters such as the no-break space.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    });
}

} // namespace

// The chips come in a fixed order, and each stands for a whole field: two chosen statuses share
// one Status chip, and removing it clears both. Without options the chips still appear, with ids
// in place of names.
std::vector<ActiveFilter> activeFilters(const WorkSettings &settings,
                                        const std::optional<v1::ListFilterOptionsResponse> &options)
{
    // Supplies the default for each field, so removing a chip gives the same value as a field that
    // was never set.
    const WorkSettings fresh;
    std::vector<ActiveFilter> chips;
    // Takes the field as a member pointer, so one lambda serves fields of different types. Only
    // that field is reset; the rest of the copy, the board and the order included, stays as it is
    // in `settings`.
    const auto add = [&](QString label, auto WorkSettings::*field) {
        WorkSettings without = settings;
        without.*field = fresh.*field;
        chips.push_back({std::move(label), std::move(without)});
    };
    // Gives the chosen option list, or null when no options were passed, which optionNames
    // accepts. The pointer leads into `options` and is used only during this call.
    const auto list = [&](const OptionList &(v1::ListFilterOptionsResponse::*field)() const) -> const OptionList * {
        return options ? &((*options).*field)() : nullptr;
    };

    if (settings.mine)
        add(QStringLiteral("Only my tickets"), &WorkSettings::mine);
    // While "Only my tickets" is on, the two assignee settings get no chip, but they stay in the
    // settings. With mine on and one assignee chosen there is a single chip, and the settings it
    // carries still name that assignee, whose chip appears once they are adopted.
    if (!settings.mine && !settings.assigneeIDs.isEmpty())
        add(QStringLiteral("Assignee: ") + assigneeNames(settings.assigneeIDs, options), &WorkSettings::assigneeIDs);
    if (!settings.mine && settings.unassigned)
        add(QStringLiteral("With unassigned tickets"), &WorkSettings::unassigned);
    if (!settings.statusIDs.isEmpty())
        add(QStringLiteral("Status: ") + optionNames(settings.statusIDs, list(&v1::ListFilterOptionsResponse::statuses)),
            &WorkSettings::statusIDs);
    // Chosen statuses hide this chip in the same way, and showClosed keeps its value behind them.
    if (settings.statusIDs.isEmpty() && settings.showClosed)
        add(QStringLiteral("With closed tickets"), &WorkSettings::showClosed);
    if (!settings.typeIDs.isEmpty())
        add(QStringLiteral("Type: ") + optionNames(settings.typeIDs, list(&v1::ListFilterOptionsResponse::types)),
            &WorkSettings::typeIDs);
    if (!settings.priorityIDs.isEmpty())
        add(QStringLiteral("Priority: ")
                + optionNames(settings.priorityIDs, list(&v1::ListFilterOptionsResponse::priorities)),
            &WorkSettings::priorityIDs);
    // Labels are shown as they are stored, with no lookup in the options.
    if (!settings.labels.isEmpty())
        add(QStringLiteral("Label: ") + settings.labels.join(QStringLiteral(", ")), &WorkSettings::labels);
    if (!settings.epicKey.isEmpty())
        add(QStringLiteral("Epic: ") + epicText(settings.epicKey, options), &WorkSettings::epicKey);
    if (!settings.quickFilterIDs.isEmpty())
        add(QStringLiteral("Quick filter: ")
                + optionNames(settings.quickFilterIDs, list(&v1::ListFilterOptionsResponse::quick_filters)),
            &WorkSettings::quickFilterIDs);
    // The chip shows the text untrimmed, so spaces around the words stay visible between the
    // quotes.
    if (!isBlankText(settings.text))
        add(QStringLiteral("Text: \u201C") + settings.text + QStringLiteral("\u201D"), &WorkSettings::text);
    // Zero means no limit and gives no chip; 1 has its own wording, and 7 gives "Updated in the
    // last 7 days".
    if (settings.updatedWithinDays == 1)
        add(QStringLiteral("Updated in the last day"), &WorkSettings::updatedWithinDays);
    else if (settings.updatedWithinDays != 0)
        add(QStringLiteral("Updated in the last %1 days").arg(settings.updatedWithinDays),
            &WorkSettings::updatedWithinDays);
    return chips;
}
