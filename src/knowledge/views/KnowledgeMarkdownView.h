// Draws one parsed knowledge page as a column of blocks: headings, paragraphs, code, tables and
// rules, each with its list marker, quote bar and indentation, and the images the page embeds. The
// text is laid out from the parsed model by code; no outside markup is ever handed to a renderer.
// Every link the user follows leaves as `linkActivated`: the page view decides what it may open.
#pragma once

#include "core/Async.h"
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/VaultListings.h"
#include "knowledge/views/KnowledgeLinks.h"
#include "knowledge/views/KnowledgeTextLayout.h"
#include "knowledge/views/RunningSums.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QScrollBar;

// One styled text of the page, wrapped to the width it is given; its links report their clicks and
// take the keyboard's focus one after another.
class KnowledgeTextView : public QWidget, public KnowledgeLinkHolder
{
    Q_OBJECT
public:
    // Lines are at least `lineHeight` apart; 0 keeps the font's own spacing.
    KnowledgeTextView(KnowledgeMarkdown::StyledText text, QFont font, qreal lineHeight = 0,
                      Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    // The characters its lines hold at its width, with their spans, and its lines.
    QString text() const { return styledText().text; }
    KnowledgeMarkdown::StyledText styledText() const { return m_layout.shownText(width()); }
    QStringList lines() const { return m_layout.lines(width()); }
    const QFont &textFont() const { return m_layout.font(); }
    Qt::Alignment alignment() const { return m_layout.alignment(); }
    QList<QTextLayout::FormatRange> formats() const { return m_layout.formats(); }
    // Draws a piece of a longer text's flow of lines: those that start from `start`, where the
    // piece above ends, until one starts at or after `to`.
    void setFlow(qsizetype start, qsizetype to);
    qsizetype flowStart() const { return m_layout.flowStart(); }
    // Where its lines end at the width last asked about.
    qsizetype flowEnd() const { return m_layout.flowEnd(); }
    // The link under `point`, in this widget's coordinates; empty outside links.
    QString linkAt(const QPoint &point) const;
    // A heading's text reads to a screen reader as a heading, any other as static text.
    bool isHeading() const { return m_heading; }
    void setHeading(bool heading) { m_heading = heading; }

    // The links that start in the characters it shows.
    int linkCount() const override { return int(links().size()); }
    QString linkText(int link) const override;
    QString linkTarget(int link) const override;
    std::vector<QRect> linkBoxes(int link) override;
    void activateLink(int link) override;
    QAccessible::Role linksRole() const override { return m_heading ? QAccessible::Heading : QAccessible::StaticText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void linkActivated(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

    void hideEvent(QHideEvent *event) override;

private:
    std::vector<KnowledgeTextLayout::Link> links() const { return m_layout.shownLinks(width()); }

    // Laid out again for every new width that is asked about.
    mutable KnowledgeTextLayout m_layout;
    bool m_heading = false;
    // The text as last drawn, at this size and the screen's pixel ratio: the page repaints a text
    // as it scrolls by and for every paint of the window, and a copy costs a small part of drawing
    // the glyphs again. Dropped when the text hides; a text too tall for it is drawn each time.
    QImage m_drawn;
    QString m_pressedLink;
};

// Lines of code, never wrapped, drawn. Each line is laid out in stretches of `stretchCharacters`,
// each once it is drawn or measured, and only the stretches in sight: a line of a million
// characters scrolls sideways as one line, of which a view shows a hundred. Until a stretch is laid
// out its width is guessed from its length, and the stretches after it move once it is known. Only
// a line longer than `rowCharacters`, wider than a widget can be, goes on in the next row. A drag of
// the mouse selects a stretch, which the copy shortcut or the context menu copies.
class KnowledgeCodeText : public QWidget
{
    Q_OBJECT
public:
    explicit KnowledgeCodeText(const QString &code, QWidget *parent = nullptr);
    ~KnowledgeCodeText() override;

    QString text() const { return m_code; }
    QString selectedText() const;
    void selectAll();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qsizetype rowCharacters = 1'000'000;
    static constexpr qsizetype stretchCharacters = 128;
    // Where the row that starts at `from` ends: at the line's end or after `rowCharacters`, never
    // between the halves of a surrogate pair.
    static qsizetype rowEnd(const QString &text, qsizetype from);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Characters of a row laid out together; the width is known once they are.
    struct Stretch {
        qsizetype from = 0;
        qsizetype to = 0;
        std::unique_ptr<KnowledgeTextLayout> layout;
    };
    // The stretches of a row and their widths, in 64ths of a pixel, whose sums are where each starts.
    struct Row {
        std::vector<Stretch> stretches;
        RunningSums widths;
    };
    static constexpr int subpixels = 64;

    KnowledgeTextLayout &laidOut(Row &row, int index) const;
    qreal leftOf(const Row &row, int index) const { return qreal(row.widths.before(index)) / subpixels; }
    qreal widthOf(const Row &row, int index) const { return qreal(row.widths.value(index)) / subpixels; }
    // The stretch of the row under `x`, the last one past its end.
    int stretchAt(const Row &row, qreal x) const;
    int positionAt(QPoint point) const;
    void copy(QClipboard::Mode mode) const;

    QString m_code;
    QFont m_font;
    mutable std::vector<Row> m_rows;
    int m_lineHeight = 0;
    // The width of a character of the font, which a stretch not laid out yet is guessed from.
    qreal m_advance = 0;
    // The selection runs from where the press was to where the mouse is.
    int m_anchor = 0;
    int m_cursor = 0;
};

// An image of the page: a vault's image file loaded off the main thread, a web or mail address shown
// as a link, or one line that says why it cannot be shown. A reference is looked up in the listing
// `listings` keeps of the vault.
class KnowledgeImage : public QWidget
{
    Q_OBJECT
public:
    KnowledgeImage(KnowledgeSource source, QString pageID, QUrl url, QString alt, QPointer<VaultListings> listings = {},
                   QWidget *parent = nullptr);
    ~KnowledgeImage() override;

    const QUrl &url() const { return m_url; }
    const std::optional<QImage> &image() const { return m_image; }
    const std::optional<QString> &failure() const { return m_failure; }
    // Shows another image; the one on screen stays until the new one has loaded.
    void setUrl(const QUrl &url);
    // The link around the image in the text, which a click on the image follows; none when empty.
    void setLink(const QString &link);

    static constexpr int maximumHeight = 420;

Q_SIGNALS:
    void linkActivated(const QString &link);
    // The image or the failure changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load(CancellationToken cancel);
    void rebuild();
    void fail(const CancellationToken &cancel);

    KnowledgeSource m_source;
    QString m_pageID;
    QUrl m_url;
    QString m_alt;
    QString m_link;
    QPointer<VaultListings> m_listings;
    std::optional<QImage> m_image;
    std::optional<QString> m_failure;
    std::optional<CancellationToken> m_loading;
};

// Rows of a page's table, painted: the cells laid out as text, every column 210 wide, a band under
// each row and the table's frame around them. A long table is drawn as several of these. The links
// of its cells take the keyboard's focus row by row, each row from its first cell.
class KnowledgeTableRows : public QWidget, public KnowledgeLinkHolder
{
    Q_OBJECT
public:
    // The rows from `first` up to `end`; `top` and `bottom` say whether the frame closes above and below.
    KnowledgeTableRows(const KnowledgeMarkdown::Table &table, int first, int end, bool top, bool bottom,
                       KnowledgeSource source, QString pageID, QPointer<VaultListings> listings,
                       QWidget *parent = nullptr);

    int rowCount() const { return int(m_rows.size()); }
    bool isHeader(int row) const { return m_rows[size_t(row)].header; }
    // The text of the cell's first segment that has any; null when the cell has none, or its column
    // has not come near the view.
    const KnowledgeTextLayout *cellText(int row, int column) const;

    int linkCount() const override { return int(m_links.size()); }
    QString linkText(int link) const override;
    QString linkTarget(int link) const override { return m_links[size_t(link)].link.target; }
    std::vector<QRect> linkBoxes(int link) override;
    void activateLink(int link) override { Q_EMIT linkActivated(linkTarget(link)); }
    QAccessible::Role linksRole() const override { return QAccessible::Table; }
    int cellRows() const override { return rowCount(); }
    int cellColumns() const override { return m_columns; }
    QString spokenCell(int row, int column) const override;
    QRect cellBox(int row, int column) const override;
    bool isHeaderRow(int row) const override { return isHeader(row); }
    std::pair<int, int> cellOfLink(int link) const override
    {
        return {m_links[size_t(link)].row, m_links[size_t(link)].column};
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int columnWidth = 210;

Q_SIGNALS:
    void linkActivated(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A link of a cell: the part of the cell's text it is in, and its characters there.
    struct CellLink {
        int row = 0;
        int column = 0;
        int part = 0;
        KnowledgeTextLayout::Link link;
    };

    // One segment of a cell: its text, or an image shown by a view of its own. A text is laid out
    // once its column comes near the view; until then its height is guessed from its length.
    struct Part {
        KnowledgeMarkdown::StyledText written;
        std::unique_ptr<KnowledgeTextLayout> text;
        KnowledgeImage *image = nullptr;
        int top = 0;
        int height = 0;
    };
    struct Row {
        bool header = false;
        std::vector<std::vector<Part>> cells;
        int top = 0;
        int height = 0;
    };

    // Lays out the texts of the columns that cross `left` to `right`; true when a height changed.
    bool layOutColumns(int left, int right);
    void measure();
    QString linkAt(QPoint point);

    std::vector<Row> m_rows;
    std::vector<CellLink> m_links;
    int m_columns = 0;
    std::vector<Qt::Alignment> m_alignments;
    bool m_top;
    bool m_bottom;
    int m_height = 0;
    QString m_pressedLink;
};

// The page's blocks are laid out only near what the scroll area around the view shows; every other
// block keeps an estimated height, refined once it is laid out. A block whose estimate turns out
// wrong moves the scroll position with it, so that the block at the top of the view stays put. With
// no scroll area around it, the view lays out every block.
//
// Tab reaches the page's links in reading order, laying out a block far off once Tab comes to it:
// the page stands in the window's order of controls for all of its links, so Tab from the control
// before it goes to its first link, and from its last link to the control after it. When the block
// with the focused link scrolls out of sight, the page keeps the focus, for the arrows to go on
// scrolling; Tab then goes on from the links in sight.
class KnowledgeMarkdownView : public QWidget
{
    Q_OBJECT
public:
    class Plan;
    // Cuts the blocks into the slots the view draws them in. It reads no font and touches no widget,
    // so a worker may cut a long page; the first heading is the title's when it reads as `title`.
    static Plan plan(QList<KnowledgeMarkdown::Block> blocks, const QString &title);
    // A page of more blocks than this is best cut on a worker, while the page shows what it had; a
    // shorter one is cut in a small part of a frame.
    static constexpr qsizetype cutOnWorkerFrom = 4'096;

    // The images of a vault note are looked up in the listing that `listings` keeps of the vault.
    KnowledgeMarkdownView(const KnowledgeMarkdown &markdown, KnowledgeSource source, QString pageID, QString title,
                          VaultListings *listings = nullptr, QWidget *parent = nullptr);
    KnowledgeMarkdownView(Plan plan, KnowledgeSource source, QString pageID, VaultListings *listings = nullptr,
                          QWidget *parent = nullptr);

    // The block's anchor, else "block:" and its id.
    static QString blockIdentifier(const KnowledgeMarkdown::Block &block);
    // The widget of the block with this identifier, laid out at its place on the page; null when the
    // page has none.
    QWidget *blockWidget(const QString &identifier);
    QStringList blockIdentifiers() const;

    // Where the reader is: the block at the top of the view, which of its pieces, and how far into
    // it. Another view of a note that begins with the same blocks can take the reader back there.
    struct Place {
        int block = 0;
        int piece = 0;
        int offset = 0;
        bool operator==(const Place &) const = default;
    };
    Place topPlace() const;
    // Keeps the place at the top of the view, as the page grows to where it stands.
    void keepPlace(const Place &place);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // A link in the text, or the link of an image with a web or mail address.
    void linkActivated(const QUrl &url);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // What a slot of the page holds: a whole block, or a piece of a long one: a stretch of a
    // paragraph's text or one of its images, lines of code, rows of a table.
    enum class Piece { whole, text, image, code, rows };
    struct Slot {
        int block = 0;
        Piece piece = Piece::whole;
        // A text or image piece's segment; the characters of a text or code piece, the rows of a table piece.
        int segment = 0;
        qsizetype from = 0;
        qsizetype to = 0;
        // The first piece of a block carries its identifier, its marker and the space above a heading;
        // the space below the last one parts it from the next block.
        bool first = true;
        bool last = true;
        int below = 0;
        // The page view shows the title above: the same first heading keeps its place with no height.
        bool title = false;
        // What the estimate reads: the characters of its text, and the lines of code or rows of a table.
        int characters = 0;
        int lines = 0;
        int images = 0;
        // Those and what the estimate reads of its block, kept once for all the slots that look the same.
        int shape = 0;
        QWidget *widget = nullptr;
        // The text of a piece of a paragraph, once it is made.
        KnowledgeTextView *text = nullptr;
        // Laid out at the view's current width; -1 until then.
        int height = -1;
    };
    // What an estimate reads of a slot. A long page repeats a few kinds of block over and over: at a
    // new width, each shape is estimated once, not each of the slots.
    // Of the block: its kind, a heading's level, the room its marker, bar and indent take and whether
    // code names its language.
    struct Shape {
        KnowledgeMarkdown::Block::Kind kind = KnowledgeMarkdown::Block::Kind::paragraph;
        int level = 0;
        int inset = 0;
        bool named = false;
        bool first = true;
        bool last = true;
        bool title = false;
        int characters = 0;
        int lines = 0;
        int images = 0;

        bool operator==(const Shape &) const = default;
        // Of the fields that differ most, packed: the hash of every slot of a long page is taken.
        friend size_t qHash(const Shape &shape, size_t seed = 0)
        {
            return qHash(quint64(uint(shape.characters)) << 32 ^ quint64(uint(shape.lines)) << 16 ^ quint64(uint(shape.images))
                             ^ quint64(uint(shape.inset)) << 40 ^ quint64(int(shape.kind) + 8 * shape.level) << 56,
                         seed);
        }
    };
    struct Anchor {
        int block = 0;
        int offset = 0;
    };

    // The slot's widget, laid out at its place on the page.
    QWidget *laidOut(int index);
    // Whether the slot may hold a link that Tab stops at: only such slots are laid out to look.
    bool mayHoldLinks(int index) const;
    // Gives the focus to the first link of the slots from `from` on, or the last of those before.
    bool focusLinkFrom(int from, bool next);
    // Scrolls the focused stop of the slot into sight, also before the page has grown to reach it.
    void keepInSight(int index, QWidget *stop);
    // Passes the focus on to the control after the page, or before it.
    bool leave(bool next);

    // Lays out the blocks near the scroll area's view and places them.
    void arrange();
    // Lays out one more block of those a view further on either side, once the page is still, so
    // that a scroll by a page finds them ready.
    void prepareNext();
    void follow(QAbstractScrollArea *area);
    // The part of this view that the scroll area shows, in this view's coordinates.
    std::optional<QRect> shownRect() const;
    QWidget *widgetOf(int index);
    int measure(int index);
    static int estimate(const Shape &shape, int width);
    // The block's height, or its estimate, and the spacing below it.
    int extent(int index) const { return m_extents.value(index); }
    int blockAt(int y) const { return m_extents.find(y); }
    int topOf(int index) const { return m_extents.before(index); }
    // Every slot's height forgotten, and its estimate at the view's width taken instead.
    void estimateAll();
    // -1 for a height not laid out.
    void setHeight(int index, int height);
    int pageHeight() const;
    int firstSlotOf(int block) const { return m_firstSlots[size_t(block)]; }
    // The block at the top of the view is kept there while heights change, until the next arrangement.
    void keepTop();
    void place(int index);
    void useWidth(int width);

    // Cuts the block into the slots it is drawn in.
    static void addSlots(Plan &plan, QHash<Shape, int> &shapes, int block, bool title);
    static void addParagraphSlots(Plan &plan, int block);
    static void addCodeSlots(Plan &plan, int block);
    static void addTableSlots(Plan &plan, int block);
    QWidget *blockRow(const Slot &slot);
    QWidget *paragraph(const KnowledgeMarkdown::Paragraph &paragraph, const QFont &font, qreal lineHeight);
    KnowledgeTextView *textView(const KnowledgeMarkdown::StyledText &text, const QFont &font, qreal lineHeight);
    // Where the lines of a paragraph's piece start: where those of the piece above end, when it
    // is laid out at this width, else at the piece's first character.
    qsizetype flowStart(int index) const;
    QWidget *image(const KnowledgeMarkdown::Segment &segment);
    QWidget *codeBox(const Slot &slot);
    QWidget *table(const Slot &slot);
    // The area scrolls sideways with the other pieces of its block.
    QWidget *shareSideways(QAbstractScrollArea *area, int block);
    // Moves every piece of the block sideways to where one of them was scrolled.
    void scrollSideways(int block, int offset);

    KnowledgeSource m_source;
    QString m_pageID;
    QPointer<VaultListings> m_listings;
    // Shared with the parsed page, never changed.
    const QList<KnowledgeMarkdown::Block> m_blocks;
    // The text of each code block cut into pieces, read once.
    QHash<int, QString> m_code;
    // The width of such a block's longest line, which each of its pieces takes.
    QHash<int, int> m_codeWidths;
    // Where the pieces of each block that scrolls sideways stand.
    QHash<int, int> m_sideways;
    std::vector<Slot> m_slots;
    // The first slot of each block.
    std::vector<int> m_firstSlots;
    // The slots that have a widget, in the order they were made.
    std::vector<int> m_made;
    std::vector<Shape> m_shapes;
    // Of each shape, the estimate at the view's width and the number of slots not laid out there.
    std::vector<int> m_estimates;
    std::vector<int> m_waiting;
    // The width the heights were laid out at, and the slots' extents there, whose sums are their tops.
    int m_width = -1;
    RunningSums m_extents;
    // The page's height as its layout was last told.
    int m_reported = 0;
    // The blocks placed and shown by the last arrangement.
    int m_first = 0;
    int m_last = -1;
    bool m_arranging = false;
    QTimer m_preparing;
    // The view and the vertical scroll bar of the scroll area that the page scrolls in.
    QPointer<QWidget> m_viewport;
    QPointer<QScrollBar> m_bar;
    // The block to keep at the top until the scroll range lets it stay there.
    std::optional<Anchor> m_keep;
    // The scroll range changed and cut the position short: the coming move is none of the user's.
    bool m_clamped = false;
};

// The blocks of a page and the slots they are cut into, which only the view reads.
class KnowledgeMarkdownView::Plan
{
private:
    friend class KnowledgeMarkdownView;

    QList<KnowledgeMarkdown::Block> blocks;
    std::vector<Slot> cutSlots;
    std::vector<int> firstSlots;
    std::vector<Shape> shapes;
    // Of each code block cut into pieces: its text, and its longest line in characters.
    QHash<int, QString> code;
    QHash<int, int> longestLines;
};
