// Drawing a parsed page: which widget each block becomes, with its font, marker, bar and indent;
// code and tables; the title not drawn twice; links that report their clicks; and images.
#include "knowledge/views/KnowledgeMarkdownView.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/ScratchDir.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

KnowledgeMarkdown parsed(const char *text)
{
    const std::optional<KnowledgeMarkdown> markdown = KnowledgeMarkdown::parse(QString::fromUtf8(text));
    EXPECT_TRUE(markdown);
    return markdown.value_or(KnowledgeMarkdown{});
}

KnowledgeSource cloud()
{
    return KnowledgeSource::ofConnection(QStringLiteral("notion-1"));
}

QList<KnowledgeTextView *> textsOf(const QWidget *block)
{
    return block->findChildren<KnowledgeTextView *>();
}

// A long page whose blocks differ in height from what a guess would give them: sections of long and
// short paragraphs, lists, code and tables, each under a heading "Section N".
QString longPage(int sections)
{
    QString text;
    for (int section = 0; section < sections; ++section) {
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text += QStringLiteral("word ").repeated(5 + (section * 37) % 120) + QStringLiteral("\n\n");
        if (section % 3 == 0)
            text += QStringLiteral("- one\n- two\n  - three\n\n");
        if (section % 4 == 1)
            text += QStringLiteral("```\n") + QStringLiteral("line\n").repeated(1 + section % 9) + QStringLiteral("```\n\n");
        if (section % 5 == 2)
            text += QStringLiteral("| a | b |\n|---|---|\n| %1 | long cell text that wraps in its column |\n\n").arg(section);
    }
    return text;
}

// The page as the page view shows it: in a scroll area that sizes it to its width.
struct ScrolledPage
{
    explicit ScrolledPage(const KnowledgeMarkdown &markdown)
    {
        view = new KnowledgeMarkdownView(markdown, cloud(), QStringLiteral("page-1"), QString());
        scroll.setWidgetResizable(true);
        scroll.setWidget(view);
        scroll.resize(600, 500);
        scroll.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scroll, int(eventLimit.count())));
        settle();
    }

    void settle() const
    {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

    // As a followed link does: the block laid out where it stands, then scrolled to the top.
    void scrollTo(const QString &identifier)
    {
        scroll.verticalScrollBar()->setValue(view->blockWidget(identifier)->mapTo(view, QPoint(0, 0)).y());
        settle();
    }

    // Where the block's widget stands from the top of what the scroll area shows.
    int shownTop(const QString &identifier) const
    {
        return view->blockWidget(identifier)->mapTo(view, QPoint(0, 0)).y() - scroll.verticalScrollBar()->value();
    }

    // The blocks laid out now, in order, each as wide as the page and as tall as it asks at that
    // width, stacked 16 apart.
    void expectStacked() const
    {
        QList<QWidget *> shown;
        for (const QString &id : view->blockIdentifiers()) {
            QWidget *block = view->findChild<QWidget *>(id, Qt::FindDirectChildrenOnly);
            if (block && block->isVisible())
                shown.append(block);
        }
        ASSERT_FALSE(shown.isEmpty());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i]->width(), view->width()) << shown[i]->objectName().toStdString();
            const int asked = shown[i]->heightForWidth(view->width());
            EXPECT_EQ(shown[i]->height(), asked < 0 ? shown[i]->sizeHint().height() : asked) << shown[i]->objectName().toStdString();
            if (i > 0) {
                EXPECT_EQ(shown[i]->y(), shown[i - 1]->geometry().bottom() + 1 + 16) << shown[i]->objectName().toStdString();
            }
        }
    }

    QScrollArea scroll;
    KnowledgeMarkdownView *view = nullptr;
};

} // namespace

TEST(KnowledgeMarkdownView, HeadingsTakeTheirSizeAndTheTitleIsNotDrawnTwice)
{
    const KnowledgeMarkdown markdown =
        parsed("# Runbook\n\n## Runbook\n\n### Three\n\n#### Four\n\n##### Five\n\n###### Six\n\n# Runbook\n");
    KnowledgeMarkdownView view(markdown, cloud(), QStringLiteral("page-1"), QStringLiteral("Runbook"));
    const QStringList ids = view.blockIdentifiers();
    ASSERT_EQ(ids.size(), 7);
    // The first level-1 heading equal to the title keeps its place, with no height.
    QWidget *first = view.blockWidget(ids[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->maximumHeight(), 0);
    EXPECT_TRUE(textsOf(first).isEmpty());

    struct Case {
        int block;
        int pixels;
    };
    // A level-2 heading equal to the title, and a later level-1 one, are shown.
    for (const Case &c : {Case{1, 21}, Case{2, 17}, Case{3, 15}, Case{4, 15}, Case{5, 15}, Case{6, 26}}) {
        const QList<KnowledgeTextView *> texts = textsOf(view.blockWidget(ids[c.block]));
        ASSERT_EQ(texts.size(), 1) << c.block;
        EXPECT_EQ(QFontInfo(texts[0]->textFont()).pixelSize(), c.pixels) << c.block;
        EXPECT_GE(texts[0]->textFont().weight(), QFont::DemiBold) << c.block;
    }

    // One character more and the first heading is the page's own again.
    KnowledgeMarkdownView other(markdown, cloud(), QStringLiteral("page-1"), QStringLiteral("Runbook!"));
    EXPECT_EQ(textsOf(other.blockWidget(other.blockIdentifiers()[0])).size(), 1);
    // Nothing to draw draws nothing.
    KnowledgeMarkdownView empty(KnowledgeMarkdown{}, cloud(), QStringLiteral("page-1"), QString());
    EXPECT_TRUE(empty.blockIdentifiers().isEmpty());
}

// A screen reader meets a heading as a heading and a paragraph as text, each by its words.
TEST(KnowledgeMarkdownView, TextsReadToAScreenReaderAsHeadingsOrText)
{
    ScrolledPage page(parsed("## Steps\n\nCheck the dashboard.\n\n- one item\n"));
    QStringList read;
    for (KnowledgeTextView *text : page.view->findChildren<KnowledgeTextView *>()) {
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(text);
        ASSERT_TRUE(spoken);
        read.append(QStringLiteral("%1 %2").arg(spoken->role() == QAccessible::Heading      ? QStringLiteral("heading")
                                                : spoken->role() == QAccessible::StaticText ? QStringLiteral("text")
                                                                                            : QStringLiteral("other"),
                                               spoken->text(QAccessible::Name)));
    }
    EXPECT_EQ(read, (QStringList{QStringLiteral("heading Steps"), QStringLiteral("text Check the dashboard."),
                                 QStringLiteral("text one item")}));
}

// A table reads as a table of its rows and cells: the header row's cells as column headers, each
// cell named by its text and holding its links.
TEST(KnowledgeMarkdownView, TablesReadToAScreenReaderAsRowsOfCells)
{
    ScrolledPage page(parsed("| Key | Value |\n|---|---|\n| size | see [docs](https://example.com/docs) |\n| owner | Ada |\n"));
    KnowledgeTableRows *rows = page.view->findChild<KnowledgeTableRows *>();
    ASSERT_TRUE(rows);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(rows);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->role(), QAccessible::Table);
    QAccessibleTableInterface *grid = table->tableInterface();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->rowCount(), 3);
    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(table->childCount(), 6);
    QStringList read;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            QAccessibleInterface *cell = grid->cellAt(row, column);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->parent(), table);
            EXPECT_EQ(table->indexOfChild(cell), row * 2 + column);
            read.append(QStringLiteral("%1 %2").arg(cell->role() == QAccessible::ColumnHeader ? QStringLiteral("header")
                                                    : cell->role() == QAccessible::Cell       ? QStringLiteral("cell")
                                                                                              : QStringLiteral("other"),
                                                   cell->text(QAccessible::Name)));
            QAccessibleTableCellInterface *place = cell->tableCellInterface();
            ASSERT_TRUE(place);
            EXPECT_EQ(place->rowIndex(), row);
            EXPECT_EQ(place->columnIndex(), column);
        }
    }
    EXPECT_EQ(read, (QStringList{QStringLiteral("header Key"), QStringLiteral("header Value"), QStringLiteral("cell size"),
                                 QStringLiteral("cell see docs"), QStringLiteral("cell owner"), QStringLiteral("cell Ada")}));
    // The link is a child of its cell, under the column's header.
    QAccessibleInterface *docs = grid->cellAt(1, 1);
    ASSERT_EQ(docs->childCount(), 1);
    QAccessibleInterface *link = docs->child(0);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("docs"));
    EXPECT_EQ(link->parent(), docs);
    const QList<QAccessibleInterface *> headers = docs->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->text(QAccessible::Name), QStringLiteral("Value"));
}

