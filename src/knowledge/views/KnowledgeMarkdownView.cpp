#include "knowledge/views/KnowledgeMarkdownView.h"

#include "knowledge/KnowledgeLink.h"
#include "knowledge/VaultReader.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QAbstractTextDocumentLayout>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QAbstractButton>

#include <algorithm>
#include <cmath>

namespace {

using Markdown = KnowledgeMarkdown;

// The frame of a table: a 1-point hairline inside its edge, around rows that fill the rest.
class TableFrame : public QWidget
{
public:
    TableFrame() { followTheme(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintBox(painter, QRectF(rect()), 0, BoxLook{Qt::transparent, currentChrome().hairline, 1});
    }
};

// Content that keeps its width and scrolls sideways when the page is narrower: code lines and
// tables never wrap. The area is as tall as the content, plus the scroll bar when it shows.
class SidewaysScroll : public QScrollArea
{
public:
    explicit SidewaysScroll(QWidget *content)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int width = std::max(content->sizeHint().width(), content->minimumWidth());
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        content->resize(width, height);
        setWidget(content);
        fit();
    }

    QSize sizeHint() const override { return {widget()->width(), height()}; }
    QSize minimumSizeHint() const override { return {40, height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        const bool wide = widget()->width() > width();
        const int wanted = widget()->height() + (wide ? horizontalScrollBar()->sizeHint().height() : 0);
        if (wanted != height())
            setFixedHeight(wanted);
    }
};

// An image scaled into the width it is given, keeping its shape, never taller than the limit.
class ScaledImage : public QWidget
{
public:
    explicit ScaledImage(QImage image)
        : m_image(std::move(image))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override { return {m_image.width(), heightForWidth(m_image.width())}; }
    QSize minimumSizeHint() const override { return {1, 1}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return drawnSize(width).height(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), drawnSize(width())), m_image);
    }

private:
    QSize drawnSize(int width) const
    {
        if (m_image.isNull() || width <= 0)
            return {0, 0};
        QSize size = m_image.size();
        size.scale(std::min(width, m_image.width()), KnowledgeImage::maximumHeight, Qt::KeepAspectRatio);
        return size;
    }

    QImage m_image;
};

// Between two blocks of the page.
constexpr int spacing = 16;

qreal headingSize(int level)
{
    switch (level) {
    case 1:
        return 26;
    case 2:
        return 21;
    case 3:
        return 17;
    default:
        return 15;
    }
}

