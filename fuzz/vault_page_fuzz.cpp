// Reads any bytes as a vault: the lines before the first NUL are the vault's files, the rest is a
// note's text. Checks that the front matter comes apart, that every wiki link resolves to a file of
// the vault or to none, that a note without wiki links keeps its body as written, and that the tags
// are tags, each once ignoring case.
#include "FuzzCheck.h"
#include "knowledge/VaultReader.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes = fuzzBytes(data, size);
    const qsizetype end = bytes.indexOf('\0');
    const QStringList files = QString::fromUtf8(bytes.first(end < 0 ? 0 : end)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString text = QString::fromUtf8(end < 0 ? bytes : bytes.sliced(end + 1));
    const VaultFileIndex index(files);
    const QString note = files.value(0, QStringLiteral("Index.md"));

    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (const std::optional<QString> found = VaultReader::resolveTarget(line, note, index))
            require(files.contains(*found), "a target resolves to a file of the vault");
    }

    const VaultFrontMatter front = VaultReader::frontMatter(text);
    const std::optional<VaultRendering> rendering = VaultReader::render(text, note, index);
    require(rendering.has_value(), "a rendering that nobody cancelled gives a page");
    require(rendering->properties == front.properties, "the page keeps the front matter's properties");
    if (!front.body.contains(QStringLiteral("[[")))
        require(rendering->markdown == front.body, "a note without wiki links keeps its body");
    QSet<QString> seen;
    for (const QString &tag : rendering->tags) {
        require(!seen.contains(tag.toLower()), "each tag comes once ignoring case");
        seen.insert(tag.toLower());
    }
    return 0;
}
