#include "agents/widgets/TranscriptRows.h"

#include "agents/widgets/TranscriptAccessible.h"

#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScopeGuard>

#include <algorithm>

namespace {

using Role = AgentConversation::Message::Role;

constexpr qreal asideIndent = 12;
constexpr qreal asideBarWidth = 2;
constexpr qreal personPaddingX = 12;
constexpr qreal personPaddingY = 10;
constexpr qreal personRadius = 8;
constexpr qreal stepTopPadding = 6;
constexpr qreal stepRuleGap = 8;
constexpr qreal sizeLineGap = 4;
constexpr int actionLines = 3;
constexpr int stepLines = 2;

bool isSelectable(Role role)
{
    return role == Role::person || role == Role::agent;
}

QFont rowFont(Role role)
{
    return role == Role::step ? MireloFont::semibold11() : TranscriptRows::transcriptFont();
}

// The chrome colour nearest to the row's text, in which the whole text of a long message shows.
ChromeRole textColour(Role role)
{
    return role == Role::action || role == Role::step ? &ChromeColors<QColor>::muted : &ChromeColors<QColor>::ink;
}

int lineLimit(Role role)
{
    switch (role) {
    case Role::action: return actionLines;
    case Role::step: return stepLines;
    case Role::person:
    case Role::agent: break;
    }
    return std::numeric_limits<int>::max();
}

// Line feeds break the laid-out line; a carriage return takes no room. Both keep their place, so
// offsets into the shown text stay offsets into the message.
QChar shownCharacter(QChar c)
{
    if (c == u'\n')
        return QChar::LineSeparator;
    if (c == u'\r')
        return QChar(0x200B);
    return c;
}

QString layoutText(QStringView text)
{
    QString shown(text.size(), Qt::Uninitialized);
    std::ranges::transform(text, shown.begin(), shownCharacter);
    return shown;
}

// Whether `shown` is what `text` lays out as, read without making a copy of `text`.
bool showsAs(const QString &shown, QStringView text)
{
    return shown.size() == text.size() && std::ranges::equal(shown, text, {}, {}, shownCharacter);
}

// A row keeps a copy of its message that shares the conversation's text until either changes, so
// an unchanged message is recognised without reading its text.
bool sameMessage(const AgentConversation::Message &kept, const AgentConversation::Message &incoming)
{
    return kept.role == incoming.role && kept.aside == incoming.aside && kept.id == incoming.id
        && (kept.text.isSharedWith(incoming.text) || kept.text == incoming.text);
}

} // namespace

TranscriptRows::TranscriptRows(QWidget *parent)
    : QWidget(parent)
{
    setFont(transcriptFont());
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_StaticContents);
    TranscriptAccessible::install();
    followTheme(this, [this] { restyle(); });
}

QString TranscriptRows::spokenText(int row) const
{
    const AgentConversation::Message &said = m_rows[size_t(row)].message;
    const QString agent = m_agentName.isEmpty() ? QStringLiteral("Agent") : m_agentName;
    switch (said.role) {
    case Role::person:
        return QStringLiteral("You: ") + said.text;
    case Role::agent:
    case Role::action:
        return agent + QStringLiteral(": ") + said.text;
    case Role::step:
        break;
    }
    return said.text;
}

QString TranscriptRows::spokenFrom(size_t from) const
{
    QString spoken;
    for (size_t i = from; i < m_rows.size(); ++i) {
        if (i > 0)
            spoken += QLatin1Char('\n');
        spoken += spokenText(int(i));
    }
    return spoken;
}

TranscriptRows::~TranscriptRows() = default;

QFont TranscriptRows::transcriptFont()
{
    return MireloFont::mono(16);
}

qreal TranscriptRows::lineHeight()
{
    static const qreal height = QFontMetricsF(transcriptFont()).lineSpacing();
    return height;
}

qreal TranscriptRows::rowSpacing(Role previous, Role current)
{
    return previous == Role::action && current == Role::action ? 2 : lineHeight();
}