Qt::Alignment alignmentOf(Markdown::Table::Alignment alignment)
{
    switch (alignment) {
    case Markdown::Table::Alignment::center:
        return Qt::AlignHCenter;
    case Markdown::Table::Alignment::right:
        return Qt::AlignRight;
    case Markdown::Table::Alignment::left:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

KnowledgeTextView::KnowledgeTextView(KnowledgeMarkdown::StyledText text, QFont font, qreal lineHeight,
                                     Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_font(std::move(font))
    , m_lineHeight(lineHeight)
    , m_alignment(alignment)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(m_text.text);
    build();
    followTheme(this, [this] {
        build();
        updateGeometry();
    });
}

void KnowledgeTextView::build()
{
    const ChromeColors<QColor> &chrome = currentChrome();
    m_hint.reset();
    m_heights.clear();
    m_document.clear();
    m_document.setDocumentMargin(0);
    m_document.setDefaultFont(m_font);
    QTextOption option = m_document.defaultTextOption();
    option.setAlignment(m_alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document.setDefaultTextOption(option);

    QTextCursor cursor(&m_document);
    const auto insert = [&](const QString &piece, unsigned styles, const QString &link) {
        QTextCharFormat format;
        if (styles & Markdown::code) {
            format.setFont(MireloFont::mono(12.5), QTextCharFormat::FontPropertiesAll);
            format.setBackground(chrome.strip);
        }
        format.setForeground(chrome.ink);
        if (styles & Markdown::strong)
            format.setFontWeight(QFont::DemiBold);
        if (styles & Markdown::emphasis)
            format.setFontItalic(true);
        if (styles & Markdown::strikethrough)
            format.setFontStrikeOut(true);
        if (!link.isEmpty()) {
            // The address stays as written: the page view decides what it leads to.
            format.setAnchor(true);
            format.setAnchorHref(link);
            format.setForeground(chrome.accent);
            format.setFontUnderline(true);
        }
        cursor.insertText(piece, format);
    };
    if (m_text.spans.isEmpty()) {
        insert(m_text.text, Markdown::plainStyle, {});
    } else {
        for (const Markdown::Span &span : m_text.spans)
            insert(m_text.text.mid(span.start, span.length), span.styles, span.link);
    }
    if (m_lineHeight > 0) {
        QTextBlockFormat lines;
        lines.setLineHeight(m_lineHeight, QTextBlockFormat::MinimumHeight);
        cursor.select(QTextCursor::Document);
        cursor.mergeBlockFormat(lines);
    }
    update();
}

void KnowledgeTextView::useWidth(qreal width) const
{
    // Setting a width lays the whole document out again, even when it is the same width.
    if (m_document.textWidth() != width)
        m_document.setTextWidth(width);
}

int KnowledgeTextView::heightForWidth(int width) const
{
    width = std::max(width, 1);
    if (const auto known = m_heights.constFind(width); known != m_heights.cend())
        return *known;
    useWidth(width);
    const int height = int(std::ceil(m_document.size().height()));
    // A page asks about a few widths at a time: the one it has, and those of a resize under way.
    if (m_heights.size() >= 8)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize KnowledgeTextView::sizeHint() const
{
    if (!m_hint) {
        useWidth(-1);
        const int natural = int(std::ceil(m_document.idealWidth()));
        const int width = std::max(1, std::min(natural, 560));
        m_hint = QSize(width, heightForWidth(width));
    }
    return *m_hint;
}

QSize KnowledgeTextView::minimumSizeHint() const
{
    return {std::min(sizeHint().width(), 40), 1};
}

void KnowledgeTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    useWidth(width());
}

void KnowledgeTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    useWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, currentChrome().ink);
    m_document.documentLayout()->draw(&painter, context);
}

QString KnowledgeTextView::linkAt(const QPoint &point) const
{
    useWidth(width());
    return m_document.documentLayout()->anchorAt(point);
}

void KnowledgeTextView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void KnowledgeTextView::mousePressEvent(QMouseEvent *event)
{
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(event);
}

void KnowledgeTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const QString pressed = std::exchange(m_pressedLink, QString());
    // A link opens when the button is let go over the link it went down on.
    if (!pressed.isEmpty() && event->button() == Qt::LeftButton && linkAt(event->position().toPoint()) == pressed) {
        Q_EMIT linkActivated(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

KnowledgeImage::KnowledgeImage(KnowledgeSource source, QString pageID, QUrl url, QString alt, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_pageID(std::move(pageID))
    , m_url(std::move(url))
    , m_alt(std::move(alt))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    rebuild();
}

KnowledgeImage::~KnowledgeImage()
{
    if (m_loading)
        m_loading->cancel();
}

void KnowledgeImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loading) {
        m_loading = CancellationToken();
        load(*m_loading);
    }
}

void KnowledgeImage::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    if (m_loading)
        m_loading->cancel();
    m_loading.reset();
    if (isVisible()) {
        m_loading = CancellationToken();
        load(*m_loading);
    }
    rebuild();
}

