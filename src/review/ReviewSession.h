#pragma once

#include "account/AccountStore.h"
#include "review/ReviewAnalysisJob.h"
#include "review/ReviewCorrections.h"
#include "review/ReviewReading.h"
#include "review/ReviewSourceWatch.h"
#include "review/ReviewSleep.h"
#include "review/model/ReviewModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <optional>

enum class DiffScope { focused, full };
enum class DiffLayout { unified, sideBySide };

// Commits found on the review's source after the analysed head.
struct NewCommits {
    int count = 0;
    QString headSHA;
    std::optional<QString> revisionID;

    bool operator==(const NewCommits &) const = default;
};

// Asks the review page for the compare sheet; `with` none lets the reader choose the other revision.
struct CompareRequest {
    QUuid id = QUuid::createUuid();
    std::optional<QString> with;
};

// How many blocks the focused diff shows and collapses, and the lines the collapsed ones hide.
struct VisibilityCounts {
    int visible = 0;
    int collapsed = 0;
    int hiddenLines = 0;

    bool operator==(const VisibilityCounts &) const = default;
};

// One open review with the reader's place and marks in it, what the views show of it and the notices
// about it. Its work with the server and with git is done by parts it owns, one for each job: the
// analysis job, the reading state on the server, the corrections and the watch of the source. Only
// the account's review service is talked to; views read the fields and follow the signals.
class ReviewSession : public QObject
{
    Q_OBJECT

public:
    // Without an account store the review talks to no server (the example review, an agent's turn) and
    // keeps its reading state on this machine only.
    ReviewSession(Review review, AccountStore *account, QObject *parent = nullptr, ReviewSleep sleep = &sleepFor);
    // Ends the waits of the parts' work.
    ~ReviewSession() override;

    QUuid id() const { return m_review.id; }
    const Review &review() const { return m_review; }
    AccountStore *account() const { return m_account; }

    bool wantsAnalysis() const { return m_wantsAnalysis; }
    void setWantsAnalysis(bool wants) { m_wantsAnalysis = wants; }

    ReviewAnalysisJob &analysisJob() const { return *m_analysisJob; }
    ReviewReading &reading() const { return *m_reading; }
    ReviewCorrections &corrections() const { return *m_corrections; }
    ReviewSourceWatch &sourceWatch() const { return *m_sourceWatch; }

    // Periodic requests are made only while a main window can be seen; the window reports it here.
    bool isMainWindowVisible() const { return m_mainWindowVisible; }
    void setMainWindowVisible(bool visible) { m_mainWindowVisible = visible; }

    const std::optional<QString> &limitReached() const { return m_limitReached; }
    void setLimitReached(std::optional<QString> message);
    bool accessLost() const { return m_accessLost; }
    void setAccessLost(bool lost);