TranscriptRows::Row TranscriptRows::makeRow(const AgentConversation::Message &message, Row *earlier)
{
    Row row;
    row.message = message;
    // A long message is read and laid out only as far as its first lines, which stay the same as
    // it grows: later pieces of one that streams in leave them as they were laid out.
    const std::optional<QString> firstLines = BoundedText::isLong(message.text, laidOutWhole)
                                                  ? BoundedText::preview(message.text, preview)
                                                  : std::nullopt;
    const QString &shown = firstLines ? *firstLines : message.text;
    switch (message.role) {
    case Role::agent: row.styled = MessageText::markdownText(shown); break;
    case Role::action: row.styled = MessageText::actionText(shown); break;
    case Role::person:
    case Role::step: row.styled = StyledText{shown, {}}; break;
    }
    if (earlier) {
        row.paragraphs = std::move(earlier->paragraphs);
        // The paragraphs may stem from a text before the earlier row's own, if that was never laid out.
        row.unchangedPrefix = std::min(earlier->unchangedPrefix, unchangedPrefix(earlier->styled, row.styled));
        if (firstLines)
            row.bounded = std::move(earlier->bounded);
    }
    if (!firstLines)
        return row;
    if (row.bounded) {
        row.bounded->setText(message.text);
        return row;
    }
    row.bounded = std::make_unique<BoundedText>(message.text, rowFont(message.role), textColour(message.role),
                                                preview, BoundedText::Preview::drawnAround,
                                                BoundedText::laidOutWhole, this);
    row.bounded->setWholeHeight(qRound(wholeLines * lineHeight()));
    connect(row.bounded.get(), &BoundedText::wholeShown, this,
            [this, bounded = row.bounded.get()] { followWholeShown(bounded); });
    row.bounded->show();
    return row;
}

