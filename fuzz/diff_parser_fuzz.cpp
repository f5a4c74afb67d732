// Reads any bytes as git's unified diff, whole and with the first file's hunks passed over, and
// checks that the lines are numbered as the hunks say, that each is a range of the text kept, that
// passing hunks over moves nothing else, and that reading the bytes in pieces as they would arrive
// gives what reading them whole does; then reads the headers alone, passing over the files whose new
// text grows past a few bytes, and the whole after them, which must count and number every line as
// the first read did.
#include "FuzzCheck.h"
#include "git/DiffParser.h"

#include <algorithm>

namespace {

void checkLines(const QList<ParsedFileDiff> &files)
{
    int lastId = 0;
    for (const ParsedFileDiff &file : files) {
        for (const ParsedHunk &hunk : file.hunks) {
            std::optional<int> nextOld;
            std::optional<int> nextNew;
            for (const DiffLine &line : hunk.lines) {
                require(line.id > lastId, "line ids rise through the whole diff");
                lastId = line.id;
                const bool hasOld = line.kind != DiffLineKind::added;
                const bool hasNew = line.kind != DiffLineKind::removed;
                require(line.oldNumber.has_value() == hasOld && line.newNumber.has_value() == hasNew,
                        "a line has the numbers of its sides");
                if (hasOld) {
                    require(!nextOld || *line.oldNumber == *nextOld, "old numbers follow each other");
                    nextOld = *line.oldNumber + 1;
                }
                if (hasNew) {
                    require(!nextNew || *line.newNumber == *nextNew, "new numbers follow each other");
                    nextNew = *line.newNumber + 1;
                }
            }
        }
    }
}

// Each line is a range of the text it was placed in, just past its prefix.
void checkWithin(const QList<ParsedFileDiff> &files, const QByteArray &text)
{
    for (const ParsedFileDiff &file : files) {
        for (const ParsedHunk &hunk : file.hunks) {
            for (const DiffLine &line : hunk.lines) {
                const QByteArrayView bytes = line.text.bytes();
                require(bytes.data() > text.constData() && bytes.data() + bytes.size() <= text.constData() + text.size(),
                        "a line lies within its text");
                const char prefix = line.kind == DiffLineKind::added     ? '+'
                                    : line.kind == DiffLineKind::removed ? '-'
                                                                         : ' ';
                require(bytes.data()[-1] == prefix, "a line starts after its prefix");
            }
        }
    }
}

bool isSubsequence(const QList<ParsedHunk> &part, const QList<ParsedHunk> &whole)
{
    qsizetype at = 0;
    for (const ParsedHunk &hunk : part) {
        while (at < whole.size() && !(whole.at(at) == hunk))
            ++at;
        if (at == whole.size())
            return false;
        ++at;
    }
    return true;
}

// Reads `diff` as it would arrive in three pieces, with a small budget for each read, and checks it
// against the whole.
void checkPieces(const QByteArray &diff, const QSet<QByteArray> &withoutHunks, const QList<ParsedFileDiff> &whole,
                 const QByteArray &wholeText)
{
    DiffText::Buffer buffer;
    DiffStreamParser parser(buffer, withoutHunks);
    QList<ParsedFileDiff> files;
    qsizetype from = 0;
    for (const qsizetype cut : {diff.size() / 3, diff.size() / 3 + diff.size() / 5}) {
        buffer.bytes().append(diff.sliced(from, cut - from));
        from = cut;
        parser.readArrived(7);
        files += parser.takeFiles();
    }
    buffer.bytes().append(diff.sliced(from));
    parser.finish();
    files += parser.takeFiles();
    require(files == whole, "pieces read as the whole");
    require(buffer.bytes() == wholeText, "pieces keep the text of the whole");
}

// The headers read in pieces, passing over each file with more than a few bytes of new text, then the
// whole diff over what they kept, told how many lines went.
void checkHeadersPassingOver(const QByteArray &diff, const QList<ParsedFileDiff> &files)
{
    DiffText::Buffer buffer;
    DiffStreamParser headers(buffer, {}, nullptr, HeaderRead{files.size() + 1, 8, files.size()});
    for (qsizetype from = 0; from < diff.size(); from += 5) {
        buffer.bytes().append(diff.sliced(from, std::min<qsizetype>(5, diff.size() - from)));
        headers.readArrived();
    }
    headers.finish();
    require(headers.takeFiles().size() == files.size(), "the headers name every file");
    const QHash<qsizetype, PassedOverHunks> passed = headers.passedOver();
    DiffStreamParser whole(buffer);
    whole.countPassedOver(passed);
    whole.finish();
    const QList<ParsedFileDiff> read = whole.takeFiles();
    require(read.size() == files.size(), "passing over while reading the headers keeps every file");
    checkLines(read);
    checkWithin(read, buffer.bytes());
    require(buffer.bytes().size() <= diff.size(), "the text without hunks is no longer");
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ParsedFileDiff &file = read.at(i);
        require(file.additions == files.at(i).additions && file.deletions == files.at(i).deletions,
                "the lines of hunks passed over are counted");
        if (passed.contains(i))
            require(file.hunks.isEmpty(), "a file passed over keeps no hunk");
        else
            require(file.hunks == files.at(i).hunks, "a file not passed over keeps its hunks, ids included");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Parsed lines point into the diff they came from, so it is kept as a byte array of its own.
    const QByteArray diff = fuzzBytes(data, size).toByteArray();
    QByteArray kept;
    const QList<ParsedFileDiff> files = ParsedFileDiff::parse(diff, {}, &kept);
    checkLines(files);
    require(kept == diff, "nothing is left out when no file is passed over");
    checkWithin(files, kept);
    checkPieces(diff, {}, files, kept);
    if (files.isEmpty())
        return 0;
    checkHeadersPassingOver(diff, files);

    const QSet<QByteArray> passedOver{files.first().path()};
    // The first parse's lines point into `kept`: the second writes a text of its own.
    QByteArray keptWithout;
    const QList<ParsedFileDiff> without = ParsedFileDiff::parse(diff, passedOver, &keptWithout);
    require(without.size() == files.size(), "passing hunks over keeps every file");
    require(keptWithout.size() <= diff.size(), "the text without hunks is no longer");
    checkWithin(without, keptWithout);
    checkPieces(diff, passedOver, without, keptWithout);
    for (qsizetype i = 0; i < files.size(); ++i) {
        require(without.at(i).oldPath == files.at(i).oldPath && without.at(i).newPath == files.at(i).newPath,
                "passing hunks over keeps the paths");
        require(isSubsequence(without.at(i).hunks, files.at(i).hunks), "the hunks kept are the same, ids included");
    }
    require(ParsedFileDiff::parse(keptWithout).size() == files.size(), "the text without hunks holds every file");
    return 0;
}
