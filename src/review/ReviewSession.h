#pragma once

#include "account/AccountStore.h"
#include "review/model/ReviewModel.h"
#include "review/ReadingSync.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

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

// One open review with the reader's place and marks in it. A reload or re-analysis replaces the whole session
// rather than its review, so the page's state goes with it.
class ReviewSession : public QObject
{
    Q_OBJECT

public:
    // Without an account store the review talks to no server (the example review) and keeps no reading state.
    ReviewSession(Review review, AccountStore *account, QObject *parent = nullptr);

    QUuid id() const { return m_review.id; }
    const Review &review() const { return m_review; }
    AccountStore *account() const { return m_account; }

    bool wantsAnalysis() const { return m_wantsAnalysis; }
    void setWantsAnalysis(bool wants) { m_wantsAnalysis = wants; }

    // None for a review the server has not seen, and without an account.
    ReadingSync *sync() const { return m_sync; }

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

    // The selection: a file path and a block id, either naming nothing once the review changed.
    const std::optional<QString> &selectedFileID() const { return m_selectedFileID; }
    const std::optional<QString> &selectedBlockID() const { return m_selectedBlockID; }
    const std::optional<QString> &inspectedBlockID() const { return m_inspectedBlockID; }
    const FileChange *selectedFile() const;
    const Block *selectedBlock() const;
    void select(std::optional<QString> file, std::optional<QString> block);
    void moveBlock(int step);
    void moveFile(int step);

    // The reader's marks, by block id or file path.
    const QSet<QString> &expanded() const { return m_expanded; }
    const QSet<QString> &kept() const { return m_kept; }
    const QSet<QString> &readFiles() const { return m_readFiles; }
    const QSet<QString> &loadedFiles() const { return m_loadedFiles; }
    // The reading progress. Once the analysis has settled only the analysed files count; while it
    // runs, or when it failed, every file does.
    int filesRead() const;
    int filesToRead() const;

    bool isCollapsible(const Block &block) const;
    // A file skipped as too large whose code is at hand can still be shown.
    bool canLoadFile(const FileChange &file) const;
    bool canExpandOrCollapseSelection() const;
    // Shows the selected file's code when it was skipped, else expands or collapses the selected block.
    void expandOrCollapseSelection();
    void toggleExpanded(const Block &block);
    void toggleKept(const Block &block);
    void toggleKeepSelection();
    void toggleRead(const FileChange &file);
    void inspectSelection();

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

    // A request to the server for this review is under way.
    bool serverBusy() const { return m_serverBusy; }
    const std::optional<QString> &serverMessage() const { return m_serverMessage; }
    bool canRetry() const;
    // Asks the server to run the review's analysis job again; a failure becomes the server message.
    QCoro::Task<> retryFailed(QPointer<AccountStore> account);

signals:
    void reviewChanged();
    void limitReachedChanged();
    void accessLostChanged();
    void displayChanged();
    void selectionChanged();
    void marksChanged();
    void correctingChanged();
    void comparingChanged();
    void newCommitsChanged();
    void serverChanged();

private:
    void setServerState(bool busy, std::optional<QString> message);
    QList<const Block *> collapsibleBlocks() const;
    static void toggle(QSet<QString> &marks, const QString &key);

    Review m_review;
    QPointer<AccountStore> m_account;
    bool m_wantsAnalysis = false;
    ReadingSync *m_sync = nullptr;
    std::optional<QString> m_limitReached;
    bool m_accessLost = false;

    DiffScope m_scope = DiffScope::focused;
    DiffLayout m_layout = DiffLayout::unified;
    bool m_showInspector = false;
    std::optional<QString> m_selectedFileID;
    std::optional<QString> m_selectedBlockID;
    std::optional<QString> m_inspectedBlockID;
    QSet<QString> m_expanded;
    QSet<QString> m_kept;
    QSet<QString> m_readFiles;
    QSet<QString> m_loadedFiles;
    std::optional<Block> m_correcting;
    std::optional<CompareRequest> m_comparing;
    std::optional<NewCommits> m_newCommits;
    bool m_serverBusy = false;
    std::optional<QString> m_serverMessage;
};
