// Reads any bytes as the frames a Codex proxy relays, in pieces of every size. Checks what a
// hostile daemon must not get past: no message beyond the limit, no control frame beyond 125 bytes,
// never more bytes consumed than arrived, and the same events however the bytes were cut.
#include "FuzzCheck.h"
#include "agents/servers/WebSocketFrames.h"

using namespace WebSocketFrames;

namespace {

QList<Event> readInPieces(QByteArrayView bytes, qint64 limit, qsizetype piece)
{
    MessageReader reader(limit);
    QList<Event> events;
    qsizetype fed = 0;
    for (qsizetype start = 0; start < bytes.size(); start += piece) {
        const QByteArrayView chunk = bytes.sliced(start, std::min(piece, bytes.size() - start));
        fed += chunk.size();
        events += reader.read(chunk);
        require(reader.bufferedBytes() >= 0 && reader.bufferedBytes() <= fed, "consumed bytes stay within the input");
        require(!reader.hasEnded() || reader.bufferedBytes() == 0, "an ended reader holds nothing");
    }
    return events;
}

} // namespace

// The first byte chooses the message limit, the second the size of each read; the rest arrives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qint64 limit = 1 + data[0] * 64;
    const qsizetype piece = 1 + data[1] % 32;
    const QByteArrayView bytes = fuzzBytes(data + 2, size - 2);

    const QList<Event> whole = readInPieces(bytes, limit, std::max<qsizetype>(bytes.size(), 1));
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const Event &event = whole[i];
        if (event.kind == Event::Kind::message)
            require(event.payload.size() <= limit, "no message past the limit");
        if (event.kind == Event::Kind::ping)
            require(event.payload.size() <= maxControlPayload, "a ping fits in a pong");
        if (event.kind == Event::Kind::close || event.kind == Event::Kind::failure)
            require(i == whole.size() - 1, "nothing follows a close or a failure");
        require((event.kind == Event::Kind::failure) == (event.failure != Event::Failure::none),
                "only a failure names one");
    }
    require(readInPieces(bytes, limit, piece) == whole, "frames read in pieces are the frames read whole");
    return 0;
}
