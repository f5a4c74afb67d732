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
    // Compared in their encoded form: QUrl keeps a "#" read in a fragment apart from the "%23" it
    // writes for it, though both are the same address.
    QList<QByteArray> sent;
    for (const QUrl &link : *links) {
        require(link.isValid() && link.scheme() == QLatin1StringView("mirelo"), "only valid mirelo: addresses");
        const std::optional<QUrl> again = parseMireloLink(link.toEncoded());
        require(again && again->toEncoded() == link.toEncoded(), "an address reads back as it was sent");
        sent.append(link.toEncoded());
    }
    const std::optional<QList<QUrl>> handedOver = HandOffMessage::decode(HandOffMessage::encode(*links));
    require(handedOver && handedOver->size() == links->size(), "a message hands over again, every address of it");
    for (qsizetype i = 0; i < sent.size(); ++i)
        require(handedOver->at(i).toEncoded() == sent.at(i), "a message hands over again unchanged");
    return 0;
}
