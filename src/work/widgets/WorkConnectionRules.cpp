/*
 * Turns a connection, the member's rights and the surrounding lists into the badge, message,
 * actions and sentences that the card and its sheets show. The functions keep no state, so the
 * same input gives the same answer, apart from joined lists, which follow the default locale.
 * Connection state is the workspace's side and link state the member's own, and most decisions
 * weigh both. Knowledge providers take extra branches throughout, so a change to isKnowledge
 * reaches badges, actions and the section named on disconnect.
 */
#include "work/widgets/WorkConnectionRules.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionTitle.h"
#include "connections/FlowStep.h"
#include "core/Blanks.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace v1 = mirelo::v1;

namespace WorkConnectionRules {

namespace {

// An empty text comes back as it is, since it has no first character to index.
QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The user's locale joins a list of names; the C locale of a bare environment has no words for it, so
// the sentence, which is English, joins them in English there.
QLocale listLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

// True only when both sides are in order: the workspace's connection and the member's own link.
bool connectedAndLinked(const v1::Connection &connection)
{
    return connection.state() == v1::CONNECTION_STATE_CONNECTED && connection.link_state() == v1::LINK_STATE_LINKED;
}

} // namespace

bool isKnowledge(v1::Provider provider)
{
    return provider == v1::PROVIDER_CONFLUENCE || provider == v1::PROVIDER_NOTION;
}

// The first match wins, so the order matters: a connected knowledge source that needs attention
// reads actionRequired, not notLinked.
Badge badge(const v1::Connection &connection)
{
    const bool knowledge = isKnowledge(connection.provider());
    if (knowledge && ConnectionLabels::needsAttention(connection))
        return Badge::actionRequired;
    if (knowledge && connection.state() == v1::CONNECTION_STATE_CONNECTED && connection.link_state() != v1::LINK_STATE_LINKED)
        return Badge::notLinked;
    if (knowledge && connection.state() == v1::CONNECTION_STATE_UNAVAILABLE)
        return Badge::unavailable;
    // A knowledge source gets here only when linked, while other providers get here whatever their
    // link state: a connected Jira without a link still shows connected.
    if (connection.state() == v1::CONNECTION_STATE_CONNECTED)
        return Badge::connected;
    if (connection.state() == v1::CONNECTION_STATE_ACTION_REQUIRED)
        return Badge::actionRequired;
    return Badge::none;
}

std::optional<Message> message(const v1::Connection &connection)
{
    const QString name = ConnectionLabels::provider(connection.provider());
    switch (int(connection.state())) {
    case v1::CONNECTION_STATE_UNAVAILABLE:
        return Message{QStringLiteral("%1 is not available on this Mirelo server.").arg(name), Message::Look::muted};
    case v1::CONNECTION_STATE_CONNECTED:
        // Connected and linked is the normal case and needs no message.
        if (connection.link_state() == v1::LINK_STATE_LINKED)
            return std::nullopt;
        if (connection.link_state() == v1::LINK_STATE_ACTION_REQUIRED)
            return Message{QStringLiteral("%1 no longer accepts your link. Link your %1 account again to restore access.").arg(name),
                           Message::Look::ink2};
        // Every other link state ends here, including one that is unspecified.
        return Message{QStringLiteral("The workspace is connected. Link your own account to read its %1.")
                           .arg(FlowRules::itemsNoun(connection.provider())),
                       Message::Look::ink2};
    case v1::CONNECTION_STATE_ACTION_REQUIRED:
        // The account as stored, whole: it names the site the administrator has to look at.
        return Message{QStringLiteral("%1 no longer accepts Mirelo's authorization for %2. Its %3 do not load.")
                           .arg(FlowRules::vendorName(connection.provider()), QString::fromStdString(connection.account()),
                                FlowRules::itemsNoun(connection.provider())),
                       Message::Look::note};
    // A state without a sentence of its own, such as an unspecified one, leaves the card without a
    // message.
    default:
        return std::nullopt;
    }
}

// The order of appending is the order of the row. A manager looking at a connected and linked
// Notion gets browse, renewAccess, unlink, rename, disconnect; the same manager with a connected
// but unlinked Jira gets linkAccount, disconnect. The list is empty for a plain member when the
// connection is unavailable and no knowledge link remains.
QList<Action> actions(const v1::Connection &connection, bool canManage)
{
    const bool knowledge = isKnowledge(connection.provider());
    QList<Action> shown;
    const v1::ConnectionState state = connection.state();
    const v1::LinkState link = connection.link_state();
    if (state == v1::CONNECTION_STATE_ACTION_REQUIRED) {
        shown.append(canManage ? Action::reconnectAtVendor : Action::askToReconnect);
    } else if (state == v1::CONNECTION_STATE_CONNECTED) {
        if (link == v1::LINK_STATE_LINKED) {
            shown.append(Action::browse);
            if (knowledge)
                shown.append(Action::renewAccess);
            shown.append(Action::unlink);
        } else if (link == v1::LINK_STATE_ACTION_REQUIRED && knowledge) {
            shown.append(Action::reconnectMyAccount);
        } else {
            // A provider outside the knowledge ones lands here even when its link needs action, so
            // it offers linkAccount again rather than reconnectMyAccount.
            shown.append(Action::linkAccount);
        }
    }
    // A knowledge source whose own link needs the user can still be unlinked from its card.
    if (knowledge && (link == v1::LINK_STATE_LINKED || link == v1::LINK_STATE_ACTION_REQUIRED)
        && !connectedAndLinked(connection))
        shown.append(Action::unlink);
    if (canManage && knowledge)
        shown.append(Action::rename);
    // Does not depend on the state, so a manager can also remove a connection that is unavailable
    // or needs action.
    if (canManage)
        shown.append(Action::disconnect);
    return shown;
}

QString actionTitle(Action action, const v1::Connection &connection)
{
    const v1::Provider provider = connection.provider();
    switch (action) {
    case Action::reconnectAtVendor: return QStringLiteral("Reconnect at %1").arg(FlowRules::vendorName(provider));
    case Action::askToReconnect: return QStringLiteral("Ask an owner or an administrator to reconnect it.");
    case Action::browse: return QStringLiteral("Browse %1").arg(capitalised(FlowRules::itemsNoun(provider)));
    case Action::renewAccess: return QStringLiteral("Renew Access…");
    case Action::unlink: return QStringLiteral("Unlink My Account…");
    case Action::reconnectMyAccount: return QStringLiteral("Reconnect My Account…");
    case Action::linkAccount: return QStringLiteral("Link Your %1 Account…").arg(ConnectionLabels::provider(provider));
    case Action::rename: return QStringLiteral("Rename…");
    case Action::disconnect: return QStringLiteral("Disconnect…");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new action lacks a title.
    return {};
}

// These three come from branches of actions() that exclude each other, so a card has at most one
// main button.
bool isPrimary(Action action)
{
    return action == Action::reconnectAtVendor || action == Action::reconnectMyAccount || action == Action::linkAccount;
}

// A link that needs action still shows its login, so the member sees which account to link again.
QString yourAccount(const v1::Connection &connection)
{
    if (connection.link_state() == v1::LINK_STATE_NOT_LINKED || connection.linked_login().empty())
        return QStringLiteral("Not linked");
    return QString::fromStdString(connection.linked_login());
}

QString accountKey(v1::Provider provider)
{
    return capitalised(ConnectionLabels::accountNoun(provider));
}

std::optional<QString> unlinkNote(const v1::Connection &connection, const std::vector<v1::Connection> &work)
{
    if (connection.provider() != v1::PROVIDER_JIRA)
        return std::nullopt;
    const auto jira = std::ranges::count_if(work, [](const v1::Connection &listed) {
        return listed.provider() == v1::PROVIDER_JIRA;
    });
    // The count includes the connection itself when it is listed, so two are needed before another
    // one is affected.
    if (jira < 2)
        return std::nullopt;
    return QStringLiteral("One Atlassian link serves every Jira connection, so the other Jira connections lose it too.");
}

// Counts graphemes, not QChars, so an emoji or an accented letter made of several units counts
// once and is never split. With 33 plain letters the 32nd boundary is at 32, before the end, and
// the text is cut there; with exactly 32 it is returned whole.
QString cutLabel(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == labelLimit)
            return graphemes.position() < text.size() ? text.left(graphemes.position()) : text;
    }
    return text;
}