void TranscriptRows::setMessages(const QList<AgentConversation::Message> &messages, qsizetype first)
{
    const size_t count = size_t(messages.size() - first);
    const auto incoming = [&](size_t i) -> const AgentConversation::Message & { return messages[first + qsizetype(i)]; };
    // Most changes leave the rows at either end as they were: a message arrives or the newest one
    // grows at the end, earlier messages come in at the front.
    size_t same = 0;
    while (same < m_rows.size() && same < count && sameMessage(m_rows[same].message, incoming(same)))
        ++same;
    if (same == m_rows.size() && same == count)
        return;
    // A screen reader hears what changed from the first changed row on: a message that arrives or
    // grows at the end as text inserted there. Measured only while one listens.
    const bool listened = QAccessible::isActive();
    int spokenStart = 0;
    QString spokenBefore;
    const size_t rowsBefore = m_rows.size();
    if (listened) {
        for (size_t i = 0; i < same; ++i)
            spokenStart += int(spokenText(int(i)).size()) + (i > 0 ? 1 : 0);
        spokenBefore = spokenFrom(same);
    }
    const auto announce = qScopeGuard([&] {
        if (!listened)
            return;
        TranscriptAccessible::announceChange(this, spokenStart, spokenBefore, spokenFrom(same));
        if (m_rows.size() != rowsBefore)
            TranscriptAccessible::announceMessagesChanged(this);
    });
    size_t sameEnd = 0;
    while (sameEnd < m_rows.size() - same && sameEnd < count - same
           && sameMessage(m_rows[m_rows.size() - 1 - sameEnd].message, incoming(count - 1 - sameEnd)))
        ++sameEnd;

    // The newest row gives up the glyphs it kept for growing once a message follows it.
    if (!m_rows.empty() && (count == 0 || m_rows.back().message.id != incoming(count - 1).id)) {
        for (Paragraph &paragraph : m_rows.back().paragraphs)
            paragraph.layout->setCacheEnabled(false);
    }

    // In between, a row whose message did not change keeps its layout; the others are read afresh.
    const size_t oldEnd = m_rows.size() - sameEnd;
    const size_t newEnd = count - sameEnd;
    QHash<QString, size_t> kept;
    kept.reserve(qsizetype(oldEnd - same));
    for (size_t i = same; i < oldEnd; ++i)
        kept.insert(m_rows[i].message.id, i);
    std::vector<Row> middle;
    middle.reserve(newEnd - same);
    // Whether the first changed row is a message that changed in place, laid out anew below.
    bool firstGrows = false;
    for (size_t i = same; i < newEnd; ++i) {
        const AgentConversation::Message &message = incoming(i);
        const auto found = kept.constFind(message.id);
        if (found != kept.constEnd() && sameMessage(m_rows[*found].message, message)) {
            middle.push_back(std::move(m_rows[*found]));
            kept.erase(found);
        } else {
            // A message that changed, as one that grows while the agent writes, keeps the laid
            // out lines that stayed the same.
            const bool changed = found != kept.constEnd() && m_rows[*found].message.role == message.role;
            middle.push_back(makeRow(message, changed ? &m_rows[*found] : nullptr));
            if (changed && i == same)
                firstGrows = true;
        }
    }
    const auto at = m_rows.erase(m_rows.begin() + qsizetype(same), m_rows.begin() + qsizetype(oldEnd));
    m_rows.insert(at, std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
    // Only the first row after the change can have a new neighbour above it.
    for (size_t i = same; i <= newEnd && i < m_rows.size(); ++i)
        m_rows[i].spacing = i == 0 ? 0 : rowSpacing(m_rows[i - 1].message.role, m_rows[i].message.role);

    // A selection in the rows that stayed stays with them; one that touched a changed row goes.
    const auto follow = [&](Position &position) {
        if (size_t(position.row) < same)
            return true;
        if (size_t(position.row) < oldEnd)
            return false;
        position.row += int(newEnd) - int(oldEnd);
        return true;
    };
    const bool selectionStays = !m_anchor || (follow(*m_anchor) && follow(m_cursor));
    if (!selectionStays)
        m_anchor.reset();
    // The rows in front keep their places.
    const bool wasPlaced = m_placedRows == m_rows.size() + oldEnd - newEnd && m_placedWidth == width();
    const qreal oldHeight = m_height;
    m_placedRows = std::min(m_placedRows, same);
    // Only what lies below the change is painted again: for a message that grows, as an agent's
    // answer does, that is its lines from the first one laid out afresh.
    if (wasPlaced && selectionStays && isVisible() && same < m_rows.size()) {
        place();
        const Row &changed = m_rows[same];
        const bool grew = firstGrows && changed.freshTop > 0;
        const qreal reach = lineHeight() / 2;
        const qreal top = grew ? textOrigin(int(same)).y() + changed.freshTop - reach : m_tops[same] - reach;
        const qreal bottom = std::max(m_height, oldHeight) + m_trailingSpace;
        update(QRectF(0, top, width(), bottom - top).toAlignedRect());
        if (m_height != oldHeight)
            updateGeometry();
        return;
    }
    updateGeometry();
    update();
}

void TranscriptRows::setTrailingSpace(int space)
{
    if (space == m_trailingSpace)
        return;
    m_trailingSpace = space;
    updateGeometry();
}

void TranscriptRows::restyle()
{
    // Colours live in the formats, so a new theme lays every row out again.
    ++m_style;
    for (Row &row : m_rows)
        row.laidWidth = -1;
    m_placedRows = 0;
    updateGeometry();
    update();
}

QList<QTextLayout::FormatRange> TranscriptRows::formats(const Row &row) const
{
    return formats(row.message.role, row.styled.spans);
}

QList<QTextLayout::FormatRange> TranscriptRows::formats(Role role, const QList<TextSpan> &spans) const
{
    const ChromeColors<QColor> &chrome = currentChrome();
    QList<QTextLayout::FormatRange> ranges;
    for (const TextSpan &span : spans) {
        QTextCharFormat format;
        switch (span.kind) {
        case TextSpan::Kind::bold:
        case TextSpan::Kind::strong:
            format.setFontWeight(QFont::Bold);
            if (role == Role::action)
                format.setForeground(currentCode().plain);
            break;
        case TextSpan::Kind::emphasis: format.setFontItalic(true); break;
        case TextSpan::Kind::code:
            // The family only: a code span in a heading stays as bold as the heading.
            format.setFontFamilies({transcriptFont().family()});
            format.setFontFixedPitch(true);
            format.setBackground(chrome.strip);
            break;
        case TextSpan::Kind::link:
            format.setForeground(chrome.accent);
            format.setFontUnderline(true);
            break;
        }
        ranges.append({int(span.start), int(span.length), format});
    }
    return ranges;
}

qreal TranscriptRows::lineWidth(const Row &row, qreal width)
{
    qreal lineWidth = width - (row.message.aside ? asideIndent : 0);
    if (row.message.role == Role::person)
        lineWidth -= 2 * personPaddingX;
    return std::max<qreal>(lineWidth, 40);
}

qreal TranscriptRows::laidOut(const Row &row, qreal width) const
{
    if (row.laidWidth == width)
        return row.textHeight;
    row.laidWidth = width;
    // The whole text of a long message shows in place of its first lines.
    if (row.bounded && row.bounded->showsAll()) {
        row.paragraphs.clear();
        row.textHeight = 0;
        row.freshTop = 0;
        row.textWidth = 0;
        row.lines = 0;
        return 0;
    }
    const Role role = row.message.role;
    const qreal lineWidth = TranscriptRows::lineWidth(row, width);

    std::vector<Paragraph> earlier = std::exchange(row.paragraphs, {});
    const bool growingRow = &row == &m_rows.back();
    std::optional<qreal> freshTop;
    const QString &text = row.styled.text;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    qreal widest = 0;
    int lines = 0;
    const int limit = lineLimit(role);
    // An answer that streams in keeps its text and spans up to its last paragraph or two: the
    // paragraphs before them are kept as they are, without reading them again, so that a piece
    // costs what it added and not what the answer holds.
    size_t keptCount = 0;
    while (keptCount < earlier.size()) {
        const Paragraph &paragraph = earlier[keptCount];
        const qsizetype end = paragraph.start + paragraph.text.size();
        if (end >= row.unchangedPrefix || !paragraph.layout || paragraph.lineWidth != lineWidth
            || paragraph.style != m_style || paragraph.lines > limit - lines)
            break;
        y = paragraph.top + paragraph.height;
        widest = std::max(widest, paragraph.widest);
        lines += paragraph.lines;
        ++keptCount;
    }
    row.paragraphs.reserve(earlier.size() + 1);
    std::move(earlier.begin(), earlier.begin() + qsizetype(keptCount), std::back_inserter(row.paragraphs));
    const qsizetype restStart = keptCount > 0 ? row.paragraphs.back().start + row.paragraphs.back().text.size() + 1 : 0;
    // The lines as typed after those kept, and each span cut into the lines it covers, in one pass
    // over the spans.
    std::vector<qsizetype> starts{restStart};
    for (qsizetype newline = text.indexOf(u'\n', restStart); newline >= 0; newline = text.indexOf(u'\n', newline + 1))
        starts.push_back(newline + 1);
    if (restStart > text.size())
        starts.clear();
    // The paragraph that grew last keeps its glyphs only while it grows.
    if (keptCount > 0)
        row.paragraphs.back().layout->setCacheEnabled(growingRow && starts.empty());
    const auto endOf = [&](size_t index) { return index + 1 < starts.size() ? starts[index + 1] - 1 : text.size(); };
    std::vector<QList<TextSpan>> spansOf(starts.size());
    for (const TextSpan &span : row.styled.spans) {
        if (span.start + span.length <= restStart)
            continue;
        size_t index = size_t(std::upper_bound(starts.begin(), starts.end(), span.start) - starts.begin());
        index = index == 0 ? 0 : index - 1;
        for (; index < starts.size() && starts[index] < span.start + span.length; ++index) {
            const qsizetype from = std::max(span.start, starts[index]);
            const qsizetype to = std::min(span.start + span.length, endOf(index));
            if (from < to) {
                TextSpan part = span;
                part.start = from - starts[index];
                part.length = to - from;
                spansOf[index].append(std::move(part));
            }
        }
    }
    for (size_t index = 0; index < starts.size() && lines < limit; ++index) {
        const qsizetype start = starts[index];
        const qsizetype end = endOf(index);
        const QStringView source = QStringView(text).mid(start, end - start);
        // Only the paragraph that the newest answer grows at its end is laid out again piece after
        // piece and painted each time: it keeps its shaped glyphs, which a paint would shape again.
        const bool growing = growingRow && index + 1 == starts.size();
        Paragraph paragraph;
        paragraph.start = start;
        paragraph.spans = std::move(spansOf[index]);
        paragraph.lineWidth = lineWidth;
        paragraph.style = m_style;
        const size_t earlierIndex = keptCount + index;
        Paragraph *reused = earlierIndex < earlier.size() ? &earlier[earlierIndex] : nullptr;
        if (reused && reused->layout && reused->spans == paragraph.spans && reused->lineWidth == lineWidth
            && reused->style == m_style && reused->layout->lineCount() <= limit - lines && showsAs(reused->text, source)) {
            paragraph.text = std::move(reused->text);
            paragraph.layout = std::move(reused->layout);
            paragraph.layout->setCacheEnabled(growing);
            paragraph.widest = reused->widest;
        } else {
            paragraph.text = layoutText(source);
            paragraph.layout = std::make_unique<QTextLayout>(paragraph.text, rowFont(role));
            paragraph.layout->setCacheEnabled(growing);
            paragraph.layout->setTextOption(option);
            paragraph.layout->setFormats(formats(role, paragraph.spans));
            paragraph.layout->beginLayout();
            qreal paragraphY = 0;
            for (int made = 0; lines + made < limit; ++made) {
                QTextLine line = paragraph.layout->createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(lineWidth);
                line.setPosition(QPointF(0, paragraphY));
                paragraphY += line.height();
                paragraph.widest = std::max(paragraph.widest, line.naturalTextWidth());
            }
            paragraph.layout->endLayout();
            if (!freshTop)
                freshTop = y + (reused ? keptLinesHeight(*reused, paragraph) : 0);
            ++m_layoutsMade;
            m_charactersLaidOut += paragraph.text.size();
        }
        paragraph.top = y;
        widest = std::max(widest, paragraph.widest);
        paragraph.lines = paragraph.layout->lineCount();
        if (paragraph.lines > 0) {
            const QTextLine last = paragraph.layout->lineAt(paragraph.lines - 1);
            paragraph.height = last.y() + last.height();
        }
        y += paragraph.height;
        lines += paragraph.lines;
        row.paragraphs.push_back(std::move(paragraph));
    }
    // Laid out from the whole text: a layout at the same width again keeps every paragraph.
    row.unchangedPrefix = text.size() + 1;
    if (lines == 0)
        y = QFontMetricsF(rowFont(role)).height();
    row.textHeight = y;
    row.freshTop = freshTop.value_or(y);
    row.textWidth = widest;
    row.lines = lines;
    return y;
}

qsizetype TranscriptRows::unchangedPrefix(const StyledText &earlier, const StyledText &later)
{
    qsizetype same = std::ranges::mismatch(earlier.text, later.text).in1 - earlier.text.begin();
    // Spans need not come in the order of their starts: every span from the first that differs on
    // may reach back to where it starts.
    const auto [earlierSpan, laterSpan] = std::ranges::mismatch(earlier.spans, later.spans);
    for (auto span = earlierSpan; span != earlier.spans.end(); ++span)
        same = std::min(same, span->start);
    for (auto span = laterSpan; span != later.spans.end(); ++span)
        same = std::min(same, span->start);
    return same;
}

qreal TranscriptRows::keptLinesHeight(const Paragraph &earlier, const Paragraph &fresh)
{
    if (!earlier.layout || earlier.lineWidth != fresh.lineWidth || earlier.style != fresh.style)
        return 0;
    // A line stays as it was when it holds the same characters with the same spans: everything
    // before the first character where the texts or the spans part.
    qsizetype same = std::ranges::mismatch(earlier.text, fresh.text).in1 - earlier.text.begin();
    const auto [earlierSpan, freshSpan] = std::ranges::mismatch(earlier.spans, fresh.spans);
    if (earlierSpan != earlier.spans.end())
        same = std::min(same, earlierSpan->start);
    if (freshSpan != fresh.spans.end())
        same = std::min(same, freshSpan->start);
    const int lines = std::min(earlier.layout->lineCount(), fresh.layout->lineCount());
    qreal kept = 0;
    for (int i = 0; i < lines; ++i) {
        const QTextLine before = earlier.layout->lineAt(i);
        const QTextLine now = fresh.layout->lineAt(i);
        if (before.textStart() != now.textStart() || before.textLength() != now.textLength()
            || now.textStart() + now.textLength() > same)
            break;
        kept = now.y() + now.height();
    }
    return kept;
}

std::pair<const TranscriptRows::Paragraph *, QTextLine> TranscriptRows::lineAt(const Row &row, qreal y) const
{
    for (const Paragraph &paragraph : row.paragraphs) {
        for (int i = 0; i < paragraph.layout->lineCount(); ++i) {
            const QTextLine line = paragraph.layout->lineAt(i);
            if (y < paragraph.top + line.y() + line.height())
                return {&paragraph, line};
        }
    }
    return {nullptr, QTextLine()};
}

qreal TranscriptRows::rowHeight(const Row &row, qreal width) const
{
    qreal text = laidOut(row, width);
    if (row.bounded)
        text += (row.bounded->showsAll() ? 0 : sizeLineGap) + row.bounded->sizeHint().height();
    switch (row.message.role) {
    case Role::person: return text + 2 * personPaddingY;
    case Role::step: return text + stepTopPadding;
    case Role::agent:
    case Role::action: break;
    }
    return text;
}

void TranscriptRows::place() const
{
    const qreal width = this->width();
    if (m_placedWidth != width)
        m_placedRows = 0;
    if (m_placedRows == m_rows.size())
        return;
    m_tops.resize(m_rows.size());
    qreal y = m_placedRows == 0 ? 0 : m_tops[m_placedRows - 1] + m_rows[m_placedRows - 1].spacing
            + rowHeight(m_rows[m_placedRows - 1], width);
    for (size_t i = m_placedRows; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        m_tops[i] = y;
        const qreal height = rowHeight(row, width);
        if (row.bounded) {
            // The size line, or the whole text, under the row's first lines.
            const qreal below = row.textHeight + (row.bounded->showsAll() ? 0 : sizeLineGap);
            const QPointF at = QPointF(0, y + row.spacing + below) + textOffset(row);
            row.bounded->setGeometry(qRound(at.x()), qRound(at.y()), int(lineWidth(row, width)),
                                     row.bounded->sizeHint().height());
        }
        y += row.spacing + height;
    }
    m_height = y;
    m_placedRows = m_rows.size();
    m_placedWidth = width;
}

QSize TranscriptRows::sizeHint() const
{
    // Rows are laid out only at the width the widget shows at: layouts place hidden widgets at
    // passing sizes, and every such width would lay out every row again.
    if (!isVisible())
        return {width(), 0};
    place();
    return {width(), int(std::ceil(m_height)) + m_trailingSpace};
}

QSize TranscriptRows::minimumSizeHint() const
{
    return {80, 0};
}

void TranscriptRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Growing or shrinking in height paints only what comes into sight; a new width wraps the
    // lines anew.
    if (event->size().width() != event->oldSize().width()) {
        updateGeometry();
        update();
    }
}

