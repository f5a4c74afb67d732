/*
 * Keeps local reviews in memory and answers requests about them with a made-up analysis. create()
 * splits the request's unified diff into files and hunks and adds a revision with a queued job. No
 * clock drives that job: every poll() of an active job moves it one step on. review() builds its
 * message afresh on each call, and blocks carry a judgment only once the shown revision's job is
 * complete. classifyChanges() takes the same path through addFiles() but stores nothing.
 * Corrections are held apart by block id and laid over blocks that are already built and judged.
 */
#include "support/DemoLocalReviews.h"

#include "support/DemoJobs.h"
#include "support/DemoWorld.h"
#include "support/FakeWebApi.h"

#include <QDateTime>
#include <QString>

#include <google/protobuf/timestamp.pb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace DemoWorld {

namespace v1 = mirelo::v1;

namespace {

// The fourth poll() of a job completes it; the earlier ones report partial progress.
constexpr int pollsPerAnalysis = 4;
// Compared with "greater than", so a file of exactly 1,000,000 bytes is still analysed.
constexpr qint64 fileSizeLimit = 1'000'000;
constexpr char demoReviewer[] = "Ada Lovelace";

// git quotes a path with unusual bytes in C style; the review's files carry the path itself.
std::string unquotedPath(std::string_view path)
{
    // The size test keeps a lone quote from counting as both the opening and the closing one. A
    // path without quotes comes back as it is.
    if (path.size() < 2 || path.front() != '"' || path.back() != '"')
        return std::string(path);
    std::string bytes;
    // Both bounds leave out the surrounding quotes.
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        // A backslash right before the closing quote has nothing to escape and is kept as a plain
        // character.
        if (path[i] != '\\' || i + 2 >= path.size()) {
            bytes += path[i];
            continue;
        }
        const char escaped = path[++i];
        if (escaped >= '0' && escaped <= '7' && i + 2 < path.size()) {
            // Three octal digits make one byte, not one character: \303 gives 3*64 + 0*8 + 3 = 195
            // and \251 gives 2*64 + 5*8 + 1 = 169, which together are the UTF-8 form of é.
            bytes += char(((escaped - '0') << 6) | ((path[i + 1] - '0') << 3) | (path[i + 2] - '0'));
            i += 2;
            continue;
        }
        // An escaped quote or backslash falls to the default and stands for itself.
        switch (escaped) {
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        default: bytes += escaped; break;
        }
    }
    return bytes;
}

// "a/path" or "b/path" after "--- " or "+++ ", or /dev/null.
std::optional<std::string> sidePath(std::string_view line)
{
    // Dropping four characters relies on the caller having matched "--- " or "+++ " first.
    // Unquoting comes before the prefix is cut, because git puts the quotes around the whole
    // "a/path".
    std::string path = unquotedPath(line.substr(4));
    if (path == "/dev/null")
        return std::nullopt;
    // Whatever single character stands before the first slash is cut, so "b/src/x.ts" becomes
    // "src/x.ts".
    return path.size() > 2 && path[1] == '/' ? path.substr(2) : path;
}

// Reads the number at *at and moves *at just past its digits, so the caller can look at the
// character that follows. If no number can be read, the result is 0 and *at jumps to the end of
// the text, which makes the caller's later searches find nothing.
int countAt(std::string_view text, size_t *at)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + *at, text.data() + text.size(), value);
    *at = error == std::errc() ? size_t(end - text.data()) : text.size();
    return value;
}

