// Reads any bytes as they arrive at the single-instance channel, in two deliveries, and checks that
// only complete messages are taken, that they hold at most the allowed number of valid mirelo:
// addresses, and that what is taken hands over again unchanged.
#include "FuzzCheck.h"
#include "app/HandOffMessage.h"
#include "app/MireloLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView received = fuzzBytes(data + 1, size - 1).first(
        std::min<qsizetype>(size - 1, HandOffMessage::maxSize));
    const std::optional<QList<QUrl>> links = HandOffMessage::decode(received);

    // What arrived first must not be taken for a different message.
    const qsizetype cut = received.isEmpty() ? 0 : data[0] % (received.size() + 1);
    if (const std::optional<QList<QUrl>> early = HandOffMessage::decode(received.first(cut)))
        require(early == links, "a message read early is the one that arrives");

    if (!links) {
        require(!received.contains("\n\n") && !received.startsWith('\n'), "a message with its empty line is read");
        return 0;
    }
    require(links->size() <= HandOffMessage::maxLinks, "at most the allowed number of addresses");
    for (const QUrl &link : *links) {
        require(link.isValid() && link.scheme() == QLatin1StringView("mirelo"), "only valid mirelo: addresses");
        require(parseMireloLink(link.toEncoded()) == link, "an address reads back as it was sent");
    }
    require(HandOffMessage::decode(HandOffMessage::encode(*links)) == links, "a message hands over again unchanged");
    return 0;
}
