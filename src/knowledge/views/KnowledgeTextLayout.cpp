#include "knowledge/views/KnowledgeTextLayout.h"

#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using Markdown = KnowledgeMarkdown;

namespace {

// The font of inline code in a text of `font`: the interface's mono face, shaped only when the
// text is. The mono faces substitute no glyphs, so skipping their shaping changes no glyph.
QFont codeFont(const QFont &font)
{
    QFont code = MireloFont::mono(12.5);
    if (font.styleStrategy() & QFont::PreferNoShaping)
        code.setStyleStrategy(QFont::StyleStrategy(code.styleStrategy() | QFont::PreferNoShaping));
    return code;
}

// The font a run of these styles is drawn in, over the text's own.
QFont styledFont(const QFont &font, unsigned styles)
{
    QFont styled = styles & Markdown::code ? codeFont(font) : font;
    if (styles & Markdown::strong)
        styled.setWeight(QFont::DemiBold);
    if (styles & Markdown::emphasis)
        styled.setItalic(true);
    return styled;
}

// The characters drawn one glyph each, placed by their advances alone in a font that is not kerned:
// those of the Latin, Latin-1 and Latin Extended blocks, short of the soft hyphen, which takes a
// glyph only where a line breaks.
constexpr char16_t firstPlain = 0x20;
constexpr char16_t endOfPlain = 0x300;
constexpr char16_t softHyphen = 0xAD;

// A text of more format runs than this breaks its own lines where it can.
constexpr qsizetype ownBreaksRuns = 16;

// The glyph and the advance of each such character in one font, and the ascent and descent the
// layout gives a line in the font.
struct Face {
    QRawFont font;
    std::array<quint32, endOfPlain - firstPlain> glyphs{};
    std::array<qreal, endOfPlain - firstPlain> advances{};
    qreal ascent = 0;
    qreal descent = 0;
    // How far a character's glyph reaches past its advance, as the layout reads it where it breaks
    // a line; each asked of the font the first time a text holds the character, since it loads the
    // glyph's outline.
    QFontMetricsF metrics;
    mutable std::array<qreal, endOfPlain - firstPlain> overhangs;

    explicit Face(const QFont &font)
        : metrics(font)
    {
        overhangs.fill(-1);
    }
    qreal overhangOf(char16_t character) const
    {
        qreal &known = overhangs[character - firstPlain];
        if (known < 0)
            known = std::max<qreal>(0, -metrics.rightBearing(QChar(character)));
        return known;
    }
};

// The faces of the fonts asked for, by the font's key: a page draws its texts in a few fonts, and
// only the main thread draws. They go before the application does, with the fonts they hold.
QHash<QString, std::shared_ptr<const Face>> &faces()
{
    static QHash<QString, std::shared_ptr<const Face>> cache;
    return cache;
}

const Face &faceOf(const QFont &font)
{
    [[maybe_unused]] static const bool forgotten = (qAddPostRoutine([] { faces().clear(); }), true);
    QHash<QString, std::shared_ptr<const Face>> &known = faces();
    const QString key = font.key();
    if (const auto found = known.constFind(key); found != known.cend())
        return **found;
    auto face = std::make_shared<Face>(font);
    face->font = QRawFont::fromFont(font);
    std::array<QChar, endOfPlain - firstPlain> characters;
    for (size_t i = 0; i < characters.size(); ++i)
        characters[i] = QChar(char16_t(firstPlain + i));
    int count = int(characters.size());
    std::array<QPointF, endOfPlain - firstPlain> advances;
    if (face->font.isValid() && face->font.glyphIndexesForChars(characters.data(), count, face->glyphs.data(), &count)
        && count == int(characters.size()) && face->font.advancesForGlyphIndexes(face->glyphs.data(), advances.data(), count)) {
        for (size_t i = 0; i < advances.size(); ++i)
            face->advances[i] = advances[i].x();
    } else {
        face->glyphs.fill(0);
    }
    QTextLayout probe(QStringLiteral("x"), font);
    probe.beginLayout();
    const QTextLine line = probe.createLine();
    probe.endLayout();
    face->ascent = line.ascent();
    face->descent = line.descent();
    return **known.insert(key, std::move(face));
}

} // namespace

