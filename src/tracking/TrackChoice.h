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

// Repositories of one owner as a tab shows them; they point into the ShownList they were chosen from.
struct Group
{
    QString owner;
    std::vector<const mirelo::v1::Repository *> repositories;
};

// A code host's readable repositories in the order a tab shows them, owners and each owner's names in
// plain character order, so upper-case initials come first. Sorted and read once, when the list
// arrives: each key in the filter then only compares each full name.
class ShownList
{
public:
    ShownList() = default;
    explicit ShownList(std::vector<mirelo::v1::Repository> repositories);

    const std::vector<mirelo::v1::Repository> &repositories() const { return m_repositories; }

    // The visible repositories grouped by owner, in the list's order: the filter finds the text anywhere
    // in the full name, ignoring case and without trimming; an offer keeps only its own provider's
    // offered repositories. The groups point into this list and stay valid while it lives unchanged.
    std::vector<Group> visibleGroups(const QString &filter, const std::optional<TrackOffer> &offer) const;

private:
    std::vector<mirelo::v1::Repository> m_repositories;
    // Every full name case-folded, as the filter compares them, one after another in the list's order,
    // and where each ends: a key searches one block of text rather than a string per repository.
    QString m_foldedNames;
    std::vector<qsizetype> m_nameEnds;
    // Beside each repository, its owner's place in m_owners.
    std::vector<qsizetype> m_ownerOf;
    std::vector<QString> m_owners;
};

// The readable repositories of each code host whose list was loaded.
using Lists = std::map<mirelo::v1::Provider, ShownList>;

RepoKey keyOf(mirelo::v1::Provider provider, const mirelo::v1::Repository &repository);

// The first record of each repository; a record without a repository keys as an empty one.
QHash<RepoKey, mirelo::v1::TrackedRepository> trackedByKey(const std::vector<mirelo::v1::TrackedRepository> &tracked);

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