void KnowledgeImage::rebuild()
{
    emptyLayout(layout());
    QWidget *shown = nullptr;
    if (m_image) {
        shown = new ScaledImage(*m_image);
        shown->setObjectName(QStringLiteral("loadedImage"));
        shown->setAccessibleName(m_alt.isEmpty() ? QStringLiteral("Local image") : m_alt);
    } else if (KnowledgeLink::classify(m_url).kind == KnowledgeLink::Kind::external) {
        // Never fetched: the address opens elsewhere, if the page view allows it.
        auto *link = new LinkButton(m_alt.isEmpty() ? QStringLiteral("Open image") : m_alt);
        const QString address = m_url.toString(QUrl::FullyEncoded);
        connect(link, &QAbstractButton::clicked, this, [this, address] { Q_EMIT linkActivated(address); });
        shown = link;
    } else if (m_failure) {
        shown = new QWidget;
        auto *row = new QHBoxLayout(shown);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new SymbolMark(QStringLiteral("rectangle"), 12, &ChromeColors<QColor>::muted));
        row->addWidget(new ThemedLabel(*m_failure, MireloFont::ui(12), &ChromeColors<QColor>::muted, true), 1);
    } else {
        shown = new BusySpinner;
    }
    layout()->addWidget(shown);
    layout()->setAlignment(shown, Qt::AlignLeft | Qt::AlignTop);
}

void KnowledgeImage::fail(const CancellationToken &cancel)
{
    if (cancel.isCancelled())
        return;
    m_failure = QStringLiteral("Image unavailable") + (m_alt.isEmpty() ? QString() : QStringLiteral(": ") + m_alt)
                + QLatin1Char('.');
    rebuild();
    Q_EMIT stateChanged();
}

QCoro::Task<> KnowledgeImage::load(CancellationToken cancel)
{
    const QPointer<KnowledgeImage> self(this);
    const QUrl url = m_url;
    if (m_source.is<KnowledgeSource::Connection>()) {
        m_failure = QStringLiteral("Open this image at its source.");
        rebuild();
        Q_EMIT stateChanged();
        co_return;
    }
    if (KnowledgeLink::classify(url).kind == KnowledgeLink::Kind::external)
        co_return;
    const QString root = std::get<KnowledgeSource::Vault>(m_source.value).folder.toLocalFile();

    std::optional<QString> file = KnowledgeLink::appID(url, QStringLiteral("/asset"));
    if (!file && url.scheme().isEmpty() && url.host().isEmpty() && m_pageID.startsWith(QStringLiteral("note:"))) {
        // The reader points at the token in this frame, which outlives the pool's work.
        QFuture<VaultResult<std::optional<QString>>> resolving =
            QtConcurrent::run([root, note = m_pageID.mid(5), reference = url.path(), token = &cancel] {
                return VaultReader(root, token).resolveReference(note, reference);
            });
        const VaultResult<std::optional<QString>> resolved = co_await resolving;
        if (!self || cancel.isCancelled())
            co_return;
        if (resolved && *resolved)
            file = **resolved;
    }
    if (!file) {
        fail(cancel);
        co_return;
    }
    QFuture<VaultResult<QByteArray>> reading = QtConcurrent::run(
        [root, path = *file, token = &cancel] { return VaultReader(root, token).imageData(path); });
    const VaultResult<QByteArray> bytes = co_await reading;
    if (!self || cancel.isCancelled())
        co_return;
    const QImage decoded = bytes ? QImage::fromData(*bytes) : QImage();
    if (decoded.isNull()) {
        fail(cancel);
        co_return;
    }
    m_image = decoded;
    rebuild();
    Q_EMIT stateChanged();
}

KnowledgeMarkdownView::KnowledgeMarkdownView(const KnowledgeMarkdown &markdown, KnowledgeSource source, QString pageID,
                                             QString title, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_pageID(std::move(pageID))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_slots.reserve(size_t(markdown.blocks.size()));
    for (const Markdown::Block &block : markdown.blocks) {
        Slot slot;
        slot.block = block;
        slot.title = block.id == 0 && block.kind == Markdown::Block::Kind::heading && block.level == 1
                     && block.content.plainText() == title;
        for (const Markdown::Segment &segment : block.content.segments) {
            slot.characters += int(segment.text.text.size());
            slot.images += segment.image ? 1 : 0;
        }
        if (block.kind == Markdown::Block::Kind::code)
            slot.lines = int(block.content.plainText().count(QLatin1Char('\n'))) + 1;
        if (block.table) {
            slot.lines = int(block.table->rows.size());
            // A cell wraps at its own width: the longest cell of the table stands for each row.
            for (const Markdown::Table::Row &row : block.table->rows)
                for (const Markdown::Paragraph &cell : row.cells)
                    slot.characters = std::max(slot.characters, int(cell.plainText().size()));
        }
        const QString identifier = blockIdentifier(block);
        m_index.insert(identifier, int(m_slots.size()));
        m_order.append(identifier);
        m_slots.push_back(std::move(slot));
    }
    computeTops();
}