KnowledgeTextLayout::KnowledgeTextLayout(KnowledgeMarkdown::StyledText text, QFont font, qreal lineHeight,
                                         Qt::Alignment alignment)
    : m_text(std::move(text))
    , m_font(std::move(font))
    , m_lineHeight(lineHeight)
    , m_alignment(alignment)
    , m_to(m_text.text.size())
{
    m_layout.setFont(m_font);
    m_layout.setCacheEnabled(true);
    QTextOption option(m_alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    recolour();
}

bool KnowledgeTextLayout::setFlow(qsizetype start, qsizetype to)
{
    start = std::clamp<qsizetype>(start, 0, m_text.text.size());
    to = std::clamp<qsizetype>(to, 0, m_text.text.size());
    if (start == m_start && to == m_to)
        return false;
    m_start = start;
    m_to = to;
    m_width = -1;
    m_extents.clear();
    m_bands.clear();
    return true;
}

QList<QTextLayout::FormatRange> KnowledgeTextLayout::formats()
{
    if (m_laidFrom < 0)
        setRange(m_start, m_to);
    if (!m_formatted)
        setFormats();
    return m_layout.formats();
}

qsizetype KnowledgeTextLayout::flowEnd()
{
    const int width = m_asked < 0 ? 1 : m_asked;
    if (const auto known = m_extents.constFind(width); known != m_extents.cend())
        return known->end;
    layOut(width);
    return m_end;
}

KnowledgeMarkdown::StyledText KnowledgeTextLayout::shownText(int width)
{
    // A text of its own shows all of its characters at any width.
    if (m_start == 0 && m_to == m_text.text.size())
        return m_text;
    layOut(width);
    return m_text.mid(m_start, m_end);
}

QStringList KnowledgeTextLayout::lines(int width)
{
    layOut(width);
    QStringList lines;
    for (const Line &line : m_lines)
        lines.append(m_text.text.mid(m_laidFrom + line.start, line.length));
    return lines;
}

void KnowledgeTextLayout::setRange(qsizetype from, qsizetype to)
{
    if (from == m_laidFrom && to == m_laidTo)
        return;
    m_laidFrom = from;
    m_laidTo = to;
    // A hard break ends a line, not the text: the layout breaks only at a line separator.
    QString shown = m_text.text.mid(from, to - from);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Text without a space breaks anywhere in any case; told so, the layout does not measure the
    // rest of the text for a word's end at every line, which in a piece of one-letter runs or links
    // costs as much as the piece for each of its lines.
    QTextOption option = m_layout.textOption();
    option.setWrapMode(std::ranges::any_of(shown, [](QChar c) { return c.isSpace(); }) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                                                      : QTextOption::WrapAnywhere);
    m_layout.setTextOption(option);
    m_layout.setText(shown);
    readRuns();
    m_formatted = false;
    // A text that breaks its own lines gives the layout its formats only if it is asked to draw.
    m_own = setOwnBreaks();
    if (!m_own)
        setFormats();
}

void KnowledgeTextLayout::recolour()
{
    const ChromeColors<QColor> &chrome = currentChrome();
    m_ink = chrome.ink;
    m_accent = chrome.accent;
    m_strip = chrome.strip;
    if (m_formatted)
        setFormats();
    m_metrics.clear();
    // The fonts of the runs may have changed with the formats: every height is asked again.
    m_width = -1;
    m_extents.clear();
    m_bands.clear();
}

void KnowledgeTextLayout::readRuns()
{
    // Only the styles that change the glyphs or the lines through them; neighbouring runs of one
    // such style are one.
    constexpr unsigned glyphStyles = Markdown::code | Markdown::strong | Markdown::emphasis | Markdown::strikethrough;
    m_styleRuns.clear();
    unsigned previous = Markdown::plainStyle;
    m_links = false;
    for (auto span = m_text.spanAt(m_laidFrom); span != m_text.spans.cend() && span->start < m_laidTo; ++span) {
        m_links = m_links || !span->link.isEmpty();
        const unsigned styles = span->styles & glyphStyles;
        const int start = int(std::max(span->start, m_laidFrom) - m_laidFrom);
        const int length = int(std::min(span->start + span->length, m_laidTo) - m_laidFrom) - start;
        if (styles != Markdown::plainStyle && styles == previous && !m_styleRuns.empty())
            m_styleRuns.back().length += length;
        else if (styles != Markdown::plainStyle)
            m_styleRuns.push_back({start, length, styles});
        previous = styles;
    }
    m_runs = qsizetype(m_styleRuns.size());
}

void KnowledgeTextLayout::setFormats()
{
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(qsizetype(m_styleRuns.size()));
    const QFont code = codeFont(m_font);
    for (const StyleRun &run : m_styleRuns) {
        QTextCharFormat format;
        if (run.styles & Markdown::code) {
            format.setFont(code, QTextCharFormat::FontPropertiesAll);
            format.setBackground(m_strip);
        }
        if (run.styles & Markdown::strong)
            format.setFontWeight(QFont::DemiBold);
        if (run.styles & Markdown::emphasis)
            format.setFontItalic(true);
        if (run.styles & Markdown::strikethrough)
            format.setFontStrikeOut(true);
        ranges.append({run.start, run.length, format});
    }
    m_layout.setFormats(ranges);
    m_formatted = true;
}

void KnowledgeTextLayout::layOut(int width)
{
    width = std::max(width, 1);
    if (width == m_width)
        return;
    m_width = width;
    const qsizetype size = m_text.text.size();
    // A piece whose lines all started above its stretch holds none; a text without characters
    // still has its one empty line.
    const bool none = m_start >= m_to && m_start > 0;
    // The last line goes on past the stretch: the characters after it are laid out as far as about
    // one and a half lines of them reach, and further when the line takes all of those.
    // It is counted in steps, so that the widths of a resize lay out the characters they laid out.
    constexpr qsizetype reachStep = 256;
    qsizetype reach = m_to >= size ? 0 : qsizetype(std::ceil(1.5 * width / QFontMetricsF(m_font).averageCharWidth())) + 16;
    reach = (reach + reachStep - 1) / reachStep * reachStep;
    int next = 0;
    for (;;) {
        setRange(m_start, std::max(m_start, std::min(size, m_to + reach)));
        const int owned = int(m_to - m_start);
        m_lines = m_own ? breakLines(width, owned, none) : layOutByLayout(width, owned, none);
        m_height = 0;
        m_widest = 0;
        m_advance = 0;
        next = 0;
        for (const Line &line : m_lines) {
            m_widest = std::max(m_widest, line.width);
            m_advance = std::max(m_advance, line.advance);
        }
        if (!m_lines.empty()) {
            m_height = m_lines.back().y + std::max(m_lines.back().height, m_lineHeight);
            next = m_lines.back().start + m_lines.back().length;
        }
        if (none || next < m_laidTo - m_laidFrom || m_laidTo >= size)
            break;
        reach *= 2;
    }
    m_end = m_start + next;
    m_bands.clear();
}

std::vector<KnowledgeTextLayout::Line> KnowledgeTextLayout::layOutByLayout(int width, int owned, bool none)
{
    if (!m_formatted)
        setFormats();
    std::vector<Line> lines;
    qreal y = 0;
    m_layout.beginLayout();
    for (QTextLine line = none ? QTextLine() : m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        lines.push_back(Line{line.textStart(), line.textLength(), y, line.ascent(), line.height(), line.naturalTextWidth(),
                             line.horizontalAdvance()});
        y += std::max(line.height(), m_lineHeight);
        // The next line starts the piece below.
        if (line.textStart() + line.textLength() >= owned)
            break;
    }
    m_layout.endLayout();
    return lines;
}

bool KnowledgeTextLayout::setOwnBreaks()
{
    m_characters.clear();
    m_breaks.clear();
    m_faceMetrics.clear();
    // A few runs cost the layout little; a shaped font kerns its pairs, and the lines of other
    // alignments do not start at the left.
    if (m_runs < ownBreaksRuns || !(m_font.styleStrategy() & QFont::PreferNoShaping)
        || (m_alignment & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)))
        return false;
    constexpr unsigned glyphStyles = Markdown::code | Markdown::strong | Markdown::emphasis;
    const QString shown = m_layout.text();
    const QList<Markdown::Span> &spans = m_text.spans;
    std::vector<std::pair<unsigned, const Face *>> faces;
    std::vector<Character> characters;
    characters.reserve(size_t(shown.size()));
    qsizetype span = m_text.spanAt(m_laidFrom) - spans.begin();
    for (qsizetype at = 0; at < shown.size(); ++at) {
        while (span < spans.size() && spans[span].start + spans[span].length - m_laidFrom <= at)
            ++span;
        const bool inSpan = span < spans.size() && spans[span].start - m_laidFrom <= at;
        const unsigned styles = inSpan ? spans[span].styles & glyphStyles : Markdown::plainStyle;
        auto face = std::ranges::find(faces, styles, &std::pair<unsigned, const Face *>::first);
        if (face == faces.end())
            face = faces.insert(faces.end(), {styles, &faceOf(styledFont(m_font, styles))});
        const char16_t character = shown.at(at).unicode();
        // A hard break takes no room.
        if (character == QChar::LineSeparator) {
            characters.push_back(Character{0, 0, quint8(face - faces.begin())});
            continue;
        }
        if (character < firstPlain || character >= endOfPlain || character == softHyphen
            || face->second->glyphs[character - firstPlain] == 0)
            return false;
        characters.push_back(Character{face->second->advances[character - firstPlain], face->second->overhangOf(character),
                                       quint8(face - faces.begin())});
    }
    // Where the rules allow a break: before the character at each place.
    std::vector<bool> breaks(size_t(shown.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, shown);
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        breaks[size_t(at)] = true;
    m_characters = std::move(characters);
    m_breaks = std::move(breaks);
    for (const auto &[styles, face] : faces)
        m_faceMetrics.emplace_back(face->ascent, face->descent);
    const Face &plain = faceOf(m_font);
    m_plainMetrics = {plain.ascent, plain.descent};
    return true;
}

int KnowledgeTextLayout::lineEnd(int start, int width, bool anywhere) const
{
    // As the layout breaks a line: the spaces after a word hang past the width, a word goes on the
    // line when it fits with the reach of its last glyph, a hard break ends the line it is on, and
    // a line whose first word does not fit breaks between any two characters.
    const QString &shown = m_layout.text();
    const int size = int(m_characters.size());
    int at = start;
    int placed = start;
    qreal filled = 0;
    qreal spaces = 0;
    while (at < size) {
        if (shown.at(at) == QChar::LineSeparator) {
            ++at;
            break;
        }
        if (shown.at(at) == QLatin1Char(' ')) {
            while (at < size && shown.at(at) == QLatin1Char(' '))
                spaces += m_characters[size_t(at++)].advance;
            if (spaces > width)
                return at;
            continue;
        }
        int end = at;
        qreal word = 0;
        do {
            word += m_characters[size_t(end++)].advance;
        } while (!anywhere && end < size && shown.at(end) != QLatin1Char(' ') && shown.at(end) != QChar::LineSeparator
                 && !m_breaks[size_t(end)]);
        if (placed > start && filled + spaces + word + m_characters[size_t(end - 1)].overhang > width)
            break;
        filled += spaces + word;
        spaces = 0;
        placed = end;
        at = end;
    }
    if (!anywhere && placed > start && filled + m_characters[size_t(placed - 1)].overhang > width)
        return lineEnd(start, width, true);
    return at;
}

std::vector<KnowledgeTextLayout::Line> KnowledgeTextLayout::breakLines(int width, int owned, bool none) const
{
    std::vector<Line> lines;
    if (none)
        return lines;
    const QString &shown = m_layout.text();
    const bool anywhere = m_layout.textOption().wrapMode() == QTextOption::WrapAnywhere;
    const int size = int(m_characters.size());
    qreal y = 0;
    int start = 0;
    do {
        const int end = lineEnd(start, width, anywhere);
        const bool broken = end > start && shown.at(end - 1) == QChar::LineSeparator;
        int ink = broken ? end - 1 : end;
        while (ink > start && shown.at(ink - 1) == QLatin1Char(' '))
            --ink;
        // The fonts of the words on the line give it its height, and that of the break that ends it,
        // not those of the spaces it ends with; a line of a hard break alone is as high as the text's font.
        Line line{start, end - start, y};
        qreal descent = 0;
        if (broken && ink == start)
            std::tie(line.ascent, descent) = m_plainMetrics;
        for (int at = start; at < end; ++at) {
            const Character &character = m_characters[size_t(at)];
            line.advance += character.advance;
            if (at < ink)
                line.width += character.advance;
            if (at < ink || (broken && at == end - 1) || (ink == start && !broken)) {
                line.ascent = std::max(line.ascent, m_faceMetrics[character.face].first);
                descent = std::max(descent, m_faceMetrics[character.face].second);
            }
        }
        if (ink > start)
            line.width += m_characters[size_t(ink - 1)].overhang;
        line.height = std::ceil(line.ascent + descent);
        lines.push_back(line);
        y += std::max(line.height, m_lineHeight);
        start = end;
    } while (start < owned && start < size);
    return lines;
}

qreal KnowledgeTextLayout::xAt(size_t line, int position) const
{
    if (!m_own)
        return m_layout.lineAt(int(line)).cursorToX(position);
    qreal x = 0;
    for (int at = m_lines[line].start; at < position; ++at)
        x += m_characters[size_t(at)].advance;
    return x;
}

int KnowledgeTextLayout::positionNear(size_t line, qreal x, QTextLine::CursorPosition mode) const
{
    if (!m_own)
        return m_layout.lineAt(int(line)).xToCursor(x, mode);
    const Line &own = m_lines[line];
    qreal left = 0;
    for (int at = own.start; at < own.start + own.length; ++at) {
        const qreal advance = m_characters[size_t(at)].advance;
        if (x < left + (mode == QTextLine::CursorOnCharacter ? advance : advance / 2))
            return at;
        left += advance;
    }
    return own.start + own.length;
}

int KnowledgeTextLayout::heightForWidth(int width)
{
    width = std::max(width, 1);
    m_asked = width;
    if (const auto known = m_extents.constFind(width); known != m_extents.cend())
        return known->height;
    layOut(width);
    const int height = int(std::ceil(m_height));
    if (m_extents.size() >= 8)
        m_extents.clear();
    m_extents.insert(width, Extent{height, m_end});
    return height;
}

qreal KnowledgeTextLayout::advance(int width)
{
    layOut(width);
    return m_advance;
}

QSize KnowledgeTextLayout::sizeHint(int limit) const
{
    if (m_width >= 0)
        return {std::min(limit, int(std::ceil(m_widest))), int(std::ceil(m_height))};
    // Not laid out yet: a guess from the font, since the box that holds the text asks for its hint
    // before it gives the text its width, and a layout at the hint's width alone would double what
    // a new text costs. The width it is then given decides its height.
    const QFontMetricsF metrics(m_font);
    const QStringView stretch = QStringView(m_text.text).mid(m_start, std::max<qsizetype>(0, m_to - m_start));
    const qreal length = qreal(stretch.size()) * metrics.averageCharWidth();
    const int breaks = int(stretch.count(QLatin1Char('\n')));
    const int lines = breaks + std::max(1, int(std::ceil(length / std::max(limit, 1))));
    return {std::min(limit, int(std::ceil(length))), int(std::ceil(lines * std::max(metrics.height(), m_lineHeight)))};
}

void KnowledgeTextLayout::draw(QPainter &painter, QPointF at, int width, const QRectF &clip,
                               const QList<QTextLayout::FormatRange> &selections)
{
    layOut(width);
    if ((!m_links && m_runs <= qsizetype(m_lines.size())) || !selections.isEmpty()) {
        // Text of one colour in a few runs, or a selection drawn in its own format: the layout draws
        // them as they are, inline code on its ground, at lines it breaks itself.
        if (m_own)
            layOutByLayout(width, int(m_to - m_start), m_start >= m_to && m_start > 0);
        painter.setPen(m_ink);
        m_layout.draw(&painter, at, selections, clip);
        return;
    }
    if (m_bands.empty() && !gatherByCharacter())
        gather();
    for (const Band &band : m_bands) {
        if (!clip.isNull() && (at.y() + band.bottom < clip.top() || at.y() + band.top > clip.bottom()))
            continue;
        for (const auto &[rect, colour] : band.grounds)
            painter.fillRect(rect.translated(at), colour);
        for (const Glyphs &glyphs : band.glyphs) {
            if (!clip.isNull() && (at.x() + glyphs.right < clip.left() || at.x() + glyphs.left > clip.right()))
                continue;
            painter.setPen(glyphs.colour);
            painter.drawGlyphRun(at, glyphs.run);
        }
        for (const auto &[rect, colour] : band.strokes)
            painter.fillRect(rect.translated(at), colour);
    }
}

namespace {

// The lines of a band: few enough that a paint of a strip draws little more than the strip, many
// enough that a band's glyphs of one font and colour go to the painter in one call.
constexpr int bandLines = 8;

// The glyphs of a band are drawn in stretches of this width.
constexpr qreal stretchWidth = 512;


// Where a link's text lies on a line.
struct LinkExtent {
    qreal left = 0;
    qreal right = 0;
};

} // namespace

// The glyphs of one font and colour whose origins lie in one stretch of a band.
struct KnowledgeTextLayout::Stretch {
    QRawFont font;
    bool link = false;
    int tile = 0;
    QList<quint32> indexes;
    QList<QPointF> positions;
};

void KnowledgeTextLayout::addGlyphs(Band &band, const std::vector<Stretch> &stretches) const
{
    for (const Stretch &stretch : stretches) {
        Glyphs glyphs;
        glyphs.run.setRawFont(stretch.font);
        glyphs.run.setGlyphIndexes(stretch.indexes);
        glyphs.run.setPositions(stretch.positions);
        glyphs.colour = stretch.link ? m_accent : m_ink;
        // A glyph reaches past where it starts, by up to a few of its font's sizes.
        const qreal reach = 4 * stretch.font.pixelSize();
        glyphs.left = stretch.tile * stretchWidth - reach;
        glyphs.right = (stretch.tile + 1) * stretchWidth + reach;
        band.glyphs.push_back(std::move(glyphs));
    }
}

const QFontMetricsF &KnowledgeTextLayout::metricsOf(unsigned styles)
{
    auto found = m_metrics.find(styles);
    if (found == m_metrics.end())
        found = m_metrics.insert(styles, QFontMetricsF(styledFont(m_font, styles)));
    return *found;
}

bool KnowledgeTextLayout::gatherByCharacter()
{
    // A shaped font kerns its pairs: its lines end elsewhere than the advances reach.
    if (!(m_font.styleStrategy() & QFont::PreferNoShaping))
        return false;
    constexpr unsigned glyphStyles = Markdown::code | Markdown::strong | Markdown::emphasis;
    const QString shown = m_layout.text();
    const QList<Markdown::Span> &spans = m_text.spans;
    const qsizetype offset = m_laidFrom;
    QHash<unsigned, const Face *> faces;
    const auto faceFor = [&](unsigned styles) {
        auto found = faces.find(styles);
        if (found == faces.end())
            found = faces.insert(styles, &faceOf(styledFont(m_font, styles)));
        return *found;
    };
    std::vector<Band> bands;
    const int lines = int(m_lines.size());
    qsizetype span = m_text.spanAt(offset) - spans.begin();
    // Where each character of a line starts, and where the last one ends.
    std::vector<qreal> lefts;
    for (int first = 0; first < lines; first += bandLines) {
        const int end = std::min(lines, first + bandLines);
        Band band;
        band.top = m_lines[size_t(first)].y;
        band.bottom = end < lines ? m_lines[size_t(end)].y : m_height;
        std::vector<Stretch> stretches;
        for (int index = first; index < end; ++index) {
            const Line &line = m_lines[size_t(index)];
            const int lineStart = line.start;
            const int lineEnd = lineStart + line.length;
            int inkEnd = lineEnd;
            while (inkEnd > lineStart && shown.at(inkEnd - 1).isSpace())
                --inkEnd;
            const qreal baseline = line.y + line.ascent;
            while (span < spans.size() && spans[span].start + spans[span].length - offset <= lineStart)
                ++span;
            // The glyphs, each in its run's font and colour, placed one after another.
            lefts.clear();
            qreal x = xAt(size_t(index), lineStart);
            qsizetype styled = span;
            for (int at = lineStart; at < inkEnd; ++at) {
                while (styled < spans.size() && spans[styled].start + spans[styled].length - offset <= at)
                    ++styled;
                const bool inSpan = styled < spans.size() && spans[styled].start - offset <= at;
                const unsigned styles = inSpan ? spans[styled].styles & glyphStyles : Markdown::plainStyle;
                const bool link = inSpan && !spans[styled].link.isEmpty();
                const char16_t character = shown.at(at).unicode();
                if (character < firstPlain || character >= endOfPlain || character == softHyphen)
                    return false;
                const Face &face = *faceFor(styles);
                const quint32 glyph = face.glyphs[character - firstPlain];
                if (glyph == 0)
                    return false;
                lefts.push_back(x);
                if (character != u' ') {
                    const int tile = int(std::floor(x / stretchWidth));
                    auto same = std::find_if(stretches.begin(), stretches.end(), [&](const Stretch &stretch) {
                        return stretch.tile == tile && stretch.link == link && stretch.font == face.font;
                    });
                    if (same == stretches.end())
                        same = stretches.insert(stretches.end(), Stretch{face.font, link, tile, {}, {}});
                    same->indexes.append(glyph);
                    same->positions.append(QPointF(x, baseline));
                }
                x += face.advances[character - firstPlain];
            }
            lefts.push_back(x);
            // The layout placed the line's characters where their advances put them, or it kerned them.
            if (std::abs(x - xAt(size_t(index), inkEnd)) > 0.01)
                return false;
            // Code grounds, link underlines and strike-throughs.
            for (qsizetype s = span; s < spans.size() && spans[s].start - offset < inkEnd; ++s) {
                const Markdown::Span &run = spans[s];
                const bool link = !run.link.isEmpty();
                const bool struck = run.styles & Markdown::strikethrough;
                const bool code = run.styles & Markdown::code;
                if (!link && !struck && !code)
                    continue;
                const qsizetype from = std::max<qsizetype>(run.start - offset, lineStart);
                const qsizetype to = std::min<qsizetype>(run.start + run.length - offset, inkEnd);
                if (to <= from)
                    continue;
                const qreal left = lefts[size_t(from - lineStart)];
                const qreal right = lefts[size_t(to - lineStart)];
                if (code)
                    band.grounds.emplace_back(QRectF(left, line.y, right - left, line.height), m_strip);
                const QFontMetricsF &font = metricsOf(run.styles);
                const qreal thickness = std::max<qreal>(1, font.lineWidth());
                const QColor &ink = link ? m_accent : m_ink;
                if (link) {
                    // Under the baseline, as the painter draws an underlined font.
                    qreal below = std::ceil(font.underlinePos()) + 0.5;
                    if (font.underlinePos() <= font.descent())
                        below = std::min(below, font.descent() - 0.5);
                    band.strokes.emplace_back(QRectF(left, baseline + below - thickness / 2, right - left, thickness), ink);
                }
                if (struck)
                    band.strokes.emplace_back(
                        QRectF(left, baseline - font.strikeOutPos() - thickness / 2, right - left, thickness), ink);
            }
        }
        addGlyphs(band, stretches);
        bands.push_back(std::move(band));
    }
    m_bands = std::move(bands);
    return true;
}

void KnowledgeTextLayout::gather()
{
    m_bands.clear();
    // The spans are counted from the start of the whole text, the lines from that of the layout.
    const QList<Markdown::Span> &spans = m_text.spans;
    const qsizetype offset = m_laidFrom;
    const int lines = m_layout.lineCount();
    const QString shown = m_layout.text();
    qsizetype span = m_text.spanAt(offset) - spans.begin();
    for (int first = 0; first < lines; first += bandLines) {
        const int end = std::min(lines, first + bandLines);
        Band band;
        band.top = m_layout.lineAt(first).y();
        band.bottom = end < lines ? m_layout.lineAt(end).y() : m_height;
        // Code grounds, link underlines and strike-throughs, line by line, and where the links are on
        // each line, from left to right.
        std::vector<std::pair<qreal, std::vector<LinkExtent>>> links;
        for (int index = first; index < end; ++index) {
            const QTextLine line = m_layout.lineAt(index);
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            // The spaces a wrapped line ends with hang past its last glyph: nothing is drawn under them.
            int inkEnd = lineEnd;
            while (inkEnd > lineStart && shown.at(inkEnd - 1).isSpace())
                --inkEnd;
            const qreal baseline = line.y() + line.ascent();
            links.emplace_back(baseline, std::vector<LinkExtent>());
            while (span < spans.size() && spans[span].start + spans[span].length - offset <= lineStart)
                ++span;
            for (qsizetype s = span; s < spans.size() && spans[s].start - offset < lineEnd; ++s) {
                const Markdown::Span &styled = spans[s];
                const qsizetype styledStart = styled.start - offset;
                const bool link = !styled.link.isEmpty();
                const bool struck = styled.styles & Markdown::strikethrough;
                const bool code = styled.styles & Markdown::code;
                if (!link && !struck && !code)
                    continue;
                qreal left = line.cursorToX(int(std::max<qsizetype>(styledStart, lineStart)));
                qreal right = line.cursorToX(int(std::min<qsizetype>(styledStart + styled.length, inkEnd)));
                if (left > right)
                    std::swap(left, right);
                if (right <= left)
                    continue;
                if (code)
                    band.grounds.emplace_back(QRectF(left, line.y(), right - left, line.height()), m_strip);
                const QFontMetricsF &font = metricsOf(styled.styles);
                const qreal thickness = std::max<qreal>(1, font.lineWidth());
                const QColor &ink = link ? m_accent : m_ink;
                if (link) {
                    links.back().second.push_back({left, right});
                    // Under the baseline, as the painter draws an underlined font.
                    qreal offset = std::ceil(font.underlinePos()) + 0.5;
                    if (font.underlinePos() <= font.descent())
                        offset = std::min(offset, font.descent() - 0.5);
                    band.strokes.emplace_back(QRectF(left, baseline + offset - thickness / 2, right - left, thickness), ink);
                }
                if (struck)
                    band.strokes.emplace_back(
                        QRectF(left, baseline - font.strikeOutPos() - thickness / 2, right - left, thickness), ink);
            }
        }
        // A glyph that starts within a link's text on its line takes the link's colour. A paragraph of
        // one-letter links has a hundred on a line: the link is looked up, not searched for.
        bool anyLink = false;
        for (auto &[baseline, extents] : links) {
            std::ranges::sort(extents, {}, &LinkExtent::left);
            anyLink = anyLink || !extents.empty();
        }
        const auto inLink = [&](QPointF at) {
            for (const auto &[baseline, extents] : links) {
                if (std::abs(baseline - at.y()) >= 0.5)
                    continue;
                const auto after = std::ranges::upper_bound(extents, at.x() + 0.01, {}, &LinkExtent::left);
                if (after != extents.begin() && at.x() < std::prev(after)->right - 0.01)
                    return true;
            }
            return false;
        };
        // The glyphs, by font, colour and stretch; the layout gathers those of one font over the band's lines.
        const int from = m_layout.lineAt(first).textStart();
        const QTextLine lastLine = m_layout.lineAt(end - 1);
        std::vector<Stretch> stretches;
        for (const QGlyphRun &run : m_layout.glyphRuns(from, lastLine.textStart() + lastLine.textLength() - from)) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            const QRawFont font = run.rawFont();
            for (qsizetype g = 0; g < indexes.size(); ++g) {
                const int tile = int(std::floor(positions[g].x() / stretchWidth));
                const bool link = anyLink && inLink(positions[g]);
                auto same = std::find_if(stretches.begin(), stretches.end(), [&](const Stretch &stretch) {
                    return stretch.tile == tile && stretch.link == link && stretch.font == font;
                });
                if (same == stretches.end())
                    same = stretches.insert(stretches.end(), Stretch{font, link, tile, {}, {}});
                same->indexes.append(indexes[g]);
                same->positions.append(positions[g]);
            }
        }
        addGlyphs(band, stretches);
        m_bands.push_back(std::move(band));
    }
}

