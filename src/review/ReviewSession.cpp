/*
 * Holds the state of one open review: the review itself, selection, marks, display settings,
 * notices and server status. Most setters compare first and emit their signal only on a real
 * change, so listeners may set a value back without a loop. Analysis, reading state, corrections
 * and source watching live in separate parts that work on this session and report through its
 * signals. A reader's action changes the marks here, announces them, and then hands them to the
 * reading part for the server. Visibility is not stored but worked out from the review at each
 * question.
 */
#include "review/ReviewSession.h"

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

// Partial and canceled analyses count as settled too. Besides opening the inspector at the start,
// this decides whether the reading counts leave out files that were not analysed.
bool analysisSettledWithAnswers(const AnalysisStatus &analysis)
{
    using S = AnalysisStatus;
    return analysis.is<S::Complete>() || analysis.is<S::Partial>() || analysis.is<S::Canceled>();
}

} // namespace

// The parts receive the session while it is still being built, and ReviewReading already reads
// review() in its constructor. The review must therefore be initialised before the parts, which
// follows the declaration order in the class and not the order of this list.
ReviewSession::ReviewSession(Review review, AccountStore *account, QObject *parent, ReviewSleep sleep)
    : QObject(parent)
    , m_review(std::move(review))
    , m_account(account)
    , m_sleep(std::move(sleep))
    , m_analysisJob(new ReviewAnalysisJob(*this))
    , m_reading(new ReviewReading(*this, account, m_sleep))
    , m_corrections(new ReviewCorrections(*this))
    , m_sourceWatch(new ReviewSourceWatch(*this))
{
    connect(m_analysisJob, &ReviewAnalysisJob::jobChanged, this, &ReviewSession::jobChanged);
    connect(m_reading, &ReviewReading::carriedChanged, this, &ReviewSession::marksChanged);
    connect(m_corrections, &ReviewCorrections::correctorNamesChanged, this, &ReviewSession::correctorNamesChanged);
    // The first selection is not the reader's move: it is set directly, so that the position the
    // server saved can still be restored when the reading state arrives.
    const ReviewPosition start = ReviewPositions::start(m_review);
    m_selectedFileID = start.file;
    m_selectedBlockID = start.block;
    m_showInspector = analysisSettledWithAnswers(m_review.analysis);
    if (m_review.source.is<ReviewSource::Example>()) {
        openAsExample(m_readFiles, m_inspectedBlockID);
        m_selectedBlockID = m_inspectedBlockID;
    }
}

ReviewSession::~ReviewSession()
{
    // While the session is still whole: a wait that ends here finds it alive and stops its work.
    m_closing.cancel();
}

QCoro::Task<bool> ReviewSession::sleep(std::chrono::milliseconds duration, CancellationToken cancel)
{
    // One token stands for both reasons to stop, the caller's cancellation and the closing of the
    // session, so the sleep function has to watch only one.
    const CancellationToken either;
    // Lives as long as this wait, so that a long poll does not pile up connections on the caller's token.
    QObject wait;
    cancel.onCancel(&wait, [either] { either.cancel(); });
    m_closing.onCancel(&wait, [either] { either.cancel(); });
    auto sleeping = m_sleep(duration, either);
    co_return co_await std::move(sleeping);
}

