/*
 * Measures a working folder against a fixed baseline tree and turns the diff into a Review, over
 * which classifier answers are laid. start() must run first: it sets m_git and m_snapshot, and
 * refresh() does nothing without them. Reading goes from refresh() through readChanges() and
 * readOnce() to applyDiff(), one loop at a time, with m_reading as the latch callers wait on.
 * classify() stores its answers by block content, not by position, so applyAnswers() can lay them
 * over each later diff. The coroutines that use members after a suspension check an OwnerGuard
 * first, since the stream may be destroyed meanwhile.
 */
#include "agents/sessions/AgentStream.h"

#include "core/Async.h"
#include "core/PathBytes.h"
#include "core/PrivateTemp.h"
#include "git/DiffParser.h"
#include "git/LocalRepository.h"
#include "git/ReviewRequest.h"
#include "review/model/ReviewAnalysis.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

namespace v1 = mirelo::v1;

namespace {

// What follows is read by git as a revision, even when the text of a base commit begins with a
// dash.
const QString endOfOptions = QStringLiteral("--end-of-options");
const QString fileKeySeparator = QStringLiteral("\n@@\n");
const QString pendingAnswerRule = QStringLiteral("Always visible — another block in this file has no answer yet");

// git prints a path followed by one line feed; the path's own bytes stay as they are.
QByteArray withoutLineFeed(QByteArray output)
{
    // Exactly one line feed goes: a path that itself ends in a line feed is printed with two and
    // must keep its own, which trimming would lose.
    if (output.endsWith('\n'))
        output.chop(1);
    return output;
}

// Carries the result from the worker thread back to the main thread; text and files stay together
// so that a review's patch and its blocks come from the same diff.
struct ParsedDiff {
    QByteArray text;
    QList<FileChange> files;
};

} // namespace