QString KnowledgeMarkdownView::blockIdentifier(const KnowledgeMarkdown::Block &block)
{
    return block.anchor ? *block.anchor : QStringLiteral("block:") + QString::number(block.id);
}

QWidget *KnowledgeMarkdownView::blockWidget(const QString &identifier)
{
    const auto found = m_index.constFind(identifier);
    if (found == m_index.cend())
        return nullptr;
    // Laid out where it stands now, the blocks above at their estimates: a scroll to it makes it
    // the block at the top, which then stays in place while the blocks around it are laid out.
    useWidth(width());
    measure(*found);
    computeTops();
    place(*found);
    return m_slots[size_t(*found)].widget;
}

QSize KnowledgeMarkdownView::sizeHint() const
{
    constexpr int natural = 560;
    return {natural, heightForWidth(natural)};
}

QSize KnowledgeMarkdownView::minimumSizeHint() const
{
    return {40, 0};
}

int KnowledgeMarkdownView::heightForWidth(int width) const
{
    if (width == m_width)
        return m_total;
    // At another width only the estimates are known; the blocks laid out keep their heights as the
    // better guess until they are laid out there.
    int total = 0;
    for (size_t i = 0; i < m_slots.size(); ++i)
        total += extent(int(i), width);
    return std::max(0, total - (m_slots.empty() ? 0 : spacing));
}

bool KnowledgeMarkdownView::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        // The nearest scroll area that this view scrolls in, through any widgets between.
        QAbstractScrollArea *area = nullptr;
        for (QWidget *at = parentWidget(); at && !area; at = at->parentWidget()) {
            auto *around = qobject_cast<QAbstractScrollArea *>(at->parentWidget());
            if (around && around->viewport() == at)
                area = around;
        }
        follow(area);
    } else if (event->type() == QEvent::LayoutRequest) {
        // A shown block changed its size (an image loaded, the theme changed): lay them out again.
        for (int i = m_first; i <= m_last && i < int(m_slots.size()); ++i)
            m_slots[size_t(i)].height = -1;
        arrange();
    }
    return QWidget::event(event);
}

void KnowledgeMarkdownView::follow(QAbstractScrollArea *area)
{
    if (m_viewport == (area ? area->viewport() : nullptr))
        return;
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    if (m_bar)
        disconnect(m_bar, nullptr, this, nullptr);
    m_viewport = area ? area->viewport() : nullptr;
    m_bar = area ? area->verticalScrollBar() : nullptr;
    m_keep.reset();
    if (!area)
        return;
    m_viewport->installEventFilter(this);
    connect(m_bar, &QScrollBar::valueChanged, this, [this] {
        if (m_arranging)
            return;
        // Someone else moved the page, and the block to keep is the one now at the top; unless the
        // range only cut the position short.
        if (!std::exchange(m_clamped, false))
            m_keep.reset();
        arrange();
    });
    connect(m_bar, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        if (m_arranging)
            return;
        // A range that no longer holds the position cuts it short next: the block at the top now
        // is kept until the page has grown to where it stands.
        const int value = m_bar->value();
        if (value < minimum || value > maximum) {
            if (const std::optional<QRect> shown = shownRect(); shown && !m_keep && !m_tops.empty()) {
                const int top = blockAt(shown->top());
                m_keep = Anchor{top, shown->top() - m_tops[size_t(top)]};
            }
            m_clamped = true;
        } else if (m_keep) {
            arrange();
        }
    });
}

