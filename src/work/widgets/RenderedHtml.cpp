/*
 * HTML becomes a flat list of runs in convert(), render() keeps the result in a cache shared by
 * all views, and RenderedHtmlView draws it. setHtml() shows a cached conversion at once; otherwise
 * the work waits until the view is shown and the event loop turns. present() takes the result over
 * and split() cuts it into chunks, whose documents are built only when painted or hit by the
 * mouse. Selection ends are character positions in m_plain, and a chunk's start plus a position in
 * its document must give the same number.
 */
#include "work/widgets/RenderedHtml.h"

#include "core/ExternalUrl.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTimer>

namespace {

constexpr qreal textSize = 14;
// Used for the real layout and for the estimate in chunkHeight(), so that the two agree whenever
// the line count does.
constexpr qreal lineHeight = 22;

// The fixed-pitch flag is not the only sign of code: a family such as "Courier New" counts by its
// name, whatever its case.
bool isMonospace(const QTextCharFormat &format)
{
    if (format.fontFixedPitch())
        return true;
    for (const QString &family : format.fontFamilies().toStringList()) {
        const QString lower = family.toLower();
        if (lower.contains(u"courier") || lower.contains(u"mono"))
            return true;
    }
    return false;
}

// Only a link written with the secure web scheme, exactly as written, and a host is kept.
QUrl keptLink(const QTextCharFormat &format)
{
    if (!format.isAnchor())
        return {};
    const QString href = format.anchorHref();
    // The comparison is case-sensitive, so "HTTPS:" or a leading space gives no link; the words
    // themselves stay as ordinary text.
    if (!href.startsWith(u"https:"))
        return {};
    return openableExternalUrl(href);
}

// Keeps two rules: no run is empty, and neighbouring runs differ in emphasis or link. An empty
// `runs` therefore means that no text has been added yet, which convert() relies on for its line
// breaks.
void append(std::vector<HtmlRun> &runs, QString text, int emphasis, const QUrl &link)
{
    if (text.isEmpty())
        return;
    if (!runs.empty() && runs.back().emphasis == emphasis && runs.back().link == link) {
        runs.back().text += text;
        return;
    }
    runs.push_back({std::move(text), emphasis, link});
}

// The block must belong to a list, since the list is used unchecked. Bullet styles all give the
// same dot; a numbered list gives its item text, such as "3. ".
QString listMarker(const QTextBlock &block)
{
    QTextList *list = block.textList();
    const QTextListFormat::Style style = list->format().style();
    if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
        || style == QTextListFormat::ListSquare || style == QTextListFormat::ListStyleUndefined)
        return QStringLiteral("\u2022 ");
    return list->itemText(block) + u' ';
}

// Entries are keyed by the whole HTML string. The count goes on when a full cache is emptied and
// restarts only in clearCache().
struct Cache
{
    QHash<QString, RenderedText> entries;
    quint64 conversions = 0;
};

Cache &cache()
{
    static Cache shared;
    return shared;
}

// The bits combine: 6 is strong plus code and gives a bold monospace font of size 13, one below
// the text size.
QFont runFont(int emphasis)
{
    QFont font = (emphasis & HtmlRun::code) ? MireloFont::mono(textSize - 1) : MireloFont::ui(textSize);
    if (emphasis & HtmlRun::strong)
        font.setWeight(QFont::Bold);
    if (emphasis & HtmlRun::emphasized)
        font.setItalic(true);
    return font;
}

} // namespace

// Nothing is put between runs because line breaks are already characters within them.
QString RenderedText::plainText() const
{
    QString text;
    for (const HtmlRun &run : runs)
        text += run.text;
    return text;
}

// The base version is not called, since it would try to read a local file. An invalid value tells
// the document that there is nothing to load.
QVariant RefusingDocument::loadResource(int, const QUrl &name)
{
    m_refused.append(name);
    return {};
}