// "@@ -a,b +c,d @@": a missing count is one.
void readRanges(LocalReviews::Hunk &hunk)
{
    // For "@@ -12,3 +14 @@" the old range becomes 12 and 3, and the new one 14 and 1, as no comma
    // follows the 14. If the minus or plus sign is missing, the fields not yet read keep the
    // values they had.
    const std::string_view header = hunk.header;
    size_t at = header.find('-');
    if (at == std::string_view::npos)
        return;
    ++at;
    hunk.oldStart = countAt(header, &at);
    // The comma operator steps over the "," before the count is read; countAt() would fail on the
    // comma itself.
    hunk.oldLines = at < header.size() && header[at] == ',' ? (++at, countAt(header, &at)) : 1;
    // The search goes on from where the old range ended.
    at = header.find('+', at);
    if (at == std::string_view::npos)
        return;
    ++at;
    hunk.newStart = countAt(header, &at);
    hunk.newLines = at < header.size() && header[at] == ',' ? (++at, countAt(header, &at)) : 1;
}

// Blanks inside the text go too, not only the indentation, so "a = b" and "a=b" compare as equal.
// Dropping '\r' makes a change of line endings alone invisible to classify().
std::string withoutBlanks(std::string_view text)
{
    std::string kept;
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r')
            kept += c;
    }
    return kept;
}

// Looks only at how the line starts once blanks are gone. The '*' stands for the inner lines of a
// block comment, which carry no other sign of being one.
bool isCommentOrBlank(std::string_view text)
{
    const std::string kept = withoutBlanks(text);
    return kept.empty() || kept.starts_with("//") || kept.starts_with('#') || kept.starts_with("/*") || kept.starts_with('*');
}

// Matches parts of words in any letter case, so "SubTotal" counts through "total".
bool mentionsMoney(std::string_view text)
{
    static constexpr std::array words{"price", "total", "amount", "invoice", "charge", "balance", "tax", "discount", "refund", "payment"};
    std::string lower(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::ranges::any_of(words, [&](const char *word) { return lower.find(word) != std::string::npos; });
}

// classify() fills this by position, so the order of the fields matters.
struct Classification
{
    v1::Category category;
    double preserves;
    v1::Confidence confidence;
};

// The demo's classifier: a hunk that only moves, re-indents or comments is mechanical; one that touches
// money is business behaviour; anything else changes other behaviour.
Classification classify(const std::string &path, const LocalReviews::Hunk &hunk)
{
    // Changed lines are collected without their blanks, one list per side, to be compared as a
    // whole after the loop.
    std::vector<std::string> removed;
    std::vector<std::string> added;
    bool onlyComments = true;
    bool money = false;
    for (const std::string &line : hunk.lines) {
        // Context lines say nothing about the change and are passed over, so a price in the
        // surrounding code does not make a hunk business behaviour.
        if (line.empty() || (line[0] != '+' && line[0] != '-'))
            continue;
        const std::string_view text = std::string_view(line).substr(1);
        (line[0] == '+' ? added : removed).push_back(withoutBlanks(text));
        // Stays true only while every changed line is a comment or blank; a single line of code
        // turns it off for good.
        onlyComments = onlyComments && isCommentOrBlank(text);
        money = money || mentionsMoney(text);
    }
    // Sorting makes the comparison ignore order, which is how moved lines are recognised. Repeats
    // still count: a line removed twice and added once leaves the lists unequal.
    std::ranges::sort(removed);
    std::ranges::sort(added);
    // Tested before money, so re-indenting a line with "price" in it stays mechanical. The 0.96
    // lies above the 0.85 that judge() asks for, so these blocks can collapse.
    if (removed == added || onlyComments)
        return {v1::CATEGORY_MECHANICAL_ONLY, 0.96, v1::CONFIDENCE_HIGH};
    if (money)
        return {v1::CATEGORY_BUSINESS_BEHAVIOR, 0.05, v1::CONFIDENCE_HIGH};
    // Looks for "test" anywhere in the path, folders included, in lower case only. Such a file
    // gets 0.4 with medium confidence in place of 0.2 with high.
    const bool test = path.find("test") != std::string::npos;
    return {v1::CATEGORY_OTHER_BEHAVIOR, test ? 0.4 : 0.2, test ? v1::CONFIDENCE_MEDIUM : v1::CONFIDENCE_HIGH};
}

} // namespace

