// "New Review from Pull Request": the user picks a readable tracked repository and one of its open pull
// requests, sees what the server's analysis will read of it, then starts a review of that head or opens
// the workspace's review of it. The sheet keeps only view state; the connections store lists, previews
// and starts, and the window opens the review.
#pragma once

#include "app/AppRecords.h"
#include "connections/ConnectionsStore.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

class AppNavigation;
class QComboBox;
class QStackedWidget;
class QVBoxLayout;

class PullRequestSheet : public Sheet
{
    Q_OBJECT
public:
    // Opens a server review by its identifier; runs on after the sheet has closed.
    using OpenReview = std::function<QCoro::Task<>(QString)>;

    PullRequestSheet(AppNavigation &navigation, QPointer<ConnectionsStore> connections, OpenReview openReview,
                     PullRequestChoice choice, QWidget *parent = nullptr);

    const PullRequestChoice &choice() const { return m_choice; }
    const std::optional<RepoKey> &repository() const { return m_repository; }
    const std::optional<mirelo::v1::PullRequest> &chosen() const { return m_chosen; }
    const std::optional<mirelo::v1::PreviewPullRequestReviewResponse> &preview() const { return m_preview; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &note() const { return m_note; }
    bool busy() const { return m_busy; }

    void selectRepository(std::optional<RepoKey> repository);
    void setFilter(const QString &filter);
    // Shows the pull request's preview; an answer for a pull request no longer chosen is dropped.
    QCoro::Task<> choose(mirelo::v1::PullRequest pullRequest);
    QCoro::Task<> start();
    void openExisting();
    void back();

public Q_SLOTS:
    // Every way of closing clears the choice, which is what keeps the sheet up.
    void reject() override;

private:
    std::vector<mirelo::v1::TrackedRepository> repositories() const;
    void followTracked();
    QCoro::Task<> loadList();
    void fillPicker();
    void render();
    QWidget *listArea();
    QWidget *pullRequestRow(const mirelo::v1::PullRequest &pullRequest);
    QWidget *previewColumn() const;
    void dismiss();

    AppNavigation &m_navigation;
    QPointer<ConnectionsStore> m_connections;
    OpenReview m_openReview;
    PullRequestChoice m_choice;

    std::optional<RepoKey> m_repository;
    QString m_filter;
    std::optional<mirelo::v1::PullRequest> m_chosen;
    std::optional<mirelo::v1::PreviewPullRequestReviewResponse> m_preview;
    std::optional<QString> m_note;
    std::optional<QString> m_error;
    bool m_busy = false;
    // The list or the preview that the content waits for failed: no progress shows beside the failure.
    bool m_loadFailed = false;
    size_t m_repositoryCount = 0;
    // Each list load counts; only the newest may report its failure.
    quint64 m_listLoads = 0;

    QStackedWidget *m_content;
    QWidget *m_emptyState;
    QWidget *m_listing;
    QComboBox *m_picker;
    QVBoxLayout *m_listHolder;
    QVBoxLayout *m_previewHolder;
    QLabel *m_errorLabel;
    StyledButton *m_back;
    StyledButton *m_cancel;
    StyledButton *m_start;
};