// A task's box reads as a check box, ticked when the task is done and named by the item's text; a
// bullet stays out of the way.
TEST(KnowledgeMarkdownView, TaskBoxesReadToAScreenReaderAsCheckBoxes)
{
    ScrolledPage page(parsed("- [x] ship it\n- [ ] write **notes**\n- plain item\n"));
    QStringList read;
    for (QLabel *marker : page.view->findChildren<QLabel *>(QStringLiteral("listMarker"))) {
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(marker);
        ASSERT_TRUE(spoken);
        if (spoken->role() != QAccessible::CheckBox)
            continue;
        EXPECT_TRUE(spoken->state().checkable);
        read.append(QStringLiteral("%1 %2").arg(spoken->state().checked ? QStringLiteral("checked") : QStringLiteral("unchecked"),
                                               spoken->text(QAccessible::Name)));
    }
    EXPECT_EQ(read, (QStringList{QStringLiteral("checked ship it"), QStringLiteral("unchecked write notes")}));
}

TEST(KnowledgeMarkdownView, ListsQuotesCodeTablesAndRulesBecomeTheirRows)
{
    const KnowledgeMarkdown markdown = parsed("Intro with `code` and **bold**.\n\n"
                                              "9. nine\n10. ten\n    - inner\n        - deeper\n\n"
                                              "> > > quoted deep\n\n"
                                              "```cpp\nint main() { return 0; } // a line long enough to need scrolling sideways in a narrow page\n```\n\n"
                                              "```\nplain\n```\n\n"
                                              "| Name | Count |\n|:---|---:|\n| apples | 3 |\n| pears | 12 |\n\n"
                                              "---\n");
    KnowledgeMarkdownView view(markdown, cloud(), QStringLiteral("page-1"), QStringLiteral("Title"));
    view.resize(500, 2000);
    view.show();
    const QStringList ids = view.blockIdentifiers();
    for (const QString &id : ids)
        EXPECT_TRUE(id.startsWith(QStringLiteral("block:"))) << id.toStdString();

    QStringList markers;
    QList<int> indents;
    for (QLabel *marker : view.findChildren<QLabel *>(QStringLiteral("listMarker"))) {
        markers.append(marker->text());
        EXPECT_GE(marker->minimumWidth(), 20);
        EXPECT_TRUE(marker->alignment() & Qt::AlignRight);
        indents.append(marker->parentWidget()->layout()->contentsMargins().left());
    }
    EXPECT_EQ(markers, (QStringList{QStringLiteral("9."), QStringLiteral("10."), QStringLiteral("•"), QStringLiteral("•")}));
    EXPECT_EQ(indents, (QList<int>{0, 0, 22, 44}));

    // Three levels of quote, one bar.
    const QList<QWidget *> bars = view.findChildren<QWidget *>(QStringLiteral("quoteBar"));
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->width(), 3);

    const QList<QWidget *> codeBoxes = view.findChildren<QWidget *>(QStringLiteral("codeBox"));
    ASSERT_EQ(codeBoxes.size(), 2);
    const QList<QLabel *> languages = view.findChildren<QLabel *>(QStringLiteral("codeLanguage"));
    ASSERT_EQ(languages.size(), 1);
    EXPECT_EQ(languages[0]->text(), QStringLiteral("cpp"));
    KnowledgeCodeText *code = codeBoxes[0]->findChild<KnowledgeCodeText *>(QStringLiteral("codeText"));
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->text().startsWith(QStringLiteral("int main()")));
    // The long line keeps its width: it is wider than the box and scrolls.
    EXPECT_GT(code->width(), codeBoxes[0]->width());

    const KnowledgeTableRows *table = view.findChild<KnowledgeTableRows *>(QStringLiteral("table"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->width(), 2 * 210 + 2);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_TRUE(table->isHeader(0));
    EXPECT_FALSE(table->isHeader(1));
    EXPECT_FALSE(table->isHeader(2));
    const KnowledgeTextLayout *headerCell = table->cellText(0, 0);
    ASSERT_TRUE(headerCell);
    EXPECT_EQ(headerCell->text(), QStringLiteral("Name"));
    EXPECT_GE(headerCell->font().weight(), QFont::DemiBold);
    const KnowledgeTextLayout *count = table->cellText(2, 1);
    const KnowledgeTextLayout *name = table->cellText(2, 0);
    ASSERT_TRUE(count && name);
    EXPECT_EQ(count->text(), QStringLiteral("12"));
    EXPECT_EQ(count->font().weight(), QFont::Normal);
    EXPECT_TRUE(count->alignment() & Qt::AlignRight);
    EXPECT_TRUE(name->alignment() & Qt::AlignLeft);

    EXPECT_EQ(view.findChildren<QWidget *>(QStringLiteral("rule")).size(), 1);

    // Inline code and strong text keep their styles in the paragraph's document.
    const QList<KnowledgeTextView *> intro = textsOf(view.blockWidget(ids[0]));
    ASSERT_EQ(intro.size(), 1);
    EXPECT_EQ(intro[0]->text(), QStringLiteral("Intro with code and bold."));
    bool monoRun = false;
    bool boldRun = false;
    for (const QTextLayout::FormatRange &run : intro[0]->formats()) {
        const QString text = intro[0]->text().mid(run.start, run.length);
        monoRun |= text == QLatin1String("code") && run.format.background().style() != Qt::NoBrush;
        boldRun |= text == QLatin1String("bold") && run.format.fontWeight() >= QFont::DemiBold;
    }
    EXPECT_TRUE(monoRun);
    EXPECT_TRUE(boldRun);
    savePicture(&view, QStringLiteral("knowledge-markdown-blocks"));
}

