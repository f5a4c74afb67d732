// A styled text of a knowledge page laid out in lines at a width, drawn, measured and asked which
// link lies under a point. It holds no document: the spans that change the font (inline code,
// strong, emphasised and struck text) become the format ranges of one text layout, set in one
// call, so that building a text of many links costs as much as its length. Links change no glyph:
// they stay out of the layout, whose every format boundary would cut the text into one more run to
// shape and draw. A text with links is drawn from its glyphs, gathered once per width by colour,
// with the links' underlines drawn as lines. A text of many runs of other styles is drawn so too:
// the layout draws, as it lays out, run by run, and looks the font of each run up again for it.
//
// A text of many runs in a font drawn without shaping breaks its lines itself, from the advance of
// each character in its run's font, at the places the Unicode line breaking rules allow, as the
// layout would: the layout looks each run's font up again at every width, which in a paragraph of
// one-letter runs costs more than all else a resize does.
//
// A long paragraph is drawn in pieces that make one flow of lines: each piece lays out the lines
// that start in its stretch of the text, from where the lines of the piece above ended, so that a
// line that starts in one piece may end in the next one's characters.
#pragma once

#include "knowledge/KnowledgeMarkdown.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QSize>
#include <QTextLayout>

#include <vector>

class QPainter;

class KnowledgeTextLayout
{
public:
    // Lines are at least `lineHeight` apart; 0 keeps the font's own spacing.
    KnowledgeTextLayout(KnowledgeMarkdown::StyledText text, QFont font, qreal lineHeight, Qt::Alignment alignment);
    KnowledgeTextLayout(const KnowledgeTextLayout &) = delete;
    KnowledgeTextLayout &operator=(const KnowledgeTextLayout &) = delete;

    const QString &text() const { return m_text.text; }
    const KnowledgeMarkdown::StyledText &styledText() const { return m_text; }
    const QFont &font() const { return m_font; }
    Qt::Alignment alignment() const { return m_alignment; }
    // The formats of the runs that change the font: inline code, strong, emphasised and struck text.
    QList<QTextLayout::FormatRange> formats();

    // Makes this a piece of one flow of lines: its lines start from `start`, where those of the piece
    // above end, and go on until one would start at or after `to`, which the piece below begins
    // with. The characters after `to` are laid out only as far as its last line reaches. A text
    // holds all of its lines until then. False when the flow is the one it had.
    bool setFlow(qsizetype start, qsizetype to);
    qsizetype flowStart() const { return m_start; }
    // Where the lines end at the width last asked about: where the piece below starts.
    qsizetype flowEnd();
    // The characters and the lines that the text shows at `width`.
    KnowledgeMarkdown::StyledText shownText(int width);
    QStringList lines(int width);

    // Takes the current theme's colours.
    void recolour();
    int heightForWidth(int width);
    // The advance of the widest line laid out at `width`, its trailing spaces included.
    qreal advance(int width);
    // About the width of the text on one line, up to `limit`, and its height at that width.
    QSize sizeHint(int limit) const;
    // Draws the text laid out at `width` with its top left at `at`; only the lines that cross `clip`,
    // with `selections` over the text's own formats.
    void draw(QPainter &painter, QPointF at, int width, const QRectF &clip,
              const QList<QTextLayout::FormatRange> &selections = {});
    // The link under `point`, relative to the text's top left, laid out at `width`; empty outside links.
    QString linkAt(QPointF point, int width);
    // The place between two characters nearest to `point`, laid out at `width`.
    int positionAt(QPointF point, int width);

    // One link: the characters from `start` up to `end` of the whole text, and where it goes. Runs
    // of one destination that follow each other are one link, whatever their styles.
    struct Link {
        qsizetype start = 0;
        qsizetype end = 0;
        QString target;

        bool operator==(const Link &) const = default;
    };
    // The links of `text` that start in the characters from `from` up to `to`.
    static std::vector<Link> linksOf(const KnowledgeMarkdown::StyledText &text, qsizetype from, qsizetype to);
    // The links that start in the characters the text shows at `width`.
    std::vector<Link> shownLinks(int width);
    // The box of the characters from `start` up to `end` on each line they take at `width`, relative
    // to the text's top left; the spaces a wrapped line ends with take none.
    std::vector<QRectF> boxes(qsizetype start, qsizetype end, int width);

private:
    // Glyphs of one font and colour that lie between `left` and `right`.
    struct Glyphs {
        QGlyphRun run;
        QColor colour;
        qreal left = 0;
        qreal right = 0;
    };
    // What a few lines draw: their glyphs gathered by font, colour and stretch of the width (a line
    // of code can be far wider than what is shown of it), and the rectangles of code backgrounds,
    // link underlines and strike-throughs.
    struct Band {
        qreal top = 0;
        qreal bottom = 0;
        std::vector<Glyphs> glyphs;
        std::vector<std::pair<QRectF, QColor>> grounds;
        std::vector<std::pair<QRectF, QColor>> strokes;
    };