bool KnowledgeMarkdownView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

void KnowledgeMarkdownView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void KnowledgeMarkdownView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    arrange();
}

std::optional<QRect> KnowledgeMarkdownView::shownRect() const
{
    if (!m_viewport || !m_bar)
        return std::nullopt;
    return QRect(mapFrom(m_viewport, QPoint(0, 0)), m_viewport->size());
}

QWidget *KnowledgeMarkdownView::widgetOf(int index)
{
    Slot &slot = m_slots[size_t(index)];
    if (slot.widget)
        return slot.widget;
    if (slot.title) {
        // It only marks the top for a scroll.
        slot.widget = new QWidget(this);
        slot.widget->setFixedHeight(0);
    } else {
        slot.widget = blockRow(slot.block);
        slot.widget->setParent(this);
    }
    slot.widget->setObjectName(m_order[index]);
    // Shown once it is placed.
    slot.widget->hide();
    return slot.widget;
}

int KnowledgeMarkdownView::measure(int index)
{
    Slot &slot = m_slots[size_t(index)];
    if (slot.height >= 0)
        return slot.height;
    QWidget *row = widgetOf(index);
    const int width = std::max(m_width, 1);
    int height = slot.title ? 0 : row->heightForWidth(width);
    if (height < 0)
        height = row->sizeHint().height();
    slot.height = std::max(height, slot.title ? 0 : row->minimumHeight());
    return slot.height;
}

int KnowledgeMarkdownView::estimate(const Slot &slot, int width) const
{
    if (slot.title)
        return 0;
    const Markdown::Block &block = slot.block;
    const int room = std::max(40, width - block.indent * 22 - (block.marker ? 30 : 0) - (block.quoteDepth > 0 ? 13 : 0));
    const auto lines = [&](qreal characterWidth) {
        return std::max(1, int(std::ceil(slot.characters * characterWidth / room)));
    };
    switch (block.kind) {
    case Markdown::Block::Kind::heading: {
        const qreal size = headingSize(block.level);
        return 8 + int(std::ceil(lines(size * 0.55) * size * 1.35));
    }
    case Markdown::Block::Kind::paragraph:
        return (slot.characters > 0 || slot.images == 0 ? lines(7.2) * 22 : 0) + slot.images * 208;
    case Markdown::Block::Kind::code:
        return 30 + slot.lines * 17 + (block.language && !block.language->isEmpty() ? 23 : 0);
    case Markdown::Block::Kind::table: {
        const int cellLines = std::max(1, int(std::ceil(slot.characters * 6.6 / 190)));
        return 2 + slot.lines * (21 + cellLines * 19);
    }
    case Markdown::Block::Kind::rule:
        return 1;
    }
    return 0;
}

int KnowledgeMarkdownView::extent(int index, int width) const
{
    const Slot &slot = m_slots[size_t(index)];
    if (slot.title)
        return 0;
    const int height = slot.height >= 0 ? slot.height : estimate(slot, width);
    return height + spacing;
}

void KnowledgeMarkdownView::computeTops()
{
    const int width = std::max(m_width, 1);
    m_tops.resize(m_slots.size());
    int top = 0;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_tops[i] = top;
        top += extent(int(i), width);
    }
    m_total = std::max(0, top - (m_slots.empty() ? 0 : spacing));
}

int KnowledgeMarkdownView::blockAt(int y) const
{
    if (m_tops.empty())
        return -1;
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return after == m_tops.begin() ? 0 : int(after - m_tops.begin()) - 1;
}

void KnowledgeMarkdownView::useWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    for (Slot &slot : m_slots)
        slot.height = -1;
}

void KnowledgeMarkdownView::place(int index)
{
    Slot &slot = m_slots[size_t(index)];
    QWidget *row = widgetOf(index);
    const QRect wanted(0, m_tops[size_t(index)], std::max(m_width, 0), slot.height >= 0 ? slot.height : 0);
    if (row->geometry() != wanted)
        row->setGeometry(wanted);
    if (row->isHidden())
        row->show();
}