namespace RenderedHtml {

RenderedText convert(const QString &html, QList<QUrl> *refused)
{
    static const QRegularExpression image(QStringLiteral("<img[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    QString source = html;
    // Image tags go before the HTML is read, so they leave no placeholder and their addresses do
    // not appear in `refused`.
    source.remove(image);
    RefusingDocument document;
    document.setHtml(source);
    if (refused)
        *refused = document.refused();

    RenderedText text;
    // Blocks are walked in one flat sequence, so each paragraph, list item or table cell starts on
    // a line of its own.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Empty blocks before the first text (a table's frame opens with one) make no blank line.
        if (!text.runs.empty())
            append(text.runs, QStringLiteral("\n"), HtmlRun::plain, {});
        if (block.textList())
            append(text.runs, listMarker(block), HtmlRun::plain, {});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString piece = fragment.text();
            // A <br> arrives as a line separator inside a fragment. As '\n' it matches the break
            // between blocks, the only one that split() looks for.
            piece.replace(QChar::LineSeparator, u'\n');
            // Placeholders of embedded objects have no text to show; a piece left empty by this is
            // dropped in append().
            piece.remove(QChar::ObjectReplacementCharacter);
            const QTextCharFormat format = fragment.charFormat();
            int emphasis = HtmlRun::plain;
            if (format.fontWeight() >= QFont::Bold)
                emphasis |= HtmlRun::strong;
            if (format.fontItalic())
                emphasis |= HtmlRun::emphasized;
            if (isMonospace(format))
                emphasis |= HtmlRun::code;
            append(text.runs, std::move(piece), emphasis, keptLink(format));
        }
    }
    // Paragraph and line breaks at the end would show as blank lines under the text.
    while (!text.runs.empty()) {
        // Works backwards across runs: after a bold "Hi " and a plain "\n", the first pass removes
        // the "\n" run and the second shortens "Hi " to "Hi" and stops. Text made only of spaces
        // ends with no runs at all.
        QString &last = text.runs.back().text;
        qsizetype end = last.size();
        while (end > 0 && last.at(end - 1).isSpace())
            --end;
        last.truncate(end);
        if (!last.isEmpty())
            break;
        text.runs.pop_back();
    }
    return text;
}

// The reference points into the hash, so a later insertion or clearing can invalidate it. Use or
// copy it at once, as present() does.
const RenderedText &render(const QString &html)
{
    Cache &shared = cache();
    if (const auto found = shared.entries.constFind(html); found != shared.entries.constEnd())
        return *found;
    RenderedText converted = convert(html);
    ++shared.conversions;
    // With 256 entries held, the next new conversion empties the cache and is then its only entry.
    if (shared.entries.size() >= cacheLimit)
        shared.entries.clear();
    return *shared.entries.insert(html, std::move(converted));
}

// Never converts: null tells setHtml() that the work is still to be done. The pointer is as
// short-lived as the reference from render().
const RenderedText *cached(const QString &html)
{
    const Cache &shared = cache();
    const auto found = shared.entries.constFind(html);
    return found == shared.entries.constEnd() ? nullptr : &*found;
}

qsizetype cacheSize()
{
    return cache().entries.size();
}

quint64 conversionCount()
{
    return cache().conversions;
}

void clearCache()
{
    cache().entries.clear();
    cache().conversions = 0;
}

} // namespace RenderedHtml

RenderedHtmlView::RenderedHtmlView(const QString &html, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("renderedHtml"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets layouts ask heightForWidth(), so the view grows taller when wrapping needs more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, moves arrive only while a button is down and the cursor would not change
    // over a link.
    setMouseTracking(true);
    followTheme(this, [this] {
        for (Chunk &chunk : m_chunks) {
            // The accent colour is written into each document's link formats, so a new theme needs
            // new documents. Without a laid width, the heights fall back to estimates until the
            // next paint.
            chunk.document.reset();
            chunk.laidWidth = -1;
        }
        update();
    });
    setHtml(html);
}

RenderedHtmlView::~RenderedHtmlView() = default;

void RenderedHtmlView::setHtml(const QString &html)
{
    m_html = html;
    // Makes a conversion still queued for the previous HTML return without doing anything.
    ++m_generation;
    m_pending = false;
    if (const RenderedText *known = RenderedHtml::cached(html)) {
        present(*known);
        return;
    }
    m_pending = true;
    // A hidden view leaves m_pending set, and showEvent() starts the work.
    if (isVisible())
        startConversion();
}

void RenderedHtmlView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_pending)
        startConversion();
}