int KnowledgeTextLayout::lineAt(qreal y) const
{
    if (m_lines.empty())
        return -1;
    const auto after = std::ranges::upper_bound(m_lines, y, {}, &Line::y);
    return std::max(0, int(after - m_lines.begin()) - 1);
}

int KnowledgeTextLayout::positionAt(QPointF point, int width)
{
    layOut(width);
    const int line = lineAt(point.y());
    if (line < 0)
        return 0;
    return positionNear(size_t(line), point.x(), QTextLine::CursorBetweenCharacters);
}

QString KnowledgeTextLayout::linkAt(QPointF point, int width)
{
    layOut(width);
    if (m_lines.empty() || point.y() < 0 || point.y() >= m_height)
        return {};
    const size_t line = size_t(lineAt(point.y()));
    const int start = m_lines[line].start;
    // The character whose glyph the point is on, not merely the nearest one.
    const int position = positionNear(line, point.x(), QTextLine::CursorOnCharacter);
    if (position < start || position >= start + m_lines[line].length)
        return {};
    const qreal left = xAt(line, position);
    const qreal right = xAt(line, position + 1);
    if (point.x() < std::min(left, right) || point.x() >= std::max(left, right))
        return {};
    return linkOf(position);
}

std::vector<KnowledgeTextLayout::Link> KnowledgeTextLayout::shownLinks(int width)
{
    if (m_start == 0 && m_to == m_text.text.size())
        return linksOf(m_text, 0, m_to);
    layOut(width);
    return linksOf(m_text, m_start, m_end);
}