// A list nested thousands deep still shows its text inside the page, at the deepest indent that
// a list of a few levels reaches.
TEST(KnowledgeMarkdownView, TextOfAVeryDeepListStaysInsideThePage)
{
    const QByteArray deep = QByteArray("- ").repeated(3000) + "deepest\n\n" + QByteArray("- ").repeated(9) + "ninth\n";
    ScrolledPage page(parsed(deep.constData()));
    QStringList texts;
    QList<int> lefts;
    // The deepest level's text is long: the blocks below it are laid out only once asked for.
    for (const QString &identifier : page.view->blockIdentifiers())
        ASSERT_TRUE(page.view->blockWidget(identifier));
    for (const KnowledgeTextView *text : page.view->findChildren<KnowledgeTextView *>()) {
        texts.append(text->text());
        lefts.append(text->mapTo(page.view, QPoint(0, 0)).x());
        EXPECT_LE(lefts.last() + text->width(), page.view->width()) << text->text().toStdString();
        EXPECT_GE(text->width(), 40) << text->text().toStdString();
    }
    // Past the levels a reader can follow, the rest of the line is text, after a sentence that says so.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("What follows is nested"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral("- - deepest"))) << texts[1].toStdString();
    EXPECT_EQ(texts[2], QStringLiteral("ninth"));
    // The sentence carries the deep item's marker, as "ninth" carries its own.
    EXPECT_EQ(lefts[0], lefts[2]);
}

TEST(KnowledgeMarkdownView, ALinkReportsItsAddressAsWrittenWhenClicked)
{
    struct Case {
        const char *markdown;
        const char *address;
    };
    const Case cases[] = {
        {"[site](https://example.com/a)", "https://example.com/a"},
        {"[run](javascript:alert(1))", "javascript:alert(1)"},
        {"[other](../outside.md#top)", "../outside.md#top"},
    };
    for (const Case &c : cases) {
        KnowledgeMarkdownView view(parsed(c.markdown), cloud(), QStringLiteral("page-1"), QString());
        view.resize(400, 200);
        view.show();
        QSignalSpy opened(&view, &KnowledgeMarkdownView::linkActivated);
        const QList<KnowledgeTextView *> texts = view.findChildren<KnowledgeTextView *>();
        ASSERT_EQ(texts.size(), 1) << c.markdown;
        const QPoint onLink(3, texts[0]->height() / 2);
        EXPECT_EQ(texts[0]->linkAt(onLink), QString::fromUtf8(c.address));
        QTest::mouseClick(texts[0], Qt::LeftButton, {}, onLink);
        ASSERT_EQ(opened.size(), 1) << c.markdown;
        EXPECT_EQ(opened[0][0].toUrl(), QUrl(QString::fromUtf8(c.address))) << c.markdown;
        // Text outside the link opens nothing.
        EXPECT_TRUE(texts[0]->linkAt(QPoint(texts[0]->width() - 2, texts[0]->height() - 1)).isEmpty());
    }
}

