#pragma once

#include "app/AppRecords.h"
#include "app/ReviewOpening.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

class AccountStore;
class FolderStore;
class ReviewSession;
class SelectionStore;
class UserDefaults;

// The open reviews with the open and recent lists, the reviews in progress, the clones of local-folder reviews,
// and the records that raise the reviews' sheets. Created once by the application store and kept for the run.
// Main thread only; where the user must choose a clone it asks through a signal and the view answers.
class ReviewStore : public QObject
{
    Q_OBJECT

public:
    static constexpr auto recentKey = "recentReviews";
    static constexpr auto openKey = "openReviews";
    static constexpr auto clonesKey = "reviewClones";

    static constexpr int recentLimit = 10;

    ReviewStore(AccountStore &account, UserDefaults &defaults, FolderStore &folders, SelectionStore &selection,
                QObject *parent = nullptr);
    ~ReviewStore() override;

    // The connections store builds pull-request reviews and offers links; until it is set, such reviews
    // cannot be opened.
    void setCodeHosts(CodeHostReviews *codeHosts) { m_codeHosts = codeHosts; }

    // Open and recent reviews.
    const QList<ReviewSession *> &sessions() const { return m_sessions; }
    const QList<RecentReview> &openAtLaunch() const { return m_openAtLaunch; }
    const QList<RecentReview> &recent() const { return m_recent; }
    const QList<mirelo::v1::Review> &inProgress() const { return m_inProgress; }
    const QSet<QString> &opening() const { return m_opening; }

    void open(Review review, bool analyze);
    void openExample();
    void close(ReviewSession *session);
    void closeForLimit(ReviewSession *session, QString message);
    void forgetReview(ReviewSession *session);
    ReviewSession *selectedSession() const;
    void saveOpenReviews();
    QList<RecentReview> readReviewList(const QString &key) const;

    // Opening by server identifier; answers whether the review is shown at the end.
    QCoro::Task<bool> openReview(QString id, std::optional<mirelo::v1::Provider> provider);
    QCoro::Task<> reopenReviews();
    bool promptLinkForReview(mirelo::v1::Provider provider, const QString &id);

    // Clones of local-folder reviews.
    QCoro::Task<std::expected<Review, ReviewLoadError>> loadLocalReview(mirelo::v1::Review message);
    static QCoro::Task<std::optional<OpenedClone>> repositoryContaining(QUrl folder, mirelo::v1::Review message);
    // Asks the view for a folder through cloneChoiceRequested; the view answers with useClone.
    void chooseClone(ReviewSession *session);
    QCoro::Task<> useClone(QPointer<ReviewSession> session, QUrl folder);

    QCoro::Task<> loadInProgress();

    QCoro::Task<> reloadReview(std::optional<QString> revision, QPointer<ReviewSession> session);
    QCoro::Task<> reanalyze(QPointer<ReviewSession> session);
    QCoro::Task<> reanalyzeLocal(QPointer<ReviewSession> session);
    void endOpening(const QString &id);

    // The reviews' sheets.
    const std::optional<QString> &limitReached() const { return m_limitReached; }
    void setLimitReached(std::optional<QString> message);
    const std::optional<ReviewNotFound> &reviewNotFound() const { return m_reviewNotFound; }
    void setReviewNotFound(std::optional<ReviewNotFound> notFound);
    const std::optional<ReviewAfterLink> &reviewAfterLink() const { return m_reviewAfterLink; }
    void setReviewAfterLink(std::optional<ReviewAfterLink> review);
    const std::optional<PullRequestChoice> &pullRequestChoice() const { return m_pullRequestChoice; }
    void setPullRequestChoice(std::optional<PullRequestChoice> choice);

signals:
    void sessionsChanged();
    void openAtLaunchChanged();
    void inProgressChanged();
    void recentChanged();
    void openingChanged();
    void limitReachedChanged();
    void reviewNotFoundChanged();
    void reviewAfterLinkChanged();
    void pullRequestChoiceChanged();

    // The view shows a chooser of one folder for a clone of the session's review and answers with useClone.
    void cloneChoiceRequested(ReviewSession *session);

private:
    std::optional<QString> currentWorkspace() const;
    bool isStillIn(const std::optional<QString> &workspace) const;
    void setSelection(std::optional<SidebarItem> item);
    void setErrorMessage(std::optional<QString> message);
    void setSessions(QList<ReviewSession *> sessions);
    void setRecent(QList<RecentReview> recent);
    void setOpenAtLaunch(QList<RecentReview> reviews);
    void setInProgress(QList<mirelo::v1::Review> reviews);
    void followAnalysis(ReviewSession *session);
    bool listedAsAnalysing(const QString &id) const;
    void beginOpening(const QString &id);
    void dropFromServerLists(const QString &id);
    void writeReviewList(const char *key, const QList<RecentReview> &reviews);
    QCoro::Task<std::expected<Review, ReviewLoadError>> buildReview(mirelo::v1::Review message);
    ReviewSession *sessionForRemote(const QString &remoteID) const;

    AccountStore &m_account;
    UserDefaults &m_defaults;
    FolderStore &m_folders;
    SelectionStore &m_selection;
    CodeHostReviews *m_codeHosts = nullptr;

    QList<ReviewSession *> m_sessions;
    QList<RecentReview> m_openAtLaunch;
    QList<mirelo::v1::Review> m_inProgress;
    // Counts the loads of the reviews in progress begun, so that an earlier one ending last is dropped.
    quint64 m_inProgressLoads = 0;
    QList<RecentReview> m_recent;
    QSet<QString> m_opening;
    std::optional<QString> m_limitReached;
    std::optional<ReviewNotFound> m_reviewNotFound;
    std::optional<ReviewAfterLink> m_reviewAfterLink;
    std::optional<PullRequestChoice> m_pullRequestChoice;
};