    struct Stretch;
    // One line laid out: its characters, counted in those the layout holds, and where it stands.
    struct Line {
        int start = 0;
        int length = 0;
        qreal y = 0;
        qreal ascent = 0;
        qreal height = 0;
        // Its width without and with the spaces it ends with.
        qreal width = 0;
        qreal advance = 0;
    };
    // What the lines of a text that breaks them itself read of each character: its advance, how far
    // its glyph reaches past that, and the metrics of its run's font, as an index into `m_faceMetrics`.
    struct Character {
        qreal advance = 0;
        qreal overhang = 0;
        quint8 face = 0;
    };

    // Adds the stretches' glyphs to the band, each coloured as text or as a link.
    void addGlyphs(Band &band, const std::vector<Stretch> &stretches) const;
    // Lays out the characters from `from` up to `to`, with the formats of their spans.
    void setRange(qsizetype from, qsizetype to);
    // Reads the runs of the styles that change the glyphs, and gives them to the layout as its formats.
    void readRuns();
    void setFormats();
    void layOut(int width);
    // The lines of the characters the layout holds at `width`, up to the first that starts at or
    // after `owned`; none for a piece all of whose lines start above it.
    std::vector<Line> layOutByLayout(int width, int owned, bool none);
    std::vector<Line> breakLines(int width, int owned, bool none) const;
    // Where a line ends that starts at `start`, its trailing spaces included.
    int lineEnd(int start, int width, bool anywhere) const;
    // Whether the characters the layout holds can break their lines here: all of them drawn one
    // glyph each by advance, in the runs of a text that has many.
    bool setOwnBreaks();
    // The x of the place before the character at `position` on the line, and the place nearest to `x`.
    qreal xAt(size_t line, int position) const;
    int positionNear(size_t line, qreal x, QTextLine::CursorPosition mode) const;
    // Gathers the bands of the lines laid out now.
    void gather();
    // Gathers them from the glyph and the advance of each character in its style's font, without
    // asking the layout for any run's glyphs or places; false when a character is one that may take
    // another glyph where it stands (outside the scripts that read without shaping, or missing from
    // its font), or the text's font is shaped, or a line ends elsewhere than its characters'
    // advances reach (kerned text).
    bool gatherByCharacter();
    const QFontMetricsF &metricsOf(unsigned styles);
    // The line at `y`, the last one below the text and the first one above it; -1 without lines.
    int lineAt(qreal y) const;
    QString linkOf(int position) const;

    KnowledgeMarkdown::StyledText m_text;
    QFont m_font;
    qreal m_lineHeight;
    Qt::Alignment m_alignment;
    QTextLayout m_layout;
    // The stretch of the text whose lines this draws, and the characters the layout holds.
    qsizetype m_start = 0;
    qsizetype m_to = 0;
    qsizetype m_laidFrom = -1;
    qsizetype m_laidTo = -1;
    // The width the lines are laid out at, where they end, the top of each line there and the
    // widest line's width.
    int m_width = -1;
    qsizetype m_end = 0;
    std::vector<Line> m_lines;
    qreal m_height = 0;
    qreal m_widest = 0;
    qreal m_advance = 0;
    // The colours of the current theme: text, links and the ground of inline code.
    QColor m_ink;
    QColor m_accent;
    QColor m_strip;
    // Whether any span is a link: then the glyphs are gathered to colour the links' own. The format
    // ranges the layout holds: many of them make it gather the glyphs too.
    bool m_links = false;
    qsizetype m_runs = 0;
    // The runs of those styles, and whether the layout was given them as its formats.
    struct StyleRun {
        int start = 0;
        int length = 0;
        unsigned styles = 0;
    };
    std::vector<StyleRun> m_styleRuns;
    bool m_formatted = false;
    // Set when the text breaks its own lines: what they read of its characters, where the Unicode
    // rules allow a break before each, the ascent and descent of each font its runs take, and those
    // of the text's own font.
    bool m_own = false;
    std::vector<Character> m_characters;
    std::vector<bool> m_breaks;
    std::vector<std::pair<qreal, qreal>> m_faceMetrics;
    std::pair<qreal, qreal> m_plainMetrics;
    // What the lines draw; empty until the first draw at this width.
    std::vector<Band> m_bands;
    // The metrics of the fonts of the styles its decorated runs take, once asked for.
    QHash<unsigned, QFontMetricsF> m_metrics;
    // The heights and the ends of the lines at the widths asked about lately: a page asks the one
    // it has and those of a resize.
    struct Extent {
        int height = 0;
        qsizetype end = 0;
    };
    QHash<int, Extent> m_extents;
    int m_asked = -1;
};