// Writes the classifier's answer into a block and derives from it whether the block may collapse.
// Corrections::apply() reads that flag later, so judging has to come first.
void judge(v1::Block &block, v1::Category category, double preserves, v1::Confidence confidence)
{
    v1::Judgment *judgment = block.mutable_judgment();
    judgment->set_category(category);
    judgment->set_category_probability(0.93);
    judgment->set_confidence(confidence);
    judgment->set_preserves_probability(preserves);
    judgment->set_model_version("demo-1");
    block.set_display(v1::DISPLAY_CATEGORY);
    // Both conditions must hold: a mechanical block at 0.84 stays visible, and so does a business
    // one at 0.99. The 0.85 is also what review() and classifyChanges() report as the threshold;
    // the three are separate literals and have to change together.
    const bool collapsible = category == v1::CATEGORY_MECHANICAL_ONLY && preserves >= 0.85;
    block.set_collapsible(collapsible);
    block.set_visibility_rule(collapsible ? "Eligible for collapsing"
                              : category == v1::CATEGORY_BUSINESS_BEHAVIOR
                                  ? "Always visible \u2014 business behavior never collapses"
                                  : "Always visible \u2014 behavior changes never collapse");
}

// Only stores the correction. Blocks show it when apply() next runs over them, and the id is not
// checked against any review here.
void Corrections::correct(const std::string &blockID, v1::Category category)
{
    v1::Correction correction;
    correction.set_category(category);
    // The server names the person who corrected a block by user id; the correctors' names come from the web side.
    correction.set_corrected_by(FakeWebApi::userIdOf(QString::fromLatin1(personEmail)).toStdString());
    *correction.mutable_corrected_at() = DemoJobs::now();
    // A second correction of the same block replaces the first, its time included.
    m_corrections.insert_or_assign(blockID, std::move(correction));
}

// Blocks are rebuilt for each answer, so after this the next one shows the classifier's judgment
// again. An id without a correction is ignored.
void Corrections::remove(const std::string &blockID)
{
    m_corrections.erase(blockID);
}

// Expects a block that judge() has already been through, as the collapsible flag is both read and
// rewritten here. A block without a correction is left untouched.
void Corrections::apply(v1::Block &block) const
{
    const auto found = m_corrections.find(block.id());
    if (found == m_corrections.end())
        return;
    *block.mutable_correction() = found->second;
    block.set_display(v1::DISPLAY_CORRECTED);
    // A block collapses only if the reviewer says mechanical and the classifier already allowed
    // it. Mechanical on a block kept visible leaves it visible with its own rule text, and any
    // other category opens a collapsed block.
    const bool mechanical = found->second.category() == v1::CATEGORY_MECHANICAL_ONLY;
    // A correction never hides a block that the classifier's answer kept visible.
    const bool collapses = mechanical && block.collapsible();
    block.set_collapsible(collapses);
    block.set_visibility_rule(collapses    ? "Eligible for collapsing"
                              : mechanical ? "Always visible \u2014 corrected by a reviewer"
                                           : "Always visible \u2014 a corrected behavior change never collapses");
}

// Changes blocks only; the summary keeps the classifier's counts.
void Corrections::apply(v1::Review &review) const
{
    for (v1::ReviewFile &file : *review.mutable_files()) {
        for (v1::Block &block : *file.mutable_blocks())
            apply(block);
    }
}

