#pragma once

#include "app/AppRecords.h"
#include "app/ReviewOpening.h"
#include "app/SidebarItem.h"
#include "core/Async.h"

#include "mirelo/v1/reviews.pb.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class AccountStore;
class ReviewSession;
class UserDefaults;

// What the main window shows: the selected page, the open reviews with the open and recent lists, the folders
// and pins of each workspace, folder imports, and the records that raise its sheets and messages. Created once
// at start and kept for the run. Main thread only; it never shows a window itself: where the user must choose
// a folder it asks through a signal and the view answers.
class AppStore : public QObject
{
    Q_OBJECT

public:
    static constexpr auto foldersKey = "workspaceFolders";
    static constexpr auto pinsKey = "workspacePins";
    static constexpr auto recentKey = "recentReviews";
    static constexpr auto openKey = "openReviews";
    static constexpr auto clonesKey = "reviewClones";
    static constexpr auto legacyFoldersKey = "localFolders";
    static constexpr auto legacyPinsKey = "pinnedFolders";

    // The texts of the folder choosers that the view shows for folderChoiceRequested and cloneChoiceRequested.
    static constexpr auto addFolderButton = "Add Folder";
    static constexpr auto addFolderMessage = "Choose a Git repository, or a folder that holds many.";
    static constexpr auto chooseCloneButton = "Choose Clone";

    static constexpr int recentLimit = 10;
    static constexpr int pinLimit = 5;
    static constexpr int importDepth = 3;

    AppStore(AccountStore &account, UserDefaults &defaults, QObject *parent = nullptr);
    ~AppStore() override;

    // The connections store builds pull-request reviews and offers links; until it is set, such reviews
    // cannot be opened.
    void setCodeHosts(CodeHostReviews *codeHosts) { m_codeHosts = codeHosts; }

    AccountStore &account() const { return m_account; }
    // The signed-in account's workspace, or none.
    std::optional<QString> currentWorkspace() const;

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
    // "Choose a clone of <repository> that contains <head>."
    static QString cloneChoiceMessage(const Review &review);

    QCoro::Task<> loadInProgress();

    QCoro::Task<> reloadReview(std::optional<QString> revision, QPointer<ReviewSession> session);
    QCoro::Task<> reanalyze(QPointer<ReviewSession> session);
    QCoro::Task<> reanalyzeLocal(QPointer<ReviewSession> session);
    void endOpening(const QString &id);

    // Selection.
    const std::optional<SidebarItem> &selection() const { return m_selection; }
    void setSelection(std::optional<SidebarItem> item);
    const std::optional<SidebarItem> &beforeWorkSettings() const { return m_beforeWorkSettings; }
    void showWorkSettings(const QString &connection);
    // Leaves the work settings page for the selection it was opened from, which may be none.
    void closeWorkSettings();
    QUuid agentClick() const { return m_agentClick; }
    // Starts the agent program through `agents`, which answers the page to show; only the latest click that
    // is still current when the answer comes can change the selection.
    QCoro::Task<> clickAgent(AgentKind kind, AgentStarter *agents);

    const std::optional<QString> &accessMember() const { return m_accessMember; }
    void setAccessMember(std::optional<QString> member);
    const QMap<QUrl, FolderComparison> &comparisons() const { return m_comparisons; }
    void setComparison(const QUrl &folder, FolderComparison comparison);

    // Folders and pins.
    const QMap<QString, QList<LocalFolder>> &workspaceFolders() const { return m_workspaceFolders; }
    const QMap<QString, QSet<QString>> &workspacePins() const { return m_workspacePins; }
    QList<LocalFolder> folders() const;
    // The paths of the workspace's folders that are still folders on this computer, cleaned.
    QStringList existingFolderPaths() const;
    UserDefaults &defaults() const { return m_defaults; }
    QSet<QString> pins() const;
    std::optional<LocalFolder> selectedFolder() const;
    QList<LocalFolder> sidebarFolders() const;
    void togglePin(const QUrl &folder);
    void migrateLegacyFolders();
    void saveFolders();
    void savePins();
    void removeFolders(const QList<LocalFolder> &folders);