void RenderedHtmlView::startConversion()
{
    // The reader runs after the view is on screen, never while the page is being built.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        // If A is queued as generation 1 and B is then set as generation 2, A's call stops here
        // and B's own call does the work. Hiding and showing again can queue two calls for one
        // generation; the second finds m_pending already cleared.
        if (generation != m_generation || !m_pending)
            return;
        m_pending = false;
        present(RenderedHtml::render(m_html));
    });
}

void RenderedHtmlView::present(const RenderedText &text)
{
    // Equal text keeps the selection and the finished layouts.
    if (text == m_shown)
        return;
    m_shown = text;
    m_plain = text.plainText();
    // The old positions refer to the previous m_plain and could lie beyond the end of the new one.
    m_anchor = m_position = 0;
    split();
    updateGeometry();
    update();
}

void RenderedHtmlView::split()
{
    // Long texts are kept in pieces of a few thousand characters, each with its own layout, so that
    // a new width lays out only the pieces on screen; the others are estimated from the natural
    // widths of their paragraphs until they are seen.
    constexpr qsizetype chunkSize = 3000;
    m_chunks.clear();
    const QFontMetricsF metrics(MireloFont::ui(textSize));
    Chunk chunk;
    QString paragraph;
    auto endParagraph = [&] {
        // Measured in the regular font whatever the emphasis, because this only feeds an estimate.
        chunk.paragraphWidths.push_back(metrics.horizontalAdvance(paragraph));
        paragraph.clear();
    };
    auto endChunk = [&](int next) {
        endParagraph();
        m_chunks.push_back(std::move(chunk));
        chunk = Chunk();
        chunk.start = next;
    };
    int position = 0;
    for (const HtmlRun &run : m_shown.runs) {
        qsizetype from = 0;
        // `from` may equal the size when a run ends in a line break; the search then finds nothing
        // and the loop ends.
        while (from <= run.text.size()) {
            const qsizetype brk = run.text.indexOf(u'\n', from);
            const qsizetype to = brk < 0 ? run.text.size() : brk;
            if (to > from) {
                const QString piece = run.text.mid(from, to - from);
                chunk.runs.push_back({piece, run.emphasis, run.link});
                chunk.length += int(piece.size());
                paragraph += piece;
                position += int(piece.size());
            }
            if (brk < 0)
                break;
            // A line break takes one position whether or not it is stored. Where a chunk ends, it
            // belongs to neither side: a first chunk of length 3000 is followed by one that starts
            // at 3001. The size is tested only at a break, so one very long paragraph stays in one
            // piece.
            ++position;
            if (chunk.length >= chunkSize) {
                endChunk(position);
            } else {
                chunk.runs.push_back({QStringLiteral("\n"), HtmlRun::plain, {}});
                chunk.length += 1;
                endParagraph();
            }
            from = brk + 1;
        }
    }
    // The text after the last break still needs a chunk, and an empty text gets one empty chunk.
    if (chunk.length > 0 || m_chunks.empty())
        endChunk(position);
}

QTextDocument &RenderedHtmlView::documentOf(Chunk &chunk) const
{
    if (chunk.document)
        return *chunk.document;
    chunk.document = std::make_unique<RefusingDocument>();
    QTextDocument &document = *chunk.document;
    // No margin, so that chunk heights add up and points need only a vertical shift.
    document.setDocumentMargin(0);
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(MireloFont::ui(textSize));
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    block.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(block);
    const QColor accent = currentChrome().accent;
    for (const HtmlRun &run : chunk.runs) {
        QTextCharFormat format;
        format.setFont(runFont(run.emphasis));
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link.toString());
            format.setForeground(accent);
            format.setFontUnderline(true);
        }
        // An inserted "\n" opens a new block with the same line height and takes one position,
        // which keeps document positions equal to offsets in the chunk.
        cursor.insertText(run.text, format);
    }
    chunk.laidWidth = -1;
    return document;
}