void TranscriptRows::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateGeometry();
}

void TranscriptRows::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        restyle();
    QWidget::changeEvent(event);
}

qreal TranscriptRows::rowTop(int row) const
{
    place();
    return m_tops[size_t(row)];
}

qreal TranscriptRows::contentTop(int row) const
{
    return rowTop(row) + m_rows[size_t(row)].spacing;
}

int TranscriptRows::shownLines(int row) const
{
    laidOut(m_rows[size_t(row)], width());
    return m_rows[size_t(row)].lines;
}

QPointF TranscriptRows::textOffset(const Row &row)
{
    qreal x = row.message.aside ? asideIndent : 0;
    qreal y = 0;
    if (row.message.role == Role::person) {
        x += personPaddingX;
        y += personPaddingY;
    } else if (row.message.role == Role::step) {
        y += stepTopPadding;
    }
    return {x, y};
}

QPointF TranscriptRows::textOrigin(int index) const
{
    return QPointF(0, contentTop(index)) + textOffset(m_rows[size_t(index)]);
}

void TranscriptRows::followWholeShown(const BoundedText *bounded)
{
    const auto shown = std::ranges::find_if(m_rows, [&](const Row &row) { return row.bounded.get() == bounded; });
    if (shown == m_rows.end())
        return;
    shown->laidWidth = -1;
    m_placedRows = std::min(m_placedRows, size_t(shown - m_rows.begin()));
    updateGeometry();
    update();
}