    // Folder import.
    const std::optional<FolderImport> &runningImport() const { return m_runningImport; }
    std::optional<FolderImport> currentImport() const;
    const std::optional<FolderAddition> &folderAddition() const { return m_folderAddition; }
    void setFolderAddition(std::optional<FolderAddition> addition);
    // The job of the last chosen folder; cancelling it stops the import between two repositories.
    const std::optional<CancellationToken> &importTask() const { return m_importTask; }
    // Asks the view for a folder through folderChoiceRequested, unless a search is under way.
    void chooseFolders(bool forReview);
    // The view's answer: imports the chosen folder as the job kept in importTask.
    void startImport(QUrl folder, bool forReview);
    QCoro::Task<> importFolder(QUrl folder, bool forReview, CancellationToken cancel = {});
    QList<LocalFolder> addFolders(const QList<LocalFolder> &folders, const QString &workspace);

    // Messages and sheets.
    const std::optional<QString> &limitReached() const { return m_limitReached; }
    void setLimitReached(std::optional<QString> message);
    const std::optional<ReviewNotFound> &reviewNotFound() const { return m_reviewNotFound; }
    void setReviewNotFound(std::optional<ReviewNotFound> notFound);
    const std::optional<ReviewAfterLink> &reviewAfterLink() const { return m_reviewAfterLink; }
    void setReviewAfterLink(std::optional<ReviewAfterLink> review);
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);
    const std::optional<PullRequestChoice> &pullRequestChoice() const { return m_pullRequestChoice; }
    void setPullRequestChoice(std::optional<PullRequestChoice> choice);

    // The chosen folder as shown: the home folder reads "~".

signals:
    void sessionsChanged();
    void openAtLaunchChanged();
    void workspaceFoldersChanged();
    void workspacePinsChanged();
    void inProgressChanged();
    void recentChanged();
    void openingChanged();
    void selectionChanged();
    void beforeWorkSettingsChanged();
    void accessMemberChanged();
    void comparisonsChanged();
    void limitReachedChanged();
    void reviewNotFoundChanged();
    void reviewAfterLinkChanged();
    void errorMessageChanged();
    void folderAdditionChanged();
    void runningImportChanged();
    void importTaskChanged();
    void pullRequestChoiceChanged();

    // The view shows a chooser of one folder (addFolderButton, addFolderMessage) and answers with startImport.
    void folderChoiceRequested(bool forReview);
    // The view shows a chooser of one folder (chooseCloneButton, `message`) and answers with useClone.
    void cloneChoiceRequested(ReviewSession *session, const QString &message);

private:
    void setSessions(QList<ReviewSession *> sessions);
    void setRecent(QList<RecentReview> recent);
    void setOpenAtLaunch(QList<RecentReview> reviews);
    void setInProgress(QList<mirelo::v1::Review> reviews);
    void setBeforeWorkSettings(std::optional<SidebarItem> item);
    void setRunningImport(std::optional<FolderImport> import);
    void setImportStep(int row, FolderImport::Step step);
    void beginOpening(const QString &id);
    void dropFromServerLists(const QString &id);
    void writeReviewList(const char *key, const QList<RecentReview> &reviews);
    QCoro::Task<std::expected<Review, ReviewLoadError>> buildReview(mirelo::v1::Review message);
    QCoro::Task<> searchFolder(QUrl folder, QString shown, QString workspace, CancellationToken cancel);
    ReviewSession *sessionForRemote(const QString &remoteID) const;
    bool isStillIn(const std::optional<QString> &workspace) const;

    AccountStore &m_account;
    UserDefaults &m_defaults;
    CodeHostReviews *m_codeHosts = nullptr;

    QList<ReviewSession *> m_sessions;
    QList<RecentReview> m_openAtLaunch;
    QMap<QString, QList<LocalFolder>> m_workspaceFolders;
    QMap<QString, QSet<QString>> m_workspacePins;
    QList<mirelo::v1::Review> m_inProgress;
    QList<RecentReview> m_recent;
    QSet<QString> m_opening;
    std::optional<SidebarItem> m_selection;
    std::optional<SidebarItem> m_beforeWorkSettings;
    QUuid m_agentClick = QUuid::createUuid();
    std::optional<QString> m_accessMember;
    QMap<QUrl, FolderComparison> m_comparisons;
    std::optional<QString> m_limitReached;
    std::optional<ReviewNotFound> m_reviewNotFound;
    std::optional<ReviewAfterLink> m_reviewAfterLink;
    std::optional<QString> m_errorMessage;
    std::optional<FolderAddition> m_folderAddition;
    std::optional<FolderImport> m_runningImport;
    std::optional<CancellationToken> m_importTask;
    std::optional<PullRequestChoice> m_pullRequestChoice;
};
