// Inviting people to the current workspace by e-mail: the roles and outcomes the members store deals in,
// and the rules by which the invite sheet counts, labels and explains them.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <vector>

class AccountStore;

enum class WorkspaceRole { owner, admin, member };

// The outcome of one invitation.
enum class InviteStatus { sent, member, invited, invalid, limit, error };

struct InviteOutcome
{
    QString email;
    InviteStatus status;

    bool operator==(const InviteOutcome &) const = default;
};

// How many invitations the text asks for: its distinct addresses (distinctAddresses). Malformed addresses
// count; nothing is validated here.
int countAddresses(const QString &text);

// "Sending…", "Send Invitation" or "Send 3 Invitations".
QString sendLabel(int addressCount, bool sending);

// "sent", "already a member", ...
QString inviteStatusText(InviteStatus status);

// The addresses that did not go out, one per line, for another try.
QString unsentAddresses(const std::vector<InviteOutcome> &outcomes);

// What a new member has to do to see each connected (or attention-needing) provider's work, then the
// note on local-folder reviews.
QStringList afterJoinLines(const std::vector<mirelo::v1::Connection> &connections);

// The distinct addresses of the text, in the order first written: the pieces between whitespace, "," and
// ";", empty ones dropped and a repeat (in any letter case) too.
QStringList distinctAddresses(const QString &text);

// Invites each distinct address of `emails` to the account's current workspace with `role`, one after the
// other, through the web JSON API; one outcome per address, in order. Outside a workspace nothing is sent
// and every address is "not sent".
QCoro::Task<std::vector<InviteOutcome>> inviteMembers(AccountStore &account, QString emails, WorkspaceRole role);
