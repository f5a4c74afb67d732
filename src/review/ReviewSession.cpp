#include "review/ReviewSession.h"

#include "review/api/ReviewAPI.h"
#include "review/model/ReviewPosition.h"
#include "review/model/VisibilityPolicy.h"

#include <algorithm>

namespace {

// The example opens as a reader left it: most files read and the first block in the inspector.
void openAsExample(QSet<QString> &readFiles, std::optional<QString> &inspected)
{
    readFiles = {QStringLiteral("src/billing/rebate.ts"), QStringLiteral("src/billing/rebate.test.ts"),
                 QStringLiteral("migrations/0142_rebate_tier.sql"), QStringLiteral("workers/eligibility_worker.py")};
    inspected = QStringLiteral("src/billing/rebate.ts#1");
}

bool readingCountsAnalysedFilesOnly(const AnalysisStatus &analysis)
{
    using S = AnalysisStatus;
    return analysis.is<S::Complete>() || analysis.is<S::Partial>() || analysis.is<S::Canceled>();
}

} // namespace

ReviewSession::ReviewSession(Review review, AccountStore *account, QObject *parent)
    : QObject(parent)
    , m_review(std::move(review))
    , m_account(account)
{
    const ReviewPosition start = ReviewPositions::start(m_review);
    m_selectedFileID = start.file;
    m_selectedBlockID = start.block;
    using S = AnalysisStatus;
    m_showInspector = m_review.analysis.is<S::Complete>() || m_review.analysis.is<S::Partial>()
                      || m_review.analysis.is<S::Canceled>();
    if (m_review.source.is<ReviewSource::Example>()) {
        openAsExample(m_readFiles, m_inspectedBlockID);
        m_selectedBlockID = m_inspectedBlockID;
        return;
    }
    if (account && m_review.remoteID)
        m_sync = new ReadingSync(account, this);
}

void ReviewSession::setLimitReached(std::optional<QString> message)
{
    if (m_limitReached == message)
        return;
    m_limitReached = std::move(message);
    emit limitReachedChanged();
}

void ReviewSession::setAccessLost(bool lost)
{
    if (m_accessLost == lost)
        return;
    m_accessLost = lost;
    emit accessLostChanged();
}

void ReviewSession::setScope(DiffScope scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit displayChanged();
}

void ReviewSession::setLayout(DiffLayout layout)
{
    if (m_layout == layout)
        return;
    m_layout = layout;
    emit displayChanged();
}

void ReviewSession::setShowInspector(bool shown)
{
    if (m_showInspector == shown)
        return;
    m_showInspector = shown;
    emit displayChanged();
}

const FileChange *ReviewSession::selectedFile() const
{
    return ReviewPositions::file(m_review, m_selectedFileID);
}

const Block *ReviewSession::selectedBlock() const
{
    return ReviewPositions::block(m_review, m_selectedBlockID);
}

void ReviewSession::select(std::optional<QString> file, std::optional<QString> block)
{
    if (m_selectedFileID == file && m_selectedBlockID == block)
        return;
    m_selectedFileID = std::move(file);
    m_selectedBlockID = std::move(block);
    emit selectionChanged();
}

void ReviewSession::moveBlock(int step)
{
    if (const std::optional<ReviewPosition> target = ReviewPositions::afterBlockMove(m_review, m_selectedBlockID, step))
        select(target->file, target->block);
}

void ReviewSession::moveFile(int step)
{
    if (const std::optional<ReviewPosition> target = ReviewPositions::afterFileMove(m_review, m_selectedFileID, step))
        select(target->file, target->block);
}

bool ReviewSession::isCollapsible(const Block &block) const
{
    return VisibilityPolicy::effectiveDecision(m_review, block).collapsible;
}

bool ReviewSession::canLoadFile(const FileChange &file) const
{
    return file.notAnalyzedReason && file.notAnalyzedReason->is<NotAnalyzedReason::TooLarge>()
           && !m_loadedFiles.contains(file.path)
           && std::ranges::any_of(file.blocks, [](const Block &block) { return !block.lines.isEmpty(); });
}

bool ReviewSession::canExpandOrCollapseSelection() const
{
    if (const Block *block = selectedBlock(); block && isCollapsible(*block))
        return true;
    const FileChange *file = selectedFile();
    return file && canLoadFile(*file);
}

void ReviewSession::expandOrCollapseSelection()
{
    if (const FileChange *file = selectedFile(); file && canLoadFile(*file)) {
        m_loadedFiles.insert(file->path);
        emit marksChanged();
        return;
    }
    if (const Block *block = selectedBlock(); block && isCollapsible(*block))
        toggleExpanded(*block);
}

void ReviewSession::toggle(QSet<QString> &marks, const QString &key)
{
    if (!marks.remove(key))
        marks.insert(key);
}

