/*
 * Derives a workspace's colour and letter from its identifier and name alone, so equal input gives
 * equal results on every run.
 */
#include "shell/PageChrome.h"

#include <QTextBoundaryFinder>

#include <array>

QColor workspaceColor(const std::optional<QString> &workspaceID)
{
    static constexpr std::array<quint32, 8> palette{0x8060DB, 0x31827B, 0x3871E1, 0xCF7659,
                                                    0x338555, 0xC28013, 0xC54E58, 0xB5509F};
    std::size_t index = 2;
    if (workspaceID && !workspaceID->isEmpty()) {
        quint64 hash = 0xcbf29ce484222325ULL;
        for (const char byte : workspaceID->toUtf8()) {
            // The cast through quint8 matters where char is signed: a byte of 0x80 or more would
            // otherwise extend its sign and flip the upper bits too.
            hash ^= quint64(quint8(byte));
            hash *= 0x100000001b3ULL;
        }
        index = std::size_t(hash % 8);
    }
    return QColor::fromRgb(palette[index]);
}

QString workspaceLetter(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, *name);
    const qsizetype end = graphemes.toNextBoundary();
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    return name->left(end > 0 ? end : 1).toUpper();
}