std::vector<KnowledgeTextLayout::Link> KnowledgeTextLayout::linksOf(const KnowledgeMarkdown::StyledText &text,
                                                                    qsizetype from, qsizetype to)
{
    std::vector<Link> links;
    // A link that began before `from` is the text's before it.
    auto span = text.spanAt(from);
    if (span != text.spans.cend() && span->start < from && !span->link.isEmpty()) {
        const QString &begun = span->link;
        while (span != text.spans.cend() && span->link == begun)
            ++span;
    }
    for (; span != text.spans.cend() && span->start < to; ++span) {
        if (span->link.isEmpty())
            continue;
        if (!links.empty() && links.back().end == span->start && links.back().target == span->link)
            links.back().end = span->start + span->length;
        else
            links.push_back({span->start, span->start + span->length, span->link});
    }
    return links;
}

std::vector<QRectF> KnowledgeTextLayout::boxes(qsizetype start, qsizetype end, int width)
{
    layOut(width);
    std::vector<QRectF> boxes;
    const QString shown = m_layout.text();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        const qsizetype lineStart = m_laidFrom + line.start;
        qsizetype lineEnd = lineStart + line.length;
        while (lineEnd > lineStart && shown.at(lineEnd - 1 - m_laidFrom).isSpace())
            --lineEnd;
        const qsizetype from = std::max(start, lineStart);
        const qsizetype to = std::min(end, lineEnd);
        if (to <= from)
            continue;
        const qreal left = xAt(i, int(from - m_laidFrom));
        const qreal right = xAt(i, int(to - m_laidFrom));
        boxes.emplace_back(std::min(left, right), line.y, std::abs(right - left), line.height);
    }
    return boxes;
}

QString KnowledgeTextLayout::linkOf(int position) const
{
    const auto span = m_text.spanAt(m_laidFrom + position);
    return span != m_text.spans.cend() && span->start <= m_laidFrom + position ? span->link : QString();
}
