#include "account/MemberInvites.h"

#include "api/schema/ConnectionLabels.h"

int countAddresses(const QString &text)
{
    int count = 0;
    bool inPiece = false;
    for (const QChar c : text) {
        // QChar::isSpace follows Unicode's White_Space property, line and paragraph separators included.
        const bool separator = c.isSpace() || c == u',' || c == u';';
        if (!separator && !inPiece)
            ++count;
        inPiece = !separator;
    }
    return count;
}

QString sendLabel(int addressCount, bool sending)
{
    if (sending)
        return QStringLiteral("Sending…");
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
    case InviteStatus::error: break;
    }
    return QStringLiteral("not sent: try again");
}

QString unsentAddresses(const std::vector<InviteOutcome> &outcomes)
{
    QStringList unsent;
    for (const InviteOutcome &outcome : outcomes) {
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
        lines.append(QStringLiteral("They link their own %1 account to see %2 %3. Mirelo shows only what %1 lets them read.")
                         .arg(provider, account.isEmpty() ? QStringLiteral("its") : account, changes));
    }
    lines.append(QStringLiteral("To read a local-folder review, they need a clone at the same commit on their own computer."));
    return lines;
}
