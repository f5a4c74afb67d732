// The panes of the settings window in list order, with their titles, symbols and the words the
// filter also finds them by, and the stored choice of pane.
#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

enum class SettingsPane { general, notifications, account, repositories, agents, devices, workspace, folders, privacy };

namespace SettingsPanes {

inline constexpr auto storedKey = "settingsPane";

// Every pane, in list order.
QList<SettingsPane> all();
QString rawValue(SettingsPane pane);
// None for a text that is no pane's raw value.
std::optional<SettingsPane> fromRaw(const QString &raw);
QString title(SettingsPane pane);
QString symbol(SettingsPane pane);
QString keywords(SettingsPane pane);

// The panes the list shows for the filter text, in list order: all of them for a blank filter, else
// those whose title, or failing that whose keywords, hold the trimmed text (ignoring case) as one piece.
QList<SettingsPane> shown(const QString &filter);

// The stored pane; General when nothing or an unknown text is stored.
SettingsPane stored(const UserDefaults &defaults);
void store(UserDefaults &defaults, SettingsPane pane);

} // namespace SettingsPanes
