// How a connection is named wherever the application shows one.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QString>

// For Jira and Confluence the first non-empty piece of the account's host name ("acme" of
// "acme.atlassian.net"), or the account itself when it has none; every other provider's account unchanged.
QString siteName(const mirelo::v1::Connection &connection);

// A knowledge source with a label is called by that label alone; anything else by the provider's name
// followed by the label, or by `account` when the label is blank. Only spaces and tabs count as blank.
QString connectionTitle(mirelo::v1::Provider provider, const QString &label, const QString &account);

// The same, for a stored connection: its label and its site name.
QString connectionTitle(const mirelo::v1::Connection &connection);