TEST(KnowledgeMarkdownView, LinksAreDrawnUnderlinedInTheAccentAndTheRestInInkInEitherScheme)
{
    KnowledgeMarkdownView view(parsed("[linked words](https://example.com/a) and plain words after them"), cloud(),
                               QStringLiteral("page-1"), QString());
    view.resize(500, 100);
    view.show();
    const QList<KnowledgeTextView *> texts = view.findChildren<KnowledgeTextView *>();
    ASSERT_EQ(texts.size(), 1);
    KnowledgeTextView *text = texts[0];
    const int middle = text->height() / 2;
    int linkEnd = 0;
    while (linkEnd < text->width() && !text->linkAt(QPoint(linkEnd, middle)).isEmpty())
        ++linkEnd;
    ASSERT_GT(linkEnd, 20);
    const int plainStart = linkEnd + 30;

    // The longest run of pixels in the colour on one row between two columns.
    const auto longestRun = [](const QImage &picture, int from, int to, const QColor &colour) {
        int longest = 0;
        for (int y = 0; y < picture.height(); ++y) {
            int run = 0;
            for (int x = from; x < to && x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                const bool same = std::abs(pixel.red() - colour.red()) < 12 && std::abs(pixel.green() - colour.green()) < 12
                                  && std::abs(pixel.blue() - colour.blue()) < 12;
                run = same ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    const ColorScheme before = ThemeChoice::shared().scheme();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark, ColorScheme::light}) {
        ThemeChoice::shared().setSystemScheme(scheme);
        ASSERT_EQ(ThemeChoice::shared().scheme(), scheme);
        const QImage picture = text->grab().toImage();
        const ChromeColors<QColor> &chrome = currentChrome();
        // The link's text and its underline, which runs unbroken under it, in the accent (an edge
        // of a glyph may blend into something near the ink); none of the plain words, whose
        // glyphs leave gaps on every row.
        EXPECT_GT(longestRun(picture, 0, linkEnd, chrome.accent), linkEnd * 8 / 10) << int(scheme);
        EXPECT_LT(longestRun(picture, 0, linkEnd, chrome.ink), 3) << int(scheme);
        EXPECT_GT(longestRun(picture, plainStart, picture.width(), chrome.ink), 0) << int(scheme);
        EXPECT_EQ(longestRun(picture, plainStart, picture.width(), chrome.accent), 0) << int(scheme);
        EXPECT_LT(longestRun(picture, plainStart, picture.width(), chrome.ink), 40) << int(scheme);
    }
    ThemeChoice::shared().setSystemScheme(before);
}

// A paint device that draws nothing and counts the runs of glyphs it is asked to draw.
class GlyphCallCounter : public QPaintDevice
{
public:
    explicit GlyphCallCounter(QSize size)
        : m_size(size)
    {
    }
    int calls() const { return m_engine.calls; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    struct Engine : QPaintEngine {
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawRects(const QRectF *, int) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &) override { ++calls; }
        Type type() const override { return User; }
        int calls = 0;
    };
    QSize m_size;
    mutable Engine m_engine;
};

TEST(KnowledgeMarkdownView, TextOfManyStyledRunsIsDrawnWhereTheLayoutPlacesItInAFewRunsOfGlyphs)
{
    // Drawn run by run, a paragraph of one-letter runs paints a run of glyphs for each letter, and
    // looks the letter's font up again for it.
    QString letters;
    QString words;
    QString spaced;
    QString greek;
    QString code;
    for (int letter = 0; letter < 600; ++letter) {
        letters += letter % 2 ? QStringLiteral("*b*") : QStringLiteral("**a**");
        words += letter % 3 == 0 ? QStringLiteral("**Wave** ") : letter % 3 == 1 ? QStringLiteral("*To* ") : QStringLiteral("AV, ");
        spaced += letter % 2 ? QStringLiteral("*é* ") : QStringLiteral("**ß**");
        greek += letter % 2 ? QStringLiteral("*α*") : QStringLiteral("**β** ");
        code += letter % 2 ? QStringLiteral("b") : QStringLiteral("`a`");
    }
    // Inline code's ground is drawn a line high, as under a link, where the layout fills its run's box.
    const struct {
        const char *name;
        QString text;
        bool asTheLayoutDraws;
    } cases[] = {{"letters", letters, true}, {"words", words, true}, {"accented", spaced, true}, {"greek", greek, true},
                 {"code", code, false}};
    QFont font = MireloFont::ui(14);
    font.setStyleStrategy(QFont::PreferNoShaping);
    constexpr int width = 377;
    for (const auto &c : cases) {
        const KnowledgeMarkdown markdown = parsed(c.text.toUtf8().constData());
        ASSERT_EQ(markdown.blocks.size(), 1) << c.name;
        KnowledgeTextLayout layout(markdown.blocks[0].content.segments.first().text, font, 22, Qt::AlignLeft);
        const int lines = int(layout.lines(width).size());
        const QSize size(width, layout.heightForWidth(width));
        ASSERT_GT(layout.formats().size(), 5 * lines) << c.name;

        GlyphCallCounter counter(size);
        {
            QPainter painter(&counter);
            layout.draw(painter, QPointF(0, 0), width, QRectF());
        }
        EXPECT_GT(counter.calls(), 0) << c.name;
        EXPECT_LT(counter.calls(), lines) << c.name;

        if (!c.asTheLayoutDraws)
            continue;
        // The same pixels as the layout draws itself, as it does under a selection.
        const auto drawn = [&](const QList<QTextLayout::FormatRange> &selections) {
            QImage picture(size, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::white);
            QPainter painter(&picture);
            layout.draw(painter, QPointF(0, 0), width, QRectF(), selections);
            return picture;
        };
        const QImage own = drawn({});
        const QImage itself = drawn({QTextLayout::FormatRange{0, 0, QTextCharFormat()}});
        int differ = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differ += qGray(own.pixel(x, y)) != qGray(itself.pixel(x, y)) ? 1 : 0;
        EXPECT_EQ(differ, 0) << c.name;
    }
}

TEST(KnowledgeMarkdownView, TextOfManyStyledRunsBreaksItsLinesWhereTheLayoutWould)
{
    // A text of many runs breaks its own lines: they end, stand and place their characters where
    // the layout's own lines would, at every width, whatever breaks its words allow.
    QString words;
    QString hyphens;
    QString longWords;
    QString code;
    QString linked;
    QString broken;
    for (int run = 0; run < 120; ++run) {
        words += run % 3 == 0 ? QStringLiteral("**Wave** ") : run % 3 == 1 ? QStringLiteral("*fly*  ") : QStringLiteral("off, ");
        hyphens += run % 4 == 0 ? QStringLiteral("*well*-known ") : run % 4 == 1 ? QStringLiteral("**a/b** ")
                   : run % 4 == 2 ? QStringLiteral("(*x*)? ")                     : QStringLiteral("1-**2** ");
        longWords += run % 20 == 0 ? QStringLiteral(" ") : run % 2 ? QStringLiteral("*f*") : QStringLiteral("**W**");
        code += run % 2 ? QStringLiteral("`ab` cd ") : QStringLiteral("*ef*");
        linked += run % 2 ? QStringLiteral("[**go**](https://example.com/%1) ").arg(run) : QStringLiteral("*é*ß ");
        broken += run % 9 == 0 ? QStringLiteral("*x*\\\n") : run % 13 == 0 ? QStringLiteral("\\\n") : QStringLiteral("**yy** z ");
    }
    const struct {
        const char *name;
        QString text;
    } cases[] = {{"words", words}, {"hyphens", hyphens}, {"long words", longWords}, {"code", code}, {"links", linked},
                 {"hard breaks", broken}};
    QFont font = MireloFont::ui(14);
    font.setStyleStrategy(QFont::PreferNoShaping);
    constexpr qreal lineHeight = 22;
    for (const auto &c : cases) {
        const KnowledgeMarkdown markdown = parsed(c.text.toUtf8().constData());
        ASSERT_EQ(markdown.blocks.size(), 1) << c.name;
        const KnowledgeMarkdown::StyledText &styled = markdown.blocks[0].content.segments.first().text;
        KnowledgeTextLayout layout(styled, font, lineHeight, Qt::AlignLeft);
        // The layout breaks lines only at a line separator.
        QTextLayout itself(QString(styled.text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        itself.setTextOption(option);
        itself.setFormats(layout.formats());
        for (int width = 30; width < 700; width += 3) {
            QStringList lines;
            qreal height = 0;
            // Where the second and third characters of each line lie.
            std::vector<QRectF> places;
            itself.beginLayout();
            for (QTextLine line = itself.createLine(); line.isValid(); line = itself.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, height));
                lines.append(styled.text.mid(line.textStart(), line.textLength()));
                const qreal left = line.cursorToX(line.textStart() + 1);
                places.emplace_back(left, height, line.cursorToX(line.textStart() + 3) - left, line.height());
                height += std::max(line.height(), lineHeight);
            }
            itself.endLayout();
            ASSERT_EQ(layout.lines(width).join(QLatin1Char('|')), lines.join(QLatin1Char('|'))) << c.name << " at " << width;
            EXPECT_EQ(layout.heightForWidth(width), int(std::ceil(height))) << c.name << " at " << width;
            qsizetype start = 0;
            for (int i = 0; i < lines.size(); ++i) {
                const std::vector<QRectF> own = layout.boxes(start + 1, start + 3, width);
                start += lines[i].size();
                if (lines[i].trimmed().size() < 3 || own.size() != 1)
                    continue;
                EXPECT_NEAR(own[0].left(), places[size_t(i)].left(), 0.01) << c.name << " at " << width;
                EXPECT_NEAR(own[0].right(), places[size_t(i)].right(), 0.01) << c.name << " at " << width;
                EXPECT_EQ(own[0].top(), places[size_t(i)].top()) << c.name << " at " << width;
            }
        }
        // A link is found under each of its letters.
        constexpr int width = 331;
        for (const KnowledgeTextLayout::Link &link : KnowledgeTextLayout::linksOf(styled, 0, styled.text.size())) {
            for (const QRectF &box : layout.boxes(link.start, link.end, width))
                EXPECT_EQ(layout.linkAt(box.center(), width), link.target) << c.name;
        }
        if (c.name == std::string("links")) {
            EXPECT_EQ(layout.linkAt(QPointF(1, 1), width), QString());
        }
    }
}

TEST(KnowledgeMarkdownView, AWrappedLinkIsUnderlinedUnderItsWordsAndNotUnderTheSpacesWhereItBreaks)
{
    // The spaces between the words do not fit on the first line: they hang past its end, where the
    // line breaks, and the second word starts the next line.
    const QString markdown = QStringLiteral("[alpha%1omega](https://example.com/a)").arg(QString(40, QLatin1Char(' ')));
    KnowledgeMarkdownView view(parsed(markdown.toUtf8().constData()), cloud(), QStringLiteral("page-1"), QString());
    view.resize(200, 100);
    view.show();
    const QList<KnowledgeTextView *> texts = view.findChildren<KnowledgeTextView *>();
    ASSERT_EQ(texts.size(), 1);
    KnowledgeTextView *text = texts[0];
    ASSERT_EQ(text->lines(), QStringList({QStringLiteral("alpha") + QString(40, QLatin1Char(' ')), QStringLiteral("omega")}));
    const QImage picture = text->grab().toImage();
    const QColor accent = currentChrome().accent;
    const qreal word = QFontMetricsF(text->textFont()).horizontalAdvance(QStringLiteral("alpha"));
    // The longest run of the accent on any row of the first line: the underline under "alpha".
    int longest = 0;
    for (int y = 0; y < picture.height() / 2; ++y) {
        int run = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            const bool same = std::abs(pixel.red() - accent.red()) < 12 && std::abs(pixel.green() - accent.green()) < 12
                              && std::abs(pixel.blue() - accent.blue()) < 12;
            run = same ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GT(longest, word * 0.8);
    EXPECT_LE(longest, word + 2);
}

TEST(KnowledgeMarkdownView, ALongCodeLineIsDrawnSelectedAndCopiedAsOneLine)
{
    // Words of five characters, "w0000 w0001 …", far past the stretches a long line is laid out in,
    // and past the 4,000 characters after which a line once went on in a row of its own.
    constexpr int words = 1'000;
    QString line;
    for (int word = 0; word < words; ++word)
        line += QStringLiteral("w%1 ").arg(word, 4, 10, QLatin1Char('0'));
    const QString code = line + QStringLiteral("\nshort line");
    KnowledgeCodeText text(code);
    text.resize(text.sizeHint());
    text.show();
    ASSERT_EQ(text.text(), code);
    const qreal advance = QFontMetricsF(MireloFont::mono(12.5)).horizontalAdvance(QLatin1Char('M'));
    const int lineHeight = text.sizeHint().height() / 2;
    EXPECT_NEAR(text.sizeHint().width(), line.size() * advance, advance);
    const auto at = [&](int column, int row) {
        return QPoint(int(std::lround((column + 0.3) * advance)), row * lineHeight + lineHeight / 2);
    };

    // A word far along the line, where the stretches before it were laid out to find it.
    const int far = int(line.indexOf(QStringLiteral("w0921")));
    QTest::mouseDClick(&text, Qt::LeftButton, {}, at(far + 2, 0));
    EXPECT_EQ(text.selectedText(), QStringLiteral("w0921"));

    // A drag across stretches and down to the next line.
    QTest::mousePress(&text, Qt::LeftButton, {}, at(100, 0));
    QMouseEvent move(QEvent::MouseMove, at(5, 1), text.mapToGlobal(at(5, 1)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&text, &move);
    QTest::mouseRelease(&text, Qt::LeftButton, {}, at(5, 1));
    EXPECT_EQ(text.selectedText(), code.mid(100, line.size() - 100 + 1 + 5));
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(&text, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.selectedText());

    // Each word is drawn where its columns are: ink under the start of a word and none in the
    // space after it, far along the line as at its start.
    text.selectAll();
    QTest::mouseClick(&text, Qt::LeftButton, {}, at(0, 1));
    const QImage picture = text.grab().toImage();
    ASSERT_EQ(picture.width(), text.sizeHint().width());
    const QRgb ground = picture.pixel(picture.width() - 2, lineHeight + lineHeight / 2);
    const auto inked = [&](int column) {
        int pixels = 0;
        for (int x = int(column * advance) + 1; x < int((column + 1) * advance) - 1; ++x)
            for (int y = 0; y < lineHeight; ++y)
                pixels += picture.pixel(x, y) != ground ? 1 : 0;
        return pixels;
    };
    // Words at the start, across the ends of stretches (columns 128 and 256), past 4,000 and at the end.
    for (const int word : {0, 21, 42, 130, 700, words - 1}) {
        const int column = word * 6;
        EXPECT_GT(inked(column), 0) << word;
        EXPECT_EQ(inked(column + 5), 0) << word;
    }
}

TEST(KnowledgeMarkdownView, CodeIsSelectedByADragAndCopied)
{
    KnowledgeMarkdownView view(parsed("```\nfirst_line = 1\nsecond_line = 2\n```\n"), cloud(), QStringLiteral("page-1"), QString());
    view.resize(400, 200);
    view.show();
    KnowledgeCodeText *code = view.findChild<KnowledgeCodeText *>(QStringLiteral("codeText"));
    ASSERT_TRUE(code);
    ASSERT_EQ(code->text(), QStringLiteral("first_line = 1\nsecond_line = 2"));
    const int lineHeight = code->sizeHint().height() / 2;
    const QPoint start(code->contentsRect().left() + 1, lineHeight / 2);
    const QPoint end(code->sizeHint().width() - 1, lineHeight + lineHeight / 2);

    // From the start of the first line down to the end of the second.
    QTest::mousePress(code, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, end, code->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(code, &move);
    QTest::mouseRelease(code, Qt::LeftButton, {}, end);
    EXPECT_EQ(code->selectedText(), code->text());
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(code, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code->text());

    // A double click takes the word under it; a press without a drag selects nothing.
    QTest::mouseDClick(code, Qt::LeftButton, {}, QPoint(start.x() + 2, start.y()));
    EXPECT_EQ(code->selectedText(), QStringLiteral("first_line"));
    QTest::mouseClick(code, Qt::LeftButton, {}, end);
    EXPECT_TRUE(code->selectedText().isEmpty());
}

TEST(KnowledgeMarkdownView, ImagesLoadFromTheVaultOrSayWhyNot)
{
    ScratchDir vault;
    QDir().mkpath(vault.filePath(QStringLiteral("notes/img")));
    QImage picture(40, 900, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(vault.filePath(QStringLiteral("notes/img/tall.png"))));
    QFile text(vault.filePath(QStringLiteral("notes/img/text.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    QFile note(vault.filePath(QStringLiteral("notes/Plan.md")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("x");
    note.close();
    const KnowledgeSource source = KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QLatin1Char('/')));

    struct Case {
        const char *name;
        KnowledgeSource source;
        const char *pageID;
        const char *url;
        const char *alt;
        // Empty when the image shows.
        const char *failure;
    };
    const Case cases[] = {
        {"relative to the note", source, "note:notes/Plan.md", "img/tall.png", "", ""},
        {"an asset link read directly", source, "note:notes/Plan.md", "mirelo://knowledge/asset?id=notes/img/tall.png", "", ""},
        {"missing, with its text", source, "note:notes/Plan.md", "img/none.png", "diagram", "Image unavailable: diagram."},
        {"not an image", source, "note:notes/Plan.md", "img/text.png", "", "Image unavailable."},
        {"relative on a folder page", source, "folder:notes", "img/tall.png", "", "Image unavailable."},
        {"another scheme", source, "note:notes/Plan.md", "ftp://host/a.png", "", "Image unavailable."},
        {"a cloud page's file", cloud(), "page-1", "img/tall.png", "", "Open this image at its source."},
    };
    for (const Case &c : cases) {
        KnowledgeImage image(c.source, QString::fromUtf8(c.pageID), QUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.alt));
        image.resize(300, 500);
        image.show();
        ASSERT_TRUE(eventually([&] { return image.image() || image.failure(); })) << c.name;
        if (*c.failure) {
            EXPECT_EQ(image.failure(), QString::fromUtf8(c.failure)) << c.name;
            continue;
        }
        ASSERT_TRUE(image.image()) << c.name;
        EXPECT_EQ(image.image()->size(), QSize(40, 900)) << c.name;
        const QWidget *shown = image.findChild<QWidget *>(QStringLiteral("loadedImage"));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->accessibleName(), QStringLiteral("Local image"));
        EXPECT_EQ(shown->heightForWidth(300), KnowledgeImage::maximumHeight) << c.name;
    }

    // A web address is a link and never loads, whatever the source.
    for (const KnowledgeSource &anySource : {source, cloud()}) {
        KnowledgeImage web(anySource, QStringLiteral("note:notes/Plan.md"), QUrl(QStringLiteral("https://example.com/a.png")), QString());
        QSignalSpy opened(&web, &KnowledgeImage::linkActivated);
        web.show();
        auto *link = web.findChild<QAbstractButton *>();
        ASSERT_TRUE(link);
        EXPECT_EQ(link->text(), QStringLiteral("Open image"));
        link->click();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0][0].toString(), QStringLiteral("https://example.com/a.png"));
        // Shown as the link even where a cloud page's failure stands behind it.
        EXPECT_FALSE(web.image());
    }

    // An image view that goes while its file loads stores nothing: its load was cancelled.
    auto gone = std::make_unique<KnowledgeImage>(source, QStringLiteral("note:notes/Plan.md"), QUrl(QStringLiteral("img/tall.png")), QString());
    QSignalSpy changed(gone.get(), &KnowledgeImage::stateChanged);
    // Until a load ends, a small indicator stands in its place.
    EXPECT_TRUE(gone->findChild<BusySpinner *>());
    gone->show();
    const qsizetype before = changed.size();
    gone.reset();
    // The reads end and the awaiting loads resume, on a view that is no more.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), before);
}

// As the links of the text read: a link named by the image's text, or else by its address, that the
// screen reader presses. A shown image reads as an image, not as a filler that it passes over.
TEST(KnowledgeMarkdownView, AnImageReadsToAScreenReaderAsALinkOrAsAnImage)
{
    const QString address = QStringLiteral("https://ci.example.com/badge.png");
    struct Case {
        const char *name;
        QString alt;
        QString spoken;
    };
    const Case cases[] = {
        {"with its text", QStringLiteral("Build status"), QStringLiteral("Build status")},
        {"without", QString(), address},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KnowledgeImage web(cloud(), QStringLiteral("page-1"), QUrl(address), c.alt);
        QSignalSpy opened(&web, &KnowledgeImage::linkActivated);
        web.show();
        web.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&web, int(eventLimit.count())));
        auto *link = web.findChild<QAbstractButton *>();
        ASSERT_TRUE(link);
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(link);
        ASSERT_TRUE(spoken);
        EXPECT_EQ(spoken->role(), QAccessible::Link);
        EXPECT_EQ(spoken->text(QAccessible::Name), c.spoken);
        EXPECT_EQ(spoken->text(QAccessible::Value), address);
        EXPECT_TRUE(spoken->state().linked);
        EXPECT_TRUE(spoken->state().focusable);
        QAccessibleActionInterface *actions = spoken->actionInterface();
        ASSERT_TRUE(actions);
        EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(),
                                                       QAccessibleActionInterface::setFocusAction()}));
        actions->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0][0].toString(), address);
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_TRUE(link->hasFocus());
    }

    ScratchDir vault;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(vault.filePath(QStringLiteral("chart.png"))));
    QFile note(vault.filePath(QStringLiteral("Plan.md")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    KnowledgeImage shown(KnowledgeSource::ofVault(QUrl::fromLocalFile(vault.path() + QLatin1Char('/'))),
                         QStringLiteral("note:Plan.md"), QUrl(QStringLiteral("chart.png")), QStringLiteral("Load by hour"));
    shown.show();
    ASSERT_TRUE(eventually([&] { return shown.image().has_value(); }));
    QAccessibleInterface *image = QAccessible::queryAccessibleInterface(shown.findChild<QWidget *>(QStringLiteral("loadedImage")));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->role(), QAccessible::Graphic);
    EXPECT_EQ(image->text(QAccessible::Name), QStringLiteral("Load by hour"));

    // Inside a link, the image is that link: drawn as the image, read as the link and followed by a
    // press; one that is never fetched follows the link around it, not its own address.
    shown.setLink(QStringLiteral("Deploys.md"));
    QSignalSpy followed(&shown, &KnowledgeImage::linkActivated);
    auto *linked = shown.findChild<QAbstractButton *>(QStringLiteral("loadedImage"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->sizeHint(), QSize(40, 30));
    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(linked);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("Load by hour"));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(followed.size(), 1);
    EXPECT_EQ(followed[0][0].toString(), QStringLiteral("Deploys.md"));

    KnowledgeImage badge(cloud(), QStringLiteral("page-1"), QUrl(address), QString());
    badge.setLink(QStringLiteral("https://ci.example.com/run/7"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSignalSpy opened(&badge, &KnowledgeImage::linkActivated);
    auto *open = badge.findChild<QAbstractButton *>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), QStringLiteral("Open link"));
    open->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), QStringLiteral("https://ci.example.com/run/7"));
}