int TranscriptRows::rowAt(qreal y) const
{
    place();
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return std::max(0, int(after - m_tops.begin()) - 1);
}

void TranscriptRows::paintEvent(QPaintEvent *event)
{
    if (m_rows.empty())
        return;
    place();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    // The aside bar reaches half a line past its row, so a row just out of sight may still draw.
    const qreal reach = lineHeight() / 2;
    for (int i = rowAt(exposed.top() - reach); i < rowCount(); ++i) {
        if (m_tops[size_t(i)] > exposed.bottom() + reach)
            break;
        paintRow(painter, i, exposed);
    }
}

void TranscriptRows::paintRow(QPainter &painter, int index, const QRectF &exposed) const
{
    const Row &row = m_rows[size_t(index)];
    const ChromeColors<QColor> &chrome = currentChrome();
    const qreal width = this->width();
    const qreal top = contentTop(index);
    const qreal height = rowHeight(row, width);
    const qreal indent = row.message.aside ? asideIndent : 0;

    if (row.message.role == Role::person) {
        paintBox(painter, QRectF(indent, top, width - indent, height), personRadius, BoxLook{chrome.strip});
    }
    if (row.message.aside) {
        const qreal reach = lineHeight() / 2;
        painter.fillRect(QRectF(0, top - reach, asideBarWidth, height + 2 * reach), chrome.hairline);
    }

    QList<QTextLayout::FormatRange> selections;
    const auto [start, end] = orderedSelection();
    if (m_anchor && start != end && isSelectable(row.message.role) && index >= start.row && index <= end.row) {
        const int from = index == start.row ? start.offset : 0;
        const int to = index == end.row ? end.offset : int(row.styled.text.size());
        QTextCharFormat selected;
        selected.setBackground(chrome.selection);
        if (to > from)
            selections.append({from, to - from, selected});
    }

    const QPointF origin = textOrigin(index);
    switch (row.message.role) {
    case Role::person:
    case Role::agent: painter.setPen(currentCode().plain); break;
    case Role::action:
    case Role::step: painter.setPen(chrome.muted); break;
    }
    // The paragraphs lie one below the other: drawing begins with the first that reaches the exposed area.
    const auto firstShown = std::ranges::partition_point(row.paragraphs, [&](const Paragraph &paragraph) {
        return origin.y() + paragraph.top + paragraph.height < exposed.top();
    });
    for (auto shownParagraph = firstShown; shownParagraph != row.paragraphs.end(); ++shownParagraph) {
        const Paragraph &paragraph = *shownParagraph;
        const QPointF at = origin + QPointF(0, paragraph.top);
        if (at.y() > exposed.bottom())
            break;
        QList<QTextLayout::FormatRange> shown;
        for (const QTextLayout::FormatRange &range : std::as_const(selections)) {
            const qsizetype end = paragraph.start + paragraph.text.size();
            const qsizetype from = std::max<qsizetype>(range.start, paragraph.start);
            const qsizetype to = std::min<qsizetype>(range.start + range.length, end);
            if (from < to)
                shown.append({int(from - paragraph.start), int(to - from), range.format});
        }
        // Only the lines in the exposed area are drawn.
        paragraph.layout->draw(&painter, at, shown, exposed);
    }

    if (row.message.role == Role::step) {
        const qreal ruleStart = origin.x() + row.textWidth + stepRuleGap;
        if (ruleStart < width) {
            const qreal middle = origin.y() + row.textHeight / 2;
            painter.fillRect(QRectF(ruleStart, std::floor(middle), width - ruleStart, 1), chrome.hairlineSoft);
        }
    }
}