void KnowledgeMarkdownView::arrange()
{
    if (m_arranging || m_slots.empty())
        return;
    const QScopedValueRollback arranging(m_arranging, true);
    const std::optional<QRect> shown = shownRect();
    // The block at the top of the view, found before any height changes.
    std::optional<Anchor> anchor = m_keep;
    if (shown && !anchor) {
        const int top = blockAt(shown->top());
        anchor = Anchor{top, shown->top() - m_tops[size_t(top)]};
    }
    useWidth(width());
    const int count = int(m_slots.size());
    int first = 0;
    int last = count - 1;
    if (!shown) {
        for (int i = 0; i < count; ++i)
            measure(i);
    } else {
        // A quarter of a view more above and below, so that a short scroll finds its blocks ready.
        const int margin = shown->height() / 4;
        first = last = anchor->block;
        for (int i = anchor->block, covered = -anchor->offset; i < count; ++i) {
            measure(i);
            last = i;
            covered += extent(i, m_width);
            if (covered >= shown->height() + margin)
                break;
        }
        for (int i = anchor->block - 1, covered = 0; i >= 0 && covered < margin; --i) {
            measure(i);
            first = i;
            covered += extent(i, m_width);
        }
    }
    const int before = m_total;
    computeTops();
    for (int i = 0; i < count; ++i) {
        // A block laid out before and off screen now stays hidden at its place, so that whoever
        // holds its widget, a scroll on its way to it, finds where it stands.
        if (QWidget *hidden = m_slots[size_t(i)].widget; hidden && (i < first || i > last)) {
            hidden->hide();
            hidden->move(0, m_tops[size_t(i)]);
        }
    }
    for (int i = first; i <= last; ++i)
        place(i);
    m_first = first;
    m_last = last;
    if (m_total != before)
        updateGeometry();
    if (!shown)
        return;
    // Keep the block at the top where it was on the screen.
    QScrollBar *bar = m_bar;
    const int wanted = bar->value() + m_tops[size_t(anchor->block)] + anchor->offset - shown->top();
    bar->setValue(wanted);
    if (bar->value() == wanted)
        m_keep.reset();
    else
        m_keep = anchor;
}

QWidget *KnowledgeMarkdownView::blockRow(const KnowledgeMarkdown::Block &block)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    const bool heading = block.kind == Markdown::Block::Kind::heading;
    line->setContentsMargins(block.indent * 22, heading ? 8 : 0, 0, 0);
    line->setSpacing(10);
    if (block.quoteDepth >= 1) {
        auto *bar = new ThemeFill(&ChromeColors<QColor>::hairline);
        bar->setObjectName(QStringLiteral("quoteBar"));
        bar->setFixedWidth(3);
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        line->addWidget(bar);
    }
    if (block.marker) {
        auto *marker = new ThemedLabel(*block.marker, MireloFont::ui(14), &ChromeColors<QColor>::muted, false);
        marker->setObjectName(QStringLiteral("listMarker"));
        marker->setMinimumWidth(20);
        marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        line->addWidget(marker, 0, Qt::AlignTop);
    }
    QWidget *content = nullptr;
    switch (block.kind) {
    case Markdown::Block::Kind::heading:
        content = paragraph(block.content, MireloFont::ui(headingSize(block.level), QFont::DemiBold), 0);
        content->setAccessibleDescription(QStringLiteral("Heading level %1").arg(block.level));
        break;
    case Markdown::Block::Kind::paragraph:
        content = paragraph(block.content, MireloFont::ui(14), 22);
        break;
    case Markdown::Block::Kind::code:
        content = codeBox(block);
        break;
    case Markdown::Block::Kind::table:
        content = block.table ? table(*block.table) : new QWidget;
        break;
    case Markdown::Block::Kind::rule: {
        content = new QWidget;
        auto *holder = new QVBoxLayout(content);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->addWidget(horizontalRule(), 0, Qt::AlignVCenter);
        content->setFixedHeight(1);
        content->setObjectName(QStringLiteral("rule"));
        break;
    }
    }
    line->addWidget(content, 1);
    return row;
}

