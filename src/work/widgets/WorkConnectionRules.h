// What the card of a work connection, its label field and its disconnect sheet say and offer, as
// plain values decided from the connection, the member's rights and the lists around it, so that every
// case reads as a row of a table.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace WorkConnectionRules {

// Confluence and Notion: sources of the knowledge pages, which show the same card.
bool isKnowledge(mirelo::v1::Provider provider);

enum class Badge { none, connected, actionRequired, notLinked, unavailable };
Badge badge(const mirelo::v1::Connection &connection);

struct Message
{
    enum class Look { muted, ink2, note };
    QString text;
    Look look = Look::ink2;
    bool operator==(const Message &) const = default;
};
std::optional<Message> message(const mirelo::v1::Connection &connection);

// The card's buttons, or its one line in place of them, in the order of the action row.
enum class Action {
    reconnectAtVendor,
    askToReconnect,
    browse,
    renewAccess,
    unlink,
    reconnectMyAccount,
    linkAccount,
    rename,
    disconnect,
};
QList<Action> actions(const mirelo::v1::Connection &connection, bool canManage);
// "Reconnect at Atlassian", "Browse Issues", "Link Your Jira Account…", …
QString actionTitle(Action action, const mirelo::v1::Connection &connection);
// Whether an action is drawn as the card's main button.
bool isPrimary(Action action);

// "Not linked" when the member's own account is not linked or has no login, else the login.
QString yourAccount(const mirelo::v1::Connection &connection);
// "Site", "Workspace", …: the key of the row that shows the connection's account.
QString accountKey(mirelo::v1::Provider provider);

// The unlink confirmation's note: one Atlassian link serves every Jira connection of the workspace.
std::optional<QString> unlinkNote(const mirelo::v1::Connection &connection,
                                  const std::vector<mirelo::v1::Connection> &work);

// A label keeps at most this many characters as the user sees them.
inline constexpr int labelLimit = 32;
QString cutLabel(const QString &text);
// "Sidebar: Jira Platform": how the sidebar will call the connection with `text` as its label.
QString labelPreview(const mirelo::v1::Connection &connection, const QString &text);

// The disconnect sheet's title; `workspaceName` is none when nobody is signed in or the workspace has no name.
QString disconnectTitle(const mirelo::v1::Connection &connection, const std::optional<QString> &workspaceName);
// What disconnecting changes: nobody browses the items, the pins leave their section, which other
// connections of the provider stay. `pins` counts the user's own pins of the connection; `list` is the
// workspace's list of the connection's kind, in which the connection itself may stand.
QStringList disconnectChanges(const mirelo::v1::Connection &connection, qsizetype pins,
                              const std::vector<mirelo::v1::Connection> &list);
QString disconnectNote(mirelo::v1::Provider provider);

} // namespace WorkConnectionRules
