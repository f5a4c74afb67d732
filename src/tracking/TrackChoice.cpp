/*
 * Turns the code hosts' repository lists, the user's ticks and the filter text into what the track
 * sheet shows and what it hands on for tracking. A ShownList sorts its repositories once and keeps
 * their names in a form that visibleGroups can search on every later call. Ticks, tracked records
 * and list entries meet through the RepoKey that keyOf builds. The remaining functions put counts,
 * providers and logins into sentences and keep no state.
 */
#include "tracking/TrackChoice.h"

#include "api/schema/ConnectionLabels.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace TrackChoice {

namespace {

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// Plain code-unit order: "Zeta" before "acme".
bool byOwnerThenName(const v1::Repository &a, const v1::Repository &b)
{
    const QString ownerA = text(a.owner()), ownerB = text(b.owner());
    if (ownerA != ownerB)
        return ownerA < ownerB;
    return text(a.full_name()) < text(b.full_name());
}

} // namespace

// The provider comes from the caller, and the repository's own provider field is not looked at. An
// entry in a list and a tracked record therefore meet only if both callers pass the same provider,
// and id 42 at GitHub stays apart from id 42 at GitLab.
RepoKey keyOf(v1::Provider provider, const v1::Repository &repository)
{
    return RepoKey{provider, text(repository.id())};
}

QHash<RepoKey, v1::TrackedRepository> trackedByKey(const std::vector<v1::TrackedRepository> &tracked)
{
    QHash<RepoKey, v1::TrackedRepository> byKey;
    for (const v1::TrackedRepository &entry : tracked) {
        const RepoKey key = keyOf(entry.repository().provider(), entry.repository());
        // insert would replace the value of a key already present, so this check is what lets the
        // first record win.
        if (!byKey.contains(key))
            byKey.insert(key, entry);
    }
    return byKey;
}

ShownList::ShownList(std::vector<v1::Repository> repositories)
{
    // Each name is read once for the sort, which compares names a million times at 100,000 repositories.
    struct Shown
    {
        QString owner;
        QString fullName;
        v1::Repository *repository;
    };
    // These entries point into the parameter's vector, which must not grow or shrink until the
    // last repository has been moved out. Sorting swaps the small entries and leaves the messages
    // where they are.
    std::vector<Shown> shown;
    shown.reserve(repositories.size());
    for (v1::Repository &repository : repositories)
        shown.push_back({text(repository.owner()), text(repository.full_name()), &repository});
    // One three-way comparison settles the owner, and the full name decides among repositories of
    // the same owner. Entries equal in both keep the order in which they arrived.
    std::ranges::stable_sort(shown, [](const Shown &a, const Shown &b) {
        const int owner = QString::compare(a.owner, b.owner);
        return owner != 0 ? owner < 0 : a.fullName < b.fullName;
    });
    m_repositories.reserve(shown.size());
    m_nameEnds.reserve(shown.size());
    m_ownerOf.reserve(shown.size());
    for (Shown &repository : shown) {
        m_repositories.push_back(std::move(*repository.repository));
        m_foldedNames.append(repository.fullName.toCaseFolded());
        // The end is taken from the folded text, since folding can change a name's length.
        // "acme/api" followed by "acme/web" gives the ends 8 and 16: each is one past its name and
        // also the start of the next.
        m_nameEnds.push_back(m_foldedNames.size());
        // The sort has put equal owners side by side, so a comparison with the last stored owner
        // is enough to store each one once.
        if (m_owners.empty() || m_owners.back() != repository.owner)
            m_owners.push_back(std::move(repository.owner));
        m_ownerOf.push_back(qsizetype(m_owners.size()) - 1);
    }
}

std::vector<Group> ShownList::visibleGroups(const QString &filter, const std::optional<TrackOffer> &offer) const
{
    std::vector<Group> groups;
    // No owner has the index -1, so the first repository that passes opens a group. Groups are
    // opened by passing repositories alone, which is why an owner with nothing to show gets no
    // empty header.
    qsizetype lastOwner = -1;
    const auto show = [&](std::size_t i) {
        const v1::Repository &repository = m_repositories[i];
        if (offer && (offer->provider != repository.provider() || !offer->ids.contains(text(repository.id()))))
            return;
        if (m_ownerOf[i] != lastOwner) {
            lastOwner = m_ownerOf[i];
            groups.push_back(Group{m_owners[lastOwner], {}});
        }
        groups.back().repositories.push_back(&repository);
    };
    if (filter.isEmpty()) {
        for (std::size_t i = 0; i < m_repositories.size(); ++i)
            show(i);
        return groups;
    }
    // Folded alike, the names match the filter as a search that ignores case does. A hit that runs
    // past its name's end is no match, and no later one in that name can fit either.
    const QString folded = filter.toCaseFolded();
    std::size_t name = 0;
    // With "acme/apiacme/web" and the filter "acme", the hit at 0 shows name 0, the search resumes
    // at its end, 8, and the hit there shows name 1. "apiac" hits at 5 but would end at 10, past
    // 8, so it shows nothing. Resuming at the name's end also keeps a repository with several hits
    // from being shown twice. After the last name the search starts at the end of the text and
    // finds nothing, so the loop stops before an end is read out of range.
    for (qsizetype hit = m_foldedNames.indexOf(folded); hit >= 0;
         hit = m_foldedNames.indexOf(folded, m_nameEnds[name++])) {
        // Hits come in rising order, so name only moves forward and the ends are walked once for
        // the whole filter. An end equal to the hit belongs to the name before it, hence the "<=".
        while (m_nameEnds[name] <= hit)
            ++name;
        if (hit + folded.size() <= m_nameEnds[name])
            show(name);
    }
    return groups;
}

