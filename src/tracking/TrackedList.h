// The rules of the tracked repositories pane: a section per code host with its header and note, each
// repository's status, the summary line, and which further repositories the user's linked accounts can
// read.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class ConnectionsStore;

namespace TrackedList {

// Identifiers of the repositories each linked account can read; a provider without an entry was not
// asked or did not answer.
using Readable = std::map<mirelo::v1::Provider, QSet<QString>>;

// "GitHub · Acme", or the provider's name alone without a connection or an account.
QString sectionTitle(mirelo::v1::Provider provider, const std::optional<mirelo::v1::Connection> &connection);
// "Not connected to Acme." or "You track no GitHub repository."; none when the section lists rows.
std::optional<QString> sectionNote(mirelo::v1::Provider provider, const std::optional<mirelo::v1::Connection> &connection,
                                   bool hasRows, const std::optional<QString> &workspaceName);
// The tracked entries of one provider, in the store's order.
std::vector<mirelo::v1::TrackedRepository> rowsOf(mirelo::v1::Provider provider,
                                                  const std::vector<mirelo::v1::TrackedRepository> &tracked);

// A repository's state as a chip ("No access", "Not linked", ...) or, when readable, "<n> open".
struct Status
{
    QString text;
    bool chip = false;
    bool operator==(const Status &) const = default;
};
Status status(const mirelo::v1::TrackedRepository &entry);

// "3 repositories tracked.", followed by how many readable ones are not tracked once any were asked.
QString summary(const std::vector<mirelo::v1::TrackedRepository> &tracked, const Readable &readable);

// Asks each code host whose account the user linked, one after another; a failed answer leaves its
// provider out without a word.
QCoro::Task<Readable> loadReadable(QPointer<ConnectionsStore> connections);

} // namespace TrackedList
