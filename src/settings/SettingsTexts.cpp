/*
 * Turns account, sync, role and theme values into the sentences and links the settings panes show,
 * keeping no state between calls. The texts about a workspace go through one test of its name, so
 * a missing and an empty name get the same fallback words. The deletion prompt and its check take
 * their word from one function and so agree.
 */
#include "settings/SettingsTexts.h"

#include "api/schema/ConnectionLabels.h"
#include "core/BuildConfig.h"
#include "ui/BoardChoices.h"
#include "ui/ColorTheme.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace SettingsTexts {

// Moves two indices inward and copies what lies between: " a b\t" gives start 1 and end 4, so "a
// b". In a text of blanks alone start reaches end, the second loop stops at once and the result is
// empty.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

namespace {

bool named(const std::optional<QString> &name)
{
    return name && !name->isEmpty();
}

} // namespace

// The first matching case wins, so a failure's own text shows only while sharing is on and a
// workspace is open. The danger flag is taken before that, since the two earlier lines must carry
// it too.
StatusLine deviceStatus(const DeviceState &state, const QDateTime &now)
{
    const bool danger = state.failure.has_value();
    if (!state.shares)
        return {QStringLiteral("This computer does not show its sessions on other devices."), danger};
    if (!state.inWorkspace)
        return {QStringLiteral("Sign in to a workspace to show this computer's sessions."), danger};
    if (state.failure)
        return {*state.failure, true};
    if (!state.lastSync)
        return {QStringLiteral("Connecting…"), false};
    QString line = QStringLiteral("Updated ") + relativeTime(std::min(*state.lastSync, now), now);
    if (state.watchedCount == 0)
        line += u'.';
    else if (state.watchedCount == 1)
        line += QStringLiteral(". Another device shows one session now.");
    else
        line += QStringLiteral(". Another device shows %1 sessions now.").arg(state.watchedCount);
    return {line, false};
}

QString themeExplanation(const ColorTheme &theme)
{
    QString text = QStringLiteral("The theme sets the colors of the whole app and of its code.");
    if (theme.light && !theme.dark)
        text += QStringLiteral(" %1 has only a light variant, so the app stays light.").arg(theme.name);
    else if (theme.dark && !theme.light)
        text += QStringLiteral(" %1 has only a dark variant, so the app stays dark.").arg(theme.name);
    return text;
}

// The match is exact, so "Owner" also reads as a member, the role with the fewest controls.
WorkspaceRole roleFromText(const QString &role)
{
    if (role == QLatin1StringView("owner"))
        return WorkspaceRole::owner;
    if (role == QLatin1StringView("admin"))
        return WorkspaceRole::admin;
    return WorkspaceRole::member;
}

QString roleLine(std::optional<WorkspaceRole> role, const std::optional<QString> &workspaceName)
{
    QString phrase = QStringLiteral("a member");
    // An empty role equals neither value, so the phrase stays "a member".
    if (role == WorkspaceRole::owner)
        phrase = QStringLiteral("the owner");
    else if (role == WorkspaceRole::admin)
        phrase = QStringLiteral("an administrator");
    // Both places are filled in one pass, so a "%1" inside a workspace name is left as it is.
    return QStringLiteral("You are %1 of %2.").arg(phrase, named(workspaceName) ? *workspaceName : QStringLiteral("this workspace"));
}

QString workspaceInText(const std::optional<QString> &name)
{
    return named(name) ? *name : QStringLiteral("the workspace");
}

QString workspaceInTitle(const std::optional<QString> &name)
{
    return named(name) ? *name : QStringLiteral("the Workspace");
}

QString deletionWord(const std::optional<QString> &name)
{
    return named(name) ? *name : QStringLiteral("delete");
}

bool deletionConfirmed(const QString &typed, const std::optional<QString> &name)
{
    // Without a name, " delete " confirms and "Delete" does not.
    return trimmedBlanks(typed) == deletionWord(name);
}

QString providersNamed(const std::vector<v1::Connection> &connections)
{
    QStringList names;
    for (const v1::Connection &connection : connections) {
        if (connection.state() == v1::CONNECTION_STATE_CONNECTED || connection.state() == v1::CONNECTION_STATE_ACTION_REQUIRED)
            names.append(ConnectionLabels::provider(connection.provider()));
    }
    return names.isEmpty() ? QStringLiteral("GitHub, GitLab or Bitbucket") : names.join(QStringLiteral(", "));
}

QUrl accountPage(const QUrl &web, const QString &anchor)
{
    QUrl page = web;
    QString path = page.path();
    // A base path of "/app" and one of "/app/" both lead to "/app/settings/account"; an empty path
    // gives "/settings/account".
    if (!path.endsWith(u'/'))
        path += u'/';
    page.setPath(path + QStringLiteral("settings/account"));
    page.setQuery(QString());
    page.setFragment(anchor);
    return page;
}

QUrl privacyPage()
{
    return QUrl(QString::fromLatin1(BuildConfig::privacyURL));
}

QUrl termsPage()
{
    return QUrl(QString::fromLatin1(BuildConfig::termsURL));
}

} // namespace SettingsTexts