TEST(KnowledgeMarkdownView, ALongPageLaysOutOnlyWhatIsShownAndAnAnchorScrollLandsOnItsHeading)
{
    const KnowledgeMarkdown markdown = parsed(longPage(400).toUtf8().constData());
    ScrolledPage page(markdown);
    const qsizetype blocks = page.view->blockIdentifiers().size();
    ASSERT_GT(blocks, 900);
    // Only the blocks near the top have widgets.
    EXPECT_LT(page.view->findChildren<KnowledgeTextView *>().size(), 60);
    page.expectStacked();

    for (const char *anchor : {"section-350", "section-120", "section-399", "section-0"}) {
        SCOPED_TRACE(anchor);
        const QString identifier = *markdown.resolveAnchor(QString::fromUtf8(anchor));
        // As a followed link does: the heading laid out where the guesses above put it, then scrolled to.
        QWidget *heading = page.view->blockWidget(identifier);
        ASSERT_TRUE(heading);
        QScrollBar *bar = page.scroll.verticalScrollBar();
        bar->setValue(std::min(heading->mapTo(page.view, QPoint(0, 0)).y(), bar->maximum()));
        page.settle();
        // The blocks around it are laid out now, and the heading stays at the top; the last one
        // stands in sight with the end of the page at the bottom.
        if (QString::fromUtf8(anchor) == QStringLiteral("section-399")) {
            EXPECT_EQ(bar->value(), bar->maximum());
            EXPECT_GT(page.shownTop(identifier), 0);
            EXPECT_LT(page.shownTop(identifier), page.scroll.viewport()->height());
        } else {
            EXPECT_EQ(page.shownTop(identifier), 0);
        }
        EXPECT_TRUE(heading->isVisible());
        const QList<KnowledgeTextView *> texts = textsOf(heading);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0]->text(), QStringLiteral("Section ") + QString::fromUtf8(anchor).mid(8));
        page.expectStacked();
    }
    // However far the page went, only the blocks near where it stopped were laid out.
    EXPECT_LT(page.view->findChildren<KnowledgeTextView *>(Qt::FindChildrenRecursively).size(), blocks / 2);
}

