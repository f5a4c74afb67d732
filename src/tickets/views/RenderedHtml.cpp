/*
 * Turns HTML into a list of styled text runs and shows them in a widget with selection, copying
 * and links. convert lets a QTextDocument parse the source and keeps only text, three kinds of
 * emphasis and https links; render stores its results in a cache that the views share. A view
 * shows a cached text at once and otherwise converts once it is visible, then fills its own
 * document from the runs. That document has one layout width at a time, so painting and hit
 * testing first call layOut with the widget's width.
 */
#include "tickets/views/RenderedHtml.h"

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

// Both are used by rebuild, which gives each line a fixed height of 22 whatever its font, so code
// and plain text keep the same line distance.
constexpr qreal textSize = 14;
constexpr qreal lineHeight = 22;

// The fixed pitch flag is tried first; failing that, a family name that contains "courier" or
// "mono" in any case is enough.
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
    // The test is case-sensitive and looks at the raw text, before any parsing could change the
    // scheme's spelling. "HTTPS:" or a leading space therefore makes the link plain text.
    if (!href.startsWith(u"https:"))
        return {};
    return openableExternalUrl(href);
}

// Keeps two rules for the list: no run is empty, and neighbours differ in emphasis or link. A
// plain "a", a line break and a plain "b" end up as one run, while a line break after bold text
// starts a new one.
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

// The block must belong to a list. Bullet styles all get the same bullet; numbered and lettered
// ones get Qt's own item text, such as "1.", and a space.
QString listMarker(const QTextBlock &block)
{
    QTextList *list = block.textList();
    const QTextListFormat::Style style = list->format().style();
    if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
        || style == QTextListFormat::ListSquare || style == QTextListFormat::ListStyleUndefined)
        return QStringLiteral("\u2022 ");
    return list->itemText(block) + u' ';
}

struct Cache
{
    QHash<QString, RenderedText> entries;
    quint64 conversions = 0;
};

// Made at first use and kept until the program ends. There is no lock, so it belongs to one
// thread.
Cache &cache()
{
    static Cache shared;
    return shared;
}

QFont runFont(int emphasis)
{
    // Code is set one size smaller, 13 against 14. Emphasis is a set of bits, so a run can be
    // bold, italic and code at once.
    QFont font = (emphasis & HtmlRun::code) ? MireloFont::mono(textSize - 1) : MireloFont::ui(textSize);
    if (emphasis & HtmlRun::strong)
        font.setWeight(QFont::Bold);
    if (emphasis & HtmlRun::emphasized)
        font.setItalic(true);
    return font;
}

} // namespace

QString RenderedText::plainText() const
{
    QString text;
    for (const HtmlRun &run : runs)
        text += run.text;
    return text;
}

// QTextDocument asks here for what the HTML refers to. The name is recorded, and the empty answer
// means that this class loads nothing.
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
    // These tags go before parsing, so the images removed here are neither asked for nor listed in
    // `refused`.
    source.remove(image);
    RefusingDocument document;
    document.setHtml(source);
    // `refused` may be null; otherwise its former content is replaced by the names asked for so
    // far.
    if (refused)
        *refused = document.refused();

    RenderedText text;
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
            // A line break within a paragraph arrives as a line separator. As a newline it later
            // starts a block of its own in the view's document.
            piece.replace(QChar::LineSeparator, u'\n');
            // This character stands for an embedded object, which has no text to show.
            piece.remove(QChar::ObjectReplacementCharacter);
            const QTextCharFormat format = fragment.charFormat();
            int emphasis = HtmlRun::plain;
            // Bold is 700 in Qt, so a half-bold weight of 600 stays plain.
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

// The reference points into the cache and holds only until the next insertion or clearing, so a
// caller must copy what it wants to keep, as present does.
const RenderedText &render(const QString &html)
{
    Cache &shared = cache();
    if (const auto found = shared.entries.constFind(html); found != shared.entries.constEnd())
        return *found;
    RenderedText converted = convert(html);
    ++shared.conversions;
    // A full cache is emptied as a whole rather than entry by entry; texts still in use are
    // converted again when next asked for.
    if (shared.entries.size() >= cacheLimit)
        shared.entries.clear();
    return *shared.entries.insert(html, std::move(converted));
}

// Only looks and never converts, so it is cheap enough to call while a page is built. The pointer
// is null for an unknown text and holds no longer than the reference from render.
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

// Counts the conversions made by render since the last clearCache; direct calls of convert are not
// included.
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
    , m_document(new RefusingDocument(this))
{
    setObjectName(QStringLiteral("renderedHtml"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    followTheme(this, [this] { rebuild(); });
    setHtml(html);
}

// A text not in the cache waits until the view is visible. Until it is converted, the view goes on
// showing its former text.
void RenderedHtmlView::setHtml(const QString &html)
{
    m_html = html;
    // A new number makes any conversion already queued for the former text do nothing.
    ++m_generation;
    m_pending = false;
    if (const RenderedText *known = RenderedHtml::cached(html)) {
        present(*known);
        return;
    }
    m_pending = true;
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
        // Skips a call for a replaced text, and also a second call for the same text, as the first
        // one clears `m_pending`.
        if (generation != m_generation || !m_pending)
            return;
        m_pending = false;
        present(RenderedHtml::render(m_html));
    });
}

