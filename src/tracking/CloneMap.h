// The local clones of the workspace's folders, keyed the way a code host's repository address reads:
// which listed repository the user already has on this computer.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

namespace CloneMap {

// An origin as git reports it, reduced to host/owner/name: "git@github.com:Acme/Widget.git" and
// "https://github.com/Acme/Widget.git" both give "github.com/acme/widget". Only the forms named here are
// rewritten; another user before the host, a port or a trailing slash stays in the key.
QString originKey(const QString &origin);

// The repository's key in the same form: host and path of its web address, or its full name when the
// address names no host; lower case. None for an address or a name longer than any code host gives,
// which matches no clone.
QString matchKey(const mirelo::v1::Repository &repository);

// The folder as a chip shows it: home written as "~", and a path of 33 characters or more shortened to
// "…/" with its last two components.
QString shownPath(const QString &path);

// Key -> shown path for every folder that exists, opens as a git repository and has an origin, one
// folder after another; a later folder with the same origin replaces an earlier one. Folders that
// cannot be read are left out.
QCoro::Task<QHash<QString, QString>> build(QStringList folders);

} // namespace CloneMap