// The files of a diff as a review lists them, each hunk a block; `analysed` adds the demo's
// classification of every block and the summary's counts.
// Why the server leaves a file unanalysed, from what the client sent of it: a binary, a file over the
// size limit, a language the classifier does not read, or texts left out to keep the request small.
// Without any sent files, every file of the diff is analysed.
v1::NotAnalyzedReason LocalReviews::reasonToSkip(const File &file, const Envelope &envelope)
{
    // The order of the tests below decides which reason is given when several fit.
    if (envelope.empty())
        return v1::NOT_ANALYZED_REASON_UNSPECIFIED;
    // Files are matched by their new path, so a renamed file must have been sent under its new
    // name.
    const auto sent = std::ranges::find(envelope, file.path, &v1::EnvelopeFile::path);
    // A file that is in the diff but was not sent counts as an unsupported language.
    if (sent == envelope.end() || sent->binary())
        return sent == envelope.end() ? v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE : v1::NOT_ANALYZED_REASON_BINARY;
    // A reason given by the client wins over what size and extension would say.
    if (sent->not_analyzed() != v1::NOT_ANALYZED_REASON_UNSPECIFIED)
        return sent->not_analyzed();
    if (sent->size_bytes() > fileSizeLimit)
        return v1::NOT_ANALYZED_REASON_TOO_LARGE;
    static constexpr std::array read{".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs"};
    // Without a slash rfind() returns npos, and npos + 1 wraps to 0, so the whole path is taken as
    // the name.
    std::string name = file.path.substr(file.path.rfind('/') + 1);
    // Lower case lets "App.TSX" match ".tsx".
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (std::ranges::none_of(read, [&](const char *extension) { return name.ends_with(extension); }))
        return v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE;
    // A size above zero with both texts empty means that the texts were left out. A file that
    // really is empty has size 0 and goes on to be analysed.
    if (sent->size_bytes() > 0 && sent->old_text().empty() && sent->new_text().empty())
        return v1::NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT;
    return v1::NOT_ANALYZED_REASON_UNSPECIFIED;
}

// Blocks end up in one of three ways. With `analysed` off they are listed without a judgment and
// all counts stay 0; in a skipped file they have no judgment but count as visible; the others are
// classified and counted by whether they collapse.
void LocalReviews::addFiles(const std::string &idPrefix, const std::vector<File> &files, const Envelope &envelope,
                            bool analysed, google::protobuf::RepeatedPtrField<v1::ReviewFile> &out, v1::Summary &summary)
{
    int visible = 0;
    int collapsed = 0;
    int skipped = 0;
    for (const File &file : files) {
        v1::ReviewFile *message = out.Add();
        message->set_path(file.path);
        message->set_old_path(file.oldPath);
        const v1::NotAnalyzedReason reason = analysed ? reasonToSkip(file, envelope) : v1::NOT_ANALYZED_REASON_UNSPECIFIED;
        message->set_not_analyzed(reason);
        skipped += reason != v1::NOT_ANALYZED_REASON_UNSPECIFIED ? 1 : 0;
        int index = 0;
        for (const Hunk &hunk : file.hunks) {
            v1::Block *block = message->add_blocks();
            // The id depends only on prefix, path and position, for example "lr-1-src/a.ts-0". It
            // is therefore the same in each revision of an unchanged diff, which lets a stored
            // correction find its block again after a reanalysis.
            block->set_id(idPrefix + "-" + file.path + "-" + std::to_string(index));
            block->set_index(index++);
            block->set_hunk_header(hunk.header);
            block->set_old_start(hunk.oldStart);
            block->set_old_lines(hunk.oldLines);
            block->set_new_start(hunk.newStart);
            block->set_new_lines(hunk.newLines);
            block->set_line_count(int(hunk.lines.size()));
            for (const std::string &line : hunk.lines) {
                message->set_additions(message->additions() + (line.starts_with('+') ? 1 : 0));
                message->set_deletions(message->deletions() + (line.starts_with('-') ? 1 : 0));
            }
            // A skipped file's blocks can't collapse, so they add to the visible count, but only
            // once there is an analysis to count for.
            if (!analysed || reason != v1::NOT_ANALYZED_REASON_UNSPECIFIED) {
                visible += analysed ? 1 : 0;
                continue;
            }
            const Classification judged = classify(file.path, hunk);
            judge(*block, judged.category, judged.preserves, judged.confidence);
            (block->collapsible() ? collapsed : visible) += 1;
        }
    }
    // With five files of which two were skipped, this gives 3.
    summary.set_analyzed_files(analysed ? int(files.size()) - skipped : 0);
    summary.set_not_analyzed_files(skipped);
    summary.set_visible_blocks(visible);
    summary.set_collapsed_blocks(collapsed);
}