TEST(KnowledgeMarkdownView, AResizeKeepsTheBlockAtTheTopInPlace)
{
    const KnowledgeMarkdown markdown = parsed(longPage(300).toUtf8().constData());
    ScrolledPage page(markdown);
    const QString top = *markdown.resolveAnchor(QStringLiteral("section-200"));
    page.scrollTo(top);
    ASSERT_EQ(page.shownTop(top), 0);
    // Part of the block above stays in sight, 30 pixels of it.
    QScrollBar *bar = page.scroll.verticalScrollBar();
    bar->setValue(bar->value() - 30 - 16);
    page.settle();
    const QString above = page.view->blockIdentifiers()[page.view->blockIdentifiers().indexOf(top) - 1];
    const int aboveTop = page.shownTop(above);
    ASSERT_LT(aboveTop, 0);

    // Another width wraps every paragraph into other lines, so every block above changes its height,
    // and those far above only by a guess: the block at the top keeps its place all the same.
    for (const int width : {420, 300, 900, 600}) {
        SCOPED_TRACE(width);
        page.scroll.resize(width, 500);
        page.settle();
        EXPECT_EQ(page.shownTop(above), aboveTop);
        page.expectStacked();
    }
}

TEST(KnowledgeMarkdownView, BlocksLaidOutAboveTheViewKeepTheBlockAtTheTopInPlace)
{
    const KnowledgeMarkdown markdown = parsed(longPage(300).toUtf8().constData());
    ScrolledPage page(markdown);
    const QString top = *markdown.resolveAnchor(QStringLiteral("section-200"));
    page.scrollTo(top);
    ASSERT_EQ(page.shownTop(top), 0);

    // A block far above laid out by a look-up, then those just above the view once the page is
    // still: each has a height other than its estimate, and moves every block below it.
    ASSERT_TRUE(page.view->blockWidget(*markdown.resolveAnchor(QStringLiteral("section-100"))));
    const QStringList identifiers = page.view->blockIdentifiers();
    const QString above = identifiers[identifiers.indexOf(top) - 3];
    ASSERT_TRUE(eventually([&] { return page.view->findChild<QWidget *>(above, Qt::FindDirectChildrenOnly) != nullptr; }));
    page.settle();
    EXPECT_EQ(page.shownTop(top), 0);
    page.expectStacked();
}

