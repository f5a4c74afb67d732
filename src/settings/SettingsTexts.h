// The rules behind the settings panes' texts, apart from the widgets that show them: the Devices
// status line, the General pane's explanation of a theme, the Workspace pane's role line and its
// deletion sheet, and the web pages the panes open.
#pragma once

#include "account/MemberInvites.h"
#include "mirelo/v1/connections.pb.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

class ColorTheme;

namespace SettingsTexts {

// `text` without the spaces and tabs at either end; a line break stays.
QString trimmedBlanks(const QString &text);

// What the Devices pane reads to say whether sharing works now.
struct DeviceState
{
    bool shares = true;
    // Signed in, in a workspace.
    bool inWorkspace = false;
    std::optional<QString> failure;
    std::optional<QDateTime> lastSync;
    int watchedCount = 0;
};

struct StatusLine
{
    QString text;
    // Drawn in the danger colour: the relay holds a failure, whatever the line says.
    bool danger = false;
    bool operator==(const StatusLine &) const = default;
};

// "Updated 2 minutes ago. Another device shows one session now." and the lines before the first sync.
// A last sync later than `now` (the clock was set back) reads as now.
StatusLine deviceStatus(const DeviceState &state, const QDateTime &now);

// "The theme sets the colors of the whole app and of its code.", with the sentence on a theme that has
// one variant only.
QString themeExplanation(const ColorTheme &theme);

// "You are the owner of Acme."; without a known role the user is "a member".
QString roleLine(std::optional<WorkspaceRole> role, const std::optional<QString> &workspaceName);
// "owner", "admin" and anything else as a member.
WorkspaceRole roleFromText(const QString &role);

// The workspace's name in a sentence, "the workspace" for one without a name; in a button, "the Workspace".
QString workspaceInText(const std::optional<QString> &name);
QString workspaceInTitle(const std::optional<QString> &name);

// What the user types to confirm the deletion: the workspace's name, or "delete" for a workspace
// without one, so the confirmation never stands on an empty field.
QString deletionWord(const std::optional<QString> &name);
// Whether `typed`, without spaces and tabs at either end, is the confirmation word, letter case included.
bool deletionConfirmed(const QString &typed, const std::optional<QString> &name);
// The providers of the connected (or attention-needing) connections, joined with ", "; the code hosts
// in general when there is none.
QString providersNamed(const std::vector<mirelo::v1::Connection> &connections);

// The account page of the web site at `anchor`: the web base URL, "settings/account", the anchor as fragment.
QUrl accountPage(const QUrl &web, const QString &anchor);
// The pages the Privacy pane links to, as the build names them.
QUrl privacyPage();
QUrl termsPage();

} // namespace SettingsTexts