    // How the diff shows.
    DiffScope scope() const { return m_scope; }
    void setScope(DiffScope scope);
    DiffLayout layout() const { return m_layout; }
    void setLayout(DiffLayout layout);
    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool shown);

    // The selection: a file path and a block id, either naming nothing once the review changed. Moving
    // to another block records the position for the server.
    const std::optional<QString> &selectedFileID() const { return m_selectedFileID; }
    const std::optional<QString> &selectedBlockID() const { return m_selectedBlockID; }
    const std::optional<QString> &inspectedBlockID() const { return m_inspectedBlockID; }
    void setInspectedBlockID(std::optional<QString> id);
    const FileChange *selectedFile() const;
    const Block *selectedBlock() const;
    const Block *inspectedBlock() const;
    const FileChange *fileContaining(const QString &blockID) const;
    void select(std::optional<QString> file, std::optional<QString> block);
    void moveBlock(int step);
    void moveFile(int step);
    // Follows a moved block to the block its lines came from.
    void goToOrigin(const Block &block);
    // A newer value of the same review; the selection stays where it still exists.
    void replaceReview(Review review);

    // The blocks an agent's last turn changed.
    const QSet<QString> &lastTurn() const { return m_lastTurn; }

    // The reader's marks, by block id or file path.
    const QSet<QString> &expanded() const { return m_expanded; }
    const QSet<QString> &kept() const { return m_kept; }
    const QSet<QString> &readFiles() const { return m_readFiles; }
    const QSet<QString> &loadedFiles() const { return m_loadedFiles; }
    // The reading progress. Once the analysis has settled only the analysed files count; while it
    // runs, or when it failed, every file does.
    int filesRead() const;
    int filesToRead() const;
    // A file read in an earlier revision that changed since.
    bool needsRereading(const FileChange &file) const;

    // The server's decision when the block carries one, else the policy with the reader's correction.
    VisibilityDecision blockDecision(const Block &block) const;
    DisplayCategory display(const Block &block) const;
    bool isCollapsible(const Block &block) const;
    bool isShownCollapsed(const Block &block) const;
    std::optional<QString> firstCollapsibleBlockID() const;
    QList<const Block *> collapsibleBlocks() const;
    // Counted over every block whatever the scope and the reader's marks.
    VisibilityCounts visibilityCounts() const;
    // Blocks of the files the classifier takes that stayed without a classification.
    int unclassifiedCount() const;
    // A file skipped as too large whose code is at hand can still be shown.
    bool canLoadFile(const FileChange &file) const;
    // Shows the code of a file skipped as too large, for the rest of the session.
    void loadFile(const QString &path);
    bool canExpandOrCollapseSelection() const;
    // Shows the selected file's code when it was skipped, else expands or collapses the selected block.
    void expandOrCollapseSelection();
    void toggleExpanded(const Block &block);
    void toggleKept(const Block &block);
    void toggleKeepSelection();
    void toggleRead(const FileChange &file);
    void inspectSelection();
    // Details on a block: the inspector explains it, and the page makes room for the inspector.
    void inspect(const QString &blockID);

    // True when something eligible is shown expanded: the command then collapses, otherwise it expands all.
    bool canCollapseEligible() const;
    // Ends in the focused scope either way.
    void collapseOrExpandEligible();

    // The sheets the review page shows while these hold a value.
    const std::optional<Block> &correcting() const { return m_correcting; }
    void setCorrecting(std::optional<Block> block);
    bool canCorrectSelection() const;
    void correctSelection();
    const std::optional<CompareRequest> &comparing() const { return m_comparing; }
    void setComparing(std::optional<CompareRequest> request);
    bool canCompareRevisions() const;

    const std::optional<NewCommits> &newCommits() const { return m_newCommits; }
    void setNewCommits(std::optional<NewCommits> commits);
    const std::optional<QString> &dismissedHead() const { return m_dismissedHead; }
    void setDismissedHead(std::optional<QString> head);
    std::optional<NewCommits> visibleNewCommits() const;
    // The reader closed the notice of a closed pull request, or chose to read the judgments of a review
    // whose source is gone; both last as long as the session.
    bool closedNoticeDismissed() const { return m_closedNoticeDismissed; }
    void setClosedNoticeDismissed(bool dismissed);
    bool missingNoticeDismissed() const { return m_missingNoticeDismissed; }
    void setMissingNoticeDismissed(bool dismissed);

    // A request to the server for this review is under way (a review sent for analysis, a retry).
    bool serverBusy() const { return m_serverBusy; }
    const std::optional<QString> &serverMessage() const { return m_serverMessage; }

    // The newest revision of the review when it is not the one shown.
    std::optional<RevisionInfo> newerRevision() const;

signals:
    void reviewChanged();
    void limitReachedChanged();
    void accessLostChanged();
    void displayChanged();
    void selectionChanged();
    // Someone asked for a block's details.
    void inspectRequested();
    void marksChanged();
    void correctingChanged();
    void comparingChanged();
    void newCommitsChanged();
    void noticesChanged();
    void serverChanged();
    void jobChanged();
    void correctorNamesChanged();

private:
    // The parts change the review and report on the server's exchanges.
    friend class ReviewAnalysisJob;
    friend class ReviewReading;
    friend class ReviewCorrections;
    friend class ReviewSourceWatch;

    void setReview(Review review);
    void setServerState(bool busy, std::optional<QString> message);
    void setServerMessage(std::optional<QString> message);
    // The reading state the server kept, merged with this machine's.
    void setMarks(QSet<QString> expanded, QSet<QString> kept, QSet<QString> readFiles);
    static void toggle(QSet<QString> &marks, const QString &key);
    // Waits as the review's background work does: until the time is up, `cancel` is cancelled or the
    // session goes. False when the wait was cut short.
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken cancel);

    Review m_review;
    QPointer<AccountStore> m_account;
    ReviewSleep m_sleep;
    CancellationToken m_closing;
    bool m_wantsAnalysis = false;
    bool m_mainWindowVisible = true;
    ReviewAnalysisJob *m_analysisJob;
    ReviewReading *m_reading;
    ReviewCorrections *m_corrections;
    ReviewSourceWatch *m_sourceWatch;
    std::optional<QString> m_limitReached;
    bool m_accessLost = false;

    DiffScope m_scope = DiffScope::focused;
    DiffLayout m_layout = DiffLayout::unified;
    bool m_showInspector = false;
    std::optional<QString> m_selectedFileID;
    std::optional<QString> m_selectedBlockID;
    std::optional<QString> m_inspectedBlockID;
    QSet<QString> m_lastTurn;
    QSet<QString> m_expanded;
    QSet<QString> m_kept;
    QSet<QString> m_readFiles;
    QSet<QString> m_loadedFiles;
    std::optional<Block> m_correcting;
    std::optional<CompareRequest> m_comparing;
    std::optional<NewCommits> m_newCommits;
    std::optional<QString> m_dismissedHead;
    bool m_closedNoticeDismissed = false;
    bool m_missingNoticeDismissed = false;
    bool m_serverBusy = false;
    std::optional<QString> m_serverMessage;
};