void ReviewSession::setReview(Review review)
{
    // An equal review is dropped without a signal. The selection is not touched here, so its ids
    // may name nothing in the new review; replaceReview() is the call that repairs them.
    if (m_review == review)
        return;
    m_review = std::move(review);
    emit reviewChanged();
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

void ReviewSession::setInspectedBlockID(std::optional<QString> id)
{
    if (m_inspectedBlockID == id)
        return;
    m_inspectedBlockID = std::move(id);
    emit selectionChanged();
}

const FileChange *ReviewSession::selectedFile() const
{
    return ReviewPositions::file(m_review, m_selectedFileID);
}

const Block *ReviewSession::selectedBlock() const
{
    return ReviewPositions::block(m_review, m_selectedBlockID);
}

const Block *ReviewSession::inspectedBlock() const
{
    return ReviewPositions::block(m_review, m_inspectedBlockID);
}

// The pointer leads into the session's review and must not be kept across setReview(), which
// replaces the files.
const FileChange *ReviewSession::fileContaining(const QString &blockID) const
{
    for (const FileChange &file : m_review.files) {
        if (std::ranges::any_of(file.blocks, [&blockID](const Block &block) { return block.id == blockID; }))
            return &file;
    }
    return nullptr;
}

void ReviewSession::select(std::optional<QString> file, std::optional<QString> block)
{
    // Kept for the test at the end: only a move to another block is recorded as a reading
    // position, not a change of file alone or a cleared selection. Recording also stops a later
    // load from restoring the saved position, which is why the constructor sets the fields
    // directly.
    const std::optional<QString> oldBlock = m_selectedBlockID;
    if (m_selectedFileID == file && m_selectedBlockID == block)
        return;
    m_selectedFileID = std::move(file);
    m_selectedBlockID = std::move(block);
    emit selectionChanged();
    if (m_selectedBlockID && m_selectedBlockID != oldBlock)
        m_reading->recordPosition(*m_selectedBlockID);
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

void ReviewSession::goToOrigin(const Block &block)
{
    if (!block.movedFrom)
        return;
    const FileChange *holder = fileContaining(block.id);
    if (!holder)
        return;
    const FileChange *origin = holder;
    // An empty path means that the code moved within the block's own file.
    if (!block.movedFrom->path.isEmpty()) {
        const auto found = std::ranges::find_if(m_review.files, [&block](const FileChange &file) {
            // The origin is named by its path before the change, so a file renamed from a.cpp to
            // b.cpp is found under a.cpp.
            return file.oldPath.value_or(file.path) == block.movedFrom->path;
        });
        if (found == m_review.files.end())
            return;
        origin = &*found;
    }
    if (origin->blocks.isEmpty())
        return;
    const qint64 line = block.movedFrom->oldLine;
    const auto holds = std::ranges::find_if(origin->blocks, [line](const Block &candidate) {
        const auto range = candidate.oldLineRange();
        return range && range->first <= line && line <= range->second;
    });
    const Block &target = holds == origin->blocks.end() ? origin->blocks.first() : *holds;
    select(origin->path, target.id);
}

void ReviewSession::replaceReview(Review review)
{
    // Listeners of reviewChanged run before the selection is repaired below, so they may still
    // meet ids that the new review does not have.
    setReview(std::move(review));
    std::optional<QString> file = m_selectedFileID;
    if (!ReviewPositions::file(m_review, file))
        file = m_review.files.isEmpty() ? std::nullopt : std::optional(m_review.files.first().path);
    std::optional<QString> block = m_selectedBlockID;
    // A block that survived stays selected; otherwise the first block of the chosen file takes its
    // place, or none when the file has no blocks. Such a replacement goes through select() and is
    // recorded as a move.
    if (!ReviewPositions::block(m_review, block)) {
        const FileChange *selected = ReviewPositions::file(m_review, file);
        block = selected && !selected->blocks.isEmpty() ? std::optional(selected->blocks.first().id) : std::nullopt;
    }
    select(std::move(file), std::move(block));
}

VisibilityDecision ReviewSession::blockDecision(const Block &block) const
{
    return VisibilityPolicy::effectiveDecision(m_review, block);
}

DisplayCategory ReviewSession::display(const Block &block) const
{
    return blockDecision(block).display;
}

bool ReviewSession::isCollapsible(const Block &block) const
{
    return blockDecision(block).collapsible;
}

bool ReviewSession::isShownCollapsed(const Block &block) const
{
    // Three things open a collapsible block: the full scope, an expanded mark and a kept mark.
    // Removing the expanded mark alone does not close a kept block.
    return m_scope == DiffScope::focused && isCollapsible(block) && !m_expanded.contains(block.id)
           && !m_kept.contains(block.id);
}

std::optional<QString> ReviewSession::firstCollapsibleBlockID() const
{
    for (const FileChange &file : m_review.files) {
        for (const Block &block : file.blocks) {
            if (isCollapsible(block))
                return block.id;
        }
    }
    return std::nullopt;
}

int ReviewSession::unclassifiedCount() const
{
    using R = NotAnalyzedReason;
    int count = 0;
    for (const FileChange &file : m_review.files) {
        // Only these three reasons exclude a file. One with another reason is still counted if its
        // language is analysed.
        const bool skipped = file.notAnalyzedReason
                             && (file.notAnalyzedReason->is<R::TooLarge>() || file.notAnalyzedReason->is<R::OverLimit>()
                                 || file.notAnalyzedReason->is<R::Binary>());
        if (skipped || !isAnalyzed(file.language))
            continue;
        count += int(std::ranges::count_if(file.blocks, [this](const Block &block) {
            return std::holds_alternative<DisplayCategory::NotClassified>(display(block).value);
        }));
    }
    return count;
}

bool ReviewSession::canLoadFile(const FileChange &file) const
{
    // Loading fetches nothing: it reveals lines the review already holds. A file whose blocks all
    // lack their code therefore cannot be loaded.
    return file.notAnalyzedReason && file.notAnalyzedReason->is<NotAnalyzedReason::TooLarge>()
           && !m_loadedFiles.contains(file.path)
           && std::ranges::any_of(file.blocks, [](const Block &block) { return !block.lines.isEmpty(); });
}

void ReviewSession::loadFile(const QString &path)
{
    if (m_loadedFiles.contains(path))
        return;
    m_loadedFiles.insert(path);
    emit marksChanged();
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
    // Loading comes first: on a file too large to show at once, the first call reveals it and the
    // next one toggles the selected block.
    if (const FileChange *file = selectedFile(); file && canLoadFile(*file)) {
        loadFile(file->path);
        return;
    }
    if (const Block *block = selectedBlock(); block && isCollapsible(*block))
        toggleExpanded(*block);
}

void ReviewSession::toggle(QSet<QString> &marks, const QString &key)
{
    // remove() tells whether the key was there, so one lookup settles which way to toggle.
    if (!marks.remove(key))
        marks.insert(key);
}

void ReviewSession::setMarks(QSet<QString> expanded, QSet<QString> kept, QSet<QString> readFiles)
{
    // The three sets change together under one signal. Nothing is passed to the reading part, so
    // marks merged from the server do not count as touched by the reader.
    if (expanded == m_expanded && kept == m_kept && readFiles == m_readFiles)
        return;
    m_expanded = std::move(expanded);
    m_kept = std::move(kept);
    m_readFiles = std::move(readFiles);
    emit marksChanged();
}

void ReviewSession::toggleExpanded(const Block &block)
{
    // The id is copied because the block may lie in the session's review, which a listener of
    // marksChanged could replace before the last use.
    const QString id = block.id;
    toggle(m_expanded, id);
    emit marksChanged();
    // Must follow the toggle, because recordBlock() reads the new marks from the session.
    m_reading->recordBlock(id);
    select(m_selectedFileID, id);
}

void ReviewSession::toggleKept(const Block &block)
{
    const QString id = block.id;
    toggle(m_kept, id);
    emit marksChanged();
    m_reading->recordBlock(id);
}

void ReviewSession::toggleKeepSelection()
{
    if (const Block *block = selectedBlock())
        toggleKept(*block);
}

int ReviewSession::filesToRead() const
{
    // Of ten files with two not analysed, ten are to be read while the analysis runs and eight
    // once it has settled.
    if (!analysisSettledWithAnswers(m_review.analysis))
        return int(m_review.files.size());
    return int(std::ranges::count_if(m_review.files, [](const FileChange &file) { return !file.notAnalyzedReason; }));
}

int ReviewSession::filesRead() const
{
    // Applies the same exclusion as filesToRead(), so the number read cannot exceed the number to
    // read.
    const bool analysedOnly = analysisSettledWithAnswers(m_review.analysis);
    return int(std::ranges::count_if(m_review.files, [&](const FileChange &file) {
        return (!analysedOnly || !file.notAnalyzedReason) && m_readFiles.contains(file.path);
    }));
}

bool ReviewSession::needsRereading(const FileChange &file) const
{
    // Marking the file as read ends the request for a second reading; the carried list itself
    // stays as it was.
    const std::optional<CarriedMarks> &carried = m_reading->carried();
    return !m_readFiles.contains(file.path) && carried && carried->needsSecondRead.contains(file.path);
}

void ReviewSession::toggleRead(const FileChange &file)
{
    toggle(m_readFiles, file.path);
    emit marksChanged();
    m_reading->recordFile(file.path);
}

void ReviewSession::inspectSelection()
{
    if (const Block *block = selectedBlock())
        inspect(block->id);
}

void ReviewSession::inspect(const QString &blockID)
{
    setInspectedBlockID(blockID);
    setShowInspector(true);
    // Emitted even when the block was already inspected and the inspector open, where the two
    // setters stay silent, so that a repeated request still reaches listeners.
    emit inspectRequested();
}

QList<const Block *> ReviewSession::collapsibleBlocks() const
{
    // The pointers lead into the session's review and hold only until it is replaced.
    QList<const Block *> blocks;
    for (const FileChange &file : m_review.files) {
        for (const Block &block : file.blocks) {
            if (isCollapsible(block))
                blocks.append(&block);
        }
    }
    return blocks;
}

VisibilityCounts ReviewSession::visibilityCounts() const
{
    VisibilityCounts counts;
    for (const FileChange &file : m_review.files) {
        for (const Block &block : file.blocks) {
            if (!isCollapsible(block)) {
                ++counts.visible;
                continue;
            }
            // Counts what can collapse, not what is collapsed now: expanded and kept blocks are
            // included. Two such blocks, one with 12 lines at hand and one without code that
            // reports 30, give 42 hidden lines.
            ++counts.collapsed;
            // A block whose code is not at hand still says how many lines it has.
            counts.hiddenLines += block.lines.isEmpty() ? block.linesWithoutCode : int(block.lines.size());
        }
    }
    return counts;
}

bool ReviewSession::canCollapseEligible() const
{
    const QList<const Block *> blocks = collapsibleBlocks();
    if (blocks.isEmpty())
        return false;
    // In the full scope every block is open, so collapsing has something to do. In the focused
    // scope a single block still collapsed makes the answer false, and the action expands instead.
    if (m_scope == DiffScope::full)
        return true;
    return std::ranges::all_of(blocks, [this](const Block *block) {
        return m_expanded.contains(block->id) || m_kept.contains(block->id);
    });
}

void ReviewSession::collapseOrExpandEligible()
{
    const QSet<QString> before = m_expanded;
    QSet<QString> expanded;
    // Collapsing leaves the new set empty; expanding fills it with each collapsible block. Kept
    // marks are not changed, so kept blocks stay open either way. The question must be asked
    // before the marks and the scope change, since it depends on both.
    if (!canCollapseEligible()) {
        for (const Block *block : collapsibleBlocks())
            expanded.insert(block->id);
    }
    if (m_expanded != expanded || expanded.isEmpty()) {
        m_expanded = std::move(expanded);
        emit marksChanged();
    }
    // Only blocks whose mark changed are recorded: from {a, b} to {b, c} that is a and c.
    for (const QString &id : (before - m_expanded) | (m_expanded - before))
        m_reading->recordBlock(id);
    // Marks have no visible effect in the full scope, so both directions end in the focused one.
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
    // save() refuses a block without lines, so the correction is not offered for one; a block
    // without a judgment has no classification to correct.
    return !m_review.source.is<ReviewSource::Example>() && block && block->judgment && !block->lines.isEmpty();
}

void ReviewSession::correctSelection()
{
    if (canCorrectSelection())
        setCorrecting(*selectedBlock());
}

void ReviewSession::setComparing(std::optional<CompareRequest> request)
{
    // There is no comparison here, so the same request made twice is announced twice.
    m_comparing = std::move(request);
    emit comparingChanged();
}

std::optional<RevisionInfo> ReviewSession::newerRevision() const
{
    if (m_review.revisions.isEmpty())
        return std::nullopt;
    // The list is read as newest first. A review without a revision id equals no entry, so it gets
    // the newest one as well.
    const RevisionInfo &newest = m_review.revisions.first();
    if (m_review.revisionID == newest.id)
        return std::nullopt;
    return newest;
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

void ReviewSession::setDismissedHead(std::optional<QString> head)
{
    if (m_dismissedHead == head)
        return;
    m_dismissedHead = std::move(head);
    // Shares the signal with setNewCommits(), because visibleNewCommits() depends on both values.
    emit newCommitsChanged();
}

void ReviewSession::setClosedNoticeDismissed(bool dismissed)
{
    if (m_closedNoticeDismissed == dismissed)
        return;
    m_closedNoticeDismissed = dismissed;
    emit noticesChanged();
}

void ReviewSession::setMissingNoticeDismissed(bool dismissed)
{
    if (m_missingNoticeDismissed == dismissed)
        return;
    m_missingNoticeDismissed = dismissed;
    emit noticesChanged();
}

std::optional<NewCommits> ReviewSession::visibleNewCommits() const
{
    // The dismissal holds for one head only: after dismissing head A the notice returns as soon as
    // the new commits end in head B.
    if (!m_newCommits || m_newCommits->headSHA == m_dismissedHead)
        return std::nullopt;
    return m_newCommits;
}

void ReviewSession::setServerState(bool busy, std::optional<QString> message)
{
    // The busy flag and the message are set as a pair under one signal, so listeners do not see
    // one without the other.
    if (m_serverBusy == busy && m_serverMessage == message)
        return;
    m_serverBusy = busy;
    m_serverMessage = std::move(message);
    emit serverChanged();
}

void ReviewSession::setServerMessage(std::optional<QString> message)
{
    // Keeps the busy flag, so a message can be shown or cleared while an exchange is still
    // running.
    setServerState(m_serverBusy, std::move(message));
}

#include "moc_ReviewSession.cpp"