// Exact once the chunk is laid out for this width, otherwise estimated. A paragraph 900 wide in a
// width of 400 counts as 3 lines, thus 66 high; an empty one still counts as 1 line.
int RenderedHtmlView::chunkHeight(const Chunk &chunk, int width) const
{
    if (chunk.laidWidth == width)
        return chunk.height;
    int lines = 0;
    for (const qreal natural : chunk.paragraphWidths)
        lines += std::max(1, int(std::ceil(natural / std::max(width, 1))));
    return int(lines * lineHeight);
}

void RenderedHtmlView::layOut(Chunk &chunk, int width) const
{
    if (chunk.laidWidth == width)
        return;
    QTextDocument &document = documentOf(chunk);
    document.setTextWidth(width);
    chunk.height = int(std::ceil(document.size().height()));
    chunk.laidWidth = width;
}

int RenderedHtmlView::heightForWidth(int width) const
{
    // An empty text has one empty chunk, which would otherwise count as a line.
    if (m_shown.runs.empty())
        return 0;
    int height = 0;
    for (const Chunk &chunk : m_chunks)
        height += chunkHeight(chunk, width);
    return height;
}

QSize RenderedHtmlView::sizeHint() const
{
    // Before the first resize, width() is only Qt's default for a new widget, so 320 stands in for
    // it.
    const int width = this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : 320;
    return {width, heightForWidth(width)};
}

QSize RenderedHtmlView::minimumSizeHint() const
{
    return {0, 0};
}

// Points above the text give the first chunk and points below it the last, so a drag beyond the
// edge still selects. With no chunks the result is 0, which callers must rule out first.
int RenderedHtmlView::chunkAt(int y) const
{
    int top = 0;
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        const int height = chunkHeight(m_chunks[i], width());
        if (y < top + height || i + 1 == m_chunks.size())
            return int(i);
        top += height;
    }
    return 0;
}

int RenderedHtmlView::chunkTop(int index) const
{
    int top = 0;
    for (int i = 0; i < index; ++i)
        top += chunkHeight(m_chunks[std::size_t(i)], width());
    return top;
}

void RenderedHtmlView::paintEvent(QPaintEvent *event)
{
    if (m_shown.runs.empty())
        return;
    const int width = this->width();
    const QRect exposed = event->rect();
    // Lay out exactly what is to be painted; a piece whose height differed from its estimate moves
    // the ones below it, so the walk repeats until the painted pieces stand still.
    const int before = heightForWidth(width);
    // A chunk estimated at 440 that comes out at 400 pulls the next one up by 40, perhaps into
    // view, where it needs a layout too. Four passes are the limit.
    for (int pass = 0; pass < 4; ++pass) {
        bool moved = false;
        int top = 0;
        for (Chunk &chunk : m_chunks) {
            const int height = chunkHeight(chunk, width);
            // QRect::bottom() is the last row inside the rectangle, hence the + 1.
            if (top < exposed.bottom() + 1 && top + height > exposed.top() && chunk.laidWidth != width) {
                layOut(chunk, width);
                moved = moved || chunk.height != height;
            }
            top += chunkHeight(chunk, width);
        }
        if (!moved)
            break;
    }
    QPainter painter(this);
    painter.setClipRect(exposed);
    const int from = std::min(m_anchor, m_position);
    const int to = std::max(m_anchor, m_position);
    int top = 0;
    for (Chunk &chunk : m_chunks) {
        const int height = chunkHeight(chunk, width);
        // The width test also guarantees a document, since laidWidth takes a real width only in
        // layOut().
        if (top < exposed.bottom() + 1 && top + height > exposed.top() && chunk.laidWidth == width) {
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(exposed.translated(0, -top));
            context.palette.setColor(QPalette::Text, currentChrome().ink);
            const int end = chunk.start + chunk.length;
            // The selection is cut to the chunk and shifted to its start: 2990 to 3010 in a chunk
            // that starts at 3001 becomes 0 to 9.
            if (from < to && from < end && to > chunk.start) {
                QAbstractTextDocumentLayout::Selection selection;
                selection.cursor = QTextCursor(chunk.document.get());
                selection.cursor.setPosition(std::max(from, chunk.start) - chunk.start);
                selection.cursor.setPosition(std::min(to, end) - chunk.start, QTextCursor::KeepAnchor);
                selection.format.setBackground(palette().color(QPalette::Highlight));
                selection.format.setForeground(palette().color(QPalette::HighlightedText));
                context.selections.append(selection);
            }
            painter.save();
            painter.translate(0, top);
            chunk.document->documentLayout()->draw(&painter, context);
            painter.restore();
        }
        top += height;
    }
    // Exact heights may have replaced estimates. The layout is told after painting, not during it,
    // and only when the total changed.
    if (heightForWidth(width) != before)
        QTimer::singleShot(0, this, [this] { updateGeometry(); });
}