QString labelPreview(const v1::Connection &connection, const QString &text)
{
    return QStringLiteral("Sidebar: %1").arg(connectionTitle(connection.provider(), text, siteName(connection)));
}

QString disconnectTitle(const v1::Connection &connection, const std::optional<QString> &workspaceName)
{
    const QString workspace = workspaceName && !workspaceName->isEmpty() ? *workspaceName : QStringLiteral("the workspace");
    return QStringLiteral("Disconnect %1 from %2?").arg(connectionTitle(connection), workspace);
}

// Always gives three sentences, in this order: browsing, pins, other connections.
QStringList disconnectChanges(const v1::Connection &connection, qsizetype pins, const std::vector<v1::Connection> &list)
{
    const v1::Provider provider = connection.provider();
    const QString items = FlowRules::itemsNoun(provider);
    const QString section = isKnowledge(provider) ? QStringLiteral("Knowledge base") : QStringLiteral("Work");
    QStringList changes;
    // Both values go in through one arg call, so a percent marker inside the account name is not
    // replaced in turn.
    changes.append(QStringLiteral("No member can browse the %1 of %2 in Mirelo.")
                       .arg(items, QString::fromStdString(connection.account())));
    // For one pin the noun loses its last letter: "pages" gives "Your 1 pinned page". This relies
    // on plurals that only add an "s". With no pins known, the sentence speaks of all members
    // instead.
    if (pins > 0)
        changes.append(QStringLiteral("Your %1 pinned %2, and those of other members, leave the %3 section.")
                           .arg(QString::number(pins), pins == 1 ? items.chopped(1) : items, section));
    else
        changes.append(QStringLiteral("Pinned %1 of this connection leave the %2 section for every member who pinned them.")
                           .arg(items, section));
    QStringList others;
    for (const v1::Connection &listed : list) {
        // The list may hold the connection being removed, so it is skipped by id; titles could be
        // equal.
        if (listed.provider() == provider && listed.id() != connection.id())
            others.append(connectionTitle(listed));
    }
    if (others.isEmpty())
        changes.append(QStringLiteral("No other %1 connection exists.").arg(ConnectionLabels::provider(provider)));
    else
        changes.append(QStringLiteral("%1 %2 connected.")
                           .arg(listLocale().createSeparatedList(others),
                                others.size() == 1 ? QStringLiteral("stays") : QStringLiteral("stay")));
    return changes;
}

QString disconnectNote(v1::Provider provider)
{
    return QStringLiteral("Mirelo deletes its stored tokens for this connection. The Mirelo app stays authorized at %1 "
                          "until an administrator removes it there.")
        .arg(FlowRules::vendorName(provider));
}

} // namespace WorkConnectionRules