std::optional<TranscriptRows::Position> TranscriptRows::positionAt(QPointF point) const
{
    if (m_rows.empty())
        return std::nullopt;
    const int index = rowAt(point.y());
    const Row &row = m_rows[size_t(index)];
    laidOut(row, width());
    const QPointF local = point - textOrigin(index);
    if (local.y() < 0)
        return Position{index, 0};
    if (const auto [paragraph, line] = lineAt(row, local.y()); paragraph)
        return Position{index, int(paragraph->start) + line.xToCursor(local.x())};
    return Position{index, int(row.styled.text.size())};
}

const TextSpan *TranscriptRows::linkAt(QPointF point) const
{
    const std::optional<Position> at = positionAt(point);
    if (!at)
        return nullptr;
    const Row &row = m_rows[size_t(at->row)];
    const QPointF local = point - textOrigin(at->row);
    // xToCursor rounds to the nearest edge; the character under the pointer is the one it covers.
    const auto [paragraph, line] = lineAt(row, local.y());
    if (!paragraph || local.y() < paragraph->top + line.y() || local.x() < 0 || local.x() > line.naturalTextWidth())
        return nullptr;
    const qsizetype character = paragraph->start + line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
    for (const TextSpan &span : row.styled.spans) {
        if (span.kind == TextSpan::Kind::link && character >= span.start && character < span.start + span.length)
            return &span;
    }
    return nullptr;
}