QWidget *KnowledgeMarkdownView::paragraph(const KnowledgeMarkdown::Paragraph &paragraph, const QFont &font,
                                          qreal lineHeight, Qt::Alignment alignment)
{
    const auto textView = [&](const Markdown::StyledText &styled) {
        auto *text = new KnowledgeTextView(styled, font, lineHeight, alignment);
        connect(text, &KnowledgeTextView::linkActivated, this,
                [this](const QString &link) { Q_EMIT linkActivated(QUrl(link)); });
        return text;
    };
    // Most paragraphs are one run of text: the text itself, without a column to hold it, which a long
    // page would lay out once more for every block at every width.
    if (paragraph.segments.size() == 1 && !paragraph.segments.first().image)
        return textView(paragraph.segments.first().text);
    auto *stack = new QWidget;
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const Markdown::Segment &segment : paragraph.segments) {
        if (segment.image) {
            auto *image = new KnowledgeImage(m_source, m_pageID, *segment.image, segment.text.text);
            connect(image, &KnowledgeImage::linkActivated, this,
                    [this](const QString &link) { Q_EMIT linkActivated(QUrl(link)); });
            column->addWidget(image);
            continue;
        }
        column->addWidget(textView(segment.text));
    }
    return stack;
}

QWidget *KnowledgeMarkdownView::codeBox(const KnowledgeMarkdown::Block &block)
{
    auto *box = new RoundedFill(&ChromeColors<QColor>::ground, 6);
    box->setObjectName(QStringLiteral("codeBox"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    if (block.language && !block.language->isEmpty()) {
        auto *language = new ThemedLabel(*block.language, MireloFont::ui(11, QFont::Medium), &ChromeColors<QColor>::muted, false);
        language->setObjectName(QStringLiteral("codeLanguage"));
        column->addWidget(language);
    }
    auto *code = new ThemedLabel(block.content.plainText(), MireloFont::mono(12.5), &ChromeColors<QColor>::ink, false);
    code->setObjectName(QStringLiteral("codeText"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code->setContentsMargins(0, 0, 0, 2);
    code->setAutoFillBackground(false);
    column->addWidget(new SidewaysScroll(code));
    return box;
}

QWidget *KnowledgeMarkdownView::table(const KnowledgeMarkdown::Table &table)
{
    constexpr int cellWidth = 190;
    constexpr int cellPadding = 10;
    auto *frame = new TableFrame;
    frame->setObjectName(QStringLiteral("table"));
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    for (const Markdown::Table::Row &row : table.rows) {
        auto *band = new ThemeFill(row.header ? &ChromeColors<QColor>::ground : &ChromeColors<QColor>::surface);
        band->setObjectName(row.header ? QStringLiteral("headerRow") : QStringLiteral("bodyRow"));
        auto *cells = new QHBoxLayout(band);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        for (qsizetype i = 0; i < row.cells.size(); ++i) {
            auto *cell = new QWidget;
            cell->setFixedWidth(cellWidth + 2 * cellPadding);
            auto *inset = new QVBoxLayout(cell);
            inset->setContentsMargins(cellPadding, cellPadding, cellPadding, cellPadding);
            const Qt::Alignment alignment = alignmentOf(table.columns.value(i, Markdown::Table::Alignment::left));
            inset->addWidget(paragraph(row.cells[i], MireloFont::ui(13, row.header ? QFont::DemiBold : QFont::Normal), 19,
                                       alignment));
            cells->addWidget(cell, 0, Qt::AlignTop);
        }
        cells->addStretch(1);
        rows->addWidget(band);
        rows->addWidget(horizontalRule());
    }
    frame->setFixedWidth(int(table.columns.size()) * (cellWidth + 2 * cellPadding) + 2);
    return new SidewaysScroll(frame);
}

#include "moc_KnowledgeMarkdownView.cpp"