int RenderedHtmlView::positionAt(QPoint point) const
{
    if (m_chunks.empty() || m_shown.runs.empty())
        return 0;
    const int index = chunkAt(point.y());
    Chunk &chunk = const_cast<Chunk &>(m_chunks[std::size_t(index)]);
    // The hit test needs a finished layout. It may change this chunk's height but not its top,
    // which depends only on the chunks above.
    layOut(chunk, width());
    const int local = chunk.document->documentLayout()->hitTest(point - QPoint(0, chunkTop(index)), Qt::FuzzyHit);
    // A miss is reported as -1 and becomes the start of the chunk.
    return chunk.start + std::clamp(local, 0, chunk.length);
}

QUrl RenderedHtmlView::linkAt(QPoint point) const
{
    if (m_chunks.empty() || m_shown.runs.empty())
        return {};
    const int index = chunkAt(point.y());
    Chunk &chunk = const_cast<Chunk &>(m_chunks[std::size_t(index)]);
    layOut(chunk, width());
    const QString href = chunk.document->documentLayout()->anchorAt(point - QPoint(0, chunkTop(index)));
    // Documents get their links only from runs, so whatever comes back here has passed keptLink().
    return href.isEmpty() ? QUrl() : QUrl(href);
}

QString RenderedHtmlView::selectedText() const
{
    // A drag to the left or upwards puts the position before the anchor.
    const int from = std::min(m_anchor, m_position);
    const int to = std::max(m_anchor, m_position);
    return m_plain.mid(from, to - from);
}

void RenderedHtmlView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressPoint = event->position().toPoint();
    // Equal ends mean no selection, so a press also clears the old one.
    m_anchor = m_position = positionAt(m_pressPoint);
    m_selecting = true;
    update();
}

void RenderedHtmlView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_selecting) {
        m_position = positionAt(point);
        update();
        return;
    }
    setCursor(linkAt(point).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void RenderedHtmlView::mouseReleaseEvent(QMouseEvent *event)
{
    // A double click does not set m_selecting, so the release after it goes to the base class and
    // the selected word stays.
    if (event->button() != Qt::LeftButton || !m_selecting)
        return QWidget::mouseReleaseEvent(event);
    m_selecting = false;
    // A small drag can start and end at the same character, so the distance from the press is
    // tested as well.
    const QPoint point = event->position().toPoint();
    // A click, not a drag, on a link opens it.
    if (m_anchor == m_position && (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) {
        const QUrl link = linkAt(point);
        if (!link.isEmpty())
            openExternalUrl(link.toString(), this);
    }
}

// Letters and digits on both sides of the point are taken: position 5 in "foo-bar" selects 4 to 7,
// "bar". Between two other characters the selection is empty.
void RenderedHtmlView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int at = positionAt(event->position().toPoint());
    qsizetype from = at;
    qsizetype to = at;
    while (from > 0 && m_plain.at(from - 1).isLetterOrNumber())
        --from;
    while (to < m_plain.size() && m_plain.at(to).isLetterOrNumber())
        ++to;
    m_anchor = int(from);
    m_position = int(to);
    update();
}

void RenderedHtmlView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        m_position = int(m_plain.size());
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RenderedHtmlView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("Copy"));
    copyAction->setEnabled(m_anchor != m_position);
    connect(copyAction, &QAction::triggered, this, &RenderedHtmlView::copy);
    menu.exec(event->globalPos());
}

void RenderedHtmlView::copy() const
{
    // Without a selection the clipboard keeps what it holds.
    if (m_anchor != m_position)
        QGuiApplication::clipboard()->setText(selectedText());
}

#include "moc_RenderedHtml.cpp"
