/*
 * Turns a launch's addresses into newline-ended lines closed by an empty line, and reads them
 * back.
 */
#include "app/HandOffMessage.h"

#include "app/MireloLink.h"

namespace HandOffMessage {

QByteArray encode(const QList<QUrl> &links)
{
    QByteArray message;
    for (const QUrl &link : links.first(std::min<qsizetype>(links.size(), maxLinks)))
        message += link.toEncoded() + '\n';
    message += '\n';
    return message;
}

std::optional<QList<QUrl>> decode(QByteArrayView received)
{
    QList<QUrl> links;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = received.indexOf('\n', start);
        if (end < 0)
            return std::nullopt;
        // In "a\n\n" the second newline sits where the next line would start, so the list is
        // complete.
        if (end == start)
            return links;
        // Lines past the limit are still walked, because the end has to be found.
        if (links.size() < maxLinks) {
            if (const std::optional<QUrl> link = parseMireloLink(received.sliced(start, end - start)))
                links.append(*link);
        }
        start = end + 1;
    }
}

} // namespace HandOffMessage
