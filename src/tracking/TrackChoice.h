// The rules of the track sheet: which repositories a provider's tab shows and how they are grouped, the
// order in which the chosen ones are tracked, and the sheet's sentences. Pure functions of the sheet's
// state, so the sheet and its tests read the same answers.
#pragma once

#include "api/schema/RepoKey.h"
#include "connections/FlowStep.h"
#include "mirelo/v1/connections.pb.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace TrackChoice {

// The code hosts whose repositories can be tracked; tabs, loading and tracking walk them in this order.
inline constexpr std::array<mirelo::v1::Provider, 3> codeHosts{mirelo::v1::PROVIDER_GITHUB, mirelo::v1::PROVIDER_GITLAB,
                                                               mirelo::v1::PROVIDER_BITBUCKET};

// The readable repositories of each code host whose list was loaded.
using Lists = std::map<mirelo::v1::Provider, std::vector<mirelo::v1::Repository>>;

// Repositories of one owner as a tab shows them.
struct Group
{
    QString owner;
    std::vector<mirelo::v1::Repository> repositories;
};

RepoKey keyOf(mirelo::v1::Provider provider, const mirelo::v1::Repository &repository);

// The first record of each repository; a record without a repository keys as an empty one.
QHash<RepoKey, mirelo::v1::TrackedRepository> trackedByKey(const std::vector<mirelo::v1::TrackedRepository> &tracked);

// The filter finds the text anywhere in the full name, ignoring case and without trimming; an offer
// keeps only its own provider's offered repositories.
bool isVisible(const mirelo::v1::Repository &repository, const QString &filter, const std::optional<TrackOffer> &offer);

// Sorts a list as visibleGroups shows it, so that each filter of it needs no sort of its own.
void putInShownOrder(std::vector<mirelo::v1::Repository> &repositories);

// The visible repositories grouped by owner; owners and each group's names in plain character order,
// so upper-case initials come first.
std::vector<Group> visibleGroups(const std::vector<mirelo::v1::Repository> &repositories, const QString &filter,
                                 const std::optional<TrackOffer> &offer);

// What the Track button hands on: the selected repositories of each code host in turn, each host's by
// owner and then full name. The filter and the offer do not narrow it.
std::vector<mirelo::v1::Repository> chosen(const Lists &lists, const QSet<RepoKey> &selected);

// The keys of a group that can be ticked: those not tracked already.
QList<RepoKey> selectableKeys(mirelo::v1::Provider provider, const Group &group,
                              const QHash<RepoKey, mirelo::v1::TrackedRepository> &tracked);
// "Clear All", "Select All <n>", or none when nothing in the group can be ticked.
std::optional<QString> groupButton(const QList<RepoKey> &selectable, const QSet<RepoKey> &selected);

// "GitHub  12", or "GitHub  —" before the list is loaded.
QString segmentText(mirelo::v1::Provider provider, std::optional<qsizetype> count);
QString countLine(qsizetype selected);
QString trackButton(qsizetype selected);
// The line of a tab without a visible group.
QString emptyLine(mirelo::v1::Provider provider, const QString &filter, bool offered);
// Who decides which repositories the provider lists.
QString helpText(mirelo::v1::Provider provider, const QString &login);
// What an owner is at the provider, beside its name in the group's header.
QString ownerKind(mirelo::v1::Provider provider);
// "No open pull requests", "1 open merge request", "3 open pull requests".
QString pullRequestLine(mirelo::v1::Provider provider, qint64 count);

} // namespace TrackChoice