void RenderedHtmlView::present(const RenderedText &text)
{
    // The same text, once laid out, keeps its layout and the person's selection.
    if (text == m_shown && m_laidWidth >= 0)
        return;
    m_shown = text;
    // The old positions may lie past the end of the new text, so the selection is dropped before
    // the document changes.
    m_anchor = m_position = 0;
    rebuild();
}

// Fills the document from `m_shown`. It also runs on a theme change, because the link colour is
// stored in the text; the selection stays valid then, as the characters are the same.
void RenderedHtmlView::rebuild()
{
    m_document->clear();
    m_document->setDefaultFont(MireloFont::ui(textSize));
    QTextCursor cursor(m_document);
    QTextBlockFormat block;
    block.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    // Set before any text goes in: the blocks that newlines create on insertion take over this
    // format.
    cursor.setBlockFormat(block);
    const QColor accent = currentChrome().accent;
    for (const HtmlRun &run : m_shown.runs) {
        QTextCharFormat format;
        format.setFont(runFont(run.emphasis));
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link.toString());
            format.setForeground(accent);
            format.setFontUnderline(true);
        }
        cursor.insertText(run.text, format);
    }
    // -1 matches no width, so the next layOut works on the new text. The stored heights belong to
    // the old text and go as well.
    m_laidWidth = -1;
    m_heights.clear();
    updateGeometry();
    update();
}

void RenderedHtmlView::layOut(int width) const
{
    if (width == m_laidWidth)
        return;
    m_laidWidth = width;
    m_document->setTextWidth(width);
}

// Layouts may ask for several widths in turn, and each new one lays the document out again, so up
// to 16 heights are kept. The document can be left at a width other than the widget's.
int RenderedHtmlView::heightForWidth(int width) const
{
    if (m_shown.runs.empty())
        return 0;
    if (const auto known = m_heights.constFind(width); known != m_heights.constEnd())
        return *known;
    layOut(width);
    // Rounded up, so that a height of 43.2 gives 44 and the last line is not cut.
    const int height = int(std::ceil(m_document->size().height()));
    if (m_heights.size() >= 16)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize RenderedHtmlView::sizeHint() const
{
    const int width = m_laidWidth > 0 ? m_laidWidth : 320;
    return {width, heightForWidth(width)};
}

QSize RenderedHtmlView::minimumSizeHint() const
{
    return {0, 0};
}

void RenderedHtmlView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut(width());
}

void RenderedHtmlView::paintEvent(QPaintEvent *event)
{
    if (m_shown.runs.empty())
        return;
    // A height asked for since the last paint may have left the document at another width.
    layOut(width());
    QPainter painter(this);
    painter.setClipRect(event->rect());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = event->rect();
    // Text without a colour of its own takes this one, so only links carry a colour in the
    // document.
    context.palette.setColor(QPalette::Text, currentChrome().ink);
    if (m_anchor != m_position) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_document);
        selection.cursor.setPosition(m_anchor);
        selection.cursor.setPosition(m_position, QTextCursor::KeepAnchor);
        selection.format.setBackground(palette().color(QPalette::Highlight));
        selection.format.setForeground(palette().color(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    m_document->documentLayout()->draw(&painter, context);
}

int RenderedHtmlView::positionAt(QPoint point) const
{
    layOut(width());
    // The fuzzy hit gives the nearest position when the point is beside the text; a result of -1
    // becomes 0.
    const int position = m_document->documentLayout()->hitTest(point, Qt::FuzzyHit);
    return std::max(0, position);
}

QUrl RenderedHtmlView::linkAt(QPoint point) const
{
    layOut(width());
    const QString href = m_document->documentLayout()->anchorAt(point);
    return href.isEmpty() ? QUrl() : QUrl(href);
}

QString RenderedHtmlView::selectedText() const
{
    QTextCursor cursor(m_document);
    cursor.setPosition(m_anchor);
    cursor.setPosition(m_position, QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    // A cursor's selected text separates paragraphs with U+2029, which other programs may not show
    // as a line break.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

void RenderedHtmlView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressPoint = event->position().toPoint();
    // A press puts both ends at one place, which clears the former selection; a drag then moves
    // only `m_position`.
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
    // Mouse tracking sends moves without a pressed button too, and these only choose the cursor.
    setCursor(linkAt(point).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void RenderedHtmlView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting)
        return QWidget::mouseReleaseEvent(event);
    m_selecting = false;
    const QPoint point = event->position().toPoint();
    // A click, not a drag, on a link opens it.
    if (m_anchor == m_position && (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) {
        const QUrl link = linkAt(point);
        if (!link.isEmpty())
            openExternalUrl(link.toString());
    }
}

// `m_selecting` stays false here, so the release that follows neither changes the word's selection
// nor opens a link.
void RenderedHtmlView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTextCursor cursor(m_document);
    cursor.setPosition(positionAt(event->position().toPoint()));
    cursor.select(QTextCursor::WordUnderCursor);
    m_anchor = cursor.anchor();
    m_position = cursor.position();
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
        // characterCount includes the final paragraph separator: "abc" counts 4, and its last
        // position is 3.
        m_position = m_document->characterCount() - 1;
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

// Without a selection the clipboard keeps its content; with one it gets plain text only.
void RenderedHtmlView::copy() const
{
    if (m_anchor != m_position)
        QGuiApplication::clipboard()->setText(selectedText());
}

#include "moc_RenderedHtml.cpp"