// Runs no git and creates no folder. The fresh UUID gives each stream a store name of its own;
// start() makes the folder.
AgentStream::AgentStream(QByteArray folder, QString title, ClassifyChanges classify, std::optional<Base> base,
                         QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_title(std::move(title))
    , m_classify(std::move(classify))
    , m_base(std::move(base))
    , m_storeName(storePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

AgentStream::~AgentStream()
{
    // Cancellation is requested before the store is removed, because a suspended snapshot or diff
    // runs git on the index and objects inside it.
    m_closed = true;
    m_watcher.reset();
    if (m_git)
        m_git->cancellation.cancel();
    removeStorage();
    // Owners waiting for a refresh are let go once the stream is gone, never from inside its
    // destructor; the loop itself notices that the stream is gone.
    if (m_reading)
        QMetaObject::invokeMethod(m_reading.get(), &Latch::release, Qt::QueuedConnection);
}

// git is asked instead of joining ".git" and the name: in a linked worktree ".git" is a file, and
// the index and the objects lie in different folders. The output is taken as bytes and decoded as
// a file name.
QCoro::Task<std::expected<QString, GitError>> AgentStream::revParsePath(Git git, QString name)
{
    const QStringList arguments{QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                QStringLiteral("--git-path"), name};
    const auto output = co_await git.runData(arguments);
    if (!output)
        co_return std::unexpected(output.error());
    co_return QFile::decodeName(withoutLineFeed(output->bytes));
}

QCoro::Task<> AgentStream::start()
{
    // The stream can be destroyed during any co_await here. The guard then tests false, so it is
    // checked before a member is touched again.
    const OwnerGuard guard(this);
    // No private environment yet: --git-path follows GIT_INDEX_FILE and GIT_OBJECT_DIRECTORY, so
    // the git configured below would answer with the store's own paths.
    const Git plain{m_folder};
    const QString indexName = QStringLiteral("index");
    const QString objectsName = QStringLiteral("objects");
    const auto index = co_await revParsePath(plain, indexName);
    if (!guard)
        co_return;
    if (!index) {
        setError(index.error().message());
        co_return;
    }
    const auto objects = co_await revParsePath(plain, objectsName);
    if (!guard)
        co_return;
    if (!objects) {
        setError(objects.error().message());
        co_return;
    }
    // close() may have run during the awaits above; leaving here means that no store is created
    // after it.
    if (m_closed)
        co_return;

    // A repeated start keeps the store it already has. m_storage is set only once the folder
    // exists, so removeStorage() has nothing to remove before that.
    if (m_storage.isEmpty()) {
        const auto created = createScratchDir(m_storeName);
        if (!created) {
            setError(created.error());
            co_return;
        }
        m_storage = *created;
    }
    const QDir storage(m_storage);
    if (!storage.mkpath(QStringLiteral("objects"))) {
        setError(QStringLiteral("Mirelo cannot create the folder %1.").arg(storage.filePath(QStringLiteral("objects"))));
        co_return;
    }
    // Without a copy (no index yet, or one left by an earlier start) the first "add" fills it. The copy
    // keeps the index's time: git reads a file whose entry is as new as the index instead of trusting
    // its size and time, and a newer copy would hide an edit made in the second of the last write.
    const QString copy = storage.filePath(QStringLiteral("index"));
    if (QFile::copy(*index, copy)) {
        QFile copied(copy);
        if (copied.open(QIODevice::ReadWrite))
            copied.setFileTime(QFileInfo(*index).lastModified(), QFileDevice::FileModificationTime);
    }

    Git git{m_folder};
    // New objects land in the store while the repository's own are found through the alternates. A
    // split index would put its shared part in the repository's git folder, so it is switched off;
    // without fsmonitor git examines the files itself. GIT_CONFIG_COUNT must equal the number of
    // key and value pairs, so a third pair needs 3.
    git.environment = {
        {QStringLiteral("GIT_INDEX_FILE"), storage.filePath(QStringLiteral("index"))},
        {QStringLiteral("GIT_OBJECT_DIRECTORY"), storage.filePath(QStringLiteral("objects"))},
        {QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"), alternateEntry(*objects)},
        {QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("2")},
        {QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("core.splitIndex")},
        {QStringLiteral("GIT_CONFIG_VALUE_0"), QStringLiteral("false")},
        {QStringLiteral("GIT_CONFIG_KEY_1"), QStringLiteral("core.fsmonitor")},
        {QStringLiteral("GIT_CONFIG_VALUE_1"), QStringLiteral("false")},
    };
    // Must be set before the baseline is taken, since takeSnapshot() reads it.
    m_git = git;

    std::expected<QString, GitError> baseline = std::unexpected(GitError::cancelled());
    if (m_base) {
        // "^{tree}" peels a commit or tag to its tree, so the baseline is a tree id here just as
        // it is when write-tree makes it.
        const QStringList arguments{QStringLiteral("rev-parse"), QStringLiteral("--verify"), endOfOptions,
                                    m_base->commit + QStringLiteral("^{tree}")};
        const auto tree = co_await git.run(arguments);
        if (tree)
            baseline = tree->trimmed();
        else
            baseline = std::unexpected(tree.error());
    } else {
        baseline = co_await takeSnapshot();
    }
    if (!guard)
        co_return;
    if (!baseline) {
        setError(baseline.error().message());
        co_return;
    }
    // From here on refresh() has an effect. The later diffs all start from this tree.
    m_snapshot = *baseline;
    // During the baseline there is no m_reading, so close() removed the store at once while git
    // could still be writing to it. Whatever was written since is removed here.
    if (m_closed) {
        removeStorage();
        co_return;
    }
    // Watching begins before the first refresh: the other way round, an edit made between the two
    // would go unnoticed until the next change.
    watch();
    if (m_watcher) {
        // Changes made while the folders were being watched are caught by the refresh below.
        QCoro::Task<> ready = m_watcher->ready();
        co_await std::move(ready);
        if (!guard)
            co_return;
    }
    co_await refresh();
}

void AgentStream::watch()
{
    // When no watcher can be made the stream goes on without one; the review then changes only
    // when refresh() or endTurn() is called.
    m_watcher = FolderWatcher::create(m_folder);
    if (m_watcher)
        connect(m_watcher.get(), &FolderWatcher::changed, this, [this] { refresh(); });
}

void AgentStream::stopWatching()
{
    // Store and baseline stay, so refresh() and endTurn() still work, unlike after close().
    m_watcher.reset();
}

void AgentStream::close()
{
    // Set before m_reading is looked at: a running loop sees the flag after its current pass,
    // stops and removes the store.
    m_closed = true;
    m_watcher.reset();
    // A loop under way still runs git in the store; it removes the store when it ends.
    if (!m_reading)
        removeStorage();
}

void AgentStream::removeStorage()
{
    // m_storage keeps its value, so the different places that call this name the same path each
    // time.
    if (!m_storage.isEmpty())
        removeTreeNoFollow(m_storage);
}

void AgentStream::removeLeftoverStores()
{
    const auto root = privateTempRoot();
    if (!root)
        return;
    const QDir folder(*root);
    // Names are matched by prefix alone, which also fits the store of a running stream, so this
    // has to be called before any stream starts.
    const QStringList names = folder.entryList({storePrefix + QLatin1Char('*')},
                                               QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        removeTreeNoFollow(folder.filePath(name));
}

// "add -A" brings the private index up to date with the folder and "write-tree" stores that index
// as a tree, so equal contents give equal ids. Both commands work on the one index, so two
// snapshots must not overlap; refreshes ensure this by sharing one loop.
QCoro::Task<std::expected<QString, GitError>> AgentStream::takeSnapshot()
{
    if (!m_git)
        co_return std::unexpected(GitError::commandFailed(QStringLiteral("The stream has not started.")));
    // A local copy outlives the stream if that is destroyed during an await. Nothing below touches
    // a member, so no guard is needed.
    const Git git = *m_git;
    const QStringList add{QStringLiteral("add"), QStringLiteral("-A")};
    const auto added = co_await git.run(add);
    if (!added)
        co_return std::unexpected(added.error());
    const QStringList writeTree{QStringLiteral("write-tree")};
    const auto tree = co_await git.run(writeTree);
    if (!tree)
        co_return std::unexpected(tree.error());
    co_return tree->trimmed();
}

QCoro::Task<> AgentStream::refresh()
{
    if (!m_git || !m_snapshot || m_closed)
        co_return;
    // The pass under way may already have read the files, so it cannot answer this call; another
    // pass is requested. Three calls during one pass set the same flag and cost one more pass, not
    // three.
    if (m_reading) {
        m_again = true;
        const auto running = m_reading;
        co_await running->wait();
        co_return;
    }
    m_reading = std::make_shared<Latch>();
    // A copy of its own, because the loop resets m_reading before it releases the latch.
    const auto running = m_reading;
    // Not awaited: a QCoro task starts at once and runs on when its handle is dropped. The latch
    // reports the end, to this caller and to those that joined later.
    readChanges();
    co_await running->wait();
}

QCoro::Task<> AgentStream::readChanges()
{
    const OwnerGuard guard(this);
    const auto running = m_reading;
    do {
        // Cleared before the pass, not after it, so a request that arrives while git runs is kept
        // and leads to another round.
        m_again = false;
        const Git git = *m_git;
        const QString baseline = *m_snapshot;
        co_await readOnce(git, baseline);
        if (!guard)
            co_return;
    } while (m_again && !m_closed);
    if (m_closed)
        removeStorage();
    // Nothing suspends between the loop's last test and this reset, so no request can slip in
    // unseen. Resetting before the release lets a woken waiter that refreshes again start a new
    // loop instead of joining the finished one.
    m_reading.reset();
    running->release();
}

QCoro::Task<> AgentStream::readOnce(Git git, QString baseline)
{
    const OwnerGuard guard(this);
    const auto tree = co_await takeSnapshot();
    if (!guard)
        co_return;
    if (!tree) {
        // The previous review stays in place beside the error; a later successful pass clears the
        // error.
        setError(tree.error().message());
        co_return;
    }
    // Colour and external diff tools from the user's configuration would make the output
    // unparsable. The context is fixed at three lines because context lines are part of a block's
    // key: another width would orphan the stored answers.
    const QStringList arguments{QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                                QStringLiteral("-M"),   QStringLiteral("-U3"),        endOfOptions,
                                baseline,               *tree};
    const auto diff = co_await git.runData(arguments);
    if (!guard)
        co_return;
    if (!diff) {
        setError(diff.error().message());
        co_return;
    }
    // A diff grows with the agent's work, so it is read off the main thread.
    QFuture<ParsedDiff> parsing = QtConcurrent::run([bytes = diff->bytes] {
        // The worker uses its own copy of the bytes and static functions, so it never touches the
        // stream.
        return ParsedDiff{bytes, fileChanges(ParsedFileDiff::parse(bytes))};
    });
    ParsedDiff parsed = co_await parsing;
    if (!guard)
        co_return;
    applyDiff(std::move(parsed.text), std::move(parsed.files), baseline, *tree);
    setError(std::nullopt);
}

void AgentStream::applyDiff(QByteArray text, QList<FileChange> files, const QString &baseline, const QString &tree)
{
    Review review;
    // The same id on each refresh: the review is replaced as a whole, yet remains the same review
    // to those who show it.
    review.id = m_reviewId;
    review.title = m_title;
    review.repository = PathBytes::shown(PathBytes::lastComponent(m_folder));
    review.baseRef = m_base ? m_base->name : QStringLiteral("Session start");
    review.headRef = QStringLiteral("Working tree");
    review.baseSHA = baseline;
    review.headSHA = tree;
    review.source = ReviewSource{ReviewSource::LocalFolder{QUrl::fromLocalFile(PathBytes::shown(m_folder))}};
    review.analysis = AnalysisStatus{AnalysisStatus::Unavailable{}};
    review.files = std::move(files);
    review.patch = std::move(text);
    applyAnswers(review);
    // m_lastTurn holds content keys, while ids depend on a block's position, so the ids are looked
    // up again for each new review.
    m_lastTurnIds = blockIds(m_lastTurn, review);
    m_review = std::move(review);
    Q_EMIT reviewChanged();
}

void AgentStream::applyAnswers(Review &review) const
{
    if (m_answers.isEmpty())
        return;
    review.analysis = AnalysisStatus{AnalysisStatus::Complete{}};
    review.threshold = m_threshold;
    review.policyVersion = m_policyVersion;
    for (FileChange &file : review.files) {
        // The key covers all blocks of the file, so one edited block is enough to miss it and keep
        // the present reason. A stored reason may be empty, which clears the one that
        // fileChanges() set.
        if (const auto reason = m_fileReasons.constFind(fileKey(file)); reason != m_fileReasons.cend())
            file.notAnalyzedReason = *reason;
        bool unanswered = false;
        for (Block &block : file.blocks) {
            if (const auto answer = m_answers.constFind(blockKey(file.path, block)); answer != m_answers.cend()) {
                block.judgment = answer->judgment;
                block.decision = answer->decision;
                block.movedFrom = answer->movedFrom;
            } else {
                // The review may still carry values from an earlier round of answers, because
                // classify() applies new ones to the review already shown.
                block.judgment.reset();
                block.decision.reset();
                block.movedFrom.reset();
                unanswered = true;
            }
        }
        if (!unanswered)
            continue;
        // Folding a block away while a neighbour is unjudged would hide part of an unread change.
        for (Block &block : file.blocks) {
            // Only the review's copy is changed; m_answers keeps the original decision. Say two of
            // three blocks are answered and one may fold: it stays open now, and folds again once
            // the third has its answer.
            if (block.decision && block.decision->collapsible) {
                block.decision->collapsible = false;
                block.decision->rule = pendingAnswerRule;
            }
        }
    }
}

QCoro::Task<> AgentStream::endTurn()
{
    const OwnerGuard guard(this);
    co_await refresh();
    // The guard is tested first, since m_review and m_closed are members of a stream that may be
    // gone.
    if (!guard || !m_review || m_closed)
        co_return;
    QSet<QString> keys;
    for (const FileChange &file : std::as_const(m_review->files)) {
        for (const QString &key : blockKeys(file))
            keys.insert(key);
    }
    // With blocks A and B at the end of the last turn and A and C now, the turn added C. An edited
    // block has a new key and counts as added, and after the first turn every block does.
    m_lastTurn = keys - m_turnBlocks;
    m_turnBlocks = keys;
    m_lastTurnIds = blockIds(m_lastTurn, *m_review);
    Q_EMIT reviewChanged();
    co_await classify();
}

QCoro::Task<> AgentStream::classify()
{
    // Asked again before each round, as a refresh during a request can replace the review, even
    // with one whose patch is already classified.
    const auto needsClassifying = [this] {
        return m_review && m_review->patch && m_review->patch != m_classifiedPatch
               && m_review->analyzableFileCount() >= 1;
    };
    if (!m_classify || !m_git || !m_review)
        co_return;
    if (m_review->patch == m_classifiedPatch || m_review->analyzableFileCount() < 1)
        co_return;
    if (m_classifying) {
        // Returns without waiting: the round under way takes up the newer review when its request
        // is done, however many calls came in.
        m_classifyAgain = true;
        co_return;
    }
    setClassifying(true);
    const OwnerGuard guard(this);
    do {
        m_classifyAgain = false;
        if (!needsClassifying())
            break;
        // A copy, because refreshes may replace m_review during the request, and the block indexes
        // in the response count the blocks that were sent.
        const Review sent = *m_review;
        // Named, not a temporary: g++ 12 destroys a temporary argument of an awaited coroutine twice.
        const LocalRepository repository{*m_git, m_folder};
        const auto envelope = co_await createReviewRequest(repository, sent);
        if (!guard)
            co_return;
        if (!envelope) {
            setNote(envelope.error().message());
            setFailed(true);
        } else {
            v1::ClassifyChangesRequest request;
            request.set_unified_diff(envelope->unified_diff());
            *request.mutable_files() = envelope->files();
            const auto response = co_await m_classify(std::move(request));
            if (!guard)
                co_return;
            if (response) {
                applyResponse(*response, sent);
                // A response with a message still delivers its answers but counts as failed. Its
                // patch is not recorded as classified, so the next call sends it again.
                const bool failed = !response->message().empty();
                setFailed(failed);
                m_classifiedPatch = failed ? std::nullopt : sent.patch;
                setNote(failed ? std::optional(QString::fromStdString(response->message())) : std::nullopt);
            } else {
                setNote(response.error().message);
                setFailed(true);
            }
        }
        if (!m_closed && m_review) {
            // m_review may be newer than what was sent; blocks whose content is unchanged get
            // their answers and the rest stay unanswered.
            applyAnswers(*m_review);
            Q_EMIT reviewChanged();
        }
    } while (m_classifyAgain && !m_closed);
    setClassifying(false);
}

void AgentStream::applyResponse(const v1::ClassifyChangesResponse &response, const Review &sent)
{
    // Answers are replaced, not merged: content missing from this response has no answer
    // afterwards, so threshold and policy version fit all that is kept.
    m_answers.clear();
    m_fileReasons.clear();
    m_threshold = response.threshold();
    m_policyVersion = response.policy_version().empty()
                          ? std::nullopt
                          : std::optional(QString::fromStdString(response.policy_version()));
    QHash<QString, const v1::ReviewFile *> byPath;
    for (const v1::ReviewFile &file : response.files()) {
        const QString path = QString::fromStdString(file.path());
        // The first entry for a path wins. The pointers refer into the response and are valid only
        // while it lives, which covers this function.
        if (!byPath.contains(path))
            byPath.insert(path, &file);
    }

    for (const FileChange &file : sent.files) {
        const v1::ReviewFile *answered = byPath.value(file.path);
        if (!answered)
            continue;
        m_fileReasons.insert(fileKey(file), notAnalyzedReasonFromMessage(answered->not_analyzed(), file));
        for (const v1::Block &block : answered->blocks()) {
            // The index comes from the service and is checked before use: for a file of three
            // blocks, 0 to 2 are accepted and others skipped.
            if (block.index() < 0 || block.index() >= file.blocks.size())
                continue;
            Answer answer;
            answer.judgment = block.has_judgment() ? judgmentFromMessage(block.judgment()) : std::nullopt;
            answer.decision = visibilityDecisionFromMessage(block);
            if (block.has_moved_from())
                answer.movedFrom = MoveOrigin{QString::fromStdString(block.moved_from().path()),
                                              block.moved_from().old_line()};
            // Blocks of one file with identical lines share a key, so the last answer stands for
            // all of them.
            m_answers.insert(blockKey(file.path, file.blocks.at(block.index())), std::move(answer));
        }
    }
}

void AgentStream::setError(std::optional<QString> error)
{
    // Signals on a real change only, as the setters below do, so repeated passes with the same
    // outcome stay silent.
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void AgentStream::setClassifying(bool classifying)
{
    if (m_classifying == classifying)
        return;
    m_classifying = classifying;
    Q_EMIT classifyingChanged();
}

void AgentStream::setNote(std::optional<QString> note)
{
    if (m_note == note)
        return;
    m_note = std::move(note);
    Q_EMIT noteChanged();
}

void AgentStream::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    Q_EMIT classificationFailedChanged();
}

QString AgentStream::blockKey(const QString &path, const Block &block)
{
    const QString text = block.unifiedText();
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    // The rest starts at the line feed itself: path "x.c" with a header line followed by "+b"
    // gives "x.c", two line feeds and "+b". Text without a line feed leaves the path and one line
    // feed.
    return path + QLatin1Char('\n') + (lineFeed < 0 ? QString() : text.mid(lineFeed));
}

QStringList AgentStream::blockKeys(const FileChange &file)
{
    QStringList keys;
    keys.reserve(file.blocks.size());
    for (const Block &block : file.blocks)
        keys.append(blockKey(file.path, block));
    return keys;
}

QString AgentStream::fileKey(const FileChange &file)
{
    // Keyed by blocks alone, every file without blocks would share one reason.
    if (file.blocks.isEmpty())
        return file.path;
    return blockKeys(file).join(fileKeySeparator);
}

QSet<QString> AgentStream::blockIds(const QSet<QString> &keys, const Review &review)
{
    QSet<QString> ids;
    if (keys.isEmpty())
        return ids;
    for (const FileChange &file : review.files) {
        for (const Block &block : file.blocks) {
            // A key shared by several equal blocks yields the ids of all of them.
            if (keys.contains(blockKey(file.path, block)))
                ids.insert(block.id);
        }
    }
    return ids;
}

// Runs on a worker thread, so it must stay free of the stream's state.
QList<FileChange> AgentStream::fileChanges(const QList<ParsedFileDiff> &parsed)
{
    QList<FileChange> files;
    files.reserve(parsed.size());
    for (const ParsedFileDiff &diff : parsed) {
        FileChange change;
        change.path = PathBytes::shown(diff.path());
        // Set only when both sides exist and differ, which is a rename.
        if (diff.oldPath && diff.newPath && *diff.oldPath != *diff.newPath)
            change.oldPath = PathBytes::shown(*diff.oldPath);
        change.language = languageForPath(change.path);
        for (const ParsedHunk &hunk : diff.hunks) {
            Block block;
            // The size before appending is the block's position, 0 for the first. A block inserted
            // above shifts the ids below it.
            block.id = BlockID::inFile(change.path, change.blocks.size());
            block.label = LocalRepository::blockLabel(hunk.header);
            block.hunkHeader = hunk.header;
            block.lines = hunk.lines;
            for (const DiffLine &line : hunk.lines) {
                change.additions += line.kind == DiffLineKind::added ? 1 : 0;
                change.deletions += line.kind == DiffLineKind::removed ? 1 : 0;
            }
            change.blocks.append(std::move(block));
        }
        using Reason = NotAnalyzedReason;
        // The limit comes first, so a binary file beyond it is reported as over the limit. With a
        // limit of n, the files at positions 0 to n-1 get past this test.
        if (files.size() >= LocalRepository::fileLimit)
            change.notAnalyzedReason = Reason{Reason::OverLimit{Reason::OverLimit::files}};
        else if (diff.isBinary)
            change.notAnalyzedReason = Reason{Reason::Binary{}};
        else if (isAnalyzed(change.language))
            change.notAnalyzedReason = Reason{Reason::AnalysisUnavailable{}};
        else
            change.notAnalyzedReason = Reason{Reason::UnsupportedLanguage{change.language}};
        files.append(std::move(change));
    }
    return files;
}

QString AgentStream::alternateEntry(const QString &path)
{
    // git splits the variable at colons, unless an entry starts with a quote and is C-quoted.
    if (!path.contains(QLatin1Char(':')) && !path.startsWith(QLatin1Char('"')))
        return path;
    // For example /a:b"c becomes "/a:b\"c", and a tab becomes \011. Three octal digits keep a
    // digit that follows in the path from being read as part of the escape.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == u'"' || c == u'\\')
            quoted += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            quoted += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('"');
}

#include "moc_AgentStream.cpp"
