// What the client shows for the connection vocabulary of mirelo.v1: provider names, link and
// tracking states, repository rows, and the fixed sentences of the connection pages.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QString>

#include <optional>

namespace ConnectionLabels {

// Every enumeration is open, so each function also answers numbers this build does not know.

// "GitHub", "GitLab", …; unspecified and unknown providers read "Provider".
QString provider(mirelo::v1::Provider provider);

// A connect flow's callback names its provider by the lower-case form of the shown name.
std::optional<mirelo::v1::Provider> providerFromCallbackName(QStringView name);

bool isCodeHost(mirelo::v1::Provider provider);
bool isWorkTracker(mirelo::v1::Provider provider);
bool isKnowledgeSource(mirelo::v1::Provider provider);

// What a provider calls the account that a connection reaches: "organization", "group",
// "site" or "workspace"; "account" when the provider is unspecified or unknown.
QString accountNoun(mirelo::v1::Provider provider);

// "merge requests" on GitLab, "pull requests" everywhere else; `titled` capitalises each word.
QString changeRequests(mirelo::v1::Provider provider, bool titled = false);

// "Manage Access at GitHub"
QString manageAccess(mirelo::v1::Provider provider);

// "Not linked", "@login · linked" or "@login · link it again". Unspecified and unknown
// states read as not linked, so nothing claims a link the server did not confirm.
QString linkState(mirelo::v1::LinkState state, const QString &linkedLogin);

// The connection itself must be reconnected, or it works and the member's link must be renewed.
bool needsAttention(const mirelo::v1::Connection &connection);

// Whether a tracked repository's pull requests and commits are shown; the other states show
// an explanation instead.
bool showsPullRequests(mirelo::v1::TrackedState state);

// "3 open" where pull requests are shown, else "No access", "Not linked", "Not connected" or
// "No answer".
QString trackedState(mirelo::v1::TrackedState state, int openPullRequests);

// "tracked by no member", "tracked by 1 member", "tracked by 3 members"
QString trackedBy(int members);

// "Private" or "Public"
QString visibility(const mirelo::v1::Repository &repository);

// "Commit" and the first seven characters of the SHA.
QString commitTitle(const mirelo::v1::Commit &commit);

// The banner of a connection whose repositories could not be read, and its action.
QString repositoriesError();
QString tryAgain();

QString connectionGone();
QString workspaceChangedWhileLabelSaved();

// The work connections page while the workspace has no work connection.
QString noWorkConnections(const mirelo::v1::ListWorkConnectionsResponse &response);

} // namespace ConnectionLabels
