// The demo server's side of reviews that Mirelo creates from local folders: it keeps each review with
// its revisions, runs a short make-believe analysis per revision that the client's polls move on, and
// classifies every hunk of the sent diff with a few plain rules, so that a person trying Mirelo sees
// their own change analysed, cancelled, retried and analysed again.
#pragma once

#include "mirelo/v1/reviews.pb.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DemoWorld {

// The server's classification of one block, with the display and visibility texts that follow from it.
void judge(mirelo::v1::Block &block, mirelo::v1::Category category, double preserves, mirelo::v1::Confidence confidence);

// The corrections people saved, by block id. A corrected block shows the person's category, and it
// collapses only when they call it mechanical.
class Corrections
{
public:
    void correct(const std::string &blockID, mirelo::v1::Category category);
    void remove(const std::string &blockID);
    void apply(mirelo::v1::Block &block) const;
    void apply(mirelo::v1::Review &review) const;

private:
    std::map<std::string, mirelo::v1::Correction> m_corrections;
};

class LocalReviews
{
public:
    explicit LocalReviews(std::string workspaceID);

    // A new review, or a new revision of the review the request names; nullopt when that review is unknown.
    std::optional<mirelo::v1::CreateReviewResponse> create(const mirelo::v1::CreateReviewRequest &request);
    // The review as GetReview answers it, at the given revision or its newest; with its code and, once that
    // revision's analysis is over, the classification of every block.
    std::optional<mirelo::v1::Review> review(const std::string &reviewID, const std::string &revisionID = {}) const;
    std::vector<mirelo::v1::Review> listed() const;

    // Each poll of a running job moves it on; it completes after a few.
    std::optional<mirelo::v1::Job> poll(const std::string &jobID);
    std::optional<mirelo::v1::Job> cancel(const std::string &jobID);
    std::optional<mirelo::v1::Job> retry(const std::string &jobID);
    std::optional<mirelo::v1::ReanalyzeReviewResponse> reanalyze(const std::string &reviewID);

    struct Hunk
    {
        std::string header;
        int oldStart = 0;
        int oldLines = 0;
        int newStart = 0;
        int newLines = 0;
        std::vector<std::string> lines;
    };
    struct File
    {
        std::string path;
        std::string oldPath;
        std::vector<Hunk> hunks;
    };
    // The files of a unified diff as git writes it, with their hunks in order.
    static std::vector<File> filesOfDiff(const std::string &diff);
    // ClassifyChanges: every hunk of the sent diff classified with the demo's rules.
    static mirelo::v1::ClassifyChangesResponse classifyChanges(const mirelo::v1::ClassifyChangesRequest &request);

private:
    struct Revision
    {
        std::string id;
        mirelo::v1::Job job;
        int polls = 0;
    };
    struct Created
    {
        mirelo::v1::CreateReviewRequest request;
        std::vector<File> files;
        std::vector<Revision> revisions; // oldest first
    };

    using Envelope = google::protobuf::RepeatedPtrField<mirelo::v1::EnvelopeFile>;
    static mirelo::v1::NotAnalyzedReason reasonToSkip(const File &file, const Envelope &envelope);
    static void addFiles(const std::string &idPrefix, const std::vector<File> &files, const Envelope &envelope,
                         bool analysed, google::protobuf::RepeatedPtrField<mirelo::v1::ReviewFile> &out,
                         mirelo::v1::Summary &summary);
    Revision &addRevision(Created &created);
    Revision *revisionOfJob(const std::string &jobID, Created **owner = nullptr);
    int blockCount(const Created &created) const;

    std::string m_workspaceID;
    std::vector<Created> m_reviews;
};

} // namespace DemoWorld
