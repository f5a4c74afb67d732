/*
 * Turns typed text into distinct addresses, invites them to the account's current workspace one
 * request at a time, and words the labels and results around that. Counting and sending both split
 * the text with distinctAddresses, so the number of addresses counted is the number of outcomes
 * that come back. The addresses that were not sent are joined in a form the same splitter reads
 * again for the next try.
 */
#include "account/MemberInvites.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>

int countAddresses(const QString &text)
{
    // Counted as the invitations go out: an address given twice, in any letter case, is sent once.
    return int(distinctAddresses(text).size());
}

QString sendLabel(int addressCount, bool sending)
{
    if (sending)
        return QStringLiteral("Sending…");
    // Zero addresses share the singular label, so an empty field does not read "Send 0
    // Invitations".
    if (addressCount <= 1)
        return QStringLiteral("Send Invitation");
    return QStringLiteral("Send %1 Invitations").arg(addressCount);
}

QString inviteStatusText(InviteStatus status)
{
    switch (status) {
    case InviteStatus::sent: return QStringLiteral("sent");
    case InviteStatus::member: return QStringLiteral("already a member");
    case InviteStatus::invited: return QStringLiteral("already invited: use Resend in the list");
    case InviteStatus::invalid: return QStringLiteral("not a valid address");
    case InviteStatus::limit: return QStringLiteral("limit reached: try again later");
    // Leaves the switch for the text below it. With no default case, a compiler can warn when a
    // new status lacks its text.
    case InviteStatus::error: break;
    }
    return QStringLiteral("not sent: try again");
}

QString unsentAddresses(const std::vector<InviteOutcome> &outcomes)
{
    QStringList unsent;
    for (const InviteOutcome &outcome : outcomes) {
        // Everything but a sent invitation comes back, including people who are already members or
        // already invited.
        if (outcome.status != InviteStatus::sent)
            unsent.append(outcome.email);
    }
    return unsent.join(u'\n');
}

QStringList afterJoinLines(const std::vector<mirelo::v1::Connection> &connections)
{
    QStringList lines;
    for (const mirelo::v1::Connection &connection : connections) {
        if (connection.state() != mirelo::v1::CONNECTION_STATE_CONNECTED
            && connection.state() != mirelo::v1::CONNECTION_STATE_ACTION_REQUIRED)
            continue;
        const QString provider = ConnectionLabels::provider(connection.provider());
        const QString account = QString::fromStdString(connection.account());
        const QString changes = connection.provider() == mirelo::v1::PROVIDER_GITLAB ? QStringLiteral("merge requests")
                                                                                      : QStringLiteral("pull requests");
        // All three values go into one arg() call, which replaces them in a single pass: a "%1"
        // inside an account name stays as it is. With an empty account the line reads "to see its
        // pull requests".
        lines.append(QStringLiteral("They link their own %1 account to see %2 %3. Mirelo shows only what %1 lets them read.")
                         .arg(provider, account.isEmpty() ? QStringLiteral("its") : account, changes));
    }
    lines.append(QStringLiteral("To read a local-folder review, they need a clone at the same commit on their own computer."));
    return lines;
}

QStringList distinctAddresses(const QString &text)
{
    QStringList addresses;
    QSet<QString> seen;
    QString piece;
    const auto take = [&] {
        // Repeats are compared in lower case but the first spelling is kept: "Ann, bob;ANN" gives
        // "Ann" and "bob". The comma and the space after it make an empty piece, which is dropped
        // here.
        if (!piece.isEmpty() && !seen.contains(piece.toLower())) {
            seen.insert(piece.toLower());
            addresses.append(piece);
        }
        piece.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace() || c == u',' || c == u';')
            take();
        else
            piece.append(c);
    }
    // The last address usually has no separator after it, so the loop alone would lose it.
    take();
    return addresses;
}

namespace {

QString roleText(WorkspaceRole role)
{
    switch (role) {
    case WorkspaceRole::owner: return QStringLiteral("owner");
    case WorkspaceRole::admin: return QStringLiteral("admin");
    case WorkspaceRole::member: break;
    }
    return QStringLiteral("member");
}

// Looks for pieces of the server's code in any letter case, so a prefix or suffix around them does
// no harm. The first match wins, which keeps the broad "limit" behind the more specific pieces. A
// code with none of them, such as "500", is a plain error.
InviteStatus statusOfRefusal(const ServerError &error)
{
    const QString code = error.code.toLower();
    if (code.contains(QLatin1StringView("already_member")) || code.contains(QLatin1StringView("already_a_member")))
        return InviteStatus::member;
    if (code.contains(QLatin1StringView("already_invited")))
        return InviteStatus::invited;
    if (code.contains(QLatin1StringView("invalid_email")) || code.contains(QLatin1StringView("invalid_address")))
        return InviteStatus::invalid;
    if (code.contains(QLatin1StringView("limit")))
        return InviteStatus::limit;
    return InviteStatus::error;
}

} // namespace

QCoro::Task<std::vector<InviteOutcome>> inviteMembers(AccountStore &account, QString emails, WorkspaceRole role)
{
    const QStringList addresses = distinctAddresses(emails);
    std::vector<InviteOutcome> outcomes;
    const Account *signedIn = account.account();
    // Copied before the first wait, so every invitation of this run goes to the same workspace
    // even if the account changes its current one meanwhile. The account pointer itself is not
    // used after a wait.
    const std::optional<QString> workspace = signedIn ? signedIn->workspaceID : std::nullopt;
    const QPointer<AccountStore> alive(&account);
    for (const QString &address : addresses) {
        // The store can be destroyed while a request is awaited, so it is checked again before
        // each one. The remaining addresses still get an outcome, which keeps one per address.
        if (!alive || !workspace) {
            outcomes.push_back({address, InviteStatus::error});
            continue;
        }
        const QJsonObject body{{QStringLiteral("email"), address},
                               {QStringLiteral("role"), roleText(role)},
                               {QStringLiteral("organizationId"), *workspace}};
        auto inviting = alive->webRequest(QStringLiteral("organization/invite-member"), QStringLiteral("api/auth"), {}, body);
        const std::expected<WebBody, ServerError> answer = co_await std::move(inviting);
        outcomes.push_back({address, answer ? InviteStatus::sent : statusOfRefusal(answer.error())});
    }
    co_return outcomes;
}