// Answers at once, without a job or a stored review. The ids start with a fixed word, so the same
// diff gives the same ids on each call.
v1::ClassifyChangesResponse LocalReviews::classifyChanges(const v1::ClassifyChangesRequest &request)
{
    v1::ClassifyChangesResponse response;
    addFiles("classified", filesOfDiff(request.unified_diff()), request.files(), true, *response.mutable_files(),
             *response.mutable_summary());
    response.set_threshold(0.85);
    response.set_policy_version("2026-11");
    return response;
}

LocalReviews::LocalReviews(std::string workspaceID)
    : m_workspaceID(std::move(workspaceID))
{
}

// Reads the diff line by line; the last file and its last hunk are the only parser state. Whether
// that file has a hunk yet decides if a line is read as header or as content.
std::vector<LocalReviews::File> LocalReviews::filesOfDiff(const std::string &diff)
{
    std::vector<File> files;
    size_t start = 0;
    while (start < diff.size()) {
        size_t end = diff.find('\n', start);
        if (end == std::string::npos)
            end = diff.size();
        const std::string_view line = std::string_view(diff).substr(start, end - start);
        // After a last line without a newline this is one past the size, which still ends the
        // loop.
        start = end + 1;
        if (line.starts_with("diff --git ")) {
            files.emplace_back();
            continue;
        }
        // Text before the first "diff --git" line belongs to no file.
        if (files.empty())
            continue;
        File &file = files.back();
        // The check for no hunks matters: inside a hunk, a removed line "-- note" shows up as "---
        // note" and must stay content.
        if (file.hunks.empty() && line.starts_with("--- ")) {
            file.oldPath = sidePath(line).value_or(std::string());
        } else if (file.hunks.empty() && line.starts_with("+++ ")) {
            // A deleted file has /dev/null here and takes its old path instead, which relies on
            // "--- " coming before "+++ ".
            file.path = sidePath(line).value_or(file.oldPath);
        } else if (file.hunks.empty() && (line.starts_with("rename to ") || line.starts_with("rename from "))) {
            // Rename lines carry no "a/" or "b/", so the path is only unquoted. The 10 and 12 are
            // the lengths of "rename to " and "rename from ".
            const bool to = line.starts_with("rename to ");
            (to ? file.path : file.oldPath) = unquotedPath(line.substr(to ? 10 : 12));
        } else if (line.starts_with("@@ ")) {
            Hunk hunk;
            hunk.header = std::string(line);
            readRanges(hunk);
            file.hunks.push_back(std::move(hunk));
        } else if (!file.hunks.empty() && !line.starts_with('\\') && !(line.empty() && start >= diff.size())) {
            // Lines starting with a backslash, such as git's note on a missing final newline, are
            // left out, as is an empty last line. Other header lines, like "index", come before
            // the first hunk and match no branch.
            file.hunks.back().lines.emplace_back(line);
        }
    }
    // After this an old path is set only where it differs from the path, as for a rename.
    for (File &file : files) {
        if (file.oldPath == file.path)
            file.oldPath.clear();
    }
    // Entries that name no path on a line read above, such as a pure change of file mode, are
    // dropped.
    std::erase_if(files, [](const File &file) { return file.path.empty(); });
    return files;
}