void ReviewSession::toggleExpanded(const Block &block)
{
    const QString id = block.id;
    toggle(m_expanded, id);
    emit marksChanged();
    select(m_selectedFileID, id);
}

void ReviewSession::toggleKept(const Block &block)
{
    toggle(m_kept, block.id);
    emit marksChanged();
}

void ReviewSession::toggleKeepSelection()
{
    if (const Block *block = selectedBlock())
        toggleKept(*block);
}

int ReviewSession::filesToRead() const
{
    if (!readingCountsAnalysedFilesOnly(m_review.analysis))
        return int(m_review.files.size());
    return int(std::ranges::count_if(m_review.files, [](const FileChange &file) { return !file.notAnalyzedReason; }));
}

int ReviewSession::filesRead() const
{
    const bool analysedOnly = readingCountsAnalysedFilesOnly(m_review.analysis);
    return int(std::ranges::count_if(m_review.files, [&](const FileChange &file) {
        return (!analysedOnly || !file.notAnalyzedReason) && m_readFiles.contains(file.path);
    }));
}

void ReviewSession::toggleRead(const FileChange &file)
{
    toggle(m_readFiles, file.path);
    emit marksChanged();
}

void ReviewSession::inspectSelection()
{
    const Block *block = selectedBlock();
    if (!block)
        return;
    if (m_inspectedBlockID != block->id) {
        m_inspectedBlockID = block->id;
        emit selectionChanged();
    }
    setShowInspector(true);
}

QList<const Block *> ReviewSession::collapsibleBlocks() const
{
    QList<const Block *> blocks;
    for (const FileChange &file : m_review.files) {
        for (const Block &block : file.blocks) {
            if (isCollapsible(block))
                blocks.append(&block);
        }
    }
    return blocks;
}

bool ReviewSession::canCollapseEligible() const
{
    const QList<const Block *> blocks = collapsibleBlocks();
    if (blocks.isEmpty())
        return false;
    if (m_scope == DiffScope::full)
        return true;
    return std::ranges::all_of(blocks, [this](const Block *block) {
        return m_expanded.contains(block->id) || m_kept.contains(block->id);
    });
}

void ReviewSession::collapseOrExpandEligible()
{
    QSet<QString> expanded;
    if (!canCollapseEligible()) {
        for (const Block *block : collapsibleBlocks())
            expanded.insert(block->id);
    }
    if (m_expanded != expanded || expanded.isEmpty()) {
        m_expanded = std::move(expanded);
        emit marksChanged();
    }
    setScope(DiffScope::focused);
}

void ReviewSession::setCorrecting(std::optional<Block> block)
{
    if (m_correcting == block)
        return;
    m_correcting = std::move(block);
    emit correctingChanged();
}

bool ReviewSession::canCorrectSelection() const
{
    const Block *block = selectedBlock();
    return !m_review.source.is<ReviewSource::Example>() && block && block->judgment && !block->lines.isEmpty();
}

void ReviewSession::correctSelection()
{
    if (canCorrectSelection())
        setCorrecting(*selectedBlock());
}

void ReviewSession::setComparing(std::optional<CompareRequest> request)
{
    m_comparing = std::move(request);
    emit comparingChanged();
}

bool ReviewSession::canCompareRevisions() const
{
    return ReviewPositions::canCompareRevisions(m_review);
}

void ReviewSession::setNewCommits(std::optional<NewCommits> commits)
{
    if (m_newCommits == commits)
        return;
    m_newCommits = std::move(commits);
    emit newCommitsChanged();
}

void ReviewSession::setServerState(bool busy, std::optional<QString> message)
{
    if (m_serverBusy == busy && m_serverMessage == message)
        return;
    m_serverBusy = busy;
    m_serverMessage = std::move(message);
    emit serverChanged();
}

bool ReviewSession::canRetry() const
{
    using S = AnalysisStatus;
    const bool ended = m_review.analysis.is<S::Partial>() || m_review.analysis.is<S::Failed>()
                       || m_review.analysis.is<S::Canceled>();
    return m_review.jobID && ended && !m_serverBusy;
}

QCoro::Task<> ReviewSession::retryFailed(QPointer<AccountStore> account)
{
    if (!m_review.jobID || m_serverBusy || !account)
        co_return;
    const QPointer<ReviewSession> self(this);
    setServerState(true, std::nullopt);
    const ReviewAPI api(account.data());
    const auto retried = co_await api.retryJob(*m_review.jobID, std::nullopt);
    if (!self)
        co_return;
    if (!retried) {
        setServerState(false, retried.error().message);
        co_return;
    }
    m_review.analysis = {AnalysisStatus::Running{0, 0, true}};
    emit reviewChanged();
    setServerState(false, std::nullopt);
}

#include "moc_ReviewSession.cpp"