namespace {

// The widgets a block is drawn in, top to bottom: the one with its identifier and the pieces that
// go on from it.
QList<QWidget *> piecesOf(const KnowledgeMarkdownView &view, const QString &identifier)
{
    QList<QWidget *> pieces;
    for (QWidget *child : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == identifier || child->objectName().startsWith(identifier + QLatin1Char('~')))
            pieces.append(child);
    }
    std::sort(pieces.begin(), pieces.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return pieces;
}

QString linkedWords(int links)
{
    QString text;
    for (int link = 0; link < links; ++link)
        text += QStringLiteral("see [link %1](https://example.com/%1) and ").arg(link);
    return text;
}

} // namespace

TEST(KnowledgeMarkdownView, ALongBlockIsDrawnWholeInPiecesThatFollowEachOther)
{
    QString code;
    for (int line = 0; line < 350; ++line)
        code += QStringLiteral("value_%1 = compute(%1);\n").arg(line);
    QString table = QStringLiteral("| a | b | c | d | e |\n|---|---|---|---|---|\n");
    for (int row = 0; row < 120; ++row)
        table += QStringLiteral("| %1 | x | y | z | w |\n").arg(row);
    const QString words = linkedWords(800);
    const KnowledgeMarkdown markdown =
        parsed((QStringLiteral("- ") + words + QStringLiteral("\n\n```py\n") + code + QStringLiteral("```\n\n") + table)
                   .toUtf8()
                   .constData());
    ASSERT_EQ(markdown.blocks.size(), 3);
    // Without a scroll area around it, the view lays out every piece.
    KnowledgeMarkdownView view(markdown, cloud(), QStringLiteral("page-1"), QString());
    view.resize(600, 400);
    view.show();
    const QStringList ids = view.blockIdentifiers();

    // The paragraph's stretches join into its text, one under the other with no gap, each beside
    // the marker's room; the marker stands once.
    const QList<QWidget *> stretches = piecesOf(view, ids[0]);
    ASSERT_GT(stretches.size(), 3);
    QString joined;
    int left = -1;
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        const QList<KnowledgeTextView *> texts = textsOf(stretches[i]);
        ASSERT_EQ(texts.size(), 1);
        joined += texts[0]->text();
        const int x = texts[0]->mapTo(&view, QPoint(0, 0)).x();
        EXPECT_EQ(x, left < 0 ? x : left) << i;
        left = x;
        if (i > 0) {
            EXPECT_EQ(stretches[i]->y(), stretches[i - 1]->geometry().bottom() + 1) << i;
        }
    }
    EXPECT_EQ(joined, markdown.blocks[0].content.plainText());
    EXPECT_EQ(view.findChildren<QLabel *>(QStringLiteral("listMarker")).size(), 1);

    // Every link in a stretch is found where it is drawn, and only those.
    KnowledgeTextView *middle = textsOf(stretches[stretches.size() / 2])[0];
    QSet<QString> written;
    for (const KnowledgeMarkdown::Span &span : middle->styledText().spans)
        if (!span.link.isEmpty())
            written.insert(span.link);
    QSet<QString> found;
    for (int y = 11; y < middle->height(); y += 22)
        for (int x = 0; x < middle->width(); x += 3)
            if (const QString link = middle->linkAt(QPoint(x, y)); !link.isEmpty())
                found.insert(link);
    EXPECT_GT(written.size(), 50);
    EXPECT_EQ(found, written);

    // The code's pieces hold its lines, the language once, all as wide as the longest line.
    const QList<QWidget *> codePieces = piecesOf(view, ids[1]);
    ASSERT_GT(codePieces.size(), 3);
    QStringList lines;
    int codeWidth = -1;
    for (QWidget *piece : codePieces) {
        KnowledgeCodeText *label = piece->findChild<KnowledgeCodeText *>(QStringLiteral("codeText"));
        ASSERT_TRUE(label);
        lines.append(label->text());
        EXPECT_EQ(label->width(), codeWidth < 0 ? label->width() : codeWidth);
        codeWidth = label->width();
    }
    EXPECT_EQ(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), code);
    EXPECT_EQ(view.findChildren<QLabel *>(QStringLiteral("codeLanguage")).size(), 1);

    // The table's pieces hold its rows in order, the header first.
    QStringList firstCells;
    for (QWidget *piece : piecesOf(view, ids[2])) {
        const KnowledgeTableRows *rows = piece->findChild<KnowledgeTableRows *>();
        ASSERT_TRUE(rows);
        for (int row = 0; row < rows->rowCount(); ++row) {
            EXPECT_EQ(rows->isHeader(row), firstCells.isEmpty());
            firstCells.append(rows->cellText(row, 0)->text());
        }
    }
    ASSERT_EQ(firstCells.size(), 121);
    EXPECT_EQ(firstCells[1], QStringLiteral("0"));
    EXPECT_EQ(firstCells[120], QStringLiteral("119"));
    savePicture(&view, QStringLiteral("knowledge-markdown-pieces"));
}

