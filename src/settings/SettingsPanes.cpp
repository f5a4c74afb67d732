/*
 * Answers questions about the settings panes from one constant table: their order, texts, search
 * matches and stored names. Lookups by pane use the enum value as an index, while lookups by name
 * and the filter walk the table from the top. The chosen pane is saved under its raw name, and
 * fromRaw turns that back into a pane when it is read.
 */
#include "settings/SettingsPanes.h"

#include "core/UserDefaults.h"
#include "settings/SettingsTexts.h"

#include <QLocale>

#include <array>

namespace {

// Plain pointers to literals, which lets the table be constexpr; the accessors make a QString on
// each call. Text outside Latin-1 works only in keywords, the one field read as UTF-8.
struct PaneInfo
{
    SettingsPane pane;
    const char *raw;
    const char *title;
    const char *symbol;
    const char *keywords;
};

// Row n has to describe the pane whose enum value is n, because info indexes by that value. A row
// out of place would give a pane another one's title and stored name. The order is also the one
// that all and shown return.
constexpr std::array<PaneInfo, 9> panes{{
    {SettingsPane::general, "general", "General", "gearshape", "theme appearance colors dark light islands"},
    {SettingsPane::notifications, "notifications", "Notifications", "bell", "alerts waiting chain checks automation"},
    {SettingsPane::account, "account", "Account", "person.crop.circle", "sign out email name"},
    {SettingsPane::repositories, "repositories", "Repositories", "books.vertical", "github gitlab bitbucket tracked"},
    {SettingsPane::agents, "agents", "Agents", "terminal", "default folder path claude codex don't ask"},
    {SettingsPane::devices, "devices", "Devices", "iphone", "iphone phone remote control share sessions"},
    {SettingsPane::workspace, "workspace", "Workspace", "person.2", "members invitations leave"},
    {SettingsPane::folders, "folders", "Folders", "folder", "local clones"},
    {SettingsPane::privacy, "privacy", "Privacy", "lock", "analysis data classifier"},
}};

// No range check: the value has to be one of the table's, from 0 to 8.
const PaneInfo &info(SettingsPane pane)
{
    return panes[std::size_t(pane)];
}


// Finds the piece anywhere in the text, also inside a word, whatever the case: "HUB" is found in
// "github".
bool holds(const QString &text, const QString &piece)
{
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(piece));
}

} // namespace

namespace SettingsPanes {

QList<SettingsPane> all()
{
    QList<SettingsPane> list;
    for (const PaneInfo &pane : panes)
        list.append(pane.pane);
    return list;
}

QString rawValue(SettingsPane pane)
{
    return QString::fromLatin1(info(pane).raw);
}

// Compares exactly, case included: "general" is found, "General" and an empty string are not.
std::optional<SettingsPane> fromRaw(const QString &raw)
{
    for (const PaneInfo &pane : panes) {
        if (raw == QLatin1StringView(pane.raw))
            return pane.pane;
    }
    return std::nullopt;
}

QString title(SettingsPane pane)
{
    return QString::fromLatin1(info(pane).title);
}

QString symbol(SettingsPane pane)
{
    return QString::fromLatin1(info(pane).symbol);
}

QString keywords(SettingsPane pane)
{
    return QString::fromUtf8(info(pane).keywords);
}

// A filter that is empty once trimmed keeps all panes. Otherwise it is matched as one piece, not
// word by word: "colors dark" finds the general pane, but "dark colors" finds nothing, as no title
// or keyword text holds the words in that order.
QList<SettingsPane> shown(const QString &filter)
{
    const QString piece = SettingsTexts::trimmedBlanks(filter);
    if (piece.isEmpty())
        return all();
    QList<SettingsPane> kept;
    for (const PaneInfo &pane : panes) {
        if (holds(title(pane.pane), piece) || holds(keywords(pane.pane), piece))
            kept.append(pane.pane);
    }
    return kept;
}

// Stored text that names no pane falls back to the general one, so renaming a raw value loses the
// choices saved under the old name.
SettingsPane stored(const UserDefaults &defaults)
{
    return fromRaw(defaults.stringValue(QString::fromLatin1(storedKey))).value_or(SettingsPane::general);
}

// Saves the name rather than the enum number, so a stored choice keeps its meaning when panes are
// reordered.
void store(UserDefaults &defaults, SettingsPane pane)
{
    defaults.setValue(QString::fromLatin1(storedKey), rawValue(pane));
}

} // namespace SettingsPanes
