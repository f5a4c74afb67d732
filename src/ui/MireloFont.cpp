#include "ui/MireloFont.h"

#include "ui/FontTables.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QResource>
#include <QtEndian>

#include <cmath>

namespace MireloFont {

namespace {

constexpr int kTerminalPixelSize = 16;
// Code lines are set 970 + 230 units high, with no line gap, so rows line up exactly.
constexpr int kMonoAscender = 970;
constexpr int kMonoDescender = 230;

const QByteArray kMonoFamilyInFile = QByteArrayLiteral("JetBrains Mono");
// As long as the name it replaces, so that the naming table keeps its layout.
const QByteArray kMonoFamily = QByteArrayLiteral("MireloCodeMono");

// The bytes of a bundled face. The font database keeps what it is given while the face is registered, so
// a face stored uncompressed is handed over where the binary holds it rather than copied onto the heap.
QByteArray faceData(const QResource &face)
{
    if (face.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(face.data()), face.size());
    return face.uncompressedData();
}

// The sfnt table directory: each table's tag, checksum, offset and length. Two files of one size with the
// same directory are one face, told apart without reading either whole; empty for a file too short.
QByteArrayView tableDirectory(QByteArrayView face)
{
    if (face.size() < 12)
        return {};
    const qsizetype size = 12 + 16 * qsizetype(qFromBigEndian<quint16>(face.data() + 4));
    return face.size() < size ? QByteArrayView() : face.first(size);
}

// Whether the file at `path` is the face `face`. The system's font configuration lists the file already,
// and a face renders the same from either copy.
bool installedAlike(const QByteArray &face, const QString &path)
{
    const QByteArrayView directory = tableDirectory(face);
    QFile file(path);
    if (directory.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() != face.size())
        return false;
    return file.read(directory.size()) == directory;
}

// Registers the bundled Inter faces once, each unless the system has that very face installed where the
// build took it from: the font database lists the installed file already, and registering the copy would
// parse the whole face again, a good part of the time to the window's first frame.
bool loadInter()
{
    static const bool loaded = [] {
        bool any = false;
        for (const char *face : {"Regular", "Medium", "SemiBold", "Bold"}) {
            const QString name = QStringLiteral("Inter-%1.otf").arg(QLatin1String(face));
            const QResource inter(QStringLiteral(":/mirelo/fonts/") + name);
            if (!inter.isValid())
                continue;
            const QByteArray data = faceData(inter);
            if (installedAlike(data, QStringLiteral(MIRELO_INTER_FOLDER "/") + name)
                || QFontDatabase::addApplicationFontFromData(data) >= 0)
                any = true;
        }
        return any;
    }();
    return loaded;
}

// Registers the bundled mono faces once, edited first as described in FontTables.h. Only code and
// terminals use them, so a window that shows neither never pays for the editing.
bool loadMono()
{
    static const bool loaded = [] {
        bool any = false;
        for (const char *face : {"Regular", "Medium", "SemiBold", "Bold"}) {
            QFile file(QStringLiteral(":/mirelo/fonts/JetBrainsMono-%1.ttf").arg(QLatin1String(face)));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            std::optional<QByteArray> font = rewriteMetrics(file.readAll(), kMonoAscender, kMonoDescender);
            if (font)
                font = withoutSubstitutions(std::move(*font));
            if (font)
                font = withFamilyRenamed(std::move(*font), kMonoFamilyInFile, kMonoFamily);
            if (font && QFontDatabase::addApplicationFontFromData(*font) >= 0)
                any = true;
        }
        return any;
    }();
    return loaded;
}

QFont preset(qreal size, QFont::Weight weight)
{
    return ui(size, weight);
}

QString terminalFamily()
{
    static const QString family = [] {
        const QFont configured = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A desktop can name a proportional face as its "monospace" one; cells would not line up.
        if (QFontInfo(configured).fixedPitch())
            return QFontInfo(configured).family();
        return QStringLiteral("DejaVu Sans Mono");
    }();
    return family;
}

struct MonoKey
{
    qreal size;
    int weight;
    bool operator==(const MonoKey &) const = default;
};

size_t qHash(const MonoKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.size, key.weight);
}

QMutex g_monoLock;
QHash<MonoKey, QFont> g_monoFonts;

} // namespace

QFont withSize(QFont font, qreal pixels)
{
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    return font;
}

bool hasInter()
{
    return loadInter();
}

QFont ui(qreal size, QFont::Weight weight)
{
    QFont font = hasInter() ? QFont(QStringLiteral("Inter")) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return withSize(font, size);
}

const QFont &regular12() { static const QFont f = preset(12, QFont::Normal); return f; }
const QFont &regular13() { static const QFont f = preset(13, QFont::Normal); return f; }
const QFont &medium11() { static const QFont f = preset(11, QFont::Medium); return f; }
const QFont &semibold11() { static const QFont f = preset(11, QFont::DemiBold); return f; }
const QFont &semibold13() { static const QFont f = preset(13, QFont::DemiBold); return f; }
const QFont &semibold14() { static const QFont f = preset(14, QFont::DemiBold); return f; }
const QFont &semibold15() { static const QFont f = preset(15, QFont::DemiBold); return f; }
const QFont &semibold20() { static const QFont f = preset(20, QFont::DemiBold); return f; }
const QFont &semibold22() { static const QFont f = preset(22, QFont::DemiBold); return f; }

qreal lineSpacing(qreal size, qreal lineHeight)
{
    const qreal natural = QFontMetricsF(ui(size)).lineSpacing();
    return std::max<qreal>(lineHeight - natural, 0);
}

qreal lineSpacing13()
{
    static const qreal spacing = lineSpacing(13, 19);
    return spacing;
}

qreal lineSpacing14()
{
    static const qreal spacing = lineSpacing(14, 22);
    return spacing;
}

bool hasBundledMono()
{
    return loadMono();
}

int monoWeightNumber(QFont::Weight weight)
{
    switch (weight) {
    case QFont::Medium: return 500;
    case QFont::DemiBold: return 600;
    case QFont::Bold: return 700;
    default: return 400;
    }
}

QFont mono(qreal size, QFont::Weight weight)
{
    const int number = monoWeightNumber(weight);
    if (!hasBundledMono()) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setWeight(weight);
        return withSize(font, size);
    }
    // -0 and +0 are one size.
    const MonoKey key{size == 0 ? 0.0 : size, number};
    const QMutexLocker lock(&g_monoLock);
    if (auto found = g_monoFonts.constFind(key); found != g_monoFonts.cend())
        return *found;
    QFont font(QString::fromLatin1(kMonoFamily));
    font.setWeight(QFont::Weight(number));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setKerning(false);
    font = withSize(font, key.size);
    g_monoFonts.insert(key, font);
    return font;
}

int monoCacheSize()
{
    const QMutexLocker lock(&g_monoLock);
    return int(g_monoFonts.size());
}

QFont brand()
{
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setStyleHint(QFont::Serif);
    font.setWeight(QFont::Medium);
    return withSize(font, 26);
}

QFont terminal(TerminalFace face)
{
    QFont font(terminalFamily());
    font.setPixelSize(kTerminalPixelSize);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setKerning(false);
    font.setBold(face == TerminalFace::Bold || face == TerminalFace::BoldItalic);
    font.setItalic(face == TerminalFace::Italic || face == TerminalFace::BoldItalic);
    return font;
}

} // namespace MireloFont