TEST(KnowledgeMarkdownView, ALongParagraphIsOneFlowOfLinesAcrossItsPieces)
{
    // Words of many lengths, some emphasised or in code, so that the lines end anywhere.
    QString mixed;
    for (int word = 0; word < 2'600; ++word) {
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz").left(1 + (word * 7) % 13);
        mixed += word % 17 == 0 ? QStringLiteral("*%1* ").arg(letters)
                 : word % 23 == 0 ? QStringLiteral("`%1` ").arg(letters)
                                  : letters + QLatin1Char(' ');
    }
    // Hard breaks end lines inside the pieces.
    QString broken;
    for (int line = 0; line < 300; ++line)
        broken += QStringLiteral("a line of the poem, number %1, that runs on for a while\\\n").arg(line);
    // Fewer characters than a paragraph laid out whole, in runs that cost more: letters strong and
    // emphasised by turns, and one-letter links, with no space to end a line at.
    QString letters;
    QString letterLinks;
    for (int letter = 0; letter < 3'000; ++letter) {
        letters += letter % 2 ? QStringLiteral("*b*") : QStringLiteral("**a**");
        letterLinks += QStringLiteral("[%1](https://example.com/%2)").arg(QChar(u'a' + letter % 26)).arg(letter);
    }
    const QString texts[] = {linkedWords(1'000), mixed, QStringLiteral("- ") + mixed, broken, letters, letterLinks};
    for (const QString &text : texts) {
        const KnowledgeMarkdown markdown = parsed(text.toUtf8().constData());
        ASSERT_EQ(markdown.blocks.size(), 1);
        const KnowledgeMarkdown::StyledText &whole = markdown.blocks[0].content.segments.first().text;
        for (const int width : {900, 613, 377}) {
            KnowledgeMarkdownView view(markdown, cloud(), QStringLiteral("page-1"), QString());
            view.resize(width, 400);
            view.show();
            const QList<QWidget *> pieces = piecesOf(view, view.blockIdentifiers()[0]);
            ASSERT_GT(pieces.size(), 5);
            QStringList lines;
            int textWidth = -1;
            for (QWidget *piece : pieces) {
                const QList<KnowledgeTextView *> shown = textsOf(piece);
                ASSERT_EQ(shown.size(), 1);
                lines += shown[0]->lines();
                textWidth = shown[0]->width();
            }
            // The lines one layout of the whole text gives at the pieces' width.
            KnowledgeTextLayout layout(whole, textsOf(pieces[0])[0]->textFont(), 22, Qt::AlignLeft);
            const QStringList expected = layout.lines(textWidth);
            ASSERT_EQ(lines.size(), expected.size()) << width << " " << text.left(20).toStdString();
            for (qsizetype i = 0; i < lines.size(); ++i) {
                ASSERT_EQ(lines[i], expected[i]) << width << " line " << i << " " << text.left(20).toStdString();
            }
        }
    }
}

TEST(KnowledgeMarkdownView, APieceLaidOutBeforeThePieceAboveItFollowsItOnceThatOneIsLaidOut)
{
    // Opened at its end, a long paragraph lays out its last pieces first, each from its own first
    // character; scrolled back up and down again, its pieces make the one flow of lines.
    const KnowledgeMarkdown markdown = parsed(linkedWords(1'500).toUtf8().constData());
    ScrolledPage page(markdown);
    QScrollBar *bar = page.scroll.verticalScrollBar();
    const auto scrollTo = [&](int value) {
        bar->setValue(value);
        page.settle();
    };
    scrollTo(bar->maximum());
    while (bar->value() > 0)
        scrollTo(bar->value() - bar->pageStep());
    while (bar->value() < bar->maximum())
        scrollTo(bar->value() + bar->pageStep());
    const QList<QWidget *> pieces = piecesOf(*page.view, page.view->blockIdentifiers()[0]);
    ASSERT_GT(pieces.size(), 10);
    QStringList lines;
    for (QWidget *piece : pieces)
        lines += textsOf(piece)[0]->lines();
    KnowledgeTextView *first = textsOf(pieces[0])[0];
    KnowledgeTextLayout whole(markdown.blocks[0].content.segments.first().text, first->textFont(), 22, Qt::AlignLeft);
    EXPECT_EQ(lines, whole.lines(first->width()));
}

TEST(KnowledgeMarkdownView, ALongTableIsBuiltOnlyNearTheViewAndScrollsSidewaysAsOne)
{
    QString text = QStringLiteral("| a | b | c | d | e |\n|---|---|---|---|---|\n");
    for (int row = 0; row < 2'000; ++row)
        text += QStringLiteral("| %1 | x | y | z | w |\n").arg(row);
    text += QStringLiteral("| [the end](https://example.com/end) | x | y | z | w |\n");
    ScrolledPage page(parsed(text.toUtf8().constData()));
    const auto builtRows = [&] {
        int rows = 0;
        for (const KnowledgeTableRows *piece : page.view->findChildren<KnowledgeTableRows *>())
            rows += piece->rowCount();
        return rows;
    };
    EXPECT_LT(builtRows(), 200);
    page.expectStacked();

    // The pieces share one place sideways, wherever it was moved.
    QScrollBar *bar = page.scroll.verticalScrollBar();
    bar->setValue(bar->maximum());
    page.settle();
    EXPECT_LT(builtRows(), 400);
    const QList<QWidget *> pieces = piecesOf(*page.view, page.view->blockIdentifiers()[0]);
    QWidget *last = pieces.last();
    ASSERT_TRUE(last->isVisible());
    auto *lastArea = last->findChild<QAbstractScrollArea *>();
    ASSERT_TRUE(lastArea->horizontalScrollBar()->isVisible());
    lastArea->horizontalScrollBar()->setValue(200);
    EXPECT_EQ(pieces.first()->findChild<QAbstractScrollArea *>()->horizontalScrollBar()->value(), 200);

    // A link in the last row reports its address.
    auto *rows = last->findChild<KnowledgeTableRows *>();
    lastArea->horizontalScrollBar()->setValue(0);
    QSignalSpy opened(page.view, &KnowledgeMarkdownView::linkActivated);
    QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(1 + 10 + 3, rows->height() - 22));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toUrl(), QUrl(QStringLiteral("https://example.com/end")));

    // A piece built later in the middle stands where the others stand.
    lastArea->horizontalScrollBar()->setValue(150);
    bar->setValue(bar->maximum() / 2);
    page.settle();
    int shown = 0;
    for (QWidget *piece : piecesOf(*page.view, page.view->blockIdentifiers()[0])) {
        if (!piece->isVisible())
            continue;
        ++shown;
        EXPECT_EQ(piece->findChild<QAbstractScrollArea *>()->horizontalScrollBar()->value(), 150) << piece->objectName().toStdString();
    }
    EXPECT_GT(shown, 0);
    EXPECT_LT(builtRows(), 600);
}

TEST(KnowledgeMarkdownView, AWideTableLaysOutItsCellsOnlyOnceTheirColumnComesIntoSight)
{
    QString header;
    QString rule;
    QString row;
    for (int column = 0; column < 300; ++column) {
        header += QStringLiteral("| h%1 ").arg(column);
        rule += QStringLiteral("|---");
        row += QStringLiteral("| c%1 ").arg(column);
    }
    const QString text = header + QStringLiteral("|\n") + rule + QStringLiteral("|\n") + row + QStringLiteral("|\n");
    ScrolledPage page(parsed(text.toUtf8().constData()));
    // A row of 300 cells is a piece of its own: the body row is the second.
    KnowledgeTableRows *rows = nullptr;
    for (KnowledgeTableRows *piece : page.view->findChildren<KnowledgeTableRows *>())
        rows = piece->isHeader(0) ? rows : piece;
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_TRUE(rows->cellText(0, 0));
    EXPECT_FALSE(rows->cellText(0, 250));

    auto *area = rows->parentWidget()->parentWidget();
    QScrollBar *sideways = qobject_cast<QAbstractScrollArea *>(area)->horizontalScrollBar();
    sideways->setValue(250 * KnowledgeTableRows::columnWidth);
    // The cells are laid out as the scrolled row is drawn.
    ASSERT_TRUE(eventually([&] { return rows->cellText(0, 250) != nullptr; }));
    const KnowledgeTextLayout *cell = rows->cellText(0, 250);
    EXPECT_EQ(cell->text(), QStringLiteral("c250"));
    // The guess of a short cell's height was right: the row kept its height.
    EXPECT_EQ(rows->height(), rows->sizeHint().height());
}