std::pair<TranscriptRows::Position, TranscriptRows::Position> TranscriptRows::orderedSelection() const
{
    if (!m_anchor)
        return {m_cursor, m_cursor};
    return std::minmax(*m_anchor, m_cursor);
}

QString TranscriptRows::selectedText() const
{
    const auto [start, end] = orderedSelection();
    if (!m_anchor || start == end)
        return {};
    QStringList parts;
    for (int i = start.row; i <= end.row && i < rowCount(); ++i) {
        const Row &row = m_rows[size_t(i)];
        if (!isSelectable(row.message.role))
            continue;
        const int from = i == start.row ? start.offset : 0;
        const int to = i == end.row ? end.offset : int(row.styled.text.size());
        if (to > from)
            parts.append(row.styled.text.mid(from, to - from));
    }
    return parts.join(QStringLiteral("\n\n"));
}

void TranscriptRows::selectAll()
{
    if (m_rows.empty())
        return;
    m_anchor = Position{0, 0};
    m_cursor = Position{rowCount() - 1, int(m_rows.back().styled.text.size())};
    update();
}

void TranscriptRows::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TranscriptRows::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressPoint = event->position();
    if (const std::optional<Position> at = positionAt(event->position())) {
        if (!(event->modifiers() & Qt::ShiftModifier) || !m_anchor)
            m_anchor = *at;
        m_cursor = *at;
    }
    update();
}

void TranscriptRows::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        if (const std::optional<Position> at = positionAt(event->position()); at && m_anchor) {
            m_cursor = *at;
            update();
        }
        return;
    }
    setCursor(linkAt(event->position()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TranscriptRows::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // A click, not the end of a drag, follows a link; the reader only ever built links to web
    // addresses, and the opener checks the address once more.
    if ((event->position() - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) {
        if (const TextSpan *link = linkAt(event->position()))
            openExternalUrl(link->target, this);
    }
}

void TranscriptRows::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy))
        return copy();
    if (event->matches(QKeySequence::SelectAll))
        return selectAll();
    QWidget::keyPressEvent(event);
}

#include "moc_TranscriptRows.cpp"
