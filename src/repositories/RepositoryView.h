// The page of one code-host repository that the workspace tracks: its open pull requests (merge
// requests on GitLab) with how far the user's review of each has got, or its commits; or, when the
// user's account cannot read it or the code host cannot be asked, why not and a way out. The lists and
// the tracked entry live in the connections store, so a page opened again shows the last answers at
// once while it asks again; only the reviews of the pull requests are the page's own. The page presents
// the commit and untrack sheets over itself.
#pragma once

#include "api/schema/RepoKey.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/reviews.pb.h"
#include "ui/PageHeading.h"
#include "ui/ScrollingColumn.h"
#include "repositories/CommitSheet.h"
#include "connections/widgets/TrackedRepositorySheets.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

#include <optional>

class AccountStore;
class AppStore;
class CapsuleSegments;
class ConnectionsStore;
class LinkButton;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;

class RepositoryView : public SurfacePage, public HeadedPage
{
    Q_OBJECT
public:
    struct Stores
    {
        AppStore &app;
        AccountStore &account;
        ConnectionsStore &connections;
    };

    // What the area under the header shows, decided anew on every change.
    enum class Content {
        notTracked,
        noAccess,
        notLinked,
        notConnected,
        unavailable,
        error,
        loading,
        noCommits,
        commits,
        noPullRequests,
        pullRequests,
    };

    RepositoryView(Stores stores, RepoKey key, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }

    const RepoKey &key() const { return m_key; }
    // The workspace's entry for the page's repository, or none once it is no longer tracked.
    std::optional<mirelo::v1::TrackedRepository> tracked() const;
    Content content() const;
    // The text of the last failed load, until the next load begins.
    const std::optional<QString> &error() const { return m_error; }
    // The first review the server lists for each pull request, by number.
    const QHash<qint64, mirelo::v1::Review> &reviews() const { return m_reviews; }
    bool showsCommits() const { return m_showsCommits; }
    // A switch between the lists loads the one now shown.
    void setShowsCommits(bool commits);
    // The sheets shown over the page; null while none is.
    UntrackSheet *untrackSheet() const { return m_untracking; }
    CommitSheet *commitSheet() const { return m_openCommit; }

    // Loads the list shown now, and the reviews with the pull requests; a readable entry only. A failure
    // shows in place of the list unless the user switched lists meanwhile.
    QCoro::Task<> load();
    // Walks every page of the reviews of this repository and keeps the first per pull request.
    QCoro::Task<> loadReviews();

private:
    void followTracked();
    void render();
    // Builds the page again when `commits` names the shown list.
    void renderList(bool commits);
    void renderHeader(const std::optional<mirelo::v1::TrackedRepository> &entry);
    QWidget *buildContent(Content content, const std::optional<mirelo::v1::TrackedRepository> &entry);
    QWidget *noAccessPanel(const mirelo::v1::TrackedRepository &entry);
    QWidget *pullRequestList();
    QWidget *pullRequestRow(const mirelo::v1::PullRequest &pullRequest);
    QWidget *commitList();
    QCoro::Task<> refreshThenLoad();
    // On appearance and from the refresh button: the shown list, and beside it the tracked entry, whose
    // count the header shows.
    void reload();
    void openCommit(const QString &sha);
    void untrack(const QString &name);

    Stores m_stores;
    RepoKey m_key;
    PageHeading m_heading;
    std::optional<QString> m_error;
    QHash<qint64, mirelo::v1::Review> m_reviews;
    bool m_showsCommits = false;
    QPointer<UntrackSheet> m_untracking;
    QPointer<CommitSheet> m_openCommit;
    // The state of the tracked entry last seen, none without an entry: a change of it loads again.
    std::optional<int> m_trackedState;
    std::optional<Content> m_shown;

    QWidget *m_header;
    ThemedLabel *m_name;
    ThemedLabel *m_counts;
    CapsuleSegments *m_picker;
    LinkButton *m_hostLink;
    StyledButton *m_refresh;
    QWidget *m_headerRule;
    QVBoxLayout *m_area;
    QPointer<QWidget> m_content;
};
