// Draws one parsed knowledge page as a column of blocks: headings, paragraphs, code, tables and
// rules, each with its list marker, quote bar and indentation, and the images the page embeds. The
// text is laid out from the parsed model by code; no outside markup is ever handed to a renderer.
// Every link the user follows leaves as `linkActivated`: the page view decides what it may open.
#pragma once

#include "core/Async.h"
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/VaultListings.h"
#include "knowledge/views/KnowledgeTextLayout.h"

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

// One styled text of the page, wrapped to the width it is given; its links report their clicks.
class KnowledgeTextView : public QWidget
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

    void hideEvent(QHideEvent *event) override;

private:
    // Laid out again for every new width that is asked about.
    mutable KnowledgeTextLayout m_layout;
    bool m_heading = false;
    // The text as last drawn, at this size and the screen's pixel ratio: the page repaints a text
    // as it scrolls by and for every paint of the window, and a copy costs a small part of drawing
    // the glyphs again. Dropped when the text hides; a text too tall for it is drawn each time.
    QImage m_drawn;
    QString m_pressedLink;
};

// Lines of code, never wrapped, drawn. Each line is laid out once it is drawn or measured, and a
// long one in stretches of `stretchCharacters`, only up to the columns in sight: a table shown as
// text has lines of thousands of characters, of which a view shows a hundred. A line longer than
// `rowCharacters` goes on in the next row. A drag of the mouse selects a stretch, which the copy
// shortcut or the context menu copies.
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

    static constexpr qsizetype rowCharacters = 4'000;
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
        qreal width = 0;
    };
    using Row = std::vector<Stretch>;

    KnowledgeTextLayout &laidOut(Stretch &stretch) const;
    qreal rowWidth(Row &row) const;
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
    QPointer<VaultListings> m_listings;
    std::optional<QImage> m_image;
    std::optional<QString> m_failure;
    std::optional<CancellationToken> m_loading;
};

// Rows of a page's table, painted: the cells laid out as text, every column 210 wide, a band under
// each row and the table's frame around them. A long table is drawn as several of these.
class KnowledgeTableRows : public QWidget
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

private:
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
class KnowledgeMarkdownView : public QWidget
{
    Q_OBJECT
public:
    // The images of a vault note are looked up in the listing that `listings` keeps of the vault.
    KnowledgeMarkdownView(const KnowledgeMarkdown &markdown, KnowledgeSource source, QString pageID, QString title,
                          VaultListings *listings = nullptr, QWidget *parent = nullptr);

    // The block's anchor, else "block:" and its id.
    static QString blockIdentifier(const KnowledgeMarkdown::Block &block);
    // The widget of the block with this identifier, laid out at its place on the page; null when the
    // page has none.
    QWidget *blockWidget(const QString &identifier);
    QStringList blockIdentifiers() const { return m_order; }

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
        QWidget *widget = nullptr;
        // The text of a piece of a paragraph, once it is made.
        KnowledgeTextView *text = nullptr;
        // Laid out at the view's current width; -1 until then.
        int height = -1;
        // The estimate at the view's current width, kept because every step of a long page adds up
        // the heights of all its blocks; -1 until asked.
        mutable int estimated = -1;
    };
    struct Anchor {
        int block = 0;
        int offset = 0;
    };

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
    int estimate(const Slot &slot, int width) const;
    // The block's height and the spacing below it.
    int extent(int index, int width) const;
    int blockAt(int y) const;
    void computeTops();
    void place(int index);
    void useWidth(int width);

    // Cuts the block into the slots it is drawn in.
    void addSlots(int block, bool title);
    void addParagraphSlots(int block);
    void addCodeSlots(int block);
    void addTableSlots(int block);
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
    std::vector<KnowledgeMarkdown::Block> m_blocks;
    // The text of each code block cut into pieces, read once.
    QHash<int, QString> m_code;
    // The width of such a block's longest line, which each of its pieces takes.
    QHash<int, int> m_codeWidths;
    // Where the pieces of each block that scrolls sideways stand.
    QHash<int, int> m_sideways;
    std::vector<Slot> m_slots;
    QHash<QString, int> m_index;
    QStringList m_order;
    // The width the heights were laid out at; the tops of the blocks and the page's height there.
    int m_width = -1;
    std::vector<int> m_tops;
    int m_total = 0;
    // The page's height last asked for at another width.
    mutable int m_askedWidth = -1;
    mutable int m_askedHeight = 0;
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