std::vector<v1::Repository> chosen(const Lists &lists, const QSet<RepoKey> &selected)
{
    std::vector<v1::Repository> all;
    // Walking codeHosts rather than the map fixes the order between hosts. A host without a loaded
    // list adds nothing, and neither does a selected key that no loaded list contains.
    for (const v1::Provider provider : codeHosts) {
        const auto list = lists.find(provider);
        if (list == lists.end())
            continue;
        // Sorted per host before it is appended, so owners of different hosts never mix in the
        // result.
        std::vector<v1::Repository> part;
        for (const v1::Repository &repository : list->second.repositories()) {
            if (selected.contains(keyOf(provider, repository)))
                part.push_back(repository);
        }
        std::ranges::stable_sort(part, byOwnerThenName);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

QList<RepoKey> selectableKeys(v1::Provider provider, const Group &group,
                              const QHash<RepoKey, v1::TrackedRepository> &tracked)
{
    QList<RepoKey> keys;
    for (const v1::Repository *repository : group.repositories) {
        const RepoKey key = keyOf(provider, *repository);
        if (!tracked.contains(key))
            keys.append(key);
    }
    return keys;
}

std::optional<QString> groupButton(const QList<RepoKey> &selectable, const QSet<RepoKey> &selected)
{
    if (selectable.isEmpty())
        return std::nullopt;
    const bool all = std::ranges::all_of(selectable, [&](const RepoKey &key) { return selected.contains(key); });
    if (all)
        return QStringLiteral("Clear All");
    // The number counts everything that can be ticked, including what is ticked already: 5 keys
    // with 2 selected read "Select All 5". TrackListModel::pressGroupButton compares against the
    // text "Clear All", so a new wording has to change in both places.
    return QStringLiteral("Select All %1").arg(selectable.size());
}

QString segmentText(v1::Provider provider, std::optional<qsizetype> count)
{
    // The test is whether a count is present, not its value, so a loaded but empty list shows 0
    // and not the dash.
    return ConnectionLabels::provider(provider) + QStringLiteral("  ")
           + (count ? QString::number(*count) : QStringLiteral("—"));
}

QString countLine(qsizetype selected)
{
    if (selected == 0)
        return QStringLiteral("Nothing is selected. You can track repositories later from the sidebar.");
    return QStringLiteral("%1 selected across all providers. You can change this at any time.").arg(selected);
}

QString trackButton(qsizetype selected)
{
    if (selected == 0)
        return QStringLiteral("Track Repositories");
    if (selected == 1)
        return QStringLiteral("Track 1 Repository");
    return QStringLiteral("Track %1 Repositories").arg(selected);
}

QString emptyLine(v1::Provider provider, const QString &filter, bool offered)
{
    const QString name = ConnectionLabels::provider(provider);
    // The filter is named first, even during an offer, since clearing it may bring rows back.
    if (!filter.isEmpty())
        return QStringLiteral("No repository matches the filter.");
    if (offered)
        return QStringLiteral("Your %1 account can no longer read the new repositories.").arg(name);
    return QStringLiteral("Your %1 account can read no repository through this connection.").arg(name);
}

QString helpText(v1::Provider provider, const QString &login)
{
    switch (provider) {
    case v1::PROVIDER_GITHUB:
        return QStringLiteral("Mirelo lists only the repositories that both the Mirelo app and your account @%1 can "
                              "read. An organization owner chooses the app's repositories at GitHub.")
            .arg(login);
    case v1::PROVIDER_GITLAB:
        return QStringLiteral("Mirelo lists the projects where your GitLab account %1 has at least the Reporter role.")
            .arg(login);
    default:
        return QStringLiteral("Mirelo lists the repositories in the Bitbucket workspaces where your account %1 has at "
                              "least read access. A workspace administrator grants that access at Bitbucket.")
            .arg(login);
    }
}

QString ownerKind(v1::Provider provider)
{
    switch (provider) {
    case v1::PROVIDER_GITHUB: return QStringLiteral("GitHub organization · through the Mirelo app");
    case v1::PROVIDER_GITLAB: return QStringLiteral("GitLab group");
    default: return QStringLiteral("Bitbucket workspace");
    }
}

QString pullRequestLine(v1::Provider provider, qint64 count)
{
    const bool gitlab = provider == v1::PROVIDER_GITLAB;
    const QString one = gitlab ? QStringLiteral("merge request") : QStringLiteral("pull request");
    const QString many = gitlab ? QStringLiteral("merge requests") : QStringLiteral("pull requests");
    // Zero takes the plural, and so does every count except 1.
    if (count == 0)
        return QStringLiteral("No open ") + many;
    return QStringLiteral("%1 open ").arg(count) + (count == 1 ? one : many);
}

} // namespace TrackChoice