// The review's files have to be set before this, because the job's total is counted from them. The
// returned reference points into the list of revisions, so it must not be kept past the next call
// for the same review.
LocalReviews::Revision &LocalReviews::addRevision(Created &created)
{
    const std::string reviewID = created.request.review_id();
    Revision revision;
    // Revisions are numbered from one: the second of "lr-1" is "lr-1-r2", with the job
    // "job-lr-1-r2".
    revision.id = reviewID + "-r" + std::to_string(created.revisions.size() + 1);
    revision.job.set_id("job-" + revision.id);
    revision.job.set_review_id(reviewID);
    revision.job.set_revision_id(revision.id);
    revision.job.set_state(v1::JOB_STATE_QUEUED);
    revision.job.set_blocks_total(blockCount(created));
    revision.job.set_attempts(1);
    *revision.job.mutable_created_at() = DemoJobs::now();
    *revision.job.mutable_updated_at() = DemoJobs::now();
    // Appending keeps the revisions in order of age; review() takes the first as the creation and
    // the last as the latest.
    created.revisions.push_back(std::move(revision));
    return created.revisions.back();
}

// Applies the same skip rule as addFiles(), so the job's total equals the number of blocks that
// get a judgment.
int LocalReviews::blockCount(const Created &created) const
{
    int blocks = 0;
    for (const File &file : created.files) {
        if (reasonToSkip(file, created.request.files()) == v1::NOT_ANALYZED_REASON_UNSPECIFIED)
            blocks += int(file.hunks.size());
    }
    return blocks;
}

// A request without a review id starts a new review, and one with a known id adds a revision to
// that review. An unknown id gives nothing and stores nothing.
std::optional<v1::CreateReviewResponse> LocalReviews::create(const v1::CreateReviewRequest &request)
{
    Created *created = nullptr;
    if (request.review_id().empty()) {
        m_reviews.emplace_back();
        created = &m_reviews.back();
        created->request = request;
        // The count already includes the new entry, so the first review is "lr-1".
        created->request.set_review_id("lr-" + std::to_string(m_reviews.size()));
    } else {
        const auto found = std::ranges::find(m_reviews, request.review_id(), [](const Created &c) { return c.request.review_id(); });
        if (found == m_reviews.end())
            return std::nullopt;
        created = &*found;
        created->request = request;
    }
    // Files belong to the review and not to a revision, so from here on the older revisions are
    // shown with the new files as well.
    created->files = filesOfDiff(request.unified_diff());
    const Revision &revision = addRevision(*created);
    v1::CreateReviewResponse response;
    response.set_review_id(created->request.review_id());
    response.set_job_id(revision.job.id());
    return response;
}

// Returns a pointer to the stored revision, through which callers change the job in place. The
// owner is written only when the job is found.
LocalReviews::Revision *LocalReviews::revisionOfJob(const std::string &jobID, Created **owner)
{
    for (Created &created : m_reviews) {
        for (Revision &revision : created.revisions) {
            if (revision.job.id() == jobID) {
                if (owner)
                    *owner = &created;
                return &revision;
            }
        }
    }
    return nullptr;
}

std::optional<v1::Job> LocalReviews::poll(const std::string &jobID)
{
    Revision *revision = revisionOfJob(jobID);
    if (!revision)
        return std::nullopt;
    v1::Job &job = revision->job;
    // A job that is no longer active is returned unchanged, however often it is polled.
    if (DemoJobs::isActive(job.state())) {
        ++revision->polls;
        // The first poll gives preparing, the second and third analyzing, the fourth complete.
        job.set_state(revision->polls >= pollsPerAnalysis ? v1::JOB_STATE_COMPLETE
                      : revision->polls == 1               ? v1::JOB_STATE_PREPARING
                                                           : v1::JOB_STATE_ANALYZING);
        // Whole-number division: a job of 10 blocks reports 2, 5, 7 and then 10.
        job.set_blocks_done(std::min(job.blocks_total(), job.blocks_total() * revision->polls / pollsPerAnalysis));
        *job.mutable_updated_at() = DemoJobs::now();
    }
    return job;
}

std::optional<v1::Job> LocalReviews::cancel(const std::string &jobID)
{
    Revision *revision = revisionOfJob(jobID);
    if (!revision)
        return std::nullopt;
    DemoJobs::cancel(revision->job, demoReviewer);
    return revision->job;
}

