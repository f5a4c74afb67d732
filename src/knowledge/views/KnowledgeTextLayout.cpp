#include "knowledge/views/KnowledgeTextLayout.h"

#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using Markdown = KnowledgeMarkdown;

KnowledgeTextLayout::KnowledgeTextLayout(KnowledgeMarkdown::StyledText text, QFont font, qreal lineHeight,
                                         Qt::Alignment alignment)
    : m_text(std::move(text))
    , m_font(std::move(font))
    , m_lineHeight(lineHeight)
    , m_alignment(alignment)
{
    // A hard break ends a line, not the text: the layout breaks only at a line separator.
    QString shown = m_text.text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout.setText(shown);
    m_layout.setFont(m_font);
    m_layout.setCacheEnabled(true);
    QTextOption option(m_alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    recolour();
}

void KnowledgeTextLayout::recolour()
{
    const ChromeColors<QColor> &chrome = currentChrome();
    const auto format = [&](unsigned styles, const QString &link) {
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
        return format;
    };
    QList<QTextLayout::FormatRange> ranges;
    if (m_text.spans.isEmpty()) {
        ranges.append({0, int(m_text.text.size()), format(Markdown::plainStyle, {})});
    } else {
        ranges.reserve(m_text.spans.size());
        for (const Markdown::Span &span : m_text.spans)
            ranges.append({int(span.start), int(span.length), format(span.styles, span.link)});
    }
    m_layout.setFormats(ranges);
    // The fonts of the runs may have changed with the formats: every height is asked again.
    m_width = -1;
    m_heights.clear();
}

void KnowledgeTextLayout::layOut(int width)
{
    width = std::max(width, 1);
    if (width == m_width)
        return;
    m_width = width;
    m_tops.clear();
    qreal y = 0;
    qreal widest = 0;
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        m_tops.push_back(y);
        y += std::max(line.height(), m_lineHeight);
        widest = std::max(widest, line.naturalTextWidth());
    }
    m_layout.endLayout();
    m_height = y;
    m_widest = widest;
}

int KnowledgeTextLayout::heightForWidth(int width)
{
    width = std::max(width, 1);
    if (const auto known = m_heights.constFind(width); known != m_heights.cend())
        return *known;
    layOut(width);
    const int height = int(std::ceil(m_height));
    if (m_heights.size() >= 8)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize KnowledgeTextLayout::sizeHint(int limit) const
{
    if (m_width >= 0)
        return {std::min(limit, int(std::ceil(m_widest))), int(std::ceil(m_height))};
    // Not laid out yet: a guess from the font, since the box that holds the text asks for its hint
    // before it gives the text its width, and a layout at the hint's width alone would double what
    // a new text costs. The width it is then given decides its height.
    const QFontMetricsF metrics(m_font);
    const qreal length = qreal(m_text.text.size()) * metrics.averageCharWidth();
    const int breaks = int(m_text.text.count(QLatin1Char('\n')));
    const int lines = breaks + std::max(1, int(std::ceil(length / std::max(limit, 1))));
    return {std::min(limit, int(std::ceil(length))), int(std::ceil(lines * std::max(metrics.height(), m_lineHeight)))};
}

void KnowledgeTextLayout::draw(QPainter &painter, QPointF at, int width, const QRectF &clip,
                               const QList<QTextLayout::FormatRange> &selections)
{
    layOut(width);
    m_layout.draw(&painter, at, selections, clip);
}

QTextLine KnowledgeTextLayout::lineAt(qreal y) const
{
    if (m_tops.empty())
        return {};
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return m_layout.lineAt(std::max(0, int(after - m_tops.begin()) - 1));
}

int KnowledgeTextLayout::positionAt(QPointF point, int width)
{
    layOut(width);
    const QTextLine line = lineAt(point.y());
    if (!line.isValid())
        return 0;
    return line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

QString KnowledgeTextLayout::linkAt(QPointF point, int width)
{
    layOut(width);
    if (m_tops.empty() || point.y() < 0 || point.y() >= m_height)
        return {};
    const QTextLine line = lineAt(point.y());
    // The character whose glyph the point is on, not merely the nearest one.
    const int position = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    if (position < line.textStart() || position >= line.textStart() + line.textLength())
        return {};
    const qreal left = line.cursorToX(position);
    const qreal right = line.cursorToX(position + 1);
    if (point.x() < std::min(left, right) || point.x() >= std::max(left, right))
        return {};
    return linkOf(position);
}

QString KnowledgeTextLayout::linkOf(int position) const
{
    const QList<Markdown::Span> &spans = m_text.spans;
    const auto after = std::upper_bound(spans.begin(), spans.end(), position,
                                        [](int at, const Markdown::Span &span) { return at < span.start; });
    if (after == spans.begin())
        return {};
    const Markdown::Span &span = *std::prev(after);
    return position < span.start + span.length ? span.link : QString();
}
