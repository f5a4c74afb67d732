// Feeds any bytes to the strict reader of server answers, in reads of any size, and checks what must
// hold whatever a server sends: the same answer however the bytes were split, nothing taken past the
// end of an answer, a body only from a complete answer and within its limit, and no answer at all once
// the connection closed early.
#include "FuzzCheck.h"
#include "api/HttpResponseReader.h"

// The first three bytes choose the head bound, the body bound and the size of each read; the rest is
// what arrives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const HttpResponseReader::Limits limits{.headBytes = 16 + data[0] * 4, .bodyBytes = data[1] * 8};
    const qsizetype read = 1 + data[2] % 64;
    const QByteArrayView bytes = fuzzBytes(data + 3, size - 3);

    HttpResponseReader whole(limits);
    const qsizetype wholeTaken = whole.feed(bytes);
    require(wholeTaken <= bytes.size(), "never more than it was given");
    if (whole.state() == HttpResponseReader::State::reading)
        require(wholeTaken == bytes.size(), "a reader that wants more took all it had");

    HttpResponseReader pieces(limits);
    qsizetype piecesTaken = 0;
    for (qsizetype start = 0; start < bytes.size(); start += read) {
        const QByteArrayView slice = bytes.sliced(start, std::min(read, bytes.size() - start));
        const qsizetype taken = pieces.feed(slice);
        require(taken <= slice.size(), "never more than a read");
        require(taken == slice.size() || pieces.state() != HttpResponseReader::State::reading,
                "a read is taken whole while the answer goes on");
        piecesTaken += taken;
    }
    require(pieces.state() == whole.state(), "the same outcome however the bytes were split");
    require(pieces.body() == whole.body(), "the same body however the bytes were split");
    require(whole.mostHeldBytes() <= limits.bodyBytes && pieces.mostHeldBytes() <= limits.bodyBytes,
            "never more held than the body's limit");
    if (whole.state() == HttpResponseReader::State::complete) {
        require(piecesTaken == wholeTaken, "the answer ends at the same byte however the bytes were split");
        require(whole.headRead() && whole.status() >= 200 && whole.status() <= 599, "a final status");
        require(whole.body().size() <= limits.bodyBytes, "a body within its limit");
        require(whole.feed("HTTP/1.1 200 OK\r\n") == 0, "nothing taken after the end");
    } else if (whole.failed()) {
        require(whole.body().isEmpty() && !whole.keepAlive(), "a failed answer hands on nothing");
    }
    const bool ended = whole.state() != HttpResponseReader::State::reading;
    const HttpResponseReader::State before = whole.state();
    whole.close();
    require(ended ? whole.state() == before : whole.state() == HttpResponseReader::State::cutShort,
            "a close ends an unfinished answer, and only that");
    return 0;
}