std::optional<v1::Job> LocalReviews::retry(const std::string &jobID)
{
    Revision *revision = revisionOfJob(jobID);
    if (!revision)
        return std::nullopt;
    // Without the reset, a job cancelled after three polls would be complete on the first poll
    // after its retry. If requeue() refuses, the count stays.
    if (DemoJobs::requeue(revision->job))
        revision->polls = 0;
    return revision->job;
}

std::optional<v1::ReanalyzeReviewResponse> LocalReviews::reanalyze(const std::string &reviewID)
{
    const auto found = std::ranges::find(m_reviews, reviewID, [](const Created &c) { return c.request.review_id(); });
    if (found == m_reviews.end())
        return std::nullopt;
    // The stored request and files are used again; only the revision and its job are new.
    const Revision &revision = addRevision(*found);
    v1::ReanalyzeReviewResponse response;
    response.set_revision_id(revision.id);
    response.set_job_id(revision.job.id());
    return response;
}

std::optional<v1::Review> LocalReviews::review(const std::string &reviewID, const std::string &revisionID) const
{
    const auto found = std::ranges::find(m_reviews, reviewID, [](const Created &c) { return c.request.review_id(); });
    if (found == m_reviews.end())
        return std::nullopt;
    const Created &created = *found;
    const v1::CreateReviewRequest &request = created.request;
    const auto shown = std::ranges::find(created.revisions, revisionID, &Revision::id);
    // A revision id that matches none falls back to the newest. There is always one to take,
    // because create() adds a revision to each review.
    const Revision &revision = shown != created.revisions.end() ? *shown : created.revisions.back();

    v1::Review r;
    r.set_id(reviewID);
    r.set_workspace_id(m_workspaceID);
    r.set_title(request.title());
    r.set_repository(request.repository());
    r.set_source(v1::REVIEW_SOURCE_LOCAL_FOLDER);
    r.set_base_ref(request.base_ref());
    r.set_head_ref(request.head_ref());
    r.set_base_sha(request.base_sha());
    r.set_head_sha(request.head_sha());
    // The creation time comes from the first revision, while the latest job is that of the newest
    // one even when an older revision is shown.
    r.set_created_by(demoReviewer);
    *r.mutable_created_at() = created.revisions.front().job.created_at();
    *r.mutable_latest_job() = created.revisions.back().job;
    r.set_threshold(0.85);
    r.set_policy_version("2026-11");
    r.set_revision_id(revision.id);
    // Walks backwards, so the newest revision is listed first.
    for (auto it = created.revisions.rbegin(); it != created.revisions.rend(); ++it) {
        v1::Revision *listedRevision = r.add_revisions();
        listedRevision->set_id(it->id);
        listedRevision->set_base_sha(request.base_sha());
        listedRevision->set_head_sha(request.head_sha());
        listedRevision->set_created_by(demoReviewer);
        *listedRevision->mutable_created_at() = it->job.created_at();
        *listedRevision->mutable_job() = it->job;
    }

    // Goes by the shown revision's own job, so a finished older revision keeps its judgments while
    // a newer one still runs.
    const bool analysed = revision.job.state() == v1::JOB_STATE_COMPLETE;
    addFiles(reviewID, created.files, request.files(), analysed, *r.mutable_files(), *r.mutable_summary());
    return r;
}

std::vector<v1::Review> LocalReviews::listed() const
{
    std::vector<v1::Review> reviews;
    for (const Created &created : m_reviews) {
        // The id comes from the stored review itself, so there is always a result to dereference.
        // The whole review is built although its files are dropped below, because the summary's
        // counts arise only while the files are added.
        v1::Review r = *review(created.request.review_id());
        const v1::Summary summary = r.summary();
        r.clear_files();
        r.clear_revisions();
        *r.mutable_summary() = summary;
        reviews.push_back(std::move(r));
    }
    return reviews;
}

} // namespace DemoWorld
